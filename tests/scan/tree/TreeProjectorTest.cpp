/*
 * Checks how a scanned tree of files and folders becomes the DiskNode values shown to a user. The
 * cases build a small ScanTree by hand, parents before their contents, then project it under a
 * budget of nodes, depth, smallest share and list length. They check which children stand alone,
 * which fold into one node, and how much of the budget that uses. Later groups cover snapshots
 * with their counts, pending paths and hidden space, then paging through folded items, direct
 * conversion of nodes, the preset budgets and path clean-up. An absent child list and an empty one
 * mean different things throughout, so the two are tested apart.
 */
#include "scan/tree/TreeProjector.h"

#include "ListingFixture.h"
#include "config/AppConfig.h"
#include "platform/PlatformWords.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "scan/tree/PathAlias.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brackwyn {
namespace {

using testing::at;
using testing::DirSpec;
using testing::Listing;

// A fixed time handed to the projector, so that dates stamped during projection can be compared
// exactly. It lies far from the small file dates used below, such as 1'000, so a mix-up between
// the two would show.
const Date kNow = Date(std::chrono::seconds(1'800'000'000));
const std::string kRootName(platform::PlatformWords::rootVolumeName);

// Gives an empty result both for a node without a child list and for one whose list is empty.
// Tests that must tell these apart check hasChildren() first.
std::vector<std::string> childNames(const DiskNode& node)
{
    std::vector<std::string> out;
    if (node.children() == nullptr) return out;
    for (const auto& c : *node.children()) out.emplace_back(c.name());
    return out;
}

// The defaults switch off the size threshold and leave depth and list length far above what these
// trees need, so a test narrows just the limit it is about. The 1000 is the node allowance; tests
// that go through project() are bounded by their own counter instead.
ProjectionBudget open(double minFraction = 0, std::int64_t depth = 5, std::int64_t cap = 500)
{
    return ProjectionBudget{1000, depth, minFraction, cap};
}

// Calls the projector's expand step directly, without the wrapping a snapshot adds. The counter is
// passed by reference and comes back reduced by the nodes used, so a test can check the cost of a
// projection as well as its shape.
DiskNode project(const ScanTree& tree, const std::string& path, const ProjectionBudget& budget,
                 std::int64_t& remaining, std::set<std::string>* pending = nullptr)
{
    std::set<std::string> local;
    // The lookup helper takes paths relative to the root, so the leading slash is cut off:
    // "/f/big" is looked up as "f/big". The root itself has no such relative path and is named by
    // its identifier.
    const NodeID id = path == "/" ? rootID : at(tree, path.substr(1));
    const std::string name = tree.name(id).value_or("");
    // Both arms of the conditional are lvalues of the same type, so the caller's own set is filled
    // and not a copy. Without one, pending paths go to the local set and are dropped on return.
    return TreeProjector::expand(id, name, path, tree, budget, remaining, pending ? *pending : local, kNow);
}

// A folder "/f" holding three files of 600, 300 and 100 bytes.
ScanTree threeFiles()
{
    // The folder has to exist before its files are added, since the second listing looks it up by
    // path. The sizes add up to 1000 bytes, which makes shares easy to read: 0.2 of the folder is
    // 200 bytes.
    ScanTree tree;
    Listing().dir("f").into(tree, rootID);
    Listing()
        .file("big", testing::FileSpec{.size = 600, .modified = 1'000, .accessed = 2'000})
        .file("mid", 300)
        .file("small", 100)
        .into(tree, at(tree, "f"));
    return tree;
}

// --- projection ---------------------------------------------------------------------

TEST(Projection, SmallChildrenFoldIntoOneNode)
{
    // With a smallest share of 0.2 the threshold is 200 of 1000 bytes. The files of 600 and 300
    // pass and the one of 100 is folded. Two children and the fold node use three units, so 100
    // becomes 97.
    const ScanTree tree = threeFiles();
    std::int64_t remaining = 100;
    const DiskNode f = project(tree, "/f", open(0.2), remaining);
    EXPECT_EQ(childNames(f), (std::vector<std::string>{"big", "mid", "1 smaller item"}));
    EXPECT_EQ(remaining, 97);
    const DiskNode& fold = f.children()->back();
    // The identifier joins a fixed prefix and the folder's path, which keeps it distinct from real
    // items, whose identifiers are their paths. The node's own path is that of the folder, as it
    // stands for no single file.
    EXPECT_EQ(fold.id(), "::smaller:/f");
    EXPECT_EQ(fold.path(), "/f");
    EXPECT_EQ(fold.size(), 100);
    EXPECT_EQ(fold.fileCount(), 1);
    EXPECT_FALSE(fold.isDirectory());
    EXPECT_FALSE(fold.hasChildren());
    EXPECT_EQ(fold.category(), StorageCategory::other);
    EXPECT_EQ(fold.modifiedDate(), kNow);

    const DiskNode& big = f.children()->front();
    EXPECT_EQ(big.id(), "/f/big");
    EXPECT_EQ(big.size(), 600);
    // A file has no file count at all, which is not the same as a count of zero on an empty
    // folder.
    EXPECT_FALSE(big.fileCount().has_value());
    EXPECT_FALSE(big.hasChildren());
    // A real item carries the tree's dates, its last use the later of the two;
    // only the folded stand-in takes the time of projection.
    EXPECT_EQ(big.modifiedDate(), Date(std::chrono::seconds(1'000)));
    EXPECT_EQ(big.accessedDate(), Date(std::chrono::seconds(2'000)));

    // Without a threshold the third file is shown itself. The cost is again three units, because a
    // fold node is charged like a real child.
    std::int64_t all = 100;
    const DiskNode whole = project(tree, "/f", open(0), all);
    EXPECT_EQ(childNames(whole), (std::vector<std::string>{"big", "mid", "small"}));
    EXPECT_EQ(all, 97);
    EXPECT_EQ(whole.fileCount(), 3);
}

// With one unit left, showing "a" would leave nothing to account for the 400 bytes of "b". The
// last unit therefore buys a fold node that covers both files, and the counter ends at exactly
// zero.
TEST(Projection, LastUnitGoesToTheFoldNode)
{
    ScanTree tree;
    Listing().file("a", 600).file("b", 400).into(tree, rootID);
    std::int64_t remaining = 1;
    const DiskNode root = project(tree, "/", open(), remaining);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"2 smaller items"}));
    EXPECT_EQ(root.children()->front().fileCount(), 2);
    EXPECT_EQ(remaining, 0);
}

// A read-only snapshot is one item of its own, never folded away, however
// little it alone holds; it is no folder and belongs to the system.
TEST(Projection, ASnapshotStandsAsAnItemOfItsOwn)
{
    ScanTree tree = threeFiles();
    const DirectorySubdirItem daily{.name = "daily", .isSubvolume = true, .isSnapshot = true};
    // 50 bytes is well under the threshold of 210, a fifth of 1050, so an ordinary file of this
    // size would be folded. The other snapshot holds nothing of its own and tests the same rule at
    // zero bytes.
    const DirectorySubdirItem weekly{.name = "weekly", .isSubvolume = true, .isSnapshot = true, .snapshotBytes = 50};
    (void)tree.appendChildren({}, {daily, weekly}, at(tree, "f"), 0);
    // Totals are brought up to date after the append. The folder then measures 600 + 300 + 100 +
    // 50 = 1050 bytes, the size expected below.
    tree.recomputeTotals();
    std::int64_t remaining = 100;
    const DiskNode f = project(tree, "/f", open(0.2), remaining);
    // Snapshots are ordered by size among the shown children, 50 before 0, while the fold node
    // stays last although its 100 bytes exceed both.
    EXPECT_EQ(childNames(f), (std::vector<std::string>{"big", "mid", "weekly", "daily", "1 smaller item"}));
    EXPECT_EQ(f.size(), 1050);
    for (const DiskNode& child : *f.children()) {
        if (child.name() != "daily" && child.name() != "weekly") continue;
        EXPECT_FALSE(child.isDirectory());
        EXPECT_EQ(child.category(), StorageCategory::system);
        EXPECT_EQ(child.size(), child.name() == "weekly" ? 50 : 0);
        // Named as what it is by every view, however it was projected.
        EXPECT_TRUE(child.isSnapshot());
        EXPECT_EQ(child.kindTitle(), "Snapshot");
        // The same item is also converted straight from the tree, at depth 0 and without children,
        // because the snapshot mark has to survive both routes.
        EXPECT_TRUE(tree.diskNode(at(tree, "f/" + std::string(child.name())), "/", 0, 0).isSnapshot());
    }
    EXPECT_FALSE(tree.diskNode(at(tree, "f/big"), "/", 0, 0).isSnapshot());
}

// A fold node needs both bytes and items to stand for. The first folder has items left over but no
// bytes, the second has bytes left over but no items.
TEST(Projection, NoFoldNodeWithoutLeftOverBytesOrItems)
{
    ScanTree tree;
    Listing().dir("zeros").dir("all").into(tree, rootID);
    Listing().file("one", 100).file("z1", 0).file("z2", 0).into(tree, at(tree, "zeros"));
    Listing().file("x", 10).file("y", 20).into(tree, at(tree, "all"));
    // The folder's total claims more than its children hold.
    auto totals = testing::totalsOf(tree);
    // Totals are indexed by node identifier. The two files hold 30 bytes, so this leaves 970 bytes
    // that no child explains.
    totals[static_cast<std::size_t>(at(tree, "all"))] = 1000;
    tree.replaceTotals(totals);

    std::int64_t remaining = 50;
    // The list length of 1 admits the 100-byte file alone and leaves the two empty files over.
    const DiskNode zeros = project(tree, "/zeros", open(0, 5, 1), remaining);
    EXPECT_EQ(childNames(zeros), (std::vector<std::string>{"one"})) << "two empty files dropped, no fold";
    remaining = 50;
    const DiskNode all = project(tree, "/all", open(), remaining);
    EXPECT_EQ(childNames(all), (std::vector<std::string>{"y", "x"}));
}

// Three ways to stay closed: a folder with no nodes left, a file, and a folder at depth 0. An
// unopened folder still has a child list, an empty one, whereas a file has none.
TEST(Projection, BudgetsThatStopOpening)
{
    const ScanTree tree = threeFiles();
    std::int64_t none = 0;
    const DiskNode folder = project(tree, "/f", open(), none);
    ASSERT_TRUE(folder.hasChildren());
    EXPECT_TRUE(folder.children()->empty());
    // The count comes from the tree and not from the children shown, so it is right even when
    // nothing could be opened.
    EXPECT_EQ(folder.fileCount(), 3);

    none = 0;
    const DiskNode file = project(tree, "/f/big", open(), none);
    EXPECT_FALSE(file.hasChildren());
    EXPECT_FALSE(file.fileCount().has_value());

    std::int64_t plenty = 100;
    const DiskNode shallow = project(tree, "/f", open(0, 0), plenty);
    ASSERT_TRUE(shallow.hasChildren());
    EXPECT_TRUE(shallow.children()->empty());
    // The depth limit stops the folder before any node is charged, so the counter is untouched.
    EXPECT_EQ(plenty, 100);
}

// A and B both hold 100 bytes. Showing them uses two of the four units, and A, created first,
// takes the other two for a1 and a2. B is left with an empty list. Changing either tie rule would
// make the result depend on traversal order.
TEST(Projection, TiesGoToTheSmallerIdentifierAndEarlierBox)
{
    ScanTree tree;
    Listing().dir("A").dir("B").into(tree, rootID);
    Listing().file("a1", 50).file("a2", 50).into(tree, at(tree, "A"));
    Listing().file("b1", 50).file("b2", 50).into(tree, at(tree, "B"));
    std::int64_t remaining = 4;
    const DiskNode root = project(tree, "/", open(), remaining);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"A", "B"}));
    const auto& a = root.children()->at(0);
    const auto& b = root.children()->at(1);
    EXPECT_EQ(childNames(a), (std::vector<std::string>{"a1", "a2"})) << "equal sizes in identifier order";
    ASSERT_TRUE(b.hasChildren());
    EXPECT_TRUE(b.children()->empty()) << "B was created later and the budget ran out";
}

// Three folders with the same content differ just in name. The two package names keep an empty
// list although a file lies inside, while the plain folder is opened under the same generous
// budget.
TEST(Projection, PackagesAreNeverOpened)
{
    ScanTree tree;
    Listing().dir("Thing.app").dir("Pics.photoslibrary").dir("plain").into(tree, rootID);
    for (const char* folder : {"Thing.app", "Pics.photoslibrary", "plain"})
        Listing().file("inner.jpg", 10).into(tree, at(tree, folder));
    std::int64_t remaining = 100;
    const DiskNode root = project(tree, "/", open(), remaining);
    std::map<std::string, const DiskNode*> byName;
    // The map holds pointers into the child list of root, so root has to stay alive and unchanged
    // while they are used.
    for (const auto& c : *root.children()) byName[std::string(c.name())] = &c;
    EXPECT_TRUE(byName.at("Thing.app")->children()->empty());
    EXPECT_TRUE(byName.at("Pics.photoslibrary")->children()->empty());
    EXPECT_EQ(childNames(*byName.at("plain")), (std::vector<std::string>{"inner.jpg"}));
    EXPECT_EQ(byName.at("Thing.app")->category(), StorageCategory::apps);
    EXPECT_EQ(byName.at("Pics.photoslibrary")->category(), StorageCategory::other);
    EXPECT_EQ(byName.at("plain")->children()->front().category(), StorageCategory::media);
    EXPECT_EQ(byName.at("plain")->children()->front().path(), "/plain/inner.jpg");
    EXPECT_EQ(byName.at("plain")->path(), "/plain") << "no doubled separator under /";
}

TEST(Projection, RemovedChildrenAreNeitherShownNorFolded)
{
    ScanTree tree = threeFiles();
    // The file is removed before projecting. With one unit the fold node must speak of two items,
    // not three, and with enough units the remaining two appear by themselves.
    tree.removeSubtree(at(tree, "f/mid"));
    std::int64_t remaining = 1;
    const DiskNode f = project(tree, "/f", open(), remaining);
    EXPECT_EQ(childNames(f), (std::vector<std::string>{"2 smaller items"}));
    remaining = 10;
    EXPECT_EQ(childNames(project(tree, "/f", open(), remaining)), (std::vector<std::string>{"big", "small"}));
}

TEST(Projection, ChildrenListWithFoldAndUnknownFolders)
{
    const ScanTree tree = threeFiles();
    // The limit of 2 applies to real children and the fold row comes on top, giving three rows.
    // The trailing slash is cleaned away first, as the fold row's identifier "::smaller:/f" shows.
    const auto rows = TreeProjector::children("/f/", "/", tree, 2, kNow);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id(), "/f/big");
    EXPECT_EQ(rows[2].id(), "::smaller:/f");
    EXPECT_EQ(rows[2].size(), 100);
    // An unknown path and a path to a file both give an empty list, so a caller cannot tell them
    // apart from this result.
    EXPECT_TRUE(TreeProjector::children("/nope", "/", tree, 2, kNow).empty());
    EXPECT_TRUE(TreeProjector::children("/f/big", "/", tree, 2, kNow).empty()) << "not a folder";
    EXPECT_EQ(TreeProjector::children("/f", "/", tree, 500, kNow).size(), 3u) << "all listed, no fold";
}

// --- snapshots --------------------------------------------------------------------------

TEST(Snapshot, RootNamesAndPathForms)
{
    const ScanTree tree = testing::sampleTree();
    const auto budget = open();
    // Generation and sequence are passed through to the result. Two different numbers are used so
    // that swapping them would fail the test.
    auto slash = TreeProjector::snapshot(tree, "/", "/", budget, 3, 4, std::nullopt, kNow);
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->root.name(), kRootName);
    EXPECT_EQ(slash->generation, 3u);
    EXPECT_EQ(slash->sequence, 4u);

    // When the scan does not start at "/", its root is named after the last part of the scan path.
    // The trailing slash given here is gone from the stored folder path.
    auto data = TreeProjector::snapshot(tree, "/Volumes/Data/", "/Volumes/Data", budget, 0, 0, std::nullopt, kNow);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->root.name(), "Data");
    EXPECT_EQ(data->folderPath, "/Volumes/Data");
    EXPECT_EQ(data->totalBytes, 1035);

