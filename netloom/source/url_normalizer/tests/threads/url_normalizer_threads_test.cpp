// One URL normaliser shared by many threads: it keeps nothing between calls, so each thread's
// results are those of a single thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "netloom/iurl_normalizer.h"
#include "netloom/iurl_transformer.h"
#include "netloom/source/class_switches.h"
#include "orx/basic_string.h"
#include "orx/objptr.h"
#include "orx_test/loaded_module.h"
#include "static_tables.h"

namespace {

using netloom::IUrlNormalizer;
using netloom::IUrlTransformer;
using orx::objptr_t;

const char* const kUrls[] = {
    "HTTP://WWW.Example.COM:80/A/./B/../C?Q=1#F",
    "http://b\u00FCcher.example/\u00E9t\u00E9?q=a+b%20c",
    "http://xn--bcher-kva.de/x//y/",
    "http://u:p@h:81/a?b#c",
    "1x://host/p",
    "http://evil.test%3F.good.test/",
    "http://[::FFFF:1.2.3.4]/%C0%AF",
    "mailto:John%40Example.COM",
    "news:Comp.Lang",
    "?",
    "#",
    "http://0x7f000001:*/p",
};

// Every result of one URL: each form with two flags words, leniently too, and the transforms.
std::vector<std::string> ResultsOf(IUrlNormalizer& normalizer, const std::string& url)
{
    // Ends with 16 entries: 3 forms by 2 flags words by 2 overloads make 12, and 2 options by 2
    // transforms make 4. Each holds the code and the text, so a change in either one shows.
    std::vector<std::string> results;
    const orx::string8_t text(url.data(), static_cast<std::uint32_t>(url.size()));
    // The same string serves all the 8-bit calls. A call that fails without touching it records
    // the text of the call before, which is still repeatable because the order of calls is fixed.
    orx::string8_t result;
    for (std::uint32_t form = 0; form < 3; ++form) {
        // 29 is the default word of the other tests, and 0x7F sets all seven public bits that have
        // an effect.
        for (std::uint32_t flags : {29u, 0x7Fu}) {
            const orx::result_t code = normalizer.Normalize(text, form, flags, result);
            results.push_back(std::to_string(code) + " " + std::string(result.view()));
            const orx::result_t lenient = normalizer.Normalize(text, nullptr, form, flags, result);
            results.push_back(std::to_string(lenient) + " " + std::string(result.view()));
        }
    }
    const char* const begin = url.data();
    const char* const end = begin + url.size();
    orx::string_t wide;
    for (std::int32_t options : {0, 1}) {
        const orx::result_t technical =
            normalizer.TransformToTechnical8(0, 0, options, begin, end, result);
        results.push_back(std::to_string(technical) + " " + std::string(result.view()));
        // The second argument 1 asks for the lenient reading of the scheme; the technical
        // transform above passes 0, so both readings are covered.
        const orx::result_t friendly =
            normalizer.TransformToUserFriendly8(0, 1, options, begin, end, wide);
        // Each UTF-16 unit is narrowed to one char. The string is not for reading, just for
        // comparison with another one made in the same way.
        results.push_back(std::to_string(friendly) + " " +
                          std::string(wide.view().begin(), wide.view().end()));
    }
    return results;
}

// Takes the results on one thread first, then lets 8 threads repeat them 20 times over the 12
// URLs: 1920 calls of ResultsOf, or 30720 calls on the one object.
TEST(UrlNormalizerThreads, EightThreadsOnOneObjectGetTheSingleThreadResults)
{
    // Has to come before the object is made, since its construction fails while the case table is
    // missing. Doing it here also keeps the switch of the global locale out of the threads.
    urlnorm_test::UseStaticTables();
    orx_test::ModuleServices services;
    {
        // The inner block releases factory and normaliser before the check below that nothing is
        // left.
        objptr_t<orx::IObjectFactory> factory;
        ASSERT_EQ(netloom::GetUrlNormalizerObjectFactory(&services.locator, 0x2BCEB3A9,
                                                         factory.Ref()),
                  orx::sOk);
        objptr_t<IUrlNormalizer> normalizer;
        ASSERT_EQ(factory->CreateInstance(&services.locator, IUrlNormalizer::interface_id,
                                          reinterpret_cast<void**>(normalizer.Ref())),
                  orx::sOk);
        std::vector<std::vector<std::string>> expected;
        for (const char* url : kUrls)
            expected.push_back(ResultsOf(*normalizer, url));

        constexpr int kThreads = 8;
        constexpr int kRounds = 20;
        // One counter per thread. Each thread writes to its own element, so no lock is needed.
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop goes on changing it; the rest is captured
            // by reference and outlives the threads, which are joined in this block.
            threads.emplace_back([&, t] {
                // Each thread holds its own reference, as callers of a shared service do.
                const objptr_t<IUrlNormalizer> own(normalizer.get());
                for (int round = 0; round < kRounds; ++round) {
                    for (std::size_t i = 0; i < std::size(kUrls); ++i) {
                        // Each thread starts at another URL, thread 3 at index 3 for example, so
                        // that different texts are in work at the same moment.
                        const std::size_t at = (i + static_cast<std::size_t>(t)) % std::size(kUrls);
                        if (ResultsOf(*own, kUrls[at]) != expected[at])
                            ++mismatches[static_cast<std::size_t>(t)];
                    }
                }
            });
        }
        // The joins also make the counters written by the threads visible to the loop that reads
        // them.
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
    }
    services.ExpectAllReleased();
}

}  // namespace
