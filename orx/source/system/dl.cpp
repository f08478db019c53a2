#include "orx/dl.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "orx/text_conversion.h"

namespace orx::dl {

void Result::SetText(const char* loader_text)
{
    code = kLoaderRefused;
    text.assign(loader_text, static_cast<std::uint32_t>(std::strlen(loader_text)));
}

Result Open(void** handle, const string_t& path)
{
    string8_t utf8;
    if (path.view().find(u'\0') != std::u16string_view::npos ||
        Failed(text::Utf16ToUtf8(path.data(), path.data() + path.size(), utf8, 0)))
        return Result(EINVAL);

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
    void* entry = ::dlsym(handle, "orxGetObjectFactory");
    ::dlerror();
    return reinterpret_cast<ObjectFactoryEntry>(entry);
}

}  // namespace orx::dl
