#pragma once

// Unicode helpers of the query language over UTF-8 text: lower-casing,
// graphemes, white space and letters. Typed text is decoded leniently (bad
// sequences become U+FFFD), so any bytes are safe to pass in.

#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::QueryText {

std::string lowercased(std::string_view text);

// The text split into graphemes (user-perceived characters).
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

// Properties of a grapheme, judged by its first code point.
bool isWhiteSpace(std::string_view grapheme);
bool isLetter(std::string_view grapheme);
bool isNumber(std::string_view grapheme);

// Pieces of the text between runs of Unicode white space, empty ones dropped.
std::vector<std::string> splitAtWhiteSpace(std::string_view text);

// The text without blanks (space separators) and tabs at both ends.
std::string trimmingBlanks(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

}  // namespace brackwyn::QueryText
