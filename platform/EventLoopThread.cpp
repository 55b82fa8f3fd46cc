#include "platform/EventLoopThread.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace brackwyn::platform {

namespace {

// The loop's own object lives on the thread's stack, so that it and its
// children (network managers, watchers) are destroyed there, after the loop
// has ended and after posting has been shut off.
class LoopThread final : public QThread {
public:
    LoopThread(std::shared_ptr<detail::ExecutorCore> core, std::condition_variable& started)
        : core_(std::move(core)), started_(started)
    {
    }

protected:
    void run() override
    {
        QObject context;
        {
            // Signalled under the lock: the starting thread cannot see the
            // context, return and free the condition variable (it lives on
            // its stack) before the signal is done.
            std::lock_guard lock(core_->mutex);
            core_->context = &context;
            started_.notify_all();
        }
        exec();
        std::lock_guard lock(core_->mutex);
        core_->context = nullptr;
    }

private:
    std::shared_ptr<detail::ExecutorCore> core_;
    std::condition_variable& started_;
};

}  // namespace

Executor Executor::onThreadOf(QObject* context)
{
    auto core = std::make_shared<detail::ExecutorCore>();
    core->context = context;
    return Executor(std::move(core));
}

bool Executor::post(std::function<void()> work) const
{
    if (!core_) return false;
    // Posting under the lock: the thread takes the context away under the
    // same lock before destroying it.
    std::unique_lock lock(core_->mutex);
    if (!core_->context) {
        lock.unlock();
        return false;
    }
    QMetaObject::invokeMethod(core_->context, std::move(work), Qt::QueuedConnection);
    return true;
}

bool Executor::isCurrent() const
{
    if (!core_) return false;
    std::lock_guard lock(core_->mutex);
    return core_->context && core_->context->thread() == QThread::currentThread();
}

QObject* Executor::context() const
{
    if (!core_) return nullptr;
    std::lock_guard lock(core_->mutex);
    return core_->context;
}

EventLoopThread::EventLoopThread(const std::string& name) : core_(std::make_shared<detail::ExecutorCore>())
{
    std::condition_variable started;
    auto* thread = new LoopThread(core_, started);
    thread->setObjectName(QString::fromStdString(name.substr(0, 15)));
    thread_ = thread;
    std::unique_lock lock(core_->mutex);
    thread_->start();
    started.wait(lock, [&] { return core_->context != nullptr; });
}

EventLoopThread::~EventLoopThread()
{
    if (QThread::currentThread() == thread_) {
        // Joining itself would never end; the owner let go of it on its
        // own thread, which its callers are written never to do.
        std::fputs("EventLoopThread destroyed on its own thread\n", stderr);
        std::abort();
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->context = nullptr;
    }
    thread_->quit();
    thread_->wait();
    // The thread's last step was to take the context away under the lock:
    // taking the lock once more after the wait orders that step before
    // whatever frees the shared core later, on any thread, in a way a race
    // detector sees too (the wait itself happens inside Qt).
    { std::lock_guard lock(core_->mutex); }
    delete thread_;
}

}  // namespace brackwyn::platform
