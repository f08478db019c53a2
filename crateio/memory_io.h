// The read-only stream over bytes in memory that every successful unpacking returns.
#pragma once

#include <cstdint>

#include "orx/iio.h"
#include "orx/interface_list.h"
#include "orx/iservice_locator.h"
#include "orx/object.h"
#include "orx/object_root.h"
#include "unsqueeze.h"

namespace crateio {

// Its size never changes; the position runs from 0 to the size. One thread at a time.
class MemoryIO : public orx::IIO,
                 public orx::ObjectRootEx<orx::AllocatorTracerLocatorStrategy> {
public:
    using Interfaces = orx::InterfaceList<orx::IIO>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // The stream takes over the block of `data` (which is left empty) and starts at 0.
    void AdoptBuffer(ByteVector& data) noexcept;

    // Up to `size` bytes from the position; eUnspecifiedError with *read = 0 at the end or for
    // a size of 0.
    orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    // eNotSupported: the stream is read-only.
    orx::result_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override;
    // A target outside [0, size] gives eUnspecifiedError and keeps the position; an unknown
    // origin keeps the position and succeeds.
    orx::result_t Seek(std::uint32_t origin, std::int64_t offset,
                       std::int64_t* position) override;
    orx::result_t GetPosition(std::int64_t* position) override;
    orx::result_t GetSize(std::uint64_t* size) override;
    // eNotSupported.
    orx::result_t SetSize(std::uint64_t size) override;
    // eNotSupported.
    orx::result_t Flush() override;

protected:
    explicit MemoryIO(orx::IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~MemoryIO() = default;

private:
    ByteVector data_;
    std::uint32_t position_ = 0;
};

// A stream made through `locator` (its allocator gives the object's memory) that adopts the
// block of `data`; sOk and *out holding the caller's reference, or a failure with *out and
// `data` untouched. Never throws.
orx::result_t CreateMemoryIO(orx::IServiceLocator* locator, ByteVector& data,
                             orx::IIO** out) noexcept;

}  // namespace crateio
