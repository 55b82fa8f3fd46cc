/*
 * Lowers ASCII names in one pass over their bytes; the first byte of 0x80 or above ends that pass,
 * and the whole name is folded again through Qt's Unicode text functions.
 */
#include "search/SearchFolding.h"

#include "platform/Utf8.h"

#include <QByteArray>
#include <QString>

namespace brackwyn::NameFolding {

std::string fold(std::string_view bytes)
{
    std::string out(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // The rare path: real text work on the whole name.
            const std::string valid = platform::Utf8::repaired(bytes);
            const QString lowered =
                QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size())).toLower();
            const QByteArray composed = lowered.normalized(QString::NormalizationForm_C).toUtf8();
            return std::string(composed.constData(), static_cast<std::size_t>(composed.size()));
        }
        // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61); the range test protects other bytes,
        // as '@' (0x40) would become 0x60.
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? (c | 0x20) : c);
    }
    return out;
}

void appendFolded(std::string_view bytes, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.resize(start + bytes.size());
    std::uint8_t* dst = out.data() + start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            // Drops the ASCII bytes already written for this name, because composing can change
            // them: an 'e' followed by U+0301 becomes one character.
            out.resize(start);
            const std::string folded = fold(bytes);
            out.insert(out.end(), folded.begin(), folded.end());
            return;
        }
        dst[i] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? (c | 0x20) : c);
    }
}

std::string foldedString(std::string_view text)
{
    return platform::Utf8::repaired(fold(text));
}

}  // namespace brackwyn::NameFolding
