/*
 * Serves the bytes between two pointers as a stream that can be read and repositioned but not
 * changed. Read and Seek share position_, which starts at 0 and is never left negative, so Read
 * can compare it as an unsigned number. Write and SetSize refuse, while Flush succeeds because
 * nothing is buffered.
 */
#include "zafsdk/source/antiphishing/part_stream.h"

#include <algorithm>
#include <cstring>

namespace zafsdk {

PartStream* PartStream::Create(const std::uint8_t* begin, const std::uint8_t* end)
{
    return orx::SimpleObjectFactory::New<PartStream>(begin, end);
}

orx::result_t PartStream::Read(void* buffer, std::uint32_t size, std::uint32_t* read)
{
    if (read)
        *read = 0;
    const std::uint64_t position = static_cast<std::uint64_t>(position_);
    if (position >= (std::uint64_t{1} << 32) || position >= this->size())
        return orx::sOk;
    // At position 8 of a 10-byte part, a read of 5 gives 2 bytes. With a null buffer nothing is
    // copied, but the position still advances and the count is reported.
    const std::uint64_t count = std::min<std::uint64_t>(size, this->size() - position);
    if (count && buffer)
        std::memcpy(buffer, begin_ + position, static_cast<std::size_t>(count));
    position_ += static_cast<std::int64_t>(count);
    if (read)
        *read = static_cast<std::uint32_t>(count);
    return orx::sOk;
}

orx::result_t PartStream::Write(const void*, std::uint32_t, std::uint32_t*)
{
    return orx::eNotSupported;
}

orx::result_t PartStream::Seek(std::uint32_t origin, std::int64_t offset, std::int64_t* position)
{
    const std::int64_t base = origin == orx::kSeekFromCurrent ? position_
                              : origin == orx::kSeekFromEnd   ? static_cast<std::int64_t>(size())
                                                              : 0;
    // Out of the 64-bit range counts as negative, or as far past the end as it goes.
    std::int64_t target = 0;
    // From the end of a 100-byte part, -30 gives 70, and -130 gives -30, which lands at 0.
    if (__builtin_add_overflow(base, offset, &target))
        target = offset < 0 ? 0 : INT64_MAX;
    position_ = target < 0 ? 0 : target;
    if (position)
        *position = position_;
    return orx::sOk;
}

orx::result_t PartStream::GetPosition(std::int64_t* position)
{
    if (position)
        *position = position_;
    return orx::sOk;
}

orx::result_t PartStream::GetSize(std::uint64_t* size)
{
    if (size)
        *size = this->size();
    return orx::sOk;
}

orx::result_t PartStream::SetSize(std::uint64_t)
{
    return orx::eNotSupported;
}

orx::result_t PartStream::Flush()
{
    return orx::sOk;
}

}  // namespace zafsdk
