// Scan actions, sidebar locations, folder refresh and the synthetic detail
// sheets.

#include "ExplorerTestSupport.h"

#include "scan/tree/DirectoryListing.h"
#include "scan/tree/ListingFixture.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Decimal gigabyte, 10^9 bytes and not 2^30, so the capacity sums in the hidden space test stay
// round numbers.
constexpr std::int64_t GB = 1'000'000'000;

// Drives the model over a fake scan service, so a test decides when a scan ends and what its map
// holds. Each scan asked for is recorded in engine->runs; it stays running until finish() is
// called on it, and settle() then lets the result reach the model. This makes the moment between
// start and end of a scan testable, which the plain ExplorerTest cases further down, on real
// folders, leave to waitFor.
class ScanActionsTest : public ExplorerTest {
protected:
    // The scripted engine: scans stay running until the test finishes them.
    void makeScripted()
    {
        // The session has to get the scripted engine before make() builds the model on that
        // session.
        makeSession(engine);
        make();
    }
    // Starts and finishes a scan of `target` through the session.
    void completeMap(const ScanTarget& target)
    {
        session->startScan(target);
        // last() is the run that was started latest, so finish() must follow startScan directly; a
        // scan started in between would be finished instead.
        engine->last().finish();
        settle();
    }
    // Looks through the recorded runs without asking whether they have finished: true means a scan
    // of the target was started on this engine, not that one is running now.
    bool scanStarted(const ScanTarget& target) const
    {
        return std::any_of(engine->runs.begin(), engine->runs.end(),
                           [&](const FakeScanService::Run& r) { return r.target == target; });
    }

    // Read when makeScripted() runs, so a test that wants a fresh engine must replace this pointer
    // before that call.
    std::shared_ptr<FakeScanService> engine = std::make_shared<FakeScanService>();
};

}  // namespace

