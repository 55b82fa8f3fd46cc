/*
 * Turns one replayed stretch of change history into a single outcome. A replay resets the shared
 * state on the queue and opens a stream, whose batches pass through handleEventsOn; that gathers
 * folder paths until an event, a cap or an unusable flag ends it. End of history, time-out, stop,
 * cancellation and destruction all meet in State::complete, where the first to arrive wins. The
 * stream, timer and stop callbacks hold the state weakly and compare the replay's number, so a
 * late one does nothing.
 */
#include "changes/ChangeJournal.h"

#include "config/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace brackwyn {

namespace Flags = platform::ChangeHistory::EventFlags;

// Everything below is touched on the queue only, except `nextReplay`.
struct ChangeJournal::State {
    std::shared_ptr<platform::SerialQueue> queue;
    std::shared_ptr<platform::ChangeHistory::ReplaySource> source;
    platform::Scheduler* timers = nullptr;
    std::int64_t maxChangedDirs = 0;
    platform::ChangeHistory::Layout layout = platform::ChangeHistory::nativeLayout;

    std::unique_ptr<platform::ChangeHistory::ReplayStream> stream;
    PathSet changedDirs;
    PathSet recursiveDirs;
    std::uint64_t capturedEventID = 0;
    std::optional<platform::Task<ReplayOutcome>> continuation;
    // Also false before the first replay, so handleEventsOn tests `continuation` as well to know
    // that one is running.
    bool isCompleted = false;
    std::optional<platform::Scheduler::TaskId> timeoutItem;
    // The replay running now; a late time-out or cancellation of an earlier
    // one must not end it.
    std::uint64_t currentReplay = 0;
    // Atomic because replay() draws its number on the caller's thread, before it reaches the
    // queue.
    std::atomic<std::uint64_t> nextReplay{0};
    // Keeps the caller's stop registration until the replay ends.
    std::shared_ptr<void> stopRegistration;

    // The flag is set before anything is released, so a second ending finds it and returns, and
    // the first outcome stands.
    void complete(ReplayOutcome outcome)
    {
        queue->requireCurrent();
        if (isCompleted) return;
        isCompleted = true;
        if (timeoutItem) timers->cancel(*timeoutItem);
        timeoutItem.reset();
        stream.reset();
        stopRegistration.reset();
        // Comes last, with `continuation` already emptied, so whoever resumes finds the replay
        // fully wound up and the task cannot be fulfilled twice.
        if (auto waiting = std::exchange(continuation, std::nullopt)) waiting->fulfil(std::move(outcome));
    }
};

ChangeJournal::ChangeJournal(std::shared_ptr<platform::SerialQueue> queue, std::int64_t maxChangedDirs,
                             Environment environment)
    : queue_(std::move(queue)), maxChangedDirs_(maxChangedDirs), state_(std::make_shared<State>())
{
    state_->queue = queue_;
    state_->source = environment.source ? std::move(environment.source) : platform::ChangeHistory::systemReplaySource();
    // Not owned: timers passed in must outlive the journal's use of them. The fallback points into
    // the queue, which the state itself keeps alive.
    state_->timers = environment.timers ? environment.timers : queue_.get();
    state_->maxChangedDirs = maxChangedDirs;
    state_->layout = environment.layout;
}

// Goes through the queue synchronously, so the waiting caller has its outcome and the stream is
// gone before the members are destroyed.
ChangeJournal::~ChangeJournal()
{
    auto state = state_;
    queue_->sync([state] {
        state->complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
        // Nothing of this journal may run after it is gone.
        state->stream.reset();
    });
}

// A scan of 200000 ms gives 100 s; 30000 ms gives 15 and is raised to 60; 600000 ms gives 300 and
// is cut to 180. An unknown duration of 0 gives 60.
double ChangeJournal::replayTimeout(std::uint32_t fullScanDurationMs)
{
    const double seconds = static_cast<double>(fullScanDurationMs) / 1000.0 * 0.5;
    if (seconds <= 60) return 60;
    if (seconds > 180) return 180;
    return seconds;
}

