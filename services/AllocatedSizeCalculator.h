#pragma once

// How much disk a file tree occupies: the allocated bytes of everything in
// it that is not a folder, and how many such items it holds.
//
// Two sequential measurements of one tree:
// - `measureBulk` reads folders with the scan engine's bulk reader and gives
//   nothing as soon as one folder cannot be read completely; it is the fast
//   one, and callers fall back to
// - `measure`, the plain walk of platform/FileTreeWalk, which fails with the
//   first error it meets.
// and `ParallelBundleMeasurer`, which measures many trees at once on a few
// threads of its own and reports each tree as soon as it is complete.
//
// What a size covers is the same everywhere: allocated blocks (stx_blocks
// x 512), so a sparse file counts what it really holds; a symbolic link
// counts itself and is never followed; a file with several links counts
// once per measurement (by device and inode), never once across two; a
// mounted file system below a root adds nothing and is never entered.

#include "platform/Background.h"
#include "platform/Channel.h"

#include <QThreadPool>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace brackwyn {

struct Measurement {
    std::int64_t bytes = 0;  // allocated bytes
    std::int64_t files = 0;  // items counted
    friend bool operator==(const Measurement&, const Measurement&) = default;
};

// Why a measurement (or a scan built on one) failed.
struct MeasureError {
    enum class Kind { cancelled, unreadable };
    Kind kind = Kind::unreadable;
    int code = 0;      // the system's error number when unreadable
    std::string path;  // the item it concerns when unreadable

    static MeasureError cancelled() { return MeasureError{Kind::cancelled, 0, {}}; }
    static MeasureError unreadable(int code, std::string path) { return MeasureError{Kind::unreadable, code, std::move(path)}; }
    bool isCancelled() const { return kind == Kind::cancelled; }
    // The sentence a person may be shown.
    std::string description() const;
    friend bool operator==(const MeasureError&, const MeasureError&) = default;
};

// The files with several links already counted in one measurement.
struct LinkedFileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const LinkedFileKey&, const LinkedFileKey&) = default;
};
struct LinkedFileKeyHash {
    std::size_t operator()(const LinkedFileKey& key) const noexcept
    {
        return std::hash<std::uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
    }
};
using LinkedFiles = std::unordered_set<LinkedFileKey, LinkedFileKeyHash>;

namespace AllocatedSizeCalculator {

// Cancellation is looked at every this many items of `measure`...
inline constexpr std::int64_t itemsPerCancellationCheck = 512;
// ...and every this many folders of `measureBulk`.
inline constexpr std::int64_t foldersPerCancellationCheck = 64;

// The bulk reader's buffer: the configured scan buffer; the reader clamps it
// to 32 KiB ... 1 MiB.
std::int64_t bulkBufferSize();

// The walk of one tree. A root that is not a folder, or is a link, is one
// item of its own allocated size. Fails with the first unreadable item or
// folder, or with the cancellation when `isCancelled` answers true.
std::expected<Measurement, MeasureError> measure(const std::string& path,
                                                 const platform::IsCancelled& isCancelled = {});

// The allocated bytes `measure` gives, nothing when it fails: how the Trash
// listing measures each of its entries.
std::optional<std::int64_t> measuredBytes(const std::string& path, const platform::IsCancelled& isCancelled = {});

// The items named, each as itself and never entered: a folder adds
// nothing (a package shares its folders with others), an item that is
// gone adds nothing, a link counts itself, a file with several links once.
// Fails with an item that cannot be looked at, or by cancellation.
std::expected<Measurement, MeasureError> measureItems(const std::vector<std::string>& paths,
                                                      const platform::IsCancelled& isCancelled = {});

// The bulk reader's walk. Nothing when the root does not exist or a folder
// of the tree cannot be read completely; fails only by cancellation.
std::expected<std::optional<Measurement>, MeasureError> measureBulk(const std::string& path,
                                                                    const platform::IsCancelled& isCancelled = {});

}  // namespace AllocatedSizeCalculator

// One tree's result from the parallel measurer: its index in the roots, and
// its measurement or nothing when it could not be measured.
struct MeasurementEvent {
    std::size_t index = 0;
    std::optional<Measurement> measurement;
    friend bool operator==(const MeasurementEvent&, const MeasurementEvent&) = default;
};

using MeasurementEvents = std::shared_ptr<platform::Channel<MeasurementEvent>>;

// Measures many trees at once. The folders of all trees wait in one queue
// that workers take from its end, so each worker goes deep into the tree it
// has just opened while the others take earlier folders; each worker owns
// its bulk reader. Every field below is guarded by `mutex_`; folders are
// read, and results delivered, without holding it.
class ParallelBundleMeasurer : public std::enable_shared_from_this<ParallelBundleMeasurer> {
public:
    using Deliver = std::function<void(std::size_t index, std::optional<Measurement>)>;
    using Finished = std::function<void()>;

    // The worker count the machine's state allows: at most 2 in a
    // power-saving profile or when the machine runs hot (serious or
    // critical), 2 on a machine with fewer than 4 processors, else half
    // the processors and at most 6.
    static int recommendedWorkers(int processors, bool isLowPowerMode, bool isHot);
    // The same for this machine now.
    static int recommendedWorkers();
    // The workers for a caller's limit: max(1, min(limit, recommendedWorkers())).
    static int workersFor(int limit);

    // A stream of one event per root, in completion order, finished after
    // the last; at most max(1, min(limit, recommendedWorkers())) workers.
    // The consumer cancelling the stream cancels the work.
    static MeasurementEvents measurements(std::vector<std::string> roots, int limit, QThreadPool* pool = nullptr);

    // The measurer itself, started at once with `workers` (at least 1) as
    // tasks of `pool` (null: the application's, which the application waits
    // for when it ends). `deliver` runs once per root (on a worker thread,
    // or on this one for roots that are no folder); `finished` once after
    // the last delivery.
    static std::shared_ptr<ParallelBundleMeasurer> start(std::vector<std::string> roots, int workers, Deliver deliver,
                                                         Finished finished, QThreadPool* pool = nullptr);

    // Nothing is delivered after this; workers end at their next folder.
    void cancel();

    int workers() const { return workers_; }
    int recordedPeakWorkers() const;
    int deliveredCount() const;
    // Waits until every worker thread started so far has ended.
    void waitForWorkersToEnd() const;
    // Waits until every root was delivered (or the measurer was cancelled)
    // and every worker thread has ended; for callers with a thread to spare.
    void waitUntilFinished() const;

private:
    struct Job {
        std::size_t root = 0;
        std::string path;
    };
    struct Total {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        std::int64_t outstanding = 0;
        bool failed = false;
        LinkedFiles hardLinkedFiles;
    };

    ParallelBundleMeasurer(std::vector<std::string> roots, int workers, Deliver deliver, Finished finished,
                           QThreadPool* pool);
    void begin();
    std::optional<Job> takeJob(std::unique_lock<std::mutex>& lock);
    void workerLoop();
    void delivered();

    mutable std::mutex mutex_;
    mutable std::condition_variable condition_;
    std::vector<Job> jobs_;
    std::vector<Total> totals_;
    std::size_t remainingRoots_ = 0;
    bool cancelled_ = false;
    const std::vector<std::string> roots_;
    const int workers_;
    const Deliver deliver_;
    const Finished finished_;
    QThreadPool* const pool_;
    int activeWorkers_ = 0;
    int recordedPeakWorkers_ = 0;
    std::size_t deliveredCount_ = 0;
    // Worker threads started and not yet ended (a thread counts from before
    // it starts, so a waiter never misses one).
    int threadsAlive_ = 0;
};

}  // namespace brackwyn