    // Folder paths are given in full, including the scan root's path, and the item identifiers
    // keep that prefix.
    auto docs = TreeProjector::snapshot(tree, "/Volumes/Data/docs", "/Volumes/Data", budget, 0, 0, std::nullopt, kNow);
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->root.id(), "/Volumes/Data/docs");
    EXPECT_EQ(docs->totalBytes, 35);
    EXPECT_EQ(docs->fileCount, 3);

    EXPECT_FALSE(TreeProjector::snapshot(tree, "/Volumes/Data/nope", "/Volumes/Data", budget, 0, 0, std::nullopt, kNow));
    // A folder outside the scan root is refused in the same way as a missing one: there is no
    // snapshot, not an empty one.
    EXPECT_FALSE(TreeProjector::snapshot(tree, "/elsewhere", "/Volumes/Data", budget, 0, 0, std::nullopt, kNow));
}

// The scan's root counts the node table's entries that are not files, as
// the scan's summary does; any other folder the folders of its subtree,
// which a caller may count later.
TEST(Snapshot, DirectoryCountForTheRootAndForOtherFolders)
{
    ScanTree tree = testing::sampleTree();
    auto root = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(root->directoryCount, 4);  // root, docs, old, media
    auto docs = TreeProjector::snapshot(tree, "/docs", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(docs->directoryCount, 2);  // docs and old, not the whole table
    auto media = TreeProjector::snapshot(tree, "/media", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(media->directoryCount, 1);

    // Putting the count off leaves zero in the snapshot, so zero here means not counted yet. The
    // separate call below then supplies the 2.
    const auto later = TreeProjector::snapshot(tree, "/docs", "/", open(), 0, 0, std::nullopt, kNow,
                                               TreeProjector::SubtreeFolders::countLater);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->directoryCount, 0);
    EXPECT_EQ(TreeProjector::subtreeFolderCount(tree, "/docs/", "/"), 2);
    EXPECT_EQ(TreeProjector::subtreeFolderCount(tree, "/", "/"), std::nullopt) << "the root's snapshot has its count";
    EXPECT_EQ(TreeProjector::subtreeFolderCount(tree, "/nope", "/"), std::nullopt);
    // Asking to count later makes no difference for the root, whose number is still filled in at
    // once.
    EXPECT_EQ(TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, std::nullopt, kNow,
                                      TreeProjector::SubtreeFolders::countLater)
                  ->directoryCount,
              4);

    // Removed items stay in the node table: the root's count keeps them.
    const std::int64_t tableSize = tree.nodeCount();
    tree.removeSubtree(at(tree, "docs/old"));
    // Removal alone does not shrink the node table, as the next check asserts. The totals are
    // renewed so that the root's file count no longer includes the files removed with the folder.
    tree.recomputeTotals();
    ASSERT_EQ(tree.nodeCount(), tableSize);
    root = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(root->directoryCount, tableSize - root->fileCount);
    // Three live folders remain: root, docs and media. The result is larger because removed
    // entries are still in the table but no longer among the files subtracted from it.
    EXPECT_GT(root->directoryCount, 3);
    docs = TreeProjector::snapshot(tree, "/docs", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(docs->directoryCount, 1) << "a subtree counts only its live folders";
}

// The snapshot charges its own folder to the budget, so an allowance of 1 leaves nothing for
// children, not even a fold node. An allowance of 0 still yields the folder itself.
TEST(Snapshot, SingleNodeBudgetGivesTheFolderAlone)
{
    const ScanTree tree = testing::sampleTree();
    for (std::int64_t nodes : {0, 1}) {
        auto snap = TreeProjector::snapshot(tree, "/docs", "/", ProjectionBudget{nodes, 5, 0, 500}, 0, 0,
                                            std::nullopt, kNow);
        ASSERT_TRUE(snap);
        ASSERT_TRUE(snap->root.hasChildren());
        EXPECT_TRUE(snap->root.children()->empty());
    }
}

TEST(Snapshot, PendingPathsAndStillCounting)
{
    ScanTree tree = testing::sampleTree();
    // The root still waits for docs and media; docs waits for old... as built.
    auto whole = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_TRUE(whole->isStillCounting);
    EXPECT_TRUE(whole->pendingPaths.contains("/"));

    // Clears the waiting marks left from building the tree, so that the folder added next is the
    // single cause of a pending path.
    tree.clearOutstanding();
    Listing().dir("deep").into(tree, at(tree, "docs/old"));  // old now waits for deep
    auto docs = TreeProjector::snapshot(tree, "/docs", "/", open(), 0, 0, std::nullopt, kNow);
    // This flag speaks of the snapshot's own folder, which waits for nothing here. The waiting
    // folder below it shows up in the pending paths instead.
    EXPECT_FALSE(docs->isStillCounting);
    EXPECT_EQ(docs->pendingPaths, (std::set<std::string>{"/docs/old"}));
    auto old = TreeProjector::snapshot(tree, "/docs/old", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_TRUE(old->isStillCounting);
    // Seen from the waiting folder itself, the flag is set and the set contains its own path.
    EXPECT_EQ(old->pendingPaths, (std::set<std::string>{"/docs/old"}));
}

TEST(Snapshot, HiddenSpaceJoinsOnlyTheScanRoot)
{
    const ScanTree tree = testing::sampleTree();  // 1035 bytes
    // The first number is the occupied space and the second what the scan accounts for, so the
    // hidden part is 5000 - 1035 = 3965 bytes.
    const HiddenSpaceBreakdown hidden(5000, 1035, 0, 0, 0, 0, 0);
    auto root = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, hidden, kNow);
    ASSERT_TRUE(root);
    const auto& kids = *root->root.children();
    EXPECT_EQ(kids.front().id(), "::hidden");
    EXPECT_EQ(kids.front().size(), 3965);
    // The hidden child may thus be larger than its parent. Code that needs the full amount has to
    // ask for the size with hidden space, 1035 + 3965, and not read the root's size.
    EXPECT_EQ(root->root.size(), 1035) << "the root's size is unchanged";
    // What the root stands for on screen: the disk's used space.
    EXPECT_EQ(HiddenSpaceBreakdown::sizeWithHiddenSpace(root->root), 5000);
    EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end(),
                               [](const DiskNode& a, const DiskNode& b) { return a.size() > b.size(); }));

    auto docs = TreeProjector::snapshot(tree, "/docs", "/", open(), 0, 0, hidden, kNow);
    for (const auto& c : *docs->root.children()) EXPECT_NE(c.id(), "::hidden");

    // Occupied and accounted space are equal, so no hidden node is made and the snapshot equals
    // one built without a breakdown.
    const HiddenSpaceBreakdown none(1035, 1035, 0, 0, 0, 0, 0);
    auto plain = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, none, kNow);
    EXPECT_EQ(plain->root.children()->size(), 3u);
    auto without = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, std::nullopt, kNow);
    EXPECT_EQ(*plain, *without);
    EXPECT_EQ(HiddenSpaceBreakdown::sizeWithHiddenSpace(plain->root), 1035);
    // A folder without a hidden child gives back its plain size, so the helper can be called on
    // nodes other than the root.
    EXPECT_EQ(HiddenSpaceBreakdown::sizeWithHiddenSpace(docs->root), docs->root.size());

    // A small hidden space takes its place by size among the children.
    const HiddenSpaceBreakdown small(1035 + 50, 1035, 0, 0, 0, 0, 0);
    // The 50 hidden bytes land just ahead of docs with its 35, which shows that the node is placed
    // by size and not simply put in front.
    auto mixed = TreeProjector::snapshot(tree, "/", "/", open(), 0, 0, small, kNow);
    EXPECT_EQ(childNames(mixed->root), (std::vector<std::string>{"media", "top.zip", "Hidden Space", "docs"}));
}

