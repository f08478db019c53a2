/*
 * Scans one queued file and answers its request. ScanFile loads the file with ReadFile2, which
 * also finds where the envelope ends; the envelope's addresses and the message after it go to the
 * engine, and the rating becomes a reply header in PrintResult. Messages at or above the alert
 * level have their envelope read a second time for the report lists. Scanning threads share
 * `engine` and `settings` without a lock here, so both must stay unchanged while a scan runs.
 */
#include "plugin/source/message_scan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "plugin/source/file_descriptor.h"
#include "plugin/source/output.h"
#include "plugin/source/program.h"
#include "plugin/source/scan_queue.h"
#include "plugin/source/sdk_errors.h"
#include "plugin/source/settings.h"
#include "plugin/source/statistics.h"

namespace mdxzaf {

namespace {

// The message starts after the envelope's first empty line, when the file has an envelope: an
// upper-case letter and a blank open it.
size_t MessageOffset(std::string_view text)
{
    // A file that starts directly with a header such as "From: x" has no blank as its second
    // character, so its message starts at 0.
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'Z' || text[1] != ' ') return 0;
    size_t end = text.find("\n\n");
    // For "P <a@b>\n\nHi" the empty line is found at 7 and the message starts at 9. The envelope
    // is then the first 9 bytes, line feeds included.
    if (end != std::string_view::npos) return end + 2;
    end = text.find("\r\n\r\n");
    return end != std::string_view::npos ? end + 4 : 0;
}

// The text between the first `open` from the line's third character on and the next `close`,
// both within the line; nothing when either is missing.
std::optional<std::string_view> Bracketed(std::string_view line, char open, char close)
{
    if (line.size() < 3) return std::nullopt;
    size_t start = line.find(open, 2);
    if (start == std::string_view::npos) return std::nullopt;
    size_t end = line.find(close, start + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return line.substr(start + 1, end - start - 1);
}

// Runs `use` on each line of the envelope (without its line feed).
template <class Use>
void ForEachEnvelopeLine(const char* text, size_t length, Use use)
{
    std::string_view envelope(text, length);
    while (!envelope.empty()) {
        size_t end = envelope.find('\n');
        // A last line without a line feed is passed on whole, since npos takes the rest. With CRLF
        // endings the carriage return stays on the line, and the callback has to deal with it.
        use(envelope.substr(0, end));
        if (end == std::string_view::npos) break;
        envelope.remove_prefix(end + 1);
    }
}

void SubmitAddress(_zaf_message_t message, const char* address)
{
    DebugMsg("IP='%s'\n", address);
    if (std::strchr(address, '.')) {
        unsigned char bytes[4];
        if (inet_pton(AF_INET, address, bytes) == 1)
            PrintError(ZAF_MessageSetIp4Address(message, bytes), "MessageSetIp4Address failed");
    } else {
        unsigned char bytes[16];
        if (inet_pton(AF_INET6, address, bytes) == 1)
            PrintError(ZAF_MessageSetIp6Address(message, bytes), "MessageSetIp6Address failed");
    }
}

// The microsecond part may be negative: from 10.9 s to 12.1 s it is 2000 - 800 = 1200 ms.
long ElapsedMs(const timeval& start, const timeval& end)
{
    long ms = static_cast<long>(end.tv_sec - start.tv_sec) * 1000 +
              static_cast<long>(end.tv_usec - start.tv_usec) / 1000;
    return ms < 0 ? 0 : ms;  // a clock set back counts as no time
}

}  // namespace

// Returns null with `error` set on failure; on success `error` is left as it was. The buffer holds
// `size` bytes plus a terminating zero, which bounds the string functions used on the envelope.
std::unique_ptr<char[]> ReadFile2(const char* path, size_t& messageOffset, size_t& size, int& error)
{
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        error = errno;
        return nullptr;
    }
    size_t wanted = status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
    // Only the first kMaxMessageFileSize bytes of a larger file are read and scanned.
    if (wanted > kMaxMessageFileSize) wanted = kMaxMessageFileSize;
    // Without nothrow a failed allocation would throw out of the scanning thread; this way it
    // becomes a FAILURE reply with ENOMEM.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[wanted + 1]);
    if (!buffer) {
        error = ENOMEM;
        return nullptr;
    }
    size_t got = 0;
    // read may deliver less than asked for, so it is repeated until all is there, and a call
    // interrupted by a signal is tried again.
    while (got < wanted) {
        ssize_t n = ::read(file.get(), buffer.get() + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return nullptr;
        }
        if (n == 0) break;  // the file shrank meanwhile: what is there is the message
        got += static_cast<size_t>(n);
    }
    buffer[got] = '\0';
    size = got;
    messageOffset = MessageOffset(std::string_view(buffer.get(), got));
    return buffer;
}

