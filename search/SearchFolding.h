#pragma once

// The one rule that turns a file name or a typed word into the bytes the
// search stores and compares: lower case, composed (NFC). Names and words
// meet in the same form, so a word typed in any case, with composed or
// decomposed accents, finds the name.

#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace brackwyn::NameFolding {

// Folds raw name bytes (possibly invalid UTF-8). ASCII names are lowered
// byte by byte without any text conversion; other names are decoded (each
// invalid byte becomes U+FFFD), fully lower-cased and composed. The result
// holds a 0 byte only where the input did.
std::string fold(std::string_view bytes);

// Appends the folded bytes to `out` (the index build's form: no temporary
// for ASCII names).
void appendFolded(std::string_view bytes, std::vector<std::uint8_t>& out);

// The folded bytes as text (always valid UTF-8).
std::string foldedString(std::string_view text);

}  // namespace brackwyn::NameFolding