TEST(HiddenSpace, NodeOnlyWhenOccupiedExceedsRepresented)
{
    const std::int64_t gb = 1'000'000'000;
    // 500 GB occupied less 420 GB accounted for leaves a node of 80 GB. With equal amounts there
    // is none, rather than one of zero bytes.
    const HiddenSpaceBreakdown b(500 * gb, 420 * gb, 0, 0, 0, 0, 0);
    const auto node = b.hiddenNode(kNow);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->size(), 80 * gb);
    EXPECT_EQ(node->name(), "Hidden Space");
    // The path repeats the identifier and names nothing on disk, so it must not be used as a file
    // path.
    EXPECT_EQ(node->path(), "::hidden");
    EXPECT_EQ(node->category(), StorageCategory::system);
    EXPECT_TRUE(node->isSIPProtected());
    EXPECT_FALSE(node->isDirectory());
    EXPECT_FALSE(node->fileCount().has_value());
    EXPECT_FALSE(node->hasChildren());
    EXPECT_FALSE(HiddenSpaceBreakdown(420 * gb, 420 * gb, 0, 0, 0, 0, 0).hiddenNode(kNow));
    // Negative amounts are raised to zero, which makes this value equal to the default one.
    EXPECT_EQ(HiddenSpaceBreakdown(-5, -9, -1, -1, -1, -1, -1), HiddenSpaceBreakdown());
}

