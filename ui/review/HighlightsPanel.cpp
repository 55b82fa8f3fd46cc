/*
 * Draws the Smart Highlights card: a header with the count, a summary strip and a scrolling list
 * of the found categories by group. The data stays with the explorer, and refresh() reads it again
 * whenever one of the connected signals fires. It fills the header and the summary, then
 * rebuildList() shows the loader, the empty state or the rows, and updatePinnedHeader() settles
 * the header that stays at the top. Clicks go the other way: they change the explorer's filters,
 * ask it for a review, or hand the Collector a function that finds the nodes.
 */
#include "ui/review/HighlightsPanel.h"

#include "explorer/ExplorerViewModel.h"
#include "explorer/StageReviewBuilders.h"
#include "session/ScanSession.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/LoadingStatusView.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightsEmptyState.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace {

// The one test that splits the categories: items of a safe one may be staged at once, the others
// go through a review first. stagePlan(), stage() and addAll() must agree on it, or the help text
// would promise something the button does not do.
bool isSafe(DevBloatFilter filter) { return cleanupMetadata(filter).isSafeReclaimable(); }

constexpr int minimumStateHeight = 280;

}  // namespace

// Works out what the stage button will do, for refresh() to show and for stage() to carry out.
// switchedOn stays unset when no found category is switched on, and the plan then covers all safe
// items; when set, it holds at least one category. Filters that are on but not found in this
// report are dropped: with two on and only one of them found, the plan holds that one alone.
HighlightsPanel::StagePlan HighlightsPanel::stagePlan(const ExplorerViewModel& explorer)
{
    const HighlightReport& report = explorer.highlightReport();
    const std::vector<DevBloatFilter>& found = report.found();
    std::set<DevBloatFilter> on;
    for (const DevBloatFilter filter : explorer.devBloatFilters())
        if (std::find(found.begin(), found.end(), filter) != found.end()) on.insert(filter);

    StagePlan plan;
    if (on.empty()) {
        // What staging the safe items frees, as Free Up counts it.
        plan.stageBytes = explorer.freeUpBytes();
        plan.help = QStringLiteral("Add every item that is safe to remove (rebuilt automatically) to the Collector. "
                                   "Nothing is deleted until you confirm.");
        return plan;
    }
    const HighlightSelection& selection = explorer.highlightSelection();
    // The selection's sizes count only if they were worked out for exactly the filters that are on
    // now; otherwise the figure is 0 rather than one that belongs to another choice.
    plan.stageBytes =
        selection.filters == explorer.devBloatFilters() ? selection.reclaimableBytes + selection.reviewBytes : 0;
    QStringList personal;
    for (const DevBloatFilter filter : on)
        if (!isSafe(filter)) personal << displayText(title(filter));
    if (personal.isEmpty()) {
        plan.help = QStringLiteral("Add the checked categories' items to the Collector (all are safe to remove).");
    } else {
        // Plain code-point order, as the titles stand.
        std::sort(personal.begin(), personal.end(),
                  [](const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); });
        plan.help = QStringLiteral("Safe items go straight to the Collector. ") + personal.join(QStringLiteral(", ")) +
                    QStringLiteral(" may contain personal files, so you review them first.");
    }
    plan.switchedOn = std::move(on);
    return plan;
}

std::map<DevBloatFilter, std::int64_t> HighlightsPanel::safeBytesByCategory(const HighlightReport& report)
{
    // Each candidate stages with the one category it was found for, as
    // "Add Safe Items" and Stage take them.
    std::map<DevBloatFilter, std::int64_t> bytes;
    for (const FreeUpCandidate& candidate : report.cleanupAnalysis().tierACandidates)
        if (isSafe(candidate.category)) bytes[candidate.category] += candidate.node.size();
    std::erase_if(bytes, [](const auto& entry) { return entry.second <= 0; });
    return bytes;
}

