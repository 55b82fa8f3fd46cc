#pragma once

// A volume's capacity as the six byte counts every view and the scan session
// compare, derived in one place from the file system's three figures, and a
// cache of the last capacity of one volume so that several readers do not
// ask the file system over and over.
//
// Linux reports no "available for important usage" figure (space the system
// could purge on demand): a capacity read here has purgeable 0 and
// available = free. The derivation still takes the figure, so a source that
// has one keeps its meaning.
//
// Used space is counted as `df` counts it: all blocks minus the free ones.
// File systems such as ext4 keep part of their free blocks back for the
// administrator; those blocks are neither used nor free for the person, so
// they stand on their own (`reserved`) instead of inflating the used figure
// and with it the hidden space.
//
// The cache's reads run on the serial queue "com.brackwyn.volume-queries",
// shared with the volume list, so capacity and volume reads never overlap.

#include "config/Locks.h"
#include "platform/Clock.h"
#include "platform/FileSystemFigures.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct VolumeCapacity {
    std::int64_t total = 0;      // volume size, never negative
    std::int64_t free = 0;       // free for the person without purging anything, within 0...total
    std::int64_t available = 0;  // free plus what can be purged, at most total - reserved
    std::int64_t purgeable = 0;  // available - free
    std::int64_t used = 0;       // total - reserved - available
    std::int64_t occupied = 0;   // total - reserved - free: everything that takes space now
    std::int64_t reserved = 0;   // free blocks kept back for the administrator

    VolumeCapacity() = default;
    // Never fails: negative or inconsistent figures are clamped so that
    // 0 <= free <= available <= total - reserved and used + purgeable =
    // occupied. `reserved` is the free space only the administrator may use.
    VolumeCapacity(std::int64_t total, std::int64_t available, std::optional<std::int64_t> importantAvailable,
                   std::int64_t reserved = 0);

    // The capacity of the volume holding `path` (statvfs): absent when it
    // cannot be read or reports no size.
    static std::optional<VolumeCapacity> read(const std::string& path);
    // The same from figures already read: absent when the total is below 1.
    static std::optional<VolumeCapacity> fromFigures(const platform::FileSystemFigures& figures);
    // The capacity of several disks as one: each count summed over the
    // disks `paths` lie on (the caller lists each disk once). Absent when the
    // first cannot be read; a later one that cannot be read is left out.
    using FiguresReader = std::function<std::optional<platform::FileSystemFigures>(const std::string& path)>;
    static std::optional<VolumeCapacity> combined(const std::vector<std::string>& paths,
                                                  const FiguresReader& figures = platform::readFileSystemFigures);
    // What "This Computer" holds: "/" and every disk a scan of it enters
    // (VolumeTopology::coveredDisks), so that its used space is compared
    // with a map of all of them.
    static std::optional<VolumeCapacity> readThisComputer();

    friend bool operator==(const VolumeCapacity&, const VolumeCapacity&) = default;
};

// The process's queue for volume reads, made on first use.
std::shared_ptr<platform::SerialQueue> volumeQueriesQueue();

class VolumeCapacityCache {
public:
    static constexpr const char* queueLabel = "com.brackwyn.volume-queries";

    using Reader = std::function<std::optional<VolumeCapacity>(const std::string& path)>;

    struct Entry {
        std::optional<VolumeCapacity> capacity;
        std::optional<platform::Clock::BootTime> fetchedAt;  // of the last successful read
        bool isRefreshing = false;
    };

    // Ages are measured on the boot clock, which keeps counting while the
    // computer sleeps: a capacity read before a suspend is stale after it.
    // `queue` null: the shared volume-queries queue.
    VolumeCapacityCache(std::string volumePath, Reader reader, double maxAge,
                        const platform::Clock& clock = platform::Clock::system(),
                        std::shared_ptr<platform::SerialQueue> queue = nullptr);
    VolumeCapacityCache(const VolumeCapacityCache&) = delete;
    VolumeCapacityCache& operator=(const VolumeCapacityCache&) = delete;

    // This computer's cache: "/" and the disks a scan of it enters, 60 s,
    // VolumeCapacity::readThisComputer.
    static const std::shared_ptr<VolumeCapacityCache>& shared();

    const std::string& volumePath() const { return volumePath_; }
    double maxAge() const { return maxAge_; }

    std::optional<VolumeCapacity> cached() const;
    // True without a successful read, or once it is older than maxAge (an
    // age of exactly maxAge is still fresh).
    bool isStale() const;
    // Forgets the capacity and its date; a read in flight still stores its
    // result.
    void invalidate();
    // Reads the capacity again on the queue and answers the stored one: the
    // new one, or the previous one when the read gave nothing. While a read
    // is in flight a further call answers the stored capacity at once.
    platform::Task<std::optional<VolumeCapacity>> refresh();

private:
    std::string volumePath_;
    double maxAge_;
    Reader reader_;
    const platform::Clock& clock_;
    std::shared_ptr<platform::SerialQueue> queue_;
    // Shared with the reads in flight, which may outlive the cache.
    std::shared_ptr<Locked<Entry>> state_;
};

}  // namespace brackwyn
