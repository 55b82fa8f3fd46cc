// The gate behind the rules: whatever the rules treat as a system folder,
// and whatever they would offer for cleanup inside one, the gate refuses.

#include "model/DevBloatFilter.h"
#include "removal/PathSafetyValidator.h"
#include "rules/CleanupEligibility.h"
#include "rules/HighlightIndexer.h"

#include <gtest/gtest.h>

#include <set>

namespace brackwyn {
namespace {

namespace Gate = PathSafetyValidator;
using platform::ProtectedPlaces::Layout;
using platform::ProtectedPlaces::Person;

TEST(GateAndRules, EverySystemRootNameOfThisSystemIsRefused)
{
    const Gate::Places places(platform::ProtectedPlaces::table(Person::below("/home/alice", 1000), Layout::linuxDesktop));
    // The names of the other layout's roots are judged by its own rules.
    const std::set<std::string> otherLayout{"system", "cores", "private", "volumes"};
    int checked = 0;
    for (const std::string& name : HighlightIndexer::systemRootNames()) {
        if (otherLayout.contains(name)) continue;
        ++checked;
        for (const std::string& path : {"/" + name, "/" + name + "/item"}) {
            const auto result = Gate::validate(path, places);
            ASSERT_FALSE(result.has_value()) << path;
            EXPECT_EQ(result.error().refusal, PathSafetyRefusal::systemCriticalPath) << path;
            EXPECT_TRUE(Gate::isProtectedLocation(path, places)) << path;
        }
    }
    EXPECT_GE(checked, 16);
}

TEST(GateAndRules, AnOldSystemLogIsNeitherOfferedNorLetGo)
{
    const platform::ManualClock clock(platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)));
    DiskNode log = DiskNode::item("/var/log/syslog.4.gz", "syslog.4.gz");
    log.setSize(4096).setModifiedDate(clock.now() - std::chrono::hours(24 * 90));
    const FreeUpCandidate candidate{log, DevBloatFilter::logs, cleanupMetadata(DevBloatFilter::logs)};
    ASSERT_EQ(candidate.metadata.tier, CleanupTier::a);
    // The rules do not offer it (it lies in a system place) ...
    EXPECT_FALSE(CleanupEligibilityEvaluator::isTierAEligible(candidate, clock));
    // ... and the gate would not let it go.
    const auto result = Gate::validate(log.path());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (PathSafetyError{PathSafetyRefusal::systemCriticalPath, "/var/log/syslog.4.gz", {}}));
}

}  // namespace
}  // namespace brackwyn
