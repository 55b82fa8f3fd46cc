#pragma once

// How the one safety verdict (services/SafetyVerdict) looks, the same in
// every view that shows the badge: its words, its symbol and its colour
// (red while a rule keeps the item, amber where it needs a look or an
// administrator, green where the cleanup rules call it safe).

#include "services/SafetyVerdict.h"

#include <QColor>
#include <QString>

#include <string>

namespace brackwyn {

struct SafetyBadge {
    SafetyVerdict::Kind kind = SafetyVerdict::Kind::review;
    QString title;
    std::string symbol;
    QColor color;

    static SafetyBadge of(const SafetyVerdict& verdict);
    // The verdict for the node and its details, as every view asks it.
    static SafetyBadge of(const DiskNode& node, const ItemDetails* details);
};

QColor safetyColor(SafetyVerdict::Kind kind);

}  // namespace brackwyn
