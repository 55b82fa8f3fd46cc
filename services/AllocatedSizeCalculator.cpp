/*
 * Measures the disk space that files and folder trees occupy, counting allocated blocks and taking
 * a file with several hard links once per measurement. The free functions work on the calling
 * thread: one walks a tree item by item, one reads whole folders in bulk, and one takes a list of
 * single paths. ParallelBundleMeasurer measures many roots at once with workers that share one
 * stack of folders, totals per root and a condition variable, all guarded by one mutex. Each
 * root's result is delivered when its last folder has been read, and the finishing callback
 * follows the last delivery. Callbacks run with the mutex released.
 */
#include "services/AllocatedSizeCalculator.h"

#include "config/AppConfig.h"
#include "platform/Background.h"
#include "platform/FileTreeWalk.h"
#include "platform/PathText.h"
#include "platform/PosixError.h"
#include "platform/PowerState.h"
#include "platform/System.h"
#include "scan/engine/BulkDirectoryReader.h"

#include <sys/stat.h>

#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace brackwyn {

// The path and error code only have a meaning when the item was unreadable, so cancellation is
// answered first.
std::string MeasureError::description() const
{
    if (kind == Kind::cancelled) return "The measurement was cancelled.";
    return "\"" + path + "\" could not be read: " + platform::PosixError{code}.description();
}

namespace {

using platform::PathText::appendingPathComponent;

// A folder read the way both bulk walks read one: no privacy skips to
// honour on this system, any device (mount points are left out by the
// caller, so the walk never leaves the root's file system).
void readFolder(BulkDirectoryReader& reader, DirectoryListing& listing, const std::string& path)
{
    // Both sets stay empty and are shared by all calls. C++ initialises local statics once, even
    // when several workers arrive here together.
    static const DeviceSet anyDevice;
    static const std::set<std::string> noRoots;
    reader.readInto(listing, path, anyDevice, false, ScanContext::foreground, noRoots);
}

std::optional<Measurement> oneItem(const struct stat& st)
{
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so 8 blocks
    // are 4096 bytes. This is the space occupied, which for a sparse file is less than its length.
    return Measurement{static_cast<std::int64_t>(st.st_blocks) * 512, 1};
}

}  // namespace

