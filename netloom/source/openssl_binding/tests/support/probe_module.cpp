/*
 * Runs a private copy of the probe as a test's module and sorts the events it causes. Because each
 * object opens its own file, the dynamic loader gives it globals of its own. Libraries are put
 * beside the copy first, then a load is started through an export.
 */
#include "probe_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "binding_test_events.h"
#include "test_paths.h"

namespace netloom_test {

Events OfKind(const Events& events, const std::string& kind)
{
    Events found;
    for (const std::string& event : events) {
        // For the kind "dlopen", the event "dlopen libx.so 2" yields "libx.so 2"; the added space
        // keeps out longer words that merely begin with the kind.
        if (event.rfind(kind + " ", 0) == 0)
            found.push_back(event.substr(kind.size() + 1));
        else if (event == kind)
            found.push_back("");
    }
    return found;
}

std::size_t CountOf(const Events& events, const std::string& event)
{
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
}

ProbeModule::ProbeModule()
{
    std::filesystem::copy_file(test_paths::kBindingProbe, Path());
    handle_ = ::dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << ::dlerror();
    // Empties the whole record, including events left over from earlier tests.
    TakeBindingEvents();
}

void ProbeModule::PutBeside(const char* library, const std::string& name) const
{
    std::filesystem::copy_file(library, Beside(name),
                               std::filesystem::copy_options::overwrite_existing);
}

void ProbeModule::PutNotALibraryBeside(const std::string& name) const
{
    std::ofstream(Beside(name)) << "not a library\n";
}

void* ProbeModule::ExportAddress(const char* name) const
{
    void* address = handle_ ? ::dlsym(handle_, name) : nullptr;
    EXPECT_NE(address, nullptr) << name;
    return address;
}

std::string ProbeModule::Load(const char* probe) const
{
    char error[512] = {};
    return Export<ProbeLoad>(probe)(error, sizeof error) == 0 ? "" : error;
}

void ProbeModule::Close()
{
    if (handle_)
        ::dlclose(handle_);
    // Makes a second Close harmless, such as the destructor's after an explicit one.
    handle_ = nullptr;
}

}  // namespace netloom_test
