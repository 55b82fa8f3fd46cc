/*
 * Turns byte counts, integers and time differences into fixed English text. Byte sizes are scaled
 * to a unit, printed as a plain decimal text and rounded on that text by roundDecimalText, so the
 * rounding sees the digits a reader would see and not the binary value. The two integer formats
 * share one grouping helper, and the two date styles share one routine that differs by a flag. No
 * function keeps state between calls; the date functions take the current time from the caller.
 */
#include "config/Formatting.h"

#include "platform/System.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace brackwyn {

namespace {

// Rounds a plain decimal text ("12.3456", "-0.125") to at most `digits`
// fraction digits, ties to even, and drops trailing zeros of the fraction.
std::string roundDecimalText(std::string text, int digits)
{
    // The sign is set aside so that rounding works on the magnitude, which makes negative numbers
    // round as mirror images of positive ones.
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.erase(text.begin());
    }
    std::string intPart = text;
    std::string frac;
    if (const auto dot = text.find('.'); dot != std::string::npos) {
        intPart = text.substr(0, dot);
        frac = text.substr(dot + 1);
    }
    if (static_cast<int>(frac.size()) > digits) {
        const std::string kept = frac.substr(0, digits);
        const std::string rest = frac.substr(digits);
        bool roundUp = false;
        if (rest[0] > '5') {
            roundUp = true;
        } else if (rest[0] == '5') {
            // A first dropped digit of 5 is a tie only if nothing but zeros follows it. With two
            // digits, 1.125 is a tie and stays 1.12 because 2 is even, 1.135 becomes 1.14, and
            // 12.345678 is above the half and becomes 12.35.
            const bool exactlyHalf = rest.find_first_not_of('0', 1) == std::string::npos;
            if (!exactlyHalf) {
                roundUp = true;
            } else {
                const char last = kept.empty() ? intPart.back() : kept.back();
                roundUp = ((last - '0') % 2) == 1;
            }
        }
        // Both parts are joined without the point so that a carry can run from the fraction into
        // the whole part. For 9.996 the text 999 turns into 000, gains a leading 1, and is split
        // again as 10 and 00.
        std::string digitsText = intPart + kept;
        if (roundUp) {
            int i = static_cast<int>(digitsText.size()) - 1;
            while (i >= 0 && digitsText[i] == '9') digitsText[i--] = '0';
            if (i < 0) {
                digitsText.insert(digitsText.begin(), '1');
            } else {
                ++digitsText[i];
            }
        }
        // Splitting by the length of the kept fraction, counted from the right, stays correct when
        // the carry has made the text one digit longer.
        intPart = digitsText.substr(0, digitsText.size() - kept.size());
        frac = digitsText.substr(digitsText.size() - kept.size());
    }
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string out = intPart.empty() ? "0" : intPart;
    if (!frac.empty()) out += "." + frac;
    // The minus returns only if a nonzero digit is left, so -0.001 gives "0" and not "-0".
    if (negative && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
    return out;
}

std::string grouped(std::int64_t value)
{
    const bool negative = value < 0;
    // Magnitude in unsigned arithmetic so that the smallest value works.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative) out.push_back('-');
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Commas are placed by the number of digits still to come: in 1234567 they fall before the
        // 2 and the 5. The test on i prevents a leading comma when the length is a multiple of
        // three, as in 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

namespace ByteFormatter {

std::string formatNumber(double value)
{
    // These values have no decimal digits, so they must be answered before the text reaches
    // roundDecimalText.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-∞" : "∞";
    std::array<char, 400> buffer{};
    // Without a precision argument, to_chars writes the shortest digits that read back as the same
    // double. Fixed notation rules out an exponent, which the rounding could not parse, and 400
    // characters hold even the longest double in this form.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return roundDecimalText(std::string(buffer.data(), result.ptr), 2);
}

std::string format(std::int64_t count)
{
    static constexpr std::array<std::pair<double, const char*>, 4> kUnits{{
        {1e12, "TB"},
        {1e9, "GB"},
        {1e6, "MB"},
        {1e3, "KB"},
    }};
    const double value = static_cast<double>(count);
    // Units run from largest to smallest, so the first one that fits is used. It is chosen before
    // rounding: 999999 is still counted in KB and reads "1000 KB". Negative counts match no unit
    // and are printed as plain bytes.
    for (const auto& [threshold, unit] : kUnits) {
        if (threshold <= value) return formatNumber(value / threshold) + " " + unit;
    }
    if (count == 1) return "1 byte";
    return std::to_string(count) + " bytes";
}

}  // namespace ByteFormatter

namespace USNumberFormat {
std::string format(std::int64_t value) { return grouped(value); }
}  // namespace USNumberFormat

namespace CountFormat {
std::string format(std::int64_t value) { return grouped(value); }
}  // namespace CountFormat

namespace RelativeDateFormat {

namespace {

std::string relative(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now,
                     bool namesDays)
{
    const double delta = std::chrono::duration<double>(date - now).count();
    const bool past = delta < 0;
    const double seconds = std::abs(delta);
    // Covers both directions, and guarantees that the loop below finds a unit, since the smallest
    // is one second.
    if (seconds < 1) return namesDays ? "now" : "0 seconds ago";
    struct Unit {
        double seconds;
        const char* name;
        const char* previous;  // the named form of one unit back, if any
        const char* next;      // and of one unit ahead
    };
    static constexpr std::array<Unit, 7> kUnits{{
        {365 * 86400.0, "year", "last year", "next year"},
        {30 * 86400.0, "month", "last month", "next month"},
        {7 * 86400.0, "week", "last week", "next week"},
        {86400.0, "day", "yesterday", "tomorrow"},
        {3600.0, "hour", nullptr, nullptr},
        {60.0, "minute", nullptr, nullptr},
        {1.0, "second", nullptr, nullptr},
    }};
    for (const Unit& unit : kUnits) {
        if (seconds < unit.seconds) continue;
        const auto count = static_cast<std::int64_t>(std::floor(seconds / unit.seconds));
        // Named forms follow elapsed time, not the calendar: 25 or 47 hours back both floor to one
        // day and read "yesterday", while 23 hours reads "23 hours ago". Hours and smaller units
        // have no names and fall through to the counted form.
        if (namesDays && count == 1 && unit.previous) return past ? unit.previous : unit.next;
        const std::string amount = std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
        return past ? amount + " ago" : "in " + amount;
    }
    return namesDays ? "now" : "0 seconds ago";
}

}  // namespace

std::string named(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now)
{
    return relative(date, now, true);
}

std::string full(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now)
{
    return relative(date, now, false);
}

}  // namespace RelativeDateFormat

namespace SystemInfo {
std::optional<std::string> osBuild() { return platform::kernelBuild(); }
}  // namespace SystemInfo

}  // namespace brackwyn
