/*
 * Turns enumeration values into text by using the value itself as an array index, so a name's
 * position in its table is its meaning. The public functions are thin wrappers that pass one
 * table, the value and a fallback to the shared Lookup. The tables are constant and nothing is
 * allocated, so calls need no lock and the returned pointers stay good while the library is
 * loaded.
 */
#include "zafsdk/source/tables/names.h"

#include <cstddef>
#include <iterator>

namespace zafsdk {
namespace {

// Shared by the lookups other than the one for errors, which passes a longer fallback of its own.
constexpr const char* kUnknown = "[UNKNOWN]";

// Names indexed by value; null marks a value that the enumeration does not have.
template <std::size_t N>
const char* Lookup(const char* const (&names)[N], std::int32_t value, const char* fallback)
{
    // The range must be tested before names[value] is read, and the null test comes last because
    // it reads that slot. With the 25 error texts, 24 gives the last text, 25 stops at the size
    // test and 12 stops at the null.
    if (value < 0 || static_cast<std::size_t>(value) >= N || !names[value])
        return fallback;
    return names[value];
}

// The four nulls hold places 12 to 15, which keeps the timeout text at 16 and the last one at 24.
// Removing one would shift each later text to the wrong error without any compile error, since
// this table has no size check.
constexpr const char* kErrorTexts[] = {
    "[ZAF_S_OK] Operation completed successfully",
    "[ZAF_S_TRUE] Operation result value is true",
    "[ZAF_S_FALSE] Operation result value is false",
    "[ZAF_S_NOTHING_TO_UPDATE] There are no changes, nothing to update",
    "[ZAF_E_FAILED] Operation has failed. See SDK traces for more details",
    "[ZAF_E_NOT_SUPPORTED] Operation is not supported in this mode",
    "[ZAF_E_BAD_PARAMETER] Invalid argument is provided. See SDK traces for more details",
    "[ZAF_E_NOT_INITIALIZED] SDK has not been initialized",
    "[ZAF_E_NO_MEMORY] No enough of RAM",
    "[ZAF_E_IO] I/O error occured. See SDK traces for more details",
    "[ZAF_E_BASES_CORRUPTED] Bases are corrupted",
    "[ZAF_E_CANCELED] Operation has been canceled",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "[ZAF_E_TIMEOUT] Operation is timed out",
    "[ZAF_E_ALREADY_INITIALIZED] SDK has been already initialized",
    "[ZAF_E_FILE_NOT_FOUND] File specified does not exist",
    "[ZAF_E_ACCESS_DENIED] Access to file is denied",
    "[ZAF_E_SCANNING_QUEUE_FULL] Async scanning queue is full",
    "[ZAF_E_SERVICE_DISABLED] Required service is disabled in engine options",
    "[ZAF_E_ALREADY_STARTED] This operation has already started",
    "[ZAF_E_BASES_INVALID_SIGNATURE] Bases have invalid signature",
    "[ZAF_E_UPDATE_FAILED] Bases update failed",
};

// Nine names for the values 0 to 8, so 9 is the first to give the fallback. A new name belongs at
// the end unless the enumeration itself is renumbered.
constexpr const char* kStatusNames[] = {
    "NOT_SPAM",  "ERROR",          "SPAM",      "PROBABLE",    "AUTO_RESPONDER",
    "BLACKLISTED", "TRUSTED_SOURCE", "MASS_MAIL", "QUARANTINED",
};

constexpr const char* kOptionNames[] = {
    "HEURISTIC",
    "DMARC",
    "DNS_HEURISTIC",
    "LISTS",
    "ANTI_PHISHING",
    "IP_REPUTATION",
    "CLOUD",
    "VELTA",
    "REPUTATION_FILTERING",
    "GRAPHICAL_ANALYSIS",
    "ATTACHMENT_ANALYSIS",
    "OBSCENE_FILTRATION",
    "EASTERN_LANGUAGES_FILTRATION",
    "ZAF_PROVIDE_STATISTICS",
    "ANTI_SPAM",
    "CYRILLIC_FILTRATION",
};
// Catches a name added or dropped without changing the count in the header. It can't see two names
// swapped; the order is held only by the tests.
static_assert(std::size(kOptionNames) == kOptionCount);

constexpr const char* kListNames[] = {
    "WHITE_PHRASE", "BLACK_PHRASE", "WHITE_IP",  "BLACK_IP",
    "WHITE_EMAIL",  "BLACK_EMAIL",  "BLACK_SUR", "BLACK_DNS",
};
static_assert(std::size(kListNames) == kListCount);

// The nulls fill 4 to 7, so that the two proxy failures land on 8 and 9.
constexpr const char* kEventCodeNames[] = {
    "INVALID", "DATABASES_UPDATED", "DATABASES_UPDATE_FAILED", "NOTHING_TO_UPDATE",
    nullptr,   nullptr,             nullptr,                   nullptr,
    "PROXY_CONNECTION_FAILED",      "PROXY_AUTHORIZATION_FAILED",
};

constexpr const char* kSeverityNames[] = {"INVALID", "INFO", "ERROR"};

}  // namespace

const char* zaf_error_to_string(std::int32_t error)
{
    return Lookup(kErrorTexts, error, "[Unknown] Unknown ZAF SDK error code");
}

const char* zaf_status_to_string(std::int32_t status)
{
    return Lookup(kStatusNames, status, kUnknown);
}

const char* zaf_option_to_string(std::int32_t option)
{
    return Lookup(kOptionNames, option, kUnknown);
}

const char* zaf_list_type_to_string(std::int32_t list_type)
{
    return Lookup(kListNames, list_type, kUnknown);
}

const char* zaf_event_code_to_string(std::int32_t code)
{
    return Lookup(kEventCodeNames, code, kUnknown);
}

const char* zaf_event_severity_to_string(std::int32_t severity)
{
    return Lookup(kSeverityNames, severity, kUnknown);
}

}  // namespace zafsdk
