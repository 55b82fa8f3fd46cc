#pragma once

// Reads the change history from the event identifier saved with a map up to
// now and turns it into the folders that must be read again: those whose
// entries changed, and those whose whole subtree must be read. Every way the
// history can prove unusable ends in `outdated` with a full-scan reason;
// nothing here fails otherwise.
//
// All state lives on the journal's serial queue: the replay starts there,
// the source delivers there, the time-out and cancellation are handled
// there. One replay at a time: a caller awaits the outcome before starting
// the next.
//
// Linux keeps no history, so the system's source never opens a replay and
// every replay ends at once with historyUnavailable; the rules below are
// whole for a source that can.

#include "changes/FreshnessCheck.h"
#include "changes/PathSet.h"
#include "platform/ChangeHistory.h"
#include "platform/SerialQueue.h"
#include "platform/Task.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brackwyn {

// What the journal reaches outside itself; empty members take the real
// ones (the system's history, timers on the journal's queue).
struct ChangeJournalEnvironment {
    std::shared_ptr<platform::ChangeHistory::ReplaySource> source;
    platform::Scheduler* timers = nullptr;
    // The path rules the history's paths follow.
    platform::ChangeHistory::Layout layout = platform::ChangeHistory::nativeLayout;
};

class ChangeJournal {
public:
    static constexpr const char* queueLabel = "com.brackwyn.journalQueue";
    // The cap of changed folders the application passes.
    static constexpr std::int64_t defaultMaxChangedDirs = 40000;
    // The history arrives in few, large deliveries.
    static constexpr double latencySeconds = 0.05;
    // Paths as texts, from the start of the history.
    static constexpr std::uint32_t createFlags = 0x81;

    struct ReplayBatch {
        PathSet changedDirectories;
        PathSet recursiveDirectories;  // each also in changedDirectories
        std::uint64_t capturedEventID = 0;
        friend bool operator==(const ReplayBatch&, const ReplayBatch&) = default;
    };

    class ReplayOutcome {
    public:
        static ReplayOutcome success(ReplayBatch batch) { return ReplayOutcome(std::move(batch)); }
        static ReplayOutcome outdated(FullScanReason reason) { return ReplayOutcome(reason); }

        bool isSuccess() const { return std::holds_alternative<ReplayBatch>(value_); }
        const ReplayBatch* batch() const { return std::get_if<ReplayBatch>(&value_); }
        std::optional<FullScanReason> reason() const
        {
            if (const auto* r = std::get_if<FullScanReason>(&value_)) return *r;
            return std::nullopt;
        }
        friend bool operator==(const ReplayOutcome&, const ReplayOutcome&) = default;

    private:
        explicit ReplayOutcome(std::variant<ReplayBatch, FullScanReason> value) : value_(std::move(value)) {}
        std::variant<ReplayBatch, FullScanReason> value_;
    };

    using Environment = ChangeJournalEnvironment;

    ChangeJournal(std::shared_ptr<platform::SerialQueue> queue, std::int64_t maxChangedDirs,
                  Environment environment = {});
    // Cancels the time-out, releases a running replay and resumes a caller
    // still waiting with historyUnavailable.
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    platform::SerialQueue& queue() const { return *queue_; }
    std::int64_t maxChangedDirs() const { return maxChangedDirs_; }

    // Replays the history of `pathsToWatch` after `sinceWhen`; resumes the
    // caller exactly once. A stop requested on `stop` while it runs ends it
    // with historyUnavailable. The time-out follows the last full scan's
    // duration (replayTimeout).
    platform::Task<ReplayOutcome> replay(std::vector<std::string> pathsToWatch, std::uint64_t sinceWhen,
                                         std::uint32_t fullScanDurationMs, std::stop_token stop = {});
    // Ends a running replay with historyUnavailable; one that has already
    // ended is left as it is. Returns at once.
    void cancelReplay();

    // The source's delivery, on the queue.
    void handleEvents(const platform::ChangeHistory::EventBatch& batch);

    // Half the full scan's duration in seconds, within 60...180.
    static double replayTimeout(std::uint32_t fullScanDurationMs);
    // The data volume's prefix dropped ("/" when nothing is left), then
    // trailing "/" while two or more characters remain.
    static std::string normalizedEventPath(std::string_view path,
                                           platform::ChangeHistory::Layout layout =
                                               platform::ChangeHistory::nativeLayout);
    // Whether the path is one of the ignored system prefixes or lies below
    // one ("/run" and "/run/x", not "/running").
    static bool isExcludedPath(std::string_view path,
                               platform::ChangeHistory::Layout layout = platform::ChangeHistory::nativeLayout);

private:
    struct State;
    static void handleEventsOn(State& state, const platform::ChangeHistory::EventBatch& batch);

    std::shared_ptr<platform::SerialQueue> queue_;
    std::int64_t maxChangedDirs_;
    std::shared_ptr<State> state_;
};

}  // namespace brackwyn
