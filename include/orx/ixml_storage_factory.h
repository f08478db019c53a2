// The factories of the XML storage: storages over 8-bit or UTF-16 text, a file or a stream.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/xml_parse_error_info.h"

namespace orx {

class IIO;
class IStorage;

// Each operation makes a new storage and hands it out with one reference, or returns the
// failure's code with nothing made.
class IXmlStorageFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x570372FA;
    static constexpr iid_t service_id = interface_id;

    // A read-only storage over zero-terminated UTF-8 text; it has no target.
    virtual result_t OpenFromText(const char* text, IStorage** out) = 0;
    // Commit rewrites the file; a missing file opened writable starts a new document.
    virtual result_t OpenFromFile(const string_t* path, bool read_only, IStorage** out) = 0;
    // Commit rewrites the stream; an empty stream opened writable starts a new document.
    virtual result_t OpenFromIO(IIO* stream, bool read_only, IStorage** out) = 0;
    // Commit replaces the caller's string, which must outlive the storage.
    virtual result_t OpenFromText16(string_t* text, bool read_only, IStorage** out) = 0;

protected:
    ~IXmlStorageFactory() = default;
};

class IXmlStorageFactory2 : public IObject {
public:
    static constexpr iid_t interface_id = 0x47EAA67D;
    static constexpr iid_t service_id = interface_id;

    // A new writable document whose root element has the (mapped) name; the stream is not read.
    virtual result_t CreateOnIO(IIO* stream, const string8_t* root_name, IStorage** out) = 0;
    // As OpenFromIO, except that an empty stream is an error.
    virtual result_t OpenExistingFromIO(IIO* stream, bool read_only, IStorage** out) = 0;
    // The same; a parse or read failure also fills *info.
    virtual result_t OpenExistingFromIOWithErrorInfo(IIO* stream, bool read_only, IStorage** out,
                                                     XmlParseErrorInfo* info) = 0;

protected:
    ~IXmlStorageFactory2() = default;
};

}  // namespace orx
