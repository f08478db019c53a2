// The XML storage's document loader over arbitrary bytes: every input must open as a storage
// or fail with a result code, with nothing leaked; an opened tree must read to its end, feed the
// storage serializer, and print to a text that loads and prints the same again (a commit never
// changes what it does not touch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/ixml_storage_factory.h"
#include "orx_test/memory_stream.h"
#include "storage_fuzzing.h"
#include "xml_storage_factory.h"

namespace {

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
    Loader()
        : factory_(services_.Make<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>()),
          own_blocks_(services_.live_blocks())
    {
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        {
            orx_test::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
            orx::XmlParseErrorInfo info;
            orx::IStorage* storage = nullptr;
            if (orx::Succeeded(
                    factory_->OpenExistingFromIOWithErrorInfo(&stream, false, &storage, &info))) {
                orx_fuzz::WalkStorage(*storage);
                services_.ReadObjects(*storage);
                const std::string printed = Commit(*storage, stream);
                if (IsUtf8(data, size))
                    CheckStablePrint(printed);
            }
        }
        services_.Finish(own_blocks_);
    }

private:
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

    orx_fuzz::StorageServices services_;
    orx::IXmlStorageFactory2* factory_;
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
