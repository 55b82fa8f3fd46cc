#pragma once

// A serial queue with a thread of its own: work runs one item at a time in
// submission order, timers fire on the same thread, and one descriptor can
// be watched so that its readiness is handled there too. A component whose
// state lives "on its queue" touches that state only from work run here, so
// it needs no lock of its own.
//
// The thread waits in poll() on an eventfd (new work), the watched
// descriptor and the next timer's due time.

#include "platform/Clock.h"
#include "platform/UniqueFd.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brackwyn::platform {

class SerialQueue final : public Scheduler {
public:
    // `label` names the queue; its first 15 bytes name the thread.
    explicit SerialQueue(std::string label);
    // Runs the work already queued and drops pending timers; the thread
    // ends after that (waited for, unless this runs on the queue itself).
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues `work`; returns at once. Work queued after the queue began
    // shutting down is dropped.
    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it; runs it inline when called
    // on the queue.
    void sync(const std::function<void()>& work);
    // Whether the caller runs on this queue.
    bool isCurrent() const;
    // Stops the process when the caller does not run on this queue: the
    // precondition of every entry point that keeps its state here.
    void requireCurrent() const;

    // Scheduler: `task` runs on the queue once `delay` has passed.
    const Clock& clock() const override { return Clock::system(); }
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;

    // Calls `onReadable` on the queue whenever `fd` has data or an error,
    // until the watch is replaced or cleared. Queue only. The descriptor
    // stays the caller's; clear the watch before closing it.
    void watchDescriptor(int fd, std::function<void()> onReadable);
    void clearDescriptorWatch();

private:
    // Everything the thread touches. The thread holds it too, so that a
    // queue whose last owner lets go of it from a task on the queue itself
    // can end without joining its own thread.
    struct Core;
    std::string label_;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace brackwyn::platform
