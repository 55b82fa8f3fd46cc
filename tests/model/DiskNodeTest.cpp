/*
 * Checks a tree node as a value: how its texts are stored, how it counts, finds, replaces and
 * sorts what lies below it, how it is classified, and when two nodes are equal. The helpers file
 * and folder make single nodes, and sampleTree nests them into a tree of five that several tests
 * share. Setters change a node in place and return it, so calls chain. Tests that edit work on
 * copies and compare them with the source or with a freshly built tree.
 */
#include "model/DiskNode.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

// Leaves the directory flag at its default. The size is often used as a tag that tells apart nodes
// with the same path.
DiskNode file(const std::string& path, std::int64_t size = 1)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    return DiskNode::item(path, name).setSize(size);
}

// Leaving out children differs from passing an empty list, and the tests rely on both forms. The
// size is not set, so a folder does not add up its children's sizes.
DiskNode folder(const std::string& path, std::optional<DiskNode::Children> children = std::nullopt,
                std::optional<std::int64_t> fileCount = std::nullopt)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    DiskNode node = DiskNode::item(path, name);
    node.setIsDirectory(true).setFileCount(fileCount).setChildren(std::move(children));
    return node;
}

// /r
//   a (file)
//   d (folder, fileCount 10)
//   e (folder) -> f (file)
DiskNode sampleTree()
{
    // The folder d has an empty list but a stored count of 10, so counting files and counting
    // nodes give different results on this tree.
    return folder("/r", DiskNode::Children{file("/r/a", 5), folder("/r/d", DiskNode::Children{}, 10),
                                           folder("/r/e", DiskNode::Children{file("/r/e/f", 7)})});
}

}  // namespace

TEST(DiskNode, TextsShareOneBufferButReadBackExactly)
{
    // With item the path serves as id too, and here the name is its last part, so all three texts
    // can lie in the same bytes.
    const DiskNode plain = DiskNode::item("/Users/ann/Movies", "Movies");
    EXPECT_EQ(plain.id(), "/Users/ann/Movies");
    EXPECT_EQ(plain.path(), "/Users/ann/Movies");
    EXPECT_EQ(plain.name(), "Movies");

    // The path is the tail of the id, but the name occurs in neither and needs bytes of its own.
    const DiskNode folded("::smaller:/Users/ann", "12 small items", "/Users/ann");
    EXPECT_EQ(folded.id(), "::smaller:/Users/ann");
    EXPECT_EQ(folded.path(), "/Users/ann");
    EXPECT_EQ(folded.name(), "12 small items");

    const DiskNode root("/", "File System", "/");
    EXPECT_EQ(root.id(), "/");
    EXPECT_EQ(root.path(), "/");
    EXPECT_EQ(root.name(), "File System");

    // Names are bytes: invalid UTF-8 and even a NUL survive.
    const std::string rawName("\xff\x00y", 3);
    // The name above was built with an explicit length of 3, since a string made from the bare
    // literal would end at the NUL.
    const std::string rawPath = "/x/" + rawName;
    const DiskNode bytes = DiskNode::item(rawPath, rawName);
    EXPECT_EQ(bytes.name(), rawName);
    EXPECT_EQ(bytes.path(), rawPath);

    // None of these three texts contains another, so nothing can be shared and each must still
    // read back whole.
    const DiskNode different("id-1", "n", "/p");
    EXPECT_EQ(different.id(), "id-1");
    EXPECT_EQ(different.path(), "/p");
    EXPECT_EQ(different.name(), "n");
    // The id that starts with two colons marks a node as synthetic; one whose id is a plain path
    // is not.
    EXPECT_TRUE(DiskNode("::hidden", "Hidden", "::hidden").isSynthetic());
    EXPECT_FALSE(plain.isSynthetic());

    const DiskNode empty;
    EXPECT_EQ(empty.id(), "");
    EXPECT_FALSE(empty.fileCount());
    EXPECT_FALSE(empty.hasChildren());
}

