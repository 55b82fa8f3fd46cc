#pragma once

// One process-wide serial queue for blocking file-system work (the
// incremental updates). Bodies run one after another in submission order on
// the queue's own thread; cancellation is cooperative: a body asks
// `isCancelled()` between units of work and finishes early on its own.

#include "config/Locks.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace brackwyn {

class BlockingWorkQueue {
public:
    using IsCancelled = std::function<bool()>;

    static BlockingWorkQueue& shared();

    // The queue's name, as its thread is named.
    static constexpr const char* label = "com.brackwyn.incremental-updates";

    // Queues `body` and returns a future of its result (or its exception).
    // A stop requested on `stop`, before or while the body runs, makes the
    // body's isCancelled() return true from then on; the body still runs.
    template <typename Body>
    auto submit(std::stop_token stop, Body body) -> std::future<std::invoke_result_t<Body&, const IsCancelled&>>
    {
        using Result = std::invoke_result_t<Body&, const IsCancelled&>;
        struct Job {
            std::shared_ptr<AtomicValue<bool>> flag = std::make_shared<AtomicValue<bool>>(false);
            std::optional<std::stop_callback<std::function<void()>>> onStop;
            std::promise<Result> promise;
        };
        auto job = std::make_shared<Job>();
        // Registered before queuing: a token that is already stopped sets the
        // flag at once, so the body's first check sees it.
        job->onStop.emplace(stop, std::function<void()>([flag = job->flag] {
                                flag->store(true, AtomicOrdering::releasing);
                            }));
        auto future = job->promise.get_future();
        enqueue([job, body = std::move(body)]() mutable {
            const IsCancelled isCancelled = [flag = job->flag] { return flag->load(AtomicOrdering::acquiring); };
            try {
                if constexpr (std::is_void_v<Result>) {
                    body(isCancelled);
                    job->onStop.reset();
                    job->promise.set_value();
                } else {
                    Result result = body(isCancelled);
                    job->onStop.reset();
                    job->promise.set_value(std::move(result));
                }
            } catch (...) {
                job->onStop.reset();
                job->promise.set_exception(std::current_exception());
            }
        });
        return future;
    }

    // Runs `body` on the queue while the calling thread waits, and returns
    // its result or rethrows its exception. Never call it on the main thread.
    template <typename Body>
    auto run(std::stop_token stop, Body body)
    {
        return submit(std::move(stop), std::move(body)).get();
    }

private:
    BlockingWorkQueue() = default;
    void enqueue(std::function<void()> work);
    void loop();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> work_;
    std::once_flag started_;
};

}  // namespace brackwyn
