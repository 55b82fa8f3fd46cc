/*
 * Limits how often a scan's progress reaches the views. publish either writes a value straight
 * through setProgress or parks it in pending_, from where one scheduled task writes it later. Both
 * paths compare with the newest value seen, parked or published. flush and reset first cancel that
 * task, one to publish the parked value at once, the other to drop it.
 */
#include "session/ScanProgressModel.h"

#include <QPointer>

#include <algorithm>

namespace brackwyn {

ScanProgressModel::ScanProgressModel(std::int64_t intervalMs, platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), minInterval_(std::max<std::int64_t>(intervalMs, 0)),
      lastChangeAt_(scheduler.clock().bootTimeNow()), scheduler_(scheduler)
{
}

ScanProgressModel::~ScanProgressModel()
{
    cancelFlush();
}

void ScanProgressModel::setIsStalled(bool value)
{
    if (isStalled_ == value) return;
    isStalled_ = value;
    emit isStalledChanged(value);
}

void ScanProgressModel::setProgress(ScanProgress value)
{
    if (progress_ == value) return;
    progress_ = std::move(value);
    emit progressChanged();
}

void ScanProgressModel::publish(ScanProgress value)
{
    const ScanProgress& reference = pending_ ? *pending_ : progress_;
    // Values from the engine's ticker can overtake each other on the way;
    // an older one must not move the display backwards.
    if (reference.elapsedSeconds > value.elapsedSeconds) return;

    const auto now = scheduler_.clock().bootTimeNow();
    // Movement counts on arrival: the stall clock restarts here even when the value itself is held
    // back.
    if (value.filesCount != reference.filesCount || value.directoriesCount != reference.directoriesCount) {
        lastChangeAt_ = now;
        setIsStalled(false);
    }

    if (lastPublishedAt_) {
        const auto since = now - *lastPublishedAt_;
        // With an interval of 100 ms and a publication 30 ms ago, the value is parked and the
        // flush is due in 70 ms; a newer value arriving before then replaces it.
        if (since < minInterval_) {
            pending_ = std::move(value);
            scheduleFlush(minInterval_ - since);
            return;
        }
    }
    pending_.reset();
    lastPublishedAt_ = now;
    setProgress(std::move(value));
}

void ScanProgressModel::scheduleFlush(std::chrono::nanoseconds delay)
{
    // A flush already scheduled publishes whatever is pending when it runs.
    if (flushTask_) return;
    QPointer<ScanProgressModel> guard(this);
    // Rounded up, so 69.2 ms becomes 70 and the flush does not run early.
    flushTask_ = scheduler_.schedule(std::chrono::ceil<std::chrono::milliseconds>(delay), [guard] {
        if (guard) guard->runFlush();
    });
}

void ScanProgressModel::runFlush()
{
    flushTask_.reset();
    if (!pending_) return;
    ScanProgress value = std::move(*pending_);
    pending_.reset();
    lastPublishedAt_ = scheduler_.clock().bootTimeNow();
    setProgress(std::move(value));
}

void ScanProgressModel::cancelFlush()
{
    if (!flushTask_) return;
    scheduler_.cancel(*flushTask_);
    flushTask_.reset();
}

void ScanProgressModel::flush()
{
    cancelFlush();
    runFlush();
}

void ScanProgressModel::reset()
{
    cancelFlush();
    pending_.reset();
    // Lets the next value through at once, whatever the interval.
    lastPublishedAt_.reset();
    setProgress(ScanProgress{});
    setIsStalled(false);
    lastChangeAt_ = scheduler_.clock().bootTimeNow();
}

}  // namespace brackwyn

#include "moc_ScanProgressModel.cpp"
