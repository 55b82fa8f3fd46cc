/*
 * Paints the round gradient badge, builds the row that sets it beside a reply, and runs the row
 * shown while an answer is awaited. In that row a timer tick first checks the motion setting, then
 * computes three opacities from the elapsed time and hands them to the dots' widget to paint. The
 * motion flag, the clock and the timer are shared state: showing the row restarts the clock and
 * starts the timer, hiding it stops the timer.
 */
#include "ui/advisor/AdvisorAvatar.h"

#include "ui/advisor/AdvisorBadges.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace brackwyn {

AdvisorAvatar::AdvisorAvatar(QWidget* parent) : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setObjectName(QStringLiteral("advisor.avatar"));
    // Hidden from accessibility: the row that holds it names the speaker.
    setAccessibleName(QString());
    // Clicks and hovers pass through to whatever lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AdvisorAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF circle(0, 0, diameter, diameter);
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, ThemeColors::accent());
    gradient.setColorAt(1, gradientEnd());
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    // The star symbol at the caption size, bold looking, in white.
    const int glyph = 12;
    const QPixmap stars = Symbols::pixmap("sparkles", glyph, Qt::white, devicePixelRatioF());
    // Centres the symbol: (24 - 12) / 2 leaves 6 on each side.
    painter.drawPixmap(QPointF((diameter - glyph) / 2.0, (diameter - glyph) / 2.0), stars);
}

// The row becomes the owner's own layout, so the owner must not have one yet. The column is nested
// in that row, which owns it; callers only add to it.
QVBoxLayout* avatarRow(QWidget* owner, int spacing)
{
    auto* row = flatRow(owner, 10);
    row->addWidget(new AdvisorAvatar(owner), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    row->addLayout(column, 1);
    return column;
}

// The three dots on their capsule.
class AdvisorTypingIndicator::Dots : public QWidget {
public:
    // Works out to 46 by 22: padding of 10 at each end, three dots of 6 and two gaps of 4, with 8
    // above and below. The numbers in paintEvent must match these.
    explicit Dots(QWidget* parent) : QWidget(parent) { setFixedSize(10 + 3 * 6 + 2 * 4 + 10, 8 + 6 + 8); }
    std::array<double, 3> opacities{lowOpacity, lowOpacity, lowOpacity};

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        const QRectF capsule(rect());
        painter.setBrush(ThemeColors::withOpacity(QColor(Qt::white), 0.1));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(ThemeColors::withOpacity(ThemeColors::textSecondary(), opacities[static_cast<std::size_t>(i)]));
            // The dots start at x = 10, 20 and 30; the last ends at 36, leaving the right padding
            // of 10.
            painter.drawEllipse(QRectF(10 + i * (6 + 4), 8, 6, 6));
        }
    }
};

// Finds which phase the time falls in, then how far into it. Dot 1 at 1.0 s: the delay is 0.15 and
// a step 0.65, so one step has passed and 0.35 s remain. That is an odd step, falling from 1.0;
// the ease gets 0.2 / 0.5 = 0.4 and gives 0.32, so the opacity is 1.0 - 0.7 × 0.32 = 0.776. Later
// dots have longer steps, so the three drift apart over time.
double AdvisorTypingIndicator::dotOpacity(int index, double seconds)
{
    // Each phase change takes the dot's delay and then the ease.
    const double delay = delayPerDot * index;
    const double step = delay + phaseSeconds;
    if (seconds <= 0) return lowOpacity;
    const double steps = std::floor(seconds / step);
    const double into = seconds - steps * step;
    // Even steps rise from 0.3 to 1.0, odd ones fall back.
    const bool rising = static_cast<long long>(steps) % 2 == 0;
    const double from = rising ? lowOpacity : highOpacity;
    const double to = rising ? highOpacity : lowOpacity;
    // During the delay the dot holds the value the previous phase ended on, so there is no jump
    // between phases.
    if (into <= delay) return from;
    const double progress = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress((into - delay) / phaseSeconds);
    return from + (to - from) * progress;
}

AdvisorTypingIndicator::AdvisorTypingIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("advisor.typing"));
    setAccessibleName(QStringLiteral("Divo Zoruziv is thinking"));
    auto* row = flatRow(this, 10);
    row->addWidget(new AdvisorAvatar(this), 0, Qt::AlignVCenter);
    text_ = plainLabel(QStringLiteral("Thinking…"), textFont(TextStyle::body), ThemeColors::textSecondary(), this);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    dots_ = new Dots(this);
    row->addWidget(dots_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    timer_ = new QTimer(this);
    timer_->setInterval(1000 / 30);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Comes before the early return, so the tick notices the switch even while the text is
        // shown.
        applyMotionSetting();
        if (showsText_) return;
        dots_->opacities = dotOpacities();
        dots_->update();
    });
    // Picks text or dots before the first show. The timer stays off here because the widget is not
    // visible yet.
    applyMotionSetting();
}

// The timer also runs behind the still text, so an active timer alone does not mean movement.
bool AdvisorTypingIndicator::isAnimating() const { return timer_->isActive() && !showsText_; }

std::array<double, 3> AdvisorTypingIndicator::dotOpacities() const
{
    // Before the clock has first been started, the time counts as 0 and every dot sits at its low
    // opacity.
    const double seconds = elapsed_.isValid() ? elapsed_.nsecsElapsed() / 1e9 : 0;
    return {dotOpacity(0, seconds), dotOpacity(1, seconds), dotOpacity(2, seconds)};
}

void AdvisorTypingIndicator::applyMotionSetting()
{
    const bool text = Motion::reduceMotion();
    if (text != showsText_) {
        showsText_ = text;
        // Dots that come back after the text begin their cycle from the start.
        elapsed_.restart();
    }
    text_->setVisible(showsText_);
    dots_->setVisible(!showsText_);
    // The still text only listens for the switch, a few times a second.
    timer_->setInterval(showsText_ ? 250 : 1000 / 30);
    // The still text needs no frames; the dots keep the timer while shown,
    // so that they notice the switch coming back.
    if (isVisible() && !timer_->isActive()) {
        elapsed_.restart();
        timer_->start();
    }
}

void AdvisorTypingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance starts the pulse afresh. The widget already counts as visible here, so the
    // next call can start the timer.
    elapsed_.restart();
    applyMotionSetting();
}

void AdvisorTypingIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The next showEvent starts it again.
    timer_->stop();
}

}  // namespace brackwyn

#include "moc_AdvisorAvatar.cpp"
