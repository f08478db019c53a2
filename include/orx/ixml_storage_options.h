// Per-node options of the XML storage.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

// Bit 0: a node's own text is written as a CDATA section when it holds a character that would
// otherwise be escaped and no "]]>".
constexpr std::uint32_t kXmlWriteTextAsCData = 0x1;

// Options belong to one node object; a child opened later copies its parent's current value.
class IXmlStorageOptions : public IObject {
public:
    static constexpr iid_t interface_id = 0x7CE0C413;

    virtual result_t GetOptions(std::uint32_t* options) = 0;
    virtual result_t SetOptions(std::uint32_t options) = 0;

protected:
    ~IXmlStorageOptions() = default;
};

}  // namespace orx
