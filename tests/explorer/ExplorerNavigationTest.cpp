// Navigation history, target selection, the map that holds a path, and
// loading the current folder with its load state.

#include "ExplorerTestSupport.h"

#include <filesystem>

using namespace brackwyn;
using namespace brackwyn::testing;

// Follows one history list and its index. It starts with the single entry "/", so three
// navigations to new folders give four entries and index 3.
TEST_F(ExplorerTest, HistoryPushesTrimsAndMovesBackAndForward)
{
    make();
    // The selection, search text, lens and destination are moved off their resting values first.
    // Otherwise the expectations after the first navigation would pass even if navigating reset
    // nothing.
    model->setSelectedNode(DiskNode::item("/a", "a"));
    model->setSearchQuery("cache");
    model->setActiveLens(SmartLens::large);
    model->setDestination(SidebarDestination::applications);
    // The trailing slash is dropped before the path is stored, so the history holds "/a". Without
    // that, one folder could appear as two different entries.
    model->navigate("/a/");
    EXPECT_EQ(model->destination(), SidebarDestination::disk);
    EXPECT_FALSE(model->selectedNode());
    EXPECT_EQ(model->searchQuery(), "");
    EXPECT_EQ(model->activeLens(), SmartLens::all);
    model->navigate("/b");
    model->navigate("/c");
    EXPECT_EQ(pathsOf(model->history()), (std::vector<std::string>{"/", "/a", "/b", "/c"}));
    EXPECT_EQ(model->historyIndex(), 3);
    EXPECT_FALSE(model->canGoForward());

    // The folder on display again: nothing pushed.
    model->navigate("/c");
    EXPECT_EQ(model->history().size(), 4u);

    // At the newest entry a step forward is a no-op: the index stays 3 instead of running past the
    // four entries.
    model->goForward();
    EXPECT_EQ(model->historyIndex(), 3);
    // Moving through the history keeps the search text, unlike navigate, which empties it.
    model->setSearchQuery("kept");
    model->goBack();
    model->goBack();
    EXPECT_EQ(model->currentPath(), "/a");
    EXPECT_EQ(model->historyIndex(), 1);
    EXPECT_EQ(model->searchQuery(), "kept");
    EXPECT_TRUE(model->canGoBack());
    EXPECT_TRUE(model->canGoForward());

    // Navigating elsewhere drops the forward entries.
    model->navigate("/d");
    // From index 1 of four entries, "/b" and "/c" are cut and "/d" is appended, leaving three
    // entries with the new one at index 2.
    EXPECT_EQ(pathsOf(model->history()), (std::vector<std::string>{"/", "/a", "/d"}));
    EXPECT_EQ(model->historyIndex(), 2);

    // One step more than the history has: index 2 goes to 1, then 0, and the third call must leave
    // it at 0 rather than make it negative.
    model->goBack();
    model->goBack();
    model->goBack();
    EXPECT_EQ(model->historyIndex(), 0);
    EXPECT_EQ(model->currentPath(), "/");
    EXPECT_FALSE(model->canGoBack());
    // No map anywhere: the canvas says so.
    EXPECT_EQ(model->loadState(), FolderLoadState::noData);
}