// A length of 0, for a file without an envelope, yields no lines and submits nothing.
void SubmitEnvelopeData(_zaf_message_t message, const char* text, size_t length)
{
    char value[1023];
    ForEachEnvelopeLine(text, length, [&](std::string_view line) {
        const char kind = line.empty() ? '\0' : line[0];
        if (kind != 'P' && kind != 'R' && kind != 'S') return;
        std::optional<std::string_view> between = kind == 'S' ? Bracketed(line, '[', ']') : Bracketed(line, '<', '>');
        // Skips the empty sender "<>" and one-character texts.
        if (!between || between->size() < 2) return;
        // The limit counts the terminator: 5 characters are copied with a limit of 6. Texts too
        // long for the buffer are cut to 1022 characters.
        strnncpy(value, between->data(), between->size() < sizeof value ? between->size() + 1 : sizeof value);
        if (kind == 'P') {
            PrintError(ZAF_MessageSetMailFrom(message, value), "MessageSetMailFrom failed");
            DebugMsg("from='%s'\n", value);
        } else if (kind == 'R') {
            PrintError(ZAF_MessageAddRecipient(message, value), "MessageAddRecipient failed");
            DebugMsg("rcpt='%s'\n", value);
        } else if (std::strcmp(value, "0.0.0.0") != 0) {
            SubmitAddress(message, value);
        }
    });
}

// Adds every bracketed recipient and the source of one message to the report lists. The source
// name is the whole rest of the "S" line, not just the bracketed address that SubmitEnvelopeData
// takes.
void ParseEnvelope(const char* text, size_t length)
{
    char name[kMaxReportNameLength + 1];
    bool hasSource = false;
    ForEachEnvelopeLine(text, length, [&](std::string_view line) {
        if (line.empty()) return;
        if (line[0] == 'R') {
            if (std::optional<std::string_view> recipient = Bracketed(line, '<', '>')) {
                strnncpy(name, recipient->data(), std::min(recipient->size() + 1, sizeof name));
                ReportAddItem(reportTargetList, name, 1);
            }
        } else if (line[0] == 'S') {
            // A bare "S" line has an empty rest, which still points into the envelope.
            std::string_view source = line.substr(std::min<size_t>(2, line.size()));
            if (!source.empty() && source.back() == '\r') source.remove_suffix(1);
            strnncpy(name, source.data(), std::min(source.size() + 1, sizeof name));
            ReportAddItem(reportSourceList, name, 1);
            hasSource = true;
        }
    });
    // Without any "S" line the message still counts in the source list, under a fixed name.
    if (!hasSource) ReportAddItem(reportSourceList, "Unknown", 1);
}

