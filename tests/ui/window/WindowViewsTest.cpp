/*
 * Drives the window's header, folder state views, status bar and search filter popover as a person
 * or caller would, and reads the result back through their accessors. Most tests build a widget on
 * the stack, show it, change it by a setter or a simulated click, then check texts, colours and
 * reports. Reports are gathered by QSignalSpy or by callbacks that write to locals, which have to
 * outlive the widget. Views with a delay take a ManualScheduler, so time moves only when the test
 * advances it and a limit can be checked to the millisecond. Sizing and wording rules are also
 * called directly as static or free functions, with values on both sides of each limit.
 */
#include "ui/kit/AccentSlider.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/LoadingStatusView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/CanvasHeaderView.h"
#include "ui/charts/FolderStateViews.h"
#include "ui/window/SearchFiltersPopoverView.h"
#include "ui/window/StatusBarView.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

// --- Canvas header ----------------------------------------------------------

namespace {

// Keeps the analytics events in the order they arrive, so a test can check the count, the order
// and the parameters.
struct Tracked {
    std::vector<std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>> events;
    // The returned callback holds a pointer to this object, so the object must stay in place and
    // outlive whatever calls it.
    CanvasHeaderView::Track track()
    {
        return [this](BrackwynAnalyticsEvent e, BrackwynAnalyticsManager::Parameters p) { events.emplace_back(e, p); };
    }
};

}  // namespace

TEST(CanvasHeaderView, TabsInOrderAndEveryClickReported)
{
    // Declared before the header so that it is destroyed after it; the header keeps a callback
    // into it.
    Tracked tracked;
    CanvasHeaderView header(VisualizationMode::list, nullptr, tracked.track());
    header.resize(900, 60);
    header.show();
    QSignalSpy chosen(&header, &CanvasHeaderView::modeChosen);
    EXPECT_EQ(header.tab(VisualizationMode::treemap)->text(), "Treemap");
    EXPECT_EQ(header.tab(VisualizationMode::list)->text(), "List View");
    EXPECT_EQ(header.tab(VisualizationMode::sunburst)->text(), "Sunburst");
    EXPECT_TRUE(header.tab(VisualizationMode::list)->isSelected());
    EXPECT_FALSE(header.tab(VisualizationMode::treemap)->isSelected());

    // The chosen tab again: the mode is written again and reported again.
    QTest::mouseClick(header.tab(VisualizationMode::list), Qt::LeftButton);
    QTest::mouseClick(header.tab(VisualizationMode::sunburst), Qt::LeftButton);
    // Two clicks give two signals, although the first landed on the tab that was already selected.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).value<VisualizationMode>(), VisualizationMode::list);
    EXPECT_EQ(header.mode(), VisualizationMode::sunburst);
    EXPECT_TRUE(header.tab(VisualizationMode::sunburst)->isSelected());
    EXPECT_FALSE(header.tab(VisualizationMode::list)->isSelected());
    // The callback was in place from construction on, so exactly two events also shows that
    // building and showing the header reports nothing.
    ASSERT_EQ(tracked.events.size(), 2u);
    EXPECT_EQ(tracked.events[0].first, BrackwynAnalyticsEvent::viewSelected);
    // The reported name is lower case, unlike the tab's own text "List View".
    EXPECT_EQ(tracked.events[0].second, (BrackwynAnalyticsManager::Parameters{{"view_name", "list view"}}));
    EXPECT_EQ(tracked.events[1].second, (BrackwynAnalyticsManager::Parameters{{"view_name", "sunburst"}}));
}

TEST(CanvasHeaderView, TabLooks)
{
    CanvasTabButton tab("Treemap");
    EXPECT_EQ(tab.height(), 26);
    // At rest the text is the primary colour at 82% opacity and there is no fill; hovering brings
    // the text to full strength and adds a faint white fill.
    EXPECT_EQ(tab.textColor(), ThemeColors::withOpacity(ThemeColors::textPrimary(), 0.82));
    EXPECT_EQ(tab.fillColor(), QColor(Qt::transparent));
    // The enter event is built by hand, so the test does not depend on where the real pointer is.
    // sendEvent delivers it before returning, so the colours can be read straight after.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&tab, &enter);
    EXPECT_EQ(tab.textColor(), ThemeColors::textPrimary());
    EXPECT_EQ(tab.fillColor(), QColor::fromRgbF(1, 1, 1, 0.06));
    // Selected keeps its accent look while hovered.
    tab.setChecked(true);
    // No leave event was sent, so the tab is still hovered here and the accent colours have to win
    // over the hover ones.
    EXPECT_EQ(tab.textColor(), ThemeColors::accentLight());
    EXPECT_EQ(tab.fillColor(), ThemeColors::accentMuted());
}

