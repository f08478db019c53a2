// Mappings between the framework's result codes and the C interface's results, and the texts of
// the updater's own codes.
#pragma once

#include <cstdint>

#include "orx/basic_string.h"
#include "orx/result_codes.h"

namespace zafsdk {

// A framework result code as a _zaf_error_t value; codes without a row of their own (out of
// memory and unexpected among them) give ZAF_E_FAILED.
std::int32_t result_to_zaf_error(orx::result_t code);

// The value of a system error (an errno number) as a framework result code; values outside
// 0..131 give eUnspecifiedError.
orx::result_t system_error_to_result(int error_value);

// The status of the URL-mask check factory as a framework result code (compared unsigned, so a
// negative status is an unknown one).
orx::result_t url_mask_status_to_result(std::uint32_t status);

// The text of an updater result code: its own texts for the updater's codes, the framework text
// for any other code. Throws std::bad_alloc when memory runs out.
orx::string_t update_result_text(orx::result_t code);

}  // namespace zafsdk
