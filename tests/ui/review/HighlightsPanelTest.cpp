// The highlights panel over a real explorer: the loader and empty states,
// groups and rows in the report's order, the header's count, the stage
// plan and its help, Stage and Add All through the node actions (the
// producers run as the Collector would run them), Highlight All and
// Clear All, and the usage events of switching a category on.

#include "explorer/ExplorerTestSupport.h"
#include "explorer/StageReviewBuilders.h"
#include "support/LayoutAudit.h"
#include "config/Formatting.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightsEmptyState.h"
#include "ui/review/HighlightsPanel.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

DiskNode folderNode(const std::string& path)
{
    DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
    node.setIsDirectory(true).setSize(1000).setSizeIsKnown(true);
    return node;
}

HighlightStat statOf(std::int64_t bytes, const std::string& path)
{
    HighlightStat stat;
    stat.matches = {folderNode(path)};
    stat.bytes = bytes;
    return stat;
}

class HighlightsPanelTest : public ExplorerTest {
protected:
    HighlightsPanelTest() { Motion::setReduceMotion(true); }
    ~HighlightsPanelTest() override
    {
        panel.reset();
        Motion::setReduceMotion(false);
    }

    HighlightsPanel& open()
    {
        if (!model) make();
        actions = NodeActions::inert();
        // The Collector runs a producer later, off the main thread.
        actions.stageMany = [this](NodeActions::NodeProvider provider) { producers.push_back(std::move(provider)); };
        actions.isStaging = [this] { return isStaging; };
        panel = std::make_unique<HighlightsPanel>(
            *model, actions, nullptr,
            [this](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
                if (event == BrackwynAnalyticsEvent::smartHighlightOpened) events.push_back(parameters["highlight_type"]);
            });
        panel->resize(320, 700);
        panel->show();
        return *panel;
    }

    // Three categories: a large safe one, a personal one, a small personal one.
    void giveReport()
    {
        HighlightReport::Stats stats;
        stats[DevBloatFilter::nodeJS] = statOf(3'000'000, tree.path() + "/app/node_modules");
        stats[DevBloatFilter::downloads] = statOf(2'000'000, home + "/Downloads");
        stats[DevBloatFilter::mail] = statOf(1'000'000, home + "/Mail");
        model->setHighlightReport(HighlightReport(stats, 6'000'000, 3'000'000, {}, {}, {}));
        settle();
    }

    NodeActions actions;
    bool isStaging = false;
    std::vector<NodeActions::NodeProvider> producers;
    std::vector<std::string> events;
    std::unique_ptr<HighlightsPanel> panel;
};

TEST_F(HighlightsPanelTest, NothingFoundShowsTheEmptyStateOrTheLoader)
{
    HighlightsPanel& p = open();
    EXPECT_EQ(p.headerCountText(), "0 categories found");
    EXPECT_EQ(p.summary()->isVisibleTo(&p), false);
    ASSERT_NE(p.emptyState(), nullptr);
    EXPECT_EQ(p.emptyState()->phase(), HighlightsEmptyState::Phase::noScan);
    EXPECT_GE(p.emptyState()->minimumHeight(), 280);
    EXPECT_TRUE(p.sectionTitles().isEmpty());

    model->setIsComputingHighlights(true);
    EXPECT_EQ(p.emptyState(), nullptr);
    ASSERT_NE(p.loader(), nullptr);
    EXPECT_FALSE(p.showsHeaderProgress());  // nothing found yet: the loader says it
    model->setIsComputingHighlights(false);
    EXPECT_EQ(p.loader(), nullptr);
    EXPECT_NE(p.emptyState(), nullptr);

    // Narrow: the short count; narrower, none, and the title whole.
    p.resize(210, 700);
    EXPECT_EQ(p.headerCountText(), "0 found");
    p.resize(150, 700);
    EXPECT_EQ(p.headerCountText(), "");
    EXPECT_TRUE(layoutProblems(p).empty());
}

