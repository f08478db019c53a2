// URL checks of the addresses found in real mail against a generated database, beside the one
// step that no check can skip: the MD5 digest of each of the URL's key candidates (the URL
// range, its directory, the host, its last two labels), with libcrypto's MD5, which shares no
// code with the library. Each iteration checks every URL and then digests every URL's
// candidates, each timed by the thread's processor clock:
//   check_ns   processor nanoseconds per URL through a checker of the kind and format (white
//              keys and masks, then black keys and masks; the URLs are not listed, so every
//              step runs);
//   floor_ns   processor nanoseconds per URL for its candidates' digests;
//   xfloor     check_ns over floor_ns; best of the iterations.
// Besides its digests a check parses and normalises the URL and walks the mask tries over host
// and path twice (white, black); the key searches are binary searches of sorted arrays.
// The URLs are the http and https addresses of the corpus that tools/mail-corpus installs
// (ORX_MAIL_CORPUS, which tools/bench sets).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "memory_input_stream.h"
#include "orx_bench/libcrypto_md5.h"
#include "orx_bench/mail_corpus.h"
#include "orx_bench/processor_time.h"
#include "ufdb_writer.h"
#include "um/check_factory.h"
#include "um/parsed_url.h"
#include "um/url_key.h"
#include "um/url_key_lookup.h"

namespace {

// The http and https addresses of every message of the corpus, up to a quote, an angle bracket
// or white space.
const std::vector<std::string>& MailUrls()
{
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> found;
        for (const std::string& text : orx_bench::MailCorpusMessages()) {
            for (std::size_t at = text.find("http"); at != std::string::npos;
                 at = text.find("http", at + 1)) {
                if (text.compare(at, 7, "http://") != 0 && text.compare(at, 8, "https://") != 0)
                    continue;
                const std::size_t end = text.find_first_of(" \t\r\n\"'<>", at);
                found.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            }
        }
        return found;
    }();
    return urls;
}

// Listed names that the mail's addresses do not hit: keys of hosts and paths, and masks of
// domains, of their subdomains and of paths, black and white.
std::string GeneratedDatabase()
{
    um_test::UfdbWriter file;
    std::vector<std::uint16_t> categories;
    for (std::uint8_t i = 0; i < 16; ++i)
        categories.push_back(file.AddCategory({{1, i}, {2, static_cast<std::uint8_t>(i / 4)}}));
    for (int i = 0; i < 20000; ++i) {
        const std::string host = "listed" + std::to_string(i) + ".invalid";
        file.AddBlackKey(um::MakeUrlKey(host), categories[i % 16]);
        file.AddBlackKey(um::MakeUrlKey(host + "/login/index.html"), categories[(i + 1) % 16]);
        if (i % 4 == 0)
            file.AddWhiteKey(um::MakeUrlKey("fine" + std::to_string(i) + ".invalid"));
    }
    for (int i = 0; i < 2000; ++i) {
        const std::string domain = "masked" + std::to_string(i) + ".invalid";
        file.AddBlackMask("*." + domain, categories[i % 16]);
        file.AddBlackMask(domain + "/secure*/verify", categories[(i + 3) % 16]);
        file.AddBlackMask("*/" + domain + "?id=*", categories[(i + 5) % 16]);
        if (i % 4 == 0)
            file.AddWhiteMask("*.trusted" + std::to_string(i) + ".invalid");
    }
    return file.Bytes();
}

// The texts of each URL's key candidates, as a checker makes them.
std::vector<std::vector<std::string>> CandidateTexts(const std::vector<std::string>& urls, bool stopAtQuery)
{
    std::vector<std::vector<std::string>> texts;
    um::db::Database empty;
    std::vector<um::easy::CategoryMatch> matches;
    for (const std::string& url : urls) {
        const um::ParsedTextURL parsed(url.begin(), url.end());
        um::NormalizedURL normalized;
        normalized.Assign(parsed, stopAtQuery);
        um::easy::UrlKeyLookup lookup;
        lookup.Record(normalized, empty.blackKeys, empty, matches);
        texts.emplace_back();
        for (const um::easy::UrlKeyLookup::Candidate& candidate : lookup.candidates())
            texts.back().push_back(normalized.text.substr(candidate.begin, candidate.end - candidate.begin));
    }
    return texts;
}

void BM_UrlCheck(benchmark::State& state, um::easy::CheckKind kind, um::easy::MaskFormat format)
{
    const std::vector<std::string>& urls = MailUrls();
    if (urls.empty()) {
        state.SkipWithError(orx_bench::kNoMailCorpus);
        return;
    }
    const auto factory =
        um::easy::CreateCheckFactory(static_cast<std::int32_t>(kind), static_cast<std::int32_t>(format));
    const auto stream = std::make_shared<um_test::MemoryInputStream>(GeneratedDatabase());
    if (factory->Load(stream) != 0 || factory->Build() != 0) {
        state.SkipWithError("the generated database did not load");
        return;
    }
    const auto checker = factory->CreateURLChecker();
    const std::vector<std::vector<std::string>> candidates =
        CandidateTexts(urls, kind == um::easy::CheckKind::ParentalControl);

    double bestCheck = std::numeric_limits<double>::max(), bestFloor = bestCheck;
    for (auto _ : state) {
        std::size_t listed = 0;
        const double start = orx_bench::ThreadProcessorSeconds();
        for (const std::string& url : urls)
            listed += checker->Check(url, nullptr).verdict != um::easy::URLVerdict::NotListed;
        const double middle = orx_bench::ThreadProcessorSeconds();
        for (const std::vector<std::string>& texts : candidates) {
            for (const std::string& text : texts)
                benchmark::DoNotOptimize(orx_bench::LibcryptoMd5(text.data(), text.size()));
        }
        const double end = orx_bench::ThreadProcessorSeconds();
        benchmark::DoNotOptimize(listed);
        state.counters["listed"] = static_cast<double>(listed);
        bestCheck = std::min(bestCheck, middle - start);
        bestFloor = std::min(bestFloor, end - middle);
    }
    const double count = static_cast<double>(urls.size());
    state.counters["urls"] = count;
    state.counters["check_ns"] = 1e9 * bestCheck / count;
    state.counters["floor_ns"] = 1e9 * bestFloor / count;
    state.counters["xfloor"] = bestCheck / bestFloor;
}

BENCHMARK_CAPTURE(BM_UrlCheck, dap_legacy, um::easy::CheckKind::DeterministicAntiPhishing,
                  um::easy::MaskFormat::Legacy)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_UrlCheck, parctl_joint, um::easy::CheckKind::ParentalControl, um::easy::MaskFormat::Joint)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
