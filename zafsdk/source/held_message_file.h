// The file in which the reputation-filtering store holds one message until its second check:
// six lines, each ended by a line feed (client address, client name, HELO name, MAIL FROM,
// the recipients joined by ';', the MD5 text), then the raw message bytes to the end of the
// file. The format is the store's own; files never outlive the run that wrote them.
#pragma once

#include <cstdint>
#include <string>

#include "orx/basic_string.h"
#include "orx/result_codes.h"
#include "zafsdk/source/common/message_source.h"

namespace zafsdk {

// What every failure to write or read a held file throws (ZAF_E_IO at the C interface).
constexpr orx::result_t kHeldFileError = static_cast<orx::result_t>(0xA0100002u);

// "zaf-rf-", the scan id in decimal padded with zeros to 10 digits, ".msg".
std::string HeldFileName(std::uint32_t scan_id);
// The held file of `scan_id` in `folder`.
std::string HeldFilePath(const std::string& folder, std::uint32_t scan_id);
// Whether a directory entry is one the store writes: longer than "zaf-rf-" and ".msg"
// together, beginning with the one and ending with the other.
bool IsStoredFileName(const orx::string_t& name);

// The six lines of `message`: CR and LF taken out of the texts, and ';' out of each recipient.
// The recipients are joined by ';', with one more ';' when the last of them is empty, so that
// every list reads back with as many recipients as it had.
std::string HeldFileHeader(const MessageEnvelope& message);

// Writes the header and the body as the file at `path`, readable by its owner only: under a
// temporary name of the same pattern beside it, then renamed into place, so a kill leaves
// either no file, the whole file or a temporary one that the next start removes with the
// others. Not synced to the disk: every start removes the held files, so it would only slow
// the scan that holds the store. A failure removes the temporary file and throws ResultCodeException
// kHeldFileError "Reputation Filtering: error writing file: '<path>'".
void WriteHeldFile(const std::string& path, const std::string& header, const std::string& body);

// Reads the held file at `path` into `message` (which comes empty). A file that cannot be read
// throws ResultCodeException kHeldFileError "error reading file: '<path>'"; a body whose MD5
// differs from the sixth line throws kHeldFileError "error reading file: '<path>': resulting
// body md5 does not match, file is corrupted". An address line that is no address leaves the
// message without one.
void LoadHeldFile(const std::string& path, MessageEnvelope& message);

}  // namespace zafsdk