QString HighlightsPanel::countText(std::size_t count, bool isShort)
{
    const QString number = QString::number(count);
    if (isShort) return number + QStringLiteral(" found");
    return count == 1 ? QStringLiteral("1 category found") : number + QStringLiteral(" categories found");
}

HighlightsPanel::HighlightsPanel(ExplorerViewModel& explorer, NodeActions actions, QWidget* parent, Track track)
    : QFrame(parent), explorer_(explorer), actions_(std::move(actions)), track_(std::move(track))
{
    // Filled in when the caller gives none, so the click handlers can call track_ without testing
    // it.
    if (!track_)
        track_ = [](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
        };
    setObjectName(QStringLiteral("highlights.panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    // 1: the header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 8);
    headerRow->setSpacing(6);
    title_ = plainLabel(QStringLiteral("Smart Highlights"), textFont(TextStyle::headline, QFont::DemiBold),
                        ThemeColors::textPrimary(), header);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    headerProgress_ = new BrackwynLoader(std::nullopt, 12, "magnifyingglass", header);
    setPlainToolTip(headerProgress_, QStringLiteral("Updating highlights"));
    headerRow->addWidget(headerProgress_);
    // The alternatives go in from the widest to the empty one, and headerCountText() tells them
    // apart by this order: 0 is the long text, 1 the short one, 2 nothing.
    count_ = new AdaptiveChoice(header);
    QFont countFont = textFont(TextStyle::caption);
    countFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    countLong_ = plainLabel({}, countFont, ThemeColors::textSecondary());
    countShort_ = plainLabel({}, countFont, ThemeColors::textSecondary());
    count_->addAlternative(countLong_);
    count_->addAlternative(countShort_);
    // Where the summary's button shares the row with the title, a narrow
    // panel leaves no room for the count: the list shows what was found.
    count_->addAlternative(new QWidget);
    headerRow->addWidget(count_);
    summaryButton_ = new FoldButton(QStringLiteral("Summary"), ThemeColors::textSecondary(), header);
    summaryButton_->setObjectName(QStringLiteral("highlights.summaryButton"));
    connect(summaryButton_, &QAbstractButton::clicked, this, &HighlightsPanel::summaryButtonClicked);
    headerRow->addWidget(summaryButton_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    header_ = header;

    // 2: the summary strip.
    summaryBox_ = new QWidget(this);
    auto* summaryRow = new QVBoxLayout(summaryBox_);
    summaryRow->setContentsMargins(12, 0, 12, 10);
    summary_ = new SmartHighlightsSummary({}, [this] { toggleAll(); }, [this] { stage(); }, summaryBox_);
    setPlainToolTip(summary_, QStringLiteral("Totals count items that belong to several categories once."));
    summaryRow->addWidget(summary_);
    column->addWidget(summaryBox_);

    // 3: the hairline.
    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, ThemeColors::divider());
    rule->setPalette(rulePalette);
    column->addWidget(rule);
    rule_ = rule;

    // 4: the list.
    scroll_ = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    listContent_ = new QWidget;
    listContent_->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listContent_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    // One section per group, made once and only hidden or shown afterwards. They stand in the
    // order of allHighlightGroups, and updatePinnedHeader() relies on that when it stops at the
    // first header below the top.
    for (const HighlightGroup group : allHighlightGroups) {
        Section section;
        section.header = new HighlightGroupHeader(displayText(title(group)), 0, listContent_);
        section.body = new QWidget(listContent_);
        section.rows = new QVBoxLayout(section.body);
        section.rows->setContentsMargins(10, 8, 10, 8);
        section.rows->setSpacing(6);
        list_->addWidget(section.header);
        list_->addWidget(section.body);
        sections_[group] = section;
    }
    list_->addStretch(1);
    scroll_->setWidget(listContent_);
    scroll_->viewport()->installEventFilter(this);
    // A child of the viewport and not of listContent_: the content moves as the list scrolls,
    // while the pinned header must stay.
    pinned_ = new HighlightGroupHeader({}, 0, scroll_->viewport());
    pinned_->setObjectName(QStringLiteral("highlights.pinnedHeader"));
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePinnedHeader(); });
    column->addWidget(scroll_, 1);

    // All of these signals lead to the same full refresh(), so it must bear being called often and
    // with nothing changed. It reuses the rows and keeps the safe sizes while the report is the
    // same.
    const auto refreshNow = [this] { refresh(); };
    connect(&explorer_, &ExplorerViewModel::highlightReportChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::freeUpBytesChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::devBloatFiltersChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::highlightSelectionChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::isComputingHighlightsChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::pendingStageReviewChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::isStageReviewMinimizedChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::displayedTargetChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::snapshotChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::loadStateChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::launchStateChanged, this, refreshNow);
    connect(&explorer_, &ExplorerViewModel::runningTargetsChanged, this, refreshNow);
    refresh();
}

