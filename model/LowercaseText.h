#pragma once

// Lower-casing for comparisons of names against fixed lists. ASCII text (the
// usual case) is lowered byte by byte; text with other bytes goes through
// full Unicode lower-casing, so that for example the Kelvin sign compares as
// "k". Invalid UTF-8 is replaced for the comparison only.

#include <string>
#include <string_view>

namespace brackwyn {

std::string lowercasedText(std::string_view text);

// The extension of a name by the platform's rule (the text after the final
// "." of the last component; empty for ".bashrc", "notes." or "Makefile"),
// lower-cased as above.
std::string lowercasedPathExtension(std::string_view name);

}  // namespace brackwyn
