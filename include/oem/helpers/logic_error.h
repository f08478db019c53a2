// A logic error (a caller broke an operation's precondition) that carries its description and a
// result code for the code that turns it into a result.
#pragma once

#include <stdexcept>

#include "orx/result_codes.h"

namespace oem::helpers {

namespace except_info {
// The attached pieces of information, by the names under which they are attached.
struct Description_ {
    const char* text;
};
struct ResultT_ {
    orx::result_t code;
};
}  // namespace except_info

class LogicError : public std::logic_error {
public:
    LogicError(except_info::Description_ description, except_info::ResultT_ result)
        : std::logic_error(description.text), result_(result.code)
    {
    }

    const char* description() const noexcept { return what(); }
    orx::result_t result() const noexcept { return result_; }

private:
    orx::result_t result_;
};

}  // namespace oem::helpers
