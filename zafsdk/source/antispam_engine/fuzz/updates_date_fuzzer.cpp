// The databases' updates date over arbitrary content of the unpacked "data.set.idn.dpx": the
// token after the last blank read as seconds. Every content gives the no-date value or a whole
// number of seconds within 32 bits; a token of plain decimal digits that fits gives exactly the
// number that the C library reads from it.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orx/datetime.h"
#include "orx_test/fuzz_check.h"
#include "zafsdk/source/antispam_engine/antispam_engine.h"

namespace {

using orx_test::Check;

// The token that the date is read from: from the last blank (looked for down to the second
// byte) to the end, or the whole content.
std::string Token(const std::string& content)
{
    const size_t blank = content.size() > 1 ? content.find_last_of(' ') : std::string::npos;
    return blank != std::string::npos && blank > 0 ? content.substr(blank) : content;
}

// The token's number when it is blanks, an optional plus and decimal digits only, read by the C
// library; -1 for any other token or a number beyond 32 bits.
long long PlainNumber(const std::string& token)
{
    size_t at = 0;
    while (at < token.size() && std::isspace(static_cast<unsigned char>(token[at])))
        ++at;
    if (at < token.size() && token[at] == '+')
        ++at;
    if (at == token.size() || token.find_first_not_of("0123456789", at) != std::string::npos)
        return -1;
    errno = 0;
    const unsigned long long value = std::strtoull(token.c_str(), nullptr, 10);
    return errno == 0 && value <= 0xFFFFFFFFull ? static_cast<long long>(value) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::int64_t date = zafsdk::ParseUpdatesDate(data, data + size);
    if (date != orx::DateTime::kNoTimeTicks) {
        Check(date >= 0 && date % orx::DateTime::kTicksPerSecond == 0);
        Check(date / orx::DateTime::kTicksPerSecond <= 0xFFFFFFFFll);
    }
    const std::string content(reinterpret_cast<const char*>(data), size);
    const long long plain = PlainNumber(Token(content));
    if (plain >= 0)
        Check(date == plain * orx::DateTime::kTicksPerSecond);
    return 0;
}
