// The values-free adapter over an XML document of arbitrary bytes: a document that loads reads
// through the adapter to its end, feeds the storage serializer, takes an object written
// through the adapter and commits, with nothing leaked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/ixml_storage_factory.h"
#include "orx_test/memory_stream.h"
#include "storage_fuzzing.h"
#include "values_free_storage_adapter.h"
#include "xml_storage_factory.h"

namespace {

class Adapting {
public:
    Adapting()
        : xml_(services_.Make<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>()),
          adapters_(services_.Make<orx::ValuesFreeStorageAdapterFactory,
                                   orx::IValuesFreeStorageAdapterFactory>()),
          own_blocks_(services_.live_blocks())
    {
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        {
            orx_test::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
            orx::IStorage* document = nullptr;
            if (orx::Succeeded(xml_->OpenExistingFromIO(&stream, false, &document))) {
                orx::IStorage* adapter = nullptr;
                if (orx::Failed(adapters_->CreateAdapter(document, &adapter)))
                    std::abort();
                orx_fuzz::WalkStorage(*adapter);
                services_.ReadObjects(*adapter);
                WriteSample(*adapter);
                if (orx::Failed(adapter->Commit()))
                    std::abort();
                adapter->Release();
                document->Release();
            }
        }
        services_.Finish(own_blocks_);
    }

private:
    // An object written into a new child reads back through the adapter.
    void WriteSample(orx::IStorage& adapter)
    {
        orx::IStorage* child = nullptr;
        if (orx::Failed(adapter.CreateChild("fuzz_sample", &child)))
            return;
        orx_test::SampleRecord record;
        record.number = 7;
        const orx::ObjectDescriptorPair pair{&record, &orx_test::kSampleRecordDescriptor};
        if (orx::Succeeded(services_.serializer().Serialize(pair, child))) {
            orx_test::SampleRecord back;
            orx::SerObjectPtr holder(&back, &orx_test::kSampleRecordDescriptor, nullptr);
            const orx::result_t read = services_.serializer().Deserialize(holder, child);
            holder.Detach();
            if (orx::Failed(read) || back.number != 7)
                std::abort();
        }
        child->Release();
    }

    orx_fuzz::StorageServices services_;
    orx::IXmlStorageFactory2* xml_;
    orx::IValuesFreeStorageAdapterFactory* adapters_;
    // What the factories themselves hold from the allocator.
    std::size_t own_blocks_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Adapting* adapting = new Adapting;
    adapting->Run(data, size);
    return 0;
}
