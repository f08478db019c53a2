/*
 * Builds plugin lists byte by byte and stores them where the loader's tests need them. The
 * encoding helpers nest: each returns finished bytes that the next one embeds, from names and ids
 * through DllInfo up to List. The result goes either into a section of a base file or, squeezed,
 * into an update folder. The writers use ASSERT macros, so a failure ends only the writer itself
 * and the calling test goes on unless it checks for it.
 */
#include "test_databases.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ZUtils/squeeze.h"
#include "ZUtils/zaf_allocator.h"
#include "fstorage/fstorage.h"
#include "orx_test/program.h"
#include "test_paths.h"

namespace loader_test {
namespace plugin_list {
namespace {

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
// The do-while makes 0 a single 00 byte instead of nothing.
void AppendVarint(Bytes& out, std::uint64_t value)
{
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value)
            byte |= 0x80;
        out.push_back(byte);
    } while (value);
}

// The length counts the bytes of the encoded value, so the value has to be complete before it is
// wrapped.
Bytes Choice(std::uint32_t index, const Bytes& value)
{
    Bytes out;
    AppendVarint(out, index);
    AppendVarint(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Octets(const std::string& text)
{
    Bytes out;
    AppendVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// The prefix is the number of elements, not of bytes. Elements are joined without separators, so
// each must carry its own length.
Bytes Sequence(const std::vector<Bytes>& elements)
{
    Bytes out;
    AppendVarint(out, elements.size());
    for (const Bytes& element : elements)
        out.insert(out.end(), element.begin(), element.end());
    return out;
}

}  // namespace

Bytes SqueezeName(const std::string& name) { return Choice(1, Octets(name)); }
Bytes UnsqueezeName(const std::string& name) { return Choice(2, Octets(name)); }
// For kind 5 the inner choice is 05 01 01, and the whole is 03 03 05 01 01.
Bytes LibraryId(std::uint32_t kind) { return Choice(3, Choice(kind, {1})); }
Bytes DllInfo(const std::vector<Bytes>& attributes) { return Choice(1, Sequence(attributes)); }
Bytes WorkingDir(const std::string& folder) { return Choice(2, Octets(folder)); }
Bytes List(const std::vector<Bytes>& entries) { return Sequence(entries); }

}  // namespace plugin_list

bool RunMkbases(const std::vector<std::string>& arguments)
{
    orx_test::ProgramOptions options;
    options.arguments = arguments;
    return orx_test::RunProgram(test_paths::kMkbases, options) == 0;
}

void WriteBaseFile(const std::string& path, const Bytes& list)
{
    fstorage_storage* storage = fstorage_create(get_builtin_allocator());
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(fstorage_connect(storage, path.c_str(), O_RDWR | O_CREAT, 0644,
                               FSTORAGE_MODE_READ_WRITE, nullptr),
              0);
    fstorage_section* section = fstorage_section_create(storage, 0x300001);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(fstorage_section_append(section, list.data(), static_cast<std::uint32_t>(list.size())),
              0);
    ASSERT_EQ(fstorage_close(storage), 0);
    fstorage_release(storage);
}

void WritePluginList(const std::string& folder, const Bytes& list)
{
    const std::string path = folder + "/ubllist_nix.set.dpx";
    ASSERT_EQ(zaf_sqz::SqueezeMemory(get_builtin_allocator(), list.data(),
                                     static_cast<std::uint32_t>(list.size()), path.c_str(),
                                     nullptr),
              0);
}

void WriteSqueezedPlugin(const std::string& folder, const std::string& squeezed_name,
                         const std::string& library_file)
{
    std::ifstream in(library_file, std::ios::binary);
    ASSERT_TRUE(in) << library_file;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = folder + "/" + squeezed_name;
    ASSERT_EQ(zaf_sqz::SqueezeMemory(get_builtin_allocator(), content.data(),
                                     static_cast<std::uint32_t>(content.size()), path.c_str(),
                                     nullptr),
              0);
}

}  // namespace loader_test
