/*
 * Renders an exception and its nested causes as one line of text in the locale's encoding. Each
 * link is composed in UTF-16 first and converted as a whole, then the links are joined with
 * semicolons, outermost first. One pair of functions returns or streams the chain, the other
 * renders a single link.
 */
#include "orx/exception_display.h"

#include <cstring>
#include <new>
#include <string>
#include <typeinfo>

#include "orx/text_conversion.h"

namespace orx::text {
namespace {

constexpr char kConversionError[] = "<Exception display text conversion error>";

// Appends a zero-terminated locale text (null: nothing).
void AppendLocal(const char* local, string_t& text)
{
    if (!local)
        return;
    // Passing the current size as the start position keeps the text already gathered.
    const result_t result = LocalToUtf16(local, local + std::strlen(local), text, text.size());
    // Memory exhaustion keeps its own exception type, so a handler can tell it from text that
    // cannot be converted.
    if (result == eOutOfMemory)
        throw std::bad_alloc();
    if (Failed(result))
        throw std::bad_cast();
}

void AppendAscii(const std::string& ascii, string_t& text)
{
    // Widening char by char is right only for ASCII, which holds for the decimal digits passed in
    // here.
    for (char digit : ascii)
        text.push_back(static_cast<char16_t>(digit));
}

}  // namespace

// The layout is "what - description. At file(12) ", with the trailing blank included.
string_t ExceptionDisplayPartUtf16(const Exception& exception)
{
    string_t text;
    AppendLocal(exception.what(), text);
    text.append(u" - ", 3);
    text.append(exception.GetDescription());
    text.append(u". At ", 5);
    AppendLocal(exception.GetFile(), text);
    text.push_back(u'(');
    AppendAscii(std::to_string(exception.GetLine()), text);
    text.append(u") ", 2);
    return text;
}

string8_t ExceptionDisplayPart(const Exception& exception)
{
    const string_t text = ExceptionDisplayPartUtf16(exception);
    string8_t part;
    // A failed conversion replaces this link's text alone; the other links of the chain still
    // appear.
    if (Failed(Utf16ToLocal(text.data(), text.data() + text.size(), part, 0)))
        part.assign(kConversionError, sizeof(kConversionError) - 1);
    return part;
}

string8_t ExceptionDisplayText(const Exception& exception)
{
    string8_t text;
    for (const Exception* link = &exception; link; link = link->GetNested()) {
        if (link != &exception)
            text.push_back(';');
        text.append(ExceptionDisplayPart(*link));
    }
    return text;
}

void WriteExceptionDisplayText(FormatStream& stream, const Exception& exception)
{
    for (const Exception* link = &exception; link; link = link->GetNested()) {
        if (link != &exception)
            stream << ";";
        // Parts are written as they are made, so if a later link throws, the earlier ones are
        // already in the stream.
        const string8_t part = ExceptionDisplayPart(*link);
        stream.WritePadded("", 0, part.data(), part.size());
    }
}

}  // namespace orx::text