TEST_F(HighlightsPanelTest, GroupsRowsCountAndTheStagePlan)
{
    HighlightsPanel& p = open();
    giveReport();
    EXPECT_EQ(p.emptyState(), nullptr);
    EXPECT_EQ(p.headerCountText(), "3 categories found");
    EXPECT_EQ(p.sectionTitles(), (QStringList{"DEVELOPER 1", "DOCUMENTS & DOWNLOADS 1", "APPS, DEVICES & MESSAGES 1"}));
    std::vector<DevBloatFilter> order;
    for (HighlightRow* row : p.visibleRows()) order.push_back(row->filter());
    EXPECT_EQ(order, (std::vector<DevBloatFilter>{DevBloatFilter::nodeJS, DevBloatFilter::downloads, DevBloatFilter::mail}));
    EXPECT_TRUE(p.summary()->isVisibleTo(&p));

    // Nothing switched on: Stage over every safe item.
    HighlightsPanel::StagePlan plan = HighlightsPanel::stagePlan(*model);
    EXPECT_FALSE(plan.switchedOn);
    EXPECT_EQ(plan.stageBytes, 3'000'000);
    EXPECT_TRUE(plan.help.startsWith("Add every item that is safe"));
    // Switched on but not in this map: still none.
    model->setDevBloatFilters({DevBloatFilter::docker});
    EXPECT_FALSE(HighlightsPanel::stagePlan(*model).switchedOn);

    // Two personal categories: named in code-point order; size 0 until the
    // selection is computed for this set.
    model->setDevBloatFilters({DevBloatFilter::mail, DevBloatFilter::downloads, DevBloatFilter::nodeJS});
    plan = HighlightsPanel::stagePlan(*model);
    ASSERT_TRUE(plan.switchedOn);
    EXPECT_EQ(plan.help, "Safe items go straight to the Collector. " + displayText(title(DevBloatFilter::downloads)) + ", " +
                             displayText(title(DevBloatFilter::mail)) + " may contain personal files, so you review them first.");
    model->setDevBloatFilters({DevBloatFilter::nodeJS});
    plan = HighlightsPanel::stagePlan(*model);
    EXPECT_EQ(plan.help, "Add the checked categories' items to the Collector (all are safe to remove).");
    settle();
    if (model->highlightSelection().filters == model->devBloatFilters())
        EXPECT_EQ(HighlightsPanel::stagePlan(*model).stageBytes,
                  model->highlightSelection().reclaimableBytes + model->highlightSelection().reviewBytes);
    HighlightSelection stale = model->highlightSelection();
    stale.filters = {DevBloatFilter::mail};
    model->setHighlightSelection(stale);
    EXPECT_EQ(HighlightsPanel::stagePlan(*model).stageBytes, 0);
}

TEST_F(HighlightsPanelTest, SwitchesHighlightAllAndEvents)
{
    HighlightsPanel& p = open();
    giveReport();
    HighlightRow* downloads = p.row(DevBloatFilter::downloads);
    ASSERT_NE(downloads, nullptr);
    QTest::mouseClick(downloads, Qt::LeftButton);
    EXPECT_EQ(model->devBloatFilters(), (std::set<DevBloatFilter>{DevBloatFilter::downloads}));
    EXPECT_TRUE(downloads->isChecked());
    QTest::mouseClick(downloads, Qt::LeftButton);  // off: no event
    EXPECT_TRUE(model->devBloatFilters().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"downloads"}));

    // "Highlight Only" from the menu, even when it is the only one already.
    for (int i = 0; i < 2; ++i) downloads->menuEntries().front().trigger();
    EXPECT_EQ(model->devBloatFilters(), (std::set<DevBloatFilter>{DevBloatFilter::downloads}));
    EXPECT_EQ(events.size(), 3u);

    EXPECT_EQ(p.summary()->toggleButton()->text(), "Highlight All");
    p.summary()->toggleButton()->click();
    EXPECT_EQ(model->devBloatFilters().size(), 3u);
    EXPECT_EQ(p.summary()->toggleButton()->text(), "Clear All");
    model->setHighlightedKinds({FileKind::image});
    p.summary()->toggleButton()->click();
    EXPECT_TRUE(model->devBloatFilters().empty());
    EXPECT_TRUE(model->highlightedKinds().empty());  // Clear All clears the kinds too
}

TEST_F(HighlightsPanelTest, StageAndAddAllTakeTheRightRoad)
{
    HighlightsPanel& p = open();
    giveReport();
    // The review streams its pages to the main thread: no waiting on the
    // pool while one is open.
    // Nothing on: the producer is handed over; the nodes come when it runs.
    p.stage();
    ASSERT_EQ(producers.size(), 1u);
    EXPECT_FALSE(model->pendingStageReview());

    // A personal category alone: its review, nothing staged directly.
    model->setDevBloatFilters({DevBloatFilter::downloads});
    p.stage();
    EXPECT_EQ(producers.size(), 1u);
    EXPECT_EQ(model->activeStageReviewFilters(), (std::optional<std::set<DevBloatFilter>>{{DevBloatFilter::downloads}}));

    // A safe and a personal one: staged first, then reviewed.
    model->closeStageReview();
    model->setDevBloatFilters({DevBloatFilter::downloads, DevBloatFilter::nodeJS});
    p.stage();
    EXPECT_EQ(producers.size(), 2u);
    EXPECT_EQ(model->activeStageReviewFilters(),
              (std::optional<std::set<DevBloatFilter>>{{DevBloatFilter::downloads, DevBloatFilter::nodeJS}}));

    // Add All: safe → staged, personal → its own review.
    model->closeStageReview();
    p.row(DevBloatFilter::nodeJS)->menuEntries().back().trigger();
    EXPECT_EQ(producers.size(), 3u);
    p.row(DevBloatFilter::mail)->menuEntries().back().trigger();
    EXPECT_EQ(model->activeStageReviewFilters(), (std::optional<std::set<DevBloatFilter>>{{DevBloatFilter::mail}}));

    model->closeStageReview();
    // While staging the stage button waits.
    isStaging = true;
    p.refresh();
    EXPECT_FALSE(p.summary()->stageButton()->isEnabled());
}