namespace AllocatedSizeCalculator {

std::int64_t bulkBufferSize()
{
    // The setting is in kilobytes and the reader takes bytes: 256 becomes 262144.
    return AppConfig::shared().scanBufferKB * 1024;
}

// Fails as a whole when the root or the walk reports an error, so a partial total is never
// returned as a result. A root that is a file or a symbolic link counts as one item with its own
// size, and the link is not followed.
std::expected<Measurement, MeasureError> measure(const std::string& path, const platform::IsCancelled& isCancelled)
{
    if (platform::wasCancelled(isCancelled)) return std::unexpected(MeasureError::cancelled());
    const auto root = platform::FileTreeWalk::itemAtPath(path);
    if (!root) return std::unexpected(MeasureError::unreadable(root.error().code, root.error().path));
    if (!root->isDirectory || root->isSymbolicLink) return Measurement{root->allocatedSize, 1};

    Measurement total;
    LinkedFiles linked;
    std::int64_t items = 0;
    // Stopping the walk does not say why it stopped, so this flag carries the reason out of the
    // callback. Without it, a cancelled walk could return its partial total.
    bool cancelled = false;
    const auto walked = platform::FileTreeWalk::walk(path, [&](const platform::FileTreeWalk::Item& item) {
        // The counter is tested first, so the cancellation callback is only asked once in every
        // itemsPerCancellationCheck items.
        if (++items % itemsPerCancellationCheck == 0 && platform::wasCancelled(isCancelled)) {
            cancelled = true;
            return platform::FileTreeWalk::Step::stop;
        }
        // Folders, and what another file system mounts here, add nothing.
        if (item.isDirectory || item.isMountRoot) return platform::FileTreeWalk::Step::proceed;
        // Files with a single link cannot turn up twice and skip the set, which keeps it small.
        // For the others, the first name found adds the size, and later names of the same device
        // and inode add nothing.
        if (item.linkCount >= 2 && !linked.insert({item.device, item.inode}).second)
            return platform::FileTreeWalk::Step::proceed;
        total.bytes += item.allocatedSize;
        total.files += 1;
        return platform::FileTreeWalk::Step::proceed;
    });
    if (!walked) return std::unexpected(MeasureError::unreadable(walked.error().code, walked.error().path));
    if (cancelled) return std::unexpected(MeasureError::cancelled());
    return total;
}

// Drops the reason for a failure: a cancelled measurement and an unreadable one both come back
// empty.
std::optional<std::int64_t> measuredBytes(const std::string& path, const platform::IsCancelled& isCancelled)
{
    const std::expected<Measurement, MeasureError> measured = measure(path, isCancelled);
    if (!measured) return std::nullopt;
    return measured->bytes;
}

// Measures exactly the paths given and does not descend, so folders add nothing. A path that no
// longer exists is skipped, but another error ends the measurement.
std::expected<Measurement, MeasureError> measureItems(const std::vector<std::string>& paths,
                                                      const platform::IsCancelled& isCancelled)
{
    Measurement total;
    LinkedFiles counted;
    std::int64_t looked = 0;
    for (const std::string& path : paths) {
        if (++looked % itemsPerCancellationCheck == 0 && platform::wasCancelled(isCancelled))
            return std::unexpected(MeasureError::cancelled());
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            return std::unexpected(MeasureError::unreadable(errno, path));
        }
        if (S_ISDIR(st.st_mode)) continue;
        // Each file goes into the set, whatever its link count, because the list itself may name
        // the same path twice.
        if (!counted.insert({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}).second)
            continue;
        total.bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
        ++total.files;
    }
    // A short list may never reach the periodic check in the loop, so a cancellation is looked for
    // once more before the total is returned.
    if (platform::wasCancelled(isCancelled)) return std::unexpected(MeasureError::cancelled());
    return total;
}

// Has three outcomes: an error only for cancellation, an empty value when the tree cannot be
// measured completely this way, and otherwise the total. One unreadable folder is enough to give
// the empty value, so a total that is too small is not reported.
std::expected<std::optional<Measurement>, MeasureError> measureBulk(const std::string& path,
                                                                    const platform::IsCancelled& isCancelled)
{
    if (platform::wasCancelled(isCancelled)) return std::unexpected(MeasureError::cancelled());
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::optional<Measurement>();
    if (!S_ISDIR(st.st_mode)) return oneItem(st);

    BulkDirectoryReader reader(bulkBufferSize(), AttributeRequest::standard());
    DirectoryListing listing;
    // An explicit stack replaces recursion, so deep trees do not use up the call stack. The folder
    // added last is read first.
    std::vector<std::string> stack{path};
    Measurement total;
    LinkedFiles linked;
    std::int64_t folders = 0;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        if (++folders % foldersPerCancellationCheck == 0 && platform::wasCancelled(isCancelled))
            return std::unexpected(MeasureError::cancelled());
        readFolder(reader, listing, folder);
        if (!listing.outcome.is<DirectoryReadOutcome::Ok>()) return std::optional<Measurement>();
        // Checked before anything of this folder is added: a single dataless folder makes the
        // whole result empty.
        for (const auto& dir : listing.directories) {
            if (dir.isDataless) return std::optional<Measurement>();
        }
        // Must be read after readFolder, since it belongs to the folder just read. A file ID is
        // only unique within its device, so the two together form the key.
        const std::uint64_t device = reader.lastDevice();
        for (const auto& file : listing.files) {
            if (file.linkCount >= 2 && !linked.insert({device, file.fileID}).second) continue;
            total.bytes += file.allocatedSize;
            total.files += 1;
        }
        for (const auto& dir : listing.directories) {
            // A snapshot counts what it alone holds, as the map counts it.
            if (dir.isSnapshot)
                total.bytes += dir.snapshotBytes.value_or(0);
            else if (!dir.isMountPoint)
                stack.push_back(appendingPathComponent(folder, dir.name));
        }
    }
    return std::optional<Measurement>(total);
}

}  // namespace AllocatedSizeCalculator

