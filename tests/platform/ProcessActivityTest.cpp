#include "platform/ProcessActivity.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace brackwyn::platform;

// Here there is normally no system bus: every call succeeds and nothing is
// held. With one, the lock is asked for and let go again; a reply that
// lands after the end (or after the inhibitor is gone) is closed at once.
TEST(ProcessActivity, BeginAndEndSucceedWithOrWithoutALoginManager)
{
    auto activity = ProcessActivity::loginManager();
    const auto first = activity->begin("Brackwyn filesystem scan of tests");
    const auto second = activity->begin("Brackwyn filesystem scan of tests");
    EXPECT_NE(first, second);
    activity->end(first);
    activity->end(first);
    activity->end(12345);
    QCoreApplication::processEvents();
    activity.reset();
    QCoreApplication::processEvents();
}
