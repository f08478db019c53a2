// What the plugin's fuzz targets share: the program's output channel sent nowhere, local time in
// UTC, a work folder of their own as the program's directory (removed when the process ends),
// and the check that ends a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "orx_test/fuzz_check.h"
#include "orx_test/temp_folder.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"

namespace mdxzaf_fuzz {

using orx_test::Check;

class PluginProcess {
public:
    PluginProcess() : output_(std::fopen("/dev/null", "w"))
    {
        Check(output_ != nullptr);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        mdxzaf::SetOutputStream(output_);
        mdxzaf::workPath = folder_.path() + "/";
    }
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;
    ~PluginProcess()
    {
        mdxzaf::SetOutputStream(nullptr);
        std::fclose(output_);
    }

    // The work folder joined with `name`.
    std::string File(const std::string& name) const { return folder_.File(name); }

    // Replaces the file with the bytes.
    static void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        Check(file != nullptr);
        Check(size == 0 || std::fwrite(data, 1, size, file) == size);
        Check(std::fclose(file) == 0);
    }

private:
    orx_test::TempFolder folder_;
    std::FILE* output_;
};

}  // namespace mdxzaf_fuzz
