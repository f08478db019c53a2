// URLs per second through the URL normaliser beside curl's URL API (curl_url_set of the whole URL,
// then curl_url_get of the whole URL: parsed into its parts and written back, with the dot
// segments of the path removed), on the same URLs: every distinct http, https and ftp URL of the
// public mail corpus that tools/mail-corpus installs (ORX_MAIL_CORPUS, which tools/bench and
// run-benchmark set), as the mail holds them.
//
// One iteration makes one pass over the URLs with each of three, each timed by the thread's
// processor clock, so that other work on a shared machine does not count:
//   harness   a copy of each URL, what any normaliser must at least read and write;
//   ours      Normalize (the default flags) of the normaliser object, in one form, into a new
//             result string each time: the text decoded into code points, split and each part
//             normalised in buffers the call leases from its storage (the C heap, once per
//             buffer and call), and written in the form; form 2, the 8-bit parser, works in
//             buffers that live on the stack;
//   curl      one URL handle for the run, its set and get, the text it allocates freed: curl
//             copies each part it finds into a block of its own and writes the URL back into
//             another.
// Only the URLs that both take are measured. The counters are nanoseconds per URL of each one's
// best pass in the run, millions of URLs per second, and curl's best over ours (above 1: ours is
// faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "netloom/iurl_normalizer.h"
#include "netloom/source/class_switches.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "orx/basic_string.h"
#include "orx/objptr.h"
#include "orx_bench/mail_corpus.h"
#include "orx_bench/processor_time.h"
#include "orx_test/loaded_module.h"

namespace {

using Urls = std::vector<std::string>;

constexpr std::size_t kLongestUrl = 2048;

// What ends a URL written in mail: a space or control byte, quotes and angle brackets.
bool EndsUrl(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\'' || c == '`';
}

// Punctuation after a URL belongs to the sentence.
bool IsTrailingPunctuation(char c) { return std::strchr(".,;:!?)]", c) != nullptr; }

bool StartsSchemeAt(const std::string& text, std::size_t at)
{
    for (const char* scheme : {"http://", "https://", "ftp://"}) {
        const std::size_t length = std::strlen(scheme);
        if (text.size() - at < length)
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < length; ++i)
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == scheme[i];
        if (same)
            return true;
    }
    return false;
}

const Urls& CorpusUrls()
{
    static const Urls urls = [] {
        std::set<std::string> found;
        for (const std::string& text : orx_bench::MailCorpusMessages()) {
            for (std::size_t at = 0; at < text.size(); ++at) {
                if (!StartsSchemeAt(text, at))
                    continue;
                std::size_t end = at;
                while (end < text.size() && !EndsUrl(static_cast<unsigned char>(text[end])))
                    ++end;
                std::string url = text.substr(at, end - at);
                while (!url.empty() && IsTrailingPunctuation(url.back()))
                    url.pop_back();
                if (url.size() <= kLongestUrl)
                    found.insert(url);
                at = end;
            }
        }
        return Urls(found.begin(), found.end());
    }();
    return urls;
}

// A normaliser as the SDK makes it, over tables built from a UTF-8 global locale. The services'
// allocator gives only the object's block; the tracer takes no record.
orx::objptr_t<netloom::IUrlNormalizer> MakeNormalizer(orx_test::ModuleServices& services)
{
    services.tracer.set_accepting(false);
    orx::IServiceLocator* const locator = &services.locator;
    if (!UrlNorm::CaseMapTable) {
        const std::locale previous = std::locale::global(std::locale("C.UTF-8"));
        UrlNorm::InitStaticTables();
        std::locale::global(previous);
    }
    orx::objptr_t<orx::IObjectFactory> factory;
    orx::objptr_t<netloom::IUrlNormalizer> normalizer;
    if (netloom::GetUrlNormalizerObjectFactory(locator, netloom::kUrlNormalizerClassId,
                                               factory.Ref()) == orx::sOk)
        factory->CreateInstance(locator, netloom::IUrlNormalizer::interface_id,
                                reinterpret_cast<void**>(normalizer.Ref()));
    return normalizer;
}