// --- the parallel measurer ------------------------------------------------------

int ParallelBundleMeasurer::recommendedWorkers(int processors, bool isLowPowerMode, bool isHot)
{
    // Low power or heat limits the count to two. Otherwise half the processors are used, up to
    // six: 8 give 4 and 16 give 6. Below four processors the answer is two, even on a single one,
    // where low power would give one.
    const int count = std::max(processors, 1);
    if (isLowPowerMode || isHot) return std::min(count, 2);
    if (processors < 4) return 2;
    return std::min(count / 2, 6);
}

int ParallelBundleMeasurer::recommendedWorkers()
{
    const auto thermal = platform::PowerState::thermalState();
    const bool hot = thermal == platform::PowerState::ThermalState::serious ||
                     thermal == platform::PowerState::ThermalState::critical;
    return recommendedWorkers(platform::processorCount(), platform::PowerState::isLowPowerMode(), hot);
}

int ParallelBundleMeasurer::workersFor(int limit)
{
    // The caller's limit can only lower the recommendation, and zero or a negative limit still
    // leaves one worker. On a cool machine with 8 processors, a limit of 10 gives 4.
    return std::max(1, std::min(limit, recommendedWorkers()));
}

// Members are initialised in the order of their declaration, not in the order written here. The
// two sizes must be taken before roots_ moves the vector away. No work starts yet, because begin
// needs a shared pointer to this object, which does not exist during construction.
ParallelBundleMeasurer::ParallelBundleMeasurer(std::vector<std::string> roots, int workers, Deliver deliver,
                                               Finished finished, QThreadPool* pool)
    : totals_(roots.size()), remainingRoots_(roots.size()), roots_(std::move(roots)),
      workers_(std::max(workers, 1)), deliver_(std::move(deliver)), finished_(std::move(finished)),
      pool_(pool ? pool : QThreadPool::globalInstance())
{
}

MeasurementEvents ParallelBundleMeasurer::measurements(std::vector<std::string> roots, int limit, QThreadPool* pool)
{
    // Roots that are not folders are delivered inside begin, before the caller has the stream to
    // read from, so the buffer must be able to hold them all.
    auto stream = std::make_shared<platform::Channel<MeasurementEvent>>(platform::BufferingPolicy::unbounded);
    const int workers = workersFor(limit);
    // The measurer holds the stream until it finishes it, and the stream's
    // termination holds the measurer until it has run: neither outlives the
    // work, and a consumer that stops listening reaches the workers.
    std::shared_ptr<ParallelBundleMeasurer> measurer(new ParallelBundleMeasurer(
        std::move(roots), workers,
        [stream](std::size_t index, std::optional<Measurement> measurement) {
            (void)stream->send(MeasurementEvent{index, measurement});
        },
        [stream] { stream->finish(); }, pool));
    // Set before begin, so that the link to cancel is in place when the first event is sent.
    stream->onTermination([measurer] { measurer->cancel(); });
    measurer->begin();
    return stream;
}

std::shared_ptr<ParallelBundleMeasurer> ParallelBundleMeasurer::start(std::vector<std::string> roots, int workers,
                                                                      Deliver deliver, Finished finished,
                                                                      QThreadPool* pool)
{
    std::shared_ptr<ParallelBundleMeasurer> measurer(
        new ParallelBundleMeasurer(std::move(roots), workers, std::move(deliver), std::move(finished), pool));
    measurer->begin();
    return measurer;
}

