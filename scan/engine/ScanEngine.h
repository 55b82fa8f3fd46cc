#pragma once

// The scan engine: given a target, it returns a stream of events while a
// traversal fills a scan store. A scan runs as three concurrent tasks behind
// the stream: the scan itself (the main pass, for the whole computer the
// graft passes over the other local volumes, then the summary), a progress
// ticker and a watcher that says when the map grew. Ending the stream from
// the consumer's side cancels all three.

#include "config/AppConfig.h"
#include "platform/Channel.h"
#include "scan/engine/ScanTypes.h"
#include "scan/engine/TraversalScanner.h"
#include "scan/engine/VolumePlan.h"
#include "scan/engine/WorkQueue.h"
#include "scan/tree/ScanStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brackwyn {

// Events of one scan; keeps the newest 64 unread events.
using ScanStream = std::shared_ptr<platform::Channel<ScanEvent>>;

class ScanServicing {
public:
    virtual ~ScanServicing() = default;
    // Both return at once; the work runs on threads the stream owns.
    virtual ScanStream scan(const ScanTarget& target) = 0;
    virtual ScanStream scan(const ScanTarget& target, std::shared_ptr<ScanStore> store) = 0;
};

class ScanEngine final : public ScanServicing {
public:
    static constexpr std::size_t streamBufferLimit = 64;
    // How long the engine's destruction waits for its scans to stop.
    static constexpr std::chrono::milliseconds defaultShutdownWait{2000};

    ScanEngine(ScanTargetType targetType, SchedulingClass qos);
    // Cancels the scans still running and waits for their threads, at most
    // the shutdown wait in all: a worker stuck in a read of a hung network
    // or user-space file system cannot hang the caller (the application at
    // quit). Such a scan's threads are left to end with the process.
    ~ScanEngine() override;
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    ScanTargetType targetType() const { return targetType_; }
    SchedulingClass qos() const { return qos_; }

    ScanStream scan(const ScanTarget& target) override;
    ScanStream scan(const ScanTarget& target, std::shared_ptr<ScanStore> store) override;

    // A fixed worker limit for every pass instead of the worker rule; for
    // benchmarks only.
    void overrideWorkerCount(std::optional<int> count) { workerOverride_ = count; }

    // --- test seams --------------------------------------------------------

    // How the progress and the store-changed tasks wait between looks: true
    // when the interval passed, false once `stop` was requested. By default
    // they sleep on the steady clock.
    using PeriodicWait = std::function<bool(std::chrono::milliseconds interval, std::stop_token stop)>;
    void setPeriodicWaits(PeriodicWait progress, PeriodicWait storeChanged);

    // Where a scan of the whole computer starts and how each pass's plan is
    // made (by default "/" and the live mount table).
    struct Topology {
        std::string wholeComputerPath = "/";
        std::function<VolumePlan(const std::string& passRoot)> plan;
    };
    void setTopology(Topology topology) { topology_ = std::move(topology); }

    // Called by a worker just before it opens each folder.
    void setBeforeOpen(TraversalScanner::BeforeOpen hook) { beforeOpen_ = std::move(hook); }

    void setShutdownWait(std::chrono::milliseconds wait) { shutdownWait_ = wait; }

private:
    struct Run;
    void pruneFinished();

    ScanTargetType targetType_;
    SchedulingClass qos_;
    std::optional<int> workerOverride_;
    PeriodicWait progressWait_;
    PeriodicWait storeChangedWait_;
    Topology topology_;
    TraversalScanner::BeforeOpen beforeOpen_;
    std::chrono::milliseconds shutdownWait_ = defaultShutdownWait;
    std::mutex runsMutex_;
    std::vector<std::shared_ptr<Run>> runs_;
};

}  // namespace brackwyn
