#include "platform/Graphemes.h"

#include "platform/Utf8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <vector>

namespace brackwyn::platform::Graphemes {

namespace {

// The byte offsets at which the characters begin, followed by the text's
// length. The text is decoded one scalar value at a time (a bad byte as
// U+FFFD), remembering where each UTF-16 unit came from, so that the
// boundaries Qt finds map back to byte offsets.
std::vector<std::size_t> boundaries(std::string_view text)
{
    QString decoded;
    decoded.reserve(static_cast<qsizetype>(text.size()));
    std::vector<std::size_t> byteOfUnit;
    byteOfUnit.reserve(text.size() + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t cp = Utf8::decodeOne(text, pos);
        if (cp >= 0x10000) {
            decoded.append(QChar(QChar::highSurrogate(cp)));
            decoded.append(QChar(QChar::lowSurrogate(cp)));
            byteOfUnit.push_back(start);
            byteOfUnit.push_back(start);
        } else {
            decoded.append(QChar(static_cast<char16_t>(cp)));
            byteOfUnit.push_back(start);
        }
    }
    byteOfUnit.push_back(text.size());

    std::vector<std::size_t> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded);
    qsizetype unit = 0;
    while (unit < decoded.size()) {
        out.push_back(byteOfUnit[static_cast<std::size_t>(unit)]);
        qsizetype next = finder.toNextBoundary();
        if (next <= unit) next = decoded.size();  // never loop on a finder that cannot advance
        unit = next;
    }
    out.push_back(text.size());
    return out;
}

}  // namespace

std::size_t count(std::string_view text)
{
    if (text.empty()) return 0;
    return boundaries(text).size() - 1;
}

std::string_view prefix(std::string_view text, std::size_t n)
{
    if (text.empty()) return text;
    const auto b = boundaries(text);
    if (n + 1 >= b.size()) return text;
    return text.substr(0, b[n]);
}

std::string_view suffix(std::string_view text, std::size_t n)
{
    if (text.empty()) return text;
    const auto b = boundaries(text);
    if (n + 1 >= b.size()) return text;
    return text.substr(b[b.size() - 1 - n]);
}

}  // namespace brackwyn::platform::Graphemes
