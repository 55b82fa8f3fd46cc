/*
 * Fills the explorer's canvas with one view at a time: a restore placeholder, a scan prompt, the
 * snapshots, a "no matches" notice or a chart. Signals of the model and its scan session end in
 * scheduleRefresh, which folds a burst of them into one refresh. That derives a state from the
 * model and a signature of what the view is built from; a new signature builds a new view, the
 * same one only passes fresh inputs to the chart through updateChart. The view that goes leaves
 * its picture behind, which crossFade holds over a chart until it is laid out and fadeOut then
 * fades.
 */
#include "ui/window/ExplorerCanvasContent.h"

#include "config/Formatting.h"
#include "rules/KindIndexer.h"
#include "session/ScanSession.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/FrameSettling.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/sheets/WelcomeScanView.h"
#include "ui/charts/FolderStateViews.h"

#include <QDateTime>
#include <QFrame>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace brackwyn {

namespace ExplorerCanvas {

// The order of the tests is the precedence. A restore hides everything else, and a needed scan
// comes before any lens; the snapshots lens is tested before the empty result, so it shows its own
// "none found" view instead of the general notice.
State state(const Observations& o)
{
    if (o.isRestoringSavedMap) return State::restoringSavedMap;
    if (o.needsScanForDisplayedTarget) return State::scanPrompt;
    if (o.activeLens == SmartLens::snapshots) return State::snapshotsLens;
    // While a scan runs an empty result shows the (empty) chart.
    if (o.showsNoMatchingItems && !o.isScanning) return State::noMatchingItems;
    return State::chart;
}

// Two charts swap without animation, as from treemap to list. Between other states a flip of
// either scan flag picks the spring: a prompt that gives way because the scan is no longer needed
// springs, while a notice that gives way to the chart after a filter change only fades.
Transition transition(State from, State to, bool scanningFlipped, bool needsScanFlipped)
{
    if (from == State::chart && to == State::chart) return Transition::none;
    return scanningFlipped || needsScanFlipped ? Transition::springFade : Transition::fade;
}

// Idle counts as progress, so the lens never claims "none" before a listing has come back;
// hasEntries matters only once the state is available.
SnapshotsView snapshotsView(SnapshotLensState state, bool hasEntries)
{
    switch (state) {
    case SnapshotLensState::idle:
    case SnapshotLensState::loading: return SnapshotsView::progress;
    case SnapshotLensState::unavailable: return SnapshotsView::unavailable;
    case SnapshotLensState::available: return hasEntries ? SnapshotsView::listing : SnapshotsView::noSnapshots;
    }
    return SnapshotsView::progress;
}

std::string noMatchSymbol(SmartLens lens)
{
    if (lens == SmartLens::all) return "line.3.horizontal.decrease.circle";
    return std::string(systemImage(lens));
}

QString scanButtonTitle(bool requiresThisMacScanForHome)
{
    return requiresThisMacScanForHome ? QStringLiteral("Scan This Computer") : QStringLiteral("Scan Now");
}

// Only a missing message falls back to the default; an empty string is a message and is shown as
// such.
QString scanPromptMessage(const std::optional<std::string>& homeMessage)
{
    return homeMessage ? QString::fromStdString(*homeMessage) : WelcomeScanView::defaultMessage();
}

// Under any lens but `all` the treemap is told that it is ready, so a folder that is still loading
// does not show there.
FolderLoadState treemapLoadState(FolderLoadState loadState, SmartLens lens)
{
    return lens == SmartLens::all ? loadState : FolderLoadState::ready;
}

bool isChartAvailable(VisualizationMode mode)
{
    return mode == VisualizationMode::treemap || mode == VisualizationMode::list ||
           mode == VisualizationMode::sunburst;
}

// Both must hold: a running scan whose folder is already loaded does not count, nor does an
// unloaded folder that nobody scans.
bool sunburstIsScanning(bool displayedTargetRuns, FolderLoadState loadState)
{
    return displayedTargetRuns && loadState != FolderLoadState::ready;
}

// No id means no selection; otherwise the id is looked up below `root`, so the caller has to pass
// the tree the list shows now.
std::optional<DiskNode> listSelection(const DiskNode& root, const std::optional<std::string>& id)
{
    if (!id) return std::nullopt;
    return descendant(root, *id);
}

}  // namespace ExplorerCanvas

using ExplorerCanvas::State;