// Measures how low the panel can get before its first useful content is cut off. The last value is
// the frame, header and rule alone. With the loader the other three are equal; with the empty
// state only the first is asked with the picture; with rows the first two hold the summary strip
// and the first card, the third the card without the strip.
HighlightsPanel::LeastHeights HighlightsPanel::leastHeights() const
{
    const QMargins frame = layout()->contentsMargins();
    const int width = std::max(0, this->width() - frame.left() - frame.right());
    const auto tall = [width](const QWidget* part) {
        return part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    };
    const int top = frame.top() + frame.bottom() + tall(header_) + rule_->height();
    const auto same = [top](int least) { return LeastHeights{least, least, least, top}; };
    if (loader_) return same(top + loader_->sizeHint().height());
    // The empty state down to its message's last line.
    if (empty_) return {top + empty_->textBottom(width, true), top + empty_->textBottom(width, false),
                        top + empty_->textBottom(width, false), top};
    // The first card, without the margin below it, at the width it has in
    // the list: inside its section's margins and beside the list's scroll
    // bar, which a list held to its least height shows (a name that fits
    // the panel's width may wrap there).
    const QScrollBar* scrollBar = scroll_->verticalScrollBar();
    // A transient scroll bar floats over the content and takes no width; otherwise the bar narrows
    // the rows. With a width of 300, a bar of 15 and the section's side margins of 10 each, a row
    // gets 265.
    const int bar = scrollBar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, scrollBar)
                        ? 0
                        : scrollBar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollBar);
    int first = 0;
    for (const HighlightGroup g : allHighlightGroups) {
        const Section& section = sections_.at(g);
        if (section.header->isHidden()) continue;
        const QMargins margins = section.rows->contentsMargins();
        const int rowWidth = std::max(0, width - bar - margins.left() - margins.right());
        // Stops at the first row that shows. Rows of categories that are gone stay in the layout,
        // hidden, and must be skipped.
        for (int i = 0; i < section.rows->count() && first == 0; ++i)
            if (const QWidget* row = section.rows->itemAt(i)->widget(); row && !row->isHidden())
                first = section.header->sizeHint().height() + margins.top() +
                        (row->hasHeightForWidth() ? row->heightForWidth(rowWidth) : row->sizeHint().height());
        if (first > 0) break;
    }
    // Measured even while the strip is folded away: the first two values are heights with it, the
    // third is the one without.
    const int summary = explorer_.highlightReport().found().empty() ? 0 : tall(summaryBox_);
    return {top + summary + first, top + summary + first, top + first, top};
}

