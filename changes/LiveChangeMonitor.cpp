#include "changes/LiveChangeMonitor.h"

#include "changes/ChangeJournal.h"
#include "changes/MapFolders.h"
#include "config/Log.h"
#include "platform/InotifyWatcher.h"
#include "platform/PathText.h"

#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace brackwyn {

namespace Flags = platform::ChangeHistory::EventFlags;

namespace {

// The limit when the system does not say: the kernel's smallest default.
constexpr std::int64_t fallbackWatchLimit = 8192;

bool isAtOrBelow(std::string_view path, std::string_view prefix)
{
    if (prefix.empty()) return false;
    if (path == prefix) return true;
    if (prefix == "/") return true;
    return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

}  // namespace

std::string LiveChangeMonitor::message(Unavailability reason)
{
    switch (reason) {
    case Unavailability::tooManyFolders:
        return "This map has more folders than Linux lets Brackwyn watch for changes, so it isn't kept up to date. "
               "Rescan to update it.";
    case Unavailability::watchLimitReached:
        return "Linux's limit of watched folders was reached, so the map isn't kept up to date. Rescan to update it.";
    case Unavailability::instanceLimitReached:
        return "Too many programs are watching for file changes, so the map isn't kept up to date. "
               "Rescan to update it.";
    }
    return {};
}

// Everything below is touched on the queue only, except the atomics.
struct LiveChangeMonitor::State : std::enable_shared_from_this<State> {
    std::shared_ptr<platform::SerialQueue> queue;
    std::vector<std::string> exclusionPaths;
    double latency = 0;
    double flushInterval = 0;
    platform::Scheduler* timers = nullptr;
    platform::WakeNotifier* wake = nullptr;
    std::optional<std::int64_t> watchLimitOverride;

    platform::InotifyWatcher watcher;
    bool isRunning = false;
    bool isPaused = false;
    PathSet pendingChangedDirs;
    PathSet pendingRecursiveDirs;
    std::uint64_t lastEventID = 0;
    // A moment at or before the kernel's queue was last seen empty: every
    // change after it has been read, or is still in the queue, or was lost
    // with an overflow.
    std::uint64_t drainedAt = 0;
    bool isApplyingBatch = false;
    std::vector<std::string> currentRoots;
    Handlers handlers;
    std::optional<platform::WakeNotifier::Token> wakeObserver;
    bool reportedUnavailable = false;
    std::int64_t watchBudget = 0;

    // A set-up gives up when this moves (a stop, or a newer start).
    std::atomic<std::uint64_t> setupGeneration{0};
    // The flush timer of the current start; older timers stop themselves.
    std::atomic<std::uint64_t> timerGeneration{0};
    std::atomic<platform::Scheduler::TaskId> flushTimer{0};
    // A map that nothing changes costs no wakeups: after a few flushes in a
    // row found nothing, the flush timer rests, and the next notification
    // read wakes it. Only the timer's callback ends its chain of timers
    // (setting `timerResting`), and only the one that takes the flag back
    // starts another, so one chain runs at a time.
    std::atomic<int> idleFlushes{0};
    std::atomic<bool> timerResting{false};
    // The kernel's queue is left alone until this timer ends (see
    // readPause).
    std::optional<platform::Scheduler::TaskId> readTimer;
    std::uint64_t reads = 0;

    bool isExcluded(std::string_view path) const
    {
        for (const auto& excluded : exclusionPaths)
            if (isAtOrBelow(path, excluded)) return true;
        return ChangeJournal::isExcludedPath(path);
    }

    std::int64_t watchLimit() const
    {
        if (watchLimitOverride) return *watchLimitOverride;
        return platform::InotifyWatcher::maxUserWatches().value_or(fallbackWatchLimit);
    }

    void teardown()
    {
        queue->requireCurrent();
        if (wakeObserver) wake->removeObserver(*wakeObserver);
        wakeObserver.reset();
        timerGeneration.fetch_add(1);
        if (const auto id = flushTimer.exchange(0)) timers->cancel(id);
        closeWatches();
        isRunning = false;
        isPaused = false;
        pendingChangedDirs.clear();
        pendingRecursiveDirs.clear();
    }

