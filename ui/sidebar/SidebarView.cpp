#include "ui/sidebar/SidebarView.h"

#include "explorer/ExplorerViewModel.h"
#include "platform/UserDirectories.h"
#include "scan/tree/ScanTree.h"
#include "session/ScanSession.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/SidebarRows.h"
#include "ui/sidebar/LocationRows.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brackwyn {

std::vector<ScanLocation> SidebarView::locations(const std::vector<std::pair<ScanTarget, Date>>& states,
                                                 const std::string& homePath, const ScanLocation& active)
{
    std::vector<ScanLocation> list{ScanLocation::thisMac(), ScanLocation::home()};
    const std::string home = ScanTree::normalizePath(homePath);
    struct Scanned {
        std::string path;
        Date lastAccess;
    };
    std::vector<Scanned> scanned;
    for (const auto& [target, lastAccess] : states) {
        if (target.kind() == ScanTarget::Kind::thisMac) continue;
        scanned.push_back({ScanTree::normalizePath(target.path()), lastAccess});
    }
    // Most recent first; equal times by path bytes, so the order never
    // depends on the session's storage order.
    std::sort(scanned.begin(), scanned.end(), [](const Scanned& a, const Scanned& b) {
        if (a.lastAccess != b.lastAccess) return a.lastAccess > b.lastAccess;
        return a.path < b.path;
    });
    const auto listed = [&list](const std::string& path) {
        return std::any_of(list.begin(), list.end(), [&](const ScanLocation& location) {
            return location.kind() == ScanLocation::Case::folder && location.path() == path;
        });
    };
    for (const Scanned& s : scanned) {
        if (s.path == home || listed(s.path)) continue;
        list.push_back(ScanLocation::folder(s.path));
    }
    if (active.kind() == ScanLocation::Case::folder && !listed(active.path())) list.push_back(active);
    return list;
}

double SidebarView::contentWidth(double paneWidth) { return std::max(paneWidth - 2 * padding, 0.0); }

SidebarView::Split SidebarView::split(double paneHeight, double topSectionHeight)
{
    const double room = paneHeight - (sectionSpacing + 2 * padding);
    const double top = std::min(topSectionHeight, std::max(room - leastPanelHeight, leastTopHeight));
    return {top, std::max(room - top, leastPanelHeight)};
}

