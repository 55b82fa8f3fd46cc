#pragma once

// A colour as a style sheet writes it, alpha included: "rgba(r,g,b,a)".

#include <QColor>
#include <QString>

namespace brackwyn::ThemeColors {

inline QString styleSheetColor(const QColor& color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

}  // namespace brackwyn::ThemeColors