TEST_F(ExplorerTest, SelectingATargetResetsTheHistoryToItsRootAndTheChosenFolder)
{
    tree.write("x/file.txt", "x");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    // Leaves an entry behind that selectTarget has to throw away. The trace is cleared next so
    // that it records just the calls selectTarget causes.
    model->navigate("/elsewhere");
    trace.clear();

    model->selectTarget(target, tree.path() + "/x/");
    EXPECT_EQ(model->displayedTarget(), target);
    // The root is placed below the chosen folder and the index points at the folder, so a step
    // back has somewhere to go inside the same map.
    EXPECT_EQ(pathsOf(model->history()), (std::vector<std::string>{tree.path(), tree.path() + "/x"}));
    EXPECT_EQ(model->historyIndex(), 1);
    EXPECT_EQ(model->currentPath(), tree.path() + "/x");
    EXPECT_EQ(session->target(), target);
    // Read before any waiting, so these are the refreshes made within the call itself, in order. A
    // refresh added, lost or moved in selectTarget shows up here.
    EXPECT_EQ(traced(), (std::vector<std::string>{"refreshFilter", "refreshFilter", "refreshHighlights"}));
    // The folder's content arrives after selectTarget has returned. The snapshot and the children
    // may be read once the state is ready, not before.
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    EXPECT_EQ(model->snapshot()->folderPath, tree.path() + "/x");
    EXPECT_EQ(model->diskRoot().children()->front().name(), "file.txt");

    model->selectTarget(target, tree.path());
    // When the chosen folder is the root itself it is entered once. A second equal entry would
    // make the first step back appear to do nothing.
    EXPECT_EQ(pathsOf(model->history()), std::vector<std::string>{tree.path()});
    EXPECT_EQ(model->historyIndex(), 0);

    // Back from a deep start leads to the map's root, never to another map.
    model->selectTarget(target, tree.path() + "/x");
    model->goBack();
    EXPECT_EQ(model->displayedTarget(), target);
    EXPECT_EQ(model->currentPath(), tree.path());
}

TEST_F(ExplorerTest, AnotherMapOnScreenTakesTheSelectionOfThePreviousOneAway)
{
    tree.write("first/smaller/old.log", std::string(500, 'o'));
    tree.write("second/kept.txt", "k");
    make();
    const std::string first = tree.path() + "/first";
    const std::string second = tree.path() + "/second";
    model->scanFolder(first);
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty() && model->loadState() == FolderLoadState::ready; }));
    // Held by value, so the test can select this node again later, after the map it came from has
    // been replaced on screen and then brought back.
    const DiskNode picked = model->diskRoot().children()->front();
    model->setSelectedNode(picked);

    // A scan of another folder, its map shown at once.
    model->scanFolder(second);
    // Checked twice: here, straight after the call and before waiting for the scan, and again once
    // the new map is ready, so its arrival must not restore the old selection.
    EXPECT_FALSE(model->selectedNode());
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty() && model->loadState() == FolderLoadState::ready; }));
    EXPECT_FALSE(model->selectedNode());

    // Back to the first map through its location, and a rescan of the
    // map on screen: neither keeps a node of the map shown before.
    model->setSelectedNode(model->diskRoot().children()->front());
    model->openLocation(ScanLocation::folder(first));
    EXPECT_EQ(model->displayedTarget(), ScanTarget::folder(first));
    EXPECT_FALSE(model->selectedNode());
    // The picked node belongs to the map now on screen, yet starting a rescan of that same target
    // still clears it, and does so before the scan has ended.
    model->setSelectedNode(picked);
    model->scan(ScanTarget::folder(first));
    EXPECT_FALSE(model->selectedNode());
    ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
}

TEST_F(ExplorerTest, ThisComputerHoldsAPathFirstThenTheLongestRoot)
{
    // The fake engine finishes a scan when told to, which lets the test hold two completed, nested
    // maps and one scan that is still running.
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine);
    make();
    const ScanTarget user = ScanTarget::folder("/Users/a");
    const ScanTarget projects = ScanTarget::folder("/Users/a/Projects");
    const ScanTarget running = ScanTarget::folder("/opt");
    for (const ScanTarget& target : {user, projects}) {
        session->startScan(target);
        engine->last().finish();
        settle();
    }
    session->startScan(running);
    settle();

    // Both "/Users/a" and "/Users/a/Projects" contain this path, and the longer root wins.
    EXPECT_EQ(model->targetForPath("/Users/a/Projects/x", false), projects);
    EXPECT_EQ(model->targetForPath("/Users/a/Projects", false), projects);
    // Roots match by whole folder names. "/Users/a/Projectsx" begins with the text
    // "/Users/a/Projects" but lies outside that folder, so the answer falls back to "/Users/a".
    EXPECT_EQ(model->targetForPath("/Users/a/Projectsx", false), user);
    EXPECT_EQ(model->targetForPath("/Users/b", false), std::nullopt);
    // The second argument decides whether a scan without a finished map counts: "/opt" is still
    // running, so false finds nothing and true finds it.
    EXPECT_EQ(model->targetForPath("/opt/x", false), std::nullopt);
    EXPECT_EQ(model->targetForPath("/opt/x", true), running);

    // A path outside every map keeps the displayed target.
    model->navigate("/Users/b");
    EXPECT_EQ(model->displayedTarget(), ScanTarget::thisMac());
    model->navigate("/Users/a/Projects/x");
    EXPECT_EQ(model->displayedTarget(), projects);
    EXPECT_EQ(model->activeLocation(), ScanLocation::folder("/Users/a/Projects"));

    session->startScan(ScanTarget::thisMac());
    engine->last().finish();
    settle();
    // The same path gave the projects folder earlier. Once the whole computer has a finished map,
    // that map is preferred even though its root is shorter.
    EXPECT_EQ(model->targetForPath("/Users/a/Projects/x", false), ScanTarget::thisMac());
}

