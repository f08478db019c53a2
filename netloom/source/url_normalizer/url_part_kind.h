// The numbers of the parts and separators of a URL, under which the URL splitter reports them
// and the URL storage records them.
#pragma once

#include <cstdint>

namespace UrlNorm {

enum class UrlPartKind : std::int32_t {
    // Without its ":".
    Scheme = 1,
    User = 2,
    Password = 3,
    // A bracketed literal keeps its "[" and "]".
    Host = 4,
    // As written; not checked to be a number.
    Port = 5,
    // From its first "/".
    Path = 6,
    // From its "?".
    Query = 7,
    // From its "#".
    Fragment = 8,
    // ":" or "://" after the scheme.
    SchemeSeparator = 9,
    // ":" between user and password, "@" at the end of the user information.
    UserInfoSeparator = 10,
    // ":" between host and port.
    PortSeparator = 11,
};

}  // namespace UrlNorm
