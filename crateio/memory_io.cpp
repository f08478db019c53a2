/*
 * Serves reads and seeks over one block of bytes held in memory. CreateMemoryIO makes the object
 * through the locator and then hands it the caller's buffer, after which the data stays fixed and
 * only position_ moves. Read and Seek keep position_ between 0 and the size, and Read relies on
 * that bound.
 */
#include "memory_io.h"

#include <algorithm>
#include <cstring>

namespace crateio {

// Interface table, allocator, tracer, locator, the data vector, position, count.
#if defined(__i386__)
static_assert(sizeof(orx::Object<MemoryIO, orx::LocatorObjectFactory>) == 40);
#endif

void MemoryIO::AdoptBuffer(ByteVector& data) noexcept
{
    data_.swap(data);
    position_ = 0;
}

orx::result_t MemoryIO::Read(void* buffer, std::uint32_t size, std::uint32_t* read)
{
    if (!read)
        return orx::eInvalidArg;
    *read = 0;
    // Tested before the buffer, so a null buffer at the end of the data gives eUnspecifiedError
    // and not eInvalidArg.
    if (position_ >= data_.size() || size == 0)
        return orx::eUnspecifiedError;
    if (!buffer)
        return orx::eInvalidArg;
    // The position is below the size here, so the subtraction cannot wrap: with 10 bytes, position
    // 7 and a request for 5, 3 are taken.
    const std::uint32_t taken = std::min(size, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, taken);
    position_ += taken;
    *read = taken;
    return orx::sOk;
}

orx::result_t MemoryIO::Write(const void*, std::uint32_t, std::uint32_t*)
{
    return orx::eNotSupported;
}

orx::result_t MemoryIO::Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position)
{
    std::int64_t base = 0;
    switch (origin) {
    case orx::kSeekFromStart:
        base = 0;
        break;
    case orx::kSeekFromCurrent:
        base = position_;
        break;
    case orx::kSeekFromEnd:
        base = data_.size();
        break;
    default:
        // This base and a zero offset make the target the current position, which passes the check
        // below.
        base = position_;
        offset = 0;
        break;
    }
    // The whole 64-bit offset counts: a target past either end is refused, never wrapped.
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
        target > static_cast<std::int64_t>(data_.size()))
        return orx::eUnspecifiedError;
    position_ = static_cast<std::uint32_t>(target);
    if (position)
        *position = target;
    return orx::sOk;
}

orx::result_t MemoryIO::GetPosition(std::int64_t* position)
{
    if (!position)
        return orx::eInvalidArg;
    *position = position_;
    return orx::sOk;
}

orx::result_t MemoryIO::GetSize(std::uint64_t* size)
{
    if (!size)
        return orx::eInvalidArg;
    *size = data_.size();
    return orx::sOk;
}

orx::result_t MemoryIO::SetSize(std::uint64_t)
{
    return orx::eNotSupported;
}

orx::result_t MemoryIO::Flush()
{
    return orx::eNotSupported;
}

orx::result_t CreateMemoryIO(orx::IServiceLocator* locator, ByteVector& data,
                             orx::IIO** out) noexcept
{
    orx::Object<MemoryIO, orx::LocatorObjectFactory>* stream = nullptr;
    const orx::result_t result = orx::LocatorObjectFactory::Create<MemoryIO>(locator, &stream);
    if (orx::Failed(result))
        return result;
    // Comes after the creation, so that a failed one leaves the caller's bytes in place.
    stream->AdoptBuffer(data);
    *out = stream;
    return orx::sOk;
}

}  // namespace crateio
