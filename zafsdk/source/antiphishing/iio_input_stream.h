// The URL-mask library's input stream over a framework byte stream, so that the library reads
// the databases through the packed I/O service's streams.
#pragma once

#include <cstdint>
#include <memory>

#include "orx/iio.h"
#include "orx/objptr.h"
#include "um/input_stream.h"

namespace zafsdk {

class IIOInputStream final : public um::InputStreamI {
public:
    // Holds one reference to `stream` until it is destroyed.
    explicit IIOInputStream(orx::IIO* stream) : stream_(stream) {}

    // Seek and Size report what the stream wrote into its out value (-1, and the largest size,
    // when it wrote nothing); their result codes are not looked at.
    std::int64_t Seek(std::int64_t position) override;
    std::uint64_t Size() override;
    // The low 32 bits of `count` go to the stream; -1 when it fails.
    std::int64_t Read(void* buffer, std::uint64_t count) override;

private:
    orx::objptr_t<orx::IIO> stream_;
};

// The adapter and its shared count in one allocation.
inline std::shared_ptr<um::InputStreamI> MakeIIOInputStream(orx::IIO* stream)
{
    return std::make_shared<IIOInputStream>(stream);
}

}  // namespace zafsdk
