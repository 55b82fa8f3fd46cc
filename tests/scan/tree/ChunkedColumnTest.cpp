#include "scan/tree/ChunkedColumn.h"
#include "scan/tree/HardLinks.h"
#include "scan/tree/SizeDateIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <set>

namespace brackwyn {
namespace {

using Column = ChunkedColumn<std::int32_t>;

std::vector<std::int32_t> iota(std::size_t n)
{
    std::vector<std::int32_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(ChunkedColumnTest, CopiesThatBothAppendIntoASharedLastChunkStayApart)
{
    // Sizes inside the first (growing) chunk, at a chunk boundary and past it.
    for (std::size_t n : {std::size_t{10}, Column::kChunkSize, Column::kChunkSize + 3}) {
        Column a = Column::fromSpan(iota(n));
        Column b = a;
        a.push_back(-1);
        b.push_back(-2);
        a.mut(0) = 100;
        ASSERT_EQ(a.size(), n + 1);
        ASSERT_EQ(b.size(), n + 1);
        EXPECT_EQ(a[n], -1) << n;
        EXPECT_EQ(b[n], -2) << n;
        EXPECT_EQ(b[0], 0) << n;
        EXPECT_EQ(a.toVector().size(), n + 1);
    }
}

TEST(ChunkedColumnTest, WritesCloneOnlyTheTouchedChunk)
{
    Column a(3 * Column::kChunkSize, 7);
    const Column b = a;
    a.set(Column::kChunkSize + 1, 8);
    EXPECT_TRUE(a.chunkIsShared(0));
    EXPECT_FALSE(a.chunkIsShared(1));
    EXPECT_TRUE(a.chunkIsShared(2));
    EXPECT_EQ(b[Column::kChunkSize + 1], 7);
    a.set(5, 7);  // same value: nothing to clone
    EXPECT_TRUE(a.chunkIsShared(0));

    Column c = b;
    c.fill(7);
    EXPECT_TRUE(c.chunkIsShared(0)) << "filling with the value already there clones nothing";
    c.fill(0);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(c[3 * Column::kChunkSize - 1], 0);
}

TEST(ChunkedColumnTest, TruncateResizeAndSpans)
{
    Column a = Column::fromSpan(iota(Column::kChunkSize + 100));
    const Column keep = a;
    a.truncate(5);
    a.push_back(42);
    EXPECT_EQ(a.size(), 6u);
    EXPECT_EQ(a[5], 42);
    EXPECT_EQ(keep[5], 5);
    a.resize(20, 9);
    EXPECT_EQ(a[19], 9);
    std::vector<std::int32_t> out(4);
    keep.copyOut(Column::kChunkSize - 2, 4, out.data());
    EXPECT_EQ(out, (std::vector<std::int32_t>{static_cast<std::int32_t>(Column::kChunkSize) - 2,
                                              static_cast<std::int32_t>(Column::kChunkSize) - 1,
                                              static_cast<std::int32_t>(Column::kChunkSize),
                                              static_cast<std::int32_t>(Column::kChunkSize) + 1}));
    EXPECT_TRUE(keep.contiguous(Column::kChunkSize - 2, 4).empty()) << "a range across chunks is not contiguous";
    EXPECT_EQ(keep.contiguous(1, 3).size(), 3u);
}

TEST(ChunkedColumnTest, HardLinkIndexGrowsAndCopiesStayApart)
{
    HardLinkIndex index;
    for (std::uint64_t i = 0; i < 5000; ++i) EXPECT_TRUE(index.insert({static_cast<std::uint16_t>(i % 3), i, 10}));
    EXPECT_FALSE(index.insert({0, 0, 99})) << "the first sighting stays";
    const HardLinkIndex copy = index;
    index.insert({7, 1, 1});
    EXPECT_EQ(index.size(), 5001u);
    EXPECT_EQ(copy.size(), 5000u);
    EXPECT_FALSE(copy.contains({7, 1}));
    EXPECT_EQ(index.find({0, 0})->allocatedSize, 10);
    EXPECT_FALSE(index.find({1, 0}).has_value()) << "same file identifier, other volume";
    EXPECT_TRUE(index.find({1, 1}).has_value());
}

// Keys leave the index when no link of their file is left: every other key
// stays where a lookup finds it, through the probe runs that removals cut,
// and a copy keeps what it held.
TEST(ChunkedColumnTest, HardLinkIndexErasesAndRestatesKeys)
{
    HardLinkIndex index;
    for (std::uint64_t i = 0; i < 3000; ++i) index.insert({static_cast<std::uint16_t>(i % 2), i, 10});
    const HardLinkIndex copy = index;
    for (std::uint64_t i = 0; i < 3000; i += 3) EXPECT_TRUE(index.erase({static_cast<std::uint16_t>(i % 2), i}));
    EXPECT_FALSE(index.erase({0, 0})) << "gone already";
    EXPECT_FALSE(index.erase({1, 0})) << "never there";
    EXPECT_EQ(index.size(), 2000u);
    for (std::uint64_t i = 0; i < 3000; ++i)
        EXPECT_EQ(index.contains({static_cast<std::uint16_t>(i % 2), i}), i % 3 != 0) << i;
    EXPECT_EQ(copy.size(), 3000u);
    EXPECT_TRUE(copy.contains({0, 0}));

    EXPECT_TRUE(index.assign({1, 1, 77}));
    EXPECT_EQ(index.find({1, 1})->allocatedSize, 77);
    EXPECT_FALSE(index.assign({0, 0, 5})) << "an absent key is not added";
    EXPECT_TRUE(index.insert({0, 0, 5}));
    EXPECT_EQ(copy.find({1, 1})->allocatedSize, 10);
}

// Records given and taken for many nodes at once, in any order, in one
// step: the map stays ordered, a later entry for one node wins.
TEST(ChunkedColumnTest, SparseMapUpdatesManyNodesAtOnce)
{
    SparseNodeMap<std::int64_t> map;
    for (std::int32_t k = 0; k < 100; k += 10) map.set(k, k);
    const SparseNodeMap<std::int64_t> copy = map;
    map.update({{55, 1}, {5, 2}, {30, 3}, {5, 4}, {120, 5}}, {40, 0, 41, 90});
    std::vector<std::pair<std::int32_t, std::int64_t>> all;
    map.forEach([&](std::int32_t k, std::int64_t v) { all.emplace_back(k, v); });
    const std::vector<std::pair<std::int32_t, std::int64_t>> want{{5, 4},  {10, 10}, {20, 20}, {30, 3},  {50, 50},
                                                                   {55, 1}, {60, 60}, {70, 70}, {80, 80}, {120, 5}};
    EXPECT_EQ(all, want);
    map.update({{200, 1}, {150, 2}}, {});  // beyond the largest key: appended
    EXPECT_EQ(map.get(150), 2);
    EXPECT_EQ(map.size(), 12u);
    EXPECT_EQ(copy.size(), 10u);
    EXPECT_EQ(copy.get(0), 0);
}

// The files of one size and date, as the index answers for them through
// runs merged tier after tier: while only appended (merges move entries
// and keep them all), then with entries gone stale (merges drop what the
// owner no longer vouches for); a copy keeps what it held.
TEST(ChunkedColumnTest, SizeDateIndexFindsEveryEntryThroughItsTiers)
{
    SizeDateIndex index(16);  // tiers of 16, 64, 256, ... entries
    std::map<std::uint32_t, std::set<std::int32_t>> truth;
    std::mt19937 rng(3);
    const auto found = [&](const SizeDateIndex& of, std::uint32_t key) {
        std::set<std::int32_t> nodes;
        of.forEachWithKey(key, [&](std::int32_t node) { nodes.insert(node); });
        return nodes;
    };
    const auto keep = [&](std::uint64_t e) {
        const auto at = truth.find(SizeDateIndex::keyOfEntry(e));
        return at != truth.end() && at->second.contains(SizeDateIndex::nodeOf(e));
    };
    // Few keys shared by many nodes, as files of one size and date are.
    for (std::int32_t node = 0; node < 5000; ++node) {
        const std::uint32_t key = SizeDateIndex::keyOf(4096 * (rng() % 7), 1'000 + rng() % 5);
        truth[key].insert(node);
        index.add(key, node, false, keep);
    }
    for (const auto& [key, nodes] : truth) EXPECT_EQ(found(index, key), nodes);
    const SizeDateIndex before = index;
    const auto truthBefore = truth;

    // Nodes move to other keys or go; answers may hold what went stale
    // (the owner checks each), never miss what stands.
    std::size_t added = 5000;
    for (int n = 0; n < 3000; ++n) {
        auto it = truth.begin();
        std::advance(it, rng() % truth.size());
        if (it->second.empty()) continue;
        auto victim = it->second.begin();
        std::advance(victim, rng() % it->second.size());
        const std::int32_t node = *victim;
        it->second.erase(victim);
        if (rng() % 2 == 0) {
            const std::uint32_t key = SizeDateIndex::keyOf(4096 * (rng() % 9), 2'000 + rng() % 3);
            truth[key].insert(node);
            index.add(key, node, true, keep);
            ++added;
        }
    }
    for (const auto& [key, nodes] : truth) {
        const std::set<std::int32_t> answer = found(index, key);
        for (const std::int32_t node : nodes) EXPECT_TRUE(answer.contains(node)) << key << " " << node;
    }
    std::size_t standing = 0;
    for (const auto& [key, nodes] : truth) standing += nodes.size();
    EXPECT_LT(index.entryCount(), added) << "merges let go of what went stale";
    EXPECT_GE(index.entryCount(), standing);
    for (const auto& [key, nodes] : truthBefore) EXPECT_EQ(found(before, key), nodes) << "the copy";
}

TEST(ChunkedColumnTest, SparseMapAppendsAndInsertsInOrder)
{
    SparseNodeMap<std::int64_t> map;
    map.set(10, 1);
    map.set(20, 2);
    map.set(15, 3);  // out of order
    map.set(10, 4);  // replace
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.get(10), 4);
    EXPECT_EQ(map.get(15), 3);
    EXPECT_EQ(map.get(16), std::nullopt);
    std::vector<std::int32_t> keys;
    map.forEach([&](std::int32_t k, std::int64_t) { keys.push_back(k); });
    EXPECT_EQ(keys, (std::vector<std::int32_t>{10, 15, 20}));
}

}  // namespace
}  // namespace brackwyn
