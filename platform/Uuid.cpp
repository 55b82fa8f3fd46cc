/*
 * Makes record identifiers and converts them to text and back, with parse checking the exact shape
 * before Qt reads the text.
 */
#include "platform/Uuid.h"

namespace brackwyn::platform::Uuid {

QUuid make() { return QUuid::createUuid(); }

std::string text(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

std::optional<QUuid> parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
    // fromString reports failure as a null UUID, so a null result counts only when the text really
    // spells it.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000") return std::nullopt;
    return uuid;
}

}  // namespace brackwyn::platform::Uuid
