#include "orx/exception.h"

namespace orx {

Exception::Exception(const Exception& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      sub_code_(other.sub_code_),
      nested_(other.nested_ ? other.nested_->Clone() : nullptr)
{
}

Exception::~Exception() = default;

void Exception::SetNested(const Exception& cause) { nested_.reset(cause.Clone()); }

}  // namespace orx