// --- folded items --------------------------------------------------------------------

TEST(FoldedItemsTest, SkipAndLimit)
{
    ScanTree tree;
    Listing().dir("f").into(tree, rootID);
    Listing().file("a", 50).file("b", 40).file("c", 30).file("d", 20).file("e", 10).into(tree, at(tree, "f"));

    // The arguments after the tree are the number of items to skip and the most to return. The
    // totals cover what follows the skipped items whatever the limit, so two items come back while
    // the totals say 5 items and 150 bytes.
    auto first = TreeProjector::foldedItems("/f", "/", tree, 0, 2, kNow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->folderName, "f");
    EXPECT_EQ(first->items.size(), 2u);
    EXPECT_EQ(first->items[0].name(), "a");
    EXPECT_EQ(first->totalCount, 5);
    EXPECT_EQ(first->totalBytes, 150);

    // Skipping a, b and c leaves d and e, 20 + 10 = 30 bytes. The skipped files are out of the
    // totals too.
    auto tail = TreeProjector::foldedItems("/f/", "/", tree, 3, 1000, kNow);
    ASSERT_EQ(tail->items.size(), 2u);
    EXPECT_EQ(tail->items[0].name(), "d");
    EXPECT_EQ(tail->items[1].path(), "/f/e");
    EXPECT_EQ(tail->totalCount, 2);
    EXPECT_EQ(tail->totalBytes, 30);

    // Skipping past the end is a valid request with an empty answer. A missing folder or a file,
    // below, gives no answer at all.
    auto beyond = TreeProjector::foldedItems("/f", "/", tree, 9, 1000, kNow);
    EXPECT_TRUE(beyond->items.empty());
    EXPECT_EQ(beyond->totalCount, 0);
    EXPECT_EQ(beyond->totalBytes, 0);

    auto root = TreeProjector::foldedItems("/", "/", tree, 0, 10, kNow);
    EXPECT_EQ(root->folderName, kRootName);
    EXPECT_TRUE(root->items[0].isDirectory());
    EXPECT_EQ(root->items[0].fileCount(), 5);

    EXPECT_FALSE(TreeProjector::foldedItems("/f/a", "/", tree, 0, 10, kNow)) << "not a folder";
    EXPECT_FALSE(TreeProjector::foldedItems("/g", "/", tree, 0, 10, kNow));
}