TEST_F(ExplorerTest, AMissingFolderClimbsToItsNearestAncestorAndRewritesTheHistory)
{
    tree.write("docs/sub/note.txt", "n");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    // Neither "gone" nor "deeper" exists, so the load climbs two levels to "sub". The history
    // entry for the missing path is replaced, not followed by another, which leaves two entries.
    model->navigate(tree.path() + "/docs/sub/gone/deeper");
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    EXPECT_EQ(model->currentPath(), tree.path() + "/docs/sub");
    EXPECT_EQ(pathsOf(model->history()), (std::vector<std::string>{tree.path(), tree.path() + "/docs/sub"}));
    EXPECT_EQ(model->currentFolderNode().name(), "sub");

    // A folder removed from the map: reloading walks up to its parent.
    std::filesystem::remove_all(tree.path() + "/docs/sub");
    bool refreshed = false;
    // Deleting the folder on disk does not alter the map. The refresh has to finish before the
    // reload, or the reload could still find "sub" and stay there.
    session->refreshFolder(tree.path() + "/docs").then(model.get(), [&](bool ok) { refreshed = ok; });
    ASSERT_TRUE(waitFor([&] { return refreshed; }));
    model->loadFolder();
    ASSERT_TRUE(waitFor([&] { return model->currentPath() == tree.path() + "/docs"; }));
    EXPECT_EQ(model->history()[static_cast<std::size_t>(model->historyIndex())].path(), tree.path() + "/docs");
}

TEST_F(ExplorerTest, AProjectionForAPlaceLeftBehindIsDropped)
{
    tree.write("a.txt", "a");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    const auto snapshot = model->snapshot();
    const DiskNode root = model->diskRoot();

    FolderSnapshot late = snapshotOf(tree.path() + "/old");
    late.root = DiskNode::item(tree.path() + "/old", "old");
    // Each call gets one thing wrong: the first has the right target but another folder, the
    // second the right folder but another target. Either mismatch is enough to refuse the
    // projection.
    EXPECT_FALSE(model->applyFolderSnapshot(late, target, tree.path() + "/old"));
    EXPECT_FALSE(model->applyFolderSnapshot(late, ScanTarget::thisMac(), tree.path()));
    EXPECT_EQ(model->snapshot(), snapshot);
    EXPECT_EQ(model->diskRoot(), root);
    EXPECT_EQ(model->loadState(), FolderLoadState::ready);
}

TEST_F(ExplorerTest, TheLoadTurnsSlowOnlyWhileTheProjectionIsStillInFlight)
{
    tree.write("a.txt", "a");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    {
        // While the gate lives the projection cannot complete, so the state depends on the
        // scheduler's clock alone. The end of this scope lets the load go on to ready.
        PoolGate gate(pool);
        model->selectTarget(target, tree.path());
        EXPECT_EQ(model->loadState(), FolderLoadState::loading);
        // 1999 ms is still loading and one more makes 2000 ms, which pins the limit exactly.
        scheduler.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(model->loadState(), FolderLoadState::loading);
        scheduler.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(model->loadState(), FolderLoadState::slow);
    }
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));

    // A load that ends within the two seconds never turns slow.
    model->setSnapshot(std::nullopt);
    // With the snapshot gone and a placeholder as root, the next load starts from loading again
    // instead of from the content already shown.
    model->setDiskRoot(model->placeholderFolderNode(tree.path()));
    model->loadFolder();
    EXPECT_EQ(model->loadState(), FolderLoadState::loading);
    settle();
    EXPECT_EQ(model->loadState(), FolderLoadState::ready);
    // Moves the clock well past the limit, to show that the slow timer of a finished load no
    // longer changes the state.
    scheduler.advance(std::chrono::seconds(3));
    EXPECT_EQ(model->loadState(), FolderLoadState::ready);
}

