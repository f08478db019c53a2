/*
 * Exercises the source of shared per-thread contexts through its interface: Acquire hands every
 * user the same context, Release gives it back and clears the caller's pointer with the last user,
 * and a stored value is visible only to the thread that set it. The fixture creates the source
 * through a locator that supplies a counting allocator and a tracer. TearDown then drops the
 * source and checks that no block, reference or module object is left, so tests pair each
 * successful Acquire with a Release.
 */
#include "orx/thread_shared_context_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "orx/generic_object_factory.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/pthread_failures.h"
#include "orx_test/scriptable_locator.h"

namespace {

class ThreadSharedContextSourceTest : public ::testing::Test {
protected:
    // The services are registered before the source is created, because creation looks them up in
    // the locator. The module count is read first so that TearDown compares against a baseline
    // rather than zero.
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        count_before = orx::ModuleObjectCount.load();
        void* out = nullptr;
        ASSERT_EQ(orx::LocatorObjectFactory::CreateInstance<orx::ThreadSharedContextSource>(
                      &locator, orx::IThreadSharedContextSource::interface_id, &out),
                  orx::sOk);
        source = static_cast<orx::IThreadSharedContextSource*>(out);
    }

    void TearDown() override
    {
        // If creation failed in SetUp the pointer is still null. The release must come before the
        // checks below, since the source holds a reference to each service and occupies a block
        // itself.
        if (source) {
            EXPECT_EQ(source->Release(), 0u);
        }
        EXPECT_EQ(orx::ModuleObjectCount.load(), count_before);
        EXPECT_EQ(allocator.live_blocks(), 0u);
        EXPECT_EQ(allocator.foreign_frees(), 0);
        EXPECT_EQ(allocator.refs(), 0u);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx::IThreadSharedContextSource* source = nullptr;
    std::int32_t count_before = 0;
};

TEST_F(ThreadSharedContextSourceTest, IsAFrameworkObjectHoldingItsServices)
{
    EXPECT_EQ(allocator.refs(), 1u);
    EXPECT_EQ(tracer.refs(), 1u);
    EXPECT_EQ(locator.refs(), 1u);
    EXPECT_EQ(allocator.live_blocks(), 1u);
    void* itself = nullptr;
    // A successful query adds a reference, which the Release below gives back. Without it the
    // final Release in TearDown would not return 0.
    ASSERT_EQ(source->QueryInterface(0, &itself), orx::sOk);
    EXPECT_EQ(itself, source);
    source->Release();
}

TEST_F(ThreadSharedContextSourceTest, LastReleaseDeletesTheKeyAndClearsThePointer)
{
    orx::IThreadSharedContext* context = nullptr;
    ASSERT_EQ(source->Acquire(&context), orx::sOk);
    ASSERT_NE(context, nullptr);
    // Kept separately because Release works on the caller's pointer and may set it to null.
    orx::IThreadSharedContext* const first = context;
    EXPECT_EQ(allocator.live_blocks(), 2u) << "the context comes from the source's allocator";

    ASSERT_EQ(source->Acquire(&context), orx::sOk);
    EXPECT_EQ(context, first) << "a second user shares the context";

    int value = 5;
    ASSERT_EQ(context->SetValue(&value), orx::sOk);
    ASSERT_EQ(source->Release(&context), orx::sOk);
    ASSERT_EQ(context, first) << "one user is left";
    void* read = nullptr;
    ASSERT_EQ(context->GetValue(&read), orx::sOk);
    EXPECT_EQ(read, &value) << "the key is still alive";

    ASSERT_EQ(source->Release(&context), orx::sOk);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(allocator.live_blocks(), 1u);
}

TEST_F(ThreadSharedContextSourceTest, ValuesArePerThread)
{
    orx::IThreadSharedContext* context = nullptr;
    ASSERT_EQ(source->Acquire(&context), orx::sOk);
    int mine = 1;
    int theirs = 2;
    context->SetValue(&mine);
    // Starts as a non-null address, so the null seen later must have been written by GetValue in
    // the new thread.
    void* seen_there = &mine;
    std::thread([&] {
        context->GetValue(&seen_there);
        context->SetValue(&theirs);
    }).join();
    EXPECT_EQ(seen_there, nullptr);
    void* seen_here = nullptr;
    context->GetValue(&seen_here);
    EXPECT_EQ(seen_here, &mine);
    source->Release(&context);
}

TEST_F(ThreadSharedContextSourceTest, FailedKeyCreationIsMappedAndLeavesThePointerNull)
{
    // The block for the context is allocated before the key is created, so this failure has to
    // give it back. Only the source's own block remains.
    orx_test::FailNextPthreadKeyCreate(EAGAIN);
    orx::IThreadSharedContext* context = nullptr;
    EXPECT_EQ(source->Acquire(&context), orx::eInsufficientResources);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(allocator.live_blocks(), 1u) << "the context's block went back";

    ASSERT_EQ(source->Acquire(&context), orx::sOk) << "a later Acquire tries again";
    source->Release(&context);
}

TEST_F(ThreadSharedContextSourceTest, AllocationFailureIsOutOfMemory)
{
    // SetUp has already built the source, so the allocation that fails is the one for the context.
    allocator.FailAllAllocs();
    orx::IThreadSharedContext* context = nullptr;
    EXPECT_EQ(source->Acquire(&context), orx::eOutOfMemory);
    EXPECT_EQ(context, nullptr);
    allocator.FailAllocAt(0);
}

TEST_F(ThreadSharedContextSourceTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(source->Acquire(nullptr), orx::eInvalidArg);
    orx::IThreadSharedContext* context = nullptr;
    // The address is valid but the pointer in it is null, as it is after a last release, so
    // releasing twice is reported as an error.
    EXPECT_EQ(source->Release(&context), orx::eInvalidArg);
    EXPECT_EQ(source->Release(nullptr), orx::eInvalidArg);
}

TEST_F(ThreadSharedContextSourceTest, CreationNeedsTheTracer)
{
    locator.Fail(orx::ITracer::service_id, orx::eNotFound);
    // A recognisable non-null value that shows a failed creation leaves the output alone. The
    // fixture's own source already holds its tracer and isn't affected.
    void* out = &allocator;
    EXPECT_EQ(orx::LocatorObjectFactory::CreateInstance<orx::ThreadSharedContextSource>(
                  &locator, orx::IThreadSharedContextSource::interface_id, &out),
              orx::eNotFound);
    EXPECT_EQ(out, &allocator);
}

}  // namespace
