// Checkers and keyword matchers made from one factory check on several threads at once: each
// keeps its own working state and result, and the database is only read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "um/tests/check_fixture.h"
#include "um/url_key.h"

namespace {

using um::easy::URLVerdict;

constexpr int kParallelCheckers = 4;
constexpr int kRounds = 200;

// One entry for each lookup path: a black key, a black mask, a white mask and a keyword.
// "fine.mask.example" also fits the black "*.mask.example", so its white verdict depends on the
// white list winning.
um_test::UfdbWriter ParallelDatabase()
{
    um_test::UfdbWriter file;
    file.AddBlackKey(um::MakeUrlKey("key.example/p"), file.AddCategory({{1, 1}}));
    file.AddBlackMask("*.mask.example", file.AddCategory({{1, 2}}));
    file.AddWhiteMask("fine.mask.example");
    file.AddKeyword(u"*word*", file.AddCategory({{1, 3}}));
    return file;
}

struct ParallelCase {
    const char* url;
    URLVerdict verdict;
    std::size_t matches;
};

const ParallelCase kParallelCases[] = {
    {"http://key.example/p", URLVerdict::Black, 1},
    {"http://a.mask.example/x", URLVerdict::Black, 1},
    {"http://fine.mask.example/", URLVerdict::White, 0},
    {"http://other.example/", URLVerdict::NotListed, 0},
};

TEST(UmParallelChecksTest, CheckersOfOneFactoryCheckAtOnce)
{
    for (const um::easy::MaskFormat format : {um::easy::MaskFormat::Legacy, um::easy::MaskFormat::Joint}) {
        const auto factory =
            um_test::BuiltFactory(um::easy::CheckKind::ParentalControl, format, {ParallelDatabase()});
        // Sized before any thread starts and not resized afterwards. Thread t writes element t
        // alone, so the counts need no lock.
        std::vector<int> failures(kParallelCheckers, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kParallelCheckers; ++t) {
            // The loop changes t while threads run, so it is captured by value; the factory and
            // the counts outlive the threads because of the joins below.
            threads.emplace_back([&factory, &failures, t] {
                const auto checker = factory->CreateURLChecker();
                const auto matcher = factory->CreateKeywordMatcher();
                const std::string text = "a word and a password";
                for (int round = 0; round < kRounds; ++round) {
                    for (const ParallelCase& c : kParallelCases) {
                        // The reference points into the checker and the next Check overwrites it,
                        // so it is compared within the same pass.
                        const um::easy::URLCheckResult& result = checker->Check(c.url, nullptr);
                        failures[t] += result.verdict != c.verdict || result.matches->size() != c.matches;
                    }
                    // The text holds "word" twice, once alone and once inside "password", so
                    // "*word*" has to give two matches.
                    failures[t] += matcher->Match(text.data(), static_cast<std::uint32_t>(text.size())).size() != 2;
                }
            });
        }
        // Joining comes before the counts are read; without it the comparison would race with the
        // threads still writing.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures, std::vector<int>(kParallelCheckers, 0));
    }
}

}  // namespace
