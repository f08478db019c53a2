// The packed-file service of libcrateio: squeeze containers, given as a stream or a path, as
// read-only in-memory streams over their content.
#pragma once

#include <cstdint>

#include "orx/iio.h"
#include "orx/iobject.h"

namespace crateio {

// The class of the service, served by the module's orxGetObjectFactory.
constexpr orx::clsid_t kCrateIOServiceClassId = 0xF8A6F064;

class ICrateIO : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x5FD84AFF;
    // Hosts register the service under its interface id.
    static constexpr orx::iid_t service_id = interface_id;
    // The only mode OpenFile accepts.
    static constexpr std::uint32_t kOpenForReading = 1;

    // A stream over the content of the container file at `path` (UTF-16, up to its first zero
    // unit). eInvalidArg: null out, empty or unconvertible path; eUnexpected: mode other than
    // kOpenForReading; eUnspecifiedError: the file cannot be opened or is no regular file, is
    // no valid container or holds empty content. `reserved` is not read.
    virtual orx::result_t OpenFile(const char16_t* path, std::uint32_t mode,
                                   std::uint32_t reserved, orx::IIO** out) = 0;
    // The same operation in a second table slot: forwards to OpenFile.
    virtual orx::result_t OpenFileForwarded(const char16_t* path, std::uint32_t mode,
                                            std::uint32_t reserved, orx::IIO** out) = 0;
    // sOk and a stream over the content when `in` (read from its position) is a container;
    // sFalse and a stream over the input's own bytes when it is no container at all;
    // eUnspecifiedError for an empty input, empty content or a damaged container.
    virtual orx::result_t UnpackIfPacked(orx::IIO* in, orx::IIO** out) = 0;
    // sOk and a stream over the content (possibly empty) when `in` is a valid container,
    // eUnspecifiedError otherwise.
    virtual orx::result_t Unpack(orx::IIO* in, orx::IIO** out) = 0;

protected:
    ~ICrateIO() = default;
};

// The unpacking operation alone, answered by the same object.
class ICrateUnpacker : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0xDA859BD3;

    // ICrateIO::Unpack.
    virtual orx::result_t Unpack(orx::IIO* in, orx::IIO** out) = 0;

protected:
    ~ICrateUnpacker() = default;
};

}  // namespace crateio
