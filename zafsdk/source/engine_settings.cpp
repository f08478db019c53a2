/*
 * Checks an item against the format its list demands, then appends it unless an equal string is
 * already there. Validation precedes every change, so a refused item throws and leaves the
 * settings as they were.
 */
#include "zafsdk/source/engine_settings.h"

#include <algorithm>

#include "orx/exception.h"
#include "zafsdk/zafsdk.h"

namespace zafsdk {
namespace {

constexpr const char* kEngineSettingsSource = "engine_settings";

// Four decimal numbers of one to three digits, each at most 255, joined by dots.
bool IsIpv4Address(const std::string& item)
{
    std::size_t position = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (position >= item.size() || item[position] != '.')
                return false;
            ++position;
        }
        int value = 0;
        int digits = 0;
        // Stopping after three digits keeps value at 999 or less, so it cannot overflow however
        // long the input is.
        while (position < item.size() && digits < 3 && item[position] >= '0' &&
               item[position] <= '9') {
            value = value * 10 + (item[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || value > 255)
            return false;
    }
    // Rejects leftovers: in "1.2.3.4567" the last octet reads 456 and already fails, while
    // "1.2.3.1000" reads 100 and fails here on the remaining "0".
    return position == item.size();
}

// Some character, an at sign, some character.
bool IsEmailAddress(const std::string& item)
{
    // Searching from index 1 guarantees a character before the sign; an empty item gives npos.
    const std::size_t at = item.find('@', 1);
    return at != std::string::npos && at + 1 < item.size();
}

void Require(bool holds, const char* refusal)
{
    if (!holds)
        throw orx::ResultCodeException(kEngineSettingsSource, __LINE__, orx::eInvalidArg) << refusal;
}

}  // namespace

bool AddListItem(EngineSettings& settings, std::int32_t list_type, const std::string& item)
{
    // List types other than these four accept any text, even empty.
    if (list_type == WHITE_IP || list_type == BLACK_IP)
        Require(IsIpv4Address(item), "address is not IPv4");
    else if (list_type == WHITE_EMAIL || list_type == BLACK_EMAIL)
        Require(IsEmailAddress(item), "address is not valid email address");
    std::vector<std::string>& list = settings.lists.at(static_cast<std::size_t>(list_type));
    if (std::find(list.begin(), list.end(), item) != list.end())
        return false;
    list.push_back(item);
    return true;
}

}  // namespace zafsdk