// Sorts the roots into those answered at once and those that need workers. A missing root gets an
// empty measurement, a file its own size, and a folder becomes the first job of its root. The
// immediate answers are delivered on the calling thread before a worker starts, so callbacks may
// run before start returns.
void ParallelBundleMeasurer::begin()
{
    std::vector<MeasurementEvent> immediate;
    std::size_t jobCount = 0;
    bool remain = false;
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < roots_.size(); ++i) {
            struct stat st {};
            if (::lstat(roots_[i].c_str(), &st) != 0) {
                immediate.push_back({i, std::nullopt});
            } else if (S_ISDIR(st.st_mode)) {
                // Counts the folders of this root that are queued or being read. The root itself
                // is the first.
                totals_[i].outstanding = 1;
                jobs_.push_back(Job{i, roots_[i]});
            } else {
                immediate.push_back({i, oneItem(st)});
            }
        }
        remainingRoots_ -= immediate.size();
        jobCount = jobs_.size();
        remain = remainingRoots_ > 0;
    }
    for (auto& event : immediate) {
        {
            // Cancellation is checked before each delivery, and the lock is released before the
            // callback so that the callback can call cancel.
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
        }
        deliver_(event.index, event.measurement);
        std::lock_guard lock(mutex_);
        ++deliveredCount_;
        condition_.notify_all();
    }
    // No worker will run, so the finishing callback has to be called here. This also covers an
    // empty list of roots. In the other case delivered calls it after the last root.
    if (!remain) {
        if (finished_) finished_();
        return;
    }
    // A few jobs do not need all workers, but one folder can branch out, so up to four are allowed
    // per job: one root with six workers starts 4.
    const int count = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(4 * jobCount, 1),
                                                             static_cast<std::size_t>(workers_)));
    {
        std::lock_guard lock(mutex_);
        // Raised before the tasks are queued, so it also counts tasks the pool has not started.
        // Otherwise a waiter could see zero while work was still to come.
        threadsAlive_ += count;
    }
    // Tasks of a pool (the application's by default, which the application
    // waits for when it ends): no worker outlives the process's objects.
    for (int i = 0; i < count; ++i) {
        // The task holds a shared pointer, so the measurer lives until its last worker has ended,
        // even if the caller lets go of it.
        pool_->start([self = shared_from_this()] {
            self->workerLoop();
            std::lock_guard lock(self->mutex_);
            --self->threadsAlive_;
            self->condition_.notify_all();
        });
    }
}

// Must be called with the lock held; the wait releases it meanwhile. An empty stack does not mean
// the end, since a folder being read by another worker may add more jobs. A worker therefore
// leaves only when all roots are complete or the work was cancelled.
std::optional<ParallelBundleMeasurer::Job> ParallelBundleMeasurer::takeJob(std::unique_lock<std::mutex>& lock)
{
    while (jobs_.empty() && remainingRoots_ > 0) {
        if (cancelled_) return std::nullopt;
        condition_.wait(lock);
    }
    if (cancelled_ || remainingRoots_ == 0) return std::nullopt;
    // Taking the newest job goes deep before wide, which tends to keep the stack short.
    Job job = std::move(jobs_.back());
    jobs_.pop_back();
    return job;
}

