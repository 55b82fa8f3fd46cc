#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <utility>
#include <vector>

using namespace brackwyn::platform;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread)
{
    SerialQueue queue("test.serial");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    bool onQueue = false;
    bool nestedRanInline = false;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        // sync from the queue itself runs at once instead of waiting for
        // itself.
        queue.sync([&] { nestedRanInline = true; });
    });
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(nestedRanInline);
    EXPECT_FALSE(queue.isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, TimersFireOnTheQueueInDueOrderUnlessCancelled)
{
    SerialQueue queue("test.timers");
    std::vector<int> fired;
    std::promise<void> last;
    // Scheduled from one task on the queue: none comes due before the task
    // ends, so the cancel catches its timer however late it runs, and the
    // others are far enough apart that only their due times order them.
    queue.sync([&] {
        queue.schedule(100ms, [&] {
            fired.push_back(3);
            last.set_value();
        });
        const auto dropped = queue.schedule(5ms, [&] { fired.push_back(99); });
        queue.schedule(50ms, [&] { fired.push_back(2); });
        queue.schedule(0ms, [&] { fired.push_back(queue.isCurrent() ? 1 : -1); });
        queue.cancel(dropped);
    });
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    queue.sync([] {});
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, ReadsAWatchedDescriptorOnTheQueue)
{
    SerialQueue queue("test.fd");
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::promise<std::uint64_t> got;
    queue.sync([&] {
        queue.watchDescriptor(fd, [&] {
            std::uint64_t value = 0;
            if (::read(fd, &value, sizeof value) == sizeof value) {
                queue.clearDescriptorWatch();
                got.set_value(value);
            }
        });
    });
    const std::uint64_t seven = 7;
    ASSERT_EQ(::write(fd, &seven, sizeof seven), static_cast<ssize_t>(sizeof seven));
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), 7u);
    queue.sync([] {});
    ::close(fd);
}

TEST(SerialQueue, MayBeReleasedByItsOwnWork)
{
    // An owner whose last reference goes away in a task on the queue (a
    // monitor released from its own callback) must not wait for itself, and
    // the call that handed the task over must not touch the queue once the
    // task may have run: the queue can be gone by then. The window is short,
    // so each way of handing work over is tried many times.
    using Submit = std::function<void(SerialQueue&, std::function<void()>)>;
    const std::vector<std::pair<const char*, Submit>> ways{
        {"async", [](SerialQueue& q, std::function<void()> work) { q.async(std::move(work)); }},
        {"sync from another thread", [](SerialQueue& q, std::function<void()> work) { q.sync(work); }},
        {"timer due at once", [](SerialQueue& q, std::function<void()> work) { q.schedule(0ms, std::move(work)); }},
    };
    for (const auto& [way, submit] : ways) {
        SCOPED_TRACE(way);
        for (int round = 0; round < 50; ++round) {
            auto queue = std::make_shared<SerialQueue>("test.self");
            std::promise<void> released;
            SerialQueue* raw = queue.get();
            submit(*raw, [q = std::move(queue), &released]() mutable {
                q.reset();
                released.set_value();
            });
            ASSERT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
        }
    }
}
