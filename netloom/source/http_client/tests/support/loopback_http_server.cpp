#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace http_test {

namespace {

// How often a waiting connection looks at the stop flag.
constexpr int kPollMilliseconds = 20;

// Searches a lower-case copy, whose positions match the original. The leading line break keeps a
// name such as X-Content-Length from matching. The text searched for is 17 characters long, so for
// "Content-Length: 12" the parse starts at " 12", skips the space and gives 12. Without the header
// the length is 0.
std::size_t ContentLength(const std::string& head)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
}

// Matches letter case exactly, unlike the length lookup above.
bool Contains(const std::string& head, const char* text)
{
    return head.find(text) != std::string::npos;
}

}  // namespace

Reply Respond(int status, const std::string& reason, const std::vector<std::string>& headers,
              const std::string& body)
{
    // Works on a copy, so the caller's headers stay as they were.
    std::vector<std::string> closing = headers;
    closing.push_back("Connection: close");
    Reply reply = RespondKeepingOpen(status, reason, closing, body);
    // The server closes after the answer unless the test keeps the connection.
    reply.after = Reply::After::kClose;
    return reply;
}

Reply RespondKeepingOpen(int status, const std::string& reason,
                         const std::vector<std::string>& headers, const std::string& body)
{
    Reply reply;
    reply.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& header : headers)
        reply.bytes += header + "\r\n";
    // The length comes from the body, so callers leave that header out of their list; a body of
    // "hi" gives "Content-Length: 2". The headers are passed without line ends.
    reply.bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    reply.after = Reply::After::kKeepOpen;
    return reply;
}

Reply NoAnswer()
{
    Reply reply;
    reply.after = Reply::After::kMute;
    return reply;
}

std::uint16_t ClosedPort()
{
    // The system picks an unused port for this short-lived server. The number is copied out before
    // the destructor closes the listener, so nothing of ours listens on it when the caller gets
    // it.
    LoopbackHttpServer closed([](const ReceivedRequest&) { return Reply(); });
    return closed.port();
}

struct LoopbackHttpServer::Tls {
    SSL_CTX* context = nullptr;
    // Accepts a null context, so this also works when the server's constructor throws early.
    ~Tls() { SSL_CTX_free(context); }
};

// One connection, plain or TLS, whose reads give up when the server stops.
class Connection {
public:
    // Takes over the socket and closes it in the destructor. A null context means a plain
    // connection. The caller must check failed() before reading or writing.
    Connection(int socket, SSL_CTX* context, const std::atomic<bool>& stopping)
        : socket_(socket), stopping_(stopping)
    {
        if (!context)
            return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, socket_);
        // The handshake runs on the blocking socket; a client that stops mid-way closes it.
        if (SSL_accept(ssl_) != 1)
            failed_ = true;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (ssl_) {
            // OpenSSL does not allow a shutdown after a failed handshake, and a reset connection
            // is meant to end without a closing message.
            if (!failed_ && !reset_)
                SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        // SSL_set_fd does not hand over the socket, so freeing the session leaves it open.
        close(socket_);
    }

    bool failed() const { return failed_; }

    // Some bytes appended to `into`; false at the end of the stream or when the server stops.
    bool Read(std::string& into)
    {
        while (!stopping_.load()) {
            // OpenSSL may already hold decrypted bytes that poll cannot see on the socket; waiting
            // then could stall although data is ready.
            if (!ssl_ || SSL_pending(ssl_) == 0) {
                pollfd descriptor = {socket_, POLLIN, 0};
                const int ready = poll(&descriptor, 1, kPollMilliseconds);
                // Nothing came within the interval, so the stop flag is looked at again.
                if (ready == 0)
                    continue;
                if (ready < 0)
                    return false;
            }
            char buffer[4096];
            const int got = ssl_ ? SSL_read(ssl_, buffer, sizeof(buffer))
                                 : static_cast<int>(recv(socket_, buffer, sizeof(buffer), 0));
            if (got <= 0)
                return false;
            into.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        return false;
    }

    void Write(const std::string& bytes)
    {
        // One call may take only part of the bytes, so the loop goes on from where the last one
        // ended. An error ends it quietly, as the client may have hung up.
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL makes a send to a closed connection return an error where SIGPIPE would
            // by default end the test program.
            const int wrote =
                ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                     : static_cast<int>(send(socket_, bytes.data() + done, bytes.size() - done,
                                             MSG_NOSIGNAL));
            if (wrote <= 0)
                return;
            done += static_cast<std::size_t>(wrote);
        }
    }