// Each worker has its own reader, listing and buffers, reads a folder without the lock and takes
// the lock only to merge the result.
void ParallelBundleMeasurer::workerLoop()
{
    {
        std::lock_guard lock(mutex_);
        ++activeWorkers_;
        recordedPeakWorkers_ = std::max(recordedPeakWorkers_, activeWorkers_);
    }
    {
        BulkDirectoryReader reader(AllocatedSizeCalculator::bulkBufferSize(), AttributeRequest::standard());
        DirectoryListing listing;
        std::vector<Job> newJobs;
        std::vector<std::pair<LinkedFileKey, std::int64_t>> linked;
        for (;;) {
            std::optional<Job> job;
            {
                std::unique_lock lock(mutex_);
                job = takeJob(lock);
            }
            if (!job) break;
            readFolder(reader, listing, job->path);

            bool complete = false;
            std::optional<Measurement> result;
            bool wasCancelled = false;
            if (listing.outcome.is<DirectoryReadOutcome::Ok>()) {
                Measurement local;
                newJobs.clear();
                linked.clear();
                const std::uint64_t device = reader.lastDevice();
                for (const auto& file : listing.files) {
                    // Files with one link are summed without the lock. The others wait in a list,
                    // because another worker may have met the same file under another name of this
                    // root.
                    if (file.linkCount < 2) {
                        local.bytes += file.allocatedSize;
                        local.files += 1;
                    } else {
                        linked.push_back({{device, file.fileID}, file.allocatedSize});
                    }
                }
                for (const auto& dir : listing.directories) {
                    if (dir.isSnapshot)
                        local.bytes += dir.snapshotBytes.value_or(0);
                    else if (!dir.isMountPoint && !dir.isDataless)
                        newJobs.push_back(Job{job->root, appendingPathComponent(job->path, dir.name)});
                }
                std::lock_guard lock(mutex_);
                Total& total = totals_[job->root];
                total.bytes += local.bytes;
                total.files += local.files;
                for (const auto& [key, size] : linked) {
                    // The set belongs to one root, so a file linked from two roots counts in both,
                    // but only once in each.
                    if (total.hardLinkedFiles.insert(key).second) {
                        total.bytes += size;
                        total.files += 1;
                    }
                }
                // Adds the subfolders and removes the folder just read in one step. A folder with
                // 3 subfolders changes 1 to 3. If its own count were removed first, the root could
                // seem complete while its subfolders were still waiting.
                total.outstanding += static_cast<std::int64_t>(newJobs.size()) - 1;
                for (auto& next : newJobs) jobs_.push_back(std::move(next));
                if (total.outstanding == 0) {
                    complete = true;
                    --remainingRoots_;
                    // Swapping with an empty set frees the memory at once, which clear need not
                    // do, while other roots may still run for a long time.
                    LinkedFiles().swap(total.hardLinkedFiles);
                    if (!total.failed) result = Measurement{total.bytes, total.files};
                }
                if (!newJobs.empty() || remainingRoots_ == 0) condition_.notify_all();
                wasCancelled = cancelled_;
            } else {
                std::lock_guard lock(mutex_);
                Total& total = totals_[job->root];
                // One unreadable folder makes the root's result empty, but its queued folders are
                // still read. The root is only complete when the count reaches zero, and only then
                // is it delivered.
                total.outstanding -= 1;
                total.failed = true;
                if (total.outstanding == 0) {
                    complete = true;
                    --remainingRoots_;
                    LinkedFiles().swap(total.hardLinkedFiles);
                }
                if (remainingRoots_ == 0) condition_.notify_all();
                wasCancelled = cancelled_;
            }
            // Exactly one worker brings the count of a root to zero, so each root is delivered at
            // most once. After a cancellation the result is dropped, though a callback that is
            // already past this check still runs.
            if (complete && !wasCancelled) {
                deliver_(job->root, result);
                delivered();
            }
        }
    }
    std::lock_guard lock(mutex_);
    --activeWorkers_;
}

void ParallelBundleMeasurer::delivered()
{
    bool all = false;
    {
        std::lock_guard lock(mutex_);
        // Counted after the callback has returned, so waitUntilFinished does not report a delivery
        // that is still running. The total is compared under the lock, so only one worker sees it
        // reached and calls finished_.
        ++deliveredCount_;
        all = deliveredCount_ == roots_.size();
        condition_.notify_all();
    }
    if (all && finished_) finished_();
}

// Only sets the flag and wakes the waiting workers. A worker that is reading a folder finishes it
// first, so workers may still run when this returns; waitForWorkersToEnd waits for them.
void ParallelBundleMeasurer::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    condition_.notify_all();
}

int ParallelBundleMeasurer::recordedPeakWorkers() const
{
    std::lock_guard lock(mutex_);
    return recordedPeakWorkers_;
}

int ParallelBundleMeasurer::deliveredCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(deliveredCount_);
}

void ParallelBundleMeasurer::waitForWorkersToEnd() const
{
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return threadsAlive_ == 0; });
}

void ParallelBundleMeasurer::waitUntilFinished() const
{
    std::unique_lock lock(mutex_);
    // The last delivery is not enough: its worker may still be in the finishing callback. Waiting
    // for the tasks to end covers that as well, also after a cancellation.
    condition_.wait(lock, [this] { return (cancelled_ || deliveredCount_ == roots_.size()) && threadsAlive_ == 0; });
}

}  // namespace brackwyn
