// The XML storage's factories over a scripted locator, and small readers of what they store.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "orx/generic_object_factory.h"
#include "orx/istorage.h"
#include "orx/ixml_storage_factory.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"
#include "xml_storage_factory.h"
#include "xml_text.h"

namespace orx_test {

// Registers a counting allocator and a capturing tracer with a locator, creates both storage
// factories through it, and helps tests open, walk, read and write storages. Pointers handed back
// by those calls go into a Ref, whose deleter calls Release in place of delete. Helpers that
// return a Ref or a string check the result code with EXPECT_EQ, which records a failure and lets
// the test run on. Read and Write return the code instead, so that a test can expect a failure.
struct Releaser {
    void operator()(orx::IObject* object) const { object->Release(); }
};
template <class I>
using Ref = std::unique_ptr<I, Releaser>;

class XmlFixture : public ::testing::Test {
protected:
    // Both services are registered before the first Make, so they can already be found when the
    // factories are created with this locator.
    XmlFixture()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        factory_ = Make<orx::XmlStorageFactory, orx::IXmlStorageFactory>();
        factory2_ = Make<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>();
    }

    // Made through the class's factory, as the locator's class switch makes it.
    template <class Class, class Interface>
    Ref<Interface> Make()
    {
        orx::IObjectFactory* class_factory = nullptr;
        EXPECT_EQ(orx::GetObjectFactoryForClass<Class>(Class::class_id, &locator_, Class::class_id,
                                                       &class_factory),
                  orx::sOk);
        void* made = nullptr;
        EXPECT_EQ(class_factory->CreateInstance(&locator_, Interface::interface_id, &made),
                  orx::sOk);
        // Only one object is wanted from the class factory, so its reference is given back here.
        class_factory->Release();
        // The cast from void* is valid because the pointer was requested by the interface_id of
        // this same Interface.
        return Ref<Interface>(static_cast<Interface*>(made));
    }

    Ref<orx::IStorage> FromText(const char* text)
    {
        orx::IStorage* storage = nullptr;
        EXPECT_EQ(factory_->OpenFromText(text, &storage), orx::sOk) << text;
        return Ref<orx::IStorage>(storage);
    }

    static Ref<orx::IStorage> Child(orx::IStorage& parent, const char* name)
    {
        orx::IStorage* child = nullptr;
        EXPECT_EQ(parent.OpenChild(name, &child), orx::sOk) << name;
        return Ref<orx::IStorage>(child);
    }

    static Ref<orx::IStorage> NewChild(orx::IStorage& parent, const char* name)
    {
        orx::IStorage* child = nullptr;
        EXPECT_EQ(parent.CreateChild(name, &child), orx::sOk) << name;
        return Ref<orx::IStorage>(child);
    }

    // The stored text of a value ("" for the node's own text), as UTF-8.
    static std::string Text(orx::IStorage& node, const char* name)
    {
        orx::Variant value;
        EXPECT_EQ(node.GetValue(name, &value, nullptr), orx::sOk) << name;
        const orx::string_t* text = value.Get<orx::vtString16>();
        // "?" marks a value that is not 16-bit text, so a comparison can tell it from an empty
        // one.
        return text ? orx::xml::EncodeUtf8(text->data(), text->data() + text->size()) : "?";
    }

    template <orx::variant_tag_t Tag>
    static orx::result_t Read(orx::IStorage& node, const char* name,
                              orx::variant_value_t<Tag>* out)
    {
        orx::Variant value;
        value.ResetTo(Tag);
        const orx::result_t result = node.GetValue(name, &value, nullptr);
        // A failed read leaves the caller's variable untouched.
        if (orx::Succeeded(result))
            *out = *value.Get<Tag>();
        return result;
    }

    template <orx::variant_tag_t Tag>
    static orx::result_t Write(orx::IStorage& node, const char* name,
                               orx::variant_value_t<Tag> stored)
    {
        orx::Variant value;
        value.Set<Tag>(stored);
        return node.SetValue(name, &value, nullptr);
    }

    static std::string Name(orx::IStorage& node)
    {
        char buffer[256];
        // Goes in as the buffer's capacity and comes back as the name's length, from which the
        // string is built.
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(node.GetName(buffer, &size), orx::sOk);
        return std::string(buffer, size);
    }

    // Members are destroyed in reverse order, so the factories below are released while the
    // locator, tracer and allocator still exist.
    CountingAllocator allocator_;
    CapturingTracer tracer_;
    ScriptableLocator locator_;
    Ref<orx::IXmlStorageFactory> factory_;
    Ref<orx::IXmlStorageFactory2> factory2_;
};

}  // namespace orx_test
