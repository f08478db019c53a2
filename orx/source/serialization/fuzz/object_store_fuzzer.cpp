// The object store over an XML document of arbitrary bytes (directly or through the values-free
// adapter): every stored object enumerates and loads or fails with a result code, an object
// saved into it loads back, and nothing leaks.
//
// Input: byte 0 chooses the XML document (even) or the adapter over it (odd); the rest is the
// document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/istorage_enumerator.h"
#include "orx/istorage_object_store.h"
#include "orx/ivalues_free_storage_adapter_factory.h"
#include "orx/ixml_storage_factory.h"
#include "orx_test/memory_stream.h"
#include "storage_enumerator_factory.h"
#include "storage_fuzzing.h"
#include "values_free_storage_adapter.h"
#include "xml_storage_factory.h"

namespace {

class Storing {
public:
    Storing()
        : xml_(services_.Make<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>()),
          adapters_(services_.Make<orx::ValuesFreeStorageAdapterFactory,
                                   orx::IValuesFreeStorageAdapterFactory>()),
          stores_(services_.Make<orx::StorageEnumeratorFactory, orx::IStorageEnumeratorFactory>()),
          own_blocks_(services_.live_blocks())
    {
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        if (size < 1)
            return;
        {
            orx_test::MemoryStream stream(
                std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
            orx::IStorage* document = nullptr;
            if (orx::Succeeded(xml_->OpenExistingFromIO(&stream, false, &document))) {
                orx::IStorage* storage = document;
                if ((data[0] & 1) != 0 && orx::Failed(adapters_->CreateAdapter(document, &storage)))
                    std::abort();
                orx::IStorageObjectStore* store = nullptr;
                if (orx::Failed(stores_->Create(storage, &store)))
                    std::abort();
                ReadStored(*store);
                CheckSaveLoads(*store);
                store->Release();
                if (storage != document)
                    storage->Release();
                document->Release();
            }
        }
        services_.Finish(own_blocks_);
    }

private:
    // Every child is a stored object, loaded by enumeration and by its name.
    static void ReadStored(orx::IStorageObjectStore& store)
    {
        orx::IStorageEnumerator* enumerator = nullptr;
        if (orx::Failed(store.Enumerate(&enumerator)))
            std::abort();
        while (enumerator->MoveNext() == orx::sOk) {
            orx::string_t name;
            orx::SerObjectPtr any;
            enumerator->GetCurrent(&name, &any);
            store.Contains(&name);
            orx::SerObjectPtr sample(nullptr, &orx_test::kSampleRecordDescriptor, nullptr);
            store.Load(&name, &sample);
        }
        enumerator->Release();
    }

    // An object saved under a name loads back under it, whatever else is stored.
    static void CheckSaveLoads(orx::IStorageObjectStore& store)
    {
        const orx::string_t name(u"fuzz sample");
        orx_test::SampleRecord record;
        record.number = 11;
        const orx::SerObjectPtr object(&record, &orx_test::kSampleRecordDescriptor, nullptr);
        if (orx::Failed(store.Save(&name, &object)))
            return;
        orx_test::SampleRecord back;
        orx::SerObjectPtr holder(&back, &orx_test::kSampleRecordDescriptor, nullptr);
        const orx::result_t loaded = store.Load(&name, &holder);
        holder.Detach();
        if (orx::Failed(loaded) || back.number != 11)
            std::abort();
        if (orx::Failed(store.Remove(&name)))
            std::abort();
    }

    orx_fuzz::StorageServices services_;
    orx::IXmlStorageFactory2* xml_;
    orx::IValuesFreeStorageAdapterFactory* adapters_;
    orx::IStorageEnumeratorFactory* stores_;
    // What the factories themselves hold from the allocator.
    std::size_t own_blocks_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Storing* storing = new Storing;
    storing->Run(data, size);
    return 0;
}
