/*
 * Runs nghttpd as a child program for one test: the constructor writes the pages, certificate and
 * key to a temporary folder, picks a port and starts the program with them.
 */
#include "http2_server.h"

#include <sys/stat.h>

#include <fstream>

#include "test_paths.h"

namespace http_test {

Http2Server::Http2Server(const ServerIdentity& identity,
                         const std::vector<std::pair<std::string, std::string>>& pages)
{
    // The pages get a folder of their own, so the key beside it is not served.
    const std::string pages_folder = folder_.File("pages");
    ::mkdir(pages_folder.c_str(), 0755);
    for (const auto& [name, content] : pages)
        std::ofstream(pages_folder + "/" + name, std::ios::binary) << content;
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the program starts.
    std::ofstream(folder_.File("server.pem"), std::ios::binary) << identity.certificate_pem;
    std::ofstream(folder_.File("server.key"), std::ios::binary) << identity.key_pem;
    port_ = ClosedPort();
    program_ = std::make_unique<ServerProgram>(
        ServerCommand(test_paths::kNghttpdProgram,
                      {"nghttpd", "-a", "127.0.0.1", "-d", pages_folder, std::to_string(port_),
                       folder_.File("server.key"), folder_.File("server.pem")}),
        folder_.File("output"), port_);
}

std::string Http2Server::Url(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace http_test