TEST(FoldedItemsTest, FolderPathFromIdentifier)
{
    // The reverse of the fold node's identifier: the prefix is cut off and the rest, spaces
    // included, is the folder's path. Identifiers without that prefix give no value.
    EXPECT_EQ(FoldedItems::folderPathFromID("::smaller:/"), "/");
    EXPECT_EQ(FoldedItems::folderPathFromID("::smaller:/a b/c"), "/a b/c");
    EXPECT_EQ(FoldedItems::folderPathFromID("::hidden"), std::nullopt);
    EXPECT_EQ(FoldedItems::folderPathFromID("/x"), std::nullopt);
}

// --- nodes for a summary ----------------------------------------------------------------

TEST(DiskNodes, LargestChildrenFirstToADepth)
{
    ScanTree tree;
    Listing().file("nine", 9).dir("ten").dir("empty").file("tieA", 3).file("tieB", 3).into(tree, rootID);
    Listing().file("inside", testing::FileSpec{.size = 10, .modified = 5'000, .accessed = 7'000}).into(tree, at(tree, "ten"));
    // A folder's last use rolls up from its files, as at the end of a scan.
    tree.recomputeTotals();
    // The last two arguments are the depth and the number of children listed for a folder.
    const DiskNode root = tree.diskNode(rootID, "/", 4, 50);

    EXPECT_EQ(root.name(), kRootName);
    EXPECT_EQ(root.path(), "/");
    EXPECT_EQ(root.fileCount(), 4);
    // Children in list order: empty, ten, tieB, tieA, nine; sorted stably by size.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"ten", "nine", "tieB", "tieA", "empty"}));
    const auto& kids = *root.children();
    // This differs from the projection, where an unopened folder keeps an empty list.
    EXPECT_FALSE(kids[4].hasChildren()) << "an empty folder gets no list";
    EXPECT_EQ(kids[4].fileCount(), 0);
    EXPECT_FALSE(kids[1].fileCount().has_value());
    EXPECT_FALSE(kids[1].hasChildren());
    EXPECT_EQ(kids[0].children()->front().path(), "/ten/inside");
    // The folder's own modification time, and its newest file's use.
    EXPECT_EQ(kids[0].modifiedDate(), Date(std::chrono::seconds(tree.modified(at(tree, "ten")))));
    EXPECT_EQ(kids[0].accessedDate(), Date(std::chrono::seconds(7'000)));
    EXPECT_EQ(kids[0].children()->front().modifiedDate(), Date(std::chrono::seconds(5'000)));

    // A child limit of 0 still gives an empty list, while a depth of 0, below, gives none. The
    // root is again named after the last part of the path passed in.
    const DiskNode cut = tree.diskNode(rootID, "/Volumes/Data", 4, 0);
    EXPECT_EQ(cut.name(), "Data");
    ASSERT_TRUE(cut.hasChildren());
    EXPECT_TRUE(cut.children()->empty());
    EXPECT_FALSE(tree.diskNode(rootID, "/", 0, 50).hasChildren());
}

// Node allowance and depth of the two charts come from the configuration, while their smallest
// share and list length are fixed. The list uses one setting twice: 100 rows per level would give
// 500 nodes, depth 1 and at most 100 children.
TEST(Budgets, PresetsFollowTheConfiguration)
{
    const AppConfig& config = AppConfig::shared();
    EXPECT_EQ(ProjectionBudget::treemap(), (ProjectionBudget{config.treemapNodeBudget, config.treemapMaxDepth, 0.0005, 500}));
    EXPECT_EQ(ProjectionBudget::sunburst(),
              (ProjectionBudget{config.sunburstSegmentBudget, config.sunburstMaxDepth, 0.002, 200}));
    EXPECT_EQ(ProjectionBudget::list(),
              (ProjectionBudget{config.listRowsPerLevel * 5, 1, 0, config.listRowsPerLevel}));
}

TEST(PathAliasTest, Normalize)
{
    // An empty path counts as the root, and the root keeps its slash although trailing slashes are
    // otherwise removed.
    EXPECT_EQ(PathAlias::normalize(""), "/");
    EXPECT_EQ(PathAlias::normalize("/"), "/");
    EXPECT_EQ(PathAlias::normalize("/Users/ann/"), "/Users/ann");
    EXPECT_EQ(PathAlias::normalize("/Users/./ann"), "/Users/ann");
    // The parent step cancels the part before it, so "x" and ".." both vanish.
    EXPECT_EQ(PathAlias::normalize("/Users/x/../ann"), "/Users/ann");
}

}  // namespace
}  // namespace brackwyn
