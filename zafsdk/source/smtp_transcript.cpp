#include "zafsdk/source/smtp_transcript.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "oem/helpers/qd_sdk/to_string.h"
#include "oem/helpers/qd_sdk/utils.h"
#include "orx/trace_message.h"
#include "zafsdk/source/ip_address.h"

namespace zafsdk {
namespace {

// Each line is matched, whole and ignoring case, against
//
//   (DATA)|(HELO +(.+))|(EHLO +(.+))|(MAIL FROM: *(.+))|(RCPT TO: *(.+))|
//   (250.*hello ([a-zA-Z_.-]+)( +\[([0-9a-f.:]+)\])?).*|(250.+\[([0-9a-f.:]+)\]).*
//
// with '.' matching any byte but a line feed. The expression is matched here by hand, one
// alternative after the other as a backtracking engine tries them and with the groups such an
// engine captures, but in time linear in the line and without recursion, so that no line of an
// outside transcript can exhaust the stack or the processor.

enum class LineKind { kNone, kData, kHeloName, kMailFrom, kRecipient, kClientName, kAddress };

struct LineMatch {
    LineKind kind = LineKind::kNone;
    // The HELO name, sender, recipient or client name.
    std::string_view text;
    // The bracketed address of a 250 reply, when it has one.
    std::optional<std::string_view> address;
};

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `prefix` is lower case.
bool StartsWithNoCase(std::string_view line, std::size_t at, std::string_view prefix)
{
    if (line.size() - std::min(at, line.size()) < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(line[at + i]) != prefix[i])
            return false;
    return true;
}

bool IsNameChar(char c)
{
    const char lower = Lower(c);
    return (lower >= 'a' && lower <= 'z') || c == '_' || c == '.' || c == '-';
}

bool IsAddressChar(char c)
{
    const char lower = Lower(c);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f') || c == '.' || c == ':';
}

// " +(.+)" (at least one blank) or " *(.+)" on `rest`: the greedy blanks give back the last one
// when nothing else follows them.
std::optional<std::string_view> BlanksThenText(std::string_view rest, std::size_t least_blanks)
{
    const std::size_t blanks = std::min(rest.find_first_not_of(' '), rest.size());
    if (blanks < least_blanks)
        return std::nullopt;
    if (blanks < rest.size())
        return rest.substr(blanks);
    if (blanks > least_blanks)
        return rest.substr(blanks - 1);
    return std::nullopt;
}

LineMatch Command(LineKind kind, std::optional<std::string_view> text)
{
    LineMatch match;
    if (text) {
        match.kind = kind;
        match.text = *text;
    }
    return match;
}

// "250.*hello ([a-zA-Z_.-]+)( +\[([0-9a-f.:]+)\])?.*": the greedy ".*" stops at the last
// "hello " that a name character follows.
LineMatch HelloReply(std::string_view line)
{
    constexpr std::string_view kHello = "hello ";
    constexpr std::size_t kFirst = 3;
    if (line.size() < kFirst + kHello.size() + 1)
        return {};
    std::size_t at = line.size() - kHello.size() - 1;
    while (!(StartsWithNoCase(line, at, kHello) && IsNameChar(line[at + kHello.size()]))) {
        if (at == kFirst)
            return {};
        --at;
    }
    const std::size_t name_begin = at + kHello.size();
    std::size_t name_end = name_begin;
    while (name_end < line.size() && IsNameChar(line[name_end]))
        ++name_end;
    LineMatch match;
    match.kind = LineKind::kClientName;
    match.text = line.substr(name_begin, name_end - name_begin);

    std::size_t bracket = name_end;
    while (bracket < line.size() && line[bracket] == ' ')
        ++bracket;
    if (bracket == name_end || bracket >= line.size() || line[bracket] != '[')
        return match;
    std::size_t address_end = bracket + 1;
    while (address_end < line.size() && IsAddressChar(line[address_end]))
        ++address_end;
    if (address_end > bracket + 1 && address_end < line.size() && line[address_end] == ']')
        match.address = line.substr(bracket + 1, address_end - bracket - 1);
    return match;
}

// "250.+\[([0-9a-f.:]+)\].*": the greedy ".+" stops at the last bracketed address.
LineMatch BracketReply(std::string_view line)
{
    constexpr std::size_t kFirstBracket = 4;
    for (std::size_t bracket = line.size(); bracket-- > kFirstBracket;) {
        if (line[bracket] != '[')
            continue;
        std::size_t end = bracket + 1;
        while (end < line.size() && IsAddressChar(line[end]))
            ++end;
        if (end > bracket + 1 && end < line.size() && line[end] == ']') {
            LineMatch match;
            match.kind = LineKind::kAddress;
            match.address = line.substr(bracket + 1, end - bracket - 1);
            return match;
        }
    }
    return {};
}

LineMatch MatchLine(std::string_view line)
{
    if (line.find('\n') != std::string_view::npos)
        return {};
    if (line.size() == 4 && StartsWithNoCase(line, 0, "data"))
        return Command(LineKind::kData, line);
    if (StartsWithNoCase(line, 0, "helo") || StartsWithNoCase(line, 0, "ehlo"))
        return Command(LineKind::kHeloName, BlanksThenText(line.substr(4), 1));
    if (StartsWithNoCase(line, 0, "mail from:"))
        return Command(LineKind::kMailFrom, BlanksThenText(line.substr(10), 0));
    if (StartsWithNoCase(line, 0, "rcpt to:"))
        return Command(LineKind::kRecipient, BlanksThenText(line.substr(8), 0));
    if (!StartsWithNoCase(line, 0, "250"))
        return {};
    const LineMatch hello = HelloReply(line);
    return hello.kind != LineKind::kNone ? hello : BracketReply(line);
}

// False once the line ends the transcript.
bool ApplyLine(orx::ITracer* tracer, std::string_view line, SmtpTranscriptData& out)
{
    const LineMatch match = MatchLine(line);
    switch (match.kind) {
    case LineKind::kNone:
        break;
    case LineKind::kData:
        return false;
    case LineKind::kHeloName:
        out.helo_name.assign(match.text);
        break;
    case LineKind::kMailFrom:
        out.mail_from.assign(match.text);
        break;
    case LineKind::kRecipient:
        out.recipients.emplace_back(match.text);
        break;
    case LineKind::kClientName:
        out.client_name.assign(match.text);
        [[fallthrough]];
    case LineKind::kAddress:
        if (match.address)
            ParseIpAddressText(tracer, *match.address, out);
        break;
    }
    return true;
}

}  // namespace

void LoadSmtpTranscript(orx::ITracer* tracer, const std::string& path, SmtpTranscriptData& out)
{
    const std::string bytes = qd_sdk::ReadFileToString(qd_sdk::FromUtf8StdString(path));
    ParseSmtpTranscript(tracer, bytes.data(), bytes.size(), out);
}

void ParseSmtpTranscript(orx::ITracer* tracer, const char* bytes, std::size_t size,
                         SmtpTranscriptData& out)
{
    const std::string_view transcript(bytes, size);
    std::size_t begin = 0;
    while (begin < transcript.size()) {
        const std::size_t end = std::min(transcript.find("\r\n", begin), transcript.size());
        if (!ApplyLine(tracer, transcript.substr(begin, end - begin), out))
            return;
        begin = end + 2;
    }
}

void ParseIpAddressText(orx::ITracer* tracer, std::string_view text, SmtpTranscriptData& out)
{
    // inet_pton reads up to a zero byte, which would hide the rest of the text.
    const std::string address(text);
    const bool has_zero = address.find('\0') != std::string::npos;
    if (!has_zero && address.substr(0, 6).find(':') != std::string::npos) {
        std::uint8_t bytes[16];
        if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
            SetIp6Address(out.client_address, bytes);
            return;
        }
    } else if (!has_zero) {
        std::uint8_t bytes[4];
        if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
            SetIp4Address(out.client_address, bytes);
            return;
        }
    }
    if (out.client_address.family == 0)
        ORX_TRACE(tracer, orx::kTraceWarning)
            << "Invalid IP address in SMTP server HELO/EHLO response: '" << address.c_str() << "'";
}

}  // namespace zafsdk
