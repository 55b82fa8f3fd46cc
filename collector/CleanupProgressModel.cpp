/*
 * Tracks one removal batch at a time through an id, a stop source and three values that observers
 * watch. A worker's counts enter through the closure from progressHandler, cross to the model's
 * thread and reach report, which compares ids before storing them. The three private setters are
 * the only places that signal, and they do so only when a value differs.
 */
#include "collector/CleanupProgressModel.h"

#include "platform/MainThread.h"
#include "platform/Observable.h"

#include <QPointer>

namespace brackwyn {

CleanupProgressModel::CleanupProgressModel(QObject* parent) : QObject(parent) {}

CleanupProgressModel::~CleanupProgressModel()
{
    // A worker still running stops after its item; its results find no
    // model and are dropped.
    if (task_) task_->request_stop();
}

std::optional<CleanupProgressModel::BatchId> CleanupProgressModel::currentBatch() const
{
    if (!isRunning_) return std::nullopt;
    return batch_;
}

CleanupProgressModel::BatchId CleanupProgressModel::begin()
{
    // The stop has to go out before emplace replaces the source; afterwards this model has no
    // handle left to the older worker.
    if (task_) task_->request_stop();
    task_.emplace();
    ++batch_;
    setIsRunning(true);
    setProgress(std::nullopt);
    setCancellationRequested(false);
    return batch_;
}

void CleanupProgressModel::report(BatchId batch, std::int64_t completed, std::int64_t total)
{
    if (!isRunning_ || batch != batch_) return;
    setProgress(PurgeProgress{completed, total});
}

void CleanupProgressModel::finish(BatchId batch)
{
    // Only the id is compared, so finishing the same batch twice passes here, but the second call
    // finds the values already idle and signals nothing.
    if (batch != batch_) return;
    task_.reset();
    setIsRunning(false);
    setProgress(std::nullopt);
    setCancellationRequested(false);
}

void CleanupProgressModel::requestCancellation()
{
    if (!isRunning_ || cancellationRequested_) return;
    setCancellationRequested(true);
    if (task_) task_->request_stop();
}

CleanupProgressModel::ProgressHandler CleanupProgressModel::progressHandler(BatchId batch)
{
    // The worker may outlive the model, so the closure holds a guarded pointer, not a plain this.
    QPointer<CleanupProgressModel> guard(this);
    return [guard, batch](std::int64_t completed, std::int64_t total) {
        platform::postToObject(guard, [batch, completed, total](CleanupProgressModel& model) {
            model.report(batch, completed, total);
        });
    };
}

void CleanupProgressModel::setIsRunning(bool value)
{
    if (platform::assignIfChanged(isRunning_, value)) emit isRunningChanged();
}

void CleanupProgressModel::setProgress(std::optional<PurgeProgress> value)
{
    if (platform::assignIfChanged(progress_, value)) emit progressChanged();
}

void CleanupProgressModel::setCancellationRequested(bool value)
{
    if (platform::assignIfChanged(cancellationRequested_, value)) emit cancellationRequestedChanged();
}

}  // namespace brackwyn

#include "moc_CleanupProgressModel.cpp"
