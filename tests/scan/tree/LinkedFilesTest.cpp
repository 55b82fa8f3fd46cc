// The files with several links a map holds inside an item: found by a walk
// of a small item, by the links' climb for an item with more files than the
// map has links, and the same either way.

#include "ListingFixture.h"
#include "scan/tree/LinkedFiles.h"
#include "scan/tree/ScanStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

std::vector<LinkedFile> sorted(std::vector<LinkedFile> files)
{
    std::ranges::sort(files, [](const LinkedFile& a, const LinkedFile& b) { return a.path < b.path; });
    return files;
}

// root: plain/ (30 plain files), a/x and b/x (one file, two links),
// a/solo (one link of a file whose other link lies outside the map), c/ (empty)
ScanTree linkedTree()
{
    ScanTree tree;
    Listing().dir("plain").dir("a").dir("b").dir("c").into(tree, rootID);
    Listing plain;
    for (int i = 0; i < 30; ++i) plain.file("p" + std::to_string(i), 4096);
    plain.into(tree, at(tree, "plain"));
    const FileSpec shared{.size = 8192, .links = 2, .fileID = 70};
    Listing().file("x", shared).file("solo", FileSpec{.size = 4096, .links = 2, .fileID = 71}).into(tree, at(tree, "a"));
    Listing().file("x", shared).into(tree, at(tree, "b"));
    tree.recomputeTotals(tree.settleHardLinkOwners());
    tree.recomputeTotals();
    return tree;
}

}  // namespace

TEST(LinkedFiles, AWalkAndTheLinksClimbFindTheSameFiles)
{
    const ScanTree tree = linkedTree();
    ASSERT_EQ(tree.columns().hardLinks.size(), 3u);
    struct Case {
        const char* item;
        std::vector<LinkedFile> expected;
    };
    const std::vector<Case> cases{
        // 33 files, more than 8 per link: the links climb.
        {"", {{"/m/a/solo", 4096}, {"/m/a/x", 8192}, {"/m/b/x", 0}}},
        // Small folders are walked.
        {"a", {{"/m/a/solo", 4096}, {"/m/a/x", 8192}}},
        {"b", {{"/m/b/x", 0}}},
        {"a/x", {{"/m/a/x", 8192}}},
        {"plain", {}},
        {"c", {}},
        {"plain/p3", {}},
    };
    for (const Case& c : cases) {
        const NodeID id = std::string(c.item).empty() ? rootID : at(tree, c.item);
        EXPECT_EQ(sorted(linkedFilesIn(tree, id, "/m")), c.expected) << c.item;
    }
    // A link removed from the map is not one of them any more.
    ScanTree after = tree;
    after.removeSubtree(at(after, "b"));
    EXPECT_EQ(sorted(linkedFilesIn(after, rootID, "/m")),
              (std::vector<LinkedFile>{{"/m/a/solo", 4096}, {"/m/a/x", 8192}}));
}

TEST(LinkedFiles, AStoreAnswersForPathsItHoldsOnly)
{
    ScanStore store(linkedTree(), 0, "/m", true);
    EXPECT_EQ(linkedFilesAt(store, "/m/b"), (std::vector<LinkedFile>{{"/m/b/x", 0}}));
    EXPECT_EQ(linkedFilesAt(store, "/m/plain"), std::vector<LinkedFile>{});
    EXPECT_EQ(linkedFilesAt(store, "/m/missing"), std::nullopt);
    EXPECT_EQ(linkedFilesAt(store, "/elsewhere/b"), std::nullopt);
}
