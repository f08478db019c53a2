/*
 * Checks the name functions against tables of value and text written out by hand, separate from
 * the ones in the code. ExpectNames runs one function over its rows, and each test adds values
 * just outside the enumeration to reach the fallback. Since the functions index by position, these
 * rows are what catches a name that is swapped or shifted, which the compile-time counts can't
 * see. A change to a name or its place has to be made here as well.
 */
#include "zafsdk/source/tables/names.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

struct NameRow {
    std::int32_t value;
    const char* name;
};

using NameFunction = const char* (*)(std::int32_t);

// Taking the function as a pointer lets one loop serve all the enumerations, as they share a
// signature.
void ExpectNames(NameFunction function, std::initializer_list<NameRow> rows)
{
    // EXPECT_STREQ compares the characters and not the addresses, and reports a null result as a
    // failure instead of reading it. The value is added to the message because all rows fail at
    // the same line.
    for (const NameRow& row : rows)
        EXPECT_STREQ(function(row.value), row.name) << "value " << row.value;
}

TEST(NamesTest, EveryErrorText)
{
    // The rows jump from 11 to 16, which proves that the texts after the reserved gap keep their
    // numbers. Wording counts to the letter, so even a small change of spelling in the table
    // fails.
    ExpectNames(zafsdk::zaf_error_to_string, {
        {0, "[ZAF_S_OK] Operation completed successfully"},
        {1, "[ZAF_S_TRUE] Operation result value is true"},
        {2, "[ZAF_S_FALSE] Operation result value is false"},
        {3, "[ZAF_S_NOTHING_TO_UPDATE] There are no changes, nothing to update"},
        {4, "[ZAF_E_FAILED] Operation has failed. See SDK traces for more details"},
        {5, "[ZAF_E_NOT_SUPPORTED] Operation is not supported in this mode"},
        {6, "[ZAF_E_BAD_PARAMETER] Invalid argument is provided. See SDK traces for more details"},
        {7, "[ZAF_E_NOT_INITIALIZED] SDK has not been initialized"},
        {8, "[ZAF_E_NO_MEMORY] No enough of RAM"},
        {9, "[ZAF_E_IO] I/O error occured. See SDK traces for more details"},
        {10, "[ZAF_E_BASES_CORRUPTED] Bases are corrupted"},
        {11, "[ZAF_E_CANCELED] Operation has been canceled"},
        {16, "[ZAF_E_TIMEOUT] Operation is timed out"},
        {17, "[ZAF_E_ALREADY_INITIALIZED] SDK has been already initialized"},
        {18, "[ZAF_E_FILE_NOT_FOUND] File specified does not exist"},
        {19, "[ZAF_E_ACCESS_DENIED] Access to file is denied"},
        {20, "[ZAF_E_SCANNING_QUEUE_FULL] Async scanning queue is full"},
        {21, "[ZAF_E_SERVICE_DISABLED] Required service is disabled in engine options"},
        {22, "[ZAF_E_ALREADY_STARTED] This operation has already started"},
        {23, "[ZAF_E_BASES_INVALID_SIGNATURE] Bases have invalid signature"},
        {24, "[ZAF_E_UPDATE_FAILED] Bases update failed"},
    });
    // The reserved values, past the end and negative values share one text.
    for (const std::int32_t value : {12, 13, 14, 15, 25, -1, INT_MIN, INT_MAX})
        EXPECT_STREQ(zafsdk::zaf_error_to_string(value), "[Unknown] Unknown ZAF SDK error code")
            << value;
}

TEST(NamesTest, StatusNames)
{
    // 8 is the last name and 9 the first value past the table; -1 covers the lower end.
    ExpectNames(zafsdk::zaf_status_to_string,
                {{0, "NOT_SPAM"}, {1, "ERROR"}, {2, "SPAM"}, {3, "PROBABLE"},
                 {4, "AUTO_RESPONDER"}, {5, "BLACKLISTED"}, {6, "TRUSTED_SOURCE"},
                 {7, "MASS_MAIL"}, {8, "QUARANTINED"}, {9, "[UNKNOWN]"}, {-1, "[UNKNOWN]"}});
}

TEST(NamesTest, OptionNames)
{
    // 16 equals kOptionCount, so a new option would need that row moved up along with the count.
    ExpectNames(zafsdk::zaf_option_to_string,
                {{0, "HEURISTIC"}, {1, "DMARC"}, {2, "DNS_HEURISTIC"}, {3, "LISTS"},
                 {4, "ANTI_PHISHING"}, {5, "IP_REPUTATION"}, {6, "CLOUD"}, {7, "VELTA"},
                 {8, "REPUTATION_FILTERING"}, {9, "GRAPHICAL_ANALYSIS"},
                 {10, "ATTACHMENT_ANALYSIS"}, {11, "OBSCENE_FILTRATION"},
                 {12, "EASTERN_LANGUAGES_FILTRATION"}, {13, "ZAF_PROVIDE_STATISTICS"},
                 {14, "ANTI_SPAM"}, {15, "CYRILLIC_FILTRATION"}, {16, "[UNKNOWN]"},
                 {-1, "[UNKNOWN]"}});
}

TEST(NamesTest, ListNames)
{
    // Names for white and black lists alternate up to 5, then two black ones follow, so an entry
    // put in the wrong place shows up as the wrong colour or kind.
    ExpectNames(zafsdk::zaf_list_type_to_string,
                {{0, "WHITE_PHRASE"}, {1, "BLACK_PHRASE"}, {2, "WHITE_IP"}, {3, "BLACK_IP"},
                 {4, "WHITE_EMAIL"}, {5, "BLACK_EMAIL"}, {6, "BLACK_SUR"}, {7, "BLACK_DNS"},
                 {8, "[UNKNOWN]"}, {-1, "[UNKNOWN]"}});
}

TEST(NamesTest, EventCodeNames)
{
    // 4 and 7 are the two ends of the reserved gap and must give the fallback like 10, which is
    // past the end. 8 and 9 show that the gap has the right length.
    ExpectNames(zafsdk::zaf_event_code_to_string,
                {{0, "INVALID"}, {1, "DATABASES_UPDATED"}, {2, "DATABASES_UPDATE_FAILED"},
                 {3, "NOTHING_TO_UPDATE"}, {4, "[UNKNOWN]"}, {7, "[UNKNOWN]"},
                 {8, "PROXY_CONNECTION_FAILED"}, {9, "PROXY_AUTHORIZATION_FAILED"},
                 {10, "[UNKNOWN]"}, {-1, "[UNKNOWN]"}});
}

TEST(NamesTest, SeverityNames)
{
    // Value 2 is "ERROR" here, while the scan statuses have that name at 1; the two enumerations
    // don't share numbers.
    ExpectNames(zafsdk::zaf_event_severity_to_string,
                {{0, "INVALID"}, {1, "INFO"}, {2, "ERROR"}, {3, "[UNKNOWN]"}, {-1, "[UNKNOWN]"}});
}

}  // namespace
