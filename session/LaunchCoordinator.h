#pragma once

// Opens the saved This Computer map when the application starts and brings
// it up to date, once per launch, along a fixed road: claim the launch
// restore, let the persistence coordinator read the saved map, hand it to
// the session, judge whether it can still be trusted, replay the change
// history since it was saved, apply the changed folders through the
// session's catch-up, and declare the map up to date or post the
// out-of-date notice. `state` tells the window where the road stands.
//
// On Linux there is no change history between runs, but every folder records
// when its entries last changed: where the replay has no history, the road
// reads the change time of each folder of the restored map instead
// (ChangeTimeSweep) and catches up the folders changed since the map was
// made, and those holding a large file whose size changed while the
// application was closed, then monitors the map live. The sweep is bounded
// as the replay is (the journal's cap of changed folders and its time-out);
// the out-of-date notice comes where it went past them or could not run.
//
// Everything runs on the main thread; the road gives the thread up while
// the restore, the replay and the catch-up work on their own queues.

#include "changes/ChangeJournal.h"
#include "changes/FreshnessCheck.h"
#include "changes/IncrementalUpdater.h"
#include "config/CrashReporting.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"

#include <QObject>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

namespace brackwyn {

// What the coordinator reaches outside itself; empty members take the real
// ones.
struct LaunchCoordinatorEnvironment {
    // Null: the system clock.
    const platform::Clock* clock = nullptr;
    std::function<void(const CrashReportEvent&)> recordEvent;
    // The change-history identity of the device holding the root; the
    // header's stands in where there is none.
    std::function<QUuid(std::string_view rootPath, const QUuid& headerUUID)> historyUUID;
    std::function<std::uint64_t()> currentEventID;
    // Whether the saved map is kept ("rememberLastScan" and the
    // configuration); null: the person's setting in the defaults given.
    std::function<bool()> remembersLastScan;
};

class LaunchCoordinator final : public QObject {
    Q_OBJECT

public:
    struct LaunchState {
        struct Idle {
            friend bool operator==(const Idle&, const Idle&) = default;
        };
        struct Restoring {
            friend bool operator==(const Restoring&, const Restoring&) = default;
        };
        struct InterruptedFirstScan {
            friend bool operator==(const InterruptedFirstScan&, const InterruptedFirstScan&) = default;
        };
        struct CouldNotOpen {
            std::string reason;
            friend bool operator==(const CouldNotOpen&, const CouldNotOpen&) = default;
        };
        struct CheckingForChanges {
            friend bool operator==(const CheckingForChanges&, const CheckingForChanges&) = default;
        };
        struct Updating {
            std::int64_t changedCount = 0;
            friend bool operator==(const Updating&, const Updating&) = default;
        };
        struct UpToDate {
            Date at;
            friend bool operator==(const UpToDate&, const UpToDate&) = default;
        };
        struct Outdated {
            FullScanReason reason = FullScanReason::historyUnavailable;
            std::string message;
            friend bool operator==(const Outdated&, const Outdated&) = default;
        };

        std::variant<Idle, Restoring, InterruptedFirstScan, CouldNotOpen, CheckingForChanges, Updating, UpToDate,
                     Outdated>
            value;

        static LaunchState idle() { return {Idle{}}; }
        static LaunchState restoring() { return {Restoring{}}; }
        static LaunchState interruptedFirstScan() { return {InterruptedFirstScan{}}; }
        static LaunchState couldNotOpen(std::string reason) { return {CouldNotOpen{std::move(reason)}}; }
        static LaunchState checkingForChanges() { return {CheckingForChanges{}}; }
        static LaunchState updating(std::int64_t count) { return {Updating{count}}; }
        static LaunchState upToDate(Date at) { return {UpToDate{at}}; }
        static LaunchState outdated(FullScanReason reason, std::string message)
        {
            return {Outdated{reason, std::move(message)}};
        }

        template <class Case>
        bool is() const { return std::holds_alternative<Case>(value); }
        template <class Case>
        const Case* get() const { return std::get_if<Case>(&value); }

        friend bool operator==(const LaunchState&, const LaunchState&) = default;
    };

    using OSBuildProvider = std::function<std::string()>;
    using Environment = LaunchCoordinatorEnvironment;

    // Set once a scan has finished; without it only a saved map found in
    // the data folder is opened.
    static constexpr const char* hasCompletedScanKey = "hasCompletedScan";
    // A saved map older than this is rescanned whatever the history says.
    static constexpr std::int64_t maxAgeDays = 30;

    // `journal` null: one of its own on "com.brackwyn.journalQueue" with a
    // cap of 40000 changed folders; `updater` null: one capped at 150000
    // folders. `session` and `defaults` must outlive the coordinator.
    LaunchCoordinator(ScanSession& session, std::shared_ptr<ChangeJournal> journal,
                      std::shared_ptr<IncrementalUpdater> updater, OSBuildProvider osBuildProvider,
                      platform::UserDefaults& defaults, Environment environment = {}, QObject* parent = nullptr);
    // Cancels the road; a replay in flight ends at once.
    ~LaunchCoordinator() override;

    // A header's creation time as the whole seconds the catch-up's hard-link
    // rule takes: clamped to 0...4294967295, the fraction dropped.
    static std::uint32_t captureTime(double createdAt);
    // The kernel release, empty when it cannot be read.
    static OSBuildProvider systemOSBuild();

    // Starts the launch road when it may run; returns at once.
    void start();
    const LaunchState& state() const { return state_; }

    ChangeJournal& journal() const { return *journal_; }
    const IncrementalUpdater& updater() const { return *updater_; }

signals:
    void stateChanged();

private:
    void setState(LaunchState value);
    bool preconditionsHold() const;
    void runRoad(std::stop_token stop);
    void continueWithMap(ScanTree tree, const TreeFileHeader& header, bool interrupted, std::stop_token stop);
    void replay(const std::string& rootPath, const TreeFileHeader& header, Date savedDate,
                std::shared_ptr<ScanStore> store, std::stop_token stop);
    void sweepChangeTimes(const std::string& rootPath, const TreeFileHeader& header, Date savedDate,
                          std::shared_ptr<ScanStore> store, std::stop_token stop);
    void catchUp(const ChangeJournal::ReplayBatch& batch, const TreeFileHeader& header, Date savedDate);
    void becomeUpToDate();
    void postOutOfDateNotice(FullScanReason reason, Date savedDate);
    Date now() const;

    LaunchState state_ = LaunchState::idle();
    ScanSession& session_;
    std::shared_ptr<ChangeJournal> journal_;
    std::shared_ptr<IncrementalUpdater> updater_;
    OSBuildProvider osBuildProvider_;
    platform::UserDefaults& defaults_;
    const platform::Clock& clock_;
    std::function<void(const CrashReportEvent&)> recordEvent_;
    std::function<QUuid(std::string_view, const QUuid&)> historyUUID_;
    std::function<std::uint64_t()> currentEventID_;
    std::function<bool()> remembersLastScan_;
    // The road's cancellation; a new start drops the previous one without
    // cancelling it.
    std::stop_source catchUpTask_;
};

}  // namespace brackwyn
