#include "session/ProjectionCoordinator.h"

#include <QThreadPool>

namespace brackwyn {

ProjectionCoordinator::ProjectionCoordinator(const platform::Clock& clock, QThreadPool* pool, QObject* parent)
    : QObject(parent), clock_(clock), pool_(pool ? pool : QThreadPool::globalInstance())
{
}

ProjectionCoordinator::~ProjectionCoordinator() = default;

void ProjectionCoordinator::report(const Request& request, Outcome outcome)
{
    if (onOutcome_) onOutcome_(request, outcome);
}

ProjectionCoordinator::Request ProjectionCoordinator::request(const ScanTarget& target, std::string path,
                                                              std::shared_ptr<ScanStore> store,
                                                              const ProjectionBudget& budget, std::uint64_t generation,
                                                              std::optional<HiddenSpaceBreakdown> hiddenSpace,
                                                              Apply apply)
{
    ++counter_;  // wraps on overflow
    Request request{counter_, target, std::move(path)};
    if (inFlight_) report(*inFlight_, Outcome::superseded);
    // The older build is not interrupted; its result fails the checks in
    // settle().
    if (task_) task_->cancel();
    inFlight_ = request;
    const auto start = clock_.monotonicNow();
    auto task = std::make_shared<BackgroundTask>();
    task_ = task;

    const Date now = clock_.now();
    QPointer<ProjectionCoordinator> guard(this);
    pool_->start([guard, request, task, store = std::move(store), budget, generation,
                  hiddenSpace = std::move(hiddenSpace), start, now, apply = std::move(apply)]() mutable {
        std::optional<FolderSnapshot> result;
        if (store && store->nodeCount() > 0) {
            // The root path is read under its own lock and released before
            // the tree is read. The build runs on a copy taken under the
            // tree lock (it shares the columns until the scan writes), so the
            // scan's workers never wait for a projection of the growing map.
            const std::string rootPath = store->rootPath();
            result = store->readTree([&](const ScanTree& tree) -> std::optional<FolderSnapshot> {
                if (tree.isEmpty()) return std::nullopt;
                return TreeProjector::snapshot(tree, request.path, rootPath, budget, generation, request.id,
                                               hiddenSpace, now);
            });
        }
        postToObject(std::move(guard), [request = std::move(request), task = std::move(task),
                                        result = std::move(result), start,
                                        apply = std::move(apply)](ProjectionCoordinator& self) mutable {
            self.settle(request, task, std::move(result), start, apply);
        });
    });
    return request;
}

void ProjectionCoordinator::settle(const Request& request, const std::shared_ptr<BackgroundTask>& task,
                                   std::optional<FolderSnapshot> result, platform::Clock::Monotonic start,
                                   const Apply& apply)
{
    if (inFlight_ != request || task->isCancelled()) return;
    inFlight_.reset();
    lastDuration_ = clock_.monotonicNow() - start;
    const bool found = result.has_value();
    const bool used = apply ? apply(std::move(result)) : false;
    report(request, !found ? Outcome::notFound : used ? Outcome::applied : Outcome::rejected);
}

void ProjectionCoordinator::cancel()
{
    if (inFlight_) report(*inFlight_, Outcome::superseded);
    if (task_) task_->cancel();
    task_.reset();
    inFlight_.reset();
}

}  // namespace brackwyn

#include "moc_ProjectionCoordinator.cpp"
