/*
 * Builds a waiting screen and ties its changing lines to being shown. Each timed part arms a
 * single delayed call, and that call makes its change and arms the next one; show events start the
 * chain and hide events cancel it, so a hidden widget does not keep ticking. QuipLine holds the
 * text and paints its transition, while RotatingQuipText and LoadingStatusView choose the text and
 * own the animations that drive it. LoadingStatusView reads its quip through quipIndex_, which
 * random draws set and the rotation increments.
 */
#include "ui/kit/LoadingStatusView.h"

#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace brackwyn {

namespace LoadingQuips {

// Built on the first call and kept for the life of the program, so callers may hold the reference;
// the other lists work the same way.
const QStringList& search()
{
    static const QStringList quips{
        QStringLiteral("Asking every file politely if it's the one."),
        QStringLiteral("Rummaging through folders so you don't have to."),
        QStringLiteral("Skimming names faster than you skim terms and conditions."),
        QStringLiteral("Checking behind the sofa cushions of your disk."),
        QStringLiteral("Matching letters at an unreasonable speed."),
        QStringLiteral("The good stuff is usually in the last place you look.")};
    return quips;
}

const QStringList& indexing()
{
    static const QStringList quips{QStringLiteral("Alphabetising the chaos."),
                                   QStringLiteral("Teaching the index every file's name."),
                                   QStringLiteral("Lowercasing everything. No shouting allowed."),
                                   QString::fromUtf8("Sorting socks\u2026 er, file names."),
                                   QStringLiteral("Making a phone book for your disk.")};
    return quips;
}

const QStringList& restore()
{
    static const QStringList quips{QStringLiteral("Unfolding your last map."),
                                   QStringLiteral("Dusting off the treemap."),
                                   QStringLiteral("No rescan needed: we took notes last time."),
                                   QStringLiteral("Remembering where everything was."),
                                   QStringLiteral("Putting every box back where it belongs."),
                                   QStringLiteral("Reading your disk's diary (with permission).")};
    return quips;
}

const QStringList& layout()
{
    static const QStringList quips{QStringLiteral("Measuring boxes."), QStringLiteral("Stacking rectangles neatly."),
                                   QStringLiteral("Drawing the biggest things first."),
                                   QStringLiteral("Finding the space hogs."),
                                   QString::fromUtf8("Folding the small stuff into \u201csmaller items\u201d.")};
    return quips;
}

const QStringList& bigFolder()
{
    static const QStringList quips{QStringLiteral("Big folder. Bigger patience."),
                                   QStringLiteral("This one's a chonker."),
                                   QString::fromUtf8("Counting\u2026 still counting\u2026"),
                                   QStringLiteral("Lots of tiny files. They all want a box."),
                                   QStringLiteral("Worth the wait, probably.")};
    return quips;
}

const QStringList& highlights()
{
    static const QStringList quips{QStringLiteral("Sniffing out node_modules."), QStringLiteral("Weighing your caches."),
                                   QStringLiteral("Counting screenshots you forgot about."),
                                   QStringLiteral("Looking for old installers."),
                                   QStringLiteral("Sorting the treasure from the clutter."),
                                   QStringLiteral("Checking which folders rebuild themselves.")};
    return quips;
}

const QStringList& sunburst()
{
    static const QStringList quips{QString::fromUtf8("Scanning\u2026"), QString::fromUtf8("Counting rings\u2026"),
                                   QString::fromUtf8("Slicing the pie\u2026"), QString::fromUtf8("Measuring\u2026")};
    return quips;
}

}  // namespace LoadingQuips

QString elapsedText(std::int64_t seconds)
{
    // Negative values land here too, as when the start lies ahead of the clock. From 60 on the
    // value is split: 125 gives 125 / 60 = 2 and 125 % 60 = 5, so "2 min 5 s so far".
    if (seconds < 3) return {};
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" s so far");
    return QString::number(seconds / 60) + QStringLiteral(" min ") + QString::number(seconds % 60) +
           QStringLiteral(" s so far");
}

// --- ElapsedLabel -----------------------------------------------------------

ElapsedLabel::ElapsedLabel(platform::Clock::Monotonic since, const QFont& font, platform::Scheduler* scheduler,
                           QWidget* parent)
    : QLabel(parent), since_(since), tick_(scheduler, this)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setTextColor(this, ThemeColors::textTertiary());
    setAlignment(Qt::AlignCenter);
    refresh();
}

void ElapsedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // Computes the text anew from since_, so time spent hidden is counted, and arms the next tick.
    refresh();
}

void ElapsedLabel::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    tick_.cancel();
}

