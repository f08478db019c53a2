// The update modules' persistent storage over the services module's XML storage.
#include "zafsdk/source/updater/persistent_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/exception.h"
#include "orx/ixml_storage_factory.h"
#include "orx/text_conversion.h"
#include "orx/variant.h"
#include "orx_test/temp_folder.h"

namespace {

using zafsdk::UpdaterPersistentStorage;

// These tests drive UpdaterPersistentStorage over a real XML file in a temporary folder, using the
// services module for the XML work. Make opens a new storage on the same path each time, so a
// second one shows what was really committed, while the first shows its own tree in memory.
// Changes reach the file through Commit, and changes made by others reach the tree through Reload.
// The later tests check that a damaged file is reported and left as it is.
class PersistentStorageTest : public testing::Test {
protected:
    PersistentStorageTest() { services.Load(nullptr, orx::string_t(QD_SERVICE_MODULE)); }

    orx::objptr_t<orx::IPersistentStorage> Make()
    {
        orx::objptr_t<orx::IPersistentStorage> storage;
        *storage.Ref() = UpdaterPersistentStorage::Create(services.locator(), path);
        return storage;
    }

    // What another process would do: open the file, change a value, commit.
    void WriteElsewhere(const char* child, std::uint32_t value)
    {
        orx::objptr_t<orx::IXmlStorageFactory> factory;
        *factory.Ref() = orx::GetInterface<orx::IXmlStorageFactory>(services.locator());
        const orx::string_t file = orx::text::Utf16FromStdString(path);
        orx::objptr_t<orx::IStorage> root;
        ASSERT_EQ(factory->OpenFromFile(&file, false, root.Ref()), orx::sOk);
        SetValue(root.get(), child, value);
        ASSERT_EQ(root->Commit(), orx::sOk);
    }

    // Returns void because the ASSERT macros leave the function with a plain return; they end this
    // helper, not the calling test.
    static void SetValue(orx::IStorage* root, const char* child, std::uint32_t value)
    {
        orx::objptr_t<orx::IStorage> node;
        // An existing child is reused and one is created only if opening fails, so setting the
        // same child twice replaces its value.
        if (orx::Failed(root->OpenChild(child, node.Ref()))) {
            ASSERT_EQ(root->CreateChild(child, node.Ref()), orx::sOk);
        }
        orx::Variant number;
        number.Set<orx::vtUInt32>(value);
        ASSERT_EQ(node->SetValue("value", &number, nullptr), orx::sOk);
    }

    // Gives -1 when the child or its value is missing. The 64-bit result keeps that apart from
    // every stored value, since even 0xFFFFFFFF comes back as a positive number.
    static std::int64_t ValueOf(orx::IStorage* root, const char* child)
    {
        orx::objptr_t<orx::IStorage> node;
        if (orx::Failed(root->OpenChild(child, node.Ref())))
            return -1;
        orx::Variant number;
        number.ResetTo(orx::vtUInt32);
        if (orx::Failed(node->GetValue("value", &number, nullptr)))
            return -1;
        return *number.Get<orx::vtUInt32>();
    }

