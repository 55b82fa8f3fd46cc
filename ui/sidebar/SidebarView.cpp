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

SidebarView::Split SidebarView::split(double paneHeight, Heights heights, Opened opened)
{
    const double room = paneHeight - (sectionSpacing + 2 * padding);
    const auto top = [&](Fit fit) {
        return heights.usualTop - (fit >= Fit::kindsFolded ? heights.kinds : 0) -
               (fit >= Fit::low ? heights.lowSaving : 0);
    };
    const auto least = [&](Fit fit) {
        return fit == Fit::summaryFolded ? heights.foldedPanel : fit == Fit::low ? heights.lowPanel : heights.usualPanel;
    };
    Fit fit = Fit::usual;
    for (const Fit next : {Fit::kindsFolded, Fit::low, Fit::summaryFolded}) {
        if (top(fit) + least(fit) <= room) break;
        fit = next;
    }
    // What the person opened again takes its room back.
    const double shownTop = top(fit) + (opened.kinds && fit >= Fit::kindsFolded ? heights.kinds : 0);
    const double shownLeast = opened.summary && fit == Fit::summaryFolded ? heights.lowPanel : least(fit);
    if (shownTop + shownLeast <= room) return {shownTop, room - shownTop, fit};
    if (!opened.kinds && !opened.summary && heights.headerPanel > 0 && room - shownTop >= heights.headerPanel)
        return {shownTop, room - shownTop, fit};
    return {shownTop, std::max(heights.wholePanel, shownLeast), fit, false};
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

    // The upper section: the card and the locations.
    top_ = new QWidget(content_);
    top_->setObjectName(QStringLiteral("sidebar.top"));
    top_->installEventFilter(this);
    auto* upper = new QVBoxLayout(top_);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(rowSpacing);
    storage_ = new StorageSummaryView(environment_.scheduler, top_);
    upper->addWidget(storage_);
    cardGap_ = new QSpacerItem(0, cardGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    upper->addSpacerItem(cardGap_);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(4, 0, 4, 0);
    header_ = new SidebarSectionHeader(QStringLiteral("Locations"), std::nullopt, environment_.scheduler, top_);
    headerRow->addWidget(header_);
    upper->addLayout(headerRow);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(rowSpacing);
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
    // The keyboard's focus moves along the rows by their own rules, not by
    // the area's: the column scrolls to the row that has it, so that its
    // ring shows.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && top_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 0, 0);
    });
    connect(storage_, &StorageSummaryView::kindsButtonClicked, this, [this] {
        opened_.kinds = storage_->kindsFold() == Fold::folded;
        relayout();
    });
    stack->addWidget(top_);

    // The lower section: the panel in a frame of the height left.
    panelFrame_ = new QWidget(content_);
    panelFrame_->setObjectName(QStringLiteral("sidebar.panelFrame"));
    auto* frame = new QVBoxLayout(panelFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    highlights_ = new HighlightsPanel(explorer_, std::move(actions), panelFrame_);
    // Its first card or its empty text asks for another least height.
    highlights_->installEventFilter(this);
    connect(highlights_, &HighlightsPanel::summaryButtonClicked, this, [this] {
        opened_.summary = highlights_->summaryFold() == Fold::folded;
        relayout();
    });
    frame->addWidget(highlights_);
    stack->addWidget(panelFrame_);
    scroll_->setWidget(content_);

    // What the person does (a kind switched on, a volume or folder chosen, a
    // review started or put away, a scan started) shows at once; what
    // follows the map's changes, at its own pace.
    for (auto signal : {&ExplorerViewModel::currentVolumeIdChanged, &ExplorerViewModel::currentPathChanged,
                        &ExplorerViewModel::displayedTargetChanged, &ExplorerViewModel::highlightedKindsChanged,
                        &ExplorerViewModel::isPreparingFreeUpSpaceChanged,
                        &ExplorerViewModel::pendingStageReviewChanged,
                        &ExplorerViewModel::isStageReviewMinimizedChanged, &ExplorerViewModel::runningTargetsChanged})
        connect(&explorer_, signal, this, &SidebarView::refreshStorage);
    for (auto signal : {&ExplorerViewModel::volumesChanged, &ExplorerViewModel::kindBreakdownChanged,
                        &ExplorerViewModel::highlightReportChanged, &ExplorerViewModel::scanSummaryChanged,
                        &ExplorerViewModel::freeUpBytesChanged})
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
    // The card's kinds count the open folder, so its title and figures are
    // those of what holds it: this computer for a folder of its map, else
    // the disk of the folder on screen (a folder scanned on a second disk).
    inputs.volume =
        explorer_.displayedTarget().hasHiddenSpace() ? explorer_.currentVolume() : explorer_.openFolderVolume();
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
    inputs.freeUpBytes = explorer_.freeUpBytes();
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
    // The rows of locations still listed stay as they are (a scan that
    // starts adds or moves one row, and the others never blink); the rows
    // are placed and shown before the next frame is drawn, each where it
    // stands rather than at the column's top for a frame.
    std::vector<LocationRow*> kept;
    std::vector<LocationRow*> fresh;
    for (const ScanLocation& location : list) {
        const auto old = std::ranges::find_if(rows_, [&](const LocationRow* r) { return r && r->location() == location; });
        if (old != rows_.end()) {
            kept.push_back(*old);
            *old = nullptr;
            continue;
        }
        auto* row = new LocationRow(location, false, [this, location] { explorer_.openLocation(location); }, top_);
        if (fit_ >= Fit::low) row->setMinHeight(lowRowHeight);
        kept.push_back(row);
        fresh.push_back(row);
    }
    for (LocationRow* row : rows_) {
        if (!row) continue;
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // In the new order: taken out and put back where they belong.
    for (LocationRow* row : kept) rowsLayout_->removeWidget(row);
    for (std::size_t i = 0; i < kept.size(); ++i) rowsLayout_->insertWidget(static_cast<int>(i), kept[i]);
    rows_ = std::move(kept);
    shownLocations_ = std::move(list);
    // A screen reader meets a container's children in the order they were
    // made: the rows, made after the three rows below them, are put back
    // in the order they stand.
    std::vector<QWidget*> standing(rows_.begin(), rows_.end());
    standing.insert(standing.end(), {chooseFolder_, applications_, trash_});
    for (std::size_t i = standing.size() - 1; i-- > 0;) standing[i]->stackUnder(standing[i + 1]);
    refreshSelection();
    if (isVisible()) {
        relayout();
        for (QWidget* w = top_; w && w != this; w = w->parentWidget())
            if (QLayout* layout = w->layout()) layout->activate();
        for (LocationRow* row : fresh) row->show();
    }
}

void SidebarView::refreshSelection()
{
    const bool onDisk = explorer_.destination() == SidebarDestination::disk;
    for (LocationRow* row : rows_) row->setSelected(onDisk && row->location() == explorer_.activeLocation());
    applications_->setSelected(explorer_.destination() == SidebarDestination::applications);
}

std::vector<SidebarRowButton*> SidebarView::locationButtons() const
{
    std::vector<SidebarRowButton*> buttons(rows_.begin(), rows_.end());
    buttons.insert(buttons.end(), {chooseFolder_, applications_, trash_});
    return buttons;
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

void SidebarView::applyFit(Fit fit)
{
    const auto fold = [](bool folded, bool opened) {
        return !folded ? Fold::none : opened ? Fold::opened : Fold::folded;
    };
    const Fold kinds = fold(fit >= Fit::kindsFolded, opened_.kinds);
    const Fold summary = fold(fit == Fit::summaryFolded, opened_.summary);
    if (fit == fit_ && kinds == storage_->kindsFold() && summary == highlights_->summaryFold()) return;
    // The heights change: shared out again in the next pass.
    relayoutAgain_ = true;
    storage_->setKindsFold(kinds);
    highlights_->setSummaryFold(summary);
    if (fit == fit_) return;
    fit_ = fit;
    const bool low = fit >= Fit::low;
    storage_->setLowPane(low);
    highlights_->setLowPane(low);
    for (SidebarRowButton* button : locationButtons()) button->setMinHeight(low ? lowRowHeight : rowHeight);
    static_cast<QVBoxLayout*>(top_->layout())->setSpacing(low ? lowRowSpacing : rowSpacing);
    rowsLayout_->setSpacing(low ? lowRowSpacing : rowSpacing);
    cardGap_->changeSize(0, low ? lowCardGap : cardGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    top_->layout()->invalidate();
}

void SidebarView::relayoutOnce()
{
    const double width = contentWidth(scroll_->viewport()->width());
    const double height = scroll_->viewport()->height();
    const int sectionWidth = static_cast<int>(std::lround(width));
    top_->setFixedWidth(sectionWidth);
    panelFrame_->setFixedWidth(sectionWidth);
    // The section's own height at the width it gets, as it stands now,
    // and what it would be as on a tall pane.
    QLayout* upper = top_->layout();
    upper->activate();
    const int shown = upper->hasHeightForWidth() ? upper->totalHeightForWidth(sectionWidth)
                                                 : upper->totalSizeHint().height();
    Heights heights;
    heights.kinds = storage_->kindsHeight();
    // The low form: lower rows closer together, the card closer to the
    // header, the card's own saving.
    const std::vector<SidebarRowButton*> buttons = locationButtons();
    double lowSaving = 5 * (rowSpacing - lowRowSpacing) + std::max(0.0, static_cast<double>(rows_.size()) - 1) * (rowSpacing - lowRowSpacing) +
                       (cardGap - lowCardGap) + storage_->lowPaneSaving(sectionWidth);
    for (const SidebarRowButton* button : buttons)
        lowSaving += button->heightAt(sectionWidth, rowHeight) - button->heightAt(sectionWidth, lowRowHeight);
    heights.lowSaving = lowSaving;
    heights.usualTop = shown + (storage_->kindsFold() == Fold::folded ? heights.kinds : 0) +
                       (fit_ >= Fit::low ? heights.lowSaving : 0);
    const HighlightsPanel::LeastHeights least = highlights_->leastHeights();
    heights.usualPanel = least.usual;
    heights.lowPanel = least.low;
    heights.foldedPanel = least.folded;
    heights.headerPanel = least.header;
    heights.wholePanel = highlights_->wholeHeight();
    const Split shares = split(height, heights, opened_);
    // Back on a pane with the room, a part opened again folds again the
    // next time the pane is low.
    if (shares.fit < Fit::kindsFolded) opened_.kinds = false;
    if (shares.fit < Fit::summaryFolded) opened_.summary = false;
    applyFit(shares.fit);
    highlights_->setListScrolls(shares.listScrolls);
    topSectionHeight_ = shares.top;
    const int panel = static_cast<int>(std::lround(shares.panel));
    const int top = static_cast<int>(std::lround(shares.top));
    if (panelFrame_->height() != panel || panelFrame_->minimumHeight() != panel) panelFrame_->setFixedHeight(panel);
    if (top_->height() != top || top_->minimumHeight() != top) top_->setFixedHeight(top);
    content_->setFixedWidth(static_cast<int>(std::lround(width + 2 * padding)));
    content_->adjustSize();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // The upper section asks for another height (a new location row, the
    // card growing), the panel's first card changed, or the pane changed:
    // shared out again.
    if (event->type() == QEvent::LayoutRequest && (watched == content_ || watched == top_ || watched == highlights_)) {
        relayout();
    } else if (event->type() == QEvent::Resize && watched == scroll_->viewport()) {
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_SidebarView.cpp"
