// Cloud record strings: a length varint, then the bytes. `OctetString` holds bytes that its
// JSON-like form does not show.
#pragma once

#include <cstdint>
#include <limits>

#include "ZUtils/te_string.h"
#include "hvn/atom.h"

namespace hvn {

class String : public TEString<char>, public Atom {
public:
    // Longest length a decoder accepts: what a string buffer can hold with its terminator.
    static constexpr std::int32_t kMaxDecodedLength = std::numeric_limits<std::int32_t>::max() - 2;

    explicit String(const ZafAllocator* allocator);
    // Throws ZAFErrorException (ZAF_ERROR_NO_MEMORY).
    String(const ZafAllocator* allocator, const char* text, std::int32_t length = -1);
    // The text and allocator of the source, an idle coding state.
    String(const String& other);
    // The text of the source through this string's allocator; the coding state is reset.
    String& operator=(const String& other);

    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    // A length above kMaxDecodedLength is refused with status -1.
    CodeResult Decode(const void* bytes, std::uint64_t length) override;
    CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                        const char* name) const override;
    // Takes the characters up to the closing tag as they stand (references are not resolved).
    virtual CodeResult ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                               const char* name);
    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
    const char* TypeName() const override;
};

class OctetString : public String {
public:
    using String::String;

    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
};

}  // namespace hvn