    void closeWatches()
    {
        if (watcher.isOpen()) queue->clearDescriptorWatch();
        if (readTimer) timers->cancel(*readTimer);
        readTimer.reset();
        watcher.close();
        reads = 0;
    }

    // The queue reads the notifications as they come.
    void watchNotifications()
    {
        std::weak_ptr<State> weak = weak_from_this();
        queue->watchDescriptor(watcher.descriptor(), [weak] {
            if (auto s = weak.lock()) s->notificationsArrived();
        });
    }

    void notificationsArrived()
    {
        const std::uint64_t before = watcher.counts().events;
        ++reads;
        readNotifications();
        wakeFlushTimer();
        const std::uint64_t read = watcher.counts().events - before;
        if (!watcher.isOpen() || read < busyRead || read >= burstNotifications) return;
        // What comes meanwhile waits in the kernel's queue, where repeats of
        // one file's notification fold into one, and is read in one go.
        queue->clearDescriptorWatch();
        const std::uint64_t generation = timerGeneration.load();
        std::weak_ptr<State> weak = weak_from_this();
        readTimer = timers->schedule(readPause, [weak, generation] {
            auto s = weak.lock();
            if (!s) return;
            s->queue->async([weak, generation] {
                auto st = weak.lock();
                if (!st || st->timerGeneration.load() != generation || !st->readTimer) return;
                st->readTimer.reset();
                if (st->watcher.isOpen()) st->watchNotifications();
            });
        });
    }

    void reportOutdated(std::string_view text)
    {
        if (handlers.onOutdated) handlers.onOutdated(std::string(text));
    }

    // Nothing can be watched whole: every watch goes, and the person hears
    // it once per start.
    void becomeUnavailable(Unavailability reason)
    {
        closeWatches();
        isRunning = false;
        pendingChangedDirs.clear();
        pendingRecursiveDirs.clear();
        qCWarning(Log::fsevents()) << "Live monitoring unavailable:" << message(reason).c_str();
        if (reportedUnavailable) return;
        reportedUnavailable = true;
        if (handlers.onUnavailable) handlers.onUnavailable(message(reason));
    }

    // The folders of `tree` to watch below `root`, in preorder with their
    // parents first; `visit` gets (path, parent position or -1, node) and
    // answers its position, -1 to skip what is below, or -2 to stop.
    // Returns false when it was stopped.
    template <class Visit>
    static bool forEachWatchedFolder(const ScanTree& tree, NodeID root, const std::string& rootPath,
                                     const State& state, Visit&& visit)
    {
        struct Entry {
            NodeID node;
            std::string path;
            int parentSlot;
        };
        std::vector<Entry> stack{{root, rootPath, -1}};
        const std::int64_t n = tree.nodeCount();
        std::string scratch;
        while (!stack.empty()) {
            Entry e = std::move(stack.back());
            stack.pop_back();
            const int slot = visit(e.path, e.parentSlot, e.node);
            if (slot == -2) return false;
            if (slot < 0) continue;
            std::int64_t steps = 0;
            for (NodeID c = tree.firstChild(e.node); c != noneID && steps <= n; ++steps) {
                if (!tree.inRange(c)) break;
                const std::uint8_t type = tree.type(c);
                // A mount point the scan did not enter is not part of the
                // map; one it read (a further volume) is.
                const bool watched = type == ScanNodeType::folder ||
                                     (type == ScanNodeType::mountPoint && tree.firstChild(c) != noneID);
                if (watched) {
                    std::string sub = platform::PathText::appendingPathComponent(e.path, tree.nameView(c, scratch));
                    if (!state.isExcluded(sub)) stack.push_back({c, std::move(sub), slot});
                }
                c = tree.nextSibling(c);
            }
        }
        return true;
    }