TEST_F(ExplorerTest, TheLoadStateFollowsTheScanOfAFolderWithoutChildren)
{
    auto engine = std::make_shared<FakeScanService>();
    makeSession(engine, 1000);
    make();
    const ScanTarget target = ScanTarget::folder("/data/a");
    session->startScan(target);
    model->selectTarget(target, "/data/a");
    settle();
    // A growing map shown as it grows: still loading.
    EXPECT_EQ(model->loadState(), FolderLoadState::loading);

    // Past the preview: this folder has not been reached.
    engine->last().storeChanged(5000);
    settle();
    model->loadFolder();
    settle();
    EXPECT_EQ(model->loadState(), FolderLoadState::notScannedYet);

    // A folder the running first scan has not made yet.
    model->navigate("/data/a/later");
    settle();
    EXPECT_EQ(model->loadState(), FolderLoadState::notScannedYet);
    EXPECT_EQ(model->currentPath(), "/data/a/later");

    // Goes back to the target's own root before the scan ends, so the last check is about
    // "/data/a" and not the folder that was not found.
    model->navigate("/data/a");
    engine->last().finish();
    settle();
    EXPECT_EQ(model->loadState(), FolderLoadState::ready);
}

TEST_F(ExplorerTest, AnEmptyFolderMapShowsEmpty)
{
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    // Nothing was written to the tree. A finished scan of a folder without content ends in empty,
    // which is distinct from noData, where no map exists.
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::empty; }));
}

