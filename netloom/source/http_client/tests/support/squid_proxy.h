// Squid on loopback as the proxy of the HTTP client's tests: started by the test on a port it
// found by binding, asking for Basic credentials (user "alice", password "secret"), NTLM ones
// (any user: a fake helper) or both, and stopped when the test is done; with kOnlyAlice every
// other user is asked for credentials again. Every wait is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orx_test/temp_folder.h"
#include "server_program.h"

namespace http_test {

class SquidProxy {
public:
    enum Schemes { kBasic = 1, kNtlm = 2, kNtlmAndBasic = 3, kOnlyAlice = 4 };

    // Throws std::runtime_error when squid does not accept connections in time.
    explicit SquidProxy(int schemes);
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;
    ~SquidProxy();

    std::uint16_t port() const { return port_; }
    // What squid logged.
    std::string Log() const;

private:
    orx_test::TempFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProgram> program_;
};

}  // namespace http_test
