// nghttpd on loopback: HTTP/2 over TLS (ALPN "h2") for the HTTP client's tests, with a
// certificate and key of the test's own, serving the files the test gives it; started on a port
// of 127.0.0.1 that the test chose and stopped when the test is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "loopback_http_server.h"
#include "orx_test/temp_folder.h"
#include "server_program.h"

namespace http_test {

class Http2Server {
public:
    // Each page is a file name (without folders) and its content. Throws std::runtime_error
    // when nghttpd does not start in time.
    Http2Server(const ServerIdentity& identity,
                const std::vector<std::pair<std::string, std::string>>& pages);

    // "https://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const;

private:
    orx_test::TempFolder folder_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProgram> program_;
};

}  // namespace http_test
