#pragma once

// The handle of work the session started on a worker thread: the owner
// keeps it in a field and cancels it before a replacement starts. The work
// itself runs to its end (a snapshot or index build is not interrupted);
// its result comes back to the main thread, where a cancelled handle, or
// one the owner no longer holds, makes it drop the result.

#include "platform/MainThread.h"

#include <atomic>
#include <utility>

namespace brackwyn {

class BackgroundTask {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

using platform::postToObject;

}  // namespace brackwyn
