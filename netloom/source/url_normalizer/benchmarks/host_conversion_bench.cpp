// Host names to their ASCII form beside libidn2 (idn2_to_ascii_8z with its default flags), on the
// same names: the RFC 3492 sample strings, and, with ORX_MAIL_CORPUS naming the public mail
// corpus that tools/mail-corpus installs, the host names of its messages (URL hosts and address
// domains).
//
// One iteration makes one pass over the names with each of three: the harness alone (a copy of
// each name, what any conversion must at least read and write), the URL normaliser's host step
// (UTF-8 decoded to code points, the room estimated, the "xn--" form written and narrowed to
// bytes, all in buffers that keep their capacity), and libidn2 (its result allocated and freed).
// The counters are nanoseconds per name of each one's best pass in the run, and libidn2's best
// over ours (above 1: ours is faster). Both convert only the names that both accept; libidn2
// also maps and checks every label (case folding, normalisation, the IDNA rules), which is where
// its time goes, while ours only encodes the labels that need it.
#include <benchmark/benchmark.h>
#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "netloom/source/url_normalizer/host_conversion.h"
#include "orx_bench/mail_corpus.h"
#include "orx/text_conversion.h"
#include "orx/vector.h"
#include "rfc3492_samples.h"

namespace {

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

std::string Utf8(const std::u32string& points)
{
    const orx::string_t units =
        orx::text::Utf16FromWString(std::wstring(points.begin(), points.end()));
    orx::string8_t bytes;
    orx::text::Utf16ToUtf8(units.data(), units.data() + units.size(), bytes, 0);
    return std::string(bytes.view());
}

Names SampleNames()
{
    Names names;
    for (const auto& sample : urlnorm_test::kPunycodeSamples)
        names.push_back(Utf8(urlnorm_test::ReadSampleCodePoints(sample.code_points).points));
    return names;
}

bool IsHostByte(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '-' || c >= 0x80;
}

// The host after every "://" and the domain after every "@" of the messages.
Names CorpusNames()
{
    std::set<std::string> found;
    for (const std::string& text : orx_bench::MailCorpusMessages()) {
        for (std::size_t at = 0; at < text.size(); ++at) {
            std::size_t start = 0;
            if (text.compare(at, 3, "://") == 0)
                start = at + 3;
            else if (text[at] == '@')
                start = at + 1;
            else
                continue;
            std::size_t end = start;
            while (end < text.size() && IsHostByte(static_cast<unsigned char>(text[end])))
                ++end;
            const std::string name = text.substr(start, end - start);
            if (name.find('.') != std::string::npos && name.size() < 254)
                found.insert(name);
        }
    }
    return Names(found.begin(), found.end());
}

// The URL normaliser's host step: buffers that keep their capacity from name to name.
class HostStep {
public:
    // The ASCII form, or false.
    bool Convert(const std::string& name, std::string& ascii)
    {
        if (orx::text::Utf8ToUtf32(name.data(), name.data() + name.size(), points_, 0) != orx::sOk)
            return false;
        const auto count = points_.size();
        std::uint32_t room = UrlNorm::HostToAsciiLength(points_.data(), count);
        converted_.clear();
        converted_.resize(room);
        if (!UrlNorm::HostToAscii(points_.data(), count, converted_.data(), &room))
            return false;
        ascii.assign(converted_.begin(), converted_.begin() + (room - 1));
        return true;
    }

private:
    orx::vector_t<char32_t> points_;
    orx::vector_t<char32_t> converted_;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct NameSet {
    Names names;
    // Names that libidn2 refuses (its IDNA rules), that ours refuses (the room its estimate
    // gives is too small for short labels far above ASCII), and that the two convert to texts
    // that differ in more than letter case (libidn2 folds it, ours keeps it).
    std::size_t refused_by_libidn2 = 0;
    std::size_t refused_by_ours = 0;
    std::size_t different = 0;
};

// The names that both convert.
NameSet CommonNames(const Names& names)
{
    NameSet common;
    HostStep step;
    std::string ours;
    for (const std::string& name : names) {
        char* theirs = nullptr;
        if (idn2_to_ascii_8z(name.c_str(), &theirs, 0) != IDN2_OK) {
            ++common.refused_by_libidn2;
            continue;
        }
        if (!step.Convert(name, ours))
            ++common.refused_by_ours;
        else if (Lower(ours) != theirs)
            ++common.different;
        else
            common.names.push_back(name);
        idn2_free(theirs);
    }
    return common;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void HostToAsciiBesideLibidn2(benchmark::State& state, const Names& all)
{
    const NameSet set = CommonNames(all);
    const Names& names = set.names;
    if (names.empty() || set.different != 0) {
        state.SkipWithError("no names, or names that the two convert differently");
        return;
    }
    HostStep step;
    std::string ascii;
    std::string copy;
    double harness = 1e9;
    double ours = 1e9;
    double theirs = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& name : names) {
            copy.assign(name);
            benchmark::DoNotOptimize(copy.data());
        }
        const auto harness_end = Clock::now();
        for (const std::string& name : names) {
            step.Convert(name, ascii);
            benchmark::DoNotOptimize(ascii.data());
        }
        const auto ours_end = Clock::now();
        for (const std::string& name : names) {
            char* out = nullptr;
            idn2_to_ascii_8z(name.c_str(), &out, 0);
            benchmark::DoNotOptimize(out);
            idn2_free(out);
        }
        const auto theirs_end = Clock::now();
        harness = std::min(harness, Seconds(harness_end - start));
        ours = std::min(ours, Seconds(ours_end - harness_end));
        theirs = std::min(theirs, Seconds(theirs_end - ours_end));
        state.SetIterationTime(Seconds(ours_end - harness_end));
    }
    const double per_name = 1e9 / static_cast<double>(names.size());
    state.counters["names"] = static_cast<double>(names.size());
    state.counters["refused_by_libidn2"] = static_cast<double>(set.refused_by_libidn2);
    state.counters["refused_by_ours"] = static_cast<double>(set.refused_by_ours);
    state.counters["harness_ns"] = harness * per_name;
    state.counters["ours_ns"] = ours * per_name;
    state.counters["libidn2_ns"] = theirs * per_name;
    state.counters["libidn2/ours"] = theirs / ours;
}

const bool kRegistered = [] {
    static const Names samples = SampleNames();
    benchmark::RegisterBenchmark("HostToAscii/rfc3492_samples", HostToAsciiBesideLibidn2, samples)
        ->UseManualTime();
    if (!orx_bench::MailCorpusMessages().empty()) {
        static const Names corpus_names = CorpusNames();
        benchmark::RegisterBenchmark("HostToAscii/mail_corpus", HostToAsciiBesideLibidn2,
                                     corpus_names)
            ->UseManualTime();
    }
    return true;
}();

}  // namespace