    void createWatches(const std::shared_ptr<const ScanStore>& map, std::uint64_t generation)
    {
        if (currentRoots.empty() || !map) return;
        const ScanTree tree = map->tree();
        const std::string mapRoot = map->rootPath();

        std::vector<std::pair<NodeID, std::string>> roots;
        for (const auto& root : currentRoots) {
            if (isExcluded(root)) continue;
            const auto node = tree.nodeID(root, mapRoot);
            if (!node || !tree.isLive(*node)) continue;
            roots.emplace_back(*node, root);
        }

        // Count first: a map that does not fit is not watched at all.
        const std::int64_t limit = watchLimit();
        watchBudget = limit / 2;
        std::int64_t folders = 0;
        for (const auto& [node, path] : roots) {
            forEachWatchedFolder(tree, node, path, *this, [&](const std::string&, int, NodeID) {
                ++folders;
                return 0;
            });
        }
        if (folders > watchBudget) {
            qCInfo(Log::fsevents()) << "Map has" << folders << "folders; watch budget" << watchBudget << "of"
                                    << limit;
            becomeUnavailable(Unavailability::tooManyFolders);
            return;
        }

        drainedAt = platform::ChangeHistory::currentEventID();
        if (const int error = watcher.open()) {
            if (error == EMFILE || error == ENFILE) {
                becomeUnavailable(Unavailability::instanceLimitReached);
            } else {
                reportOutdated("Failed to create inotify instance for live monitoring");
            }
            return;
        }

        // Each folder is opened as the scan opens folders (from the map's
        // root, each step relative to the one above, never through a link,
        // checked against the map) and watched through that descriptor, so
        // no watch lands outside the map. It is watched before its change
        // time is read: a change after the watch is reported by it, one
        // before shows in the time.
        MapFolders opener(mapRoot);
        std::vector<int> watchSlots;
        watchSlots.reserve(static_cast<std::size_t>(folders));
        std::int64_t visited = 0;
        bool full = false;
        for (const auto& [node, rootPath] : roots) {
            const bool finished = forEachWatchedFolder(
                tree, node, rootPath, *this, [&](const std::string& path, int parentSlot, NodeID folder) -> int {
                    if (++visited % setupCheckInterval == 0 && setupGeneration.load() != generation) return -2;
                    const auto chain = MapFolders::chainOf(tree, folder);
                    if (!chain) return -1;
                    const auto opened = opener.open(*chain);
                    if (!opened) {
                        const int err = opened.error().error;
                        if (opened.error().atFolder &&
                            (err == ENOENT || err == ENOTDIR || err == ELOOP || err == ESTALE)) {
                            // Gone since the scan, or something else holds
                            // its name: the folder above reads again.
                            if (parentSlot < 0) pendingRecursiveDirs.insert(path);
                            else pendingChangedDirs.insert(platform::PathText::deletingLastPathComponent(path));
                        }
                        return -1;  // neither it nor below is watched
                    }
                    const int parentWd = parentSlot < 0 ? -1 : watchSlots[static_cast<std::size_t>(parentSlot)];
                    const auto added = watcher.addWatch(opened->fd, path, parentWd,
                                                        platform::PathText::lastPathComponent(path), lastEventID);
                    if (added.error == ENOSPC) {
                        full = true;
                        return -2;
                    }
                    if (added.error != 0) return -1;  // unreadable: neither it nor below is watched
                    if (added.changedSince) pendingChangedDirs.insert(path);
                    watchSlots.push_back(added.wd);
                    return static_cast<int>(watchSlots.size() - 1);
                });
            if (full) {
                becomeUnavailable(Unavailability::watchLimitReached);
                return;
            }
            if (!finished) {
                closeWatches();
                return;
            }
        }

        watchNotifications();
        isRunning = true;
    }

    void readNotifications()
    {
        if (!watcher.isOpen()) return;
        std::vector<platform::ChangeHistory::Event> events;
        const std::uint64_t readFrom = platform::ChangeHistory::currentEventID();
        bool drained = false;
        const int error =
            watcher.readPending(events, [this](std::string_view path) { return !isExcluded(path); }, &drained);
        handleEvents(events);
        if (!watcher.isOpen()) return;  // an overflow ended the watching
        if (drained) drainedAt = readFrom;
        if (error == ENOSPC) {
            becomeUnavailable(Unavailability::watchLimitReached);
        } else if (static_cast<std::int64_t>(watcher.watchCount()) > watchBudget) {
            // The map grew past what it may use of the shared limit.
            becomeUnavailable(Unavailability::tooManyFolders);
        }
    }

