#pragma once

// Sentences, words and characters of the assistant's texts by the Unicode
// text-segmentation rules. The repetition guard and the reply validator cut
// the same answer text, so they must agree on where a sentence or a word
// ends: both go through here. Texts are UTF-8; bad sequences read as U+FFFD.

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::TextSegments {

QString toQString(std::string_view text);
std::string toStd(QStringView text);

// The pieces between sentence boundaries, in order; white space stays with
// the sentence it follows. Nothing for an empty text.
std::vector<QStringView> sentences(QStringView text);

// A word located in its text: where it starts and how many UTF-16 units it
// spans. Spaces and punctuation between words are no words.
struct WordSpan {
    qsizetype start = 0;
    qsizetype length = 0;
};
std::vector<WordSpan> words(QStringView text);

// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(QStringView text);
// The first `n` characters (the whole text when it has fewer).
QStringView characterPrefix(QStringView text, qsizetype n);

// Lower-cased, with every code point removed that is neither a letter nor
// a number: two sentences with the same key say the same thing.
QString normalizedKey(QStringView text);

// The code points of a text; a lone surrogate reads as U+FFFD.
std::u32string codePoints(QStringView text);
void append(QString& out, char32_t c);

// Letters and numbers by their Unicode properties, per code point.
bool isLetterOrNumber(char32_t c);

// The text without spaces and tabs at either end (line breaks stay).
QStringView trimmedBlanks(QStringView text);

}  // namespace brackwyn::TextSegments
