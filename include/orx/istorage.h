// A storage: a tree of named nodes, each with an ordered list of child nodes and a set of named
// values held as text.
#pragma once

#include <cstdint>

#include "orx/iobject.h"

namespace orx {

class IValueTextConverter;
class Variant;

// Names are 8-bit and zero-terminated. A node returned through an out-parameter carries one
// reference for the caller. Indexes are positions at the moment of the call. No operation lets
// an exception out: each returns the code the failure maps to.
//
// Buffer protocol of GetName, GetChildName and GetValueName, for a text of length L: a null
// buffer gives *size = L + 1 and 0; a buffer of at least L + 1 bytes receives the text and its
// zero, *size = L and 0; a smaller buffer gives eBufferTooSmall (whether *size changes depends
// on the storage, so size the buffer with a null-buffer call first).
class IStorage : public IObject {
public:
    static constexpr iid_t interface_id = 0xFCBEDE64;

    virtual result_t CreateChild(const char* name, IStorage** child) = 0;
    // Removes the first child of that name.
    virtual result_t DeleteChild(const char* name) = 0;
    // Opens the first child of that name.
    virtual result_t OpenChild(const char* name, IStorage** child) = 0;
    virtual result_t GetName(char* buffer, std::uint32_t* size) = 0;
    virtual result_t GetChildCount(std::uint32_t* count) = 0;
    virtual result_t GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size) = 0;
    virtual result_t OpenChildAt(std::uint32_t index, IStorage** child) = 0;
    virtual result_t GetValueCount(std::uint32_t* count) = 0;
    virtual result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) = 0;
    // Stores the value's text under the name; an empty Variant removes the value. A non-null
    // converter replaces the storage's own conversion.
    virtual result_t SetValue(const char* name, const Variant* value,
                              IValueTextConverter* converter) = 0;
    // Converts the stored text to the type of the Variant's tag (through the pointer of a
    // by-reference tag); tag 0 asks for the text itself.
    virtual result_t GetValue(const char* name, Variant* value,
                              IValueTextConverter* converter) = 0;
    virtual result_t GetValueAt(std::uint32_t index, Variant* value,
                                IValueTextConverter* converter) = 0;
    // Writes the whole document to its target, from any node.
    virtual result_t Commit() = 0;

protected:
    ~IStorage() = default;
};

}  // namespace orx
