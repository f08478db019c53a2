// Check factories filled from generated database files, the matches of a check as text, and a
// host resolver that answers from a script and records what it was asked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_input_stream.h"
#include "ufdb_writer.h"
#include "um/check_factory.h"
#include "um/database.h"
#include "um/legacy_url_masks.h"

namespace um_test {

// A factory of `kind` and `format` with `files` loaded and built; every step must succeed.
inline std::shared_ptr<um::easy::CheckFactoryI> BuiltFactory(um::easy::CheckKind kind, um::easy::MaskFormat format,
                                                             const std::vector<UfdbWriter>& files)
{
    auto factory = um::easy::CreateCheckFactory(static_cast<std::int32_t>(kind), static_cast<std::int32_t>(format));
    for (const UfdbWriter& file : files)
        EXPECT_EQ(factory->Load(std::make_shared<MemoryInputStream>(file.Bytes())), 0u);
    EXPECT_EQ(factory->Build(), 0u);
    return factory;
}

// A database with legacy mask sets, as a factory makes it, with `file` loaded with `flags` and
// built; for the tests that change what the build made before they check.
inline std::unique_ptr<um::db::Database> BuiltDatabase(const UfdbWriter& file, std::uint32_t flags)
{
    auto database = std::make_unique<um::db::Database>();
    database->blackMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
    database->whiteMasks = std::make_unique<um::db::mask::LegacyURLMasks>();
    EXPECT_EQ(database->Load(std::make_shared<MemoryInputStream>(file.Bytes()), flags), 0u);
    EXPECT_EQ(database->Build(), 0u);
    return database;
}

// Each match as its code's two bytes in hexadecimal and its text: "01 05 a.example".
inline std::vector<std::string> MatchTexts(const um::easy::URLCheckResult& result)
{
    std::vector<std::string> texts;
    for (const um::easy::CategoryMatch& match : *result.matches) {
        char code[8];
        std::snprintf(code, sizeof code, "%02x %02x ", match.first, match.second);
        texts.push_back(code + match.text);
    }
    return texts;
}

class ScriptedResolver final : public um::easy::HostResolverI {
public:
    std::vector<std::string> Resolve(const std::string& host) override
    {
        asked.push_back(host);
        if (fail)
            throw std::runtime_error("resolver failed");
        const auto found = names.find(host);
        return found != names.end() ? found->second : std::vector<std::string>();
    }

    std::map<std::string, std::vector<std::string>> names;
    bool fail = false;
    std::vector<std::string> asked;
};

}  // namespace um_test
