#pragma once

// How the one safety verdict (services/SafetyVerdict) looks, the same in
// every view that shows the badge: its words, its symbol and its colour
// (red while a rule keeps the item, amber where it needs a look or an
// administrator, green where the cleanup rules call it safe).

#include "services/SafetyVerdict.h"

#include <QColor>
#include <QString>
#include <QWidget>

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

// The badge drawn: a capsule in the verdict's colour holding its symbol
// (from the icon theme, as every symbol of the window) and its words.
class SafetyBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit SafetyBadgeView(QWidget* parent = nullptr);
    void setBadge(SafetyBadge badge);
    const SafetyBadge& badge() const { return badge_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SafetyBadge badge_;
};

}  // namespace brackwyn
