/*
 * Keeps the texts of a scan result together with arrays of C pointers into them, which can be
 * handed out without copying. Every change to a list goes through Assign, which prepares strings
 * and pointers aside and swaps both in, so the two never disagree. SetSpam overwrites the verdict
 * and brings the matching header lines in step through ReplaceServiceHeader.
 */
#include "zafsdk/source/check_result.h"

#include <algorithm>

#include "oem/helpers/qd_sdk/to_string.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

// Looks only at the first prefix.size() characters, so the caller must have checked that `text` is
// at least that long. Only A to Z are folded, whatever the locale.
bool EqualIgnoringCase(const std::string& text, const std::string& prefix)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(static_cast<unsigned char>(text[i])) != lower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

CheckResult::CheckResult(Kind kind) : status(ERROR), kind_(kind)
{
    // The header array is never null, even without a line.
    header_pointers_.reserve(1);
}

void CheckResult::SetSpam(const std::string& technology, std::uint32_t rating_value)
{
    // 65537 is stored as 1, and the Rate line below shows 1 too, since it is made from the member.
    rating = static_cast<std::uint16_t>(rating_value);
    error = ZAF_S_OK;
    status = SPAM;
    detection_technology = technology;
    ReplaceServiceHeader("Status", "spam");
    ReplaceServiceHeader("Method", technology);
    ReplaceServiceHeader("Rate", std::to_string(rating));
}

void CheckResult::AddServiceHeader(const std::string& line)
{
    std::vector<std::string> lines = service_headers_;
    lines.push_back(line);
    Assign(std::move(lines), service_headers_, header_pointers_);
}

void CheckResult::ReplaceServiceHeader(const std::string& name, const std::string& value)
{
    // The colon and space are part of the comparison: "Rate" matches "rate: 5" but not "Rating:
    // 5".
    const std::string prefix = name + ": ";
    std::vector<std::string> lines = service_headers_;
    for (std::string& line : lines)
        if (line.size() >= prefix.size() && EqualIgnoringCase(line, prefix))
            line = prefix + value;
    Assign(std::move(lines), service_headers_, header_pointers_);
}

void CheckResult::SetServiceHeaders(const orx::vector_t<orx::string8_t>& lines)
{
    Assign(qd_sdk::ToStdStrings(lines), service_headers_, header_pointers_);
}

void CheckResult::SetUrls(const orx::vector_t<orx::string8_t>& urls)
{
    Assign(qd_sdk::ToStdStrings(urls), urls_, url_pointers_);
}

void CheckResult::SetServiceHeaders(std::vector<std::string> lines)
{
    Assign(std::move(lines), service_headers_, header_pointers_);
}

void CheckResult::SetUrls(std::vector<std::string> urls)
{
    Assign(std::move(urls), urls_, url_pointers_);
}

CheckResultTraceView CheckResult::TraceView() const
{
    CheckResultTraceView view;
    view.status = status;
    view.error = error;
    view.rating = rating;
    // The view borrows these members by address, so it must not outlive the result.
    view.md5 = &message_digest;
    view.method = &detection_technology;
    view.headers = &service_headers_;
    return view;
}

void CheckResult::Assign(std::vector<std::string> texts, std::vector<std::string>& list,
                         std::vector<const char*>& pointers)
{
    std::vector<const char*> fresh;
    // At least one slot, so that data() is not null for an empty list. This and the copies made by
    // the callers are the steps that can fail, and they come before the swaps.
    fresh.reserve(std::max<std::size_t>(texts.size(), 1));
    for (const std::string& text : texts)
        fresh.push_back(text.c_str());
    // Swapping keeps every string where it is, so the pointers stay right.
    list.swap(texts);
    pointers.swap(fresh);
}

}  // namespace zafsdk
