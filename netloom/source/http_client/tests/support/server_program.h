// A server program of the tests (squid, nghttpd) on a port of 127.0.0.1 that the test chose:
// started with its output in a file, waited for until it accepts connections, and stopped with
// SIGTERM when the test is done. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "orx_test/program.h"

namespace http_test {

class ServerProgram {
public:
    // Throws std::runtime_error, with what the program wrote to `output_file`, when it does not
    // accept connections on `port` in time.
    ServerProgram(const orx_test::ProgramCommand& command, const std::string& output_file,
                  std::uint16_t port);
    ServerProgram(const ServerProgram&) = delete;
    ServerProgram& operator=(const ServerProgram&) = delete;
    ~ServerProgram();

private:
    pid_t pid_ = -1;
};

// The command of `program` with `arguments`, in the environment of the test.
orx_test::ProgramCommand ServerCommand(const std::string& program,
                                       std::vector<std::string> arguments);

}  // namespace http_test
