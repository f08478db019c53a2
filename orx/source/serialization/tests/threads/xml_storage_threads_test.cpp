// Node objects of one XML document released on two threads at once. The allocator here takes
// no lock of its own, so that nothing but the storage orders the two releases.
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "../xml_test_fixture.h"
#include "orx_test/gate.h"
#include "orx_test/memory_stream.h"

namespace {

class LocklessAllocator final : public orx::IAllocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        const bool known = iid == orx::IObject::interface_id || iid == orx::IAllocator::interface_id;
        *out = known ? static_cast<orx::IAllocator*>(this) : nullptr;
        return known ? orx::sOk : orx::eNoInterface;
    }
    void* Alloc(std::uint32_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::uint32_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }
};

class XmlStorageThreadsTest : public orx_test::XmlFixture {
protected:
    XmlStorageThreadsTest() { locator_.Provide(orx::IAllocator::service_id, &lockless_); }
    ~XmlStorageThreadsTest() override { locator_.Forget(orx::IAllocator::service_id); }

    LocklessAllocator lockless_;
};

TEST_F(XmlStorageThreadsTest, NodeObjectsAreReleasedOnTwoThreadsAtOnce)
{
    constexpr int kRounds = 200;
    orx_test::MemoryStream stream;
    orx::IStorage* opened = nullptr;
    ASSERT_EQ(factory_->OpenFromIO(&stream, false, &opened), orx::sOk);
    orx_test::Ref<orx::IStorage> root(opened);
    NewChild(*NewChild(*root, "a"), "c");
    NewChild(*root, "b");
    for (int round = 0; round < kRounds; ++round) {
        orx::IStorage* first = Child(*root, "a").release();
        orx::IStorage* second = Child(*root, "b").release();
        ASSERT_TRUE(first && second);
        orx_test::Gate start;
        std::thread one([&] {
            start.Wait();
            first->Release();
        });
        std::thread two([&] {
            start.Wait();
            second->Release();
        });
        start.Open();
        one.join();
        two.join();
    }
    // The registry is walked when an element goes: it holds no node that was released.
    auto kept = Child(*root, "a");
    auto inner = Child(*kept, "c");
    EXPECT_EQ(root->DeleteChild("a"), orx::sOk);
    orx::Variant value;
    EXPECT_EQ(inner->GetValue("", &value, nullptr), orx::ePathNotFound);
}

}  // namespace
