// A read-only framework stream over the bytes of one message part, which it does not own: the
// scanning engine's analysis keeps them for the scan, and the stream lives only for one call of
// the heuristic module.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/iio.h"
#include "orx/interface_list.h"
#include "orx/object.h"

namespace zafsdk {

class PartStream : public orx::IIO {
public:
    using Interfaces = orx::InterfaceList<orx::IIO>;
    using CreationPolicy = orx::SimpleObjectFactory;

    // A new stream over [begin, end) with one reference. Throws std::bad_alloc.
    static PartStream* Create(const std::uint8_t* begin, const std::uint8_t* end);

    // Copies what lies between the position and the end; a position of 2^32 or more, or at or
    // past the end, reads nothing. Always 0.
    orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override;
    // eNotSupported: the stream is read-only.
    orx::result_t Write(const void* buffer, std::uint32_t size, std::uint32_t* written) override;
    // From the position (origin 1), the end (origin 2) or the start (any other origin); a
    // negative result lands at 0, one past the end is kept. Always 0.
    orx::result_t Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position) override;
    orx::result_t GetPosition(std::int64_t* position) override;
    orx::result_t GetSize(std::uint64_t* size) override;
    orx::result_t SetSize(std::uint64_t size) override;
    orx::result_t Flush() override;

protected:
    PartStream(const std::uint8_t* begin, const std::uint8_t* end) : begin_(begin), end_(end) {}
    ~PartStream() = default;

private:
    std::uint64_t size() const { return static_cast<std::uint64_t>(end_ - begin_); }

    const std::uint8_t* const begin_;
    const std::uint8_t* const end_;
    std::int64_t position_ = 0;
};

}  // namespace zafsdk