// A projection made again after a change elsewhere in the map draws the
// same; one with any figure or tile of its own changed does not. The tiles
// the projection makes up are dated when they were made.
TEST(ExplorerProjections, AFolderProjectedAgainShowsTheSameUnlessWhatItDrawsChanged)
{
    const Date then = Date(std::chrono::seconds(1'000));
    const Date later = then + std::chrono::seconds(30);
    // The name is what follows the last slash: "/r/a/x" gives "x". A path without a slash would be
    // used whole, because npos + 1 wraps to 0.
    const auto tile = [&](std::string_view path, std::int64_t size) {
        DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
        node.setSize(size).setModifiedDate(then).setAccessedDate(then);
        return node;
    };
    // Stands for the tile that folds small items together. Its path is made up and both dates are
    // its time of making, so a new projection changes them with no change on disk.
    const auto folded = [&](Date made, std::int64_t size) {
        DiskNode node("::smaller:/r", "12 smaller items", "/r");
        node.setSize(size).setModifiedDate(made).setAccessedDate(made);
        return node;
    };
    // Builds from the inside out, each node complete before it enters its parent. The sizes add up
    // for the base case: 300 + 100 = 400 in "/r/a", plus 200 for "/r/b" gives 600. Those totals
    // are fixed, so when a case alters a nested tile, nothing above it changes and the comparison
    // has to descend to notice.
    const auto folder = [&](DiskNode::Children children) {
        FolderSnapshot snapshot = snapshotOf("/r");
        snapshot.generation = 3;
        snapshot.sequence = 7;
        snapshot.totalBytes = 600;
        snapshot.fileCount = 4;
        DiskNode root = DiskNode::item("/r", "r").setIsDirectory(true);
        root.setSize(600).setModifiedDate(then);
        DiskNode inner = DiskNode::item("/r/a", "a").setIsDirectory(true);
        inner.setSize(400).setModifiedDate(then);
        inner.setChildren(std::optional<DiskNode::Children>(std::move(children)));
        root.setChildren(std::optional<DiskNode::Children>(DiskNode::Children{inner, tile("/r/b", 200)}));
        snapshot.root = root;
        return snapshot;
    };
    const FolderSnapshot shown = folder({tile("/r/a/x", 300), folded(then, 100)});

    struct Case {
        const char* what;
        FolderSnapshot next;
        bool same;
    };
    std::vector<Case> cases;
    cases.push_back({"made again, the same", folder({tile("/r/a/x", 300), folded(then, 100)}), true});
    FolderSnapshot renumbered = shown;
    // The sequence goes from 7 to 8 and is ignored, whereas the generation further down goes from
    // 3 to 4 and counts as a difference.
    renumbered.sequence = 8;
    cases.push_back({"another request", renumbered, true});
    cases.push_back({"its folded tile made later", folder({tile("/r/a/x", 300), folded(later, 100)}), true});
    cases.push_back({"a nested file grew", folder({tile("/r/a/x", 301), folded(then, 100)}), false});
    // A folded tile is excused for its dates, not for its size: 100 against 101 must be seen.
    cases.push_back({"the folded items grew", folder({tile("/r/a/x", 300), folded(then, 101)}), false});
    cases.push_back({"a nested tile more", folder({tile("/r/a/x", 300), tile("/r/a/y", 1), folded(then, 100)}), false});
    DiskNode touched = tile("/r/a/x", 300);
    touched.setModifiedDate(later);
    cases.push_back({"a nested file touched", folder({touched, folded(then, 100)}), false});
    FolderSnapshot counted = shown;
    // The tree is identical here, so the snapshot's own figures have to be compared as well as its
    // nodes.
    counted.fileCount = 5;
    cases.push_back({"another count", counted, false});
    FolderSnapshot pending = shown;
    pending.pendingPaths = {"/r/a"};
    cases.push_back({"a folder still being read", pending, false});
    FolderSnapshot rescanned = shown;
    rescanned.generation = 4;
    cases.push_back({"a new scan", rescanned, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExplorerViewModel::showsSameFolder(shown, c.next), c.same);
    }
}

TEST(ExplorerPaths, ParentWithinRootClampsToTheRoot)
{
    // Each row is path, root and expected parent. The root itself has no parent, a path outside
    // the root yields the root, and a trailing slash is ignored: "/a/b/" in "/a" gives "/a".
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases{
        {"/a/b", "/a", "/a"}, {"/a", "/a", std::nullopt}, {"/x/y", "/a", "/a"},    {"/a/b/c", "/a", "/a/b"},
        {"/a/b", "/", "/a"},  {"/a", "/", "/"},           {"/a/b/", "/a", "/a"},
    };
    for (const auto& [path, root, parent] : cases) {
        SCOPED_TRACE(path + " in " + root);
        EXPECT_EQ(ExplorerViewModel::parentWithinRoot(path, root), parent);
    }
}

TEST(ExplorerPaths, ALocationStandsForTheHomeFolderOnlyWhereItIsTheHomeFolder)
{
    const std::string home = "/home/ann";
    EXPECT_EQ(scanLocationForTarget(ScanTarget::thisMac(), "/home/ann/", home), ScanLocation::home());
    EXPECT_EQ(scanLocationForTarget(ScanTarget::thisMac(), "/home", home), ScanLocation::thisMac());
    // A folder target is judged by its own root, so the unrelated path "/x" does not matter. In
    // the next case the path is the home folder, but the target is not, and the target decides.
    EXPECT_EQ(scanLocationForTarget(ScanTarget::folder("/home/ann/"), "/x", home), ScanLocation::home());
    EXPECT_EQ(scanLocationForTarget(ScanTarget::folder("/home/ann/src"), "/home/ann", home),
              ScanLocation::folder("/home/ann/src"));
    // A volume is turned into a folder location at its mount path, without the trailing slash.
    EXPECT_EQ(scanLocationForTarget(ScanTarget::volume("/mnt/Data/"), "/", home), ScanLocation::folder("/mnt/Data"));
    EXPECT_EQ(NavigationLocation(ScanTarget::thisMac(), "/a//"), NavigationLocation(ScanTarget::thisMac(), "/a"));
}
