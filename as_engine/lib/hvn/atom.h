// The base of every cloud record and element: the binary and text coding operations and the
// state that lets a decoder continue across input pieces.
#pragma once

#include <cstdint>

#include "hvn/code_result.h"

namespace hvn {

// All zero while no decode is in progress.
struct CodingState {
    std::uint16_t step = 0;
    std::uint64_t position = 0;   // index of the element being decoded, bytes received so far
    std::uint64_t remaining = 0;  // elements or bytes still expected

    bool idle() const { return step == 0 && position == 0 && remaining == 0; }
};

class Atom {
public:
    Atom() = default;
    // A copy carries the coding state.
    Atom(const Atom&) = default;
    virtual ~Atom();

    virtual CodeResult Encode(WriteCallback writer, void* user_data) const;
    virtual CodeResult Decode(const void* bytes, std::uint64_t length);
    virtual CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                                const char* name) const;
    virtual CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                                 const char* name) const;
    virtual void ResetCodingState();
    virtual const char* TypeName() const;

    const CodingState& coding_state() const { return state_; }

protected:
    Atom& operator=(const Atom&) = default;
    void ClearCodingState() { state_ = CodingState{}; }

    CodingState state_;
};

}  // namespace hvn
