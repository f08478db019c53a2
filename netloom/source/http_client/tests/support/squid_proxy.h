// Squid on loopback as the proxy of the HTTP client's tests: started by the test on a port it
// found by binding, asking for Basic credentials (user "alice", password "secret"), NTLM ones
// (any user: a fake helper) or both, and stopped when the test is done. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "orx_test/temp_folder.h"

namespace http_test {

class SquidProxy {
public:
    enum Schemes { kBasic = 1, kNtlm = 2, kNtlmAndBasic = 3 };

    // Throws std::runtime_error when squid does not accept connections in time.
    explicit SquidProxy(Schemes schemes);
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;
    ~SquidProxy();

    std::uint16_t port() const { return port_; }
    // What squid logged.
    std::string Log() const;

private:
    orx_test::TempFolder folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace http_test
