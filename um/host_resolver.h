// What a URL checker asks about a host that is an IPv4 literal: the host names it stands for
// (for example from a reverse lookup). The caller of a check supplies one, or none.
#pragma once

#include <string>
#include <vector>

namespace um::easy {

class HostResolverI {
public:
    // The names of the IPv4 literal `host`, in the order the checker is to try them. What it
    // throws ends the check and reaches the check's caller.
    virtual std::vector<std::string> Resolve(const std::string& host) = 0;
    virtual ~HostResolverI() = default;
};

}  // namespace um::easy
