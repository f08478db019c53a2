// The outcome of one scan or one IP-reputation query: a verdict, an error, a rating, the
// detection technology that decided, the service header lines for the host program and the
// URLs found in the message. The checks fill it on one thread before it is handed out; from then
// on it is only read. The pointer arrays are what the result calls hand to the host program:
// they point into the lists and stay valid until a list changes or the result goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orx/basic_string.h"
#include "orx/vector.h"
#include "zafsdk/source/tables/check_result_trace.h"

namespace zafsdk {

class CheckResult {
public:
    // A synchronous result belongs to the caller (through the result table); an asynchronous one
    // to its scan, which lists it only while the host program's callback runs.
    enum class Kind : std::int32_t { kSync = 0, kAsync = 1 };

    // Status ERROR, error 0, rating 0, everything else empty.
    explicit CheckResult(Kind kind);
    CheckResult(const CheckResult&) = delete;
    CheckResult& operator=(const CheckResult&) = delete;

    // A later check turned a clean verdict into spam: rating (cut to 16 bits), error 0, status
    // SPAM and the technology, and the values of the Status, Method and Rate header lines.
    void SetSpam(const std::string& technology, std::uint32_t rating);
    void AddServiceHeader(const std::string& line);
    // Every line that starts with `name` and ": " (letters in any case) becomes that prefix
    // followed by `value`; no line is added when none matches.
    void ReplaceServiceHeader(const std::string& name, const std::string& value);
    // The lines and URLs replaced by copies of the given ones, in order.
    void SetServiceHeaders(const orx::vector_t<orx::string8_t>& lines);
    void SetUrls(const orx::vector_t<orx::string8_t>& urls);
    void SetServiceHeaders(std::vector<std::string> lines);
    void SetUrls(std::vector<std::string> urls);

    Kind kind() const { return kind_; }
    const std::vector<std::string>& service_headers() const { return service_headers_; }
    const std::vector<std::string>& urls() const { return urls_; }
    // One pointer per line or URL, in order.
    const char* const* service_header_pointers() const { return header_pointers_.data(); }
    const char* const* url_pointers() const { return url_pointers_.data(); }
    // What the scan-result trace block shows.
    CheckResultTraceView TraceView() const;

    // The scanned message's MD5 text (empty when none).
    std::string message_digest;
    std::int32_t status;
    std::int32_t error = 0;
    std::uint16_t rating = 0;
    std::string detection_technology;

private:
    // `list` becomes `texts` and `pointers` points into it; a failure changes neither.
    static void Assign(std::vector<std::string> texts, std::vector<std::string>& list,
                       std::vector<const char*>& pointers);

    Kind kind_;
    std::vector<std::string> service_headers_;
    std::vector<const char*> header_pointers_;
    std::vector<std::string> urls_;
    std::vector<const char*> url_pointers_;
};

}  // namespace zafsdk
