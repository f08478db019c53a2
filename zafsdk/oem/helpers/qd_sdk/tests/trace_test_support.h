// What the configuration and trace tests share: the real services module with its root locator,
// files written and read whole, and the exception texts.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oem/helpers/qd_sdk/loaded_module.h"
#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/trace_mgr.h"
#include "oem/helpers/root_service_locator.h"
#include "orx/exception.h"
#include "orx/itracer.h"
#include "orx/itrace_sink.h"
#include "orx/itracer_control.h"
#include "orx/query_interface_cast.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace sdk_test {

// The framework services module as the engine loads it, by module name, with a root locator
// of its own for each test.
class ServicesModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services_.Load(nullptr, qd_sdk::FromUtf8(test_paths::kServicesModuleName));
    }

    orx::IServiceLocator* locator() const { return services_.locator(); }
    void* module() const { return services_.module_handle(); }

    orx::objptr_t<orx::ITracer> Tracer() const
    {
        orx::objptr_t<orx::ITracer> tracer;
        EXPECT_EQ(locator()->GetInterface(orx::ITracer::service_id, 0,
                                          reinterpret_cast<void**>(tracer.Ref())),
                  orx::sOk);
        return tracer;
    }
    orx::objptr_t<orx::ITracerControl> TracerControl() const
    {
        return orx::query_interface_cast<orx::ITracerControl>(Tracer().get());
    }
    std::uint32_t TracerLevel() const
    {
        std::uint32_t level = 0;
        EXPECT_EQ(TracerControl()->GetLevel(&level), orx::sOk);
        return level;
    }
    bool TracerHasSink() const
    {
        orx::objptr_t<orx::ITraceSink> sink;
        EXPECT_EQ(TracerControl()->GetSink(sink.Ref()), orx::sOk);
        return static_cast<bool>(sink);
    }

    orx_test::TempFolder folder_;

private:
    oem::helpers::ServicesModule services_;
};

// A trace manager over the services module, named as the engine names its log files.
class TraceManagerTest : public ServicesModuleTest {
protected:
    void SetUp() override
    {
        ServicesModuleTest::SetUp();
        module_.handle = module();
        mgr_ = std::make_unique<qd_sdk::TraceMgr>(locator(), module_, "", "zaf_");
    }
    void TearDown() override { mgr_.reset(); }

    qd_sdk::LoadedModule module_;
    std::unique_ptr<qd_sdk::TraceMgr> mgr_;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Occurrences of `needle` in `text`.
inline std::size_t CountOf(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

inline std::string MessageOf(const orx::Exception& e) { return qd_sdk::ToUtf8String(e.GetMessage()); }

}  // namespace sdk_test
