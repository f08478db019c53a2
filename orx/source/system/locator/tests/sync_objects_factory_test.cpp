/*
 * Exercises a lock-file factory built from a scripted locator that offers an allocator, a tracer
 * and a data-folder environment. One test creates a named lock in a temporary folder and uses it;
 * the other makes the environment fail and checks what the caller and the allocator are left with.
 */
#include "sync_objects_factory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/data_folder_environment.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"

namespace {

class SyncObjectsFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        locator.Provide(orx::IUpdaterEnvironment::service_id, &environment);
        factory = orx_test::CreateByFactory<orx::SyncObjectsFactory, orx::ISyncObjectsFactory>(
            &locator);
        ASSERT_TRUE(factory);
    }

    // The order matters: `environment` is initialised from `folder`, and members are destroyed in
    // reverse, so `factory` is released while the locator and the services it offers still exist.
    orx_test::TempFolder folder;
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::DataFolderEnvironment environment{folder.Utf16()};
    orx_test::ScriptableLocator locator;
    orx::objptr_t<orx::ISyncObjectsFactory> factory;
};

TEST_F(SyncObjectsFactoryTest, MakesAnOpenLockFileInTheDataFolder)
{
    orx::objptr_t<orx::IFileLock> lock;
    ASSERT_EQ(factory->CreateFileLock(u"bases", lock.Ref()), orx::sOk);
    ASSERT_TRUE(lock);
    struct stat info;
    EXPECT_EQ(stat(folder.File("orx_lock_bases").c_str(), &info), 0);
    EXPECT_EQ(lock->LockExclusive(), orx::sOk);
    EXPECT_EQ(lock->Unlock(), orx::sOk);
    EXPECT_TRUE(allocator.owns(lock.get()));
}

TEST_F(SyncObjectsFactoryTest, FailureLeavesTheCallersPointerAndNoObject)
{
    environment.FailWith(orx::eNotFound);
    // A recognisable non-null address that is not dereferenced: a failed call that stored null or
    // anything else would show in the comparison.
    orx::IFileLock* untouched = reinterpret_cast<orx::IFileLock*>(&folder);
    EXPECT_EQ(factory->CreateFileLock(u"bases", &untouched), orx::eNotFound);
    EXPECT_EQ(untouched, reinterpret_cast<orx::IFileLock*>(&folder));
    // Only the factory itself is left.
    EXPECT_EQ(allocator.live_blocks(), 1u);
}

}  // namespace
