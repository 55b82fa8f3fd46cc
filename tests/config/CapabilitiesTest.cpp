/*
 * Compares whole capability records for pairs of sandbox state and channel, then checks how
 * channel names are read.
 */
#include "config/Capabilities.h"

#include <gtest/gtest.h>

using namespace brackwyn;

TEST(ProductCapabilities, Table)
{
    struct Row {
        SandboxState sandbox;
        DistributionChannel channel;
        ProductCapabilities expected;
    };
    // An unknown sandbox state gives the same result as an enabled one. The last flag follows the
    // channel alone: true for direct, false for appStore.
    const std::vector<Row> rows = {
        {SandboxState::enabled, DistributionChannel::direct, {true, false, false, true}},
        {SandboxState::disabled, DistributionChannel::direct, {false, true, true, true}},
        {SandboxState::unknown, DistributionChannel::direct, {true, false, false, true}},
        {SandboxState::disabled, DistributionChannel::appStore, {false, true, true, false}},
        {SandboxState::enabled, DistributionChannel::appStore, {true, false, false, false}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ProductCapabilities::make(r.sandbox, r.channel), r.expected);
    }
    EXPECT_EQ(distributionChannelFromRaw("appStore"), DistributionChannel::appStore);
    // Names must match in case; others give no channel rather than a default.
    EXPECT_EQ(distributionChannelFromRaw("appstore"), std::nullopt);
    EXPECT_EQ(distributionChannelFromRaw("direct"), DistributionChannel::direct);
    EXPECT_TRUE(ProductCapabilities::current().hasInAppUpdater);
}
