// The binding probe as the binding's tests load it: a copy of the probe in a folder of its own,
// named as the network module, opened and closed as a host opens the module, with the libraries
// that a test puts beside it; and the loader events that it reports.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binding_probe.h"
#include "orx_test/temp_folder.h"

namespace netloom_test {

using Events = std::vector<std::string>;

constexpr const char* kOpenFailure = "Error in 'staticData.g_module.Open(moduleFullPath.c_str())'";
constexpr const char* kModulePathFailure = "Error in 'orx::GetModulePath(&SSLeay, moduleFullPath)'";

// The events of one kind ("dlopen", "dlsym", ...), without the kind.
Events OfKind(const Events& events, const std::string& kind);
std::size_t CountOf(const Events& events, const std::string& event);

class ProbeModule {
public:
    // Opens the copy; the events of its opening are dropped.
    ProbeModule();
    ProbeModule(const ProbeModule&) = delete;
    ProbeModule& operator=(const ProbeModule&) = delete;
    ~ProbeModule() { Close(); }

    std::string Path() const { return folder_.File("libnetloom.so"); }
    std::string Beside(const std::string& name) const { return folder_.File(name); }

    // A copy of `library` beside the probe under `name`.
    void PutBeside(const char* library, const std::string& name) const;
    // A file that the dynamic loader refuses, under `name`.
    void PutNotALibraryBeside(const std::string& name) const;

    // The probe's export `name`; a test failure when it has none.
    void* ExportAddress(const char* name) const;

    template <class F>
    F Export(const char* name) const
    {
        return reinterpret_cast<F>(ExportAddress(name));
    }

    // The exception's text of probe_load_crypto or probe_load_ssl, or "" when the load succeeded.
    std::string Load(const char* probe) const;

    void Close();

private:
    orx_test::TempFolder folder_;
    void* handle_ = nullptr;
};

}  // namespace netloom_test
