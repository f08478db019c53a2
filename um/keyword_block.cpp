/*
 * Turns keyword sections into records and a trie over their UTF-8 texts, then into the automaton.
 * Load cuts a section at its zero units, converts each text, strips its stars and hands it to
 * AddRecord, which appends a record and enters it in the trie, or in the ring of the record that
 * had the text first. Build comes after the last Load, since it uses up the trie and frees its
 * memory.
 */
#include "um/keyword_block.h"

#include "um/error.h"
#include "um/trace_message.h"
#include "um/utf_conversion.h"

namespace um {
namespace {

constexpr bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A null problem selects the block-size message and leaves the record number unused. The number
// counts within the section being loaded, not within records.
[[noreturn]] void RefuseKeywords(std::uint32_t record, const char* problem)
{
    TraceMessage line(GlobalTracer, Warning());
    if (problem == nullptr)
        line << "DB Load: Invalid KW block size!";
    else
        line << "DB Load: KW record " << record << problem;
    line.Emit();
    throw db::Error(std::string(), db::Error::InvalidContent);
}

}  // namespace

std::string KeywordUnitsToUTF8(const std::uint8_t* units, std::size_t count)
{
    std::u32string points;
    points.reserve(count);
    std::uint32_t storedLow = 0;
    bool afterLow = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t unit = intl::LittleEndian16(units + 2 * i);
        if (IsLowSurrogate(unit)) {
            storedLow = unit & 0x3FF;
            afterLow = true;
            continue;
        }
        // D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600, and so does DE00 D83D. afterLow
        // keeps a high unit whose low half came first from also taking the low unit behind it.
        if (IsHighSurrogate(unit) && !afterLow && i + 1 < count &&
            IsLowSurrogate(intl::LittleEndian16(units + 2 * (i + 1)))) {
            storedLow = intl::LittleEndian16(units + 2 * ++i) & 0x3FF;
        }
        afterLow = false;
        points.push_back(IsHighSurrogate(unit) ? (((unit & 0x3FF) << 10) + storedLow) + 0x10000 : unit);
    }
    return ToUTF8(points);
}

KeywordBlock::KeywordBlock() = default;
KeywordBlock::~KeywordBlock() = default;

void KeywordBlock::Load(const db::Section& section, const std::shared_ptr<InputStreamI>& stream)
{
    if (section.size == 0 || section.count == 0)
        return;
    if (section.size % 2 != 0)
        RefuseKeywords(0, nullptr);
    const std::shared_ptr<InputStreamI> reading = stream;
    const std::vector<std::uint8_t> buffer = intl::ReadStreamRange(*reading, section.offset, section.size);
    if (allocator_ == nullptr) {
        allocator_ = std::make_unique<utils::BasicAllocator>();
        root_ = allocator_->AllocateNode();
    }
    const std::size_t units = buffer.size() / 2;
    std::size_t at = 0;
    for (std::uint32_t record = 0; record < section.count; ++record) {
        std::size_t zero = at;
        while (zero < units && intl::LittleEndian16(buffer.data() + 2 * zero) != 0)
            ++zero;
        // When the count promises more records than the block holds, at already equals units and
        // the search ends at once.
        if (zero == units)
            RefuseKeywords(record, " is out of range!");
        std::string text = KeywordUnitsToUTF8(buffer.data() + 2 * at, zero - at);
        at = zero + 1;
        const bool leadingStar = !text.empty() && text.front() == '*';
        if (leadingStar)
            text.erase(0, 1);
        const bool trailingStar = !text.empty() && text.back() == '*';
        if (trailingStar)
            text.pop_back();
        // A text of one or two stars is empty by now; in the trie it would put its value on the
        // root.
        if (text.empty())
            RefuseKeywords(record, " is empty!");
        AddRecord(std::move(text), leadingStar, trailingStar);
    }
}

void KeywordBlock::AddRecord(std::string text, bool leadingStar, bool trailingStar)
{
    const auto number = static_cast<std::uint32_t>(records.size());
    const std::uint32_t anchors = (leadingStar ? 0u : std::uint32_t{KeywordRecord::AnchoredStart}) |
                                  (trailingStar ? 0u : std::uint32_t{KeywordRecord::AnchoredEnd});
    // The record first: the trie never names a record that is not there.
    records.push_back({std::move(text), number, anchors | (anchors << 8)});
    // The trie gets number + 1 because 0 marks a node without a keyword.
    const std::int32_t head = intl::ac::InsertKeyword(*root_, *allocator_, records.back().text,
                                                      static_cast<std::int32_t>(number + 1));
    if (head > 0) {
        KeywordRecord& first = records[static_cast<std::size_t>(head - 1)];
        // Records 0, 3 and 5 with one text link as 0 -> 5 -> 3 -> 0. The head also gathers the
        // anchors of the whole ring in its test bits.
        records.back().next = first.next;
        first.next = number;
        first.flags |= anchors << 8;
    }
}

void KeywordBlock::Build()
{
    if (!records.empty()) {
        categorySets = db::PackSetNumbers(links);
        intl::ac::MakeFailureLinks(*root_);
        automaton = KeywordAutomaton(*root_);
    }
    // The nodes belong to the allocator, so root_ must not outlive it.
    root_ = nullptr;
    allocator_.reset();
}

}  // namespace um
