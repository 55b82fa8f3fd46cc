/*
 * Checks how ScanSession::buildSummary turns a store, a target, an event id and a date into a
 * ScanSummary, and how the volume identity for the change history is chosen and cached. The
 * summary tests take the same route: a ScanTree is filled through Listing, moved into a ScanStore
 * and summarised, and the result is compared with totals worked out by hand or read from the tree.
 * The totals come from the root node, so a tree that lost nodes needs recomputeTotals before it
 * goes into the store. One test leaves that call out to get a root whose count is too high.
 */
#include "SessionTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

const Date stamp{std::chrono::seconds(1'700'000'500)};

}  // namespace

TEST(MapSummaries, RootNodeNamesAndTotals)
{
    struct Case {
        const char* name;
        ScanTarget target;
        std::string rootPath;
        std::string storedRootName;
        std::string expectedName;
        std::string expectedPath;
    };
    // In the second row the store's root path ends in a slash, but the expected path and id do
    // not, and the name is the last path component. In the third row the stored name is chosen
    // over that component, "x".
    const Case cases[] = {
        {"the whole computer without a stored name", ScanTarget::thisMac(), "/", "", "File System", "/"},
        {"a folder without a stored name", ScanTarget::folder("/Users/a/Projects"), "/Users/a/Projects/", "",
         "Projects", "/Users/a/Projects"},
        {"a stored name wins", ScanTarget::folder("/srv/x"), "/srv/x", "Archive", "Archive", "/srv/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanTree tree(16);
        if (!c.storedRootName.empty()) {
            // A tree read back from a file may carry the root's name.
            ScanTreeColumns columns = tree.exportColumns();
            columns.nameBytes.assign(c.storedRootName.begin(), c.storedRootName.end());
            // The offsets have one entry more than there are nodes: {0, 7} gives the root bytes 0
            // to 7 of "Archive". This works only while the root is the sole node, so it has to
            // come before the listing below adds names of its own.
            columns.nameOffset = {0, static_cast<std::uint32_t>(c.storedRootName.size())};
            tree = ScanTree(std::move(columns));
            tree.recomputeTotals();
        }
        // The two files give 1000 + 3000 = 4000 bytes. The empty folder adds no bytes but counts
        // as a directory.
        Listing().file("a.bin", 1000).file("b.bin", 3000).dir("sub").into(tree, rootID);
        tree.recomputeTotals();
        auto store = std::make_shared<ScanStore>(std::move(tree), 0, c.rootPath, true);

        const ScanSummary summary = ScanSession::buildSummary(store, c.target, 99, stamp);
        EXPECT_EQ(summary.rootNode.name(), c.expectedName);
        EXPECT_EQ(summary.rootNode.path(), c.expectedPath);
        EXPECT_EQ(summary.rootNode.id(), c.expectedPath);
        EXPECT_TRUE(summary.rootNode.isDirectory());
        EXPECT_EQ(summary.rootNode.size(), 4000);
        EXPECT_EQ(summary.totalBytes, 4000);
        EXPECT_EQ(summary.fileCount, 2);
        EXPECT_EQ(summary.directoryCount, 2) << "the root and sub";
        EXPECT_EQ(summary.target, c.target);
        EXPECT_EQ(summary.store, store) << "shared, not copied";
        EXPECT_EQ(summary.eventID, 99u);
        EXPECT_EQ(summary.timestamp, stamp);
        EXPECT_EQ(summary.unreadableCount, 0);
        EXPECT_EQ(summary.elapsedSeconds, 0);
        EXPECT_FALSE(summary.coverage.has_value());
    }
}

TEST(MapSummaries, AnEmptyTreeOrARemovedRootGivesTheFixedFolderNode)
{
    // An empty tree: a tree value whose columns were handed on.
    ScanTree handedOn(16);
    ScanTree taken = std::move(handedOn);
    // Uses the moved-from tree on purpose: the test relies on the move leaving no nodes behind. A
    // fresh ScanTree(16) would not do, because it already has its root.
    auto empty = std::make_shared<ScanStore>(std::move(handedOn), 0, "/", false);
    const ScanSummary fromEmpty = ScanSession::buildSummary(empty, ScanTarget::thisMac(), 0, stamp);
    // The same target and path gave "File System" in the test above, where the tree had a root.
    // The different name shows that the fixed node was used.
    EXPECT_EQ(fromEmpty.rootNode.name(), "This Computer");
    EXPECT_EQ(fromEmpty.rootNode.id(), "/");
    EXPECT_EQ(fromEmpty.rootNode.size(), 0);
    EXPECT_TRUE(fromEmpty.rootNode.isDirectory());
    EXPECT_EQ(fromEmpty.rootNode.category(), StorageCategory::system);
    // The node's own file count is absent, not 0, while the count in the summary below is a plain
    // 0.
    EXPECT_FALSE(fromEmpty.rootNode.fileCount().has_value());
    EXPECT_FALSE(fromEmpty.rootNode.hasChildren());
    EXPECT_EQ(fromEmpty.totalBytes, 0);
    EXPECT_EQ(fromEmpty.fileCount, 0);
    EXPECT_EQ(fromEmpty.directoryCount, 0);

    // A root marked removed: the fixed node, the totals still from node 0;
    // the root path as stored, not normalised.
    ScanTree tree(16);
    Listing().file("a.bin", 1000).into(tree, rootID);
    tree.recomputeTotals();
    ScanTreeColumns columns = tree.exportColumns();
    // The type is changed directly in the exported columns, and the tree is then rebuilt from
    // them. The root node still exists, unlike in the empty tree above, so there is a total to
    // read.
    columns.type[rootID] = ScanNodeType::removed;
    ScanTree removedRoot(std::move(columns));
    removedRoot.recomputeTotals();
    auto store = std::make_shared<ScanStore>(std::move(removedRoot), 0, "/data/b", true);
    const ScanSummary fromRemoved = ScanSession::buildSummary(store, ScanTarget::folder("/data/b/"), 0, stamp);
    EXPECT_EQ(fromRemoved.rootNode.name(), "b");
    EXPECT_EQ(fromRemoved.rootNode.id(), store->rootPath());
    EXPECT_EQ(fromRemoved.rootNode.size(), 0);
    // The expected value is read from the store's own tree, so the check holds whatever total
    // recomputeTotals leaves on a removed root.
    EXPECT_EQ(fromRemoved.totalBytes, store->inspectTree([](const ScanTree& t) { return t.total(rootID); }));
}

TEST(MapSummaries, TheDirectoryCountLeavesOutRemovedNodesAndNeverGoesBelowZero)
{
    // 10 nodes: the root, x, y, y/w and six files; y and w removed.
    ScanTree tree(32);
    // The ids come back in listing order, so at(0) is x and at(1) is y. The three listings make 1
    // root + 2 folders + 4 files + 2 files in x + 1 folder in y = 10 nodes.
    const auto folders =
        Listing().dir("x").dir("y").file("1", 1).file("2", 1).file("3", 1).file("4", 1).into(tree, rootID);
    Listing().file("5", 1).file("6", 1).into(tree, folders.at(0));
    Listing().dir("w").into(tree, folders.at(1));
    ASSERT_EQ(tree.nodeCount(), 10);
    tree.removeSubtree(folders.at(1));
    tree.recomputeTotals();
    ASSERT_EQ(tree.tombstoneCount(), 2);
    auto store = std::make_shared<ScanStore>(std::move(tree), 0, "/data", true);
    const ScanSummary summary = ScanSession::buildSummary(store, ScanTarget::folder("/data"), 0, stamp);
    EXPECT_EQ(summary.fileCount, 6);
    // 10 nodes less 2 tombstones less 6 files leaves 2.
    EXPECT_EQ(summary.directoryCount, 2) << "the root and x";

    // A root that counts more files than the tree has live nodes (as a tree
    // whose totals lag its removals might): 0, not a negative count.
    ScanTree oddTree(16);
    const auto box = Listing().dir("box").into(oddTree, rootID);
    Listing().file("1", 1).file("2", 1).file("3", 1).into(oddTree, box.at(0));
    oddTree.removeSubtree(box.at(0));
    // Without recomputeTotals the root still counts the three removed files. Of 5 nodes, box and
    // its files are gone, so 1 live node less 3 files would give -2.
    ASSERT_EQ(oddTree.fileCount(rootID), 3u);
    auto odd = std::make_shared<ScanStore>(std::move(oddTree), 0, "/data", true);
    EXPECT_EQ(ScanSession::buildSummary(odd, ScanTarget::folder("/data"), 0, stamp).directoryCount, 0);
}

TEST(MapSummaries, TheChangeHistoryIdentityFallsBackToTheStartupVolumeThenThePlaceholder)
{
    const QUuid startup("{1b6f0c2e-58d4-4e6a-9c3e-2d1f5a7b8c90}");
    EXPECT_EQ(ScanSession::placeholderVolumeUUID(), QUuid("{00000000-0000-0000-0000-000000000001}"));
    // The second argument is the startup volume's id as text, and here it decides the result both
    // for "/" and for a path that does not exist. Upper and lower case give the same identity,
    // because QUuid compares values and not spelling.
    EXPECT_EQ(ScanSession::fseventsDatabaseUUID("/", std::string("1b6f0c2e-58d4-4e6a-9c3e-2d1f5a7b8c90")), startup);
    EXPECT_EQ(ScanSession::fseventsDatabaseUUID("/no/such/path", std::string("1B6F0C2E-58D4-4E6A-9C3E-2D1F5A7B8C90")),
              startup);
    // Text that does not parse must not come out as a null QUuid. It ends at the same placeholder
    // as having no text at all.
    EXPECT_EQ(ScanSession::fseventsDatabaseUUID("/", std::string("ABCD-1234")), ScanSession::placeholderVolumeUUID())
        << "a FAT volume id is no UUID";
    EXPECT_EQ(ScanSession::fseventsDatabaseUUID("/", std::nullopt), ScanSession::placeholderVolumeUUID());
}

TEST_F(SessionTest, TheChangeHistoryIdentityIsWorkedOutOncePerRootPath)
{
    // The map starts empty and the first request fills it. The second request for "/" leaves it at
    // one entry.
    EXPECT_TRUE(session->deviceFSEventsUUIDs().empty());
    const QUuid first = session->cachedFSEventsDatabaseUUID("/");
    EXPECT_EQ(first, ScanSession::fseventsDatabaseUUID("/"));
    EXPECT_EQ(session->cachedFSEventsDatabaseUUID("/"), first);
    EXPECT_EQ(session->deviceFSEventsUUIDs().size(), 1u);
    EXPECT_EQ(session->deviceFSEventsUUIDs().at("/"), first);
}