// Replaces each "^n" in place; n must be a single digit. A null replacement removes the marker.
std::string& SubstStr(std::string& text, int n, const char* replacement)
{
    const char digit = static_cast<char>('0' + n);
    const size_t inserted = replacement ? std::strlen(replacement) : 0;
    for (size_t at = 0; (at = text.find('^', at)) != std::string::npos;) {
        if (at + 1 < text.size() && text[at + 1] == digit) {
            text.replace(at, 2, replacement ? replacement : "", inserted);
            // Continues behind the inserted text, so a marker inside the replacement is not
            // expanded by this call and the loop comes to an end. "a^1b" with "xyz" becomes
            // "axyzb" and the search goes on at 4.
            at += inserted;
        } else {
            ++at;
        }
    }
    return text;
}

std::string& bufConcat(std::string& text, const char* addition)
{
    if (addition) text += addition;
    return text;
}

char* intToStr(int value, char* buffer)
{
    // 12 bytes hold the longest int, "-2147483648", and its terminator; the caller's buffer must
    // be that large.
    std::snprintf(buffer, 12, "%d", value);
    return buffer;
}

// n is the size of the destination with its terminator and must be at least 1, as n - 1 would wrap
// at 0. The source needs no terminator within the first n - 1 bytes, and unlike strncpy the result
// is always terminated.
char* strnncpy(char* destination, const char* source, size_t n)
{
    size_t length = strnlen(source, n - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return destination;
}

void PrintResult(queueItem_t& item, int rating)
{
    const int score = rating < 0 ? 0 : rating > kMaxScore ? kMaxScore : rating;
    // Works on a copy, because the template in the settings serves every scan.
    std::string text = settings.pMainHeader;
    char number[12];
    std::snprintf(number, sizeof number, "%3d", score);
    SubstStr(text, 1, number);
    // Counts the leading range limits below the score: limits 10, 20, 30 and score 20 give one X,
    // as a score equal to a limit does not pass it.
    int barLength = 0;
    while (barLength < settings.nScoreRanges && settings.scoreRange[barLength] < score) ++barLength;
    CountScore(score);
    SubstStr(text, 2, std::string(static_cast<size_t>(barLength), 'X').c_str());
    if (score >= settings.alertLevel) {
        // Appends two characters, a backslash and an e, between the main and the alert header.
        bufConcat(text, "\\e");
        bufConcat(text, settings.pAlertHeader.c_str());
    }
    ReplyFor(item, " ADDHEADER \"" + text + "\"\n");
}

void ScanFile(queueItem_t& item)
{
    timeval start;
    gettimeofday(&start, nullptr);
    size_t offset = 0;
    size_t size = 0;
    int error = 0;
    std::unique_ptr<char[]> buffer = ReadFile2(item.path, offset, size, error);
    if (!buffer) {
        ReplyFor(item, FormatText(" FAILURE Unable to access file: %s, errno=%d\n", item.path, error));
    } else {
        // Both stay 0 when their creation fails, so that the later calls fail cleanly.
        _zaf_message_t message = 0;
        _zaf_check_result_t result = 0;
        PrintError(ZAF_PrepareMessage(&message, buffer.get() + offset, static_cast<uint32_t>(size - offset)),
                   "PrepareMessage failed");
        // The offset doubles as the envelope's length, since the envelope is all that lies before
        // the message.
        SubmitEnvelopeData(message, buffer.get(), offset);
        ZAF_ScanMessage(engine, message, &result);
        int rating = ZAF_GetResultRating(result);
        if (rating >= settings.alertLevel) ParseEnvelope(buffer.get(), offset);
        PrintResult(item, rating);
        PrintError(ZAF_DestroyCheckResult(result), "DestroyCheckResult failed");
        PrintError(ZAF_DestroyMessage(message), "DestroyMessage failed");
        // The message was prepared from a pointer into this buffer, so the memory is released only
        // after the message is destroyed.
        buffer.reset();
    }
    timeval end;
    gettimeofday(&end, nullptr);
    // Files that could not be read are counted as scans too, with the time the attempt took.
    CountScan(static_cast<unsigned long>(ElapsedMs(start, end)));
}

}  // namespace mdxzaf
