// The folded-name index: its exact layout, entry lookups, removed nodes,
// zones and the build from a store.

#include "scan/tree/ListingFixture.h"
#include "scan/tree/ScanStore.h"
#include "search/SearchIndex.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using testing::Listing;

// Copies by iterators, not as a C string, so the 0 bytes between the names stay in the text and
// can be compared.
std::string blobText(const SearchIndex& index)
{
    return std::string(index.foldedBlob().begin(), index.foldedBlob().end());
}

TEST(SearchIndex, SmallTreeIsLaidOutExactly)
{
    ScanTree tree;  // the root has an empty name
    Listing().file("ReadMe.md", 1).dir("Docs").into(tree, rootID);
    // Files are appended before folders; put the identifiers in the
    // documented order: 1 Docs, 2 ReadMe.md.
    ScanTree ordered;
    // Two separate listings fix the identifiers: the folder is added first and gets 1, the file
    // gets 2. The two assertions below guard this, since all later numbers depend on it.
    Listing().dir("Docs").into(ordered, rootID);
    Listing().file("ReadMe.md", 1).into(ordered, rootID);
    ASSERT_EQ(*ordered.name(1), "Docs");
    ASSERT_EQ(*ordered.name(2), "ReadMe.md");

    const auto index = SearchIndex::build(ordered, 7, "/", std::nullopt);
    // The length is given because the literal contains 0 bytes. It is 1 for the empty root name
    // and its terminator, 5 for "docs" and 10 for "readme.md", 16 in all.
    EXPECT_EQ(blobText(*index), std::string("\0docs\0readme.md\0", 16));
    // Entry i starts at offset i and ends one byte before offset i + 1, where its terminator sits.
    // The extra last offset is the size of the blob, so "docs" is bytes 1 to 4.
    EXPECT_EQ(index->offsets(), (std::vector<std::uint32_t>{0, 1, 6, 16}));
    EXPECT_EQ(index->nodeIDs(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(index->zones().size(), 3u);
    EXPECT_EQ(index->generation(), 7u);
    EXPECT_EQ(index->count(), 3);
    EXPECT_TRUE(index->treeSnapshot().has_value());
    EXPECT_EQ(index->store(), nullptr);
    EXPECT_EQ(index->name(2), "readme.md");
    EXPECT_EQ(index->name(0), "");
    EXPECT_EQ(index->withName(1, [](std::string_view n) { return n.size(); }), 4u);

    // The 64-bit overload takes a byte position in the blob, the 32-bit one a node identifier,
    // hence the explicit types. The second argument is only a hint: byte 3 lies in "docs", entry
    // 1, whether the hint is absent, wrong or right.
    EXPECT_EQ(index->entryIndex(std::int64_t{3}, -1), 1);
    EXPECT_EQ(index->entryIndex(std::int64_t{3}, 2), 1);  // stale hint
    EXPECT_EQ(index->entryIndex(std::int64_t{3}, 1), 1);
    EXPECT_EQ(index->entryIndex(std::int64_t{6}, 0), 2);
    // Bytes 0, 5 and 15 are terminators and belong to no name; 16 is the end of the blob, and the
    // others lie outside it.
    for (const std::int64_t terminatorOrOutside : {0, 5, 15, 16, -1, 100})
        EXPECT_EQ(index->entryIndex(terminatorOrOutside, 0), std::nullopt) << terminatorOrOutside;

    EXPECT_TRUE(index->isReady());
    EXPECT_FALSE(index->isIndexing());
    EXPECT_EQ(index->indexedCount(), 3);
    EXPECT_TRUE(index->lastUpdated().has_value());
}

TEST(SearchIndex, RemovedNodesLeaveGapsInTheIdentifiers)
{
    ScanTree tree;
    Listing().dir("a").dir("b").dir("c").into(tree, rootID);
    // Removing "b" does not renumber "c", which keeps identifier 3 but becomes entry 2. From here
    // on, entry numbers and node identifiers differ and must not be mixed up.
    tree.removeSubtree(2);
    const auto index = SearchIndex::build(tree, 0, "/", std::nullopt);
    EXPECT_EQ(index->nodeIDs(), (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(blobText(*index), std::string("\0a\0c\0", 5));
    EXPECT_EQ(index->entryIndex(std::int32_t{2}), std::nullopt);
    EXPECT_EQ(index->entryIndex(std::int32_t{3}), 2);
    EXPECT_EQ(index->entryIndex(std::int32_t{99}), std::nullopt);
}

TEST(SearchIndex, ZonesOfTheWrongLengthReadAsShared)
{
    // Two entries but one zone byte: the whole zone list is dropped, so even entry 0, which had a
    // byte, reads as shared.
    SearchIndex index({'a', 0, 'b', 0}, {0, 2, 4}, {0, 1}, {static_cast<std::uint8_t>(SearchZone::userContent)}, 0,
                      std::nullopt, nullptr);
    EXPECT_TRUE(index.zones().empty());
    EXPECT_EQ(index.zone(0), SearchZone::shared);
    EXPECT_EQ(index.zone(1), SearchZone::shared);

    // Here the length fits but the value is not a zone, so the check happens when the zone is
    // read. An entry past the end also gives shared.
    SearchIndex valid({'a', 0}, {0, 2}, {0}, {9}, 0, std::nullopt, nullptr);
    EXPECT_EQ(valid.zone(0), SearchZone::shared);  // 9 is no zone
    EXPECT_EQ(valid.zone(5), SearchZone::shared);

    const auto& empty = SearchIndex::empty();
    EXPECT_EQ(empty->count(), 0);
    EXPECT_EQ(empty->offsets(), std::vector<std::uint32_t>{0});
    EXPECT_FALSE(empty->isReady());
    // Both calls return the same instance, so callers can compare against it. It has no entries,
    // but still the one closing offset.
    EXPECT_EQ(empty, SearchIndex::empty());
}

TEST(SearchIndex, NonAsciiNamesAreFoldedAndZonesComeFromTheTreePass)
{
    ScanTree tree;
    Listing().dir("home").dir("usr").into(tree, rootID);
    Listing().dir("ann").into(tree, testing::at(tree, "home"));
    Listing().file("\xC3\x84rger.PDF", 1).dir(".cache").into(tree, testing::at(tree, "home/ann"));
    const auto index = SearchIndex::build(tree, 0, "/", std::string("/home/ann"));
    // The node is found by its original name, since the tree keeps names as they were; only the
    // index holds the folded form.
    const auto entry = index->entryIndex(testing::at(tree, "home/ann/\xC3\x84rger.PDF"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(index->name(*entry), "\xC3\xA4rger.pdf");
    EXPECT_EQ(index->zone(*entry), SearchZone::userContent);
    EXPECT_EQ(index->zone(*index->entryIndex(testing::at(tree, "home/ann/.cache"))), SearchZone::userLibrary);
    EXPECT_EQ(index->zone(*index->entryIndex(testing::at(tree, "usr"))), SearchZone::protectedSystem);
}

TEST(SearchIndex, BuildFromAStoreReadsTheVersionWithTheTree)
{
    ScanTree tree;
    Listing().file("a.txt", 1).into(tree, rootID);
    auto store = std::make_shared<ScanStore>(tree, 0, "/data/projects/", true);
    store->withTree([](ScanTree& t) { Listing().file("b.txt", 2).into(t, rootID); });
    // Read after the change, so the index has to carry the version of the tree it was built from,
    // not that of the store at its creation.
    const std::uint64_t version = store->version();

    const auto index = SearchIndex::build(store, false);
    EXPECT_EQ(index->store(), store);
    // With false the index holds on to the store and keeps no copy of the tree; the asynchronous
    // build below passes true and has one.
    EXPECT_FALSE(index->treeSnapshot().has_value());
    EXPECT_EQ(index->generation(), version);
    EXPECT_EQ(index->count(), 3);

    // Later changes to the store leave the index as it was.
    store->withTree([](ScanTree& t) { Listing().file("c.txt", 2).into(t, rootID); });
    EXPECT_EQ(index->count(), 3);
    EXPECT_EQ(index->generation(), version);

    auto future = SearchIndex::buildAsync(store, true);
    const auto later = future.get();
    EXPECT_TRUE(later->treeSnapshot().has_value());
    // The root plus a.txt, b.txt and c.txt.
    EXPECT_EQ(later->count(), 4);
    EXPECT_EQ(later->generation(), store->version());
}

}  // namespace
}  // namespace brackwyn
