/*
 * Builds the widgets that cover the map while a folder is opening, slow, empty or not scanned, and
 * the thin bar for a running filter. A new state given to FolderLoadOverlay drops the old child
 * widget and makes another; while loading, that child is a DelayedAppearance, which makes its
 * loader only after 180 ms on screen. FilterProgressBar works alike with 250 ms, but keeps one bar
 * and fades it. Both delays run on a ViewTask that is cancelled when the reason to show goes away,
 * so a short wait draws nothing.
 */
#include "ui/charts/FolderStateViews.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Shortcuts.h"

#include <QGraphicsOpacityEffect>
#include <QKeySequence>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brackwyn {

namespace {

constexpr std::chrono::milliseconds quipInterval{2800};

QString quoted(const QString& name) { return QString::fromUtf8("\u201c") + name + QString::fromUtf8("\u201d"); }

// Fades `widget` in over `seconds` with an ease-out.
void fadeIn(QWidget* widget, double seconds)
{
    // The widget owns its graphics effect and holds just one, so an effect set on it earlier is
    // deleted here. Opacity is 0 before the effect is attached, so that no full-strength frame
    // comes ahead of the fade.
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    QVariantAnimation* animation = Motion::ease(seconds, QEasingCurve::OutCubic, widget);
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    Motion::run(animation, 0.0, 1.0);
}

}  // namespace

OpeningSavedScanView::OpeningSavedScanView(QWidget* parent, Environment environment)
    : LoadingStatusView({QString::fromUtf8("Opening your last scan\u2026"),
                         QStringLiteral("Your saved map loads in a few seconds. No rescan needed."),
                         LoadingQuips::restore(), 128, "internaldrive.fill", quipInterval, Style::regular},
                        parent, std::move(environment))
{
    setObjectName(QStringLiteral("explorer.openingSavedScan"));
}

// --- DelayedAppearance ------------------------------------------------------

DelayedAppearance::DelayedAppearance(std::chrono::milliseconds delay, std::function<QWidget*(QWidget*)> content,
                                     QWidget* parent, platform::Scheduler* scheduler)
    : QWidget(parent), delay_(delay), makeContent_(std::move(content)), task_(scheduler, this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Starts the wait on the first show. Content that exists is kept, so a later show neither makes it
// again nor fades it, and a pending wait isn't restarted. A show after a cancelled wait starts the
// full delay over.
void DelayedAppearance::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (content_ || task_.isPending()) return;
    task_.start(delay_, [this] {
        // The content is made here and not in the constructor, so a cancelled wait costs no
        // widget.
        content_ = makeContent_(this);
        layout()->addWidget(content_);
        fadeIn(content_, 0.15);
    });
}

void DelayedAppearance::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Gone before the delay: nothing is shown.
    task_.cancel();
}

// --- FolderLoadOverlay ------------------------------------------------------

FolderLoadOverlay::FolderLoadOverlay(FolderLoadState state, const QString& folderName, std::function<void()> onRefresh,
                                     QWidget* parent, LoadingStatusView::Environment environment)
    : QWidget(parent),
      state_(state),
      folderName_(folderName),
      onRefresh_(std::move(onRefresh)),
      environment_(std::move(environment))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

QString FolderLoadOverlay::loadingTitle(const QString& folderName)
{
    return QString::fromUtf8("Loading \u201c") + folderName + QString::fromUtf8("\u201d\u2026");
}

QString FolderLoadOverlay::slowTitle(const QString& folderName)
{
    return QString::fromUtf8("Still preparing \u201c") + folderName + QString::fromUtf8("\u201d\u2026");
}

QString FolderLoadOverlay::emptyDescription(const QString& folderName)
{
    const QString back = Shortcuts::text(Shortcuts::back());
    return quoted(folderName) + QStringLiteral(" is empty, has no matching items, or wasn't scanned. Go back with ") +
           back + QStringLiteral(" or pick a folder in the path bar.");
}

QString FolderLoadOverlay::notScannedDescription(const QString& folderName)
{
    return QStringLiteral("The scan hasn't reached ") + quoted(folderName) +
           QStringLiteral(" yet. It appears when the scan finishes.");
}

// The same state and name are ignored, which lets a running loader go on; a rebuild would start
// its delay over. A change of the name alone rebuilds too, because the texts hold the name.
void FolderLoadOverlay::setState(FolderLoadState state, const QString& folderName)
{
    if (state_ == state && folderName_ == folderName) return;
    state_ = state;
    folderName_ = folderName;
    rebuild();
}

