// Kind totals and the search for a node by identifier.

#include "rules/KindIndexer.h"

#include "RulesTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace brackwyn {
namespace {

// A node directly under /r that is neither a folder nor has children, so its size counts as it
// stands. The category matters only for names whose ending tells no kind.
DiskNode leaf(const char* name, std::int64_t size, StorageCategory category = StorageCategory::other)
{
    DiskNode node = DiskNode::item(std::string("/r/") + name, name);
    node.setSize(size).setCategory(category);
    return node;
}

// Covers which nodes are summed and how each gets its kind: the ending of the name decides first,
// and the category steps in for names without one.
TEST(KindIndexer, SumsLeavesByNameThenCategory)
{
    DiskNode inner = DiskNode::item("/r/in", "in");
    // The folder's own 1000 bytes must not appear in the totals; only its children count, 5 as
    // image and 7 as archive.
    inner.setIsDirectory(true).setSize(1000).setChildren(DiskNode::Children{leaf("b.png", 5), leaf("c.zip", 7)});
    // A folder without children is counted like a file, by its own name and size, so its 11 bytes
    // join the 3 of a.mp4 under video.
    DiskNode emptyFolder = DiskNode::item("/r/empty", "empty.mov");
    emptyFolder.setIsDirectory(true).setSize(11).setChildren(DiskNode::Children{});
    DiskNode root = DiskNode::item("/r", "r");
    root.setIsDirectory(true).setSize(99999).setChildren(DiskNode::Children{
        inner, emptyFolder, leaf("a.mp4", 3), leaf("blob", 13, StorageCategory::developer),
        leaf("blob2", 17, StorageCategory::apps), leaf("zero.pdf", 0)});
    const KindIndexer::KindTotals totals = KindIndexer::index(root);
    // Of the two blobs without an ending, the developer category gives dev and the apps category
    // falls to other. zero.pdf adds no bytes, and no entry for doc appears.
    EXPECT_EQ(totals, (KindIndexer::KindTotals{{FileKind::image, 5},
                                               {FileKind::archive, 7},
                                               {FileKind::video, 3 + 11},
                                               {FileKind::dev, 13},
                                               {FileKind::other, 17}}));
    EXPECT_EQ(KindIndexer::index(leaf("x.txt", 4)), (KindIndexer::KindTotals{{FileKind::doc, 4}}));
}

TEST(KindIndexer, TotalsStopAtTheLimit)
{
    // This is 2^62, so two such files add up to 2^63, one more than the type can hold. The sum has
    // to stay at the maximum and not wrap to a negative number.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    DiskNode root = DiskNode::item("/r", "r");
    root.setIsDirectory(true).setChildren(DiskNode::Children{leaf("a.zip", huge), leaf("b.zip", huge)});
    EXPECT_EQ(KindIndexer::index(root),
              (KindIndexer::KindTotals{{FileKind::archive, std::numeric_limits<std::int64_t>::max()}}));
}

// Over the scan tree: every live file below the node, at every depth, by
// the kind the scan stored; nothing of a removed subtree.
TEST(KindIndexer, SumsEveryLiveFileOfTheTree)
{
    // IMG_1.JPG and IMG_3.jpg show that the case of the ending does not matter. The mp3 has no
    // kind of its own here and lands in other, 700 + 5 together with the blob.
    testing::FixtureTree fixture("/home/ann", {{"Pictures/2020/a/b/c/IMG_1.JPG", 4096},
                                               {"Pictures/2020/DSC_2.ARW", 8192},
                                               {"Pictures/2021/IMG_3.jpg", 4096},
                                               {"Pictures/notes.txt", 100},
                                               {"Music/song.mp3", 700},
                                               {"Downloads/tool.deb", 300},
                                               {"blob", 5}});
    ScanTree& tree = fixture.tree();
    tree.recomputeTotals();
    EXPECT_EQ(KindIndexer::index(tree, rootID),
              (KindIndexer::KindTotals{{FileKind::image, 4096 + 8192 + 4096},
                                       {FileKind::doc, 100},
                                       {FileKind::archive, 300},
                                       {FileKind::other, 700 + 5}}));
    EXPECT_EQ(KindIndexer::index(tree, fixture.id("Pictures/2020")),
              (KindIndexer::KindTotals{{FileKind::image, 4096 + 8192}}));
    // A file given as the starting node counts itself.
    EXPECT_EQ(KindIndexer::index(tree, fixture.id("blob")), (KindIndexer::KindTotals{{FileKind::other, 5}}));

    const NodeID removed = fixture.id("Pictures/2020");
    tree.removeSubtree(removed);
    tree.recomputeTotals();
    // Of Pictures only IMG_3.jpg with 4096 bytes and the 100 bytes of notes.txt are left.
    EXPECT_EQ(KindIndexer::index(tree, fixture.id("Pictures")),
              (KindIndexer::KindTotals{{FileKind::image, 4096}, {FileKind::doc, 100}}));
    // The number of a removed node may still be asked for; it gives empty totals and not the 12288
    // bytes that once lay there.
    EXPECT_TRUE(KindIndexer::index(tree, removed).empty());
}

// Two nodes share the identifier "dup", one deeper but in an earlier branch. The deeper one is
// expected, so a search level by level, which would meet "later" first, fails this test.
TEST(Descendant, FindsTheFirstInPreOrder)
{
    DiskNode deep = DiskNode("dup", "deep", "/r/a/deep");
    DiskNode a = DiskNode::item("/r/a", "a");
    a.setChildren(DiskNode::Children{deep});
    DiskNode later = DiskNode("dup", "later", "/r/later");
    DiskNode root = DiskNode::item("/r", "r");
    root.setChildren(DiskNode::Children{a, later});
    // The starting node is itself part of the search. Nodes made with item() are found by their
    // path, as it serves as their identifier.
    EXPECT_EQ(descendant(root, "/r")->name(), "r");
    EXPECT_EQ(descendant(root, "dup")->name(), "deep");
    EXPECT_EQ(descendant(root, "/r/a")->name(), "a");
    // An identifier that is not there gives no value, also when the starting node has no children.
    EXPECT_FALSE(descendant(root, "missing").has_value());
    EXPECT_FALSE(descendant(leaf("x", 1), "other").has_value());
}

}  // namespace
}  // namespace brackwyn
