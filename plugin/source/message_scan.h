// The scan of one queued message file: the mail server's envelope lines, the SDK message and its
// scan, and the ADDHEADER reply built from the header template.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "zafsdk/zafsdk.h"

namespace mdxzaf {

struct queueItem_t;

// At most this much of a file is read.
constexpr size_t kMaxMessageFileSize = 32u * 1024 * 1024;

// The first min(file size, 32 MiB) bytes of the file and a zero byte after them, with the offset
// at which the message starts (after the envelope's empty line; 0 without an envelope or an end
// of it). Nothing, with `error` set to the failed step's errno, when the file cannot be read.
std::unique_ptr<char[]> ReadFile2(const char* path, size_t& messageOffset, size_t& size, int& error);

// Passes the envelope's P (sender), R (recipient) and S (client address) lines to the message.
void SubmitEnvelopeData(_zaf_message_t message, const char* text, size_t length);

// At most this much of an envelope value is counted in the statistics.
constexpr size_t kMaxReportNameLength = 98;

// Records the recipients (spam targets) and the S line (spam source, "Unknown" without one) of
// a message rated at or above AlertLevel.
void ParseEnvelope(const char* text, size_t length);

// Writes the item's ADDHEADER reply for the rating and counts its score.
void PrintResult(queueItem_t& item, int rating);

// Replaces every "^" followed by the digit n with the replacement; inserted text is not scanned
// again.
std::string& SubstStr(std::string& text, int n, const char* replacement);
// Appends the addition; none leaves the text as it is.
std::string& bufConcat(std::string& text, const char* addition);
// The value as "%d" text in the buffer (at least 12 bytes).
char* intToStr(int value, char* buffer);
// Copies at most n - 1 characters and always terminates the destination (n > 0).
char* strnncpy(char* destination, const char* source, size_t n);

// Scans the item's file, writes its reply and counts the scan.
void ScanFile(queueItem_t& item);

}  // namespace mdxzaf
