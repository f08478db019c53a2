// What keeps the processor's thread inside a transfer until the test lets it go: a response
// stream that keeps a write (a certificate handler that keeps its verdict holds a Stall too).
#pragma once

#include <cstdint>

#include "orx/iio.h"
#include "orx_test/gate.h"
#include "orx_test/stack_object.h"

namespace http_test {

struct Stall {
    void Hold()
    {
        entered.Open();
        released.Wait();
    }
    orx_test::Gate entered;
    orx_test::Gate released;
};

class StallingStream final : public orx_test::StackObject<orx::IIO, 0> {
public:
    orx::result_t Read(void*, std::uint32_t, std::uint32_t* read) override
    {
        *read = 0;
        return orx::sOk;
    }
    orx::result_t Write(const void*, std::uint32_t size, std::uint32_t* written) override
    {
        stall.Hold();
        *written = size;
        return orx::sOk;
    }
    orx::result_t Seek(std::uint32_t, std::int64_t, std::int64_t* position) override
    {
        *position = 0;
        return orx::sOk;
    }
    orx::result_t GetPosition(std::int64_t* position) override
    {
        *position = 0;
        return orx::sOk;
    }
    orx::result_t GetSize(std::uint64_t* size) override
    {
        *size = 0;
        return orx::sOk;
    }
    orx::result_t SetSize(std::uint64_t) override { return orx::sOk; }
    orx::result_t Flush() override { return orx::sOk; }
    Stall stall;
};

}  // namespace http_test
