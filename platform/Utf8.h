#pragma once

// UTF-8 checks and decoding for byte strings that may or may not be text
// (file names are arbitrary bytes on Linux).

#include <cstdint>
#include <string>
#include <string_view>

namespace brackwyn::platform::Utf8 {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one scalar value at `pos` and advances `pos`. Invalid, overlong,
// surrogate or truncated sequences yield U+FFFD and advance by one byte
// (the maximal-subpart rule is not needed here: one U+FFFD per bad byte).
char32_t decodeOne(std::string_view text, std::size_t& pos);

// Whether `text` is entirely well-formed UTF-8.
bool isValid(std::string_view text);

// Appends the UTF-8 encoding of `cp` to `out`.
void append(std::string& out, char32_t cp);

// The text with every invalid sequence replaced by U+FFFD (unchanged when
// already valid).
std::string repaired(std::string_view bytes);

}  // namespace brackwyn::platform::Utf8