namespace {

// The snapshot entries of the lens's root; none without children.
std::vector<DiskNode> entriesOf(const DiskNode& root)
{
    // Handed back as a copy, so a caller may pass a root it does not keep.
    if (const DiskNode::Children* children = root.children()) return *children;
    return {};
}

}  // namespace

namespace {

// A view's picture as it last looked, fading out over what replaced it.
class FadingPicture final : public QWidget {
public:
    FadingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture))
    {
        setObjectName(QStringLiteral("explorer.leavingView"));
        // The picture lies over the new view while it fades; without this it would swallow the
        // clicks meant for that view.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(double opacity)
    {
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(opacity_);
        painter.drawPixmap(rect(), picture_);
    }

private:
    QPixmap picture_;
    // Whole from the start: while a chart is still being laid out nobody calls setOpacity, and the
    // picture has to cover the canvas.
    double opacity_ = 1;
};

}  // namespace

ExplorerCanvasContent::ExplorerCanvasContent(ExplorerViewModel& explorer, std::function<NodeActions()> actions,
                                             std::function<void()> onScanDisplayedTarget, QWidget* parent)
    : QWidget(parent),
      explorer_(explorer),
      actions_(std::move(actions)),
      onScanDisplayedTarget_(std::move(onScanDisplayedTarget)),
      stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("explorer.canvas"));
    stack_->setContentsMargins(0, 0, 0, 0);

    // Everything the state, the shown view or the chart's inputs read.
    ExplorerViewModel* e = &explorer_;
    // The braced list deduces a single pointer type, so every signal added here needs the same
    // signature as the others. A value that refresh reads but whose signal is not in the list
    // would show only after some other change.
    for (auto signal :
         {&ExplorerViewModel::diskRootChanged, &ExplorerViewModel::selectedNodeChanged,
          &ExplorerViewModel::visualizationModeChanged, &ExplorerViewModel::displayedTargetChanged,
          &ExplorerViewModel::requiresThisMacScanForHomeChanged, &ExplorerViewModel::currentPathChanged,
          &ExplorerViewModel::loadStateChanged, &ExplorerViewModel::snapshotChanged,
          &ExplorerViewModel::activeLensChanged, &ExplorerViewModel::localSnapshotsChanged,
          &ExplorerViewModel::snapshotLensStateChanged, &ExplorerViewModel::searchQueryChanged,
          &ExplorerViewModel::filterMinimumSizeGBChanged, &ExplorerViewModel::filterDormantOnlyChanged,
          &ExplorerViewModel::filterSafeOnlyChanged, &ExplorerViewModel::filterResultChanged,
          &ExplorerViewModel::isFilteringChanged, &ExplorerViewModel::highlightSelectionRevisionChanged,
          &ExplorerViewModel::highlightReportRevisionChanged,
          &ExplorerViewModel::resolvedHighlightProjectionChanged, &ExplorerViewModel::hasCompletedScanChanged,
          &ExplorerViewModel::launchStateChanged})
        connect(e, signal, this, &ExplorerCanvasContent::scheduleRefresh);
    // The session has its own signals because observe and sunburstScanning read its running
    // targets directly, past the model.
    ScanSession* session = &explorer_.scanSession();
    for (auto signal : {&ScanSession::runningTargetsChanged, &ScanSession::statesChanged,
                        &ScanSession::needsUserScanChanged, &ScanSession::targetChanged})
        connect(session, signal, this, &ExplorerCanvasContent::scheduleRefresh);
    // A restore that ends without a map (nothing was saved, it could not be
    // opened) changes no map of the session: the launch road's own signal
    // ends the placeholder then.
    refresh();
}

// Asks the running highlight task to stop, since nobody is left to draw its result. It is a
// request only and waits for nothing.
ExplorerCanvasContent::~ExplorerCanvasContent()
{
    highlightStop_.request_stop();
}

void ExplorerCanvasContent::scheduleRefresh()
{
    // One refresh is enough for any number of signals: it reads the model when it runs, not when
    // the signal came.
    if (refreshPosted_) return;
    refreshPosted_ = true;
    // Before the window's next frame at the latest: the header and the
    // status bar already name what the model holds now.
    FrameSettling::beforeNextFrame(this, [this] {
        // The flag is tested again because a refresh called directly in the meantime clears it,
        // and the work is then done.
        if (refreshPosted_) refresh();
    });
}

