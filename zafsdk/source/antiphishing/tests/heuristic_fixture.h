// A core folder with the stand-in heuristic module, its database and the databases' list of
// module digests, and a scanning engine's analysis of a message built by hand.
#pragma once

#include <string>
#include <vector>

#include "antiphishing_fixture.h"
#include "heurap_digest.h"
#include "heurap_standin.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"
#include "zafsdk/source/antiphishing/heuristic_ap.h"

namespace antiphishing_test {

using heurap_standin::Md5Of;

class HeuristicApTest : public AntiPhishingTest {
public:
    HeuristicApTest() : module_bytes(ReadBytes(test_paths::kHeurapModule))
    {
        record = folder.File("calls.txt");
        WriteCoreFile(heurap_standin::kModuleFile, module_bytes);
        ListDigest(Md5Of(module_bytes));
        WriteDatabase({});
    }

    // The database with the record directive first.
    void WriteDatabase(std::vector<std::string> directives)
    {
        directives.insert(directives.begin(), "record " + record);
        WriteCoreFile(heurap_standin::kDatabaseFile, heurap_standin::DatabaseText(directives));
    }
    void ListDigest(const std::string& digest)
    {
        WriteCoreFile(zafsdk::kModuleDigestList, digest + "  libheurap.so\n");
    }
    orx::result_t Create()
    {
        engine.reset();
        return zafsdk::CreateHeuristicAP(&locator, engine.Ref(), bases.c_str());
    }
    std::vector<std::string> Calls() const { return heurap_standin::RecordedCalls(record); }
    // The module's copies in the core folder.
    std::vector<std::string> Copies() const { return heurap_standin::ModuleCopies(core); }
    std::string Failure() const
    {
        const auto lines = TracedAt(orx::kTraceError, "HeuristicAP construction failed:");
        EXPECT_EQ(lines.size(), 1u) << tracer.joined();
        return lines.empty() ? std::string() : lines[0];
    }

    const std::string module_bytes;
    std::string record;
    orx::objptr_t<zafsdk::IHeuristicAP> engine;
};

// An analysis with its text, URLs and parts, as a scanning engine fills it.
struct Analysis {
    struct Part {
        std::int32_t kind;
        std::string attribute1;
        std::string attribute2;
        std::string content;
    };

    Analysis(const std::string& text, const std::vector<std::string>& urls,
             const std::vector<Part>& parts)
    {
        for (const char c : text)
            details.text.push_back(static_cast<std::uint8_t>(c));
        for (const std::string& url : urls)
            details.urls.emplace_back(url.data(), static_cast<std::uint32_t>(url.size()));
        for (const Part& part : parts) {
            zaf_engine::DetailPart entry;
            entry.kind = part.kind;
            entry.attribute1.assign(part.attribute1.data(),
                                    static_cast<std::uint32_t>(part.attribute1.size()));
            entry.attribute2.assign(part.attribute2.data(),
                                    static_cast<std::uint32_t>(part.attribute2.size()));
            for (const char c : part.content)
                entry.content.push_back(static_cast<std::uint8_t>(c));
            details.parts.push_back(std::move(entry));
        }
    }

    zaf_engine::CheckDetails details;
};

}  // namespace antiphishing_test
