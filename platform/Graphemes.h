#pragma once

// User-perceived characters (extended grapheme clusters) of byte strings.
// Counting and cutting keep the bytes as they are: a cut never splits a
// character, and bytes that are not UTF-8 (file names need not be) count
// as one character each and come through unchanged.

#include <cstddef>
#include <string_view>

namespace brackwyn::platform::Graphemes {

std::size_t count(std::string_view text);
// The first `n` characters (the whole text when it has fewer).
std::string_view prefix(std::string_view text, std::size_t n);
// The last `n` characters (the whole text when it has fewer).
std::string_view suffix(std::string_view text, std::size_t n);

}  // namespace brackwyn::platform::Graphemes
