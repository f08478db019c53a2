// The text storage as a storage over arbitrary bytes: every input loads or fails with a result
// code, with nothing leaked; a loaded tree reads to its end and feeds the storage serializer,
// and a writable one commits to a text that loads again.
//
// Input: byte 0 chooses read-only (odd) or writable (even); the rest is the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/itext_storage_factory.h"
#include "orx_test/memory_stream.h"
#include "storage_fuzzing.h"
#include "text_storage_factory.h"

namespace {

class Loader {
public:
    Loader()
        : factory_(services_.Make<orx::TextStorageFactory, orx::ITextStorageFactory2>()),
          own_blocks_(services_.live_blocks())
    {
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        if (size < 1)
            return;
        const bool read_only = (data[0] & 1) != 0;
        {
            orx_test::MemoryStream stream(
                std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
            orx::IStorage* storage = nullptr;
            if (orx::Succeeded(factory_->LoadStorage(&stream, read_only, nullptr, false, &storage))) {
                orx_fuzz::WalkStorage(*storage);
                services_.ReadObjects(*storage);
                if (!read_only)
                    CheckCommitLoads(*storage, stream);
                storage->Release();
            }
        }
        services_.Finish(own_blocks_);
    }

private:
    void CheckCommitLoads(orx::IStorage& storage, orx_test::MemoryStream& stream)
    {
        if (orx::Failed(storage.Commit()))
            std::abort();
        orx_test::MemoryStream again(stream.bytes());
        orx::IStorage* reloaded = nullptr;
        if (orx::Failed(factory_->LoadStorage(&again, true, nullptr, false, &reloaded)))
            std::abort();
        reloaded->Release();
    }

    orx_fuzz::StorageServices services_;
    orx::ITextStorageFactory2* factory_;
    // What the factory itself holds from the allocator.
    std::size_t own_blocks_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Loader* loader = new Loader;
    loader->Run(data, size);
    return 0;
}
