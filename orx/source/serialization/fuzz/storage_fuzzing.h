// What the storage fuzz targets share: the services of a module (allocator, tracer, locator, the
// sample descriptors and a storage serializer), the storages' factories, the walk that reads
// every name and value of a tree, and the reads of objects from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orx/generic_object_factory.h"
#include "orx/istorage.h"
#include "orx/istorage_location.h"
#include "orx/variant.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/sample_records.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"
#include "storage_serializer.h"

namespace orx_fuzz {

// Deeper trees are read only down to here; the storages themselves must cope with any depth.
constexpr int kWalkDepth = 64;

// Reads every name and value of the node and of its children.
inline void WalkStorage(orx::IStorage& node, int depth = 0)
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
        if (orx::Succeeded(node.GetValueName(i, name, &size))) {
            orx::Variant by_name;
            node.GetValue(name, &by_name, nullptr);
        }
        orx::Variant text;
        node.GetValueAt(i, &text, nullptr);
        orx::Variant number;
        number.Set<orx::vtInt64>(0);
        node.GetValueAt(i, &number, nullptr);
        orx::Variant real;
        real.Set<orx::vtDouble>(0);
        node.GetValueAt(i, &real, nullptr);
        orx::Variant time;
        time.ResetTo(orx::vtDateTime);
        node.GetValueAt(i, &time, nullptr);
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
            WalkStorage(*child, depth + 1);
            child->Release();
        }
    }
}

// The services of one fuzz target; made once, they live to the end of the process like the
// services of a module.
class StorageServices {
public:
    StorageServices() : provider_(orx_test::SampleDescriptors())
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        serializer_ = new orx::StorageSerializer(&locator_, &provider_, false);
        serializer_->AddRef();
        locator_.Provide(orx::IStorageSerializer::service_id,
                         static_cast<orx::IStorageSerializer*>(serializer_));
    }
    StorageServices(const StorageServices&) = delete;
    StorageServices& operator=(const StorageServices&) = delete;

    orx_test::ScriptableLocator& locator() { return locator_; }
    orx::StorageSerializer& serializer() { return *serializer_; }
    std::size_t live_blocks() const { return allocator_.live_blocks(); }

    // The interface I of a new object of class T, made through its class factory.
    template <class T, class I>
    I* Make()
    {
        orx::IObjectFactory* class_factory = nullptr;
        void* made = nullptr;
        if (orx::Failed(orx::GetObjectFactoryForClass<T>(T::class_id, &locator_, T::class_id,
                                                         &class_factory)) ||
            orx::Failed(class_factory->CreateInstance(&locator_, I::interface_id, &made)))
            std::abort();
        class_factory->Release();
        return static_cast<I*>(made);
    }

    // Whatever the tree holds, a read of an object from it ends in a result code.
    void ReadObjects(orx::IStorage& storage)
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

    // Ends one input: whatever the bytes were, the blocks taken since `blocks` are given back.
    void Finish(std::size_t blocks)
    {
        tracer_.clear();
        if (allocator_.live_blocks() != blocks)
            std::abort();
    }

private:
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_{orx::kTraceError};
    orx_test::ScriptableLocator locator_;
    orx_test::TableMetaInfoProvider provider_;
    orx::StorageSerializer* serializer_ = nullptr;
};

}  // namespace orx_fuzz