// Says whether the shown view has its final picture. At most one chart pointer is set, since
// refresh clears all three before it builds; the list and the views without a chart count as ready
// at once.
bool ExplorerCanvasContent::isChartReady() const
{
    if (treemap_) return !treemap_->isLayoutPending();
    if (sunburst_) return !sunburst_->isLayoutPending();
    return true;
}

// Here scanning means that any target runs, not only the displayed one; sunburstScanning asks the
// narrower question.
ExplorerCanvas::Observations ExplorerCanvasContent::observe() const
{
    return {explorer_.isRestoringSavedMap(), explorer_.needsScanForDisplayedTarget(), explorer_.activeLens(),
            explorer_.showsNoMatchingItems(), !explorer_.scanSession().runningTargets().empty()};
}

void ExplorerCanvasContent::setSunburstCompact(bool compact)
{
    if (compact == sunburstCompact_) return;
    // Stored before the early return below, so that a sunburst built later starts with the right
    // margins in buildChart.
    sunburstCompact_ = compact;
    if (!sunburst_ || !sunburst_->parentWidget() || !sunburst_->parentWidget()->layout()) return;
    const QMargins around = sunburstPadding(compact);
    sunburst_->parentWidget()->layout()->setContentsMargins(around.left(), around.top(), around.right(),
                                                            around.bottom());
}

// Brings the canvas in line with the model: compare with the last observations, build a view if
// the signature is new, then update the chart. It may be called directly, as the constructor does,
// or through scheduleRefresh.
void ExplorerCanvasContent::refresh()
{
    // Cleared first, so a signal raised while this refresh runs posts another one instead of being
    // lost.
    refreshPosted_ = false;
    const ExplorerCanvas::Observations seen = observe();
    const State next = ExplorerCanvas::state(seen);
    // Both flips are taken against the previous refresh, so they have to be worked out before the
    // two members are overwritten below.
    const bool scanningFlipped = seen.isScanning != wasScanning_;
    const bool needsScanFlipped = seen.needsScanForDisplayedTarget != neededScan_;
    wasScanning_ = seen.isScanning;
    neededScan_ = seen.needsScanForDisplayedTarget;
    const State previous = state_;

    // What the view of that state is built from; the chart is built once
    // per mode and then only given new inputs.
    std::string signature = std::to_string(static_cast<int>(next));
    switch (next) {
    case State::restoringSavedMap: break;
    case State::scanPrompt: {
        const std::optional<std::string> message = explorer_.homeMessage();
        // The placeholder "\x01" keeps a missing message apart from an empty one; the two lead to
        // different texts in scanPromptMessage and so need different signatures.
        signature += "|" + explorer_.homeTitle() + "|" + message.value_or("\x01") + "|" +
                     (explorer_.requiresThisMacScanForHome() ? "1" : "0");
        break;
    }
    case State::snapshotsLens: {
        signature += "|" + std::to_string(static_cast<int>(explorer_.snapshotLensState()));
        // The ids join the signature only once a listing is available, so a snapshot that appears
        // or goes rebuilds the rows.
        if (explorer_.snapshotLensState() == SnapshotLensState::available)
            for (const DiskNode& entry : entriesOf(explorer_.canvasRoot())) signature += "|" + std::string(entry.id());
        break;
    }
    case State::noMatchingItems:
        signature += "|" + ExplorerCanvas::noMatchSymbol(explorer_.activeLens()) + "|" +
                     explorer_.emptyResultDescription();
        break;
    // Only the mode counts here. A new root, selection or load state leaves the signature alone
    // and reaches the existing chart through updateChart, which keeps that chart's widget alive.
    case State::chart: signature += "|" + std::string(rawValue(explorer_.visualizationMode())); break;
    }

    state_ = next;
    // Sent on every refresh, also when the root is the same, and before the new view is built;
    // state_ already holds the new state.
    emit rootChanged(explorer_.canvasRoot());
    if (builtFor_ != signature || !shown_) {
        builtFor_ = signature;
        // The keyboard on the view that goes moves to the chart that comes
        // (its named picture or list), not to whatever follows it.
        const QWidget* focus = QApplication::focusWidget();
        // Asked before the old view is hidden, because hiding it takes the focus away from it.
        const bool hadFocus = shown_ && focus && (focus == shown_ || shown_->isAncestorOf(focus));
        // Drops the pointers only; the old chart lives on inside `old` until crossFade deletes
        // that. build then sets at most one of them, and isChartReady and updateChart rely on
        // this.
        treemap_.clear();
        list_.clear();
        sunburst_.clear();
        QWidget* view = build(next);
        stack_->addWidget(view);
        stack_->setCurrentWidget(view);
        // Its place now, not at the next layout pass: a chart lays itself
        // out for its size.
        view->setGeometry(rect());
        // The very first view has nothing to replace and appears without a transition.
        const ExplorerCanvas::Transition move =
            shown_ ? ExplorerCanvas::transition(previous, next, scanningFlipped, needsScanFlipped)
                   : ExplorerCanvas::Transition::none;
        lastTransition_ = move;
        QWidget* old = shown_;
        shown_ = view;
        QWidget* chart = treemap_ ? static_cast<QWidget*>(treemap_.data())
                         : list_  ? static_cast<QWidget*>(list_->tree())
                         : sunburst_ ? sunburst_->chart()
                                     : nullptr;
        // The list takes the focus on its tree and the sunburst on its inner chart. A view without
        // a chart gets none, so `chart` is null for it.
        if (hadFocus && chart) chart->setFocus(Qt::OtherFocusReason);
        crossFade(old, view, move);
        // Comes last, when shown_, the chart pointers and lastTransition_ all describe the new
        // view.
        emit viewChanged();
    }
    // A chart built just now passes through here as well; it then gets the same inputs a second
    // time, which keeps one path for both cases.
    if (next == State::chart) updateChart();
}

