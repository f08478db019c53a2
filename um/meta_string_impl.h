// A range of a text that is not copied: it is valid only as long as the text it points into.
#pragma once

#include <cstddef>
#include <string>

namespace um {

template <class Iterator>
struct MetaStringImpl {
    Iterator begin;
    Iterator end;

    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    std::string str() const { return std::string(begin, end); }
};

// The only iterator the library parses with.
using TextIterator = std::string::const_iterator;

}  // namespace um