// The height at which nothing in the list needs scrolling. leastHeights() already answers for the
// loader and the empty state. For rows it adds the list's full layout height, at the whole width
// since no scroll bar is needed then; the summary counts only if it is not folded.
int HighlightsPanel::wholeHeight() const
{
    const LeastHeights least = leastHeights();
    if (loader_ || empty_) return least.usual;
    const QMargins frame = layout()->contentsMargins();
    const int width = std::max(0, this->width() - frame.left() - frame.right());
    const auto tall = [width](const QWidget* part) {
        return part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    };
    const int summary = summaryBox_->isVisibleTo(this) ? tall(summaryBox_) : 0;
    const QLayout* content = listContent_->layout();
    const int list = content->hasHeightForWidth() ? content->totalHeightForWidth(width) : content->totalSizeHint().height();
    return least.header + summary + list;
}

void HighlightsPanel::setListScrolls(bool scrolls)
{
    scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

bool HighlightsPanel::listScrolls() const { return scroll_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff; }

// The setting is kept even while there is no empty state; rebuildList() applies it when it makes
// one.
void HighlightsPanel::setLowPane(bool low)
{
    if (low == lowPane_) return;
    lowPane_ = low;
    if (!empty_) return;
    empty_->setPictureShown(!low);
    // Its text alone, where the pane is low, rather than room below it.
    empty_->setMinimumHeight(low ? 0 : minimumStateHeight);
}

void HighlightsPanel::setSummaryFold(Fold fold)
{
    if (fold == summaryButton_->fold()) return;
    summaryButton_->setFold(fold);
    showSummary();
}

// Both parts need at least one found category. Then Fold::none gives the strip without a button,
// Fold::folded the button without the strip, and another fold value gives both.
void HighlightsPanel::showSummary()
{
    const bool found = !explorer_.highlightReport().found().empty();
    summaryBox_->setVisible(found && summaryButton_->fold() != Fold::folded);
    summaryButton_->setVisible(found && summaryButton_->fold() != Fold::none);
}

// Rows receive the actions when they are constructed, so new actions need new rows. The map has to
// be emptied together with the layouts: a pointer left in rows_ would make rebuildList() take up a
// row that was cleared away.
void HighlightsPanel::setActions(NodeActions actions)
{
    actions_ = std::move(actions);
    rows_.clear();
    for (auto& [group, section] : sections_) clearLayout(section.rows);
    refresh();
}

void HighlightsPanel::refresh()
{
    const HighlightReport& report = explorer_.highlightReport();
    const std::vector<DevBloatFilter>& found = report.found();
    const bool computing = explorer_.isComputingHighlights();
    const StagePlan plan = stagePlan(explorer_);

    countLong_->setText(countText(found.size(), false));
    countShort_->setText(countText(found.size(), true));
    headerProgress_->setVisible(computing && !found.empty());

    showSummary();
    SmartHighlightsSummary::Values values;
    values.reclaimableBytes = explorer_.freeUpBytes();
    values.reviewBytes = report.cleanupAnalysis().tierBBytes;
    const std::set<DevBloatFilter>& on = explorer_.devBloatFilters();
    // Must stay the same test as in toggleAll(), since it decides whether the button offers to
    // highlight or to clear.
    values.allOn = !on.empty() && std::all_of(found.begin(), found.end(), [&](DevBloatFilter f) { return on.contains(f); });
    values.stageBytes = plan.stageBytes;
    values.stagesSelection = plan.switchedOn.has_value();
    values.isStaging = actions_.isStaging && actions_.isStaging();
    values.isStageReviewPreparing = plan.switchedOn && explorer_.isMinimizedReviewPreparing(plan.switchedOn);
    values.isStageReviewReady = plan.switchedOn && explorer_.isMinimizedReviewReady(plan.switchedOn);
    values.isUpdatingEstimate = computing;
    values.stageHelp = plan.help;
    summary_->setValues(values);

    rebuildList();
}

// The loader and the empty state exist only while they are shown, which lets other methods test
// loader_ and empty_ to learn what the list holds. Rows are the opposite: once made they stay,
// hidden when their category is gone, until setActions() clears them.
void HighlightsPanel::rebuildList()
{
    const HighlightReport& report = explorer_.highlightReport();
    const std::vector<DevBloatFilter>& found = report.found();
    const bool computing = explorer_.isComputingHighlights();

    // The loader or the empty state, only while nothing was found.
    const bool showLoader = found.empty() && computing;
    const bool showEmpty = found.empty() && !computing;
    if (showLoader && !loader_) {
        LoadingStatusView::Options options;
        options.title = QString::fromUtf8("Finding Smart Highlights\u2026");
        options.quips = LoadingQuips::highlights();
        options.loaderSize = 72;
        options.systemImage = "magnifyingglass";
        options.interval = std::chrono::milliseconds(2800);
        options.style = LoadingStatusView::Style::compact;
        loader_ = new LoadingStatusView(options, listContent_);
        loader_->setMinimumHeight(minimumStateHeight);
        list_->insertWidget(0, loader_);
    } else if (!showLoader && loader_) {
        delete loader_;
        loader_ = nullptr;
    }
    if (showEmpty) {
        const HighlightsEmptyState::Phase phase = HighlightsEmptyState::phaseFor(explorer_);
        if (!empty_) {
            empty_ = new HighlightsEmptyState(phase, listContent_);
            empty_->setPictureShown(!lowPane_);
            empty_->setMinimumHeight(lowPane_ ? 0 : minimumStateHeight);
            list_->insertWidget(0, empty_);
        } else {
            empty_->setPhase(phase);
        }
    } else if (empty_) {
        delete empty_;
        empty_ = nullptr;
    }

    const std::shared_ptr<const HighlightReport>& shared = explorer_.sharedHighlightReport();
    // Recomputes only for another report. Two pointers of which neither comes before the other
    // share one owner, which tells reports apart even if a new one gets the address of a freed
    // one. On the first call safeReport_ is empty and counts as expired. It holds the report
    // weakly, so the cache does not keep an old one alive.
    if (safeReport_.expired() || safeReport_.owner_before(shared) || shared.owner_before(safeReport_)) {
        safeReport_ = shared;
        safeBytes_ = safeBytesByCategory(report);
    }

    // Rows: one per found category, largest size drawing a full bar.
    std::int64_t largest = 0;
    for (const DevBloatFilter filter : found) largest = std::max(largest, report.stat(filter).bytes);
    std::map<HighlightGroup, std::vector<DevBloatFilter>> members;
    for (const DevBloatFilter filter : found) members[group(filter)].push_back(filter);
    std::set<DevBloatFilter> shown(found.begin(), found.end());
    for (auto& [filter, row] : rows_) {
        if (shown.contains(filter)) continue;
        row->hide();
        // A hidden row lets go of the old report, which is freed off the
        // main thread; it gets its figures again when it shows.
        row->setValues(std::shared_ptr<const HighlightStat>(std::shared_ptr<void>(), &HighlightStat::empty()), 0);
    }

    for (const HighlightGroup g : allHighlightGroups) {
        Section& section = sections_[g];
        const std::vector<DevBloatFilter>& inGroup = members[g];
        section.header->setCount(static_cast<int>(inGroup.size()));
        section.header->setVisible(!inGroup.empty());
        section.body->setVisible(!inGroup.empty());
        int index = 0;
        for (const DevBloatFilter filter : inGroup) {
            // Shares the report's own figures (no copy of the matches).
            const std::shared_ptr<const HighlightStat> stat(explorer_.sharedHighlightReport(), &report.stat(filter));
            // The largest category gives 1 and the others their part of it: 2 GB beside a largest
            // of 8 GB gives 0.25. When no category has any bytes, the test avoids a division by
            // zero.
            const double relative = largest >= 1 ? static_cast<double>(stat->bytes) / static_cast<double>(largest) : 0;
            HighlightRow*& row = rows_[filter];
            // The row is made the first time its category is found. The setter in its binding
            // flips the filter whatever value it is given, so it must be called once per actual
            // change; the value only decides whether the opening is tracked.
            if (!row) {
                HighlightRow::Binding binding{[this, filter] { return explorer_.devBloatFilters().contains(filter); },
                                              [this, filter](bool value) {
                                                  explorer_.toggleHighlightFilter(filter);
                                                  if (value)
                                                      track_(BrackwynAnalyticsEvent::smartHighlightOpened,
                                                             {{"highlight_type", std::string(rawValue(filter))}});
                                              }};
                row = new HighlightRow(filter, stat, relative, binding, [this](DevBloatFilter f) { highlightOnly(f); },
                                       [this](DevBloatFilter f) { addAll(f); }, actions_, section.body);
            } else {
                row->setValues(stat, relative);
            }
            const auto safe = safeBytes_.find(filter);
            row->setSafeBytes(safe == safeBytes_.end() ? 0 : safe->second);
            // In the order of the found list.
            if (section.rows->indexOf(row) != index) {
                // Hidden rows still hold places in the layout, and moving each shown row to its
                // index pushes them to the end. With A, B, C laid out and A gone, B moves to 0 and
                // C to 1, which leaves B, C, A.
                section.rows->removeWidget(row);
                section.rows->insertWidget(index, row);
            }
            row->show();
            ++index;
        }
    }
    updatePinnedHeader();
}

void HighlightsPanel::updatePinnedHeader()
{
    // The topmost section whose header has scrolled up to or past the top.
    const int top = scroll_->verticalScrollBar()->value();
    std::optional<HighlightGroup> current;
    // With visible headers at 0, 240 and 500 and a scroll value of 300, the second one is pinned.
    // Header positions and the scroll value are both measured from the top of listContent_, so
    // they compare directly.
    for (const HighlightGroup g : allHighlightGroups) {
        const Section& section = sections_[g];
        if (section.header->isHidden()) continue;
        if (section.header->y() > top) break;
        current = g;
    }
    // At the very top the section's own header is in view, and a pinned copy would only cover it.
    if (!current || top <= 0) {
        pinned_->hide();
        return;
    }
    pinned_->setTitleAndCount(displayText(title(*current)), sections_[*current].header->shownCount().toInt());
    pinned_->setGeometry(0, 0, scroll_->viewport()->width(), pinned_->sizeHint().height());
    pinned_->show();
    // The list content is a sibling under the same viewport, so the pinned header has to be lifted
    // above it.
    pinned_->raise();
}

// Only looks on: the event goes on to the base class, and the scroll area still gets its resize.
// The pinned header is in no layout and needs its width set by hand.
bool HighlightsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) updatePinnedHeader();
    return QFrame::eventFilter(watched, event);
}