    oem::helpers::ServicesModule services;
    orx_test::TempFolder folder;
    // Initialised from the folder, so it has to stay declared after it.
    const std::string path = folder.File("persistent_storage.xml");
};

TEST_F(PersistentStorageTest, AMissingFileIsAnEmptyTreeThatTheFirstCommitCreates)
{
    const auto storage = Make();
    // Starts at a value other than the expected 0, so a call that left it untouched would be
    // noticed.
    std::uint32_t count = 7;
    ASSERT_EQ(storage->GetChildCount(&count), orx::sOk);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(std::filesystem::exists(path));
    SetValue(storage.get(), "module", 42);
    // Setting a value changes only the tree in memory; the file appears with the commit below.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(storage->Commit(), orx::sOk);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ValueOf(Make().get(), "module"), 42);
}

TEST_F(PersistentStorageTest, OperationsPassThroughWithTheInnerResults)
{
    const auto storage = Make();
    orx::objptr_t<orx::IStorage> child;
    // A missing child and a missing value have different codes: 0x80010103 here, 0x80010102 for
    // the value further down.
    EXPECT_EQ(storage->OpenChild("absent", child.Ref()), static_cast<orx::result_t>(0x80010103));
    SetValue(storage.get(), "a", 1);
    SetValue(storage.get(), "b", 2);
    std::uint32_t count = 0;
    ASSERT_EQ(storage->GetChildCount(&count), orx::sOk);
    EXPECT_EQ(count, 2u);
    std::uint32_t size = 0;
    // With no buffer the call reports the size needed, including the terminator: "b" takes 2. That
    // size is then passed back in with the buffer of 2.
    ASSERT_EQ(storage->GetChildName(1, nullptr, &size), orx::sOk);
    EXPECT_EQ(size, 2u);
    char name[2];
    ASSERT_EQ(storage->GetChildName(1, name, &size), orx::sOk);
    EXPECT_STREQ(name, "b");
    // Children are indexed in the order they were created, so index 0 is "a" and index 1 is "b".
    ASSERT_EQ(storage->OpenChildAt(0, child.Ref()), orx::sOk);
    orx::Variant missing;
    missing.ResetTo(orx::vtUInt32);
    EXPECT_EQ(child->GetValue("none", &missing, nullptr), static_cast<orx::result_t>(0x80010102));
    EXPECT_EQ(storage->DeleteChild("a"), orx::sOk);
    EXPECT_EQ(ValueOf(storage.get(), "a"), -1);
    EXPECT_EQ(ValueOf(storage.get(), "b"), 2);
}

TEST_F(PersistentStorageTest, AnswersOnlyItsOwnInterface)
{
    const auto storage = Make();
    void* out = nullptr;
    ASSERT_EQ(storage->QueryInterface(0x0EECD30A, &out), orx::sOk);
    // A successful query hands out a reference, which must be released here.
    static_cast<orx::IObject*>(out)->Release();
    ASSERT_EQ(storage->QueryInterface(0, &out), orx::sOk);
    static_cast<orx::IObject*>(out)->Release();
    // Any non-null pointer will do: it shows that a refused query clears the output.
    out = this;
    EXPECT_EQ(storage->QueryInterface(0xFCBEDE64, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

TEST_F(PersistentStorageTest, AReloadSeesWhatAnotherWriterCommitted)
{
    const auto storage = Make();
    auto* own = static_cast<UpdaterPersistentStorage*>(storage.get());
    WriteElsewhere("other", 5);
    // The tree was read when the storage was made, so the other writer's commit stays invisible
    // until Reload.
    EXPECT_EQ(ValueOf(storage.get(), "other"), -1);
    own->Reload();
    EXPECT_EQ(ValueOf(storage.get(), "other"), 5);
    SetValue(storage.get(), "mine", 6);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    // A third storage reads the file afresh: committing after the reload kept the other writer's 5
    // beside the new 6.
    const auto reread = Make();
    EXPECT_EQ(ValueOf(reread.get(), "other"), 5);
    EXPECT_EQ(ValueOf(reread.get(), "mine"), 6);
}

TEST_F(PersistentStorageTest, ADamagedFileFailsAReloadThatNamesItAndKeepsTheTree)
{
    const auto storage = Make();
    // Never committed, so this value exists only in memory and would be lost if the failed reload
    // replaced the tree.
    SetValue(storage.get(), "kept", 3);
    // The temporary stream is closed at the end of this statement, so the reload finds the whole
    // text on disk.
    std::ofstream(path) << "<root><unclosed>";
    auto* own = static_cast<UpdaterPersistentStorage*>(storage.get());
    try {
        own->Reload();
        ADD_FAILURE() << "a damaged file was read";
    } catch (const orx::CheckResultFailedException& error) {
        EXPECT_STREQ(error.GetFile(), "zafsdk/source/updater/persistent_storage");
        // The file name and line carried by the exception are compared literally, so changing them
        // in the storage means changing them here.
        EXPECT_EQ(error.GetLine(), 15);
        EXPECT_EQ(error.GetResult(), orx::eMediaError);
        EXPECT_EQ(qd_sdk::ToUtf8String(error.GetMessage()),
                  "the update modules' state '" + path + "' cannot be read; repair or remove it");
    }
    // The failure stays readable after the exception has been handled.
    EXPECT_EQ(own->failure(), orx::eMediaError);
    EXPECT_EQ(ValueOf(storage.get(), "kept"), 3);
}

// Made over a damaged file, the storage is empty and never writes over the file; once the file
// is repaired or removed, the next reading takes it.
TEST_F(PersistentStorageTest, OverADamagedFileTheTreeIsEmptyAndTheFileIsLeftAlone)
{
    const std::string damaged = "<root><unclosed>";
    std::ofstream(path) << damaged;
    const auto storage = Make();
    auto* own = static_cast<UpdaterPersistentStorage*>(storage.get());
    // Creation does not throw over a damaged file, unlike Reload; the problem shows only through
    // failure().
    EXPECT_EQ(own->failure(), orx::eMediaError);
    std::uint32_t count = 7;
    ASSERT_EQ(storage->GetChildCount(&count), orx::sOk);
    EXPECT_EQ(count, 0u);
    orx::objptr_t<orx::IStorage> child;
    // The results of these two calls are left unchecked, because what matters is that the bytes on
    // disk stay the same.
    storage->CreateChild("module", child.Ref());
    storage->Commit();
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), damaged);
    EXPECT_THROW(own->Reload(), orx::CheckResultFailedException);

    std::filesystem::remove(path);
    // With the file gone the reload succeeds, clears the failure and lets commits write again.
    own->Reload();
    EXPECT_EQ(own->failure(), orx::sOk);
    SetValue(storage.get(), "module", 1);
    ASSERT_EQ(storage->Commit(), orx::sOk);
    EXPECT_EQ(ValueOf(Make().get(), "module"), 1);
}

TEST_F(PersistentStorageTest, ALocatorWithoutTheXmlFactoryIsRefused)
{
    orx_test::TempFolder other;
    struct NoXml final : orx::IServiceLocator {
        // The locator lives on the stack, so its reference count is a constant and never destroys
        // it.
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
        orx::result_t GetInterface(orx::iid_t, orx::clsid_t, void** out) override
        {
            *out = nullptr;
            return orx::eNoInterface;
        }
    } locator;
    try {
        UpdaterPersistentStorage::Create(&locator, other.File("p.xml"));
        ADD_FAILURE() << "made without the XML storage factory";
    } catch (const orx::GetInterfaceException& error) {
        // The exception carries the id of the interface that was requested and the locator's own
        // result.
        EXPECT_EQ(error.GetIid(), 0x570372FAu);
        EXPECT_EQ(error.GetResult(), orx::eNoInterface);
    }
}

}  // namespace