// Takes over `old` and sees to its deletion on each path. The new view already stands in the
// stack; what is decided here is whether a picture of the old one covers it, and for how long.
void ExplorerCanvasContent::crossFade(QWidget* old, QWidget* view, ExplorerCanvas::Transition move)
{
    // A second change during a fade drops the first picture at once, so there is never more than
    // one on top. Callbacks still waiting for it find leaving_ changed and do nothing.
    if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
        leaving_.clear();
    }
    if (!old) return;
    const bool still = move == ExplorerCanvas::Transition::none || Motion::reduceMotion() || !isVisible();
    // From treemap to list there is no transition and the list is ready, so the old view goes at
    // once. From list to treemap there is none either, but the layout is pending: the picture
    // stays until the treemap has drawn itself and then vanishes without a fade.
    if (still && isChartReady()) {
        old->hide();
        old->deleteLater();
        return;
    }
    // The old view's picture fades out over the new one, which fades in;
    // both on the same curve. A picture taken once, rather than the old
    // view drawn through an effect in every frame: its parts may carry
    // effects of their own (the welcome's fading lines), which no effect
    // may draw.
    auto* picture = new FadingPicture(old->grab(), this);
    picture->setGeometry(view->geometry().isValid() ? view->geometry() : rect());
    old->hide();
    old->deleteLater();
    picture->show();
    // The picture is a child of the canvas but not in the stack, so nothing else keeps it above
    // the new view.
    picture->raise();
    leaving_ = picture;
    // The old view's picture stays whole over the new chart until the chart
    // is laid out (a frame between would show an empty canvas), then goes.
    QPointer<QWidget> kept(picture);
    if (!isChartReady()) {
        // Each connection below and the timer hold their own copy of the lambda, so the flag is
        // shared: whichever comes first starts the fade and the others find it set.
        auto begun = std::make_shared<bool>(false);
        const auto begin = [this, kept, view = QPointer<QWidget>(view), move, still, begun] {
            // The picture may be deleted or replaced by a newer one before the layout signal or
            // the timer arrives.
            if (*begun || !kept || leaving_ != kept) return;
            *begun = true;
            if (still) {
                kept->hide();
                kept->deleteLater();
                leaving_.clear();
                return;
            }
            if (view) fadeOut(kept, view, move);
        };
        // With the picture as context the connection ends when the picture is deleted.
        if (treemap_) connect(treemap_, &TreemapCanvasView::laidOut, kept, begin, Qt::SingleShotConnection);
        if (sunburst_) connect(sunburst_, &SunburstView::laidOut, kept, begin, Qt::SingleShotConnection);
        // A chart that never answers does not keep the old view for good.
        QTimer::singleShot(std::chrono::milliseconds(1500), kept, begin);
        return;
    }
    fadeOut(picture, view, move);
}

