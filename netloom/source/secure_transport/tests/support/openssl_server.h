// openssl s_server on loopback as the peer of the module's client sessions: started by the test
// on a port it binds itself (the test reads the port from its output), with a certificate and key
// the test made, and stopped when the test is done; and the TCP connection over which a session's
// bytes travel to it, every wait bounded in time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "netloom/secure_transport.h"
#include "orx_test/temp_folder.h"
#include "test_certificates.h"

namespace netloom_test {

class OpensslServer {
public:
    // What the server answers on a connection.
    enum class Serving {
        kReversedLines,  // s_server -rev: each line echoed reversed
        kStatusPage,     // s_server -www: an HTTP/1.0 200 status page, then it closes
    };

    // s_server -rev for one connection, with `identity` and the `options` added; with
    // `client_authority` it asks for a client certificate and verifies it against that
    // authority. Throws std::runtime_error when it does not report its port in time.
    OpensslServer(const Identity& identity, const std::vector<std::string>& options,
                  const Identity* client_authority = nullptr);
    // s_server serving as `serving` says for `connections` connections, with `identity`.
    OpensslServer(const Identity& identity, Serving serving, int connections);
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;
    ~OpensslServer();

    std::uint16_t port() const { return port_; }
    std::string File(const std::string& name) const { return folder_.File(name); }
    // What it printed so far.
    std::string Output() const;

private:
    void Start(const Identity& identity, Serving serving, int connections,
               const std::vector<std::string>& options, const Identity* client_authority);

    orx_test::TempFolder folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

class LoopbackConnection {
public:
    // Connects to 127.0.0.1:`port`; throws std::runtime_error when it cannot.
    explicit LoopbackConnection(std::uint16_t port);
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    void Send(const std::vector<std::uint8_t>& bytes);
    // What arrives within `wait`; empty at the end of the stream or when nothing came.
    std::vector<std::uint8_t> Receive(std::chrono::milliseconds wait);

private:
    int socket_ = -1;
};

// The session's handshake with the bytes going over the connection: its last result.
orx::result_t HandshakeOver(netloom::ISecureSession& session, LoopbackConnection& connection);
// Sends `text` through the session and reads until `expected_length` bytes came back (or the
// peer stopped): what was read.
std::string ExchangeOver(netloom::ISecureSession& session, LoopbackConnection& connection,
                         const std::string& text, std::size_t expected_length);

}  // namespace netloom_test
