// The name texts of the C interface's enumerations, for traces and for host programs that log
// results. Each returns a static text; a value outside its table gives the table's fallback.
#pragma once

#include <cstdint>

namespace zafsdk {

// "[ZAF_S_OK] Operation completed successfully" ...; "[Unknown] Unknown ZAF SDK error code".
const char* zaf_error_to_string(std::int32_t error);
// "NOT_SPAM" ... "QUARANTINED"; "[UNKNOWN]".
const char* zaf_status_to_string(std::int32_t status);
// "HEURISTIC" ... "CYRILLIC_FILTRATION"; "[UNKNOWN]".
const char* zaf_option_to_string(std::int32_t option);
// "WHITE_PHRASE" ... "BLACK_DNS"; "[UNKNOWN]".
const char* zaf_list_type_to_string(std::int32_t list_type);
// "INVALID", "DATABASES_UPDATED", "DATABASES_UPDATE_FAILED", "NOTHING_TO_UPDATE",
// "PROXY_CONNECTION_FAILED", "PROXY_AUTHORIZATION_FAILED"; "[UNKNOWN]".
const char* zaf_event_code_to_string(std::int32_t code);
// "INVALID", "INFO", "ERROR"; "[UNKNOWN]".
const char* zaf_event_severity_to_string(std::int32_t severity);

// Number of detection-technology options and of lists.
constexpr std::int32_t kOptionCount = 16;
constexpr std::int32_t kListCount = 8;

}  // namespace zafsdk
