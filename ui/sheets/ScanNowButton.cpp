#include "ui/sheets/ScanNowButton.h"

#include "config/Formatting.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/Shortcuts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace brackwyn {

namespace ScanNowText {

double shownProgress(double progress)
{
    if (!std::isfinite(progress)) return 0;
    return std::clamp(progress, 0.0, 1.0);
}

QString percentText(double progress, const QLocale& locale)
{
    // Ties to even, whatever rounding mode the process was left in.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(shownProgress(progress) * 100);
    std::fesetround(saved);
    return locale.toString(static_cast<int>(whole)) + locale.percent();
}

int spokenPercent(double progress) { return static_cast<int>(std::trunc(shownProgress(progress) * 100)); }

QString toolTip(const ScanPhase& phase, Date now, const QString& subject)
{
    if (phase.isScanning()) return QString::fromUtf8("Scanning\u2026 click to cancel");
    // The menu command's key, in this desktop's key words.
    if (const auto* completed = std::get_if<ScanPhase::Completed>(&phase.value)) {
        const QString when = QStringLiteral("Last scanned ") +
                             QString::fromStdString(RelativeDateFormat::named(completed->date, now));
        if (!subject.isEmpty()) return when + QStringLiteral(". Scan ") + subject + QStringLiteral(" again");
        return Shortcuts::withKey(when + QStringLiteral(". Scan again"), Shortcuts::scanNow());
    }
    return Shortcuts::withKey(QStringLiteral("Scan this computer"), Shortcuts::scanNow());
}

QString accessibleName(const ScanPhase& phase, const QString& subject)
{
    if (const auto* scanning = std::get_if<ScanPhase::Scanning>(&phase.value))
        return QStringLiteral("Scanning, %1 percent. Cancel").arg(spokenPercent(scanning->progress));
    // What it scans, in its tooltip's words: "Scan Now" alone is also the
    // welcome's button, which scans the folder on screen.
    if (std::holds_alternative<ScanPhase::Completed>(phase.value))
        return QStringLiteral("Scan ") + (subject.isEmpty() ? QStringLiteral("This Computer") : subject) +
               QStringLiteral(" Again");
    return QStringLiteral("Scan This Computer");
}

QString identifier(const ScanPhase& phase)
{
    return phase.isScanning() ? QStringLiteral("Scan Progress Button") : QStringLiteral("Scan Now");
}

}  // namespace ScanNowText

ScanNowButton::ScanNowButton(ScanPhase phase, std::function<void()> onScan, std::function<void()> onCancel,
                             bool iconOnly, QWidget* parent, const platform::Clock& clock)
    : QPushButton(parent),
      phase_(std::move(phase)),
      onScan_(std::move(onScan)),
      onCancel_(std::move(onCancel)),
      iconOnly_(iconOnly),
      clock_(clock)
{
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The scanning label: the loader ring and the percentage, which the
    // clicks pass through to the button.
    scanningLabel_ = new QWidget(this);
    scanningLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(scanningLabel_);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);
    loader_ = new BrackwynLoader(0.0, 16, "circle.fill", scanningLabel_);
    loader_->setFixedSize(16, 16);
    loader_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(loader_, 0, Qt::AlignVCenter);
    percent_ = plainLabel({}, monospacedFont(textFont(TextStyle::callout, QFont::Medium)), ThemeColors::textPrimary(),
                          scanningLabel_);
    percent_->setObjectName(QStringLiteral("scanNow.percent"));
    percent_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(percent_, 0, Qt::AlignVCenter);
    connect(this, &QPushButton::clicked, this, &ScanNowButton::clickedOnce);
    apply();
}

void ScanNowButton::setPhase(ScanPhase phase) { setPhase(std::move(phase), subject_); }

void ScanNowButton::setPhase(ScanPhase phase, QString subject)
{
    if (phase == phase_ && subject == subject_) return;
    phase_ = std::move(phase);
    subject_ = std::move(subject);
    apply();
}

void ScanNowButton::apply()
{
    const bool scanning = phase_.isScanning();
    setObjectName(ScanNowText::identifier(phase_));
    setAccessibleName(ScanNowText::accessibleName(phase_, subject_));
    setPlainToolTip(this, ScanNowText::toolTip(phase_, clock_.now(), subject_));
    scanningLabel_->setVisible(scanning);
    if (scanning) {
        const double progress = ScanNowText::shownProgress(std::get<ScanPhase::Scanning>(phase_.value).progress);
        loader_->setProgress(progress);
        percent_->setText(ScanNowText::percentText(progress, QLocale()));
        setIcon({});
        setText({});
        setFont(textFont(TextStyle::callout, QFont::Medium));
        // The plain bordered look.
        setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    } else {
        setIcon(QIcon(Symbols::pixmap("arrow.triangle.2.circlepath", 14, Qt::white, devicePixelRatioF())));
        setText(iconOnly_ ? QString() : QStringLiteral("Scan Now"));
        setFont(textFont(TextStyle::callout, QFont::DemiBold));
        setStyleSheet(ThemeColors::prominentButtonStyleSheet(5, iconOnly_ ? QStringLiteral("3px 6px")
                                                                            : QStringLiteral("3px 10px")));
    }
    updateGeometry();
    adjustSize();
    scanningLabel_->setGeometry(rect());
}

QSize ScanNowButton::sizeHint() const
{
    if (phase_.isScanning()) return scanningLabel_->layout()->sizeHint().expandedTo({0, 22});
    return QPushButton::sizeHint();
}

bool ScanNowButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) setPlainToolTip(this, ScanNowText::toolTip(phase_, clock_.now(), subject_));
    if (event->type() == QEvent::Resize) scanningLabel_->setGeometry(rect());
    return QPushButton::event(event);
}

void ScanNowButton::clickedOnce()
{
    // One action per click, by the phase shown when it was clicked.
    const std::function<void()>& action = phase_.isScanning() ? onCancel_ : onScan_;
    if (action) action();
}

}  // namespace brackwyn

#include "moc_ScanNowButton.cpp"
