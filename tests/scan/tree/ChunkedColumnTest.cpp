#include "scan/tree/ChunkedColumn.h"
#include "scan/tree/HardLinks.h"

#include <gtest/gtest.h>

#include <numeric>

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
