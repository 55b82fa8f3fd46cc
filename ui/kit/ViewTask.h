#pragma once

// A delayed step of a view (the next quip, the next elapsed second, a
// delayed appearance): one pending task at a time on an injectable
// scheduler, cancelled when replaced, when cancelled and when the view goes
// away. Views are tested on a manual scheduler; without one a task runs on
// a Qt timer of the view's thread.

#include "platform/Clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace brackwyn {

class ViewTask {
public:
    // `scheduler` may be null: then Qt timers on `owner`'s thread serve.
    ViewTask(platform::Scheduler* scheduler, QObject* owner);
    ~ViewTask();
    ViewTask(const ViewTask&) = delete;
    ViewTask& operator=(const ViewTask&) = delete;

    // Runs `step` after `delay` unless cancelled first; a pending step is
    // dropped.
    void start(std::chrono::milliseconds delay, std::function<void()> step);
    void cancel();
    bool isPending() const { return id_.has_value(); }
    const platform::Clock& clock() const { return scheduler_->clock(); }
    platform::Scheduler& scheduler() const { return *scheduler_; }

private:
    std::unique_ptr<platform::Scheduler> own_;
    platform::Scheduler* scheduler_;
    std::optional<platform::Scheduler::TaskId> id_;
};

}  // namespace brackwyn