    void handleEvents(const std::vector<platform::ChangeHistory::Event>& events)
    {
        queue->requireCurrent();
        if (isPaused) return;
        for (const auto& event : events) {
            if (event.id > lastEventID) lastEventID = event.id;
            if (event.flags & (Flags::userDropped | Flags::kernelDropped)) {
                overflow();
                return;
            }
            std::string path = ChangeJournal::normalizedEventPath(event.path);
            if (isExcluded(path)) continue;
            if (event.flags & (Flags::mustScanSubDirs | Flags::rootChanged)) {
                pendingRecursiveDirs.insert(std::move(path));
                continue;
            }
            if (!(event.flags & Flags::itemIsDir)) {
                path = platform::PathText::deletingLastPathComponent(path);
                if (path.empty()) continue;
            }
            pendingChangedDirs.insert(std::move(path));
        }
    }

    // Notifications were lost: what was gathered goes to the catch-up with
    // the moment it has to read from, and nothing is watched until the next
    // start (a folder made meanwhile has no watch).
    void overflow()
    {
        Overflow lost;
        lost.since = drainedAt;
        lost.changed = std::exchange(pendingChangedDirs, {});
        lost.recursive = std::exchange(pendingRecursiveDirs, {});
        closeWatches();
        isRunning = false;
        qCWarning(Log::fsevents()) << "inotify queue dropped events; changes since" << lost.since << "are read again";
        if (handlers.onOverflow) handlers.onOverflow(std::move(lost));
    }

    void flush()
    {
        queue->requireCurrent();
        // A batch being applied may leave changes pending; a paused
        // monitor hears of none until it starts again.
        if (isApplyingBatch) {
            idleFlushes.store(0);
            return;
        }
        if (isPaused) {
            idleFlushes.fetch_add(1);
            return;
        }
        // What the kernel holds already belongs to this batch.
        readNotifications();
        // The folders gathered go now: the next change of one is news.
        watcher.forgetReported();
        if (pendingChangedDirs.empty() && pendingRecursiveDirs.empty()) {
            idleFlushes.fetch_add(1);
            return;
        }
        idleFlushes.store(0);
        PathSet changed = std::exchange(pendingChangedDirs, {});
        PathSet recursive = std::exchange(pendingRecursiveDirs, {});
        const std::uint64_t eventID = lastEventID;
        isApplyingBatch = true;
        if (!handlers.onBatch) {
            isApplyingBatch = false;  // nobody takes it: dropped
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        auto once = std::make_shared<std::atomic<bool>>(false);
        std::function<void()> finished = [weak, once] {
            if (once->exchange(true)) return;
            auto s = weak.lock();
            if (!s) return;
            s->queue->async([weak] {
                if (auto st = weak.lock()) st->isApplyingBatch = false;
            });
        };
        QThreadPool::globalInstance()->start(
            [onBatch = handlers.onBatch, changed = std::move(changed), recursive = std::move(recursive), eventID,
             finished = std::move(finished)]() mutable {
                onBatch(std::move(changed), std::move(recursive), eventID, std::move(finished));
            });
    }

    void scheduleFlushTimer(std::uint64_t generation)
    {
        if (timerGeneration.load() != generation) return;
        const auto interval = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(flushInterval * 1000)));
        std::weak_ptr<State> weak = weak_from_this();
        flushTimer.store(timers->schedule(interval, [weak, generation] {
            auto s = weak.lock();
            if (!s || s->timerGeneration.load() != generation) return;
            s->queue->async([weak, generation] {
                auto st = weak.lock();
                if (st && st->timerGeneration.load() == generation) st->flush();
            });
            if (s->idleFlushes.load() >= idleFlushesBeforeRest) {
                s->timerResting.store(true);
                // A notification read before the flag was set found the
                // timer running: it is looked at once more on the queue.
                s->queue->async([weak] {
                    if (auto st = weak.lock()) st->wakeFlushTimer();
                });
                return;
            }
            s->scheduleFlushTimer(generation);
        }));
    }

    // On the queue, once notifications were read: a resting timer starts
    // again for what they left pending.
    void wakeFlushTimer()
    {
        queue->requireCurrent();
        if (!isRunning || (pendingChangedDirs.empty() && pendingRecursiveDirs.empty())) return;
        if (!timerResting.exchange(false)) return;
        idleFlushes.store(0);
        scheduleFlushTimer(timerGeneration.load());
    }
};

