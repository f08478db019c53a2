// A pattern of the request parsers run on its own, as the reference of what a parser gives: a
// match tried from every position of the whole text, as pcre_exec runs an unanchored pattern.
#pragma once

#include <pcre.h>

#include <cstddef>
#include <string>

namespace repscope_test {

class PatternReference {
public:
    explicit PatternReference(const char* pattern)
    {
        const char* error = nullptr;
        int offset = 0;
        compiled_ = pcre_compile(pattern, 0, &error, &offset, nullptr);
    }
    PatternReference(const PatternReference&) = delete;
    PatternReference& operator=(const PatternReference&) = delete;
    ~PatternReference() { pcre_free(compiled_); }

    bool compiled() const { return compiled_ != nullptr; }

    // The first capture of the first match into *capture; false when nothing matches.
    bool FirstCapture(const std::string& text, std::string* capture) const
    {
        int offsets[30];
        const int matched =
            pcre_exec(compiled_, nullptr, text.data(), static_cast<int>(text.size()), 0, 0, offsets, 30);
        if (matched < 2)
            return false;
        *capture = text.substr(static_cast<std::size_t>(offsets[2]),
                               static_cast<std::size_t>(offsets[3] - offsets[2]));
        return true;
    }

    // The domain parser's query: the first capture, or the whole text when nothing matches.
    std::string CaptureOrText(const std::string& text) const
    {
        std::string capture;
        return FirstCapture(text, &capture) ? capture : text;
    }

private:
    pcre* compiled_ = nullptr;
};

}  // namespace repscope_test