std::string ChangeJournal::normalizedEventPath(std::string_view path, platform::ChangeHistory::Layout layout)
{
    const std::string_view prefix = platform::ChangeHistory::dataVolumePrefix(layout);
    if (!prefix.empty() && path.starts_with(prefix)) {
        // With a prefix "/P", "/P/a/" becomes "/a", and both "/P" and "/P/" become "/".
        path.remove_prefix(prefix.size());
        if (path.empty()) path = "/";
    }
    while (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

bool ChangeJournal::isExcludedPath(std::string_view path, platform::ChangeHistory::Layout layout)
{
    for (const std::string& prefix : platform::ChangeHistory::excludedPrefixes(layout)) {
        if (path == prefix) return true;
        // The length test comes first so that the index stays inside the path. For "/run" the
        // character at index 4 decides: "/" in "/run/x", "n" in "/running".
        if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/') return true;
    }
    return false;
}

platform::Task<ChangeJournal::ReplayOutcome> ChangeJournal::replay(std::vector<std::string> pathsToWatch,
                                                                   std::uint64_t sinceWhen,
                                                                   std::uint32_t fullScanDurationMs,
                                                                   std::stop_token stop)
{
    platform::Task<ReplayOutcome> task;
    // fetch_add returns the old value, so the first replay is 1 and never matches the initial
    // currentReplay of 0.
    const std::uint64_t replayID = state_->nextReplay.fetch_add(1) + 1;
    std::weak_ptr<State> weak = state_;

    // The registration is made after the start is queued, so a stop that is
    // already requested ends the replay right after it started.
    auto registration = std::make_shared<std::optional<std::stop_callback<std::function<void()>>>>();

    queue_->async([weak, task, replayID, registration, paths = std::move(pathsToWatch), sinceWhen,
                   fullScanDurationMs]() mutable {
        auto s = weak.lock();
        if (!s) {
            // The task was not yet stored as a continuation, so it must be answered here or its
            // caller would wait forever.
            task.fulfil(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
            return;
        }
        s->queue->requireCurrent();
        // A caller that did not wait for the previous replay would never be
        // resumed; it hears that the history was not read.
        if (auto previous = std::exchange(s->continuation, std::nullopt))
            previous->fulfil(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
        s->continuation = task;
        s->isCompleted = false;
        s->changedDirs.clear();
        s->recursiveDirs.clear();
        // Set before the stream exists, because deliveries are dropped unless their number
        // matches.
        s->currentReplay = replayID;
        s->stopRegistration = registration;
        if (s->timeoutItem) s->timers->cancel(*s->timeoutItem);
        s->timeoutItem.reset();
        s->stream.reset();

        // Read before the stream opens, so changes made during the replay lie after it and a later
        // replay from this identifier covers them.
        s->capturedEventID = platform::ChangeHistory::currentEventID();
        // The state owns the stream, so a strong reference here would keep both alive in a cycle.
        auto deliver = [weak, replayID](platform::ChangeHistory::EventBatch batch) {
            auto st = weak.lock();
            if (!st || st->currentReplay != replayID) return;
            // The journal's own entry point, reached through the state.
            ChangeJournal::handleEventsOn(*st, batch);
        };
        s->stream = s->source->create(paths, sinceWhen, latencySeconds, createFlags, std::move(deliver));
        if (!s->stream) {
            qCInfo(Log::fsevents()) << "Change history unavailable; a full scan is needed";
            s->complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
            return;
        }
        if (!s->stream->start()) {
            s->stream.reset();
            s->complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
            return;
        }
        if (s->isCompleted) return;  // the start delivered everything already
        const auto delay = std::chrono::milliseconds(
            static_cast<std::int64_t>(std::llround(replayTimeout(fullScanDurationMs) * 1000.0)));
        // The timer only hops to the queue, where the state may be touched. The replay can end
        // between the two steps, hence the second check.
        s->timeoutItem = s->timers->schedule(delay, [weak, replayID] {
            auto st = weak.lock();
            if (!st) return;
            st->queue->async([weak, replayID] {
                auto s2 = weak.lock();
                if (!s2 || s2->isCompleted || s2->currentReplay != replayID) return;
                // This timer has already fired, so complete() must not try to cancel it.
                s2->timeoutItem.reset();
                s2->complete(ReplayOutcome::outdated(FullScanReason::historyReadTooSlow));
            });
        });
    });

    // With a stop already requested, the callback runs inside emplace. The queue being serial, its
    // block follows the start and finds currentReplay equal to replayID; queued earlier, it would
    // not match and the stop would be lost.
    registration->emplace(stop, std::function<void()>([weak, replayID] {
        auto s = weak.lock();
        if (!s) return;
        s->queue->async([weak, replayID] {
            auto st = weak.lock();
            if (!st || st->currentReplay != replayID) return;
            st->complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
        });
    }));
    return task;
}

void ChangeJournal::cancelReplay()
{
    std::weak_ptr<State> weak = state_;
    // Carries no replay number: it ends whichever replay is current when the queue gets here,
    // including one queued just before.
    queue_->async([weak] {
        if (auto s = weak.lock()) s->complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
    });
}

void ChangeJournal::handleEvents(const platform::ChangeHistory::EventBatch& batch) { handleEventsOn(*state_, batch); }

void ChangeJournal::handleEventsOn(State& s, const platform::ChangeHistory::EventBatch& batch)
{
    s.queue->requireCurrent();
    if (s.isCompleted) return;
    if (!s.continuation) return;  // no replay is running
    // Guards the indexing below: paths must match the count exactly, while flags may be longer but
    // not shorter.
    if (!batch.paths || batch.paths->size() != batch.count || batch.flags.size() < batch.count) {
        s.complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
        return;
    }
    for (std::size_t i = 0; i < batch.count; ++i) {
        const std::uint32_t flags = batch.flags[i];
        // Flags that spoil the history are tested before historyDone, so an event carrying both
        // ends as outdated, not as success.
        if (flags & (Flags::userDropped | Flags::kernelDropped)) {
            s.complete(ReplayOutcome::outdated(FullScanReason::historyUnavailable));
            return;
        }
        if (flags & (Flags::eventIdsWrapped | Flags::rootChanged)) {
            s.complete(ReplayOutcome::outdated(FullScanReason::volumeChanged));
            return;
        }
        // Events after this one in the batch are not looked at, and its own path is not recorded.
        if (flags & Flags::historyDone) {
            s.complete(ReplayOutcome::success(ReplayBatch{s.changedDirs, s.recursiveDirs, s.capturedEventID}));
            return;
        }
        std::string path = normalizedEventPath((*batch.paths)[i], s.layout);
        // Tested before mustScanSubDirs, so an ignored folder cannot force a subtree reading or
        // use up the cap.
        if (isExcludedPath(path, s.layout)) continue;
        if (flags & Flags::mustScanSubDirs) {
            // Reading everything below the root again amounts to a full scan.
            if (path == "/") {
                s.complete(ReplayOutcome::outdated(FullScanReason::tooManyChanges));
                return;
            }
            // Copied here because the next insert moves the path; adding it to both sets keeps
            // recursiveDirs within changedDirs.
            s.recursiveDirs.insert(path);
        }
        s.changedDirs.insert(std::move(path));
        // The cap itself is still allowed: with a cap of 2, the replay ends when a third path is
        // held.
        if (static_cast<std::int64_t>(s.changedDirs.size()) > s.maxChangedDirs) {
            s.complete(ReplayOutcome::outdated(FullScanReason::tooManyChanges));
            return;
        }
    }
}

}  // namespace brackwyn