HighlightRow* HighlightsPanel::row(DevBloatFilter filter) const
{
    const auto found = rows_.find(filter);
    return found == rows_.end() ? nullptr : found->second;
}

std::vector<HighlightRow*> HighlightsPanel::visibleRows() const
{
    std::vector<HighlightRow*> rows;
    for (const HighlightGroup g : allHighlightGroups) {
        const Section& section = sections_.at(g);
        if (section.body->isHidden()) continue;
        for (int i = 0; i < section.rows->count(); ++i)
            if (auto* row = qobject_cast<HighlightRow*>(section.rows->itemAt(i)->widget()); row && !row->isHidden())
                rows.push_back(row);
    }
    return rows;
}

QStringList HighlightsPanel::sectionTitles() const
{
    QStringList titles;
    for (const HighlightGroup g : allHighlightGroups) {
        const Section& section = sections_.at(g);
        if (!section.header->isHidden()) titles << section.header->shownTitle() + QLatin1Char(' ') + section.header->shownCount();
    }
    return titles;
}

QString HighlightsPanel::headerCountText() const
{
    switch (count_->currentIndex()) {
    case 1: return countShort_->text();
    case 2: return {};
    default: return countLong_->text();
    }
}

bool HighlightsPanel::showsHeaderProgress() const { return !headerProgress_->isHidden(); }

