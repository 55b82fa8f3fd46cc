// Filters, search and lenses on a real scanned folder with the manual
// scheduler: when a query runs, what it is asked, what the canvas draws and
// the sentence of an empty result.

#include "ExplorerTestSupport.h"
#include "ReviewTestSupport.h"

#include "platform/MountInfo.h"
#include "rules/EngineLensRules.h"

#include <cmath>
#include <limits>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Drives the model's filters, search and lenses, mostly over a small folder scanned from disk, and
// reads back the canvas root, the state flags and the empty-result sentence. Typed searches wait
// on the manual scheduler, so a test changes a condition, advances the clock, settles and only
// then checks the result. Checks made before settling are deliberate: they pin what the model
// shows while a run is still waiting. The snapshot tests swap in a scripted service whose requests
// are answered by hand, and the partial-map test sets nodes directly without a scan.
class ExplorerFiltersTest : public ExplorerTest {
protected:
    // A scanned folder with a large file, a smaller one and a subfolder.
    void scanTree()
    {
        // Two names contain "backup" in different case and one sits in a subfolder, so a search
        // has to ignore case and look below the top level. All three files must also stay too
        // small for the large-files lens, because another test relies on that lens finding nothing
        // here.
        tree.write("Backup.zip", std::string(300'000, 'a'));
        tree.write("notes.txt", std::string(20'000, 'b'));
        tree.write("sub/backup-old.tar", std::string(40'000, 'c'));
        // A test may have built its model already, for instance with its own service; that one is
        // kept.
        if (!model) make();
        target = ScanTarget::folder(tree.path());
        // The scan has to finish before the target is shown, so that the queries run against a
        // complete map.
        scanAndWait(target);
        model->setDisplayedTarget(target);
        model->setCurrentPath(tree.path());
        settle();
    }
    std::vector<std::string> names(const DiskNode& root) const
    {
        std::vector<std::string> out;
        // A node may have no child list at all, which gives an empty vector just as an empty list
        // does.
        if (root.children())
            for (const DiskNode& child : *root.children()) out.emplace_back(child.name());
        return out;
    }
    // Only a starting value: scanTree, or the test itself, sets the scanned folder before using
    // it.
    ScanTarget target = ScanTarget::thisMac();
};

}  // namespace

TEST_F(ExplorerFiltersTest, SearchTextIsDebouncedCollapsedAndKeyedByTheTrimmedLowerCasedWords)
{
    scanTree();
    QSignalSpy results(model.get(), &ExplorerViewModel::filterResultChanged);
    // No time passes between the three texts, so they form one burst at time zero.
    for (const char* typed : {" B", " Ba", " Backup "}) model->setSearchQuery(typed);
    EXPECT_TRUE(model->isFiltering());
    EXPECT_TRUE(model->isAwaitingFilterResult());
    // One millisecond short of the 120 ms delay, so no result may have arrived; the next single
    // millisecond completes it.
    scheduler.advance(119ms);
    settle();
    EXPECT_EQ(results.count(), 0);
    scheduler.advance(1ms);
    settle();
    ASSERT_EQ(results.count(), 1);  // one run for the burst
    EXPECT_FALSE(model->isFiltering());
    // The query key is trimmed and lower-cased, " Backup " becoming "backup", while the root's
    // title below keeps the text exactly as typed, spaces included.
    EXPECT_EQ(model->filterOptions().searchQuery(), "backup");
    ASSERT_NE(model->currentFilterResult(), nullptr);
    const DiskNode root = model->canvasRoot();
    EXPECT_EQ(root.id(), "filtered-root");
    EXPECT_EQ(root.name(), "Search:  Backup ");
    EXPECT_EQ(root.path(), tree.path());
    EXPECT_EQ(names(root), (std::vector<std::string>{"Backup.zip", "backup-old.tar"}));
    // The filtered root weighs only its matches, so notes.txt is not part of the sum.
    EXPECT_EQ(root.size(), root.children()->at(0).size() + root.children()->at(1).size());

    // A refresh with the same key starts nothing, even while an older run
    // for other options waits.
    model->setSearchQuery("notes");
    EXPECT_TRUE(model->isFiltering());
    model->setSearchQuery(" Backup ");
    EXPECT_TRUE(model->isFiltering());  // the older run is neither cancelled nor restarted
    // The stored result still has the key "backup", so typing that text again makes it current at
    // once, without a run.
    EXPECT_NE(model->currentFilterResult(), nullptr);
    scheduler.advance(120ms);
    settle();
    EXPECT_FALSE(model->isFiltering());
    EXPECT_EQ(results.count(), 1);  // the "notes" run no longer matches and is dropped
    // Even with no delay, a refresh starts nothing while the stored result matches both the
    // options and the map's version.
    model->refreshFilter(0ms);
    EXPECT_FALSE(model->isFiltering());

    // A new version of the map runs the query again.
    session->states().find(target)->completeStore->withTree([](ScanTree&) {});
    model->refreshFilter(0ms);
    // The callback changed no node, yet going through withTree is enough to make the stored result
    // out of date.
    EXPECT_TRUE(model->isFiltering());
    settle();
    EXPECT_EQ(results.count(), 2);
}

TEST_F(ExplorerFiltersTest, ConditionsOffShowTheFolderAndClearTheResult)
{
    scanTree();
    model->setFilterDormantOnly(true);
    settle();
    ASSERT_TRUE(model->filterResult().has_value());
    model->setFilterDormantOnly(false);
    // Switching the last condition off clears the result immediately, which is why nothing is
    // settled before this check.
    EXPECT_FALSE(model->filterResult().has_value());
    EXPECT_EQ(model->canvasRoot(), model->currentFolderNode());
    EXPECT_FALSE(model->showsNoMatchingItems());

    // Text made only of whitespace trims to nothing, so it is no condition and the canvas keeps
    // showing the plain folder.
    model->setSearchQuery("   \n ");
    EXPECT_FALSE(model->isFilterConditionOn());
    scheduler.advance(120ms);
    settle();
    EXPECT_FALSE(model->isFiltering());
    EXPECT_EQ(model->canvasRoot(), model->currentFolderNode());
}

TEST_F(ExplorerFiltersTest, TheEmptyResultSentenceNamesTheScopeAndEveryCondition)
{
    scanTree();
    model->setActiveLens(SmartLens::large);
    settle();
    // A current result with no nodes is what allows the empty message; without a current result
    // the message would be premature.
    ASSERT_NE(model->currentFilterResult(), nullptr);
    EXPECT_TRUE(model->showsNoMatchingItems());
    EXPECT_EQ(model->emptyResultDescription(), "Nothing in this scan matches: Large Files.");

    model->setCurrentPath(tree.path() + "/sub");
    // The sentence shows whole gigabytes with the fraction dropped, so 5.7 reads as "at least 5
    // GB".
    model->setFilterMinimumSizeGB(5.7);
    model->setFilterDormantOnly(true);
    model->setFilterSafeOnly(true);
    model->setSearchQuery("  Backup ");
    // The sentence is built from the conditions as they stand, without waiting for a run. The
    // search text is trimmed but keeps its capitals, and the scope reads "this folder" because the
    // path is now below the scanned root.
    EXPECT_EQ(model->emptyResultDescription(),
              "Nothing in this folder matches: Large Files, at least 5 GB, unused for over 180 days, safe to delete, "
              "named \u201CBackup\u201D.");
    // Until the new run returns, the previous nodes stay under a root with
    // the new folder's path.
    const DiskNode root = model->canvasRoot();
    EXPECT_EQ(root.path(), tree.path() + "/sub");
    // The result on hand belongs to the earlier conditions, so it cannot prove that nothing
    // matches the new ones.
    EXPECT_FALSE(model->showsNoMatchingItems());
}

TEST_F(ExplorerFiltersTest, MinimumSizesBecomeByteCountsAndOddValuesAreClamped)
{
    struct Row {
        double gigabytes;
        std::int64_t bytes;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // A gigabyte is 10^9 bytes, so 0.5 gives 500,000,000. Negative values and NaN become 0. 9.3e9
    // GB would be 9.3e18 bytes, above the 64-bit maximum of about 9.22e18, so it is clamped;
    // converting such a double directly would be undefined behaviour.
    for (const Row& row : std::vector<Row>{{2, 2'000'000'000},
                                           {0.5, 500'000'000},
                                           {0, 0},
                                           {-3, 0},
                                           {std::nan(""), 0},
                                           {std::numeric_limits<double>::infinity(), largest},
                                           {-std::numeric_limits<double>::infinity(), 0},
                                           {9.3e9, largest},
                                           {1e300, largest}}) {
        SCOPED_TRACE(row.gigabytes);
        EXPECT_EQ(ExplorerViewModel::minimumSizeBytes(row.gigabytes), row.bytes);
    }
    make();
    model->setFilterMinimumSizeGB(2);
    EXPECT_EQ(model->filterOptions().minimumSizeBytes(), 2'000'000'000);
    EXPECT_EQ(model->emptyResultDescription(), "Nothing in this scan matches: at least 2 GB.");
    model->setFilterMinimumSizeGB(std::numeric_limits<double>::infinity());
    // Infinity is clamped to 9,223,372,036,854,775,807 bytes, and dividing that by 10^9 and
    // dropping the rest gives the number shown.
    EXPECT_EQ(model->emptyResultDescription(), "Nothing in this scan matches: at least 9223372036 GB.");
    model->setFilterMinimumSizeGB(std::nan(""));
    // NaN turns into a minimum of 0 bytes, which counts as no condition.
    EXPECT_FALSE(model->isFilterConditionOn());
}

TEST_F(ExplorerFiltersTest, TheSnapshotsLensListsFiltersByNameAndASecondChoiceCancelsTheFirst)
{
    makeSession();
    auto snapshots = std::make_shared<ScriptedSnapshots>();
    make(snapshots);
    model->setActiveLens(SmartLens::snapshots);
    EXPECT_EQ(model->snapshotLensState(), SnapshotLensState::loading);
    // Choosing the same lens again asks anew, leaving two requests open; only the later one may
    // decide the state.
    model->setActiveLens(SmartLens::snapshots);
    ASSERT_EQ(snapshots->pending.size(), 2u);
    snapshots->pending[0].fulfil(SnapshotListing::available({node("/snap/first", 1)}));
    settle();
    EXPECT_EQ(model->snapshotLensState(), SnapshotLensState::loading);  // the first choice was cancelled
    snapshots->pending[1].fulfil(SnapshotListing::available(
        {node("/snap/Daily-1", 10), node("/snap/weekly-2", 20), node("/snap/daily-3", 30)}));
    settle();
    EXPECT_EQ(model->snapshotLensState(), SnapshotLensState::available);

    model->setSearchQuery(" DAILY");
    // Neither this minimum nor the safe-only switch applies to snapshots: entries of 10 and 30
    // bytes still appear below, chosen by name alone.
    model->setFilterMinimumSizeGB(100);
    model->setFilterSafeOnly(true);
    const DiskNode root = model->canvasRoot();
    EXPECT_EQ(root.id(), "snapshots-root");
    EXPECT_EQ(root.name(), "Local Snapshots");
    EXPECT_EQ(root.category(), StorageCategory::system);
    EXPECT_EQ(names(root), (std::vector<std::string>{"Daily-1", "daily-3"}));
    // 10 + 30 from the two matching names; weekly-2 is left out of the total.
    EXPECT_EQ(root.size(), 40);
    EXPECT_FALSE(model->showsNoMatchingItems());
    // The listing is narrowed by name directly, so no filter run is active or waiting.
    EXPECT_FALSE(model->isFilterActive());
    EXPECT_FALSE(model->isFiltering());

    // The system's own service asks the file system of the folder on
    // screen: it lists where that file system keeps snapshots and says why
    // not where it keeps none.
    make();
    model->setActiveLens(SmartLens::snapshots);
    ASSERT_TRUE(waitFor([&] { return model->snapshotLensState() != SnapshotLensState::loading; }));
    // The expected answer is taken from the disk the test runs on, so the checks hold whatever
    // file system that is.
    const std::optional<platform::MountInfo::Mount> disk =
        platform::MountInfo::mountHolding(std::string(model->currentFolderNode().path()));
    ASSERT_TRUE(disk);
    EXPECT_EQ(model->snapshotListingFacts().fileSystem, disk->fileSystem);
    using platform::FileSystemSnapshots::Kind;
    switch (platform::FileSystemSnapshots::kindOf(disk->fileSystem)) {
    case Kind::keepsNone:
        EXPECT_EQ(model->snapshotLensState(), SnapshotLensState::unavailable);
        EXPECT_EQ(model->snapshotListingFacts().why, SnapshotListing::Why::keepsNone);
        EXPECT_TRUE(model->localSnapshots().empty());
        EXPECT_TRUE(names(model->canvasRoot()).empty());
        break;
    case Kind::unknown:
        EXPECT_EQ(model->snapshotListingFacts().why, SnapshotListing::Why::notListable);
        break;
    // What such a disk lists depends on the machine, so only the file system name is checked.
    case Kind::keepsSnapshots: break;
    }
}

// The snapshots lens lists the disk of the folder on screen: every road to
// another folder that keeps the lens on (back and forward, another map)
// lists that folder's disk anew, and until it answers the lens shows no
// snapshots of the disk before.
TEST_F(ExplorerFiltersTest, TheSnapshotsLensFollowsTheFolderOnScreen)
{
    makeSession();
    auto snapshots = std::make_shared<ScriptedSnapshots>();
    make(snapshots);
    const std::string btrfs = tree.mkdir("btrfs");
    const std::string ext4 = tree.mkdir("ext4");
    const ScanTarget first = ScanTarget::folder(btrfs);
    const ScanTarget second = ScanTarget::folder(ext4);
    model->selectTarget(first, btrfs);
    model->setActiveLens(SmartLens::snapshots);
    ASSERT_EQ(snapshots->pending.size(), 1u);
    snapshots->pending.back().fulfil(SnapshotListing::available({node("/snap/one", 10), node("/snap/two", 20)}));
    settle();
    ASSERT_EQ(model->snapshotLensState(), SnapshotLensState::available);
    ASSERT_EQ(names(model->canvasRoot()).size(), 2u);

    struct Road {
        const char* what;
        std::function<void()> go;
        std::string folder;
    };
    // The order matters: each road starts where the last one ended and leads to the other folder,
    // and "forward" needs the history that "back" has just set up.
    const Road roads[] = {
        {"another map", [&] { model->selectTarget(second, ext4); }, ext4},
        {"back",
         [&] {
             model->resetHistory({NavigationLocation(first, btrfs), NavigationLocation(second, ext4)});
             model->goBack();
         },
         btrfs},
        {"forward", [&] { model->goForward(); }, ext4},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        // Counted before moving, so that exactly one new request can be shown to come from this
        // road.
        const std::size_t before = snapshots->pending.size();
        road.go();
        EXPECT_EQ(model->activeLens(), SmartLens::snapshots);
        ASSERT_EQ(snapshots->pending.size(), before + 1);
        EXPECT_EQ(snapshots->asked.back(), road.folder);
        EXPECT_EQ(model->snapshotLensState(), SnapshotLensState::loading);
        // Both folders lie in the same test tree; only the scripted answers make them act as two
        // different disks.
        const bool onBtrfs = road.folder == btrfs;
        snapshots->pending.back().fulfil(onBtrfs ? SnapshotListing::available({node("/snap/one", 10), node("/snap/two", 20)})
                                                 : SnapshotListing{std::nullopt, SnapshotListing::Why::keepsNone, "ext4", false});
        settle();
        EXPECT_EQ(model->snapshotLensState(), onBtrfs ? SnapshotLensState::available : SnapshotLensState::unavailable);
        EXPECT_EQ(names(model->canvasRoot()).size(), onBtrfs ? 2u : 0u);
    }
}

TEST_F(ExplorerFiltersTest, TheDeveloperLensWaitsForTheReportThenRuns)
{
    tree.write("app/node_modules/left-pad/index.js", std::string(50'000, 'x'));
    tree.write("app/main.js", std::string(1'000, 'y'));
    tree.write("app/package.json", "{}");
    make();
    target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->setDisplayedTarget(target);
    model->setCurrentPath(tree.path());
    // Switching targets does not compute highlights here (navigation does),
    // so the lens has no report yet.
    model->setActiveLens(SmartLens::developer);
    // The lens counts as filtering while it still waits for the highlight report, so the canvas is
    // not taken for finished.
    EXPECT_TRUE(model->isFiltering());
    EXPECT_TRUE(model->isComputingHighlights());
    EXPECT_FALSE(model->filterResult().has_value());
    ASSERT_TRUE(waitFor([&] { return model->filterResult().has_value() && !model->isFiltering(); }));
    ASSERT_NE(model->currentFilterResult(), nullptr);
    std::vector<std::string> found;
    for (const DiskNode& n : model->currentFilterResult()->nodes) found.emplace_back(n.name());
    EXPECT_EQ(found, (std::vector<std::string>{"node_modules"}));

    // A report handed over without the path sets the highlight task builds
    // with it gets them on the next run, with the same answer.
    model->setHighlightReport(HighlightReport(model->highlightReport()));
    model->setSearchQuery("node");
    scheduler.advance(120ms);
    // Requiring a current result keeps the earlier answer, made without the search word, from
    // ending the wait too soon.
    ASSERT_TRUE(waitFor([&] { return model->currentFilterResult() != nullptr && !model->isFiltering(); }));
    EXPECT_EQ(names(model->canvasRoot()), (std::vector<std::string>{"node_modules"}));
}

TEST_F(ExplorerFiltersTest, APartialMapIsFilteredInMemoryWithTheEngineRules)
{
    make();
    const std::string home = "/home/u";
    DiskNode::Children children{node(home + "/__pycache__", 3000), node(home + "/ubuntu.iso", 900, false),
                                node(home + "/notes", 10)};
    DiskNode root = node(home, 4000);
    root.setChildren(children);
    model->setDisplayedTarget(ScanTarget::folder(home));
    model->setCurrentPath(home);
    model->setDiskRoot(root);
    // No clock step or settling follows: a map that is not complete is filtered as soon as the
    // canvas root is read.
    model->setActiveLens(SmartLens::developer);
    EXPECT_FALSE(model->hasCompleteMap());
    EXPECT_EQ(names(model->canvasRoot()), (std::vector<std::string>{"__pycache__"}));
    // The same nodes are filtered directly with the engine's lens rules, so the model's in-memory
    // answer cannot drift from them unnoticed.
    EXPECT_EQ(names(model->canvasRoot()),
              [&] {
                  std::vector<std::string> n;
                  for (const DiskNode& d : TreeQuery::filterNodes(root, model->filterOptions(), engineTreeLensRules()))
                      n.emplace_back(d.name());
                  return n;
              }());
    model->setSearchQuery("nothing-like-this");
    // Here the search takes effect without the 120 ms delay, and the empty message appears at
    // once.
    EXPECT_TRUE(model->showsNoMatchingItems());
}