SidebarView::SidebarView(ExplorerViewModel& explorer, NodeActions actions, std::function<void()> onRequestCancelScan,
                         Environment environment, QWidget* parent)
    : QWidget(parent),
      explorer_(explorer),
      onRequestCancelScan_(std::move(onRequestCancelScan)),
      environment_(std::move(environment))
{
    setObjectName(QStringLiteral("sidebar"));
    if (environment_.homePath)
        homePath_ = *environment_.homePath;
    else if (const std::optional<std::string>& home = platform::UserDirectories::realHome())
        homePath_ = *home;
    else
        homePath_ = QFile::encodeName(QDir::homePath()).toStdString();

    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeColors::chromeBackground());
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName(QStringLiteral("sidebar.scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_);

    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("sidebar.content"));
    // The scroll area keeps the content at the size it was given: when the
    // upper section asks for more (a new location row, the card growing)
    // the content must be sized again, or the section is squeezed into its
    // old height.
    content_->installEventFilter(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(sectionSpacing);

    // The upper section, in an area of its own that scrolls where the pane
    // is too short for it and the panel.
    topScroll_ = new QScrollArea(content_);
    topScroll_->setObjectName(QStringLiteral("sidebar.topScroll"));
    topScroll_->setFocusPolicy(Qt::NoFocus);
    topScroll_->setFrameShape(QFrame::NoFrame);
    topScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    topScroll_->setWidgetResizable(true);
    topScroll_->viewport()->setAutoFillBackground(false);
    top_ = new QWidget;
    top_->setObjectName(QStringLiteral("sidebar.top"));
    top_->installEventFilter(this);
    auto* upper = new QVBoxLayout(top_);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(6);
    storage_ = new StorageSummaryView(environment_.scheduler, top_);
    upper->addWidget(storage_);
    upper->addSpacing(10);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(4, 0, 4, 0);
    header_ = new SidebarSectionHeader(QStringLiteral("Locations"), std::nullopt, environment_.scheduler, top_);
    headerRow->addWidget(header_);
    upper->addLayout(headerRow);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(6);
    upper->addLayout(rowsLayout_);
    chooseFolder_ = new ChooseFolderRow([this] { explorer_.chooseFolderToScan(); }, top_);
    upper->addWidget(chooseFolder_);
    applications_ = new ApplicationsRow(false, [this] { explorer_.showApplications(); }, top_);
    upper->addWidget(applications_);
    trash_ = new TrashRow(
        [this] {
            // Already open: no change to announce.
            explorer_.setIsTrashSheetPresented(true);
        },
        top_);
    upper->addWidget(trash_);
    topScroll_->setWidget(top_);
    // The keyboard's focus moves along the rows by their own rules, not by
    // the area's: the area scrolls to the row that has it, so that its ring
    // shows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && top_->isAncestorOf(now)) topScroll_->ensureWidgetVisible(now, 0, 0);
    });
    stack->addWidget(topScroll_);

    // The lower section: the panel in a frame of the height left.
    panelFrame_ = new QWidget(content_);
    panelFrame_->setObjectName(QStringLiteral("sidebar.panelFrame"));
    auto* frame = new QVBoxLayout(panelFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    highlights_ = new HighlightsPanel(explorer_, std::move(actions), panelFrame_);
    frame->addWidget(highlights_);
    stack->addWidget(panelFrame_);
    scroll_->setWidget(content_);

    // What the person does (a kind switched on, a volume chosen, a review
    // started or put away, a scan started) shows at once; what follows the
    // map's changes, at its own pace.
    for (auto signal : {&ExplorerViewModel::currentVolumeIdChanged, &ExplorerViewModel::highlightedKindsChanged,
                        &ExplorerViewModel::isPreparingFreeUpSpaceChanged,
                        &ExplorerViewModel::pendingStageReviewChanged,
                        &ExplorerViewModel::isStageReviewMinimizedChanged, &ExplorerViewModel::runningTargetsChanged})
        connect(&explorer_, signal, this, &SidebarView::refreshStorage);
    for (auto signal : {&ExplorerViewModel::volumesChanged, &ExplorerViewModel::kindBreakdownChanged,
                        &ExplorerViewModel::highlightReportChanged, &ExplorerViewModel::scanSummaryChanged})
        connect(&explorer_, signal, this, &SidebarView::refreshFigures);
    connect(&explorer_, &ExplorerViewModel::scanStatesChanged, this, &SidebarView::refreshLocations);
    connect(&explorer_, &ExplorerViewModel::activeLocationChanged, this, &SidebarView::refreshLocations);
    connect(&explorer_, &ExplorerViewModel::destinationChanged, this, &SidebarView::refreshSelection);

    refreshStorage();
    // The first change of the map after the card appears shows at once.
    storageShownAt_.reset();
    refreshLocations();
    setApplicationsAvailable(true);
    relayout();
}

void SidebarView::setActions(NodeActions actions) { highlights_->setActions(std::move(actions)); }

void SidebarView::setApplicationsAvailable(bool available) { applications_->setEnabled(available); }

StorageSummaryView::Inputs SidebarView::storageInputs() const
{
    StorageSummaryView::Inputs inputs;
    for (const Volume& volume : explorer_.volumes())
        if (volume.id == explorer_.currentVolumeId()) {
            inputs.volume = volume;
            break;
        }
    inputs.breakdown = explorer_.kindBreakdown();
    inputs.highlightedKinds = explorer_.highlightedKinds();
    inputs.scanPhase = explorer_.scanPhase();
    const std::optional<ScanSummary>& summary = explorer_.scanSession().summary();
    inputs.datalessCount = summary ? std::max<std::int64_t>(summary->datalessCount, 0) : 0;
    inputs.onToggleKind = [this](FileKind kind) { explorer_.toggleHighlightedKind(kind); };
    inputs.onScan = [this] { explorer_.startThisMacScan(); };
    inputs.onCancelScan = [this] {
        if (onRequestCancelScan_) onRequestCancelScan_();
    };
    inputs.freeUpBytes = explorer_.highlightReport().uniqueReclaimableBytes();
    inputs.isPreparingFreeUp = explorer_.isPreparingFreeUpSpace();
    inputs.isFreeUpReady = explorer_.canRestoreMinimizedReview();
    inputs.onFreeUp = [this] { explorer_.prepareFreeUpSpace(); };
    return inputs;
}