void ElapsedLabel::refresh()
{
    using namespace std::chrono;
    const auto elapsed = tick_.clock().monotonicNow() - since_;
    // Rounded down, not towards zero, so half a second before since_ gives -1 and not 0; the tick
    // below is then aimed at since_ itself.
    const std::int64_t seconds = static_cast<std::int64_t>(std::floor(duration<double>(elapsed).count()));
    setText(elapsedText(seconds));
    if (!isVisible()) return;
    // The next tick falls on the next whole second after `since` (a timer
    // that fires a little early only brings the following tick closer).
    const auto next = since_ + std::chrono::seconds(std::max<std::int64_t>(seconds, -1) + 1);
    // Rounded up so that the delay does not end before the second has turned. With 13.4 s elapsed
    // the label reads 13 and the next tick is 600 ms away; the minimum of 1 ms covers a second
    // that turned while this ran.
    const auto delay = ceil<milliseconds>(next - tick_.clock().monotonicNow());
    tick_.start(std::max(delay, milliseconds(1)), [this] { refresh(); });
}

// --- QuipLine ---------------------------------------------------------------

QuipLine::QuipLine(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuipLine::showText(const QString& text, Transition transition, QVariantAnimation* animation)
{
    previous_ = text_;
    text_ = text;
    transition_ = transition;
    setAccessibleName(QString());
    if (!animation) {
        progress_ = 1;
        update();
        return;
    }
    // Callers here pass the same animation in again for later changes; without this, every call
    // would add another connection to this line.
    animation->disconnect(this);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    // Starts from the old text in full. Under reduced motion Motion::run jumps straight to the
    // end, and the handler above then sets progress_ to 1.
    progress_ = 0;
    Motion::run(animation, 0.0, 1.0);
    updateGeometry();
}

QSize QuipLine::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + 4, metrics.height() + 4};
}

// No minimum width: the line may become narrower than its text, which paintEvent then shortens
// with an ellipsis.
QSize QuipLine::minimumSizeHint() const { return {0, QFontMetrics(font()).height() + 4}; }

void QuipLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const QColor color = palette().color(QPalette::WindowText);
    const QRect area = rect();
    // A spring with damping below 1 runs past its target before it settles, so the value may
    // exceed 1; clamping keeps the opacity valid and the text from overshooting its place.
    const double t = std::clamp(progress_, 0.0, 1.0);
    const int travel = transition_ == Transition::pushFromBottom ? area.height() : 0;
    const auto draw = [&](const QString& text, double opacity, int offset) {
        if (text.isEmpty() || opacity <= 0) return;
        p.setOpacity(opacity);
        p.setPen(color);
        const QFontMetrics metrics(font());
        p.drawText(area.translated(0, offset), Qt::AlignCenter,
                   metrics.elidedText(text, Qt::ElideRight, area.width()));
    };
    if (t < 1) draw(previous_, 1 - t, static_cast<int>(std::lround(-travel * t)));
    draw(text_, t, static_cast<int>(std::lround(travel * (1 - t))));
}

// --- RotatingQuipText -------------------------------------------------------

RotatingQuipText::RotatingQuipText(QStringList quips, std::chrono::milliseconds interval,
                                   platform::Scheduler* scheduler, QWidget* parent)
    : QuipLine(parent),
      quips_(std::move(quips)),
      interval_(interval),
      next_(scheduler, this),
      fade_(Motion::ease(0.3, QEasingCurve::InOutQuad, this))
{
    // Reads the member, as the parameter has been moved from.
    QuipLine::showText(quips_.isEmpty() ? QString() : quips_.first(), Transition::fade, nullptr);
}

void RotatingQuipText::showEvent(QShowEvent* event)
{
    QuipLine::showEvent(event);
    // index_ is kept while hidden, so the rotation goes on from the quip last shown.
    scheduleNext();
}

void RotatingQuipText::hideEvent(QHideEvent* event)
{
    QuipLine::hideEvent(event);
    next_.cancel();
}

void RotatingQuipText::scheduleNext()
{
    // With fewer than two quips there is nothing to change to, and the callback below relies on
    // this check to keep its remainder from dividing by zero.
    if (quips_.size() < 2 || !isVisible()) return;
    next_.start(interval_, [this] {
        ++index_;
        fade_->setDuration(Motion::reduceMotion() ? 150 : 300);
        // index_ keeps growing and is wrapped on reading: with 5 quips, index 7 shows quips_[2].
        QuipLine::showText(quips_[index_ % quips_.size()], Transition::fade, fade_);
        scheduleNext();
    });
}

// --- LoadingStatusView ------------------------------------------------------

