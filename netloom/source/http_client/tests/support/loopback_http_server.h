// A small HTTP and HTTPS server of the tests' own on 127.0.0.1, on a port the system chose:
// every request read whole (header block and a Content-Length body) is recorded and answered
// by the test's handler, which may also hold the connection without an answer or reset it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

struct ReceivedRequest {
    std::string method;
    std::string target;
    // The whole header block, request line included.
    std::string head;
    std::string body;
};

// What the server does with one request.
struct Reply {
    enum class After {
        kClose,     // the bytes, then the connection is closed
        kKeepOpen,  // the bytes, then the next request is read from the same connection
        kReset,     // the bytes, then the connection is reset (RST)
        kMute,      // no answer at all; the connection is held until the server stops
        kDrip,      // the bytes, then one byte a second until the server stops
    };
    std::string bytes;
    After after = After::kClose;
};

// A complete response: the status line, the header lines given (each "Name: value"),
// "Connection: close", a Content-Length and the body.
Reply Respond(int status, const std::string& reason, const std::vector<std::string>& headers = {},
              const std::string& body = {});

// The same, without "Connection: close": the next request may come on the same connection.
Reply RespondKeepingOpen(int status, const std::string& reason,
                         const std::vector<std::string>& headers = {},
                         const std::string& body = {});

// No answer: the connection is held until the server stops.
Reply NoAnswer();

// A port of 127.0.0.1 on which nothing listens (one the system just handed out and took back).
std::uint16_t ClosedPort();

// A certificate and key in PEM for the HTTPS server.
struct ServerIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    // HTTPS when `identity` is given.
    explicit LoopbackHttpServer(Handler handler, const ServerIdentity* identity = nullptr);
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    // Closes every connection and waits for the server's threads.
    ~LoopbackHttpServer();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string Url(const std::string& path) const;
    std::vector<ReceivedRequest> requests() const;
    int connections() const { return connections_.load(); }

private:
    struct Tls;

    void Accept();
    void Serve(int socket);

    Handler handler_;
    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace http_test