TEST(DiskNode, TotalFileCount)
{
    // A file counts as one, while a folder without children counts as none rather than as itself.
    EXPECT_EQ(file("/f").totalFileCount(), 1);
    EXPECT_EQ(folder("/d").totalFileCount(), 0);
    EXPECT_EQ(folder("/d", DiskNode::Children{}).totalFileCount(), 0);
    // The stored count of 42 wins over the two children that are present.
    EXPECT_EQ(folder("/d", DiskNode::Children{file("/d/a"), file("/d/b")}, 42).totalFileCount(), 42);
    // 1 for a, the stored 10 for d despite its empty list, and 1 for f inside e make 12.
    EXPECT_EQ(sampleTree().totalFileCount(), 12);
    // A file node with a stored count uses it.
    EXPECT_EQ(file("/f").setFileCount(3).totalFileCount(), 3);
}

TEST(DiskNode, TotalFileCountAndSearchSurviveADeepChain)
{
    // Built bottom-up; the stack-based walks, and freeing the chain at the
    // end, must not recurse per level.
    DiskNode node = file("/deep/f");
    // Each round wraps the chain so far in one more folder, which makes 100,000 folders above one
    // file. They all have the same path, so the search has to go through every level to reach the
    // file.
    for (int i = 0; i < 100'000; ++i)
        node = folder("/deep", DiskNode::Children{std::move(node)});
    EXPECT_EQ(node.totalFileCount(), 1);
    EXPECT_EQ(node.subtreeNodeCount(), 100'001);
    ASSERT_TRUE(node.descendantAtPath("/deep/f"));
    EXPECT_FALSE(node.descendantAtPath("/nowhere"));
}

TEST(DiskNode, DescendantAtPath)
{
    const DiskNode tree = sampleTree();
    EXPECT_EQ(tree.descendantAtPath("/r"), tree);
    // Comparing whole nodes also checks the size of 7, so a match on the path alone would not do.
    EXPECT_EQ(tree.descendantAtPath("/r/e/f"), file("/r/e/f", 7));
    EXPECT_FALSE(tree.descendantAtPath("/r/E/f"));  // case matters
    EXPECT_FALSE(tree.descendantAtPath("/r/x"));

    // The node itself wins over a descendant with the same path; among
    // descendants the first in pre-order wins.
    const DiskNode twin = folder("/t", DiskNode::Children{
                                           folder("/t/a", DiskNode::Children{file("/t/dup", 1)}),
                                           file("/t/dup", 2),
                                           file("/t", 3)});
    // The sizes tell the equal paths apart: 0 is the root, which has no size set, and 3 would be
    // the child with the root's path.
    EXPECT_EQ(twin.descendantAtPath("/t")->size(), 0);
    // Size 1 lies deeper but inside the first child, so it is met before its uncle of size 2. A
    // search level by level would return 2.
    EXPECT_EQ(twin.descendantAtPath("/t/dup")->size(), 1);
}

TEST(DiskNode, ReplacingDescendant)
{
    const DiskNode tree = sampleTree();
    // A path that occurs nowhere gives back an equal tree, not an empty result.
    EXPECT_EQ(tree.replacingDescendant("/nowhere", file("/x")), tree);

    const DiskNode replacement = file("/r/e/f", 99);
    const DiskNode changed = tree.replacingDescendant("/r/e/f", replacement);
    EXPECT_NE(changed, tree);
    EXPECT_EQ(changed.descendantAtPath("/r/e/f")->size(), 99);
    EXPECT_EQ(tree.descendantAtPath("/r/e/f")->size(), 7);  // the original is untouched
    // The sibling a, which is not on the way to the replaced node, must come through unchanged.
    EXPECT_EQ((*changed.children())[0], (*tree.children())[0]);

    // The root itself is replaced whole.
    EXPECT_EQ(tree.replacingDescendant("/r", replacement), replacement);

    // Every match is replaced, and a replaced node's subtree is not searched.
    const DiskNode twice = folder("/t", DiskNode::Children{file("/t/x", 1), folder("/t/d", DiskNode::Children{file("/t/x", 2)})});
    const DiskNode both = twice.replacingDescendant("/t/x", file("/t/x", 50));
    EXPECT_EQ((*both.children())[0].size(), 50);
    EXPECT_EQ((*(*both.children())[1].children())[0].size(), 50);
    // The replacement holds its own path again one level down. Searching the inserted node as well
    // would replace that child too, and the result would no longer equal inner.
    const DiskNode inner = folder("/t/x", DiskNode::Children{file("/t/x", 9)});
    const DiskNode once = file("/t/x", 1).replacingDescendant("/t/x", inner);
    EXPECT_EQ(once, inner);
}

TEST(DiskNode, SizeSortedChildrenAndCounts)
{
    // Absent and empty children both give no list, so a caller need not handle an empty one.
    EXPECT_FALSE(folder("/d").sizeSortedChildren());
    EXPECT_FALSE(folder("/d", DiskNode::Children{}).sizeSortedChildren());
    const DiskNode d = folder("/d", DiskNode::Children{file("/d/a", 5), file("/d/b", 9), file("/d/c", 5), file("/d/e", 1)});
    const auto sorted = d.sizeSortedChildren();
    ASSERT_TRUE(sorted);
    std::vector<std::string_view> names;
    // The views borrow the text of the nodes, so the nodes must stay alive for as long as names is
    // read.
    for (const DiskNode& child : *sorted) names.push_back(child.name());
    // Largest first, and a and c, both of size 5, keep the order they had among the children.
    EXPECT_EQ(names, (std::vector<std::string_view>{"b", "a", "c", "e"}));
    // Counts the nodes present, the root included: r, a, d, e and f. The stored file count of d
    // plays no part.
    EXPECT_EQ(sampleTree().subtreeNodeCount(), 5);
    EXPECT_EQ(file("/f").subtreeNodeCount(), 1);
}

TEST(DiskNode, PackagesAndBrowsableFolders)
{
    struct Row {
        DiskNode node;
        bool package, application, browsable;
    };
    // Extensions match in either case. Being a package depends on the name alone, so even the file
    // Mail.app is one, but an application must also be a directory. An unknown extension leaves a
    // folder browsable, while two colons at the start of the id or of the name do not.
    const std::vector<Row> rows = {
        {folder("/x/Photos Library.photoslibrary"), true, false, false},
        {folder("/x/Talk.KEY"), true, false, false},
        {folder("/x/Mail.app"), true, true, false},
        {folder("/x/Mail.APP"), true, true, false},
        {file("/x/Mail.app"), true, false, false},
        {folder("/x/Projects"), false, false, true},
        {folder("/x/my.folder"), false, false, true},
        {folder("/x/.app"), false, false, true},  // a dot-file has no extension
        {DiskNode("::smaller:/x", "small", "/x").setIsDirectory(true), false, false, false},
        {DiskNode("/x/y", "::y", "/x/y").setIsDirectory(true), false, false, false},
        {file("/x/readme"), false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.node.id()) + " / " + std::string(row.node.name()));
        EXPECT_EQ(row.node.isPackage(), row.package);
        EXPECT_EQ(row.node.isApplicationBundle(), row.application);
        EXPECT_EQ(row.node.isBrowsableFolder(), row.browsable);
    }
    // Pins the size of the list, so adding or removing an extension means changing this number as
    // well.
    EXPECT_EQ(DiskNode::packageExtensions.size(), 17u);
    for (const std::string_view extension : DiskNode::packageExtensions)
        EXPECT_TRUE(DiskNode::isPackageExtension(extension)) << extension;
    EXPECT_TRUE(DiskNode::isPackageExtension("XcodeProj"));
    EXPECT_FALSE(DiskNode::isPackageExtension("app2"));
    EXPECT_FALSE(DiskNode::isPackageExtension(""));
}

TEST(DiskNode, FileKindByExtensionElseCategory)
{
    // README has no extension, so its kind follows the category. The extension of clip.MOV decides
    // in either category, and its upper case does not matter.
    const std::vector<std::tuple<std::string, StorageCategory, FileKind>> rows = {
        {"/x/README", StorageCategory::documents, FileKind::doc},
        {"/x/README", StorageCategory::media, FileKind::video},
        {"/x/README", StorageCategory::apps, FileKind::other},
        {"/x/README", StorageCategory::developer, FileKind::dev},
        {"/x/README", StorageCategory::system, FileKind::other},
        {"/x/README", StorageCategory::other, FileKind::other},
        {"/x/clip.MOV", StorageCategory::documents, FileKind::video},
        {"/x/clip.MOV", StorageCategory::apps, FileKind::video},
    };
    for (const auto& [path, category, kind] : rows) {
        DiskNode node = file(path);
        node.setCategory(category);
        EXPECT_EQ(node.fileKind(), kind) << path << " " << rawValue(category);
    }
    // Asked for the extension alone, a name without one gives no kind at all; the fallback to the
    // category belongs to fileKind.
    EXPECT_EQ(file("/x/README").extensionKind(), std::nullopt);
    EXPECT_EQ(file("/x/a.gz").extensionKind(), FileKind::archive);
}

TEST(DiskNode, EqualityAndHashAreDeep)
{
    const DiskNode base = sampleTree();
    std::vector<DiskNode> variants;
    // Edits a fresh copy of base each time, so the changes do not pile up and each variant tests
    // its own difference.
    auto variant = [&](auto edit) {
        DiskNode copy = base;
        edit(copy);
        variants.push_back(copy);
    };
    // Builds the root anew with another id, but hands over the same child list, so the difference
    // cannot come from the children.
    variant([](DiskNode& n) { n = DiskNode("/r2", n.name(), n.path()).setIsDirectory(true).setChildren(n.sharedChildren()); });
    variant([](DiskNode& n) { n.setSize(1); });
    variant([](DiskNode& n) { n.setSizeIsKnown(false); });
    variant([](DiskNode& n) { n.setCategory(StorageCategory::media); });
    variant([](DiskNode& n) { n.setIsDirectory(false); });
    variant([](DiskNode& n) { n.setModifiedDate(Date{} + 1s); });
    variant([](DiskNode& n) { n.setAccessedDate(Date{} + 1ns); });
    variant([](DiskNode& n) { n.setIsSafeToDelete(true); });
    variant([](DiskNode& n) { n.setIsSIPProtected(true); });
    variant([](DiskNode& n) { n.setFileCount(0); });
    variant([](DiskNode& n) { n.setChildren(std::nullopt); });
    // An empty list must differ from the three children of base and also from the absent list of
    // the variant before.
    variant([](DiskNode& n) { n.setChildren(DiskNode::Children{}); });
    // A grandchild's file count, absent -> 0.
    variant([&](DiskNode& n) {
        // The size stays 7, so only the count differs, two levels below the root. A comparison
        // that stopped at the direct children's own fields would miss it.
        n = base.replacingDescendant("/r/e/f", file("/r/e/f", 7).setFileCount(0));
    });

    std::unordered_set<DiskNode> set{base};
    for (size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << i;
        set.insert(variants[i]);
    }
    // The set drops equal nodes, so 13 variants and base give 14 entries only if the variants also
    // differ from one another, not just from base.
    EXPECT_EQ(set.size(), variants.size() + 1);  // no collision among these

    // An equal tree built separately (no shared lists) is equal and hashes equally.
    const DiskNode rebuilt = sampleTree();
    EXPECT_EQ(rebuilt, base);
    // Equal nodes must hash equally, or the lookup in the set below could miss the rebuilt tree.
    EXPECT_EQ(rebuilt.hashValue(), base.hashValue());
    EXPECT_TRUE(set.contains(rebuilt));

    // Absent and empty children differ at the root and hash differently.
    EXPECT_NE(folder("/d"), folder("/d", DiskNode::Children{}));
    EXPECT_NE(folder("/d").hashValue(), folder("/d", DiskNode::Children{}).hashValue());
    // The texts are compared separately: the same bytes split differently differ.
    EXPECT_NE(DiskNode("ab", "c", "/p"), DiskNode("a", "bc", "/p"));
}

TEST(DiskNode, CopiesAreIndependentValues)
{
    DiskNode original = sampleTree();
    DiskNode copy = original;
    // Gives the copy a new size and a list of one child. If the two still shared state that is
    // changed in place, the original would lose its three children.
    copy.setSize(123).setChildren(DiskNode::Children{file("/r/z")});
    // Compares with a newly built tree, since the copy can no longer show what the original looked
    // like.
    EXPECT_EQ(original, sampleTree());
    EXPECT_EQ(original.children()->size(), 3u);
    EXPECT_EQ(copy.children()->size(), 1u);
}