TEST_F(HighlightsPanelTest, ARealScanFindsItsCategories)
{
    tree.write("app/node_modules/left-pad/index.js", std::string(20'000, 'x'));
    tree.write("app/package.json", "{}");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    HighlightsPanel& p = open();
    model->refreshHighlights();
    settle();
    ASSERT_FALSE(model->highlightReport().found().empty());
    EXPECT_NE(p.row(DevBloatFilter::nodeJS), nullptr);
    EXPECT_EQ(p.headerCountText(), HighlightsPanel::countText(model->highlightReport().found().size(), false));
    // The producer hands over the preselectable nodes of the report as it
    // was when Stage was pressed.
    const std::vector<DiskNode> expected = StageReviewBuilders::preselectableNodes(model->highlightReport(), std::nullopt);
    p.stage();
    model->setHighlightReport(HighlightReport());
    ASSERT_EQ(producers.size(), 1u);
    const std::vector<DiskNode> staged = producers[0]();
    ASSERT_EQ(staged.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(staged[i].path(), expected[i].path());
}

// A row's safe mark and the figure beside it are what its staging takes:
// a node_modules in a personal folder is found but left out, so the row of
// Node.js shows the safe part of what it found and says how much it found;
// a category whose every item is left out shows no mark and adds nothing.
TEST_F(HighlightsPanelTest, ARowsSafeFigureIsWhatItsStagingTakes)
{
    tree.write("Documents/site/node_modules/left-pad/index.js", std::string(40'000, 'x'));
    tree.write("Documents/site/package.json", "{}");
    tree.write("proj/node_modules/is-odd/index.js", std::string(24'000, 'o'));
    tree.write("proj/package.json", "{}");
    tree.write("code/tool/__pycache__/main.cpython-311.pyc", std::string(30'000, 'p'));
    tree.write("Documents/notes/__pycache__/n.cpython-311.pyc", std::string(10'000, 'n'));
    // Dated before the test's clock (November 2023), as an item of days ago.
    for (const char* path :
         {"Documents/site/node_modules/left-pad/index.js", "Documents/site/node_modules/left-pad",
          "Documents/site/node_modules", "proj/node_modules/is-odd/index.js", "proj/node_modules/is-odd",
          "proj/node_modules", "code/tool/__pycache__/main.cpython-311.pyc", "code/tool/__pycache__"}) {
        const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.file(path).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    // The disk Free Up offers from is the home folder's.
    home = tree.path();
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    HighlightsPanel& p = open();
    model->refreshHighlights();
    settle();
    const HighlightReport& report = model->highlightReport();
    const std::map<DevBloatFilter, std::int64_t> safe = HighlightsPanel::safeBytesByCategory(report);
    ASSERT_EQ(safe.size(), 2u);
    // Each safe figure is what that category's "Add Safe Items" stages.
    for (const auto& [category, bytes] : safe) {
        SCOPED_TRACE(std::string(rawValue(category)));
        HighlightRow* row = p.row(category);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isSafeMarkShown());
        EXPECT_EQ(row->shownBytes(), bytes);
        EXPECT_EQ(row->sizeLabel()->text(), displayText(ByteFormatter::format(bytes)));
        producers.clear();
        row->menuEntries().back().trigger();
        ASSERT_EQ(producers.size(), 1u);
        std::int64_t staged = 0;
        for (const DiskNode& node : producers[0]()) staged += node.size();
        EXPECT_EQ(staged, bytes);
        EXPECT_LT(bytes, report.stat(category).bytes);
        // What it found is said beside it, in the row and its help.
        const QString found = displayText(ByteFormatter::format(report.stat(category).bytes)) + " found";
        EXPECT_TRUE(row->accessibilityValue().contains(" of " + found)) << row->accessibilityValue().toStdString();
        EXPECT_TRUE(row->helpText().contains("Safe to remove: ")) << row->helpText().toStdString();
    }
    // All safe figures together are the strip's safe estimate.
    EXPECT_EQ(safe.at(DevBloatFilter::nodeJS) + safe.at(DevBloatFilter::python), report.uniqueReclaimableBytes());

    // Nothing of a safe kind left to stage: no mark, all it found, and the
    // add item is dimmed.
    model->setHighlightReport(HighlightReport(report.stats(), report.uniqueBytes(), 0, {}, {}, {}));
    settle();
    HighlightRow* node = p.row(DevBloatFilter::nodeJS);
    EXPECT_FALSE(node->isSafeMarkShown());
    EXPECT_EQ(node->shownBytes(), model->highlightReport().stat(DevBloatFilter::nodeJS).bytes);
    EXPECT_FALSE(node->accessibilityValue().contains(" found"));
    EXPECT_FALSE(node->menuEntries().back().enabled);
}

TEST_F(HighlightsPanelTest, AtTheDefaultSidebarWidthTitlesAreWholeAndTheFiguresGoBelow)
{
    HighlightsPanel& p = open();
    HighlightReport::Stats stats;
    stats[DevBloatFilter::android] = statOf(313'000'000, home + "/Android/Sdk");
    stats[DevBloatFilter::nodeJS] = statOf(3'000'000, tree.path() + "/app/node_modules");
    stats[DevBloatFilter::python] = statOf(4'000'000, tree.path() + "/tool/__pycache__");
    model->setHighlightReport(HighlightReport(stats, 320'000'000, 0, {}, {}, {}));
    settle();
    struct Case {
        int width;  // the panel inside a sidebar of the default and the widest width
        bool longTitleBeside;
    };
    for (const Case c : {Case{256, false}, Case{416, true}}) {
        SCOPED_TRACE(c.width);
        p.resize(c.width, 700);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(p.row(DevBloatFilter::android)->figuresBesideTitle(), c.longTitleBeside);
        for (HighlightRow* row : p.visibleRows()) {
            SCOPED_TRACE(displayText(title(row->filter())).toStdString());
            // The title reads whole (on two lines at most), the size too,
            // and neither runs into the other.
            EXPECT_EQ(row->titleLabel()->text(), displayText(title(row->filter())));
            const QRect title(row->titleLabel()->mapTo(row, QPoint()), row->titleLabel()->size());
            const QRect size(row->sizeLabel()->mapTo(row, QPoint()), row->sizeLabel()->size());
            EXPECT_FALSE(title.intersects(size));
            // A title on two lines has the height of both.
            EXPECT_GE(row->titleLabel()->height(), row->titleLabel()->heightForWidth(row->titleLabel()->width()));
            EXPECT_LE(size.right(), row->width());
            EXPECT_GE(row->sizeLabel()->width(), row->sizeLabel()->fontMetrics().horizontalAdvance(row->sizeLabel()->text()));
        }
    }
}

// Held to its least height, the panel shows its first card whole inside
// the list at every width a sidebar gives it: the card is measured at the
// width it has there, beside the list's scroll bar, where a title that
// fits the panel's width may wrap to a second line.
TEST_F(HighlightsPanelTest, AtItsLeastHeightTheFirstCardIsWholeAtEveryWidth)
{
    HighlightsPanel& p = open();
    HighlightReport::Stats stats;
    stats[DevBloatFilter::python] = statOf(400'000'000, tree.path() + "/tool/__pycache__");
    stats[DevBloatFilter::nodeJS] = statOf(3'000'000, tree.path() + "/app/node_modules");
    stats[DevBloatFilter::android] = statOf(2'000'000, home + "/Android/Sdk");
    model->setHighlightReport(HighlightReport(stats, 405'000'000, 0, {}, {}, {}));
    settle();
    for (int width = 230; width <= 420; width += 3) {
        SCOPED_TRACE(width);
        p.resize(width, 700);
        QCoreApplication::processEvents();
        const int least = p.leastHeights().usual;
        p.resize(width, least);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_FALSE(p.visibleRows().empty());
        const HighlightRow* first = p.visibleRows().front();
        const QWidget* viewport = p.scrollArea()->viewport();
        const QRect shown(viewport->mapTo(&p, QPoint()), viewport->size());
        const QRect card(first->mapTo(&p, QPoint()), first->size());
        EXPECT_TRUE(shown.contains(card)) << "the card " << card.top() << "–" << card.bottom() << " in a list showing "
                                          << shown.top() << "–" << shown.bottom() << " at the least height " << least;
    }
}

}  // namespace
