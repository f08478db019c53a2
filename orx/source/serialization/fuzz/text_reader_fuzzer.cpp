// Fuzz target of the text storage's reader: any input is read without a crash, a hang or a
// leak; a tree that was read prints and reads back to itself, and its scalars convert to values
// without trouble.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/exception.h"
#include "orx/variant.h"
#include "orx_test/memory_stream.h"
#include "text_io.h"
#include "text_node.h"
#include "text_reader.h"
#include "value_text.h"

namespace {

// A tree that was read has to print, so a failure here aborts instead of being returned.
std::string Print(const orx::TextNode* root, std::int32_t nested, std::int32_t step)
{
    orx::TextStorageOptions options;
    options.nestedIndent = nested;
    options.indentStep = step;
    orx::string8_t text;
    orx::TextOutput out(text);
    if (orx::Failed(orx::PrintTextDocument(root, out, options)))
        std::abort();
    return std::string(text.data(), text.size());
}

// Hands the result code back because its meaning depends on the caller: arbitrary input may be
// refused, a printed tree may not.
orx::result_t Read(const std::string& text, orx::TextSlot* slot)
{
    orx_test::MemoryStream stream(text);
    orx::TextInput input(stream);
    return orx::ReadTextValue(input, *slot, nullptr);
}

// The type already set in the target variant selects the conversion: none set, a date, then a byte
// range.
void ConvertScalar(const orx::TextScalar* scalar)
{
    orx::Variant inferred;
    orx::TextToVariant(scalar, &inferred);
    orx::Variant date;
    date.ResetTo(orx::vtDateTime);
    try {
        // Only a scalar that converted to a date is written back as text; the catch covers both
        // directions.
        if (orx::TextToVariant(scalar, &date) == orx::sOk) {
            orx::TextScalar again(nullptr);
            orx::VariantToText(&date, &again);
        }
    } catch (const orx::datetime::TimeSystemError&) {
        // Dates before 1601 are refused this way.
    }
    // The byte range holds pointers into this array, so the array is declared first and outlives
    // it.
    std::uint8_t bytes[8];
    orx::Variant range;
    range.Set<orx::vtByteRange>(orx::ByteRange{bytes, bytes + sizeof bytes});
    orx::TextToVariant(scalar, &range);
}

void ConvertScalars(orx::TextNode* node)
{
    // A slot may hold no node, the root's included.
    if (!node)
        return;
    if (const orx::TextScalar* scalar = node->AsScalar()) {
        ConvertScalar(scalar);
        return;
    }
    // Entries are counted and indexed separately for each value of the flag, so each pass asks for
    // its own count.
    for (bool children : {true, false}) {
        std::uint32_t count = 0;
        node->CountEntries(children, &count);
        for (std::uint32_t i = 0; i < count; ++i) {
            orx::TextSlot* slot = nullptr;
            // An index below the reported count must be answered.
            if (orx::Failed(node->EntryAt(i, children, nullptr, &slot)))
                std::abort();
            ConvertScalars(slot->get());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orx::TextSlot root;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (Read(text, &root) != orx::sOk)
        return 0;
    // Trees are compared through this form: each layout may look different, but once read again it
    // must print exactly this text.
    const std::string compact = Print(root.get(), -1, -1);
    const std::string layouts[] = {compact, Print(root.get(), 4, 2), Print(root.get(), -1, 2)};
    for (const std::string& printed : layouts) {
        orx::TextSlot again;
        if (Read(printed, &again) != orx::sOk || Print(again.get(), -1, -1) != compact)
            std::abort();
    }
    ConvertScalars(root.get());
    return 0;
}
