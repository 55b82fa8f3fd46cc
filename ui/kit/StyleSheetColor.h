#pragma once

// A colour as a style sheet writes it, alpha included: "rgba(r,g,b,a)".

#include "ui/kit/ThemeColors.h"

#include <QColor>
#include <QString>

namespace brackwyn::ThemeColors {

inline QString styleSheetColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The prominent look of a push button: the accent fill with white text,
// the muted accent while pressed.
inline QString prominentButtonStyleSheet(int radius, const QString& padding)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px; padding: %3; }"
                          " QPushButton:pressed { background: %4; }")
        .arg(accent().name())
        .arg(radius)
        .arg(padding, accentMuted().name());
}

}  // namespace brackwyn::ThemeColors
