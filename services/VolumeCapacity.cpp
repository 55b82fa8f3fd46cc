/*
 * Derives one consistent set of byte counts from a file system's figures, for a single volume or
 * for several disks added up, and keeps the latest result for repeated readers. Single and summed
 * readings both end in the clamping constructor, so the same bounds hold for either. In the cache,
 * cached and isStale only look at the stored entry; refresh marks the entry busy, reads on the
 * serial queue, then stores the outcome and clears the mark.
 */
#include "services/VolumeCapacity.h"

#include "platform/Saturating.h"
#include "scan/engine/VolumePlan.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace brackwyn {

VolumeCapacity::VolumeCapacity(std::int64_t totalBytes, std::int64_t availableBytes,
                               std::optional<std::int64_t> importantAvailable, std::int64_t reservedBytes)
{
    // Each figure is bounded by those settled before it, so the order of these lines matters. With
    // total 100, available 30, important 50 and reserved 10, usable is 90, available becomes 50,
    // purgeable 20, used 40 and occupied 60.
    total = std::max<std::int64_t>(totalBytes, 0);
    free = availableBytes < 0 ? 0 : std::min(availableBytes, total);
    // Capping the reserve at total - free keeps usable from falling below free, so the cap on
    // available cannot push it under free.
    reserved = reservedBytes < 0 ? 0 : std::min(reservedBytes, total - free);
    const std::int64_t usable = total - reserved;
    const std::int64_t important = importantAvailable && *importantAvailable > 0 ? *importantAvailable : 0;
    available = std::min(std::max(free, important), usable);
    purgeable = std::max<std::int64_t>(available - free, 0);
    used = std::max<std::int64_t>(usable - available, 0);
    occupied = std::max<std::int64_t>(usable - free, 0);
}

std::optional<VolumeCapacity> VolumeCapacity::read(const std::string& path)
{
    const auto figures = platform::readFileSystemFigures(path);
    return figures ? fromFigures(*figures) : std::nullopt;
}

// With 100 total, 30 free and 25 available to ordinary users, the reserve is 5 and used comes out
// as 70, the same as total minus the free blocks.
std::optional<VolumeCapacity> VolumeCapacity::fromFigures(const platform::FileSystemFigures& figures)
{
    const std::int64_t total = figures.totalBytes();
    if (total < 1) return std::nullopt;
    // Space reserved for the superuser is not available to the person, so
    // the unprivileged figure is the plain available capacity; the rest of
    // the free blocks is the reserve, which is not in use either.
    const std::int64_t reserved = std::max<std::int64_t>(figures.freeBytes() - figures.availableBytes(), 0);
    return VolumeCapacity(total, figures.availableBytes(), std::nullopt, reserved);
}

std::optional<VolumeCapacity> VolumeCapacity::combined(const std::vector<std::string>& paths,
                                                      const FiguresReader& figures)
{
    std::optional<VolumeCapacity> sum;
    std::int64_t total = 0, available = 0, reserved = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto read = figures(paths[i]);
        const std::optional<VolumeCapacity> one = read ? fromFigures(*read) : std::nullopt;
        if (!one) {
            if (i == 0) return std::nullopt;
            continue;
        }
        // Plain available space only: Linux has no purgeable space to add.
        total = platform::saturatingAdd(total, one->total);
        available = platform::saturatingAdd(available, one->free);
        reserved = platform::saturatingAdd(reserved, one->reserved);
        // Rebuilt from the running totals each round, so a saturated sum is clamped like any
        // other; with no paths the loop never runs and nothing is returned.
        sum = VolumeCapacity(total, available, std::nullopt, reserved);
    }
    return sum;
}

std::optional<VolumeCapacity> VolumeCapacity::readThisComputer()
{
    return combined(VolumeTopology::coveredDisks());
}

std::shared_ptr<platform::SerialQueue> volumeQueriesQueue()
{
    static std::mutex mutex;
    static std::shared_ptr<platform::SerialQueue> queue;
    std::lock_guard lock(mutex);
    if (!queue) queue = std::make_shared<platform::SerialQueue>(VolumeCapacityCache::queueLabel);
    return queue;
}

VolumeCapacityCache::VolumeCapacityCache(std::string volumePath, Reader reader, double maxAge,
                                         const platform::Clock& clock, std::shared_ptr<platform::SerialQueue> queue)
    : volumePath_(std::move(volumePath)), maxAge_(maxAge), reader_(std::move(reader)), clock_(clock),
      queue_(queue ? std::move(queue) : volumeQueriesQueue()), state_(std::make_shared<Locked<Entry>>())
{
}

const std::shared_ptr<VolumeCapacityCache>& VolumeCapacityCache::shared()
{
    static const std::shared_ptr<VolumeCapacityCache> cache =
        std::make_shared<VolumeCapacityCache>("/", [](const std::string&) { return VolumeCapacity::readThisComputer(); },
                                              60.0);
    return cache;
}

std::optional<VolumeCapacity> VolumeCapacityCache::cached() const
{
    return state_->withLock([](const Entry& entry) { return entry.capacity; });
}

bool VolumeCapacityCache::isStale() const
{
    const auto now = clock_.bootTimeNow();
    return state_->withLock([&](const Entry& entry) {
        if (!entry.fetchedAt) return true;
        return std::chrono::duration<double>(now - *entry.fetchedAt).count() > maxAge_;
    });
}

void VolumeCapacityCache::invalidate()
{
    // isRefreshing stays as it is: clearing it would let refresh queue a second read while one is
    // in flight.
    state_->withLock([](Entry& entry) {
        entry.capacity.reset();
        entry.fetchedAt.reset();
    });
}

platform::Task<std::optional<VolumeCapacity>> VolumeCapacityCache::refresh()
{
    platform::Task<std::optional<VolumeCapacity>> task;
    std::optional<VolumeCapacity> current;
    // Test and mark share one lock, so of several callers at once only one queues a read.
    const bool started = state_->withLock([&](Entry& entry) {
        if (entry.isRefreshing) {
            current = entry.capacity;
            return false;
        }
        entry.isRefreshing = true;
        return true;
    });
    if (!started) {
        task.fulfil(std::move(current));
        return task;
    }
    // The lock is never held across the read itself.
    queue_->async([task, state = state_, reader = reader_, path = volumePath_, clock = &clock_] {
        // The job works on its own copies and the shared state, never on the cache itself; the
        // clock is only pointed to and must outlive the job.
        std::optional<VolumeCapacity> fresh = reader ? reader(path) : std::nullopt;
        const auto now = clock->bootTimeNow();
        std::optional<VolumeCapacity> stored = state->withLock([&](Entry& entry) {
            // Cleared on failure too, or later refreshes would never read again. A failed read
            // leaves fetchedAt alone, so the kept capacity goes on ageing.
            entry.isRefreshing = false;
            if (fresh) {
                entry.capacity = fresh;
                entry.fetchedAt = now;
            }
            return entry.capacity;
        });
        task.fulfil(std::move(stored));
    });
    return task;
}

}  // namespace brackwyn
