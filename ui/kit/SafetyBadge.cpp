#include "ui/kit/SafetyBadge.h"

#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

namespace brackwyn {

QColor safetyColor(SafetyVerdict::Kind kind)
{
    switch (kind) {
    case SafetyVerdict::Kind::systemProtected:
    case SafetyVerdict::Kind::brackwynProtected:
    case SafetyVerdict::Kind::volumeMounted: return ThemeColors::danger();
    case SafetyVerdict::Kind::needsAdmin:
    case SafetyVerdict::Kind::review: return ThemeColors::warning();
    case SafetyVerdict::Kind::safe: return ThemeColors::success();
    }
    return ThemeColors::warning();
}

SafetyBadge SafetyBadge::of(const SafetyVerdict& verdict)
{
    return {verdict.kind, displayText(verdict.title()), std::string(verdict.symbol()), safetyColor(verdict.kind)};
}

SafetyBadge SafetyBadge::of(const DiskNode& node, const ItemDetails* details)
{
    return of(SafetyVerdict::of(node, details));
}

}  // namespace brackwyn
