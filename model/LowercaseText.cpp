/*
 * Lowers pure ASCII in a byte loop and hands text with other bytes to Qt's Unicode lowering.
 */
#include "model/LowercaseText.h"

#include "platform/PathText.h"

#include <QByteArray>
#include <QString>

namespace brackwyn {

std::string lowercasedText(std::string_view text)
{
    std::string out(text);
    bool ascii = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61).
        if (u >= 'A' && u <= 'Z') c = static_cast<char>(u | 0x20);
    }
    if (ascii) return out;
    // Starts again from `text`, as `out` may be only partly lowered.
    const QByteArray lowered =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    return std::string(lowered.constData(), static_cast<size_t>(lowered.size()));
}

std::string lowercasedPathExtension(std::string_view name)
{
    // Cuts the extension first, so the rest of the name is never lowered.
    return lowercasedText(platform::PathText::pathExtension(name));
}

}  // namespace brackwyn
