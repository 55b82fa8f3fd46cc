#pragma once

// Carries the progress of the scan on screen to the views at a bounded
// rate. The engine reports many times a second; the model publishes at most
// one value per interval, keeps the newest value that arrives in between
// and publishes it once the interval has passed. It also remembers when the
// file and folder counts last moved, so the session's stall watchdog can
// flag a scan that stopped advancing (a permission prompt left open, a hung
// network mount).
//
// Instants are read from the boot clock, which keeps counting while the
// computer sleeps. Everything runs on the main thread.

#include "platform/Clock.h"
#include "scan/engine/ScanTypes.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>

namespace brackwyn {

class ScanProgressModel : public QObject {
    Q_OBJECT

public:
    // A negative interval counts as 0 (every value published at once). The
    // scheduler runs the held-back publication and must outlive the model.
    ScanProgressModel(std::int64_t intervalMs, platform::Scheduler& scheduler, QObject* parent = nullptr);
    ~ScanProgressModel() override;

    const ScanProgress& progress() const { return progress_; }
    bool isStalled() const { return isStalled_; }
    // Written by the session's stall watchdog; notifies only on a change.
    void setIsStalled(bool value);
    std::chrono::milliseconds minInterval() const { return minInterval_; }
    platform::Clock::BootTime lastChangeAt() const { return lastChangeAt_; }
    const std::optional<ScanProgress>& pending() const { return pending_; }

    // Offers a new value: dropped when older (by elapsed time) than the
    // newest one seen, published now or held for the rest of the interval.
    void publish(ScanProgress value);
    // Publishes the held-back value now, if there is one.
    void flush();
    // Back to the empty state; a held-back value is never published.
    void reset();

signals:
    void progressChanged();
    void isStalledChanged(bool isStalled);

private:
    void setProgress(ScanProgress value);
    void scheduleFlush(std::chrono::nanoseconds delay);
    void cancelFlush();
    void runFlush();

    ScanProgress progress_;
    bool isStalled_ = false;
    std::optional<ScanProgress> pending_;
    std::optional<platform::Clock::BootTime> lastPublishedAt_;
    std::optional<platform::Scheduler::TaskId> flushTask_;
    std::chrono::milliseconds minInterval_;
    platform::Clock::BootTime lastChangeAt_;
    platform::Scheduler& scheduler_;
};

}  // namespace brackwyn