void SidebarView::refreshStorage()
{
    if (figuresTask_) explorer_.scheduler().cancel(*figuresTask_);
    figuresTask_.reset();
    storageShownAt_ = explorer_.scheduler().clock().bootTimeNow();
    ++storageRefreshes_;
    storage_->setInputs(storageInputs());
}

void SidebarView::refreshFigures()
{
    if (figuresTask_) return;  // the one waiting draws this change too
    platform::Scheduler& scheduler = explorer_.scheduler();
    const platform::Clock::BootTime now = scheduler.clock().bootTimeNow();
    if (!storageShownAt_ || now - *storageShownAt_ >= figuresInterval) {
        refreshStorage();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*storageShownAt_ + figuresInterval - now);
    QPointer<SidebarView> guard(this);
    figuresTask_ = scheduler.schedule(wait, [guard] {
        if (!guard) return;
        guard->figuresTask_.reset();
        guard->refreshStorage();
    });
}

std::vector<ScanLocation> SidebarView::currentLocations() const
{
    std::vector<std::pair<ScanTarget, Date>> states;
    for (const auto& [target, state] : explorer_.scanSession().states()) states.emplace_back(target, state.lastAccess);
    return locations(states, homePath_, explorer_.activeLocation());
}

void SidebarView::refreshLocations()
{
    std::vector<ScanLocation> list = currentLocations();
    if (list == shownLocations_) {
        refreshSelection();
        return;
    }
    for (LocationRow* row : rows_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (const ScanLocation& location : list) {
        auto* row = new LocationRow(location, false, [this, location] { explorer_.openLocation(location); }, top_);
        rowsLayout_->addWidget(row);
        rows_.push_back(row);
    }
    shownLocations_ = std::move(list);
    refreshSelection();
}

void SidebarView::refreshSelection()
{
    const bool onDisk = explorer_.destination() == SidebarDestination::disk;
    for (LocationRow* row : rows_) row->setSelected(onDisk && row->location() == explorer_.activeLocation());
    applications_->setSelected(explorer_.destination() == SidebarDestination::applications);
}

void SidebarView::relayout()
{
    if (relayingOut_) {
        relayoutAgain_ = true;
        return;
    }
    relayingOut_ = true;
    // Each pass settles the sizes the last one changed; a few always do.
    for (int pass = 0; pass < 4; ++pass) {
        relayoutAgain_ = false;
        relayoutOnce();
        if (!relayoutAgain_) break;
    }
    relayingOut_ = false;
}

void SidebarView::relayoutOnce()
{
    const double width = contentWidth(scroll_->viewport()->width());
    const double height = scroll_->viewport()->height();
    // The section's own height at the width it gets.
    const int sectionWidth = static_cast<int>(std::lround(width));
    QLayout* upper = top_->layout();
    upper->activate();
    topSectionHeight_ = upper->hasHeightForWidth() ? upper->totalHeightForWidth(sectionWidth)
                                                   : upper->totalSizeHint().height();
    const Split shares = split(height, topSectionHeight_);
    const int panel = static_cast<int>(std::lround(shares.panel));
    const int top = static_cast<int>(std::lround(shares.top));
    if (panelFrame_->height() != panel || panelFrame_->minimumHeight() != panel) panelFrame_->setFixedHeight(panel);
    if (topScroll_->height() != top || topScroll_->minimumHeight() != top) topScroll_->setFixedHeight(top);
    const int contentW = static_cast<int>(std::lround(width + 2 * padding));
    content_->setFixedWidth(contentW);
    topScroll_->setFixedWidth(sectionWidth);
    // The section as wide as its area shows it, less the bar when it
    // scrolls.
    const int bar = top < topSectionHeight_ ? topScroll_->verticalScrollBar()->sizeHint().width() : 0;
    top_->setFixedWidth(std::max(0, sectionWidth - bar));
    panelFrame_->setFixedWidth(sectionWidth);
    content_->adjustSize();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // The upper section asks for another height (a new location row, the
    // card growing), or the pane changed: shared out again.
    if (event->type() == QEvent::LayoutRequest && (watched == content_ || watched == top_)) {
        relayout();
    } else if (event->type() == QEvent::Resize && watched == scroll_->viewport()) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn
