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

// Runs the event loop until `condition` holds; false after 30 seconds.
inline bool waitUntil(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30'000); }

}  // namespace brackwyn::testing