TEST(CanvasHeaderView, TheHintShrinksWithTheRoom)
{
    using Form = CanvasHeaderView::HintForm;
    // The arguments are the room, the label's width and the symbol's width. A form is used when
    // the room is at least its width: 160 still takes the 160 wide label, 159 falls back to the 13
    // wide symbol, and 12 fits neither.
    EXPECT_EQ(CanvasHeaderView::hintFormFor(300, 160, 13), Form::label);
    EXPECT_EQ(CanvasHeaderView::hintFormFor(160, 160, 13), Form::label);
    EXPECT_EQ(CanvasHeaderView::hintFormFor(159, 160, 13), Form::symbol);
    EXPECT_EQ(CanvasHeaderView::hintFormFor(12, 160, 13), Form::none);

    // The same rule on a live header, where the room comes from the layout. The analytics callback
    // ignores what it is given.
    CanvasHeaderView header(VisualizationMode::treemap, nullptr, [](auto, auto) {});
    header.resize(1000, 60);
    header.show();
    // Lets pending layout work run first, since the form depends on the laid out width.
    QApplication::processEvents();
    EXPECT_EQ(header.hintForm(), Form::label);
    // Twenty pixels over the minimum leaves room for the symbol but not for the label.
    header.resize(header.minimumSizeHint().width() + 20, 60);
    QApplication::processEvents();
    EXPECT_EQ(header.hintForm(), Form::symbol);
}

// --- Folder and restore state views -----------------------------------------

TEST(FolderStateViews, TheRestorePlaceholder)
{
    // The environment holds a plain pointer to the scheduler, so the scheduler is declared first
    // and outlives the view.
    platform::ManualScheduler scheduler;
    LoadingStatusView::Environment environment;
    environment.scheduler = &scheduler;
    OpeningSavedScanView view(nullptr, environment);
    EXPECT_EQ(view.objectName(), "explorer.openingSavedScan");
    EXPECT_EQ(view.options().title, "Opening your last scan\u2026");
    // The detail is optional, so this passes only if it is set and also equal.
    EXPECT_EQ(view.options().detail, QString("Your saved map loads in a few seconds. No rescan needed."));
    EXPECT_EQ(view.options().quips, LoadingQuips::restore());
    EXPECT_EQ(view.options().loaderSize, 128);
    EXPECT_EQ(view.options().systemImage, "internaldrive.fill");
    EXPECT_EQ(view.options().interval, 2800ms);
}

