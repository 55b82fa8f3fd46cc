/*
 * Decodes UTF-8 into Qt strings, works on them there and encodes the result back. Splitting and
 * counting share forEachGrapheme, and the character tests judge a grapheme by its first code
 * point. Nothing is kept between calls, and the two affix tests compare bytes without decoding.
 */
#include "search/QueryText.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace brackwyn::QueryText {
namespace {

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Gives 0 for an empty grapheme, which is neither white space, letter nor number, so the tests
// below answer false for it. A surrogate pair is joined first, since either half alone has no
// letter property.
char32_t firstCodePoint(std::string_view grapheme)
{
    const QString s = toQString(grapheme);
    if (s.isEmpty()) return 0;
    if (s.size() >= 2 && s.at(0).isHighSurrogate() && s.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(0), s.at(1));
    return s.at(0).unicode();
}

// The view handed to fn points into s, so fn must copy what it wants to keep.
template <typename Fn>
void forEachGrapheme(const QString& s, Fn&& fn)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next <= start) next = s.size();  // never loop on a finder that cannot advance
        fn(QStringView(s).mid(start, next - start));
        start = next;
    }
}

bool isSpaceCode(char32_t c)
{
    return QChar::isSpace(c);
}

}  // namespace

std::string lowercased(std::string_view text)
{
    return toStd(toQString(text).toLower());
}

std::vector<std::string> graphemes(std::string_view text)
{
    std::vector<std::string> out;
    forEachGrapheme(toQString(text), [&](QStringView g) { out.push_back(toStd(g)); });
    return out;
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachGrapheme(toQString(text), [&](QStringView) { ++count; });
    return count;
}

bool isWhiteSpace(std::string_view grapheme)
{
    return isSpaceCode(firstCodePoint(grapheme));
}

bool isLetter(std::string_view grapheme)
{
    return QChar::isLetter(firstCodePoint(grapheme));
}

bool isNumber(std::string_view grapheme)
{
    return QChar::isNumber(firstCodePoint(grapheme));
}

std::vector<std::string> splitAtWhiteSpace(std::string_view text)
{
    std::vector<std::string> out;
    const QString s = toQString(text);
    QString piece;
    forEachGrapheme(s, [&](QStringView g) {
        const char32_t c = g.isEmpty() ? 0
            : (g.size() >= 2 && g.at(0).isHighSurrogate() && g.at(1).isLowSurrogate())
            ? QChar::surrogateToUcs4(g.at(0), g.at(1))
            : char32_t(g.at(0).unicode());
        if (isSpaceCode(c)) {
            if (!piece.isEmpty()) out.push_back(toStd(piece));
            piece.clear();
        } else {
            piece += g;
        }
    });
    if (!piece.isEmpty()) out.push_back(toStd(piece));
    return out;
}

// Line breaks are not space separators and stay, so a phrase of one line break comes back
// non-empty.
std::string trimmingBlanks(std::string_view text)
{
    const QString s = toQString(text);
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin))) ++begin;
    while (end > begin && isBlank(s.at(end - 1))) --end;
    return toStd(QStringView(s).mid(begin, end - begin));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace brackwyn::QueryText
