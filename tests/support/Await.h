#pragma once

// Waits on the event loop (which runs the main-thread steps of the code
// under test) until a future has its answer, and returns it; a cancelled
// future fails the test.

#include <QFuture>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace brackwyn::testing {

template <typename T>
T await(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30'000));
    EXPECT_FALSE(future.isCanceled());
    return future.result();
}

// Runs the event loop until `condition` holds; false after `ms`.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 30'000)
{
    return QTest::qWaitFor(condition, ms);
}

}  // namespace brackwyn::testing
