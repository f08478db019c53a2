// The bodies of the message calls of the C interface. Each throws what the call's frame maps
// into its result: a refusal as ResultCodeException with its code and text, an unknown handle
// as XInvalidHandle.
#pragma once

#include <cstdint>

#include "zafsdk/zafsdk.h"

namespace zafsdk {

// A new file message for the UTF-8 paths (the transcript path may be null): ZAF_S_OK with the
// handle stored through `message`, or ZAF_E_FILE_NOT_FOUND when the status of a path cannot be
// read. A path that is neither a regular file nor a link to one throws eInvalidArg with
// "smtpDataPath must point to file" or "messagePath must point to file", an empty message path
// "messagePath must not be empty".
std::int32_t PrepareFileMessage(_zaf_message_t* message, const char* message_path,
                                const char* smtp_data_path);

enum class EnvelopeText { kHeloName, kClientName, kMailFrom, kRecipient };

// Replaces the text (appends a recipient). A null or empty text throws eInvalidArg with
// "<name> is NULL or empty"; a message that a scan holds throws 0xA0100001.
void SetEnvelopeText(_zaf_message_t message, EnvelopeText which, const char* text);

// Sets the client address from 4 (family 4) or 16 (family 6) bytes in network order; a null
// address throws eInvalidArg "addr is NULL".
void SetEnvelopeAddress(_zaf_message_t message, std::uint32_t family, const unsigned char* address);

}  // namespace zafsdk
