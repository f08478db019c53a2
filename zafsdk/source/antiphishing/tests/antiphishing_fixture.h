// A databases directory of its own for each test, and the services that the anti-phishing
// engines take from their locator: a counting allocator, a capturing tracer and the packed I/O
// service of the built module.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "crateio/icrate_io.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/loaded_module.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "test_paths.h"

namespace antiphishing_test {

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `object` answers each of `answered` (adding a reference) and `other` with eNoInterface and a
// cleared pointer.
inline void ExpectInterfaces(orx::IObject* object, std::initializer_list<orx::iid_t> answered,
                             orx::iid_t other)
{
    for (const orx::iid_t iid : answered) {
        void* out = nullptr;
        EXPECT_EQ(object->QueryInterface(iid, &out), orx::sOk) << iid;
        ASSERT_NE(out, nullptr) << iid;
        static_cast<orx::IObject*>(out)->Release();
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(other, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
}

class AntiPhishingTest : public ::testing::Test {
public:
    AntiPhishingTest() : crateio_module(test_paths::kCrateioModule)
    {
        bases = folder.File("bases");
        core = bases + "/core";
        ::mkdir(bases.c_str(), 0755);
        ::mkdir(core.c_str(), 0755);
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
        crate_io = orx_test::CreateFromModule<crateio::ICrateIO>(
            crateio_module, crateio::kCrateIOServiceClassId, &locator);
        if (crate_io)
            locator.Provide(crateio::ICrateIO::service_id, crate_io.get());
    }

    void SetUp() override { ASSERT_TRUE(crate_io) << crateio_module.error(); }

    // A file of the core folder.
    void WriteCoreFile(const std::string& name, const std::string& bytes)
    {
        WriteBytes(core + "/" + name, bytes);
    }

    // The traced lines at `level` that begin with `prefix`.
    std::vector<std::string> TracedAt(std::uint32_t level, const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const orx_test::TracedLine& line : tracer.lines())
            if (line.level == level && line.text.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.text);
        return found;
    }

    orx_test::TempFolder folder;
    std::string bases;
    std::string core;
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    orx_test::LoadedModule crateio_module;
    orx::objptr_t<crateio::ICrateIO> crate_io;
};

}  // namespace antiphishing_test