TEST(FolderStateViews, TheOverlayByState)
{
    platform::ManualScheduler scheduler;
    LoadingStatusView::Environment environment;
    environment.scheduler = &scheduler;
    int refreshes = 0;
    // Starts with a different name from the ones set later, so a title that kept the old name
    // would fail the checks below.
    FolderLoadOverlay overlay(FolderLoadState::idle, "Docs \u201cold\u201d", [&] { ++refreshes; }, nullptr, environment);
    overlay.resize(800, 600);
    overlay.show();
    // These three states have nothing to show, and the overlay must then let the mouse through to
    // what lies under it.
    for (const FolderLoadState quiet : {FolderLoadState::idle, FolderLoadState::ready, FolderLoadState::noData}) {
        overlay.setState(quiet, "Docs");
        EXPECT_EQ(overlay.shown(), nullptr);
        EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // Loading: nothing for 0.18 s, then the loader.
    overlay.setState(FolderLoadState::loading, "Docs");
    // The cast gives null for any other widget type, so the assertion checks which view is shown
    // as well as guarding the uses below.
    auto* delayed = qobject_cast<DelayedAppearance*>(overlay.shown());
    ASSERT_NE(delayed, nullptr);
    EXPECT_EQ(delayed->objectName(), "folder.loading");
    // 179 ms is one short of the delay; the next millisecond makes 180 and the content must be
    // there.
    scheduler.advance(179ms);
    EXPECT_FALSE(delayed->isContentVisible());
    scheduler.advance(1ms);
    ASSERT_TRUE(delayed->isContentVisible());
    auto* loading = qobject_cast<LoadingStatusView*>(delayed->content());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->options().title, "Loading \u201cDocs\u201d\u2026");
    EXPECT_EQ(loading->options().quips, LoadingQuips::layout());
    // Plain loading has a title and quips only; the detail line is kept for the slow state.
    EXPECT_FALSE(loading->options().detail.has_value());

    // Slow: at once.
    overlay.setState(FolderLoadState::slow, "Docs");
    // The scheduler has not moved since the state changed, and the view is the loader itself
    // rather than a DelayedAppearance around it.
    auto* slow = qobject_cast<LoadingStatusView*>(overlay.shown());
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->objectName(), "folder.slow");
    EXPECT_EQ(slow->options().title, "Still preparing \u201cDocs\u201d\u2026");
    EXPECT_EQ(slow->options().detail, QString("It's a big one. The map appears as soon as it's ready."));
    EXPECT_EQ(slow->options().quips, LoadingQuips::bigFolder());

    overlay.setState(FolderLoadState::empty, "Docs");
    auto* empty = qobject_cast<ContentUnavailableView*>(overlay.shown());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), "No Contents to Show");
    EXPECT_EQ(empty->descriptionLabel()->text(),
              "\u201cDocs\u201d is empty, has no matching items, or wasn't scanned. Go back with Ctrl+[ or pick a "
              "folder in the path bar.");
    // The text contains a folder name, which may hold anything that looks like markup. Plain text
    // makes the label draw it literally.
    EXPECT_EQ(empty->descriptionLabel()->textFormat(), Qt::PlainText);
    // An empty folder offers no Refresh, unlike one the scan has not reached.
    EXPECT_EQ(empty->actionButton(), nullptr);

    // A name with tags in it must come through unchanged, neither stripped nor escaped.
    overlay.setState(FolderLoadState::notScannedYet, "<b>Docs</b>");
    auto* notScanned = qobject_cast<ContentUnavailableView*>(overlay.shown());
    ASSERT_NE(notScanned, nullptr);
    EXPECT_EQ(notScanned->objectName(), "folder.notScannedYet");
    EXPECT_EQ(notScanned->descriptionLabel()->text(),
              "The scan hasn't reached \u201c<b>Docs</b>\u201d yet. It appears when the scan finishes.");
    ASSERT_NE(notScanned->actionButton(), nullptr);
    EXPECT_EQ(notScanned->actionButton()->text(), "Refresh");
    // Clicked twice to show that the button still works after its first use and that each click
    // calls the callback once.
    notScanned->actionButton()->click();
    notScanned->actionButton()->click();
    EXPECT_EQ(refreshes, 2);
}

