/*
 * Wraps the dlopen family for UTF-16 paths and builds library file names from module names. Open
 * reports a bad path as EINVAL and a refusal by the loader as a code plus the loader's text. A
 * handle from Open is what FindObjectFactoryEntry searches.
 */
#include "orx/dl.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "orx/filesystem.h"
#include "orx/text_conversion.h"

namespace orx::dl {
namespace {

const char16_t* AfterDirectory(const char16_t* begin, const char16_t* end)
{
    return filesystem::FindLastPathSeparator(begin, end);
}

const char* AfterDirectory(const char* begin, const char* end)
{
    return filesystem::FindLastSlash(begin, end);
}

// Splits the name where AfterDirectory points and puts the prefix there, so "dir/foo" split before
// "foo" becomes "dir/libfoo.so".
template <class Unit>
basic_string_t<Unit> FileNameOfModule(const basic_string_t<Unit>& module_name)
{
    static constexpr Unit kPrefix[] = {'l', 'i', 'b'};
    static constexpr Unit kSuffix[] = {'.', 's', 'o'};
    const Unit* begin = module_name.data();
    const Unit* end = begin + module_name.size();
    const Unit* after_directory = AfterDirectory(begin, end);
    basic_string_t<Unit> file_name(begin, static_cast<std::uint32_t>(after_directory - begin));
    file_name.append(kPrefix, 3);
    file_name.append(after_directory, static_cast<std::uint32_t>(end - after_directory));
    file_name.append(kSuffix, 3);
    return file_name;
}

}  // namespace

void Result::SetText(const char* loader_text)
{
    code = kLoaderRefused;
    text.assign(loader_text, static_cast<std::uint32_t>(std::strlen(loader_text)));
}

Result Open(void** handle, const string_t& path)
{
    string8_t utf8;
    // An embedded zero would end the C string early and load a different path, so it is refused
    // before the conversion.
    if (path.view().find(u'\0') != std::u16string_view::npos ||
        Failed(text::Utf16ToUtf8(path.data(), path.data() + path.size(), utf8, 0)))
        return Result(EINVAL);

    // An empty path becomes null, which dlopen takes as the main program itself.
    void* opened = ::dlopen(path.empty() ? nullptr : utf8.c_str(), RTLD_NOW);
    Result result;
    if (!opened) {
        const char* loader_text = ::dlerror();
        result.SetText(loader_text ? loader_text : "");
        return result;
    }
    *handle = opened;
    return result;
}

ObjectFactoryEntry FindObjectFactoryEntry(void* handle)
{
    ::dlerror();
    // The dlerror calls on both sides drop stale error text, so a failed lookup shows up only as a
    // null entry.
    void* entry = ::dlsym(handle, "orxGetObjectFactory");
    ::dlerror();
    return reinterpret_cast<ObjectFactoryEntry>(entry);
}

string_t ModuleFileName(const string_t& module_name)
{
    return FileNameOfModule(module_name);
}

string8_t ModuleFileName(const string8_t& module_name)
{
    return FileNameOfModule(module_name);
}

}  // namespace orx::dl