LiveChangeMonitor::LiveChangeMonitor(std::shared_ptr<platform::SerialQueue> queue,
                                     std::vector<std::string> exclusionPaths, double latency, double flushInterval,
                                     Environment environment)
    : queue_(std::move(queue)), state_(std::make_shared<State>())
{
    state_->queue = queue_;
    // The monitor gathers folders: one event of each per batch is enough.
    state_->watcher.setFoldsByFolder(true);
    for (auto& path : exclusionPaths)
        if (!path.empty()) state_->exclusionPaths.push_back(ChangeJournal::normalizedEventPath(path));
    state_->latency = latency;
    state_->flushInterval = flushInterval > 0 ? flushInterval : defaultFlushInterval;
    state_->timers = environment.timers ? environment.timers : queue_.get();
    state_->wake = environment.wake ? environment.wake : &platform::WakeNotifier::shared();
    state_->watchLimitOverride = environment.watchLimit;
}

LiveChangeMonitor::~LiveChangeMonitor() { stop(); }

void LiveChangeMonitor::start(std::vector<std::string> roots, std::uint64_t sinceEventID,
                              std::shared_ptr<const ScanStore> map, Handlers handlers)
{
    const std::uint64_t generation = state_->setupGeneration.fetch_add(1) + 1;
    std::weak_ptr<State> weak = state_;
    queue_->async([weak, generation, roots = std::move(roots), sinceEventID, map = std::move(map),
                   handlers = std::move(handlers)]() mutable {
        auto s = weak.lock();
        if (!s) return;
        s->teardown();
        s->currentRoots.clear();
        for (const auto& root : roots) s->currentRoots.push_back(ChangeJournal::normalizedEventPath(root));
        s->lastEventID = sinceEventID;
        s->handlers = std::move(handlers);
        s->isPaused = false;
        s->reportedUnavailable = false;
        if (s->setupGeneration.load() != generation) return;  // a stop or a newer start came meanwhile

        s->createWatches(map, generation);
        s->idleFlushes.store(0);
        s->timerResting.store(false);
        s->scheduleFlushTimer(s->timerGeneration.load());
        s->wakeObserver = s->wake->addObserver([weak] {
            if (auto st = weak.lock()) {
                st->queue->async([weak] {
                    if (auto s2 = weak.lock()) s2->flush();
                });
            }
        });
    });
}

void LiveChangeMonitor::pause()
{
    std::weak_ptr<State> weak = state_;
    queue_->async([weak] {
        auto s = weak.lock();
        if (!s || !s->isRunning || s->isPaused) return;
        s->isPaused = true;
        // Closing the instance frees its watches for other programs; the
        // next start watches again.
        s->closeWatches();
    });
}

void LiveChangeMonitor::stop()
{
    state_->setupGeneration.fetch_add(1);
    auto state = state_;
    queue_->sync([state] { state->teardown(); });
}

void LiveChangeMonitor::noteChanged(std::string folder, bool wholeSubtree)
{
    std::weak_ptr<State> weak = state_;
    queue_->async([weak, folder = ChangeJournal::normalizedEventPath(folder), wholeSubtree]() mutable {
        auto s = weak.lock();
        if (!s || !s->isRunning || s->isPaused) return;
        (wholeSubtree ? s->pendingRecursiveDirs : s->pendingChangedDirs).insert(std::move(folder));
        s->wakeFlushTimer();
    });
}

void LiveChangeMonitor::handleEvents(const std::vector<platform::ChangeHistory::Event>& events)
{
    state_->handleEvents(events);
}

LiveChangeMonitor::Status LiveChangeMonitor::status() const
{
    Status status;
    auto state = state_;
    queue_->sync([&] {
        status.isRunning = state->isRunning;
        status.isPaused = state->isPaused;
        status.isApplyingBatch = state->isApplyingBatch;
        status.watchCount = state->watcher.watchCount();
        status.tableBytes = state->watcher.tableBytes();
        status.lastEventID = state->lastEventID;
        status.watchBudget = state->watchBudget;
        status.reads = state->reads;
        status.notifications = state->watcher.counts().events;
        status.namedChanges = state->watcher.counts().appended;
    });
    return status;
}

}  // namespace brackwyn