// `leaving` must be a FadingPicture, because the cast is not checked. Two animations run side by
// side: `out` takes the picture from 1 to 0 while Motion brings in the view, with the same times,
// 0.3 for the spring and 0.2 for the plain fade.
void ExplorerCanvasContent::fadeOut(QWidget* leaving, QWidget* view, ExplorerCanvas::Transition move)
{
    auto* picture = static_cast<FadingPicture*>(leaving);
    const auto curve = [this, move]() -> QVariantAnimation* {
        return move == ExplorerCanvas::Transition::springFade ? Motion::spring(0.3, 1.0, this)
                                                              : Motion::ease(0.2, QEasingCurve::InOutQuad, this);
    };
    QVariantAnimation* out = curve();
    // The clamp keeps the painter's opacity within 0 and 1 whatever value the curve delivers.
    connect(out, &QVariantAnimation::valueChanged, picture,
            [picture](const QVariant& value) { picture->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0)); });
    // The canvas is the context here, not the picture: the animation must be deleted even when its
    // picture has already gone, hence the guarded pointer.
    connect(out, &QVariantAnimation::finished, this, [this, out, picture = QPointer<QWidget>(picture)] {
        out->deleteLater();
        if (!picture) return;
        picture->hide();
        picture->deleteLater();
        // leaving_ may belong to a later change by now and must then be left alone.
        if (leaving_ == picture) leaving_.clear();
    });
    Motion::run(out, 1.0, 0.0);
    if (move == ExplorerCanvas::Transition::springFade)
        Motion::springIn(view, 0.3, 1.0);
    else
        Motion::fadeIn(view, 0.2);
}

QWidget* ExplorerCanvasContent::build(State state)
{
    switch (state) {
    case State::restoringSavedMap: return new OpeningSavedScanView(this);
    case State::scanPrompt: return buildScanPrompt();
    case State::snapshotsLens: return buildSnapshotsLens();
    case State::noMatchingItems: return buildNoMatch();
    case State::chart: return buildChart();
    }
    // Reached only by a value outside the enum; refresh puts the result straight into the stack
    // and needs a widget.
    return new QWidget(this);
}

// The texts are read once, here. refresh notices a change because its signature holds the home
// title, the message and the flag; a further input to this view has to be added there too, or the
// prompt would go stale.
QWidget* ExplorerCanvasContent::buildScanPrompt()
{
    auto* view = new WelcomeScanView(
        {QString::fromStdString(explorer_.homeTitle()), ExplorerCanvas::scanPromptMessage(explorer_.homeMessage()),
         ExplorerCanvas::scanButtonTitle(explorer_.requiresThisMacScanForHome()), onScanDisplayedTarget_,
         [this] { explorer_.chooseFolderToScan(); },
         // The storage card's button scans this computer too, but does not
         // open Home afterwards.
         explorer_.requiresThisMacScanForHome() ? QStringLiteral("Scan This Computer, Then Open Home") : QString()},
        this);
    view->setObjectName(QStringLiteral("explorer.scanPrompt"));
    return view;
}

// Symbol and description are fixed at build time as well and are both part of the signature for
// this state.
QWidget* ExplorerCanvasContent::buildNoMatch()
{
    auto* view = new ContentUnavailableView(ExplorerCanvas::noMatchSymbol(explorer_.activeLens()),
                                            QStringLiteral("No Matching Items"),
                                            QString::fromStdString(explorer_.emptyResultDescription()),
                                            std::nullopt, this);
    view->setObjectName(QStringLiteral("explorer.noMatchingItems"));
    return view;
}

