/*
 * Forwards the URL-mask library's calls to the held framework stream and turns its out values into
 * plain return values.
 */
#include "zafsdk/source/antiphishing/iio_input_stream.h"

namespace zafsdk {

std::int64_t IIOInputStream::Seek(std::int64_t position)
{
    std::int64_t reached = -1;
    stream_->Seek(orx::kSeekFromStart, position, &reached);
    return reached;
}

std::uint64_t IIOInputStream::Size()
{
    std::uint64_t size = static_cast<std::uint64_t>(-1);
    stream_->GetSize(&size);
    return size;
}

std::int64_t IIOInputStream::Read(void* buffer, std::uint64_t count)
{
    // A 32-bit count always fits the signed result, so a successful read cannot be mistaken for
    // -1.
    std::uint32_t read = 0;
    if (orx::Failed(stream_->Read(buffer, static_cast<std::uint32_t>(count), &read)))
        return -1;
    return static_cast<std::int64_t>(read);
}

}  // namespace zafsdk
