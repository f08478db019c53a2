// The anti-spam binding over the built loader module and the stand-in engine plugin, with a
// working directory and a databases directory of its own for each test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orx/itracer_control.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/file_contents.h"
#include "orx_test/program.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "squeeze_fixture.h"
#include "standin_probe.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"

namespace antispam_test {

// A tracer that also offers its control interface, as the services module's tracer does; the
// records land in a capturing tracer.
class ControlledTracer final : public orx::ITracer, public orx::ITracerControl {
public:
    explicit ControlledTracer(orx_test::CapturingTracer& records) : records_(records) {}

    std::uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    std::uint32_t Release() override { return refs_.fetch_sub(1) - 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid == orx::IObject::interface_id || iid == orx::ITracer::interface_id)
            *out = static_cast<orx::ITracer*>(this);
        else if (iid == orx::ITracerControl::interface_id)
            *out = static_cast<orx::ITracerControl*>(this);
        else {
            *out = nullptr;
            return orx::eNoInterface;
        }
        AddRef();
        return orx::sOk;
    }
    orx::result_t AllocMessage(std::uint32_t level, char** record, std::uint32_t size) override
    {
        return records_.AllocMessage(level, record, size);
    }
    orx::result_t WriteMessage(char* record, std::int32_t length) override
    {
        return records_.WriteMessage(record, length);
    }
    orx::result_t SetSink(orx::ITraceSink* sink) override { return records_.SetSink(sink); }
    orx::result_t GetSink(orx::ITraceSink** out) override { return records_.GetSink(out); }
    orx::result_t SetLevel(std::uint32_t level) override { return records_.SetLevel(level); }
    orx::result_t GetLevel(std::uint32_t* out) override { return records_.GetLevel(out); }

    std::uint32_t refs() const { return refs_; }

private:
    orx_test::CapturingTracer& records_;
    std::atomic<std::uint32_t> refs_{0};
};

// The stand-in plugin's record of its callers. The test program keeps the plugin library open,
// so the record lives as long as the program.
inline zaf_standin::Probe& StandInProbe()
{
    static zaf_standin::Probe* const probe =
        zaf_standin::OpenProbe(ZAF_STANDIN_MODULE_DIR "/libzaf_standin_engine.so");
    if (!probe)
        throw std::runtime_error("the stand-in engine plugin did not open");
    return *probe;
}

inline std::u16string Utf16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs the database tool; true when it succeeded.
inline bool RunMkbases(std::vector<std::string> arguments)
{
    orx_test::ProgramOptions options;
    options.arguments = std::move(arguments);
    return orx_test::RunProgram(MKBASES_PATH, options) == 0;
}

// The plugin list of a database that names the stand-in plugin library in its own folder.
inline std::vector<std::string> PluginListArguments()
{
    return {"--plugin", std::string("loader:") + zaf_standin::kEngineLibraryFile, "--working-dir",
            ZAF_STANDIN_MODULE_DIR};
}

inline std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class BindingTest : public ::testing::Test {
protected:
    BindingTest() : work(folder.File("work")), bases(folder.File("bases")), core(bases + "/core")
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, static_cast<orx::ITracer*>(&tracer));
        ::mkdir(work.c_str(), 0755);
        ::mkdir(bases.c_str(), 0755);
        ::mkdir(core.c_str(), 0755);
    }

    void SetUp() override
    {
        probe.Reset();
        ASSERT_EQ(probe.live_engines + probe.live_databases + probe.live_contexts +
                      probe.live_lists + probe.live_compilers + probe.live_lemnis,
                  0);
    }

    void TearDown() override
    {
        engine.reset();
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_EQ(probe.live_engines, 0);
        EXPECT_EQ(probe.live_databases, 0);
        EXPECT_EQ(probe.live_contexts, 0);
        EXPECT_EQ(probe.live_lists, 0);
        EXPECT_EQ(probe.live_compilers, 0);
        EXPECT_EQ(probe.live_lemnis, 0);
        EXPECT_EQ(tracer.refs(), 0u);
        EXPECT_EQ(locator.refs(), 0u);
    }

    // The compiled database in the working directory, as a former start left it.
    void WriteDatabase(const std::vector<std::string>& lines)
    {
        const std::string rules = folder.File("rules.section");
        WriteText(rules, std::string(zaf_standin::kDatabaseMagic) + "\n" + Lines(lines));
        std::vector<std::string> arguments = {"base", work + "/db.fs"};
        for (const std::string& argument : PluginListArguments())
            arguments.push_back(argument);
        arguments.push_back("--section");
        arguments.push_back("0x300100:" + rules);
        ASSERT_TRUE(RunMkbases(arguments));
    }
    // A downloaded update: the squeezed plugin library with its list, the plugin list of the
    // database to compile, and these rules.
    void WriteRules(const std::vector<std::string>& lines)
    {
        // The build made the update folder with the database tool.
        ASSERT_TRUE(zaf_standin::WriteUpdate(ZAF_STANDIN_UPDATE_DIR, core, lines, false));
    }
    // The updates date file of the core folder, holding `text` as its file data.
    void WriteUpdatesDate(const std::string& text)
    {
        const crateio_test::Bytes container =
            crateio_test::ContainerOf(crateio_test::BytesOf(text), "data.set.idn");
        crateio_test::WriteFile(core + "/data.set.idn.dpx", container);
    }

    void Create(bool lemnis = true)
    {
        engine = std::make_unique<zafsdk::AntispamEngine>(&locator, work, bases, lemnis);
    }

    // The text of every traced line, each followed by "\n".
    std::string Trace() const { return records.joined(); }
    bool Traced(const std::string& line) const
    {
        for (const orx_test::TracedLine& traced : records.lines())
            if (traced.text == line)
                return true;
        return false;
    }
    bool TracedAt(std::uint32_t level, const std::string& line) const
    {
        for (const orx_test::TracedLine& traced : records.lines())
            if (traced.level == level && traced.text == line)
                return true;
        return false;
    }

    orx_test::TempFolder folder;
    std::string work;
    std::string bases;
    std::string core;
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer records;
    ControlledTracer tracer{records};
    orx_test::ScriptableLocator locator;
    zaf_standin::Probe& probe = StandInProbe();
    std::unique_ptr<zafsdk::AntispamEngine> engine;
};

}  // namespace antispam_test
