/*
 * Cuts text into sentences, words and characters and converts between UTF-8 and UTF-16. The three
 * kinds of cut share one boundary walk, whose neighbouring offsets enclose the pieces. Offsets and
 * lengths count UTF-16 units, while letter tests work on whole code points. Pieces returned as
 * views point into the caller's text, which must outlive them.
 */
#include "assistant/model/TextSegments.h"

#include <QTextBoundaryFinder>

namespace brackwyn::TextSegments {

namespace {

// The boundaries of one kind, starting with 0 and ending with the length.
// A finder that cannot advance ends the walk, so no text can hang it.
std::vector<qsizetype> boundaries(QTextBoundaryFinder::BoundaryType type, QStringView text)
{
    std::vector<qsizetype> out{0};
    if (text.isEmpty()) return out;
    QTextBoundaryFinder finder(type, text.data(), text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype next = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary. Jumping to the end then keeps the
        // offsets strictly rising and the last one equal to the length, which the callers rely on
        // to cover the whole text.
        if (next <= at) next = text.size();
        out.push_back(next);
        at = next;
    }
    return out;
}

}  // namespace

QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toStd(QStringView text)
{
    // The bytes need a name of their own, since constData points into them until the copy is made.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::vector<QStringView> sentences(QStringView text)
{
    std::vector<QStringView> out;
    const auto b = boundaries(QTextBoundaryFinder::Sentence, text);
    // Each pair of neighbours encloses one sentence: "Hi. Bye." has the boundaries 0, 4 and 8 and
    // gives "Hi. " and "Bye.".
    for (std::size_t i = 1; i < b.size(); ++i) out.push_back(text.mid(b[i - 1], b[i] - b[i - 1]));
    return out;
}

std::vector<WordSpan> words(QStringView text)
{
    std::vector<WordSpan> out;
    const auto b = boundaries(QTextBoundaryFinder::Word, text);
    for (std::size_t i = 1; i < b.size(); ++i) {
        const QStringView piece = text.mid(b[i - 1], b[i] - b[i - 1]);
        // A segment is a word when it holds a letter or a number; runs of
        // spaces, punctuation and symbols are segments of their own.
        for (const char32_t c : codePoints(piece)) {
            if (isLetterOrNumber(c)) {
                // One letter or digit is enough, and the break keeps a segment from being added
                // twice. "40-minute" gives the spans (0, 2) and (3, 6); the hyphen gives none.
                out.push_back(WordSpan{b[i - 1], b[i] - b[i - 1]});
                break;
            }
        }
    }
    return out;
}

qsizetype characterCount(QStringView text)
{
    // There is one boundary more than there are characters; an empty text has just the 0 and so
    // counts 0.
    return static_cast<qsizetype>(boundaries(QTextBoundaryFinder::Grapheme, text).size()) - 1;
}

QStringView characterPrefix(QStringView text, qsizetype n)
{
    if (n <= 0) return text.first(0);
    const auto b = boundaries(QTextBoundaryFinder::Grapheme, text);
    // Returning here also keeps the index below within b. For "abc" and n = 2 the boundaries are
    // 0, 1, 2, 3, so the cut falls at b[2] = 2.
    if (static_cast<qsizetype>(b.size()) - 1 <= n) return text;
    return text.first(b[static_cast<std::size_t>(n)]);
}

std::u32string codePoints(QStringView text)
{
    std::u32string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A pair becomes one code point and uses up two units, hence the extra step of i. The
        // bound is tested before text[i + 1] is read, so a high surrogate at the very end falls to
        // the next branch.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else if (c.isSurrogate()) {
            out.push_back(U'\uFFFD');
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

void append(QString& out, char32_t c)
{
    // Code points above U+FFFF do not fit one UTF-16 unit and are written as a pair, the high half
    // first.
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

bool isLetterOrNumber(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

QString normalizedKey(QStringView text)
{
    const QString lower = text.toString().toLower();
    QString out;
    out.reserve(lower.size());
    // "It's old!" becomes "itsold". A text of punctuation alone gives an empty key, so all such
    // texts share one key.
    for (const char32_t c : codePoints(lower))
        if (isLetterOrNumber(c)) append(out, c);
    return out;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    // In a text of blanks only, begin reaches end and the result is empty.
    return text.mid(begin, end - begin);
}

}  // namespace brackwyn::TextSegments
