// The XML storage's document loader over arbitrary bytes: every input must open as a storage
// or fail with a result code, with nothing leaked; an opened tree must read to its end, feed the
// storage serializer, and commit to a text that loads back to the same tree and prints the same
// again (a commit never changes what it does not touch).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/ixml_storage_factory.h"
#include "orx_test/memory_stream.h"
#include "storage_fuzzing.h"
#include "storage_name.h"
#include "xml_storage_factory.h"
#include "xml_text.h"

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

void Put(std::string& out, const std::string& text)
{
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

void PutText(std::string& out, const orx::Variant& value)
{
    const orx::string_t* text = value.Get<orx::vtString16>();
    Put(out, text ? orx::xml::EncodeUtf8(text->data(), text->data() + text->size()) : "?");
}

// The tree as the storage shows it, down to the walk's depth: each node's name, its values by
// name with their texts, its own text, then its children; every text with its length, so that
// no two different trees describe alike.
void Describe(orx::IStorage& node, std::string& out, int depth = 0)
{
    std::string name;
    if (orx::Failed(orx::ReadStorageName(
            [&](char* buffer, std::uint32_t* size) { return node.GetName(buffer, size); }, &name)))
        std::abort();
    Put(out, name);
    std::uint32_t values = 0;
    node.GetValueCount(&values);
    out += "v" + std::to_string(values) + ":";
    for (std::uint32_t i = 0; i < values; ++i) {
        if (orx::Failed(orx::ReadStorageName(
                [&](char* buffer, std::uint32_t* size) { return node.GetValueName(i, buffer, size); },
                &name)))
            std::abort();
        Put(out, name);
        orx::Variant text;
        node.GetValueAt(i, &text, nullptr);
        PutText(out, text);
    }
    orx::Variant own;
    node.GetValue("", &own, nullptr);
    PutText(out, own);
    std::uint32_t children = 0;
    node.GetChildCount(&children);
    out += "c" + std::to_string(children) + "(";
    for (std::uint32_t i = 0; i < children && depth < orx_fuzz::kWalkDepth; ++i) {
        orx::IStorage* child = nullptr;
        if (orx::Failed(node.OpenChildAt(i, &child)))
            std::abort();
        Describe(*child, out, depth + 1);
        child->Release();
    }
    out += ")";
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
                std::string tree;
                Describe(*storage, tree);
                const std::string printed = Commit(*storage, stream);
                if (IsUtf8(data, size))
                    CheckSameTree(printed, tree);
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

    // The committed text loads back to the tree that was committed, and prints the same.
    void CheckSameTree(const std::string& printed, const std::string& tree)
    {
        orx_test::MemoryStream again(printed);
        orx::IStorage* storage = nullptr;
        if (orx::Failed(factory_->OpenExistingFromIO(&again, false, &storage)))
            std::abort();
        std::string reloaded;
        Describe(*storage, reloaded);
        if (reloaded != tree)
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
