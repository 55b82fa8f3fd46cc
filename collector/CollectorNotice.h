#pragma once

// The short message the Collector's title row shows after a staging action
// ("Added 3 items"). Every notice gets a fresh identifier, so two notices
// with the same words are still two notices: the second replaces the first
// and restarts its time on screen.

#include "model/Rgba.h"

#include <QUuid>

#include <string>
#include <string_view>

namespace brackwyn {

struct CollectorNotice {
    enum class Style { success, info, warning };

    QUuid id;
    std::string message;
    Style style = Style::info;

    // A notice with a fresh identifier.
    static CollectorNotice make(std::string message, Style style);

    // The symbol's name ("checkmark.circle.fill") and the tint a style is
    // drawn with.
    static std::string_view symbolName(Style style);
    static Rgba tint(Style style);

    friend bool operator==(const CollectorNotice&, const CollectorNotice&) = default;
};

}  // namespace brackwyn
