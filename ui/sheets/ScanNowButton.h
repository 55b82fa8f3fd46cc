#pragma once

// The small button of the storage card that starts a scan of this computer
// and, while a scan runs, turns into a live percentage that asks to cancel
// it when clicked. It holds no state of its own: the owner hands it the
// scan phase (again whenever it changes) and the two actions, and a click
// calls exactly one of them: `onScan` outside a scan, `onCancel` during
// one. What they do (a scan at once, the "Cancel Scan?" question) is the
// owner's.
//
// The icon-only form is the narrow rendering of the card: the idle label
// keeps only its symbol but the same tooltip and accessible name; the
// scanning label is the same in both forms.

#include "model/ScanPhase.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QPushButton>
#include <QString>

#include <functional>

class QLabel;

namespace brackwyn {

class BrackwynLoader;

namespace ScanNowText {
// The fraction the button shows: a value that is not finite reads as 0,
// and the rest is held to 0…1, before both the visible and the spoken
// text are made from it.
double shownProgress(double progress);
// The percentage in `locale`'s digits, rounded to the nearest whole
// percent with ties to even, its percent sign after the number.
QString percentText(double progress, const QLocale& locale);
// The whole percent the accessible label speaks: truncated, so 0.999
// speaks 99 while 100 % shows.
int spokenPercent(double progress);
// `subject` names what the button scans again after a completed scan when
// that is a folder ("Home", "Projects"); empty for This Computer. Only a
// scan of This Computer is the one the menu's key starts, so only its
// tooltip names the key.
QString toolTip(const ScanPhase& phase, Date now, const QString& subject = {});
QString accessibleName(const ScanPhase& phase, const QString& subject = {});
// "Scan Now", or "Scan Progress Button" while scanning.
QString identifier(const ScanPhase& phase);
}  // namespace ScanNowText

class ScanNowButton : public QPushButton {
    Q_OBJECT
public:
    // `clock` gives the moment the completed phase's date is told against;
    // it must outlive the button.
    ScanNowButton(ScanPhase phase, std::function<void()> onScan, std::function<void()> onCancel,
                  bool iconOnly = false, QWidget* parent = nullptr,
                  const platform::Clock& clock = platform::Clock::system());

    const ScanPhase& phase() const { return phase_; }
    void setPhase(ScanPhase phase);
    // What a click scans when it is not This Computer (see ScanNowText).
    const QString& subject() const { return subject_; }
    void setPhase(ScanPhase phase, QString subject);
    bool isIconOnly() const { return iconOnly_; }
    // The scanning label's parts; hidden outside a scan.
    BrackwynLoader* loader() const { return loader_; }
    QLabel* percentLabel() const { return percent_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The completed tooltip's relative date is told afresh whenever the
    // tooltip shows.
    bool event(QEvent* event) override;

private:
    void apply();
    void clickedOnce();

    ScanPhase phase_;
    QString subject_;
    std::function<void()> onScan_;
    std::function<void()> onCancel_;
    bool iconOnly_;
    const platform::Clock& clock_;
    QWidget* scanningLabel_;
    BrackwynLoader* loader_;
    QLabel* percent_;
};

}  // namespace brackwyn