    // Closing now sends RST instead of FIN.
    void ResetOnClose()
    {
        reset_ = true;
        // Lingering switched on with a time of zero makes close drop the connection at once.
        linger hard = {1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }

    void DripUntilStop()
    {
        constexpr auto kDripInterval = std::chrono::seconds(1);
        auto next = std::chrono::steady_clock::now();
        while (!stopping_.load()) {
            // The first byte goes out immediately, then one each second. The sleep is only 20 ms
            // long, so a stop is noticed well before the next byte is due.
            if (std::chrono::steady_clock::now() >= next) {
                Write("x");
                // Counted from the previous due time and not from now, so delays do not add up.
                next += kDripInterval;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
    }

    // Reads and discards what arrives, so the thread also ends when the client closes the
    // connection.
    void HoldUntilStop()
    {
        while (!stopping_.load()) {
            std::string ignored;
            if (!Read(ignored))
                return;
        }
    }

private:
    const int socket_;
    // Refers to the server's own flag, which stays valid because the server joins its connection
    // threads before it goes.
    const std::atomic<bool>& stopping_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
    bool reset_ = false;
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const ServerIdentity* identity)
    : handler_(std::move(handler))
{
    if (identity) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        BIO* certificate = BIO_new_mem_buf(identity->certificate_pem.data(),
                                           static_cast<int>(identity->certificate_pem.size()));
        X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
        BIO_free(certificate);
        BIO* key_bio = BIO_new_mem_buf(identity->key_pem.data(),
                                       static_cast<int>(identity->key_pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        // The context takes its own references to the certificate and key, so ours are freed below
        // in either case. Both free functions accept null, which lets them run before the check.
        const bool usable = x509 && key && SSL_CTX_use_certificate(tls_->context, x509) == 1 &&
                            SSL_CTX_use_PrivateKey(tls_->context, key) == 1;
        X509_free(x509);
        EVP_PKEY_free(key);
        if (!usable)
            throw std::runtime_error("test server identity not usable");
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname below reads the choice back.
    address.sin_port = 0;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, 16) != 0)
        throw std::runtime_error("test server cannot listen");
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener and the TLS context, and because a throw
    // above must not leave a thread running.
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The order matters: the flag ends the waits, joining the acceptor stops the thread list from
    // growing, and the listener is closed only when nobody polls it any more.
    stopping_.store(true);
    acceptor_.join();
    for (std::thread& thread : threads_)
        thread.join();
    close(listener_);
}

std::string LoopbackHttpServer::Url(const std::string& path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::Accept()
{
    while (!stopping_.load()) {
        pollfd descriptor = {listener_, POLLIN, 0};
        if (poll(&descriptor, 1, kPollMilliseconds) <= 0)
            continue;
        const int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            continue;
        // Counted before the handshake, so a TLS client that fails it is included.
        connections_.fetch_add(1);
        // Only this thread adds to the list; the destructor joins them after this one.
        threads_.emplace_back([this, accepted] { Serve(accepted); });
    }
}

void LoopbackHttpServer::Serve(int socket)
{
    // The handshake runs here on the connection's own thread, so a slow client does not hold up
    // the acceptor.
    Connection connection(socket, tls_ ? tls_->context : nullptr, stopping_);
    if (connection.failed())
        return;
    // Lives across requests: bytes read past the end of one request are the start of the next.
    std::string input;
    for (;;) {
        std::size_t head_end;
        while ((head_end = input.find("\r\n\r\n")) == std::string::npos)
            if (!connection.Read(input))
                return;
        ReceivedRequest request;
        // The 4 takes in the blank line that ends the head.
        request.head = input.substr(0, head_end + 4);
        input.erase(0, head_end + 4);
        const std::size_t method_end = request.head.find(' ');
        request.method = request.head.substr(0, method_end);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so 6 - 3 - 1 = 2 characters from
        // position 4 give "/a".
        request.target = request.head.substr(
            method_end + 1, request.head.find(' ', method_end + 1) - method_end - 1);
        const std::size_t body_size = ContentLength(request.head);
        // A client that sends this header may hold its body back until it sees the interim answer.
        if (body_size > 0 && Contains(request.head, "Expect: 100-continue"))
            connection.Write("HTTP/1.1 100 Continue\r\n\r\n");
        while (input.size() < body_size)
            if (!connection.Read(input))
                return;
        request.body = input.substr(0, body_size);
        input.erase(0, body_size);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Logged before the handler runs, so a client that has its answer finds its request in
            // the log. The lock ends before the handler, which may take its time.
            requests_.push_back(request);
        }
        const Reply reply = handler_(request);
        if (reply.after == Reply::After::kMute) {
            connection.HoldUntilStop();
            return;
        }
        connection.Write(reply.bytes);
        if (reply.after == Reply::After::kDrip) {
            connection.DripUntilStop();
            return;
        }
        // Set after the answer has been written; the reset itself comes when the connection object
        // is destroyed on return.
        if (reply.after == Reply::After::kReset)
            connection.ResetOnClose();
        if (reply.after != Reply::After::kKeepOpen)
            return;
    }
}

}  // namespace http_test
