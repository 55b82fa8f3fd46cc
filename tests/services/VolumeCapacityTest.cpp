#include "services/VolumeCapacity.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <condition_variable>
#include <mutex>
#include <optional>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

struct DerivationCase {
    const char* name;
    std::int64_t total, available;
    std::optional<std::int64_t> important;
    VolumeCapacity expected;  // total, free, available, purgeable, used, occupied
};

VolumeCapacity figures(std::int64_t total, std::int64_t free, std::int64_t available, std::int64_t purgeable,
                       std::int64_t used, std::int64_t occupied)
{
    VolumeCapacity c;
    c.total = total;
    c.free = free;
    c.available = available;
    c.purgeable = purgeable;
    c.used = used;
    c.occupied = occupied;
    return c;
}

// A reader that blocks until released, so a refresh can be held in flight.
class GatedReader {
public:
    std::optional<VolumeCapacity> read(const std::string&)
    {
        std::unique_lock lock(mutex_);
        ++calls_;
        entered_.notify_all();
        opened_.wait(lock, [&] { return open_; });
        open_ = false;
        return next_;
    }
    void release(std::optional<VolumeCapacity> value)
    {
        std::lock_guard lock(mutex_);
        next_ = value;
        open_ = true;
        opened_.notify_all();
    }
    void waitForCall(int n)
    {
        std::unique_lock lock(mutex_);
        entered_.wait(lock, [&] { return calls_ >= n; });
    }
    int calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable entered_, opened_;
    bool open_ = false;
    int calls_ = 0;
    std::optional<VolumeCapacity> next_;
};

}  // namespace