// Replaces the child for the current state. For idle, ready and noData it returns before making
// one, so shown_ stays null. In those states and the two loading ones the overlay lets the mouse
// through; for empty and notScannedYet it doesn't, and the Refresh button depends on that.
void FolderLoadOverlay::rebuild()
{
    if (shown_) {
        // Hidden at once, because deletion waits for the event loop. It can't be immediate: a
        // click on Refresh calls onRefresh_ from inside this very child, and the callback may come
        // back here through setState.
        shown_->hide();
        shown_->deleteLater();
        shown_ = nullptr;
    }
    // Over an empty state the chart beneath keeps its clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents,
                 state_ != FolderLoadState::empty && state_ != FolderLoadState::notScannedYet);
    const LoadingStatusView::Environment environment = environment_;
    switch (state_) {
    case FolderLoadState::idle:
    case FolderLoadState::ready:
    case FolderLoadState::noData: return;
    case FolderLoadState::loading: {
        const QString title = loadingTitle(folderName_);
        // The closure holds copies of the title and the environment because it runs 180 ms later.
        // If the folder is ready after 100 ms, the rebuild hides this wrapper, which cancels the
        // wait, and no loader flashes up.
        shown_ = new DelayedAppearance(
            std::chrono::milliseconds(180),
            [title, environment](QWidget* parent) -> QWidget* {
                return new LoadingStatusView({title, std::nullopt, LoadingQuips::layout(), 96, "folder.fill",
                                              quipInterval, LoadingStatusView::Style::regular},
                                             parent, environment);
            },
            this, environment.scheduler);
        shown_->setObjectName(QStringLiteral("folder.loading"));
        break;
    }
    case FolderLoadState::slow:
        shown_ = new LoadingStatusView({slowTitle(folderName_),
                                        QStringLiteral("It's a big one. The map appears as soon as it's ready."),
                                        LoadingQuips::bigFolder(), 96, "folder.fill", quipInterval,
                                        LoadingStatusView::Style::regular},
                                       this, environment);
        shown_->setObjectName(QStringLiteral("folder.slow"));
        break;
    case FolderLoadState::empty:
        shown_ = new ContentUnavailableView("folder", QStringLiteral("No Contents to Show"),
                                            emptyDescription(folderName_), std::nullopt, this);
        break;
    case FolderLoadState::notScannedYet:
        shown_ = new ContentUnavailableView("hourglass", QStringLiteral("Not Scanned Yet"),
                                            notScannedDescription(folderName_),
                                            ContentUnavailableView::Action{QStringLiteral("Refresh"), [this] {
                                                                               if (onRefresh_) onRefresh_();
                                                                           }},
                                            this);
        shown_->setObjectName(QStringLiteral("folder.notScannedYet"));
        break;
    }
    layout()->addWidget(shown_);
    shown_->show();
}

// --- FilterProgressBar ------------------------------------------------------

FilterProgressBar::FilterProgressBar(QWidget* parent, platform::Scheduler* scheduler)
    : QWidget(parent),
      bar_(new QProgressBar(this)),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(Motion::ease(0.15, QEasingCurve::InCubic, this)),
      task_(scheduler, this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(4);
    bar_->setRange(0, 1);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Updating filter results"));
    // Faded out, it keeps its place (the canvas does not move when it
    // comes) but is not heard, and its bar is hidden.
    setFixedHeight(bar_->height());
    Accessibility::setRole(this, QAccessible::ProgressBar);
    Accessibility::setHeard(this, false);
    bar_->hide();
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { opacity_->setOpacity(v.toDouble()); });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // A fade-in also ends here, and it may have started before a fade-out was done, so shown_
        // decides: the bar is hidden only if the last request was to hide it.
        if (!shown_) bar_->hide();
    });
}

// A range of 0 to 0 is Qt's busy bar; at rest the range is 0 to 1.
bool FilterProgressBar::isAnimating() const { return bar_->maximum() == 0; }

// Going active only starts the wait; going inactive acts at once. A filter that ends after 100 ms
// cancels the wait, and setShown(false) returns early because the bar was never shown. One that
// ends after 300 ms is 50 ms into the fade-in, and the bar fades out from there.
void FilterProgressBar::setActive(bool active)
{
    if (active_ == active) return;
    active_ = active;
    if (active_) {
        task_.start(std::chrono::milliseconds(250), [this] { setShown(true, 0.15, QEasingCurve::InCubic); });
    } else {
        task_.cancel();
        setShown(false, 0.15, QEasingCurve::OutCubic);
    }
}

void FilterProgressBar::setShown(bool shown, double seconds, QEasingCurve::Type curve)
{
    if (shown_ == shown) return;
    shown_ = shown;
    // Indeterminate (busy) only while shown; a still bar draws nothing new.
    bar_->setRange(0, shown ? 0 : 1);
    Accessibility::setHeard(this, shown);
    if (shown) bar_->show();
    fade_->setDuration(static_cast<int>(seconds * 1000));
    fade_->setEasingCurve(curve);
    // Starts from the present opacity, not from 0 or 1, so a turn in mid-fade doesn't jump.
    Motion::run(fade_, opacity_->opacity(), shown ? 1.0 : 0.0);
}

}  // namespace brackwyn

#include "moc_FolderStateViews.cpp"
