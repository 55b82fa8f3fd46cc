/*
 * Repairs text for the model's prompt one character at a time: safe copies good characters byte
 * for byte and swaps line breaks, control characters and undecodable bytes for U+FFFD. join runs
 * it on each line, while joined glues raw pieces, so its result still has to pass through safe or
 * join.
 */
#include "assistant/facts/PromptLine.h"

#include "platform/Utf8.h"

namespace brackwyn::PromptLine {

namespace {

bool breaksLines(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string safe(std::string_view line)
{
    namespace Utf8 = platform::Utf8;
    std::string out;
    out.reserve(line.size());
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        const char32_t cp = Utf8::decodeOne(line, pos);
        if (breaksLines(cp)) {
            Utf8::append(out, Utf8::replacementCharacter);
        } else if (cp == Utf8::replacementCharacter) {
            // A bad byte, or a real U+FFFD: both read the same.
            Utf8::append(out, cp);
        } else {
            out.append(line.substr(start, pos - start));
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(items[i]);
    }
    return out;
}

std::string join(const std::vector<std::string>& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        // A newline inside an item is replaced here, so each item stays one line of the result.
        out.append(safe(lines[i]));
    }
    return out;
}

}  // namespace brackwyn::PromptLine