// A mixed state asks for everything first: with 3 of 5 found categories on, one press asks to
// highlight all, and once all 5 are on the next press asks to clear them.
void HighlightsPanel::toggleAll()
{
    const std::vector<DevBloatFilter>& found = explorer_.highlightReport().found();
    const std::set<DevBloatFilter>& on = explorer_.devBloatFilters();
    const bool allOn =
        !on.empty() && std::all_of(found.begin(), found.end(), [&](DevBloatFilter f) { return on.contains(f); });
    explorer_.setAllHighlights(!allOn);
}

void HighlightsPanel::stageProducer(std::optional<std::set<DevBloatFilter>> categories)
{
    // Without a stageMany action the press does nothing. The function handed over captures the
    // report and the categories but not the panel, so it does not depend on the panel still being
    // there when it runs.
    if (!actions_.stageMany) return;
    // The report as it is now, shared: a later pass does not change what
    // this press stages, and the nodes are found when the Collector asks.
    actions_.stageMany([report = explorer_.sharedHighlightReport(), categories = std::move(categories)] {
        return StageReviewBuilders::preselectableNodes(*report, categories);
    });
}

void HighlightsPanel::stage()
{
    const StagePlan plan = stagePlan(explorer_);
    // A review already pending for this same set is only requested again. Without the early
    // return, the safe items would be handed to the Collector a second time.
    if (plan.switchedOn && explorer_.pendingStageReview() && explorer_.activeStageReviewFilters() == plan.switchedOn) {
        explorer_.requestStageReview(*plan.switchedOn);
        return;
    }
    if (!plan.switchedOn) {
        stageProducer(std::nullopt);
        return;
    }
    const std::set<DevBloatFilter>& on = *plan.switchedOn;
    // A mixed set takes both ways, and each gets the whole set: with one safe and one other
    // category on, nodes are handed to the Collector and a review is requested as well. The set is
    // never empty here, so all_of() cannot hold merely for want of members.
    if (std::any_of(on.begin(), on.end(), isSafe)) stageProducer(on);
    if (!std::all_of(on.begin(), on.end(), isSafe)) explorer_.requestStageReview(on);
}

