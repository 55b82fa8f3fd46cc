/*
 * Holds at most one delayed step, using the stored task id both as the pending flag and as the
 * cancel handle.
 */
#include "ui/kit/ViewTask.h"

namespace brackwyn {

ViewTask::ViewTask(platform::Scheduler* scheduler, QObject* owner)
    : own_(scheduler ? nullptr : std::make_unique<platform::QtScheduler>(owner)),
      scheduler_(scheduler ? scheduler : own_.get())
{
}

ViewTask::~ViewTask() { cancel(); }

void ViewTask::start(std::chrono::milliseconds delay, std::function<void()> step)
{
    cancel();
    id_ = scheduler_->schedule(delay, [this, step = std::move(step)] {
        // Cleared first, so a step that calls start() again keeps its new id.
        id_.reset();
        step();
    });
}

void ViewTask::cancel()
{
    if (!id_) return;
    scheduler_->cancel(*id_);
    id_.reset();
}

}  // namespace brackwyn