TEST_F(ScanActionsTest, TheAccessSheetIsOfferedOnlyBeforeTheFirstScanWhenAccessIsDenied)
{
    struct Row {
        const char* name;
        PermissionStatus status;
        bool suppressed;
        bool completed;
        bool sheet;
    };
    // Only the first row expects the sheet. Each other row changes one input of it (the status,
    // the suppress setting or the completed scan), so a failing row names the condition that
    // broke.
    const std::vector<Row> rows{
        {"denied", PermissionStatus::denied, false, false, true},
        {"granted", PermissionStatus::granted, false, false, false},
        {"unknown", PermissionStatus::unknown, false, false, false},
        {"suppressed", PermissionStatus::denied, true, false, false},
        {"after a scan", PermissionStatus::denied, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new engine per row: runs left from the row before would make scanStarted() true too
        // early.
        engine = std::make_shared<FakeScanService>();
        accessStatus = row.status;
        defaults.setBool("suppressFDASheet", row.suppressed);
        defaults.setBool("hasCompletedScan", row.completed);
        makeScripted();
        // Starting away from the disk view lets the next check show that scanThisMac() switches to
        // it. The check comes before settle(), so the switch must happen within the call, with or
        // without the sheet.
        model->setDestination(SidebarDestination::applications);
        model->scanThisMac();
        EXPECT_EQ(model->destination(), SidebarDestination::disk);
        settle();
        EXPECT_EQ(model->showFullDiskAccessSheet(), row.sheet);
        // Sheet and scan exclude each other: where the sheet is shown, no scan may have started
        // behind it.
        EXPECT_EQ(scanStarted(ScanTarget::thisMac()), !row.sheet);

        // The sheet's continue action scans whatever the status.
        if (row.sheet) {
            model->startThisMacScan();
            EXPECT_TRUE(scanStarted(ScanTarget::thisMac()));
        }
        // A running scan of This Computer is never restarted.
        const std::size_t runs = engine->runs.size();
        // In every row a scan of This Computer is running here, since the sheet row has just
        // started its own and nothing has called finish(). A second request may therefore change
        // only the destination.
        model->setDestination(SidebarDestination::applications);
        model->scanThisMac();
        settle();
        EXPECT_EQ(engine->runs.size(), runs);
        EXPECT_EQ(model->destination(), SidebarDestination::disk);
        // The model goes before the session it was built on, so it never outlives it; the next row
        // builds both again.
        model.reset();
        session.reset();
    }
}

TEST_F(ScanActionsTest, ScanningThisComputerKeepsTheFolderOnDisplayOrOpensItsRoot)
{
    makeScripted();
    const ScanTarget thisMac = ScanTarget::thisMac();
    completeMap(thisMac);
    model->selectTarget(thisMac, "/");
    model->navigate("/home/ann");
    // A copy taken before the rescan, to show that scanning the target already on display neither
    // adds to the history nor clears it.
    const auto history = model->history();

    model->startThisMacScan();
    EXPECT_EQ(model->currentPath(), "/home/ann");
    EXPECT_EQ(model->history(), history);
    EXPECT_TRUE(session->isRunning(thisMac));
    engine->last().finish();
    settle();

    // From another target: This Computer at its root.
    const ScanTarget folder = ScanTarget::folder("/data/x");
    completeMap(folder);
    model->selectTarget(folder, "/data/x");
    model->startThisMacScan();
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_EQ(model->currentPath(), "/");
    EXPECT_EQ(model->activeLocation(), ScanLocation::thisMac());
    engine->last().finish();
    settle();

    // Asked for by Home: This Computer at the home folder.
    model->selectTarget(folder, "/data/x");
    // The folder is on display again as in the case before, so the flag alone explains why the
    // model now opens /home/ann and not "/". The scan uses the flag up, so a later scan is not
    // sent to Home as well.
    model->setRequiresThisMacScanForHome(true);
    model->startThisMacScan();
    EXPECT_FALSE(model->requiresThisMacScanForHome());
    EXPECT_EQ(model->currentPath(), "/home/ann");
    EXPECT_EQ(model->activeLocation(), ScanLocation::home());
}

TEST_F(ScanActionsTest, ScanningAFolderShowsItsMapFromItsRoot)
{
    makeScripted();
    // Set on purpose: scanning a folder must clear a pending wish to open Home through This
    // Computer.
    model->setRequiresThisMacScanForHome(true);
    model->scanFolder("/home/ann/");
    const ScanTarget home = ScanTarget::folder("/home/ann/");
    EXPECT_TRUE(scanStarted(home));
    EXPECT_EQ(model->displayedTarget(), home);
    EXPECT_EQ(model->currentPath(), "/home/ann");
    // The folder scanned is the home folder, so the active location is Home and not a plain folder
    // location, even though the path came with a trailing slash.
    EXPECT_EQ(model->activeLocation(), ScanLocation::home());
    EXPECT_FALSE(model->requiresThisMacScanForHome());

    const ScanTarget volume = ScanTarget::volume("/mnt/Data");
    model->scan(volume);
    EXPECT_TRUE(scanStarted(volume));
    EXPECT_EQ(model->activeLocation(), ScanLocation::folder("/mnt/Data"));
    // Showing another target starts the history anew, so its one entry is the volume's root and
    // nothing leads back into the home map.
    EXPECT_EQ(model->history().size(), 1u);

    // The folder panel: only a chosen folder is scanned.
    std::optional<ExplorerViewModel::FolderPanelCompletion> completion;
    // Keeps the completion instead of opening a panel, so the test can answer it by hand, first as
    // cancelled and then as accepted.
    model->setFolderPanel([&](ExplorerViewModel::FolderPanelCompletion c) { completion = std::move(c); });
    model->chooseFolderToScan();
    ASSERT_TRUE(completion);
    (*completion)(false, "/srv");
    // Both answers carry the same path, so only the flag can decide whether /srv is scanned.
    settle();
    EXPECT_FALSE(scanStarted(ScanTarget::folder("/srv")));
    (*completion)(true, "/srv");
    settle();
    EXPECT_TRUE(scanStarted(ScanTarget::folder("/srv")));
}

TEST_F(ScanActionsTest, OpeningLocationsShowsAMapThatHoldsThemOrScans)
{
    makeScripted();
    const ScanTarget thisMac = ScanTarget::thisMac();

    // Home with no map and no restore: This Computer must be scanned first.
    model->openLocation(ScanLocation::home());
    // The view is already placed at the home folder of This Computer, but without a map; the flag
    // and the title tell the person which scan is needed.
    EXPECT_TRUE(model->requiresThisMacScanForHome());
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_EQ(model->currentPath(), "/home/ann");
    EXPECT_EQ(model->homeTitle(), "Scan This Computer to View Home");

    // Home with a folder map rooted there.
    const ScanTarget homeMap = ScanTarget::folder("/home/ann");
    completeMap(homeMap);
    model->openLocation(ScanLocation::home());
    EXPECT_FALSE(model->requiresThisMacScanForHome());
    // This Computer still has no map, so the folder map rooted at home is the one that can show
    // it.
    EXPECT_EQ(model->displayedTarget(), homeMap);

    // This Computer without a map after a completed scan: shown, not scanned.
    model->openLocation(ScanLocation::thisMac());
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_FALSE(scanStarted(thisMac));

    // A folder no map holds is scanned.
    model->openLocation(ScanLocation::folder("/srv/www/"));
    // The location was given as "/srv/www/" and the scan is expected for "/srv/www": the trailing
    // slash must not make a second target.
    EXPECT_TRUE(scanStarted(ScanTarget::folder("/srv/www")));
    EXPECT_EQ(model->activeLocation(), ScanLocation::folder("/srv/www"));
    engine->last().finish();
    settle();

    // With This Computer's map: Home and folders inside it open there.
    completeMap(thisMac);
    // Two finished maps hold the home folder by now, its own and This Computer's; the latter is
    // preferred.
    model->openLocation(ScanLocation::home());
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_EQ(model->currentPath(), "/home/ann");
    // Counted after the scans above, so a scan started for /opt/tools, which This Computer's map
    // already covers, would show as a difference.
    const std::size_t runs = engine->runs.size();
    model->openLocation(ScanLocation::folder("/opt/tools"));
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_EQ(model->currentPath(), "/opt/tools");
    EXPECT_EQ(engine->runs.size(), runs);

    // Back from Applications to the same place: the view as it was left.
    model->navigate("/opt/tools/bin");
    const auto history = model->history();
    model->showApplications();
    // The location asked for is still the active one, so the call only leaves Applications.
    // Opening it afresh would put the view back at /opt/tools and lose the step into bin.
    model->openLocation(ScanLocation::folder("/opt/tools"));
    EXPECT_EQ(model->destination(), SidebarDestination::disk);
    EXPECT_EQ(model->currentPath(), "/opt/tools/bin");
    EXPECT_EQ(model->history(), history);
}

// ~/Videos mounted again from another folder (a bind mount): This
// Computer's map read that folder where it lies and holds an empty mount
// point at ~/Videos. The location opens its contents: the folder's own
// map, scanned for it, not the empty mount point. A mount the map read
// (the home's own disk at /home) still opens in This Computer's map.
TEST_F(ScanActionsTest, AFolderMountedAgainOpensItsOwnMapNotAnEmptyMountPoint)
{
    makeScripted();
    const ScanTarget thisMac = ScanTarget::thisMac();
    session->startScan(thisMac);
    // The tree is filled before finish(), so the completed map holds it. Parents come first,
    // because at() looks up a folder that an earlier listing must have added.
    engine->last().store->withTree([](ScanTree& t) {
        Listing().dir("home", DirSpec{.mountPoint = true}).dir("srv").into(t, rootID);
        Listing().dir("ann").into(t, at(t, "home"));
        // Both home and Videos are mount points, but no listing is put into Videos. That is the
        // difference the rows test: a mount point with contents in the map opens there, an empty
        // one does not.
        Listing().dir("Videos", DirSpec{.mountPoint = true}).dir("Documents").into(t, at(t, "home/ann"));
        Listing().file("report.txt", 4096).into(t, at(t, "home/ann/Documents"));
        Listing().dir("videos").into(t, at(t, "srv"));
        Listing().file("film.mkv", 450'000'000).into(t, at(t, "srv/videos"));
    });
    engine->last().finish();
    settle();

    struct Row {
        const char* location;
        bool inThisComputer;
    };
    // The clips folder comes before its parent Videos: once Videos has a map of its own, clips
    // could open in that one and the scan expected for it might not start.
    const Row rows[] = {
        {"/home/ann/Documents", true},
        {"/srv/videos", true},
        {"/home/ann/Videos/clips", false},
        {"/home/ann/Videos", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.location);
        const std::size_t runs = engine->runs.size();
        model->openLocation(ScanLocation::folder(row.location));
        settle();
        if (row.inThisComputer) {
            EXPECT_EQ(model->displayedTarget(), thisMac);
            EXPECT_EQ(engine->runs.size(), runs);
        } else {
            EXPECT_TRUE(scanStarted(ScanTarget::folder(row.location)));
            EXPECT_NE(model->displayedTarget(), thisMac);
            // Completes the folder's own map. The last row leaves one for /home/ann/Videos, which
            // the end of the test opens without another scan.
            engine->last().finish();
            settle();
        }
    }
    model->openLocation(ScanLocation::home());
    EXPECT_EQ(model->displayedTarget(), thisMac);
    EXPECT_FALSE(model->requiresThisMacScanForHome());

    // Its own map, once there, is what the location opens.
    const std::size_t runs = engine->runs.size();
    model->openLocation(ScanLocation::folder("/home/ann/Videos"));
    settle();
    EXPECT_EQ(model->displayedTarget(), ScanTarget::folder("/home/ann/Videos"));
    EXPECT_EQ(model->currentPath(), "/home/ann/Videos");
    EXPECT_EQ(engine->runs.size(), runs);
}

TEST_F(ScanActionsTest, ThisComputerBeforeAnyScanStartsTheFirstScan)
{
    // No scan has completed here, so opening This Computer starts one; in the locations test
    // above, a folder scan had completed first and the same call only showed the target.
    makeScripted();
    model->openLocation(ScanLocation::thisMac());
    settle();
    EXPECT_TRUE(scanStarted(ScanTarget::thisMac()));
}

TEST_F(ExplorerTest, AFolderRefreshReportsItsResult)
{
    tree.write("Downloads/a.zip", std::string(3000, 'z'));
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    // Changes the folder after its scan, so the refresh has something new to take in.
    tree.write("Downloads/b.zip", std::string(3000, 'z'));

    DiskNode downloads = DiskNode::item(tree.path() + "/Downloads", "Downloads");
    // Needed for the refresh to act: the last case below passes a node without it and nothing
    // happens.
    downloads.setIsDirectory(true);
    model->setRescanNotice("old");
    model->requestFolderRefresh(downloads);
    // The old notice must be gone as soon as the request is made. Otherwise the wait below would
    // end at once on the old text.
    EXPECT_FALSE(model->rescanNotice());
    ASSERT_TRUE(waitFor([&] { return model->rescanNotice().has_value(); }));
    EXPECT_EQ(*model->rescanNotice(), "Updated the scan for Downloads.");
    model->dismissRescanNotice();
    EXPECT_FALSE(model->rescanNotice());

    // A folder no map holds: the map is kept and the alert says so.
    DiskNode elsewhere = DiskNode::item("/nowhere/at/all", "all");
    elsewhere.setIsDirectory(true);
    model->requestFolderRefresh(elsewhere);
    ASSERT_TRUE(waitFor([&] { return model->scanErrorMessage().has_value(); }));
    EXPECT_EQ(*model->scanErrorMessage(),
              "Brackwyn couldn't update this folder's scan. The existing map was kept.");
    // A failed refresh is told through the error message alone; the notice is kept for results.
    EXPECT_FALSE(model->rescanNotice());

    // Files are not refreshed.
    model->setScanErrorMessage(std::nullopt);
    // The error message was cleared just before, so one found after settle() could only come from
    // this request.
    model->requestFolderRefresh(DiskNode::item(tree.path() + "/Downloads/a.zip", "a.zip"));
    settle();
    EXPECT_FALSE(model->scanErrorMessage());
}

TEST_F(ExplorerTest, SyntheticTilesOpenTheirDetailSheet)
{
    make();
    // The ids mark the synthetic tiles: "::hidden", or "::smaller:" followed by the folder whose
    // children were folded. The folded tile also carries that folder, /Users/a, as its last
    // argument.
    const DiskNode hidden("::hidden", "Hidden Space", "::hidden");
    const DiskNode folded("::smaller:/Users/a", "Smaller Items", "/Users/a");
    const DiskNode plain = DiskNode::item("/Users/a/x", "x");

    EXPECT_TRUE(model->openSyntheticDetail(hidden));
    EXPECT_EQ(model->syntheticDetail(), SyntheticDetail::hiddenSpace(hidden));
    EXPECT_EQ(model->selectedNode(), hidden);
    EXPECT_TRUE(model->openSyntheticDetail(folded));
    EXPECT_EQ(model->syntheticDetail(), SyntheticDetail::folded(folded));
    EXPECT_EQ(model->syntheticDetail()->id(), "::smaller:/Users/a");

    // Created after the two sheets were opened, so the count covers only the plain node: refusing
    // it must neither change the selection nor replace the sheet already open.
    QSignalSpy selection(model.get(), &ExplorerViewModel::selectedNodeChanged);
    EXPECT_FALSE(model->openSyntheticDetail(plain));
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(model->syntheticDetail(), SyntheticDetail::folded(folded));
}

TEST_F(ExplorerTest, FoldedItemsListTheChildrenTheMapLeftOut)
{
    // Sizes rise with the number, from 5,000 bytes for f1.bin to 25,000 for f5.bin, so which files
    // are the smallest is certain.
    for (int i = 1; i <= 5; ++i) tree.write("f" + std::to_string(i) + ".bin", std::string(i * 5000, 'x'));
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());

    DiskNode node("::smaller:" + tree.path(), "Smaller Items", tree.path());
    // The tile stands for three children, so the answer is the three smallest of the five: f1, f2
    // and f3. The largest of them, f3.bin with 15,000 bytes, is expected first, while f4 and f5
    // count as shown on the map.
    node.setFileCount(3);
    // Two levels: the outer optional says that the answer has arrived, the inner one whether there
    // are folded items at all.
    std::optional<std::optional<FoldedItems>> answer;
    model->foldedItems(node).then(model.get(), [&](std::optional<FoldedItems> items) { answer = std::move(items); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->totalCount, 3);
    ASSERT_EQ((*answer)->items.size(), 3u);
    EXPECT_EQ((*answer)->items.front().name(), "f3.bin");

    // Without this the wait below would end at once on the previous answer. The plain folder node
    // then gets an answer that is empty inside, not a list with no items.
    answer.reset();
    model->foldedItems(DiskNode::item(tree.path(), "tree")).then(model.get(), [&](auto items) { answer = items; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_F(ExplorerTest, HiddenSpaceIsWhatTheVolumeHoldsBeyondTheMap)
{
    // Captured by reference in the reader below, so the test can make the capacity unreadable
    // later without building a new cache.
    bool readable = true;
    capacity = std::make_shared<VolumeCapacityCache>(
        "/",
        [&](const std::string&) -> std::optional<VolumeCapacity> {
            if (!readable) return std::nullopt;
            // 50 GB of the free blocks are the administrator's reserve.
            return VolumeCapacity(1000 * GB, 500 * GB, std::nullopt, 50 * GB);
        },
        60.0);
    systemVolumes = {{"/boot", 12 * GB}};
    hiddenSpaceFindings.heldOpen = {2, 3 * GB};
    hiddenSpaceFindings.swapFiles = {{"/swapfile", 1 * GB}};
    hiddenSpaceFindings.coveredMountPoints = {"/home"};
    make();
    DiskNode hidden("::hidden", "Hidden Space", "::hidden");
    hidden.setSize(40 * GB);

    std::optional<HiddenSpaceDetail> detail;
    model->hiddenSpaceDetails(hidden).then(model.get(), [&](HiddenSpaceDetail d) { detail = std::move(d); });
    ASSERT_TRUE(waitFor([&] { return detail.has_value(); }));
    // Used as df counts it: the reserve is neither used nor hidden.
    EXPECT_EQ(detail->breakdown.occupiedBytes, 450 * GB);
    // Occupied is 1000 total less 500 free less 50 reserved, which gives 450 GB. Taking off the 40
    // GB tile leaves 410 GB that the map accounts for.
    EXPECT_EQ(detail->breakdown.representedBytes, 410 * GB);
    EXPECT_EQ(detail->breakdown.otherVolumeBytes, 12 * GB);
    // What remains of the tile once its known parts are taken off: 40 less 12 on /boot, 3 held
    // open and 1 of swap gives 24 GB.
    EXPECT_EQ(detail->breakdown.systemManagedBytes, 24 * GB);
    // This figure comes from the capacity reading; the test puts no reserve into
    // hiddenSpaceFindings.
    EXPECT_EQ(detail->findings.reservedBytes, 50 * GB);
    EXPECT_EQ(detail->findings.heldOpen, (HiddenSpaceProbe::HeldOpenFiles{2, 3 * GB}));
    EXPECT_EQ(detail->findings.coveredMountPoints, std::vector<std::string>{"/home"});
    // One entry means the probe ran once, for the root of the volume on display.
    EXPECT_EQ(probedRoots, std::vector<std::string>{"/"});
    EXPECT_EQ(detail->breakdown.purgeableBytes, 0);
    // An unknown snapshot count stays empty in the detail but enters the breakdown as 0.
    EXPECT_EQ(detail->snapshotCount, std::nullopt);
    EXPECT_EQ(detail->breakdown.localSnapshotCount, 0);
    EXPECT_TRUE(detail->unreadablePaths.empty());

    // Without any capacity figure the whole tile is occupied and nothing
    // is represented.
    readable = false;
    // Drops the reading kept from the first half; otherwise the cache could still serve it and the
    // reader would not be asked again.
    capacity->invalidate();
    systemVolumes.clear();
    hiddenSpaceFindings = {};
    model.reset();
    make();
    // Cleared so that the wait cannot be met by the detail of the first half.
    detail.reset();
    model->hiddenSpaceDetails(hidden).then(model.get(), [&](HiddenSpaceDetail d) { detail = std::move(d); });
    ASSERT_TRUE(waitFor([&] { return detail.has_value(); }));
    EXPECT_EQ(detail->breakdown.occupiedBytes, 40 * GB);
    EXPECT_EQ(detail->breakdown.representedBytes, 0);
    // With no other volume and no findings to take off, all 40 GB of the tile stay in this
    // remainder.
    EXPECT_EQ(detail->breakdown.systemManagedBytes, 40 * GB);
}
