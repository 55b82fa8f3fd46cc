#pragma once

// Turns a request to show one folder of one map into a folder snapshot for
// the canvas without blocking the main thread, and lets only the newest
// request of a burst reach the screen. The snapshot is built on a worker of
// a thread pool from a copy of the tree taken under the store's tree lock
// (the copy shares the columns until the scan writes to them), so the scan's
// workers never wait while a growing map is projected; back on the main
// thread the result is applied only when its request is still the one in
// flight.
// How long the last whole exchange took (queueing, the locked build, the hop
// back) is kept, so the live preview of a growing map slows down by itself
// when projecting gets expensive.

#include "platform/Clock.h"
#include "scan/engine/ScanTypes.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "scan/tree/ScanStore.h"
#include "scan/tree/TreeProjector.h"
#include "session/BackgroundTask.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QThreadPool;

namespace brackwyn {

class ProjectionCoordinator : public QObject {
    Q_OBJECT

public:
    struct Request {
        std::uint64_t id = 0;
        ScanTarget target = ScanTarget::thisMac();
        std::string path;
        friend bool operator==(const Request&, const Request&) = default;
    };

    enum class Outcome { applied, notFound, rejected, superseded };

    // Receives the snapshot (none when the path is not in the map) on the
    // main thread; answers whether it used it.
    using Apply = std::function<bool(std::optional<FolderSnapshot>)>;
    using OnOutcome = std::function<void(const Request&, Outcome)>;

    // `clock` times the exchanges; `pool` null: the global pool.
    explicit ProjectionCoordinator(const platform::Clock& clock = platform::Clock::system(),
                                   QThreadPool* pool = nullptr, QObject* parent = nullptr);
    // The task of a request still building finds the coordinator gone and
    // drops its result.
    ~ProjectionCoordinator() override;

    // Supersedes the request in flight, if any, and starts this one.
    Request request(const ScanTarget& target, std::string path, std::shared_ptr<ScanStore> store,
                    const ProjectionBudget& budget, std::uint64_t generation,
                    std::optional<HiddenSpaceBreakdown> hiddenSpace, Apply apply);
    // Abandons the request in flight, if any.
    void cancel();

    bool isProjecting() const { return inFlight_.has_value(); }
    const std::optional<Request>& inFlight() const { return inFlight_; }
    std::chrono::nanoseconds lastDuration() const { return lastDuration_; }
    const OnOutcome& onOutcome() const { return onOutcome_; }
    void setOnOutcome(OnOutcome callback) { onOutcome_ = std::move(callback); }

private:
    void settle(const Request& request, const std::shared_ptr<BackgroundTask>& task,
                std::optional<FolderSnapshot> result, platform::Clock::Monotonic start, const Apply& apply);
    void report(const Request& request, Outcome outcome);

    std::optional<Request> inFlight_;
    std::chrono::nanoseconds lastDuration_{0};
    OnOutcome onOutcome_;
    std::shared_ptr<BackgroundTask> task_;
    std::uint64_t counter_ = 0;
    const platform::Clock& clock_;
    QThreadPool* pool_;
};

}  // namespace brackwyn
