// What a host program reads of a scan's verdict through the library's result calls.
#pragma once

#include <string>
#include <vector>

#include "zafsdk/zafsdk.h"

namespace host_verdict {

// What a host program reads of a verdict.
struct Verdict {
    _zaf_status_t status = ERROR;
    int rating = -1;
    std::string method;
    std::vector<std::string> headers;
    std::vector<std::string> urls;
};

inline Verdict ReadVerdict(_zaf_status_t status, _zaf_check_result_t result)
{
    Verdict verdict;
    verdict.status = status;
    verdict.rating = ZAF_GetResultRating(result);
    const char* method = ZAF_GetResultMethod(result);
    verdict.method = method ? method : "<null>";
    int count = 0;
    const char** headers = ZAF_GetResultServiceHeaders(result, &count);
    for (int i = 0; headers && i < count; ++i)
        verdict.headers.push_back(headers[i]);
    const char** urls = nullptr;
    count = 0;
    if (ZAF_GetMessageUrls(result, &urls, &count) == ZAF_S_OK)
        for (int i = 0; urls && i < count; ++i)
            verdict.urls.push_back(urls[i]);
    return verdict;
}

}  // namespace host_verdict
