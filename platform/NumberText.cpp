/*
 * Parses numbers and hex digits strictly: each function accepts the whole text or reports failure,
 * and none depends on the process locale.
 */
#include "platform/NumberText.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace brackwyn::platform::NumberText {

std::optional<double> parseDoubleC(std::string_view text)
{
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty()) return std::nullopt;
    const std::string copy(text);  // strtod needs a terminated string
    if (copy.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // Trailing characters are refused ("1.5x", "1 "), but strtod skips leading blanks, so " 1"
    // passes.
    if (end == copy.c_str() || static_cast<size_t>(end - copy.c_str()) != copy.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // Only one sign is taken off; in "+-5" the second fails the digit check.
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse the magnitude as unsigned so that INT64_MIN is representable.
    std::uint64_t magnitude = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Digits beyond 64 bits end here as out of range.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // The negative side reaches one further: "-9223372036854775808" is accepted, while the
        // same digits without the sign are refused.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<char> hexByte(std::string_view twoDigits)
{
    if (twoDigits.size() != 2) return std::nullopt;
    const int high = hexDigitValue(twoDigits[0]);
    const int low = hexDigitValue(twoDigits[1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "e9" gives 14*16 + 9 = 233, which is a negative value where char is signed, so treat the
    // result as a raw byte.
    return static_cast<char>(high * 16 + low);
}

}  // namespace brackwyn::platform::NumberText
