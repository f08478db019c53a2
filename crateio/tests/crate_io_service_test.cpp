// The service built into the test program, where the C heap can be made to fail: running out of
// memory anywhere in an operation is a result code, never an exception out of the module.
#include "crate_io_service.h"

#include <gtest/gtest.h>

#include <string>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/heap_failures.h"
#include "orx_test/memory_stream.h"
#include "orx_test/scriptable_locator.h"
#include "squeeze_fixture.h"

namespace {

using crateio::CrateIOService;
using crateio::ICrateIO;

// A stream whose Read makes the next malloc of the program fail: the one that follows reading
// the input is the unpacked data's.
class HeapFailingAfterRead final : public orx::IIO {
public:
    explicit HeapFailingAfterRead(std::string bytes) : inner_(std::move(bytes)) {}

    std::uint32_t AddRef() override { return inner_.AddRef(); }
    std::uint32_t Release() override { return inner_.Release(); }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return inner_.QueryInterface(iid, out);
    }
    orx::result_t Read(void* buffer, std::uint32_t size, std::uint32_t* read) override
    {
        const orx::result_t result = inner_.Read(buffer, size, read);
        orx_test::FailNextMalloc();
        return result;
    }
    orx::result_t Write(const void* b, std::uint32_t s, std::uint32_t* w) override
    {
        return inner_.Write(b, s, w);
    }
    orx::result_t Seek(std::uint32_t o, std::int64_t f, std::int64_t* p) override
    {
        return inner_.Seek(o, f, p);
    }
    orx::result_t GetPosition(std::int64_t* p) override { return inner_.GetPosition(p); }
    orx::result_t GetSize(std::uint64_t* s) override { return inner_.GetSize(s); }
    orx::result_t SetSize(std::uint64_t s) override { return inner_.SetSize(s); }
    orx::result_t Flush() override { return inner_.Flush(); }

private:
    orx_test::MemoryStream inner_;
};

class CrateIOServiceMemoryTest : public ::testing::Test {
protected:
    CrateIOServiceMemoryTest()
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        service = orx_test::CreateByFactory<CrateIOService, ICrateIO>(&locator);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx::objptr_t<ICrateIO> service;
};

TEST_F(CrateIOServiceMemoryTest, UnpackingWithoutMemoryForTheContent)
{
    ASSERT_TRUE(service);
    const std::string container = crateio_test::TextOf(
        crateio_test::ContainerOf(crateio_test::BytesOf("content of the anti-phishing base")));
    for (bool if_packed : {true, false}) {
        HeapFailingAfterRead input(container);
        orx::IIO* out = nullptr;
        EXPECT_EQ(if_packed ? service->UnpackIfPacked(&input, &out)
                            : service->Unpack(&input, &out),
                  orx::eOutOfMemory);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(CrateIOServiceMemoryTest, ReadingTheInputWithoutMemory)
{
    ASSERT_TRUE(service);
    orx_test::MemoryStream input("0123456789");
    orx::IIO* out = nullptr;
    orx_test::FailNextMalloc();
    EXPECT_EQ(service->UnpackIfPacked(&input, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, nullptr);
}

TEST_F(CrateIOServiceMemoryTest, OpeningWithoutMemoryForThePath)
{
    ASSERT_TRUE(service);
    // Longer than a string holds without a block of its own.
    const std::u16string path = u"/no/such/folder/for/the/bases/phish.sqz";
    orx::IIO* out = nullptr;
    orx_test::FailNextMalloc();
    EXPECT_EQ(service->OpenFile(path.c_str(), 1, 0, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