TEST(VolumeCapacity, DerivesTheSixFiguresWithinTheirInvariants)
{
    const DerivationCase cases[] = {
        {"important usage above free", 500, 100, 250, figures(500, 100, 250, 150, 250, 400)},
        {"important usage below free", 500, 100, 50, figures(500, 100, 100, 0, 400, 400)},
        {"no important usage figure", 500, 100, std::nullopt, figures(500, 100, 100, 0, 400, 400)},
        {"negative important usage", 500, 100, -7, figures(500, 100, 100, 0, 400, 400)},
        {"important usage above total", 500, 100, 900, figures(500, 100, 500, 400, 0, 400)},
        {"available above total", 500, 800, std::nullopt, figures(500, 500, 500, 0, 0, 0)},
        {"negative available", 500, -1, std::nullopt, figures(500, 0, 0, 0, 500, 500)},
        {"negative total", -5, 100, 250, figures(0, 0, 0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const VolumeCapacity capacity(c.total, c.available, c.important);
        EXPECT_EQ(capacity, c.expected) << c.name;
        EXPECT_EQ(capacity.used + capacity.purgeable, capacity.occupied) << c.name;
    }
}

TEST(VolumeCapacity, TheAdministratorsReserveIsNeitherUsedNorFree)
{
    struct Case {
        const char* name;
        std::int64_t total, available, reserved;
        std::int64_t wantUsed, wantReserved;
    };
    const Case cases[] = {
        // The figures of the report: df's 58.5 GB used, not 227.5 GB.
        {"ext4 with a large reserve", 270'900, 43'400, 169'000, 58'500, 169'000},
        {"no reserve", 500, 100, 0, 400, 0},
        {"a reserve larger than the free space can be", 500, 100, 900, 0, 400},
        {"a negative reserve", 500, 100, -3, 400, 0},
    };
    for (const Case& c : cases) {
        const VolumeCapacity capacity(c.total, c.available, std::nullopt, c.reserved);
        EXPECT_EQ(capacity.used, c.wantUsed) << c.name;
        EXPECT_EQ(capacity.reserved, c.wantReserved) << c.name;
        EXPECT_EQ(capacity.occupied, capacity.used) << c.name;
        EXPECT_EQ(capacity.used + capacity.reserved + capacity.available, capacity.total) << c.name;
    }
}

TEST(VolumeCapacity, ReadsTheFileSystemOfAPathAsDfDoesAndNothingForAMissingOne)
{
    brackwyn::testing::TempDir dir;
    // Other programs write to this disk while the test reads it: take the
    // reading that df's two calls around it agree on, so that both describe
    // the same state of the file system.
    std::optional<VolumeCapacity> capacity;
    struct statvfs vfs {};
    for (int attempt = 0; attempt < 50; ++attempt) {
        struct statvfs before {};
        ASSERT_EQ(::statvfs(dir.path().c_str(), &before), 0);
        capacity = VolumeCapacity::read(dir.path());
        ASSERT_TRUE(capacity);
        ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
        if (before.f_bfree == vfs.f_bfree && before.f_bavail == vfs.f_bavail) break;
    }
    const auto bytes = [&](fsblkcnt_t blocks) { return static_cast<std::int64_t>(blocks) * static_cast<std::int64_t>(vfs.f_frsize); };
    // df's columns: Used = blocks - free, Avail = available; the rest of
    // the free blocks is the reserve. (A busy disk may still move by a few
    // blocks when no two reads agreed.)
    const std::int64_t slack = 64 * static_cast<std::int64_t>(vfs.f_frsize);
    EXPECT_EQ(capacity->total, bytes(vfs.f_blocks));
    EXPECT_NEAR(static_cast<double>(capacity->used), static_cast<double>(bytes(vfs.f_blocks - vfs.f_bfree)), slack);
    EXPECT_NEAR(static_cast<double>(capacity->available), static_cast<double>(bytes(vfs.f_bavail)), slack);
    EXPECT_NEAR(static_cast<double>(capacity->reserved), static_cast<double>(bytes(vfs.f_bfree - vfs.f_bavail)), slack);
    EXPECT_EQ(capacity->used + capacity->reserved + capacity->available, capacity->total);
    EXPECT_EQ(capacity->purgeable, 0);  // Linux reports no purgeable space
    EXPECT_EQ(capacity->available, capacity->free);
    EXPECT_FALSE(VolumeCapacity::read(dir.file("missing/deeper")));
}

TEST(VolumeCapacityCache, StaysFreshForExactlyMaxAgeAndAFailedReadKeepsTheDate)
{
    platform::ManualClock clock;
    std::optional<VolumeCapacity> next = VolumeCapacity(500, 100, std::nullopt);
    VolumeCapacityCache cache("/", [&](const std::string& path) {
        EXPECT_EQ(path, "/");
        return next;
    }, 60, clock);

    EXPECT_TRUE(cache.isStale());
    EXPECT_FALSE(cache.cached());
    EXPECT_EQ(cache.refresh().get(), VolumeCapacity(500, 100, std::nullopt));
    EXPECT_FALSE(cache.isStale());
    clock.advance(60s);
    EXPECT_FALSE(cache.isStale());
    clock.advance(1ms);
    EXPECT_TRUE(cache.isStale());

    // The read fails: the old capacity is answered, its date is kept, so
    // the cache stays stale and the next poll reads again.
    next.reset();
    EXPECT_EQ(cache.refresh().get(), VolumeCapacity(500, 100, std::nullopt));
    EXPECT_TRUE(cache.isStale());

    // A suspend ages the capacity too.
    next = VolumeCapacity(500, 50, std::nullopt);
    EXPECT_EQ(cache.refresh().get(), VolumeCapacity(500, 50, std::nullopt));
    clock.suspend(61s);
    EXPECT_TRUE(cache.isStale());

    cache.invalidate();
    EXPECT_FALSE(cache.cached());
    EXPECT_TRUE(cache.isStale());
}

TEST(VolumeCapacityCache, AConcurrentRefreshAnswersTheOldValueAtOnce)
{
    GatedReader reader;
    auto queue = std::make_shared<platform::SerialQueue>("test-volume-queries");
    VolumeCapacityCache cache("/", [&](const std::string& p) { return reader.read(p); }, 60,
                              platform::Clock::system(), queue);

    // A new cache: the second call answers "nothing" while the first reads.
    auto first = cache.refresh();
    reader.waitForCall(1);
    auto second = cache.refresh();
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(second.get(), std::nullopt);
    reader.release(VolumeCapacity(500, 100, std::nullopt));
    EXPECT_EQ(first.get(), VolumeCapacity(500, 100, std::nullopt));

    // Filled: the concurrent call answers the previous capacity; an
    // invalidate during the read does not stop the read from storing.
    auto third = cache.refresh();
    reader.waitForCall(2);
    EXPECT_EQ(cache.refresh().get(), VolumeCapacity(500, 100, std::nullopt));
    cache.invalidate();
    reader.release(VolumeCapacity(500, 10, std::nullopt));
    EXPECT_EQ(third.get(), VolumeCapacity(500, 10, std::nullopt));
    EXPECT_EQ(cache.cached(), VolumeCapacity(500, 10, std::nullopt));
    EXPECT_EQ(reader.calls(), 2);
}

TEST(VolumeCapacityCache, TheSharedCacheReadsTheRootOnTheVolumeQueriesQueue)
{
    const auto& cache = VolumeCapacityCache::shared();
    EXPECT_EQ(cache->volumePath(), "/");
    EXPECT_EQ(cache->maxAge(), 60);
    EXPECT_EQ(volumeQueriesQueue(), volumeQueriesQueue());
    EXPECT_EQ(volumeQueriesQueue()->label(), "com.brackwyn.volume-queries");
    const auto capacity = cache->refresh().get();
    ASSERT_TRUE(capacity);
    EXPECT_GT(capacity->total, 0);
    EXPECT_FALSE(cache->isStale());
}