LoadingStatusView::LoadingStatusView(Options options, QWidget* parent, Environment environment)
    : QWidget(parent),
      options_(std::move(options)),
      environment_(std::move(environment)),
      rotation_(environment_.scheduler, this),
      push_(Motion::spring(0.35, 0.85, this)),
      fade_(Motion::ease(0.2, QEasingCurve::InOutQuad, this))
{
    // Filled in before drawRandomQuip needs it at the end of the constructor; calling an empty
    // std::function would throw.
    if (!environment_.random)
        environment_.random = [](int bound) { return static_cast<int>(QRandomGenerator::global()->bounded(bound)); };
    const bool compact = options_.style == Style::compact;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(compact ? 14 : 20);
    outer->addLayout(stack);
    outer->addStretch(1);

    // The clock is dereferenced at once, so an environment must not carry a null loaderClock.
    loader_ = new BrackwynLoader(std::nullopt, options_.loaderSize, options_.systemImage, this, *environment_.loaderClock);
    stack->addWidget(loader_, 0, Qt::AlignHCenter);

    auto* texts = new QWidget(this);

    auto* textStack = new QVBoxLayout(texts);
    textStack->setContentsMargins(0, 0, 0, 0);
    textStack->setSpacing(compact ? 6 : 8);
    stack->addLayout(centredRow(texts, compact ? 420 : 560));

    title_ = plainLabel(options_.title, textFont(compact ? TextStyle::title3 : TextStyle::title2, QFont::DemiBold),
                        ThemeColors::textPrimary(), texts);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    textStack->addWidget(title_);

    const QFont secondaryFont = textFont(compact ? TextStyle::body : TextStyle::title3);
    detail_ = new LineLimitedLabel(2, texts);
    detail_->setFont(secondaryFont);
    detail_->setAlignment(Qt::AlignCenter);
    setTextColor(detail_, ThemeColors::textSecondary());
    detail_->setFullText(options_.detail.value_or(QString()));
    // The label exists even without a detail, so detailLabel has something to return; hidden, it
    // takes no room in the layout.
    detail_->setVisible(options_.detail.has_value());
    textStack->addWidget(detail_);

    quip_ = new QuipLine(texts);
    quip_->setFont(secondaryFont);
    setTextColor(quip_, ThemeColors::textSecondary());
    quip_->setVisible(!options_.quips.isEmpty());
    textStack->addWidget(quip_);

    // The wait counts from construction, so neither hiding the view nor a new title sets it back.
    const auto now = rotation_.clock().monotonicNow();
    elapsed_ = new ElapsedLabel(now, textFont(compact ? TextStyle::callout : TextStyle::body),
                                environment_.scheduler, texts);
    textStack->addWidget(elapsed_);

    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    drawRandomQuip();
    updateAccessibleName();
}

QString LoadingStatusView::shownQuip() const
{
    if (options_.quips.isEmpty()) return {};
    // With 6 quips, index 6 wraps round to the first.
    return options_.quips[quipIndex_ % options_.quips.size()];
}

// isHidden tells whether the line itself was hidden, so the answer holds before the view is first
// shown, when isVisible would be false.
bool LoadingStatusView::hasQuipLine() const { return !quip_->isHidden(); }

void LoadingStatusView::setTitle(const QString& title)
{
    // Setting the same title again must not change the quip or restart its interval.
    if (options_.title == title) return;
    options_.title = title;
    title_->setText(title);
    drawRandomQuip();
    updateAccessibleName();
    // A new title restarts the rotation from its random quip.
    scheduleRotation();
}

void LoadingStatusView::drawRandomQuip()
{
    if (options_.quips.isEmpty()) return;
    quipIndex_ = environment_.random(static_cast<int>(options_.quips.size()));
    quip_->showText(shownQuip(), QuipLine::Transition::fade, nullptr);
}

void LoadingStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each appearance begins on a random quip.
    drawRandomQuip();
    scheduleRotation();
}

void LoadingStatusView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    rotation_.cancel();
}

void LoadingStatusView::scheduleRotation()
{
    if (options_.quips.size() < 2 || !isVisible()) return;
    rotation_.start(options_.interval, [this] {
        ++quipIndex_;
        // Reduced motion takes the fade, which has no travel; Motion::run then skips to its end,
        // so the text simply changes.
        if (Motion::reduceMotion()) quip_->showText(shownQuip(), QuipLine::Transition::fade, fade_);
        else quip_->showText(shownQuip(), QuipLine::Transition::pushFromBottom, push_);
        scheduleRotation();
    });
}

void LoadingStatusView::updateAccessibleName()
{
    // The quip and the elapsed time are left out, so the name does not change with every tick.
    // setTitle must call this again because the title is part of it.
    QStringList parts{loader_->accessibleName(), options_.title};
    if (options_.detail) parts << *options_.detail;
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

}  // namespace brackwyn

#include "moc_LoadingStatusView.cpp"