bool CurlTakes(CURLU* handle, const std::string& url)
{
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    char* written = nullptr;
    const bool got = curl_url_get(handle, CURLUPART_URL, &written, 0) == CURLUE_OK;
    curl_free(written);
    return got;
}

struct UrlSet {
    Urls urls;
    std::vector<orx::string8_t> texts;
    std::size_t refused_by_curl = 0;
    std::size_t refused_by_ours = 0;
};

UrlSet CommonUrls(netloom::IUrlNormalizer& normalizer, CURLU* handle, std::uint32_t form)
{
    UrlSet common;
    for (const std::string& url : CorpusUrls()) {
        const orx::string8_t text(url.data(), static_cast<std::uint32_t>(url.size()));
        orx::string8_t result;
        if (!CurlTakes(handle, url)) {
            ++common.refused_by_curl;
        } else if (normalizer.Normalize(text, form, netloom::kDefaultUrlFlags, result) !=
                   orx::sOk) {
            ++common.refused_by_ours;
        } else {
            common.urls.push_back(url);
            common.texts.push_back(text);
        }
    }
    return common;
}

void UrlsBesideCurl(benchmark::State& state, std::uint32_t form)
{
    if (CorpusUrls().empty()) {
        state.SkipWithError("no mail: set ORX_MAIL_CORPUS to the folder tools/mail-corpus prints");
        return;
    }
    orx_test::ModuleServices services;
    const orx::objptr_t<netloom::IUrlNormalizer> normalizer = MakeNormalizer(services);
    CURLU* const handle = curl_url();
    if (!normalizer || !handle) {
        state.SkipWithError("no normaliser or no curl URL handle");
        curl_url_cleanup(handle);
        return;
    }
    const UrlSet set = CommonUrls(*normalizer, handle, form);
    std::string copy;
    double harness = 1e9;
    double ours = 1e9;
    double theirs = 1e9;
    for (auto _ : state) {
        const double start = orx_bench::ThreadProcessorSeconds();
        for (const std::string& url : set.urls) {
            copy.assign(url);
            benchmark::DoNotOptimize(copy.data());
        }
        const double harness_end = orx_bench::ThreadProcessorSeconds();
        for (const orx::string8_t& text : set.texts) {
            orx::string8_t result;
            normalizer->Normalize(text, form, netloom::kDefaultUrlFlags, result);
            benchmark::DoNotOptimize(result.data());
        }
        const double ours_end = orx_bench::ThreadProcessorSeconds();
        for (const std::string& url : set.urls) {
            curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
            char* written = nullptr;
            curl_url_get(handle, CURLUPART_URL, &written, 0);
            benchmark::DoNotOptimize(written);
            curl_free(written);
        }
        const double theirs_end = orx_bench::ThreadProcessorSeconds();
        harness = std::min(harness, harness_end - start);
        ours = std::min(ours, ours_end - harness_end);
        theirs = std::min(theirs, theirs_end - ours_end);
        state.SetIterationTime(ours_end - harness_end);
    }
    curl_url_cleanup(handle);
    const auto count = static_cast<double>(set.urls.size());
    state.counters["urls"] = count;
    state.counters["refused_by_curl"] = static_cast<double>(set.refused_by_curl);
    state.counters["refused_by_ours"] = static_cast<double>(set.refused_by_ours);
    state.counters["harness_ns"] = harness * 1e9 / count;
    state.counters["ours_ns"] = ours * 1e9 / count;
    state.counters["curl_ns"] = theirs * 1e9 / count;
    state.counters["ours_Murls_s"] = count / ours / 1e6;
    state.counters["curl_Murls_s"] = count / theirs / 1e6;
    state.counters["curl/ours"] = theirs / ours;
}

const bool kRegistered = [] {
    struct Form {
        const char* name;
        std::uint32_t form;
    };
    for (const Form form : {Form{"UrlNormalize/technical_form", netloom::kTechnicalForm},
                            Form{"UrlNormalize/user_friendly_form", netloom::kUserFriendlyForm},
                            Form{"UrlNormalize/parser_form", netloom::kParsedForm}})
        benchmark::RegisterBenchmark(form.name, UrlsBesideCurl, form.form)
            ->UseManualTime()
            ->Iterations(20);
    return true;
}();

}  // namespace
