/*
 * Builds a staging notice and maps its style to a symbol name and a tint, with no state beyond the
 * notice itself.
 */
#include "collector/CollectorNotice.h"

#include "model/ThemeColors.h"
#include "platform/Uuid.h"

namespace brackwyn {

CollectorNotice CollectorNotice::make(std::string message, Style style)
{
    return CollectorNotice{platform::Uuid::make(), std::move(message), style};
}

std::string_view CollectorNotice::symbolName(Style style)
{
    switch (style) {
    case Style::success: return "checkmark.circle.fill";
    case Style::info: return "info.circle.fill";
    case Style::warning: return "lock.fill";
    }
    // Reached only by a value outside the three styles, which then looks like info, as in tint.
    return "info.circle.fill";
}

Rgba CollectorNotice::tint(Style style)
{
    switch (style) {
    case Style::success: return ThemeColors::success;
    case Style::info: return ThemeColors::accentLight;
    case Style::warning: return ThemeColors::warning;
    }
    return ThemeColors::accentLight;
}

}  // namespace brackwyn
