// The owner's authentication: the one-minute reuse on a clock that counts
// suspend, the single retry after an interrupted prompt, and the three
// results, with a scripted authenticator and a manual scheduler.

#include "removal/AccessPreflight.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using Outcome = platform::OwnerAuthenticator::Outcome;
using Kind = AuthorizationResult::Kind;

// Keeps every request until the test answers it, oldest first.
class ScriptedAuthenticator final : public platform::OwnerAuthenticator {
public:
    void authenticate(const std::string& reason, std::function<void(Answer)> reply) override
    {
        reasons.push_back(reason);
        pending.push_back(std::move(reply));
    }

    void answer(Outcome outcome, std::string message = {})
    {
        ASSERT_FALSE(pending.empty());
        auto reply = std::move(pending.front());
        pending.pop_front();
        reply({outcome, std::move(message)});
    }

    std::vector<std::string> reasons;
    std::deque<std::function<void(Answer)>> pending;
};

class AccessPreflightTest : public ::testing::Test {
protected:
    // Starts a call; the returned slot fills when the call finishes.
    std::shared_ptr<std::vector<AuthorizationResult>> ask(const std::string& reason = "Authorize cleanup of 2 GB")
    {
        auto results = std::make_shared<std::vector<AuthorizationResult>>();
        preflight->authorize(reason, [results](AuthorizationResult result) { results->push_back(std::move(result)); });
        return results;
    }

    // One successful authentication at the current time.
    void authenticateOnce()
    {
        const auto results = ask();
        authenticator.answer(Outcome::authenticated);
        ASSERT_EQ(*results, std::vector{AuthorizationResult::authorized()});
    }

    std::size_t prompts() const { return authenticator.reasons.size(); }

    ScriptedAuthenticator authenticator;
    platform::ManualScheduler scheduler;
    std::optional<AccessPreflight> preflight{std::in_place, authenticator, scheduler};
};

TEST_F(AccessPreflightTest, ASuccessIsReusedForJustUnderAMinuteForAnyReason)
{
    EXPECT_EQ(preflight->lastSuccess(), std::nullopt);
    authenticateOnce();
    const auto first = preflight->lastSuccess();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(authenticator.reasons, std::vector<std::string>{"Authorize cleanup of 2 GB"});

    scheduler.advance(30s);
    EXPECT_EQ(*ask("Delete 3 items from the Trash"), std::vector{AuthorizationResult::authorized()});
    scheduler.advance(29s);
    EXPECT_EQ(*ask(), std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(prompts(), 1u);
    EXPECT_EQ(preflight->lastSuccess(), first);  // reuse does not move the instant

    scheduler.advance(1s);  // 60 s after the success
    const auto again = ask();
    EXPECT_EQ(prompts(), 2u);
    EXPECT_TRUE(again->empty());
    authenticator.answer(Outcome::authenticated);
    EXPECT_EQ(*again, std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(*preflight->lastSuccess() - *first, 60s);
}

TEST_F(AccessPreflightTest, TimeAsleepCountsTowardsTheMinute)
{
    authenticateOnce();
    scheduler.manualClock().suspend(30s);
    scheduler.advance(29s);
    EXPECT_EQ(*ask(), std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(prompts(), 1u);
    scheduler.manualClock().suspend(1s);
    const auto afterSleep = ask();
    EXPECT_EQ(prompts(), 2u);
    authenticator.answer(Outcome::refused);
    EXPECT_EQ(*afterSleep, std::vector{AuthorizationResult::denied()});
}

TEST_F(AccessPreflightTest, OverlappingCallsEachAskAndADenialKeepsTheSuccess)
{
    const auto first = ask();
    const auto second = ask("Delete 1 item from the Trash");
    EXPECT_EQ(prompts(), 2u);
    authenticator.answer(Outcome::authenticated);
    const auto remembered = preflight->lastSuccess();
    scheduler.advance(5s);
    authenticator.answer(Outcome::refused);
    EXPECT_EQ(*first, std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(*second, std::vector{AuthorizationResult::denied()});
    EXPECT_EQ(preflight->lastSuccess(), remembered);
    EXPECT_EQ(*ask(), std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(prompts(), 2u);
}

TEST_F(AccessPreflightTest, AnInterruptedFirstPromptIsShownOnceMoreAfterFourTenthsOfASecond)
{
    struct Row {
        Outcome second;
        AuthorizationResult expected;
    };
    const Row rows[] = {
        {Outcome::authenticated, AuthorizationResult::authorized()},
        {Outcome::refused, AuthorizationResult::denied()},
        {Outcome::interrupted, AuthorizationResult::denied()},
        {Outcome::unavailable, AuthorizationResult::unavailable("Authentication isn't available on this computer.")},
    };
    for (const Row& row : rows) {
        ScriptedAuthenticator fresh;
        platform::ManualScheduler clock;
        AccessPreflight local(fresh, clock);
        std::vector<AuthorizationResult> results;
        local.authorize("Authorize cleanup of 1 KB", [&](AuthorizationResult r) { results.push_back(r); });
        fresh.answer(Outcome::interrupted);
        EXPECT_TRUE(results.empty());
        clock.advance(399ms);
        EXPECT_EQ(fresh.reasons.size(), 1u);
        clock.advance(1ms);
        ASSERT_EQ(fresh.reasons.size(), 2u);
        EXPECT_EQ(fresh.reasons[1], "Authorize cleanup of 1 KB");
        fresh.answer(row.second);
        EXPECT_EQ(results, std::vector{row.expected});
        clock.advance(10s);
        EXPECT_EQ(fresh.reasons.size(), 2u);  // never a third prompt
    }
}

TEST_F(AccessPreflightTest, UnavailableCarriesThePlatformsSentenceOrOurs)
{
    const auto withText = ask();
    authenticator.answer(Outcome::unavailable, "Action com.brackwyn.Brackwyn.remove is not registered");
    EXPECT_EQ(*withText,
              std::vector{AuthorizationResult::unavailable("Action com.brackwyn.Brackwyn.remove is not registered")});
    const auto without = ask();
    authenticator.answer(Outcome::unavailable);
    EXPECT_EQ(*without, std::vector{AuthorizationResult::unavailable(AccessPreflight::unavailableSentence())});
    EXPECT_EQ(AccessPreflight::unavailableSentence(), "Authentication isn't available on this computer.");
    EXPECT_EQ(preflight->lastSuccess(), std::nullopt);
}

TEST_F(AccessPreflightTest, NothingArrivesAfterThePreflightIsGone)
{
    const auto waitingForRetry = ask();
    const auto answeredLate = ask();
    authenticator.answer(Outcome::interrupted);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    preflight.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    authenticator.answer(Outcome::authenticated);
    scheduler.advance(1s);
    EXPECT_TRUE(waitingForRetry->empty());
    EXPECT_TRUE(answeredLate->empty());
    EXPECT_EQ(prompts(), 2u);
}

}  // namespace
}  // namespace brackwyn