// Replaces the whole set of filters, unlike a row's own toggle, which is for its one category.
void HighlightsPanel::highlightOnly(DevBloatFilter filter)
{
    explorer_.setDevBloatFilters({filter});
    track_(BrackwynAnalyticsEvent::smartHighlightOpened, {{"highlight_type", std::string(rawValue(filter))}});
}

void HighlightsPanel::addAll(DevBloatFilter filter)
{
    if (isSafe(filter)) stageProducer(std::set<DevBloatFilter>{filter});
    else explorer_.requestStageReview({filter});
}

void HighlightsPanel::paintEvent(QPaintEvent*)
{
    // The card: the panel's background, a faint border inside its edge,
    // drawn once per size and device pixel ratio.
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (card_.isNull() || card_.deviceIndependentSize() != QSizeF(size()) || card_.devicePixelRatio() != ratio) {
        // The pixmap is sized in device pixels and told its ratio, so drawing goes on in widget
        // coordinates: at a ratio of 2, a panel of 300 by 400 gets 600 by 800 pixels.
        card_ = QPixmap(size() * ratio);
        card_.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and the corners outside the rounded shape must let
        // what lies behind show through.
        card_.fill(Qt::transparent);
        QPainter cardPainter(&card_);
        cardPainter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        cardPainter.setBrush(ThemeColors::panelBackground());
        cardPainter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
        cardPainter.drawRoundedRect(card, 12, 12);
    }
    painter.drawPixmap(0, 0, card_);
}

}  // namespace brackwyn

#include "moc_HighlightsPanel.cpp"
