/*
 * Writes and reads doubles independently of the global locale: std::to_chars ignores locales, and
 * the reading stream is given the classic one.
 */
#include "number_text.h"

#include <charconv>
#include <locale>
#include <sstream>

namespace orx {

std::string ScientificText(double value)
{
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
    return std::string(buffer, written.ptr);
}

bool ReadLeadingDouble(std::string_view text, double* value)
{
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    double read = 0;
    stream >> read;
    // A number out of range, such as 1e999, also fails here.
    if (stream.fail())
        return false;
    *value = read;
    return true;
}

}  // namespace orx
