/*
 * Checks how memory pressure is worked out from two texts, a pressure report with "some" and
 * "full" lines and a memory listing, and how pressure sources report and stop. The first test
 * moves from the two readers to the decision that combines them. The other two drive sources, one
 * fed by hand and one obtained with a scheduler whose pending work is counted.
 */
#include "platform/MemoryPressure.h"

#include <gtest/gtest.h>

using namespace brackwyn::platform;

TEST(MemoryPressure, ReadsTheSomeAverageAndTheAvailableMemory)
{
    const std::string calm = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                             "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    // The full line carries the larger number, so a reader that took the last or highest avg10
    // would return 40 instead of 12.5.
    const std::string pressed = "some avg10=12.50 avg60=3.00 avg300=1.00 total=99\n"
                                "full avg10=40.00 avg60=0.00 avg300=0.00 total=0\n";
    const std::string justBelow = "some avg10=9.99 avg60=0.00 avg300=0.00 total=0\n"
                                  "full avg10=50.00 avg60=0.00 avg300=0.00 total=0\n";
    EXPECT_EQ(MemoryPressure::someAvg10(calm), 0.0);
    EXPECT_EQ(MemoryPressure::someAvg10(pressed), 12.5);
    EXPECT_FALSE(MemoryPressure::someAvg10("full avg10=3.00\n"));

    const std::string plenty = "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n";
    // The limit is a strict tenth of the total: 1599999 of 16000000 kB is low, exactly 1600000 is
    // not.
    const std::string scarce = "MemTotal:       16000000 kB\nMemAvailable:    1599999 kB\n";
    const std::string tenth = "MemTotal:       16000000 kB\nMemAvailable:    1600000 kB\n";
    EXPECT_EQ(MemoryPressure::isMemoryLow(plenty), false);
    EXPECT_EQ(MemoryPressure::isMemoryLow(scarce), true);
    EXPECT_EQ(MemoryPressure::isMemoryLow(tenth), false);
    EXPECT_FALSE(MemoryPressure::isMemoryLow("MemTotal: 5 kB\n"));

    struct Case {
        const char* name;
        std::optional<std::string> pressure;
        std::optional<std::string> meminfo;
        bool expected;
    };
    // A reading of 0.00 still counts as a reading, so calm overrides scarce memory, while
    // "garbage" yields none and lets the memory listing decide.
    const std::vector<Case> cases{
        {"the average decides when there is one", calm, scarce, false},
        {"10 % or more is pressure", pressed, plenty, true},
        {"only the some line counts", justBelow, scarce, false},
        {"without pressure information, the available memory", std::nullopt, scarce, true},
        {"an unreadable pressure file falls back too", std::string("garbage"), scarce, true},
        {"nothing readable is no pressure", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(MemoryPressure::isUnderPressure(c.pressure, c.meminfo), c.expected) << c.name;
}

TEST(MemoryPressure, ASimulatedSourceReportsUntilCancelled)
{
    SimulatedMemoryPressure source;
    std::vector<MemoryPressureSource::Level> seen;
    source.setHandler([&](MemoryPressureSource::Level level) { seen.push_back(level); });
    source.simulate(MemoryPressureSource::Level::warning);
    source.simulate(MemoryPressureSource::Level::critical);
    source.cancel();
    source.simulate(MemoryPressureSource::Level::warning);
    // Nothing waits before this comparison, so the handler has to run inside simulate().
    EXPECT_EQ(seen, (std::vector<MemoryPressureSource::Level>{MemoryPressureSource::Level::warning,
                                                              MemoryPressureSource::Level::critical}));
    EXPECT_TRUE(source.isCancelled());
}

TEST(MemoryPressure, TheKernelsSourcePollsOnlyWhereItHasNoTrigger)
{
    ManualScheduler scheduler;
    auto source = MemoryPressure::system(scheduler);
    // Either a trigger was accepted (nothing scheduled) or a poll waits.
    EXPECT_LE(scheduler.pendingCount(), 1u);
    source->cancel();
    // Zero must hold on both paths, so cancelling has to withdraw a waiting poll.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(source->isCancelled());
}
