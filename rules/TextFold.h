#pragma once

// Lower-casing into a caller's buffer, for the matcher's comparisons of
// names with the rule tables. ASCII names (nearly all of them) are lowered
// byte by byte without allocating once the buffer has grown; other names go
// through full Unicode lower-casing with invalid UTF-8 repaired.

#include "model/LowercaseText.h"

#include <string>
#include <string_view>

namespace brackwyn {

inline void lowercaseInto(std::string& out, std::string_view text)
{
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) {
            out = lowercasedText(text);
            return;
        }
        out[i] = static_cast<char>((b >= 'A' && b <= 'Z') ? (b | 0x20) : b);
    }
}

inline std::string lowercased(std::string_view text)
{
    std::string out;
    lowercaseInto(out, text);
    return out;
}

}  // namespace brackwyn