TEST(FolderStateViews, ALoaderGoneBeforeItsDelayNeverShows)
{
    platform::ManualScheduler scheduler;
    // The factory gives the content the parent it is handed, so Qt's parent ownership deletes it.
    DelayedAppearance delayed(180ms, [](QWidget* parent) { return new QLabel("Loader", parent); }, nullptr,
                              &scheduler);
    delayed.show();
    scheduler.advance(100ms);
    // Hidden 100 ms into a 180 ms delay, before the content was due.
    delayed.hide();
    // Runs well past the original deadline, so a timer that survived the hide would have fired by
    // now.
    scheduler.advance(1s);
    EXPECT_FALSE(delayed.isContentVisible());
    // Nothing may stay queued, since a callback left in the scheduler could run after the widget
    // is gone.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(FolderStateViews, TheFilterBarShowsOnlyForLongFilters)
{
    platform::ManualScheduler scheduler;
    FilterProgressBar bar(nullptr, &scheduler);
    bar.show();
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(bar.accessibleName(), "Updating filter results");
    // Switched off after 200 ms, short of the 250 ms the bar waits. The further second shows that
    // the first wait does not bring the bar up later.
    bar.setActive(true);
    scheduler.advance(200ms);
    bar.setActive(false);
    scheduler.advance(1s);
    EXPECT_FALSE(bar.isShown());
    EXPECT_FALSE(bar.isAnimating());

    bar.setActive(true);
    // The wait starts again from zero: the earlier 200 ms do not count, so 249 ms is still too
    // early and 250 ms shows the bar.
    scheduler.advance(249ms);
    EXPECT_FALSE(bar.isShown());
    scheduler.advance(1ms);
    EXPECT_TRUE(bar.isShown());
    EXPECT_TRUE(bar.isAnimating());
    // Only the appearance is delayed. Switching off takes effect without the scheduler moving.
    bar.setActive(false);
    EXPECT_FALSE(bar.isShown());
    EXPECT_FALSE(bar.isAnimating());
}

// The bar keeps its place while faded out, but a screen reader hears it
// only while it shows, and as a progress bar named for what it does.
TEST(FolderStateViews, TheFilterBarIsHeardOnlyWhileItShows)
{
    // This setting is shared by the whole process, so the last line turns it off again for the
    // tests that follow.
    Motion::setReduceMotion(true);
    platform::ManualScheduler scheduler;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // The column owns the bar as its parent. The scheduler is declared before the column, so it is
    // still alive when the bar is destroyed.
    auto* bar = new FilterProgressBar(&column, &scheduler);
    layout->addWidget(bar);
    column.show();
    QApplication::processEvents();
    // Taken while the bar is faded out, to compare after a full cycle of showing and hiding.
    const int height = bar->height();
    // Qt owns this interface, so it is not deleted here. It works out its state on each call, so
    // the one pointer can be asked again after every change.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->role(), QAccessible::ProgressBar);
    EXPECT_EQ(heard->text(QAccessible::Name), "Updating filter results");
    EXPECT_TRUE(heard->state().invisible) << "heard while faded out";
    bar->setActive(true);
    scheduler.advance(250ms);
    EXPECT_TRUE(bar->isShown());
    EXPECT_FALSE(heard->state().invisible);
    bar->setActive(false);
    QApplication::processEvents();
    EXPECT_TRUE(heard->state().invisible);
    EXPECT_EQ(bar->height(), height) << "the canvas under it moved";
    Motion::setReduceMotion(false);
}

// --- Status bar -------------------------------------------------------------

namespace {

// The path is what a click reports, and the name is passed separately because the root's path "/"
// is labelled "File System".
DiskNode crumb(std::string path, std::string name) { return DiskNode::item(path, name).setIsDirectory(true); }

}  // namespace

TEST(StatusBarView, ThePathAsSegments)
{
    std::vector<std::string> selected;
    StatusBarView::Inputs inputs;
    // Ordered from the root down; the last entry is the folder on screen.
    inputs.path = {crumb("/", "File System"), crumb("/home", "home"), crumb("/home/ann", "ann")};
    inputs.itemCountLabel = "items";
    // Keeps a copy of the path, not the node, so nothing depends on how long the node lives.
    inputs.onSelectAncestor = [&](const DiskNode& node) { selected.emplace_back(node.path()); };
    StatusBarView bar(inputs);
    bar.resize(900, 26);
    bar.show();
    ASSERT_EQ(bar.segments().size(), 3u);
    // Chevrons stand between segments, so there is one fewer than there are segments: three give
    // two, and one gives none.
    EXPECT_EQ(bar.chevronCount(), 2);
    // The symbol is a C string, so it is compared by content; EXPECT_EQ would compare the
    // pointers.
    EXPECT_STREQ(bar.segments()[0]->symbol(), "internaldrive");
    EXPECT_STREQ(bar.segments()[1]->symbol(), "folder");
    EXPECT_STREQ(bar.segments()[2]->symbol(), "folder");
    EXPECT_EQ(bar.segments()[2]->textColor(), ThemeColors::textPrimary());
    EXPECT_EQ(bar.segments()[0]->textColor(), ThemeColors::textSecondary());
    EXPECT_FALSE(bar.segments()[2]->isEnabled());
    // click() does nothing on a disabled button, so clicking all three reports only the two
    // ancestors.
    for (PathSegmentButton* segment : bar.segments()) segment->click();
    EXPECT_EQ(selected, (std::vector<std::string>{"/", "/home"}));

    inputs.path = {crumb("/", "File System")};
    bar.setInputs(inputs);
    // The segments are fetched again after new inputs, not kept from before. A lone crumb is both
    // root and current folder, and it takes the current folder's look: disabled, in the primary
    // colour.
    ASSERT_EQ(bar.segments().size(), 1u);
    EXPECT_EQ(bar.chevronCount(), 0);
    EXPECT_FALSE(bar.segments()[0]->isEnabled());
    EXPECT_EQ(bar.segments()[0]->textColor(), ThemeColors::textPrimary());

    inputs.path.clear();
    bar.setInputs(inputs);
    EXPECT_TRUE(bar.segments().empty());
}

TEST(StatusBarView, TheFiguresOnTheRight)
{
    // Sizes use decimal units, a billion bytes to the GB: 412,300,000,000 reads 412.3 and
    // 87,650,000,000 reads 87.65.
    EXPECT_EQ(StatusBarView::spaceText(true, 412'300'000'000, 87'650'000'000), "412.3 GB used \u00b7 87.65 GB available");
    // Without individual sizes both figures are dropped, whatever their values.
    EXPECT_EQ(StatusBarView::spaceText(false, 1, 2), "Individual sizes unavailable");
    // One is counted without the plural's s.
    for (const auto& [count, label, text] : std::vector<std::tuple<std::int64_t, QString, QString>>{
             {1234, "items", "1,234 items"},
             {1, "items", "1 item"},
             {0, "items", "0 items"},
             {1, "snapshots", "1 snapshot"},
             {2, "snapshots", "2 snapshots"}})
        EXPECT_EQ(StatusBarView::itemCountText(count, label), text) << count << " " << label.toStdString();
    // Zero and negative counts give no text at all, which is why the bar below has no label for
    // them.
    EXPECT_EQ(StatusBarView::unreadableText(0), std::nullopt);
    EXPECT_EQ(StatusBarView::unreadableText(-3), std::nullopt);
    EXPECT_EQ(StatusBarView::unreadableText(1), QString("\u00b7 1 unreadable"));
    EXPECT_EQ(StatusBarView::unreadableText(2500), QString("\u00b7 2,500 unreadable"));
    EXPECT_FALSE(StatusBarView::unreadableHelp().contains("macOS"));

    StatusBarView::Inputs inputs;
    inputs.itemCount = 1234;
    inputs.itemCountLabel = "snapshots";
    inputs.unreadableCount = 0;
    StatusBarView bar(inputs);
    EXPECT_EQ(bar.itemCountLabel()->text(), "1,234 snapshots");
    // The label is absent, not just empty, until new inputs bring a count above zero.
    EXPECT_EQ(bar.unreadableLabel(), nullptr);
    inputs.unreadableCount = 1;
    bar.setInputs(inputs);
    ASSERT_NE(bar.unreadableLabel(), nullptr);
    EXPECT_EQ(bar.unreadableLabel()->text(), "\u00b7 1 unreadable");
    EXPECT_EQ(bar.unreadableLabel()->toolTip(), StatusBarView::unreadableHelp());
    EXPECT_EQ(bar.spaceLabel()->textFormat(), Qt::PlainText);
}

// A path wider than its room shows its end: the folder on screen, and the
// folders above it that fit whole after a chevron that says more lies
// before them; the rest scrolls into view sideways.
TEST(StatusBarView, ALongPathShowsItsEndFromAWholeCrumb)
{
    StatusBarView::Inputs inputs;
    inputs.path.push_back(crumb("/", "File System"));
    std::string path;
    // Each folder lies inside the one before, so with the root there are 21 crumbs, far more than
    // 700 pixels can hold.
    for (int i = 0; i < 20; ++i) {
        path += "/a-rather-long-folder-name-" + std::to_string(i);
        inputs.path.push_back(crumb(path, "a-rather-long-folder-name-" + std::to_string(i)));
    }
    StatusBarView bar(inputs);
    bar.resize(700, 26);
    bar.show();
    QApplication::processEvents();
    QScrollArea* breadcrumb = bar.breadcrumb();
    EXPECT_EQ(breadcrumb->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Makes sure the path really overflows; if it fitted, the view would start at 0 and the checks
    // below would mean little.
    EXPECT_GT(breadcrumb->widget()->width(), breadcrumb->viewport()->width());
    const int start = breadcrumb->horizontalScrollBar()->value();
    // The slice of the path now visible, in the coordinates of the scrolled widget: the scroll
    // value is its left edge.
    const QRect shown(start, 0, breadcrumb->viewport()->width(), 26);
    const std::vector<PathSegmentButton*>& crumbs = bar.segments();
    EXPECT_TRUE(shown.contains(crumbs.back()->geometry())) << "the folder on screen is out of view";
    // Each crumb must be wholly inside the slice or wholly outside it; one that only overlaps an
    // edge is cut.
    for (const PathSegmentButton* crumb : crumbs)
        EXPECT_TRUE(shown.contains(crumb->geometry()) || !shown.intersects(crumb->geometry()))
            << crumb->text().toStdString() << " is cut";
    // A chevron starts the view: folders above lie before it.
    EXPECT_LT(start, crumbs[crumbs.size() - 2]->x());
    EXPECT_GT(start, 0);
}

// Where the view starts, for crumbs at 0, 60, 120 (their chevrons at 50
// and 110) ending at 170.
TEST(StatusBarView, ThePathStartsWhereTheRestFitsWhole)
{
    const std::vector<int> starts{0, 60, 120};
    // Entry i is the chevron before crumb i. The first crumb has none, so its entry is just 0.
    const std::vector<int> chevrons{0, 50, 110};
    struct Case {
        int room;
        int start;
    };
    // The view starts at the leftmost place from which everything up to 170 fits. Starting at 0
    // needs 170, at the chevron at 50 needs 120, and at the one at 110 needs 60. Below 60 the last
    // chevron is given up too and the view starts at the last crumb, 120, even when 10 pixels
    // cannot hold it.
    for (const Case& c : {Case{400, 0}, Case{170, 0}, Case{169, 50}, Case{120, 50}, Case{119, 110}, Case{60, 110},
                          Case{59, 120}, Case{10, 120}}) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(StatusBarView::pathStart(starts, chevrons, 170, c.room), c.start);
    }
    // An empty path must give 0 without reading from the empty lists.
    EXPECT_EQ(StatusBarView::pathStart({}, {}, 0, 10), 0);
}

// --- Search filters popover -------------------------------------------------

TEST(SearchFilters, MinimumSizeWritesAndTexts)
{
    using namespace SearchFilters;
    // From 0, 12.3, 12.4 and 12.45 store 12 once; 12.5 then stores 13.
    double stored = 0;
    int writes = 0;
    for (const double v : {12.3, 12.4, 12.45, 12.5}) {
        // A value comes back only when the rounded size differs from the stored one. 12.3 rounds
        // to 12 and is written over 0, 12.4 and 12.45 round to the same 12 and are skipped, and
        // 12.5 rounds up to 13.
        if (const auto w = minimumSizeWrite(stored, v)) {
            stored = *w;
            ++writes;
        }
    }
    EXPECT_EQ(stored, 13);
    EXPECT_EQ(writes, 2);
    // Rounds to zero, which equals what is stored, so there is nothing to write.
    EXPECT_EQ(minimumSizeWrite(0, -0.4), std::nullopt);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The texts drop the fraction where a write rounds, so 2.5 reads 2. NaN and infinity read as
    // no limit. Huge values are held at 9223372036854774784, the largest double below 2^63,
    // because converting a double outside the range of a 64-bit integer is undefined.
    const std::vector<std::tuple<double, const char*, const char*>> cases{
        {0, "Any", "Any size"},
        {50, "\u2265 50 GB", "50 gigabytes"},
        {2.5, "\u2265 2 GB", "2 gigabytes"},
        {nan, "Any", "Any size"},
        {inf, "Any", "Any size"},
        {1e300, "\u2265 9223372036854774784 GB", "9223372036854774784 gigabytes"},
        {-1e300, "\u2265 -9223372036854774784 GB", "-9223372036854774784 gigabytes"},
    };
    for (const auto& [value, text, spoken] : cases) {
        EXPECT_EQ(minimumSizeText(value), text) << value;
        EXPECT_EQ(minimumSizeAccessibleValue(value), spoken) << value;
    }
    // Every lens but the last has a row, so this relies on the order of allSmartLenses: adding one
    // at the end changes which is left out.
    std::vector<SmartLens> expected(allSmartLenses.begin(), allSmartLenses.end() - 1);
    EXPECT_EQ(lensRows(), expected);
}

TEST(SearchFiltersPopoverView, EditsThroughItsCallersValues)
{
    // The values are the lens, the minimum size in GB, dormant only and safe only, in that order.
    SearchFiltersPopoverView view({SmartLens::large, 0, false, false});
    view.show();
    EXPECT_EQ(view.width(), 340);
    QComboBox* picker = view.lensPicker();
    // Asserted, not just expected, because the rows up to index 6 are read next.
    ASSERT_EQ(picker->count(), 7);
    EXPECT_EQ(picker->itemText(0), "All Files");
    EXPECT_EQ(picker->itemText(6), "Local Snapshots");
    EXPECT_EQ(picker->currentText(), "Large Files");
    EXPECT_EQ(view.minimumSizeLabel()->text(), "Any");
    // The label is dimmed while there is no limit and takes the primary colour once a size is set.
    EXPECT_EQ(view.minimumSizeLabel()->palette().color(QPalette::WindowText), ThemeColors::textSecondary());
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(view.minimumSizeSlider());
    EXPECT_EQ(slider->text(QAccessible::Value), "Any size");

    // The spies are attached before the caller sets new values, so the zero total below proves
    // that setValues reports nothing.
    QSignalSpy lens(&view, &SearchFiltersPopoverView::lensChosen);
    QSignalSpy size(&view, &SearchFiltersPopoverView::minimumSizeGBChosen);
    QSignalSpy dormant(&view, &SearchFiltersPopoverView::dormantOnlyChosen);
    QSignalSpy safe(&view, &SearchFiltersPopoverView::safeOnlyChosen);

    // Values set by the caller are shown, not reported back.
    view.setValues({SmartLens::duplicates, 50, true, false});
    EXPECT_EQ(picker->currentIndex(), -1);  // no row for duplicates
    EXPECT_EQ(view.minimumSizeLabel()->text(), "\u2265 50 GB");
    EXPECT_EQ(view.minimumSizeLabel()->palette().color(QPalette::WindowText), ThemeColors::textPrimary());
    EXPECT_EQ(slider->text(QAccessible::Value), "50 gigabytes");
    EXPECT_TRUE(view.dormantToggle()->isChecked());
    EXPECT_EQ(lens.count() + size.count() + dormant.count() + safe.count(), 0);

    // The person's changes are reported at once.
    picker->setCurrentIndex(3);
    // QComboBox emits activated only for a person's choice, not for setCurrentIndex, so the test
    // emits it itself. The single report then shows that the index change alone did not add
    // another.
    emit picker->activated(3);
    ASSERT_EQ(lens.count(), 1);
    EXPECT_EQ(lens.at(0).at(0).value<SmartLens>(), SmartLens::developer);
    view.safeToggle()->click();
    ASSERT_EQ(safe.count(), 1);
    EXPECT_TRUE(safe.at(0).at(0).toBool());
    view.minimumSizeSlider()->setFocus();
    // One press of the left arrow lowers the size by one step, from 50 to 49, with one report and
    // the label updated.
    QTest::keyClick(view.minimumSizeSlider(), Qt::Key_Left);
    ASSERT_EQ(size.count(), 1);
    EXPECT_EQ(size.at(0).at(0).toDouble(), 49);
    EXPECT_EQ(view.minimumSizeLabel()->text(), "\u2265 49 GB");
    // The view keeps its own edits beside the caller's values: the lens, size and safe flag come
    // from the changes above, while the dormant flag is still the one passed to setValues.
    EXPECT_EQ(view.values(), (SearchFiltersPopoverView::Values{SmartLens::developer, 49, true, true}));
}
