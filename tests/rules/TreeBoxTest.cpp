// Names and paths of scan-tree nodes as the highlight matcher sees them.

#include "RulesTestSupport.h"

#include "rules/TreeBox.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::FixtureTree;

TEST(TreeBox, BuildsPathsFromTheRootPath)
{
    FixtureTree fixture("/", {{"Users/me/Desktop/a.txt", 1}});
    TreeBox box(fixture.tree(), "/");
    EXPECT_EQ(box.path(rootID), "/");
    EXPECT_EQ(box.path(fixture.id("Users")), "/Users");
    EXPECT_EQ(box.path(fixture.id("Users/me")), "/Users/me");
    EXPECT_EQ(box.path(fixture.id("Users/me/Desktop/a.txt")), "/Users/me/Desktop/a.txt");
    EXPECT_EQ(box.parentName(rootID), "");
    EXPECT_EQ(box.parentName(fixture.id("Users/me")), "me");
    EXPECT_EQ(box.grandparentName(-1), "");

    FixtureTree home("/Users/Me", {{"Desktop/x", 1}});
    TreeBox homeBox(home.tree(), "/Users/Me");
    EXPECT_EQ(homeBox.path(home.id("Desktop")), "/Users/Me/Desktop");
    EXPECT_EQ(homeBox.parentName(rootID), "me");

    TreeBox unnamed(home.tree(), "");
    EXPECT_EQ(unnamed.path(rootID), "/");
}

TEST(TreeBox, CachesFolderPathsAndStopsAtRemovedAncestors)
{
    FixtureTree fixture("/data", {{"a/b/c/file.bin", 1}, {"a/b/other.bin", 1}});
    TreeBox box(fixture.tree(), "/data");
    const NodeID c = fixture.id("a/b/c");
    EXPECT_EQ(box.path(c), "/data/a/b/c");
    const std::size_t cached = box.cachedPathCount();
    EXPECT_EQ(cached, 3u);  // a, a/b, a/b/c
    EXPECT_EQ(box.path(c), "/data/a/b/c");
    EXPECT_EQ(box.path(fixture.id("a/b/other.bin")), "/data/a/b/other.bin");
    EXPECT_EQ(box.cachedPathCount(), cached);  // files are not cached; their folders were

    // A removed node has no path; below a removed ancestor the climb stops
    // there and the path is made from the root path and the nodes below it.
    FixtureTree second("/data", {{"a/b/c/file.bin", 1}});
    const NodeID file = second.id("a/b/c/file.bin");
    const NodeID b = second.id("a/b");
    // Mark only b removed, leaving its children linked (as a damaged tree might).
    ScanTreeColumns columns = second.tree().exportColumns();
    columns.type[static_cast<std::size_t>(b)] = ScanNodeType::removed;
    const ScanTree damaged(std::move(columns));
    TreeBox damagedBox(damaged, "/data");
    EXPECT_EQ(damagedBox.path(b), "");
    EXPECT_EQ(damagedBox.path(file), "/data/c/file.bin");
    EXPECT_EQ(damagedBox.path(-1), "");
    EXPECT_EQ(damagedBox.path(static_cast<NodeID>(damaged.nodeCount())), "");
}

TEST(TreeBox, EmptyNamesAddNoSeparator)
{
    // Names of stored trees may be empty (a file read back from disk); build
    // columns directly: root -> "" -> "x".
    ScanTreeColumns columns;
    columns.rawSize = {0, 0, 1};
    columns.parent = {-1, 0, 1};
    columns.firstChild = {1, 2, -1};
    columns.nextSibling = {-1, -1, -1};
    columns.type = {0, 0, 1};
    columns.flags = {0, 0, 0};
    columns.kind = {0, 0, 0};
    columns.modified = {0, 0, 0};
    columns.accessed = {0, 0, 0};
    columns.nameOffset = {0, 0, 0, 1};
    columns.nameBytes = {'x'};
    const ScanTree tree(std::move(columns));
    TreeBox slash(tree, "/");
    EXPECT_EQ(slash.path(1), "/");
    EXPECT_EQ(slash.path(2), "/x");
    TreeBox home(tree, "/home/me");
    EXPECT_EQ(home.path(2), "/home/me/x");
}

TEST(TreeBox, ListsLowerCasedNamesOfLiveChildren)
{
    FixtureTree fixture("/p", {{"proj/Package.JSON", 1}, {"proj/Node_Modules/", 0}, {"proj/gone.txt", 1}});
    fixture.tree().removeSubtree(fixture.id("proj/gone.txt"));
    TreeBox box(fixture.tree(), "/p");
    const NodeID proj = fixture.id("proj");
    EXPECT_EQ(box.childNames(proj), (std::unordered_set<std::string>{"package.json", "node_modules"}));
    EXPECT_EQ(box.siblingNames(proj), box.childNames(proj));
    EXPECT_TRUE(box.childNames(fixture.id("proj/Node_Modules")).empty());
    EXPECT_TRUE(box.childNames(-3).empty());
}

TEST(TreeBox, KeepsRawBytesInPathsAndRepairsThemInNames)
{
    FixtureTree fixture("/d", {{"caf\xe9/Clip.MP4", 1}});
    TreeBox box(fixture.tree(), "/d");
    const NodeID folder = fixture.id("caf\xe9");
    EXPECT_EQ(box.path(fixture.id("caf\xe9/Clip.MP4")), "/d/caf\xe9/Clip.MP4");
    EXPECT_EQ(box.parentName(folder), "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace brackwyn
