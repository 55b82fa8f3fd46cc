#pragma once

// How a cleanup tier is shown: its colour beside the model's words for it
// (letter, short title, title, explanation, examples), a capsule badge with
// the letter, a help button whose popover explains the tier, and the guide
// row of the three reviewable tiers.

#include "model/CleanupVocabulary.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

class QFrame;

namespace brackwyn {

namespace CleanupTierText {
// "A", "B", "C", "Action".
QString letter(CleanupTier tier);
// "Tier A" … "Separate action".
QString shortTitle(CleanupTier tier);
// "Tier A · Known rebuildable data" … "Separate action".
QString title(CleanupTier tier);
QString explanation(CleanupTier tier);
// Empty for the separate action.
QString examples(CleanupTier tier);
// What the help popover says under the title: the explanation, a blank
// and the examples, or the explanation alone.
QString helpBody(CleanupTier tier);
}  // namespace CleanupTierText

// Tier A green, tier B amber, the rest in the secondary text colour.
QColor tierColor(CleanupTier tier);

class CleanupTierBadge : public QWidget {
    Q_OBJECT
public:
    explicit CleanupTierBadge(CleanupTier tier, QWidget* parent = nullptr);
    CleanupTier tier() const { return tier_; }
    void setTier(CleanupTier tier);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CleanupTier tier_;
};

class CleanupTierHelpButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CleanupTierHelpButton(CleanupTier tier, QWidget* parent = nullptr);
    CleanupTier tier() const { return tier_; }
    // Closing the popover in any way ends this.
    bool isPopoverPresented() const;
    // The open popover, for tests.
    QFrame* popover() const { return popover_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void togglePopover();

    CleanupTier tier_;
    QPointer<QFrame> popover_;
};

// "Tier A ⓘ  Tier B ⓘ  Tier C ⓘ".
class CleanupTierGuide : public QWidget {
    Q_OBJECT
public:
    explicit CleanupTierGuide(QWidget* parent = nullptr);
    CleanupTierHelpButton* helpButton(CleanupTier tier) const;
};

}  // namespace brackwyn
