// The XML storage's document loader over arbitrary bytes: every input must open as a storage
// or fail with a result code, with nothing leaked; an opened tree must read to its end, feed the
// storage serializer, and print to a text that loads and prints the same again (a commit never
// changes what it does not touch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/generic_object_factory.h"
#include "orx/istorage.h"
#include "orx/istorage_location.h"
#include "orx/ixml_storage_factory.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/memory_stream.h"
#include "orx_test/sample_records.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"
#include "storage_serializer.h"
#include "xml_storage_factory.h"

namespace {

// Deeper trees are read only down to here; the loader itself must cope with any depth.
constexpr int kWalkDepth = 64;

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF). The parser
// takes a lead byte's length on trust, so text that is not UTF-8 may read differently once it
// has been written again; documents that this system writes are always UTF-8.
bool IsUtf8(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        std::size_t length = 1;
        std::uint32_t low = 0;
        std::uint32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = 0x10000;
            code = lead & 0x07;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = 0x800;
            code = lead & 0x0F;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            low = 0x80;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            return false;
        }
        if (length > size - i)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

class Loader {
public:
    Loader() : provider_(orx_test::SampleDescriptors())
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        orx::IObjectFactory* class_factory = nullptr;
        if (orx::Failed(orx::GetObjectFactoryForClass<orx::XmlStorageFactory2>(
                orx::XmlStorageFactory2::class_id, &locator_, orx::XmlStorageFactory2::class_id,
                &class_factory)) ||
            orx::Failed(class_factory->CreateInstance(
                &locator_, orx::IXmlStorageFactory2::interface_id,
                reinterpret_cast<void**>(&factory_))))
            std::abort();
        class_factory->Release();
        serializer_ = new orx::StorageSerializer(&locator_, &provider_, false);
        serializer_->AddRef();
        own_blocks_ = allocator_.live_blocks();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        {
            orx_test::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
            orx::XmlParseErrorInfo info;
            orx::IStorage* storage = nullptr;
            if (orx::Succeeded(
                    factory_->OpenExistingFromIOWithErrorInfo(&stream, false, &storage, &info))) {
                Walk(*storage, 0);
                Deserialize(*storage);
                const std::string printed = Commit(*storage, stream);
                if (IsUtf8(data, size))
                    CheckStablePrint(printed);
            }
        }
        tracer_.clear();
        if (allocator_.live_blocks() != own_blocks_)
            std::abort();
    }

private:
    // Reads every name and value of the node and of its children.
    void Walk(orx::IStorage& node, int depth)
    {
        char name[256];
        std::uint32_t size = sizeof name;
        node.GetName(name, &size);
        orx::IStorageLocation* location = nullptr;
        if (orx::Succeeded(node.QueryInterface(orx::IStorageLocation::interface_id,
                                               reinterpret_cast<void**>(&location)))) {
            std::uint32_t row = 0;
            std::uint32_t column = 0;
            location->GetLocation(&row, &column);
            location->Release();
        }
        std::uint32_t values = 0;
        node.GetValueCount(&values);
        for (std::uint32_t i = 0; i < values; ++i) {
            size = sizeof name;
            node.GetValueName(i, name, &size);
            orx::Variant text;
            node.GetValueAt(i, &text, nullptr);
            orx::Variant number;
            number.Set<orx::vtInt64>(0);
            node.GetValueAt(i, &number, nullptr);
            orx::Variant real;
            real.Set<orx::vtDouble>(0);
            node.GetValueAt(i, &real, nullptr);
        }
        orx::Variant own;
        node.GetValue("", &own, nullptr);
        std::uint32_t children = 0;
        node.GetChildCount(&children);
        for (std::uint32_t i = 0; i < children && depth < kWalkDepth; ++i) {
            size = sizeof name;
            node.GetChildName(i, name, &size);
            orx::IStorage* child = nullptr;
            if (orx::Succeeded(node.OpenChildAt(i, &child))) {
                Walk(*child, depth + 1);
                child->Release();
            }
        }
    }

    // Whatever the tree holds, a read of an object from it ends in a result code.
    void Deserialize(orx::IStorage& storage)
    {
        orx::SerObjectPtr any;
        serializer_->Deserialize(any, &storage);
        orx::SerObjectPtr sample(nullptr, &orx_test::kSampleRecordDescriptor, nullptr);
        orx::ISerializationError* error = nullptr;
        static_cast<orx::IStorageSerializer2*>(serializer_)
            ->Deserialize(sample, &storage, orx::storage_flags::kSkipId, &error);
        if (error)
            error->Release();
    }

    // The document as a commit writes it.
    std::string Commit(orx::IStorage& storage, orx_test::MemoryStream& stream)
    {
        const orx::result_t committed = storage.Commit();
        storage.Release();
        if (orx::Failed(committed))
            std::abort();
        return stream.bytes();
    }

    void CheckStablePrint(const std::string& printed)
    {
        orx_test::MemoryStream again(printed);
        orx::IStorage* storage = nullptr;
        if (orx::Failed(factory_->OpenExistingFromIO(&again, false, &storage)))
            std::abort();
        if (Commit(*storage, again) != printed)
            std::abort();
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_{orx::kTraceError};
    orx_test::ScriptableLocator locator_;
    orx_test::TableMetaInfoProvider provider_;
    orx::IXmlStorageFactory2* factory_ = nullptr;
    orx::StorageSerializer* serializer_ = nullptr;
    // What the factory itself holds from the allocator.
    std::size_t own_blocks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Loader* loader = new Loader;
    loader->Run(data, size);
    return 0;
}
