/*
 * Checks the object that creates and loads text storages: its interface queries, its creation
 * through the generic class factory, its argument checks and what remains after a failure. The
 * inherited fixture provides the allocator, tracer, locator and a ready factory, while MakeFactory
 * yields one for a chosen interface. The tests watch side effects more than return values:
 * references left on the stream, bytes written to it, live allocator blocks and the module's
 * object count.
 */
#include "text_storage_factory.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orx/module_object_count.h"
#include "orx_test/create_by_factory.h"
#include "text_test_fixture.h"

namespace {

using orx_test::MemoryStream;
using orx_test::StorageRef;
using ::testing::StartsWith;

class TextStorageFactoryTest : public orx_test::TextStorageFixture {};

TEST_F(TextStorageFactoryTest, AnswersItsTwoInterfaces)
{
    auto first = MakeFactory<orx::ITextStorageFactory>();
    ASSERT_NE(first, nullptr);
    void* out = nullptr;
    ASSERT_EQ(first->QueryInterface(0, &out), orx::sOk);
    // Interface id 0 is answered with the very pointer it was asked on. A successful query adds a
    // reference, hence the Release after each one.
    EXPECT_EQ(out, static_cast<void*>(first.get()));
    static_cast<orx::IObject*>(out)->Release();
    ASSERT_EQ(first->QueryInterface(orx::ITextStorageFactory2::interface_id, &out), orx::sOk);
    EXPECT_NE(out, nullptr);
    static_cast<orx::IObject*>(out)->Release();
    // The pointer starts out non-null so that the check below proves a refused query clears it.
    out = &out;
    EXPECT_EQ(first->QueryInterface(orx::IStorage::interface_id, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(TextStorageFactoryTest, IsMadeThroughTheGenericClassFactory)
{
    auto factory = orx_test::CreateByFactory<orx::TextStorageFactory, orx::ITextStorageFactory>(
        &locator_);
    ASSERT_NE(factory, nullptr);
    MemoryStream stream("{\"a\":1}");
    orx::IStorage* storage = nullptr;
    // This interface's LoadStorage takes no auto-commit argument; the four-argument form here is
    // stream, read-only flag, options and result.
    ASSERT_EQ(factory->LoadStorage(&stream, true, nullptr, &storage), orx::sOk);
    std::uint32_t count = 0;
    EXPECT_EQ(storage->GetValueCount(&count), orx::sOk);
    EXPECT_EQ(count, 1u);
    storage->Release();
}

TEST_F(TextStorageFactoryTest, MissingServicesFailTheCreation)
{
    for (orx::iid_t missing : {orx::IAllocator::service_id, orx::ITracer::service_id}) {
        orx_test::ScriptableLocator locator;
        // Both services are provided and then one is taken away, so each round fails for a single
        // known reason.
        locator.Provide(orx::IAllocator::service_id, &allocator_);
        locator.Provide(orx::ITracer::service_id, &tracer_);
        locator.Forget(missing);
        void* out = nullptr;
        EXPECT_TRUE(orx::Failed(orx_test::CreateByFactory<orx::TextStorageFactory>(
            &locator, orx::ITextStorageFactory::interface_id, &out)));
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(TextStorageFactoryTest, NullArgumentsAreRefused)
{
    MemoryStream stream("{}");
    orx::IStorage* storage = nullptr;
    EXPECT_EQ(factory_->CreateStorage(nullptr, nullptr, false, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory_->CreateStorage(&stream, nullptr, false, nullptr), orx::eInvalidArg);
    EXPECT_EQ(factory_->LoadStorage(nullptr, false, nullptr, false, &storage), orx::eInvalidArg);
    EXPECT_EQ(factory_->LoadStorage(&stream, false, nullptr, false, nullptr), orx::eInvalidArg);
    // A refused call must not keep a reference on the stream it was given.
    EXPECT_EQ(stream.refs(), 0u);
}

TEST_F(TextStorageFactoryTest, ConstructionFailureIsTracedAndReturned)
{
    MemoryStream stream;
    // From here on allocations fail until FailAllocAt(0) ends it. Auto-commit is requested on
    // purpose: a storage that was never completed must still write nothing to the stream.
    allocator_.FailAllAllocs();
    orx::IStorage* storage = nullptr;
    EXPECT_EQ(factory_->CreateStorage(&stream, nullptr, true, &storage), orx::eOutOfMemory);
    allocator_.FailAllocAt(0);
    const auto lines = tracer_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].text, StartsWith("Exception during object construction: "));
    EXPECT_EQ(stream.refs(), 0u);
    EXPECT_TRUE(stream.bytes().empty());
}

TEST_F(TextStorageFactoryTest, StoragesAndChildrenCountAsModuleObjects)
{
    const std::int32_t before = orx::ModuleObjectCount.load();
    const std::size_t blocks = allocator_.live_blocks();
    MemoryStream stream;
    {
        auto storage = Created(stream);
        orx::IStorage* child = nullptr;
        ASSERT_EQ(storage->CreateChild("c", &child), orx::sOk);
        // The root and its child count one each, and both must be gone again once the scope has
        // ended.
        EXPECT_EQ(orx::ModuleObjectCount.load(), before + 2);
        child->Release();
    }
    EXPECT_EQ(orx::ModuleObjectCount.load(), before);
    EXPECT_EQ(allocator_.live_blocks(), blocks);
}

TEST_F(TextStorageFactoryTest, FirstInterfaceNeverCommitsByItself)
{
    auto first = MakeFactory<orx::ITextStorageFactory>();
    MemoryStream stream("{\"a\":1}");
    orx::IStorage* storage = nullptr;
    ASSERT_EQ(first->CreateStorage(&stream, nullptr, &storage), orx::sOk);
    storage->Release();
    // There is no seek before this load, and loading starts at the current position. It works
    // because creating and releasing the first storage neither wrote to the stream nor moved it.
    ASSERT_EQ(first->LoadStorage(&stream, false, nullptr, &storage), orx::sOk);
    orx::IStorage* child = nullptr;
    ASSERT_EQ(storage->CreateChild("b", &child), orx::sOk);
    child->Release();
    storage->Release();
    // The added child changed the tree in memory, but without auto-commit the release drops that
    // change.
    EXPECT_EQ(stream.bytes(), "{\"a\":1}");
    EXPECT_EQ(stream.refs(), 0u);
}

}  // namespace
