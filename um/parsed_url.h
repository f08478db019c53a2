// A URL text split by a fixed grammar into scheme, authority (user info, host, port) and the
// rest, without copying it: the ranges are valid only as long as the text.
//
//     url         = [ scheme-part ] authority rest
//     scheme-part = [ scheme-name ] ':' '/'*
//     scheme-name = letter ( letter | digit | '+' | '-' )*
//     authority   = [ user-info '@' ] [ host ] [ ':' port ]
//     user-info   = ( any character except '/', '?', '#', '@' )*
//     host        = '[' ( any character except ']' )* ']'
//                 | ( any character except '/', '?', '#', ':' )*
//     port        = ( any character except '/', '?', '#' )*
//     rest        = any character*
//
// Repetitions are greedy and give nothing back. A rule that fails gives back the characters it
// read, but a range or a property that it set on the way stays set: the scheme name of
// "ab.cd/p" is "ab" although no ':' follows, and the user info range holds the text before the
// first '/', '?', '#' or '@' even when no '@' follows. Every text parses.
#pragma once

#include <cstdint>

#include "um/meta_string_impl.h"

namespace um {

template <class Iterator>
class ParsedURL {
public:
    struct Property {
        enum Type : std::uint32_t {
            // A scheme name followed by ':', or a ':' at the very start.
            Scheme = 0x01,
            // The scheme name rule read a '+' or a '-'.
            SchemeSign = 0x02,
            // A user info followed by '@'.
            UserInfo = 0x04,
            // A ':' followed the host.
            Port = 0x08,
            PortNotNumeric = 0x10,
            // The host is an IPv4 address (ParsedIP).
            HostIsIP = 0x20,
            // ... written with a hexadecimal or octal part, or with other than four parts.
            UnusualIP = 0x40,
        };
    };

    ParsedURL(Iterator begin, Iterator end);

    bool Has(typename Property::Type property) const { return (properties & property) != 0; }

    // Each range is empty and at the end of the text unless the grammar set it.
    MetaStringImpl<Iterator> scheme;      // without the ':'
    MetaStringImpl<Iterator> authority;   // user info with its '@', host, ':' and port
    MetaStringImpl<Iterator> userInfo;    // the text before the '@'
    MetaStringImpl<Iterator> host;        // brackets included
    MetaStringImpl<Iterator> port;        // the text after the ':' that follows the host
    MetaStringImpl<Iterator> rest;        // path, query and fragment
    // The '/' characters right after the scheme's ':'.
    std::uint32_t slashCount = 0;
    // Property::Type bits.
    std::uint32_t properties = 0;

private:
    Iterator ParseSchemePart(Iterator begin, Iterator end);
    Iterator ParseAuthority(Iterator begin, Iterator end);
    void TestHostIsIP();
};

extern template class ParsedURL<TextIterator>;
using ParsedTextURL = ParsedURL<TextIterator>;

}  // namespace um
