#pragma once

// Locale-free number parsing: the process locale (set from the person's
// region by Qt) must never change what a setting or a typed number means.

#include <cstdint>
#include <optional>
#include <string_view>

namespace brackwyn::platform::NumberText {

// strtod in the "C" locale over the whole text; nothing unless the entire
// text is consumed. Accepts what strtod accepts (exponents, hex, inf, nan).
std::optional<double> parseDoubleC(std::string_view text);

// An optional "+" or "-" followed by one or more ASCII digits, fitting a
// signed 64-bit integer; nothing for any other text.
std::optional<std::int64_t> parseInt64(std::string_view text);

// The value of one ASCII hex digit (either case); -1 for any other character.
int hexDigitValue(char c);
// The byte two hex digits stand for ("2f" is '/'); nothing unless the text
// is exactly two hex digits.
std::optional<char> hexByte(std::string_view twoDigits);

}  // namespace brackwyn::platform::NumberText
