// Helpers of the text storage's tests: reading a tree from text, printing one back, and the
// storage factory over a scripted locator.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "orx/generic_object_factory.h"
#include "orx/istorage.h"
#include "orx/itext_storage_factory.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/memory_stream.h"
#include "orx_test/scriptable_locator.h"
#include "text_io.h"
#include "text_node.h"
#include "text_reader.h"
#include "text_storage_factory.h"

namespace orx_test {

// Hands back the reader's result instead of checking it, so that tests can expect a failing parse
// as well. The tree itself arrives through slot.
inline orx::result_t ReadTree(const std::string& text, orx::TextSlot* slot,
                              orx::IAllocator* allocator = nullptr)
{
    MemoryStream stream(text);
    orx::TextInput input(stream);
    return orx::ReadTextValue(input, *slot, allocator);
}

inline std::string PrintTree(const orx::TextNode* root, const orx::TextStorageOptions& options)
{
    orx::string8_t text;
    orx::TextOutput out(text);
    EXPECT_EQ(orx::PrintTextDocument(root, out, options), orx::sOk);
    // Built from pointer and size, so a zero byte inside the text does not cut the result short.
    return std::string(text.data(), text.size());
}

// The whole document on one line: the structure of a tree at a glance.
inline std::string OneLine(const orx::TextNode* root)
{
    orx::TextStorageOptions options;
    options.nestedIndent = -1;
    options.indentStep = -1;
    return PrintTree(root, options);
}

// Gives back one reference instead of deleting the object. unique_ptr skips its deleter for a null
// pointer, so an empty StorageRef needs no check here.
struct StorageReleaser {
    void operator()(orx::IObject* object) const { object->Release(); }
};
template <class I>
using StorageRef = std::unique_ptr<I, StorageReleaser>;

class TextStorageFixture : public ::testing::Test {
protected:
    TextStorageFixture()
    {
        // Both services are registered before MakeFactory runs, since creating the factory hands
        // it the locator.
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        factory_ = MakeFactory<orx::ITextStorageFactory2>();
    }

    // Made through the class's factory, as the module's class switch makes it.
    template <class Interface>
    StorageRef<Interface> MakeFactory()
    {
        // Two steps: fetch the class factory, let it create the instance, then release it, as only
        // the instance is kept. If either step fails, the test is marked failed and the returned
        // reference stays empty.
        orx::IObjectFactory* class_factory = nullptr;
        EXPECT_EQ(orx::GetObjectFactoryForClass<orx::TextStorageFactory>(
                      orx::TextStorageFactory::class_id, &locator_,
                      orx::TextStorageFactory::class_id, &class_factory),
                  orx::sOk);
        void* made = nullptr;
        if (class_factory) {
            EXPECT_EQ(class_factory->CreateInstance(&locator_, Interface::interface_id, &made),
                      orx::sOk);
            class_factory->Release();
        }
        return StorageRef<Interface>(static_cast<Interface*>(made));
    }

    // Leaves the verdict to the caller, for tests in which loading must fail. Whatever out held
    // before is released after the call, even when the load gives no storage.
    orx::result_t Load(MemoryStream& stream, StorageRef<orx::IStorage>* out,
                       bool read_only = false, const orx::TextStorageOptions* options = nullptr,
                       bool auto_commit = false)
    {
        orx::IStorage* storage = nullptr;
        const orx::result_t result =
            factory_->LoadStorage(&stream, read_only, options, auto_commit, &storage);
        out->reset(storage);
        return result;
    }

    // For tests that need a successful load: writable, default options, no auto commit. The check
    // does not stop the test, so a failed load can still return an empty reference.
    StorageRef<orx::IStorage> Loaded(MemoryStream& stream)
    {
        StorageRef<orx::IStorage> storage;
        EXPECT_EQ(Load(stream, &storage), orx::sOk);
        return storage;
    }

    StorageRef<orx::IStorage> Created(MemoryStream& stream,
                                      const orx::TextStorageOptions* options = nullptr,
                                      bool auto_commit = false)
    {
        orx::IStorage* storage = nullptr;
        EXPECT_EQ(factory_->CreateStorage(&stream, options, auto_commit, &storage), orx::sOk);
        return StorageRef<orx::IStorage>(storage);
    }

    CountingAllocator allocator_;
    CapturingTracer tracer_;
    ScriptableLocator locator_;
    // Declared last and so destroyed first, while the locator, tracer and allocator it was made
    // with still exist.
    StorageRef<orx::ITextStorageFactory2> factory_;
};

}  // namespace orx_test
