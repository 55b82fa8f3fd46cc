// Highlights: the selection and its totals, the report kept current with
// the displayed map (one computation, another pass, the delayed refresh),
// and the ids the canvas draws highlighted.

#include "ExplorerTestSupport.h"
#include "ReviewTestSupport.h"

#include "explorer/StageReviewBuilders.h"
#include "rules/HighlightIndexer.h"

#include <future>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Occupies the pool's only thread until released, so a test decides when
// background work runs.
class PoolBlocker {
public:
    explicit PoolBlocker(QThreadPool& pool)
    {
        pool.setMaxThreadCount(1);
        std::shared_future<void> gate = release_.get_future().share();
        pool.start([gate] { gate.wait(); });
    }
    ~PoolBlocker() { release(); }
    void release()
    {
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

std::set<std::string> resolve(const DiskNode& root, const HighlightReport& report,
                              const std::set<DevBloatFilter>& filters, const std::set<FileKind>& kinds,
                              bool includeAncestors)
{
    Signposter off(false);
    return ExplorerViewModel::resolveVisibleHighlightIDs(root, report, filters, kinds, includeAncestors, {}, off);
}

}  // namespace

// The review part of a selection is what its review would preselect: a
// match this person's removal would not take (here one that is gone) is
// not counted, with every category on as with some.
TEST_F(ExplorerTest, EqualSetsRecomputeNothingAndAllFoundTakesTheReportTotals)
{
    make();
    const auto review = categoriesWhere(false);
    const std::string a = tree.mkdir("w/a");
    const std::string b = tree.mkdir("w/b");
    ReportBuilder report;
    report.match(review[0], node(a, 100)).match(review[1], node(b, 50)).match(review[0], node(tree.file("w/gone"), 70));
    report.uniqueBytes = 220;
    report.uniqueReclaimableBytes = 200;
    model->setHighlightReport(report.build());

    model->setDevBloatFilters({review[0]});
    const std::uint64_t revision = model->highlightSelectionRevision();
    model->setDevBloatFilters({review[0]});
    EXPECT_EQ(model->highlightSelectionRevision(), revision);
    settle();
    EXPECT_EQ(model->highlightSelection().matches, (std::unordered_set<std::string>{a, tree.file("w/gone")}));
    EXPECT_TRUE(model->highlightSelection().ancestors.contains(tree.file("w")));
    EXPECT_TRUE(model->highlightSelection().ancestors.contains("/"));
    EXPECT_EQ(model->highlightSelection().reviewBytes, 100);
    EXPECT_EQ(model->highlightSelection().reviewCount, 1);

    model->setAllHighlights(true);
    // The reclaimable totals are there at once, the review's once its
    // items are examined.
    EXPECT_EQ(model->highlightSelection().reclaimableBytes, 200);
    settle();
    const HighlightSelection& all = model->highlightSelection();
    EXPECT_EQ(all.filters, (std::set<DevBloatFilter>{review[0], review[1]}));
    EXPECT_TRUE(all.matches.empty());
    EXPECT_TRUE(all.ancestors.empty());
    EXPECT_EQ(all.reclaimableBytes, 200);
    EXPECT_EQ(all.reviewBytes, 150);
    EXPECT_EQ(all.reviewCount, 2);

    model->setHighlightedKinds({FileKind::image});
    model->setAllHighlights(false);
    EXPECT_TRUE(model->devBloatFilters().empty());
    EXPECT_TRUE(model->highlightedKinds().empty());
    EXPECT_EQ(model->highlightSelection(), HighlightSelection::empty());
    EXPECT_EQ(model->cachedHighlightIDs(model->highlightProjectionKey(model->canvasRoot())), nullptr);
}

TEST(ExplorerHighlightSelection, NestedReviewMatchesCountOnceAndReclaimableInsidesNotAtAll)
{
    const auto review = categoriesWhere(false);
    const DevBloatFilter safe = categoriesWhere(true)[0];
    ReportBuilder b;
    b.match(review[0], node("/w/outer", 100))
        .match(review[1], node("/w/outer/inner", 40))
        .match(review[0], node("/w/cache/inside", 7))
        .match(review[1], node("/w/sip", 9).setIsSIPProtected(true))
        .match(safe, node("/w/cache", 30))
        .safe(safe, node("/w/cache", 30));
    const HighlightSelection selection =
        ExplorerViewModel::computeHighlightSelection(b.build(), {review[0], review[1], safe}, {});
    EXPECT_EQ(selection.reviewBytes, 100);
    EXPECT_EQ(selection.reviewCount, 1);
    EXPECT_EQ(selection.reclaimableBytes, 30);
    EXPECT_EQ(selection.reclaimableCount, 1);
    EXPECT_TRUE(selection.matches.contains("/w/outer/inner"));

    std::stop_source stopped;
    stopped.request_stop();
    // Polled at the 256th step: a small report finishes, then is emptied.
    EXPECT_EQ(ExplorerViewModel::computeHighlightSelection(b.build(), {review[0]}, stopped.get_token()),
              HighlightSelection::empty());
}

namespace {

// What a report says, category by category, as text.
std::string summaryOf(const HighlightReport& report)
{
    std::string out;
    for (const auto& [filter, stat] : report.stats()) {
        if (stat.matches.empty()) continue;
        out += std::string(rawValue(filter)) + " " + std::to_string(stat.bytes) + ":";
        for (const DiskNode& node : stat.matches) out += " " + std::string(node.path()) + "=" + std::to_string(node.size());
        out += "\n";
    }
    out += "unique " + std::to_string(report.uniqueBytes()) + " reclaimable " +
           std::to_string(report.uniqueReclaimableBytes()) + "\n";
    for (const FreeUpCandidate& c : report.cleanupAnalysis().candidates) out += "offer " + std::string(c.node.path()) + "\n";
    return out;
}

}  // namespace

// A live batch is followed from what it changed: one that touches nothing
// a category lists leaves the report as it was, with its selection and
// review; one that does gives the report a pass over the whole map gives.
TEST_F(ExplorerTest, ABatchChangesTheReportOnlyWhereItTouchesWhatACategoryLists)
{
    tree.write("dl/a.zip", std::string(20'000, 'z'));
    tree.write("notes/deep/n.txt", "n");
    tree.write("proj/package.json", "{}");
    tree.write("proj/node_modules/x/index.js", std::string(9'000, 'j'));
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    model->setAllHighlights(true);
    const auto quiet = [&] {
        return waitFor([&] {
            settle();
            return !model->isComputingHighlights() && model->highlightReportRevision() > 0;
        });
    };
    const auto liveBatch = [&](const std::string& folder) {
        applyLiveBatch(target, folder);
        scheduler.advance(RefreshPace::latest);
        ASSERT_TRUE(quiet());
    };
    scheduler.advance(RefreshPace::latest);
    ASSERT_TRUE(quiet());
    ASSERT_FALSE(model->highlightReport().found().empty());
    const std::uint64_t before = model->highlightReportRevision();
    const std::shared_ptr<const HighlightReport> shown = model->sharedHighlightReport();

    tree.write("notes/deep/n.txt", std::string(9'000, 'm'));
    liveBatch(tree.file("notes/deep"));
    EXPECT_EQ(model->highlightReportRevision(), before);
    EXPECT_EQ(model->sharedHighlightReport(), shown);

    tree.write("dl/b.zip", std::string(30'000, 'b'));
    liveBatch(tree.file("dl"));
    tree.write("proj/node_modules/x/more.js", std::string(40'000, 'k'));
    liveBatch(tree.file("proj/node_modules/x"));
    EXPECT_GT(model->highlightReportRevision(), before);
    const std::shared_ptr<ScanStore> store = session->store(target);
    const HighlightReport whole = HighlightIndexer::buildReport(
        store->tree(), store->rootPath(), HighlightRule::loadIndex(), {}, scheduler.clock(),
        CleanupEligibilityEvaluator::Places::running(), StageReviewBuilders::offerCheck(home));
    EXPECT_EQ(summaryOf(model->highlightReport()), summaryOf(whole));
    EXPECT_NE(summaryOf(model->highlightReport()).find("/dl/b.zip"), std::string::npos);
}

TEST_F(ExplorerTest, ARefreshDuringAComputationMarksAnotherPassThatRunsThreeSecondsLaterIfTheMapMoved)
{
    tree.write("a/node_modules/x.js", std::string(10'000, 'x'));
    tree.write("a/package.json", "{}");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    const std::shared_ptr<ScanStore> store = session->states().find(target)->completeStore;

    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved);
        store->withTree([](ScanTree&) {});  // the report is no longer current
        trace.clear();
        {
            PoolBlocker blocker(pool);
            model->refreshHighlights();
            EXPECT_TRUE(model->isComputingHighlights());
            model->refreshHighlights();  // the same target: only another pass
        }
        pool.waitForDone();  // built; the result waits for the main thread
        if (moved) store->withTree([](ScanTree&) {});
        settle();
        EXPECT_FALSE(model->isComputingHighlights());
        const std::vector<std::string> expected =
            moved ? std::vector<std::string>{"refreshHighlights", "refreshHighlights", "scheduleHighlightRefresh"}
                  : std::vector<std::string>{"refreshHighlights", "refreshHighlights"};
        std::vector<std::string> seen;
        for (const std::string& op : traced())
            if (op != "recomputeHighlightSelection" && op != "refreshFilter") seen.push_back(op);
        EXPECT_EQ(seen, expected);
        if (moved) {
            EXPECT_EQ(trace.back().delay, 3000ms);
            scheduler.advance(3000ms);
            settle();
            const std::vector<std::string> all = traced();
            EXPECT_EQ(std::count(all.begin(), all.end(), "refreshHighlights"), 3);  // the delayed one ran
            EXPECT_FALSE(model->isComputingHighlights());
        }
    }
}

TEST_F(ExplorerTest, AReportForATargetNoLongerShownIsDropped)
{
    tree.write("one/node_modules/x.js", std::string(10'000, 'x'));
    tree.write("two/node_modules/y.js", std::string(10'000, 'y'));
    tree.write("one/package.json", "{}");
    tree.write("two/package.json", "{}");
    make();
    const ScanTarget one = ScanTarget::folder(tree.path() + "/one");
    const ScanTarget two = ScanTarget::folder(tree.path() + "/two");
    scanAndWait(one);
    scanAndWait(two);
    model->setDisplayedTarget(one);
    const std::uint64_t before = model->highlightReportRevision();
    {
        PoolBlocker blocker(pool);
        model->refreshHighlights();
        model->setDisplayedTarget(two);
        model->refreshHighlights();  // cancels the first computation
    }
    settle();
    EXPECT_EQ(model->highlightReportRevision(), before + 1);
    ASSERT_FALSE(model->highlightReport().found().empty());
    const auto& matches = model->highlightReport().stat(model->highlightReport().found()[0]).matches;
    ASSERT_FALSE(matches.empty());
    EXPECT_TRUE(std::string(matches[0].path()).starts_with(tree.path() + "/two"));

    // Losing the map resets to the empty report.
    model->setDisplayedTarget(ScanTarget::folder(tree.path() + "/none"));
    model->refreshHighlights();
    EXPECT_TRUE(model->highlightReport().found().empty());
    EXPECT_FALSE(model->isComputingHighlights());
}

TEST(ExplorerVisibleHighlights, TreemapListKindsAndFoldNodes)
{
    const DevBloatFilter category = categoriesWhere(false)[0];
    // /r: folder (matched item inside), photo.jpg, fold node "::smaller:/r",
    // matched folder m with a child.
    DiskNode leafInFolder = node("/r/folder/deep.bin", 5, false);
    DiskNode folder = node("/r/folder", 10);
    folder.setChildren(DiskNode::Children{leafInFolder});
    DiskNode matchedChild = node("/r/m/child.txt", 3, false);
    DiskNode matched = node("/r/m", 20);
    matched.setChildren(DiskNode::Children{matchedChild});
    DiskNode fold("::smaller:/r", "::smaller", "/r/folder/deep.bin");  // a fold tile carrying a matched path
    fold.setSize(1);
    DiskNode foldWithChildren("::smaller:/r/x", "::x", "/r/x");
    foldWithChildren.setChildren(DiskNode::Children{node("/r/x/inner.jpg", 1, false)});
    DiskNode photo = node("/r/photo.jpg", 8, false);
    DiskNode root = node("/r", 100);
    root.setChildren(DiskNode::Children{folder, photo, matched, fold, foldWithChildren});

    ReportBuilder b;
    b.match(category, leafInFolder).match(category, matched);
    const HighlightReport report = b.build();

    const std::set<std::string> treemap = resolve(root, report, {category}, {}, false);
    const std::set<std::string> list = resolve(root, report, {category}, {}, true);
    // A matched folder highlights its subtree in every mode; a folder only
    // containing a match is highlighted in the list alone.
    for (const auto* ids : {&treemap, &list}) {
        EXPECT_TRUE(ids->contains("/r/m"));
        EXPECT_TRUE(ids->contains("/r/m/child.txt"));
        EXPECT_TRUE(ids->contains("/r/folder/deep.bin"));
        EXPECT_TRUE(ids->contains("::smaller:/r"));  // by its path, though synthetic
        EXPECT_FALSE(ids->contains("/r/x/inner.jpg"));
    }
    EXPECT_FALSE(treemap.contains("/r/folder"));
    EXPECT_TRUE(list.contains("/r/folder"));
    EXPECT_TRUE(list.contains("/r"));

    // Kinds only: leaves of the kind, and in the list their visible parents;
    // fold nodes never by kind and never passing a match down.
    const std::set<std::string> kindsTreemap = resolve(root, report, {}, {FileKind::image}, false);
    EXPECT_EQ(kindsTreemap, (std::set<std::string>{"/r/photo.jpg", "/r/x/inner.jpg"}));
    const std::set<std::string> kindsList = resolve(root, report, {}, {FileKind::image}, true);
    EXPECT_EQ(kindsList, (std::set<std::string>{"/r/photo.jpg", "/r", "/r/x/inner.jpg", "::smaller:/r/x"}));
}

TEST_F(ExplorerTest, AMapRescannedWhileItsReportIsBuiltGetsTheReportOfTheNewMap)
{
    tree.write("one/node_modules/x.js", std::string(10'000, 'x'));
    tree.write("one/package.json", "{}");
    tree.write("two/node_modules/y.js", std::string(10'000, 'y'));
    tree.write("two/package.json", "{}");
    make();
    const ScanTarget one = ScanTarget::folder(tree.path() + "/one");
    const ScanTarget two = ScanTarget::folder(tree.path() + "/two");
    scanAndWait(one);
    scanAndWait(two);
    model->setDisplayedTarget(two);
    model->refreshHighlights();
    settle();
    const auto firstPath = [&] {
        const HighlightReport& report = model->highlightReport();
        if (report.found().empty()) return std::string();
        const auto& matches = report.stat(report.found()[0]).matches;
        return matches.empty() ? std::string() : std::string(matches[0].path());
    };
    ASSERT_TRUE(firstPath().starts_with(tree.path() + "/two"));

    // Back to the first map, which is scanned again while its report is
    // being built from the map it had: the finished scan replaces that
    // map, and the report shown is the new map's, not the other folder's
    // still on screen.
    {
        PoolBlocker blocker(pool);
        model->setDisplayedTarget(one);
        model->refreshHighlights();
        ASSERT_TRUE(model->isComputingHighlights());
        // Meanwhile the other folder's report is not shown over this map.
        EXPECT_EQ(firstPath(), "");
        session->startScan(one);
        ASSERT_TRUE(waitFor([&] { return !session->isRunning(one); }));
    }
    settle();
    EXPECT_FALSE(model->isComputingHighlights());
    EXPECT_TRUE(firstPath().starts_with(tree.path() + "/one")) << firstPath();
}
