// A network namespace of the test's own for the cases that need chosen interfaces and a name
// service that answers nothing but its hosts file: loopback, a veth pair on 10.77.0.0/24 with
// the IPv6 address 2001:db8:77::1, and twelve bridges on 10.78.0.0/24 to 10.78.11.0/24 (more
// IPv4 interfaces than the first interface listing has room for). The hosts file names
// loopback.test (127.0.0.1) and far.test (10.78.11.9); the system resolver asks a DNS server on
// loopback that does not exist, so every other name fails at once and no query leaves the
// namespace.
#pragma once

#include <string>

namespace proxy_test {

// Runs the cases of this test program that `filter` selects (DISABLED_ cases included) inside
// the namespace, with the network, mount and process namespaces of their own: the program's exit
// status, or 90 to 95 when the namespace could not be set up.
int RunInProxyNamespace(const std::string& filter);

// Whether this process runs inside that namespace.
bool InsideProxyNamespace();

}  // namespace proxy_test
