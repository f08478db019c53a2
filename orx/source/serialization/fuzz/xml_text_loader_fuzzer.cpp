// The XML storage's other ways in over arbitrary bytes: a zero-terminated text, UTF-16 text and
// a file. Every input opens as a storage or fails with a result code, with nothing leaked; an
// opened tree reads to its end, feeds the storage serializer, and a writable one commits.
//
// Input: byte 0 chooses the way (0 text, 1 UTF-16 read-only, 2 UTF-16 writable, 3 file
// read-only, 4 file writable, by its value modulo 5); the rest is the document, for UTF-16 as
// little-endian units.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "orx/ixml_storage_factory.h"
#include "orx/text_conversion.h"
#include "orx_test/temp_folder.h"
#include "storage_fuzzing.h"
#include "xml_storage_factory.h"

namespace {

enum class Way { kText, kUtf16ReadOnly, kUtf16Writable, kFileReadOnly, kFileWritable, kCount };

class Loader {
public:
    explicit Loader(const orx_test::TempFolder& folder)
        : factory_(services_.Make<orx::XmlStorageFactory, orx::IXmlStorageFactory>()),
          own_blocks_(services_.live_blocks()),
          file_(folder.File("document.xml"))
    {
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        if (size < 1)
            return;
        const auto way = static_cast<Way>(data[0] % static_cast<std::uint8_t>(Way::kCount));
        const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
        // A writable storage over UTF-16 text commits into it: the text outlives the storage.
        orx::string_t units;
        orx::IStorage* storage = nullptr;
        bool writable = false;
        switch (way) {
        case Way::kText:
            factory_->OpenFromText(bytes.c_str(), &storage);
            break;
        case Way::kUtf16ReadOnly:
        case Way::kUtf16Writable: {
            writable = way == Way::kUtf16Writable;
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                      static_cast<std::uint8_t>(bytes[i + 1]) << 8));
            factory_->OpenFromText16(&units, !writable, &storage);
            break;
        }
        case Way::kFileReadOnly:
        case Way::kFileWritable: {
            writable = way == Way::kFileWritable;
            WriteFile(bytes);
            orx::string_t path;
            if (orx::Failed(orx::text::Utf8ToUtf16(file_.data(), file_.data() + file_.size(),
                                                   path, 0)))
                std::abort();
            factory_->OpenFromFile(&path, !writable, &storage);
            break;
        }
        case Way::kCount: break;
        }
        if (storage) {
            orx_fuzz::WalkStorage(*storage);
            services_.ReadObjects(*storage);
            if (writable && orx::Failed(storage->Commit()))
                std::abort();
            storage->Release();
        }
        ::unlink(file_.c_str());
        services_.Finish(own_blocks_);
    }

private:
    void WriteFile(const std::string& bytes) const
    {
        std::FILE* file = std::fopen(file_.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0)
            std::abort();
    }

    orx_fuzz::StorageServices services_;
    orx::IXmlStorageFactory* factory_;
    // What the factory itself holds from the allocator.
    std::size_t own_blocks_;
    std::string file_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module; the folder goes at exit.
    static const orx_test::TempFolder folder;
    static Loader* loader = new Loader(folder);
    loader->Run(data, size);
    return 0;
}
