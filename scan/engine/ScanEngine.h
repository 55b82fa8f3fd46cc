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
#include "scan/engine/WorkQueue.h"
#include "scan/tree/ScanStore.h"

#include <memory>
#include <mutex>
#include <optional>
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

    ScanEngine(ScanTargetType targetType, SchedulingClass qos);
    // Cancels the scans still running and waits for their threads.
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

private:
    struct Run;
    void pruneFinished();

    ScanTargetType targetType_;
    SchedulingClass qos_;
    std::optional<int> workerOverride_;
    std::mutex runsMutex_;
    std::vector<std::shared_ptr<Run>> runs_;
};

}  // namespace brackwyn
