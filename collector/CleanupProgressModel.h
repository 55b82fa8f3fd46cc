#pragma once

// The state of the cleanup run's running batch (the Collector's or a
// free-up run), which the confirmation sheet shows: whether one runs, how
// far it got, and whether the person asked it to stop. One per cleanup run,
// on the main thread.
//
// Batches are tagged: begin() gives the new batch an id, and a report or a
// finish of an older batch is dropped. Otherwise a batch replaced by a new
// one (begin() stops the old one) would, when its late finish arrives,
// reset the new batch's state while that batch still runs.
//
// The batch's stop source is the task handle: requestCancellation() stops
// the worker after the item in hand.

#include "removal/PurgeRecords.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace brackwyn {

class CleanupProgressModel final : public QObject {
    Q_OBJECT
public:
    using BatchId = std::uint64_t;
    // Callable from any thread.
    using ProgressHandler = std::function<void(std::int64_t completed, std::int64_t total)>;

    explicit CleanupProgressModel(QObject* parent = nullptr);
    ~CleanupProgressModel() override;

    bool isRunning() const { return isRunning_; }
    const std::optional<PurgeProgress>& progress() const { return progress_; }
    bool cancellationRequested() const { return cancellationRequested_; }
    // The running batch's stop source; absent between batches.
    const std::optional<std::stop_source>& task() const { return task_; }
    // The running batch, if any.
    std::optional<BatchId> currentBatch() const;

    // Stops the batch still held, then starts a new one: running, no
    // progress, no stop asked. Its worker takes task()'s token.
    BatchId begin();
    // Ignored unless `batch` is the running one.
    void report(BatchId batch, std::int64_t completed, std::int64_t total);
    // Ends `batch` when it is the running one; an older batch's finish is
    // dropped.
    void finish(BatchId batch);
    // Only while running and not yet asked: asks the worker to stop after
    // the item in hand.
    void requestCancellation();

    // Hands each report to the main thread, one post per report, for
    // `batch`; dropped once the model is gone.
    ProgressHandler progressHandler(BatchId batch);

signals:
    void isRunningChanged();
    void progressChanged();
    void cancellationRequestedChanged();

private:
    void setIsRunning(bool value);
    void setProgress(std::optional<PurgeProgress> value);
    void setCancellationRequested(bool value);

    bool isRunning_ = false;
    std::optional<PurgeProgress> progress_;
    bool cancellationRequested_ = false;
    std::optional<std::stop_source> task_;
    BatchId batch_ = 0;
};

}  // namespace brackwyn
