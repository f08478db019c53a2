// The entry point of the URL-mask library: a check factory owns one URL-mask database with a
// black and a white mask set of one format, fills it from database streams, builds it once,
// and then hands out URL checkers and, for parental control, keyword matchers.
//
//     auto factory = um::easy::CreateCheckFactory(kind, format);
//     for each database file: if (factory->Load(stream) != 0) fail;
//     if (factory->Build() != 0) fail;
//     auto checker = factory->CreateURLChecker();  // one per thread
//
// Checkers and matchers point into the factory's database: the factory must outlive them.
#pragma once

#include <cstdint>
#include <memory>

#include "um/input_stream.h"
#include "um/keyword_matcher.h"
#include "um/url_checker.h"

namespace um::easy {

// The first argument of CreateCheckFactory.
enum class CheckKind : std::int32_t {
    // Checkers keep a URL's query and stop at the first black entry; no keyword matchers.
    DeterministicAntiPhishing = 0,
    // Checkers cut the query off and collect the categories of every black entry that the
    // host's alternative names reach; the keywords are loaded and matched.
    ParentalControl = 1,
};

// The second argument: the format of both mask sets.
enum class MaskFormat : std::int32_t {
    Legacy = 0,  // um::db::mask::LegacyURLMasks
    Joint = 1,   // um::db::mask::JointURLMasks
};

class CheckFactoryI {
public:
    // Appends one database file to the database: 0, or the failure of the database's load (1
    // wrong magic or version, 2 invalid or short content, 3 a read error); what a failed load
    // appended stays. Other errors (memory, a load after the build) pass through as exceptions.
    virtual std::uint32_t Load(const std::shared_ptr<InputStreamI>& stream) = 0;
    // Makes the database ready for checks, once, after the last Load: 0, or the failure of the
    // database's build. um::OutOfRangeError and std::out_of_range for masks or sets that the
    // compiled forms cannot hold, std::bad_alloc.
    virtual std::uint32_t Build() = 0;
    // A new checker over the database; after Build.
    virtual std::shared_ptr<URLCheckerI> CreateURLChecker() = 0;
    // A new keyword matcher over the database's keywords; um::Error "Not supported" from a
    // deterministic anti-phishing factory.
    virtual std::shared_ptr<KeywordMatcherI> CreateKeywordMatcher() = 0;
    virtual ~CheckFactoryI() = default;
};

// An empty factory of `kind` (CheckKind) over mask sets of `format` (MaskFormat). um::Error
// "Not implemented yet" for any other value of either.
std::shared_ptr<CheckFactoryI> CreateCheckFactory(std::int32_t kind, std::int32_t format);

}  // namespace um::easy
