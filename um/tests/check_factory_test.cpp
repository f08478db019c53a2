/*
 * Tests check factories from creation to verdict, with database files generated in memory. The
 * usual path is to create a factory for a kind and a format, load one or more files, build, then
 * make a checker and look at its verdict. Most failures show as a status number from Load or
 * Build, while unsupported requests and missing mask sets raise exceptions whose text is compared
 * too. Tests that probe a failing load mostly take a new factory for each attempt, because a load
 * can leave data behind.
 */
#include "um/check_factory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check_fixture.h"
#include "um/url_key.h"
#include "um/check_factories.h"
#include "um/error.h"
#include "um/joint_url_masks.h"
#include "um/legacy_url_masks.h"

namespace {

using um::easy::CheckKind;
using um::easy::CreateCheckFactory;
using um::easy::MaskFormat;
using um::easy::URLVerdict;
using um_test::UfdbWriter;
using um::MakeUrlKey;

// CreateCheckFactory takes plain integers, which lets the tests also pass values that are outside
// the enumerations.
constexpr auto kDap = static_cast<std::int32_t>(CheckKind::DeterministicAntiPhishing);
constexpr auto kParCtl = static_cast<std::int32_t>(CheckKind::ParentalControl);
constexpr auto kLegacy = static_cast<std::int32_t>(MaskFormat::Legacy);
constexpr auto kJoint = static_cast<std::int32_t>(MaskFormat::Joint);

std::uint32_t LoadBytes(um::easy::CheckFactoryI& factory, const std::string& bytes)
{
    return factory.Load(std::make_shared<um_test::MemoryInputStream>(bytes));
}

TEST(UmCheckFactoryTest, OtherKindsAndFormatsAreNotImplemented)
{
    // Pairs with one known value show that the kind and the format are each checked, and not just
    // their combination.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {2, kLegacy}, {2, kJoint}, {kDap, 2}, {kParCtl, 2}, {-1, kLegacy}, {kDap, -1}, {INT32_MIN, INT32_MAX},
    };
    for (const auto& [kind, format] : cases) {
        // Caught by hand because the message is compared as well as the type; returning normally
        // has to be reported as a failure explicitly.
        try {
            const auto factory = CreateCheckFactory(kind, format);
            ADD_FAILURE() << kind << " " << format << " made a factory";
        } catch (const um::Error& error) {
            EXPECT_STREQ(error.what(), "Not implemented yet") << kind << " " << format;
        }
    }
}

TEST(UmCheckFactoryTest, TheKindChoosesTheCheckerAndTheKeywords)
{
    // A black key with the query, and a keyword section that a parental-control factory reads
    // but a deterministic anti-phishing one never touches (odd-sized: its reader refuses it).
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("q.example/p?id=1"), file.AddCategory({{1, 1}}));
    // Copied before the keyword is added, so `file` keeps an undamaged keyword section for the
    // parental-control build below.
    UfdbWriter damagedKeywords = file;
    damagedKeywords.AddKeyword(u"word", 0);
    damagedKeywords.ReplacePart(UfdbWriter::Part::Keywords, "odd");
    for (const std::int32_t format : {kLegacy, kJoint}) {
        const auto dap = CreateCheckFactory(kDap, format);
        EXPECT_EQ(LoadBytes(*dap, damagedKeywords.Bytes()), 0u);
        // An assertion that ends the test, since the checker below is made from a built factory.
        ASSERT_EQ(dap->Build(), 0u);
        EXPECT_EQ(dap->CreateURLChecker()->Check("q.example/p?id=1", nullptr).verdict, URLVerdict::Black);
        try {
            dap->CreateKeywordMatcher();
            ADD_FAILURE() << "a keyword matcher of deterministic anti-phishing";
        } catch (const um::Error& error) {
            EXPECT_STREQ(error.what(), "Not supported");
        }

        // This factory is a temporary that ends with the statement, so the refused file leaves
        // nothing in the one loaded next.
        EXPECT_EQ(LoadBytes(*CreateCheckFactory(kParCtl, format), damagedKeywords.Bytes()), 2u);
        const auto parCtl = CreateCheckFactory(kParCtl, format);
        EXPECT_EQ(LoadBytes(*parCtl, file.Bytes()), 0u);
        ASSERT_EQ(parCtl->Build(), 0u);
        // The same key and the same URL as above give a different verdict: the parental-control
        // checker does not list the URL by a key that carries the query.
        EXPECT_EQ(parCtl->CreateURLChecker()->Check("q.example/p?id=1", nullptr).verdict, URLVerdict::NotListed);
        EXPECT_NE(parCtl->CreateKeywordMatcher(), nullptr);
    }
}

TEST(UmCheckFactoryTest, TheFormatChoosesTheMaskSets)
{
    // The lone '*' is a key of the legacy format; the joint format drops it.
    UfdbWriter file;
    file.AddBlackMask("*", file.AddCategory({{1, 1}}));
    for (const std::int32_t kind : {kDap, kParCtl}) {
        // BuiltFactory also expects status 0 from each Load and from Build, so the joint format
        // has to drop the mask without reporting an error.
        const auto legacy = um_test::BuiltFactory(static_cast<CheckKind>(kind), MaskFormat::Legacy, {file});
        EXPECT_EQ(legacy->CreateURLChecker()->Check("a.example", nullptr).verdict, URLVerdict::Black);
        const auto joint = um_test::BuiltFactory(static_cast<CheckKind>(kind), MaskFormat::Joint, {file});
        EXPECT_EQ(joint->CreateURLChecker()->Check("a.example", nullptr).verdict, URLVerdict::NotListed);
    }
}

