// Answers of the tests' own servers, as origins and as proxies.
#pragma once

#include <string>
#include <vector>

#include "loopback_http_server.h"

namespace http_test {

// "alice:secret" in base64, as a proxy receives it.
inline constexpr const char* kAliceBasic = "Proxy-Authorization: Basic YWxpY2U6c2VjcmV0";

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// An origin's answer.
inline Reply Answering(const ReceivedRequest&)
{
    return Respond(200, "OK", {"X-Answer: yes"}, "hi");
}

// A proxy that refuses every request with `headers`.
inline LoopbackHttpServer::Handler Refusing(std::vector<std::string> headers)
{
    return [headers](const ReceivedRequest&) {
        return Respond(407, "Proxy Authentication Required", headers);
    };
}

// A proxy that asks for alice's Basic credentials and answers itself once it has them.
inline Reply AskingForAlice(const ReceivedRequest& request)
{
    if (Has(request.head, kAliceBasic))
        return Respond(200, "OK", {}, "through the proxy");
    return Respond(407, "Proxy Authentication Required",
                   {"Proxy-Authenticate: Basic realm=\"test\""});
}

}  // namespace http_test
