// The URL splitter and the 8-bit URL parser over arbitrary bytes: nothing is read or written
// outside its buffer; both splitter instances report the same parts of the same units; a
// failure leaves the result string as it was; a normalised text with a host that splits again
// holds no user information and no fragment, whatever the host decoded to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "netloom/source/url_normalizer/url_splitter.h"
#include "netloom/source/url_normalizer/url_static_tables.h"
#include "netloom/source/url_normalizer/url_text_parser.h"
#include "netloom/source/url_normalizer/url_text_utilities.h"
#include "orx/basic_string.h"

namespace {

constexpr char kSentinel[] = "kept";

void Require(bool holds)
{
    if (!holds)
        std::abort();
}

// Every report as its kind and the unit values of its text.
template <class Unit>
class ReportList final : public UrlNorm::UrlSplitSink<Unit> {
public:
    void Report(UrlNorm::UrlPartKind kind, const Unit* start, std::uint32_t length) override
    {
        Add(kind, start, length);
    }
    void ReportSeparator(UrlNorm::UrlPartKind kind, const Unit* text, std::uint32_t length) override
    {
        Add(kind, text, length);
    }
    void OnNewsScheme() override { reports.push_back({0x100}); }
    void OnMailtoScheme() override { reports.push_back({0x101}); }

    bool Has(UrlNorm::UrlPartKind kind) const
    {
        for (const auto& report : reports) {
            if (report[0] == static_cast<std::uint32_t>(kind))
                return true;
        }
        return false;
    }

    std::vector<std::vector<std::uint32_t>> reports;

private:
    void Add(UrlNorm::UrlPartKind kind, const Unit* text, std::uint32_t length)
    {
        std::vector<std::uint32_t> report{static_cast<std::uint32_t>(kind)};
        for (std::uint32_t i = 0; i < length; ++i)
            report.push_back(UrlNorm::UnitValue(text[i]));
        reports.push_back(report);
    }
};

// The same grammar over bytes and over code points of the same values.
void CheckSplitterInstances(const char* text, std::uint32_t size)
{
    const UrlNorm::UrlSplitOptions options[] = {{1, 1}, {0, 0}, {1, 0}};
    std::u32string values;
    for (std::uint32_t i = 0; i < size; ++i)
        values.push_back(static_cast<char32_t>(UrlNorm::UnitValue(text[i])));
    for (const UrlNorm::UrlSplitOptions& option : options) {
        for (std::uint32_t lenient : {0u, 1u}) {
            ReportList<char> bytes;
            ReportList<char32_t> wide;
            const bool bytes_ok = UrlNorm::SplitUrl(bytes, option, text, size, lenient);
            const bool wide_ok = UrlNorm::SplitUrl(wide, option, values.data(), size, lenient);
            Require(bytes_ok == wide_ok && bytes.reports == wide.reports);
        }
    }
}

void CheckParser(const char* text, std::size_t size)
{
    orx::string8_t result(kSentinel);
    const orx::result_t parsed = UrlNorm::ParseUrl(text, text + size, result, 0);
    Require(result.c_str()[result.size()] == 0);
    if (parsed != orx::sOk) {
        Require(parsed == orx::eUnexpected || parsed == orx::eInvalidArg ||
                parsed == orx::eUnspecifiedError || parsed == orx::eOutOfMemory);
        Require(std::strcmp(result.c_str(), kSentinel) == 0 && result.size() == 4);
        return;
    }
    // Texts written as they came (mailto and news) and texts without a host are not checked.
    const std::string normalised(result.data(), result.size());
    const std::size_t authority = normalised.find("://");
    if (authority == std::string::npos || authority + 3 == normalised.size() ||
        normalised[authority + 3] == '/')
        return;
    ReportList<char> again;
    if (UrlNorm::SplitUrl(again, UrlNorm::UrlSplitOptions{1, 1}, normalised.data(),
                          static_cast<std::uint32_t>(normalised.size()), 0)) {
        Require(!again.Has(UrlNorm::UrlPartKind::User) &&
                !again.Has(UrlNorm::UrlPartKind::Password) &&
                !again.Has(UrlNorm::UrlPartKind::Fragment));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 8192)
        return 0;
    UrlNorm::InitStaticTables();
    // A copy of exactly the input's length, so that a read past it is seen.
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    std::memcpy(text.get(), data, size);
    CheckSplitterInstances(text.get(), static_cast<std::uint32_t>(size));
    CheckParser(text.get(), size);
    return 0;
}