TEST(UmCheckFactoryTest, LoadReturnsTheDatabasesStatus)
{
    UfdbWriter good;
    good.AddBlackKey(MakeUrlKey("a.example"), good.AddCategory({{1, 1}}));
    UfdbWriter wrongVersion = good;
    wrongVersion.SetField(UfdbWriter::kVersion, 0x00020000);
    UfdbWriter brokenLink;
    brokenLink.AddCategory({{1, 1}});
    // The link is a fixed 1 instead of the value AddCategory returned, with a single category in
    // the file; Load has to answer 2.
    brokenLink.AddBlackKey(MakeUrlKey("a.example"), 1);
    const std::string bytes = good.Bytes();
    for (const std::int32_t kind : {kDap, kParCtl}) {
        for (const std::int32_t format : {kLegacy, kJoint}) {
            EXPECT_EQ(LoadBytes(*CreateCheckFactory(kind, format), bytes), 0u);
            EXPECT_EQ(LoadBytes(*CreateCheckFactory(kind, format), wrongVersion.Bytes()), 1u);
            // A file cut off after 91 bytes is reported as damaged, with the same status as the
            // broken link.
            EXPECT_EQ(LoadBytes(*CreateCheckFactory(kind, format), bytes.substr(0, 91)), 2u);
            EXPECT_EQ(LoadBytes(*CreateCheckFactory(kind, format), brokenLink.Bytes()), 2u);
            // The stream's own behaviour decides the status here: a read that fails gives 3, as a
            // null stream does, while a read that comes up short gives 2, like a truncated file.
            const auto failing = std::make_shared<um_test::MemoryInputStream>(bytes);
            failing->failingRead = 1;
            EXPECT_EQ(CreateCheckFactory(kind, format)->Load(failing), 3u);
            const auto shortened = std::make_shared<um_test::MemoryInputStream>(bytes);
            shortened->shortRead = 2;
            EXPECT_EQ(CreateCheckFactory(kind, format)->Load(shortened), 2u);
            EXPECT_EQ(CreateCheckFactory(kind, format)->Load(nullptr), 3u);
        }
    }
}

TEST(UmCheckFactoryTest, WhatAFailedLoadAppendedStays)
{
    // A file whose black keys load before its masks are found damaged.
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("a.example"), file.AddCategory({{1, 1}}));
    file.AddBlackMask("m.example", 0);
    // The file holds one black mask but declares two. The link count and the links part are set to
    // go with one key and two masks, so that the black key is loaded before the damage is met.
    file.SetField(UfdbWriter::kBlackMaskCount, 2);
    file.SetField(UfdbWriter::kLinkCount, 3);
    file.ReplacePart(UfdbWriter::Part::Links, std::string(6, '\0'));
    const auto factory = CreateCheckFactory(kDap, kLegacy);
    EXPECT_EQ(LoadBytes(*factory, file.Bytes()), 2u);
    // Load does not roll back: after status 2 the factory can still be built, and the key that was
    // appended before the failure gives a black verdict.
    ASSERT_EQ(factory->Build(), 0u);
    EXPECT_EQ(factory->CreateURLChecker()->Check("a.example", nullptr).verdict, URLVerdict::Black);
}

// A factory whose database lost its white mask set: its Load and Build fail as the database's
// do, and a failed build never reads as success.
template <class Factory>
class FactoryWithoutWhiteMasks final : public Factory {
public:
    // The base class depends on the template parameter, so its member is found only through
    // this->.
    FactoryWithoutWhiteMasks() { this->database_.whiteMasks.reset(); }
};

template <class Factory>
void ExpectMissingMaskSetsToFail()
{
    FactoryWithoutWhiteMasks<Factory> factory;
    UfdbWriter file;
    try {
        // The status is ignored because this call has to throw; reaching the next line is the
        // failure.
        LoadBytes(factory, file.Bytes());
        ADD_FAILURE() << "loaded without a mask set";
    } catch (const um::db::Error& error) {
        EXPECT_EQ(error.code(), 4u);
        EXPECT_STREQ(error.what(), "no url masks attached");
    }
    // Load raises the missing mask set as an exception with code 4, whereas Build returns the same
    // 4 as its status.
    EXPECT_EQ(factory.Build(), 4u);
}

TEST(UmCheckFactoryTest, ABuildWithoutItsMaskSetsFails)
{
    // Both kinds are paired with both mask formats, as each pair is a separate instantiation of
    // the factory template.
    ExpectMissingMaskSetsToFail<um::easy::DAPCheckFactory<um::db::mask::LegacyURLMasks>>();
    ExpectMissingMaskSetsToFail<um::easy::DAPCheckFactory<um::db::mask::JointURLMasks>>();
    ExpectMissingMaskSetsToFail<um::easy::ParCtlCheckFactory<um::db::mask::LegacyURLMasks>>();
    ExpectMissingMaskSetsToFail<um::easy::ParCtlCheckFactory<um::db::mask::JointURLMasks>>();
}

TEST(UmCheckFactoryTest, ACheckerNeedsOnlyItsFactoryAlive)
{
    // Checkers made at once, used one after the other and after one another's end.
    UfdbWriter file;
    file.AddBlackKey(MakeUrlKey("a.example"), file.AddCategory({{1, 1}}));
    const auto factory = um_test::BuiltFactory(CheckKind::DeterministicAntiPhishing, MaskFormat::Legacy, {file});
    auto first = factory->CreateURLChecker();
    const auto second = factory->CreateURLChecker();
    // Each call has to make a new checker; with a shared one the reset below would not show that
    // the second outlives the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Check("a.example", nullptr).verdict, URLVerdict::Black);
    first.reset();
    EXPECT_EQ(second->Check("a.example", nullptr).verdict, URLVerdict::Black);
}

}  // namespace