// Picks one of four views from the lens state and the entries. Each of the first three returns
// from its case; the listing leaves the switch and is built below it.
QWidget* ExplorerCanvasContent::buildSnapshotsLens()
{
    const DiskNode root = explorer_.canvasRoot();
    const std::vector<DiskNode> entries = entriesOf(root);
    const auto kind = ExplorerCanvas::snapshotsView(explorer_.snapshotLensState(), !entries.empty());
    const std::string symbol = "clock.arrow.circlepath";
    switch (kind) {
    case ExplorerCanvas::SnapshotsView::progress: {
        auto* view = new QWidget(this);
        view->setObjectName(QStringLiteral("explorer.snapshots.progress"));
        auto* layout = new QVBoxLayout(view);
        layout->addStretch();
        auto* bar = new QProgressBar(view);
        // An empty range turns the bar into a busy indicator, as there is no count to show.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        layout->addWidget(bar, 0, Qt::AlignHCenter);
        QLabel* label = plainLabel(QString::fromUtf8("Checking local snapshots\u2026"), textFont(TextStyle::body),
                                   ThemeColors::textSecondary(), view);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addStretch();
        return view;
    }
    case ExplorerCanvas::SnapshotsView::unavailable: {
        // Asking again helps only where the file system or its tool failed
        // to answer; what a disk keeps does not change with another try.
        const SnapshotListing& facts = explorer_.snapshotListingFacts();
        const QString fileSystem = QString::fromStdString(facts.fileSystem);
        ContentUnavailableView* view = nullptr;
        switch (facts.why) {
        case SnapshotListing::Why::keepsNone:
            view = new ContentUnavailableView(symbol, QStringLiteral("No Local Snapshots"),
                                              QStringLiteral("This disk's file system, ") + fileSystem +
                                                  QStringLiteral(", doesn't keep snapshots."),
                                              std::nullopt, this);
            view->setObjectName(QStringLiteral("explorer.snapshots.notKept"));
            return view;
        case SnapshotListing::Why::notListable:
            view = new ContentUnavailableView(
                symbol, QStringLiteral("Snapshots Unavailable"),
                fileSystem.isEmpty()
                    ? QStringLiteral("Brackwyn can't tell which file system holds this folder.")
                    : QStringLiteral("Brackwyn can't tell whether this disk's file system, ") + fileSystem +
                          QStringLiteral(", keeps snapshots."),
                std::nullopt, this);
            view->setObjectName(QStringLiteral("explorer.snapshots.notListable"));
            return view;
        case SnapshotListing::Why::failed: break;
        }
        // "Try Again" only starts the load. This view stays until a signal of the model brings a
        // refresh whose signature differs.
        view = new ContentUnavailableView(
            symbol, QStringLiteral("Snapshots Unavailable"),
            QStringLiteral("The file system didn't return a valid snapshot listing. Brackwyn can't tell whether "
                           "snapshots are present."),
            ContentUnavailableView::Action{QStringLiteral("Try Again"), [this] { explorer_.loadLocalSnapshots(); }},
            this);
        view->setObjectName(QStringLiteral("explorer.snapshots.unavailable"));
        return view;
    }
    case ExplorerCanvas::SnapshotsView::noSnapshots: {
        auto* view = new ContentUnavailableView(
            symbol, QStringLiteral("No Local Snapshots Found"),
            explorer_.snapshotListingFacts().partial
                ? QStringLiteral("None were found where your account can look on this disk. Listing all of its "
                                 "snapshots needs the administrator.")
                : QStringLiteral("No local snapshots were reported for this volume."),
            std::nullopt, this);
        view->setObjectName(QStringLiteral("explorer.snapshots.none"));
        return view;
    }
    case ExplorerCanvas::SnapshotsView::listing: break;
    }

    // Listed by name and date, with a size only where the file system counts
    // one: no actions, no drag.
    auto* scroll = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(QStringLiteral("explorer.snapshots.listing"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the viewport; without this the wrapping labels and the
    // shortened names would have no width to follow.
    scroll->setWidgetResizable(true);
    // The list follows the canvas's width: the heading and note wrap and a
    // long name loses its middle, so nothing hides to the right.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(scroll);
    auto* outer = new QHBoxLayout(column);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* list = new QWidget(column);
    list->setMaximumWidth(900);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Sizes show where the file system counts them (btrfs with quotas on,
    // ZFS); otherwise none is made up.
    const bool sized = std::any_of(entries.begin(), entries.end(), [](const DiskNode& e) { return e.sizeIsKnown(); });
    // One entry of known size is enough for this wording. Rows whose own size is unknown simply
    // show none, as the test in the loop below decides.
    QLabel* heading = plainLabel(sized ? QStringLiteral("Each size is the space the snapshot alone holds")
                                       : QStringLiteral("Snapshot sizes aren't reported by the file system"),
                                 textFont(TextStyle::headline), ThemeColors::textPrimary(), list);
    heading->setObjectName(QStringLiteral("snapshotsHeading"));
    heading->setWordWrap(true);
    heading->setContentsMargins(0, 0, 0, 8);
    rows->addWidget(heading);
    QString noteText = sized ? QStringLiteral("Brackwyn lists these snapshots and won't offer them for deletion.")
                             : QStringLiteral("These entries are listed by name only. Brackwyn won't show a made-up "
                                              "size or offer them for deletion.");
    if (explorer_.snapshotListingFacts().partial)
        noteText += QStringLiteral(" Only the snapshots within your account's reach are listed; the administrator "
                                   "sees them all.");
    QLabel* note = plainLabel(noteText, textFont(TextStyle::callout), ThemeColors::textSecondary(), list);
    note->setObjectName(QStringLiteral("snapshotsNote"));
    note->setWordWrap(true);
    note->setContentsMargins(0, 0, 0, 16);
    rows->addWidget(note);
    for (const DiskNode& entry : entries) {
        auto* row = new QWidget(list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(12);
        auto* clock = new QLabel(row);
        clock->setObjectName(QStringLiteral("snapshotSymbol"));
        clock->setPixmap(Symbols::pixmap(symbol, 14, ThemeColors::textSecondary(), devicePixelRatioF()));
        line->addWidget(clock);
        auto* name = new MiddleElidedLabel(QString(), row);
        name->setFont(textFont(TextStyle::body));
        setTextColor(name, ThemeColors::textPrimary());
        name->setFullText(QString::fromStdString(std::string(entry.name())));
        name->setObjectName(QStringLiteral("snapshotName"));
        // The name takes the width that symbol, size and date leave, so it is the part that
        // shortens in a narrow canvas.
        line->addWidget(name, 1);
        if (entry.sizeIsKnown()) {
            QLabel* size = plainLabel(QString::fromStdString(ByteFormatter::format(entry.size())),
                                      textFont(TextStyle::body), ThemeColors::textSecondary(), row);
            size->setObjectName(QStringLiteral("snapshotSize"));
            line->addWidget(size);
        }
        // The clock behind modifiedDate must count from the Unix epoch. The date is shown in local
        // time, so a snapshot of 23:30 UTC carries the next day's date at two hours east of it.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.modifiedDate().time_since_epoch()).count());
        line->addWidget(plainLabel(QLocale().toString(when.date(), QLocale::ShortFormat), textFont(TextStyle::body),
                                   ThemeColors::textSecondary(), row));
        rows->addWidget(row);
        auto* divider = new QFrame(list);
        divider->setFrameShape(QFrame::HLine);
        rows->addWidget(divider);
    }
    // Keeps a short listing at the top instead of spreading its rows over the height.
    rows->addStretch();
    outer->addWidget(list);
    outer->addStretch();
    // Comes after the column has its layout, as QScrollArea requires, and gives the column to the
    // scroll area.
    scroll->setWidget(column);
    return scroll;
}

// Makes the frame and the one chart of the current mode, and sets the matching member pointer, by
// which the other methods tell which chart is shown.
QWidget* ExplorerCanvasContent::buildChart()
{
    const VisualizationMode mode = explorer_.visualizationMode();
    if (!ExplorerCanvas::isChartAvailable(mode)) {
        // A stored default may name a chart this build does not draw.
        auto* view = new QWidget(this);
        view->setObjectName(QStringLiteral("explorer.emptyChart"));
        return view;
    }
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("explorer.chart"));
    auto* padding = new QVBoxLayout(frame);
    padding->setContentsMargins(3, 3, 3, 3);
    const DiskNode root = explorer_.canvasRoot();
    // Before any chart is made, so that highlightIDs_ already belongs to this root when it is
    // handed over.
    restartHighlightTask(root);
    if (mode == VisualizationMode::list) {
        // A new list for every switch: it starts largest first. It gets no
        // highlighted ids and no load state.
        padding->setContentsMargins(0, 0, 0, 0);
        list_ = new DiskListView(
            root, selectedID(),
            [this](std::optional<std::string> id) {
                explorer_.setSelectedNode(ExplorerCanvas::listSelection(explorer_.canvasRoot(), id));
            },
            actions_(), frame);
        // Remembered so that the updateChart that follows at once does not build the same rows
        // again.
        listRoot_ = root;
        padding->addWidget(list_);
        return frame;
    }
    if (mode == VisualizationMode::sunburst) {
        const QMargins around = sunburstPadding(sunburstCompact_);
        padding->setContentsMargins(around.left(), around.top(), around.right(), around.bottom());
        // Going up is offered only with more than one breadcrumb, the same limit that navigateUp
        // checks.
        sunburst_ = new SunburstView(root, selectedID(), highlightIDs_, actions_(), sunburstScanning(),
                                     explorer_.breadcrumbNodes().size() > 1, [this] { navigateUp(); }, frame);
        padding->addWidget(sunburst_);
        return frame;
    }
    treemap_ = new TreemapCanvasView(
        root, selectedID(), highlightIDs_, actions_(),
        ExplorerCanvas::treemapLoadState(explorer_.loadState(), explorer_.activeLens()),
        [this] { explorer_.open(explorer_.currentFolderNode()); }, frame);
    padding->addWidget(treemap_);
    return frame;
}

// Copies the id into a string of its own, so the result does not depend on the node staying
// selected.
std::optional<std::string> ExplorerCanvasContent::selectedID() const
{
    if (const std::optional<DiskNode>& node = explorer_.selectedNode()) return std::string(node->id());
    return std::nullopt;
}

// Hands the model's current values to whichever chart exists. The root goes in before the
// selection, so that the id is looked up in the new tree. With an empty chart frame all three
// pointers are null and only the highlight task is kept up to date.
void ExplorerCanvasContent::updateChart()
{
    const DiskNode root = explorer_.canvasRoot();
    restartHighlightTask(root);
    if (list_) {
        // Only a new tree rebuilds the rows: the children are immutable and
        // shared, so the same list means the same rows.
        if (root.id() != listRoot_.id() || root.size() != listRoot_.size() ||
            root.sharedChildren() != listRoot_.sharedChildren() || root.name() != listRoot_.name()) {
            listRoot_ = root;
            list_->setRootNode(root);
        }
        list_->setSelectedNodeID(selectedID());
    }
    if (sunburst_) {
        sunburst_->setRootNode(root);
        sunburst_->setSelectedNodeID(selectedID());
        sunburst_->setHighlightIDs(highlightIDs_);
        sunburst_->setScanning(sunburstScanning());
        sunburst_->setNavigation(explorer_.breadcrumbNodes().size() > 1, [this] { navigateUp(); });
    }
    if (!treemap_) return;
    treemap_->setRootNode(root);
    treemap_->setSelectedNodeID(selectedID());
    treemap_->setHighlightIDs(highlightIDs_);
    treemap_->setLoadState(ExplorerCanvas::treemapLoadState(explorer_.loadState(), explorer_.activeLens()));
}

// Charts get the result of actions_() when they are built, and updateChart does not renew it; the
// owner has to call this when the actions change.
void ExplorerCanvasContent::actionsChanged()
{
    if (treemap_) treemap_->setActions(actions_());
    if (list_) list_->setActions(actions_());
    if (sunburst_) sunburst_->setActions(actions_());
}

bool ExplorerCanvasContent::sunburstScanning() const
{
    const std::vector<ScanTarget>& running = explorer_.scanSession().runningTargets();
    const bool runs = std::find(running.begin(), running.end(), explorer_.displayedTarget()) != running.end();
    return ExplorerCanvas::sunburstIsScanning(runs, explorer_.loadState());
}

// Opens the last breadcrumb but one: with A, B, C that is B, and with A alone nothing happens. The
// breadcrumbs are copied first, because open may change the path they come from.
void ExplorerCanvasContent::navigateUp()
{
    const std::vector<DiskNode> crumbs = explorer_.breadcrumbNodes();
    if (crumbs.size() >= 2) explorer_.open(crumbs[crumbs.size() - 2]);
}

// Keeps highlightIDs_ and the background task in step with the root and the model's key. When a
// task has finished, the model's signal leads back here with the same key, and this time the ids
// are found in the cache.
void ExplorerCanvasContent::restartHighlightTask(const DiskNode& root)
{
    const ExplorerViewModel::HighlightProjectionKey key = explorer_.highlightProjectionKey(root);
    // Looked up before the early return below, or the ids of a finished task would never be picked
    // up. No cached result means no ids, so those of an earlier key do not linger.
    if (const std::set<std::string>* ids = explorer_.cachedHighlightIDs(key))
        highlightIDs_ = *ids;
    else
        highlightIDs_.reset();
    // The task for this key was already started, so another refresh must not start it again.
    if (highlightKey_ == key) return;
    // A new key: the task of the old one is cancelled and leaves the
    // model's memo as it was.
    highlightStop_.request_stop();
    // A stop request cannot be taken back, so the new task needs a source of its own.
    highlightStop_ = std::stop_source();
    highlightKey_ = key;
    explorer_.resolveHighlightProjection(root, key, highlightStop_.get_token());
}

}  // namespace brackwyn

#include "moc_ExplorerCanvasContent.cpp"
