/*
 * Checks an atomic value, a lock-guarded value and the shared work queue. The atomic checks run on
 * one thread and pin down what each operation returns; the others use real threads and compare
 * counts, flags and order once the work is joined. Bodies capture the test's locals by reference,
 * so the tests wait with run, get or a join before those locals go away.
 */
#include "config/BlockingWorkQueue.h"
#include "config/Locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

TEST(AtomicValue, Operations)
{
    AtomicValue<int> v(5);
    // A failed exchange stores nothing and hands back the value it found: 4 is not 5, so the
    // result carries 5 and the value stays 5.
    auto miss = v.compareExchange(4, 9, AtomicOrdering::relaxed);
    EXPECT_FALSE(miss.exchanged);
    EXPECT_EQ(miss.original, 5);
    EXPECT_EQ(v.load(AtomicOrdering::relaxed), 5);
    auto hit = v.compareExchange(5, 9, AtomicOrdering::sequentiallyConsistent);
    EXPECT_TRUE(hit.exchanged);
    EXPECT_EQ(hit.original, 5);
    EXPECT_EQ(v.load(), 9);

    // INT64_MAX plus 1 must come out as INT64_MIN; a plain signed addition would be undefined
    // behaviour here.
    AtomicValue<std::int64_t> big(INT64_MAX);
    const auto wrapped = big.wrappingAdd(1, AtomicOrdering::acquiringAndReleasing);
    EXPECT_EQ(wrapped.oldValue, INT64_MAX);
    EXPECT_EQ(wrapped.newValue, INT64_MIN);
    EXPECT_EQ(big.load(), INT64_MIN);

    AtomicValue<bool> flag(false);
    EXPECT_FALSE(flag.exchange(true, AtomicOrdering::acquiring));
    EXPECT_TRUE(flag.exchange(true, AtomicOrdering::releasing));
}

TEST(Locked, ThrowingBodyReleasesTheLockAndCountsStayExact)
{
    Locked<std::vector<int>> values;
    EXPECT_THROW(values.withLock([](std::vector<int>&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
    // Gets in only if the throw above let go of the lock.
    values.withLock([](std::vector<int>& v) { v.push_back(1); });

    Locked<long> counter(0);
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) counter.withLock([](long& c) { ++c; });
        });
    // Destroying a jthread joins it, so all 8 × 10000 increments are done before the count is
    // read.
    threads.clear();
    EXPECT_EQ(counter.withLock([](const long& c) { return c; }), 80000);
    EXPECT_EQ(values.withLock([](const std::vector<int>& v) { return v.size(); }), 1u);
}

TEST(BlockingWorkQueue, AlreadyCancelledCallerStillRunsTheBodyOnce)
{
    std::stop_source stop;
    stop.request_stop();
    int runs = 0;
    const bool firstCheck = BlockingWorkQueue::shared().run(stop.get_token(), [&](const auto& isCancelled) {
        ++runs;
        return isCancelled();
    });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(firstCheck);
}

// A stop requested while the body runs is what its checks report: the body
// below polls until it sees the stop, and gives up (reporting that it never
// saw it) only after a deadline, so a lost cancellation fails the test
// instead of hanging it. The caller's future is ready only once the body
// has returned.
TEST(BlockingWorkQueue, CancellationDuringTheBodyIsSeenAndRunWaits)
{
    std::stop_source stop;
    // Two latches fix the order: the body takes its first check before the stop is requested, and
    // starts polling only after it.
    std::latch started(1);
    std::latch stopRequested(1);
    std::atomic<bool> finished{false};
    auto future = BlockingWorkQueue::shared().submit(stop.get_token(), [&](const auto& isCancelled) {
        const bool before = isCancelled();
        started.count_down();
        stopRequested.wait();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool seen = false;
        while (!(seen = isCancelled()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        finished = true;
        return std::pair{before, seen};
    });
    started.wait();
    // Holds without a race, because the body cannot pass stopRequested until the test counts it
    // down.
    EXPECT_FALSE(finished);
    stop.request_stop();
    stopRequested.count_down();
    const auto [before, seen] = future.get();
    EXPECT_FALSE(before) << "nothing was cancelled when the body began";
    EXPECT_TRUE(seen) << "the stop never reached the body's checks";
    EXPECT_TRUE(finished);
}

TEST(BlockingWorkQueue, ErrorsReachTheCallerAndBodiesNeverOverlap)
{
    EXPECT_THROW(BlockingWorkQueue::shared().run({}, [](const auto&) -> int { throw std::logic_error("bad"); }),
                 std::logic_error);

    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::vector<int> order;
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 6; ++i) {
        futures.push_back(BlockingWorkQueue::shared().submit({}, [&, i](const auto&) {
            const int now = ++active;
            int seen = maxActive.load();
            // Raises the maximum without a lock; a failed exchange reloads `seen`, so the loop
            // ends once another body has stored as much.
            while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(2ms);
            // A plain vector with no lock of its own: the push relies on the queue running one
            // body at a time.
            order.push_back(i);
            --active;
        }));
    }
    for (auto& f : futures) f.get();
    EXPECT_EQ(maxActive.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}
