// The owner's authentication: the one-minute reuse on a clock that counts
// suspend, the single retry after an interrupted prompt, and the three
// results, with a scripted authenticator and a manual scheduler.

#include "removal/AccessPreflight.h"
#include "support/ScriptedAuthenticator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <stop_token>
#include <vector>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using Outcome = platform::OwnerAuthenticator::Outcome;
using Kind = AuthorizationResult::Kind;

using testing::ScriptedAuthenticator;

// Holds one preflight with its scripted prompt and manual clock, so a test decides when a prompt
// is answered and when time passes.
class AccessPreflightTest : public ::testing::Test {
protected:
    // Starts a call; the returned slot fills when the call finishes.
    std::shared_ptr<std::vector<AuthorizationResult>> ask(const std::string& reason = "Authorize cleanup of 2 GB")
    {
        // The callback shares ownership of the slot, so it stays valid even if an answer comes
        // after the caller has let go. It is a vector so that a result delivered twice would show
        // as a second element.
        auto results = std::make_shared<std::vector<AuthorizationResult>>();
        preflight->authorize(reason, [results](AuthorizationResult result) { results->push_back(std::move(result)); });
        return results;
    }

    // One successful authentication at the current time.
    void authenticateOnce()
    {
        // Answers go to open prompts in the order they were asked, so this helper expects no
        // earlier prompt to be waiting.
        const auto results = ask();
        authenticator.answer(Outcome::authenticated);
        ASSERT_EQ(*results, std::vector{AuthorizationResult::authorized()});
    }

    // The authenticator records one reason for each prompt shown, so a reused success leaves this
    // count unchanged.
    std::size_t prompts() const { return authenticator.reasons.size(); }

    // Declared before the preflight, the authenticator and the scheduler are built first and
    // destroyed after it.
    ScriptedAuthenticator authenticator;
    platform::ManualScheduler scheduler;
    // Optional so that a test can destroy the preflight midway and then watch what still arrives.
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
    // 30 s + 29 s = 59 s since the success, the last whole second at which it is still reused.
    scheduler.advance(29s);
    EXPECT_EQ(*ask(), std::vector{AuthorizationResult::authorized()});
    EXPECT_EQ(prompts(), 1u);
    EXPECT_EQ(preflight->lastSuccess(), first);  // reuse does not move the instant

    scheduler.advance(1s);  // 60 s after the success
    const auto again = ask();
    EXPECT_EQ(prompts(), 2u);
    // No result exists until the new prompt is answered; the expired success is not handed out
    // meanwhile.
    EXPECT_TRUE(again->empty());
    authenticator.answer(Outcome::authenticated);
    EXPECT_EQ(*again, std::vector{AuthorizationResult::authorized()});
    // A fresh authentication does replace the remembered instant, here by one exactly 60 s later.
    EXPECT_EQ(*preflight->lastSuccess() - *first, 60s);
}

TEST_F(AccessPreflightTest, TimeAsleepCountsTowardsTheMinute)
{
    authenticateOnce();
    // 30 s asleep and 29 s awake make 59 s, still reusable; one more second asleep reaches 60 s
    // and brings a prompt. A clock that stopped during sleep would have counted just 29 s.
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
    // The second call neither waits for the first prompt nor shares its answer, as no success is
    // remembered yet.
    EXPECT_EQ(prompts(), 2u);
    authenticator.answer(Outcome::authenticated);
    const auto remembered = preflight->lastSuccess();
    scheduler.advance(5s);
    // This refusal belongs to the second prompt. It denies that call alone: the success from 5 s
    // earlier is neither cleared nor moved, so the next call is authorized without a prompt.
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
    // What the second prompt answers decides the result. A second interruption counts as a denial,
    // so the caller gets an answer instead of a further retry.
    const Row rows[] = {
        {Outcome::authenticated, AuthorizationResult::authorized()},
        {Outcome::refused, AuthorizationResult::denied()},
        {Outcome::interrupted, AuthorizationResult::denied()},
        {Outcome::unavailable, AuthorizationResult::unavailable("Authentication isn't available on this computer.")},
    };
    for (const Row& row : rows) {
        // Each row gets its own three objects: a success remembered from the first row would
        // otherwise authorize the next one without a prompt.
        ScriptedAuthenticator fresh;
        platform::ManualScheduler clock;
        AccessPreflight local(fresh, clock);
        std::vector<AuthorizationResult> results;
        local.authorize("Authorize cleanup of 1 KB", [&](AuthorizationResult r) { results.push_back(r); });
        fresh.answer(Outcome::interrupted);
        // The interruption is not reported to the caller, who hears just the outcome of the retry.
        EXPECT_TRUE(results.empty());
        // 399 ms is one short of the delay, so there is still one prompt; the next millisecond
        // completes 400 ms and shows the second, with the same reason.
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
    // Text supplied with the answer is passed on unchanged; the built-in sentence stands in when
    // there is none.
    const auto withText = ask();
    authenticator.answer(Outcome::unavailable, "Action com.brackwyn.Brackwyn.remove is not registered");
    EXPECT_EQ(*withText,
              std::vector{AuthorizationResult::unavailable("Action com.brackwyn.Brackwyn.remove is not registered")});
    const auto without = ask();
    authenticator.answer(Outcome::unavailable);
    EXPECT_EQ(*without, std::vector{AuthorizationResult::unavailable(AccessPreflight::unavailableSentence())});
    EXPECT_EQ(AccessPreflight::unavailableSentence(), "Authentication isn't available on this computer.");
    EXPECT_EQ(preflight->lastSuccess(), std::nullopt);

    // What the sheets say of it (the cleanup's and the Trash's): the
    // sentence as it stands, each thing said once, then what came of it.
    struct Row {
        std::string sentence;
        std::string outcome;
        std::string shown;
    };
    // An empty sentence falls back to the built-in one, and the outcome follows after a space.
    const Row rows[] = {
        {"", "Nothing was removed.", "Authentication isn't available on this computer. Nothing was removed."},
        {AccessPreflight::unavailableSentence(), "Nothing was deleted.",
         "Authentication isn't available on this computer. Nothing was deleted."},
        {"No polkit authentication agent is running to ask for your password.", "Nothing was removed.",
         "No polkit authentication agent is running to ask for your password. Nothing was removed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence);
        const std::string shown = AccessPreflight::unavailableProblem(row.sentence, row.outcome);
        EXPECT_EQ(shown, row.shown);
        // Equal first and last positions mean the phrase is not repeated. In the polkit row it
        // does not occur at all, and both searches give npos, which also compares equal.
        EXPECT_EQ(shown.find("this computer"), shown.rfind("this computer"));
    }
}

TEST_F(AccessPreflightTest, NothingArrivesAfterThePreflightIsGone)
{
    const auto waitingForRetry = ask();
    const auto answeredLate = ask();
    // This answers the first call, leaving its retry timer as the one pending task while the
    // second call's prompt stays open.
    authenticator.answer(Outcome::interrupted);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    preflight.reset();
    // Destroying the preflight cancels the waiting retry, so advancing past 400 ms below cannot
    // show a third prompt.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // The second prompt is answered after its preflight is gone; the answer must be dropped
    // without reaching the callback.
    authenticator.answer(Outcome::authenticated);
    scheduler.advance(1s);
    EXPECT_TRUE(waitingForRetry->empty());
    EXPECT_TRUE(answeredLate->empty());
    EXPECT_EQ(prompts(), 2u);
}

TEST(AccessPreflightVisit, OpensEachDistinctParentOnceInPathOrderUpToTheLimit)
{
    const testing::TempDir dir;
    const std::string a = dir.mkdir("a");
    const std::string b = dir.mkdir("b");
    const std::string c = dir.mkdir("c");
    // A parent that is a link is opened without following it (and fails).
    ASSERT_EQ(::symlink(a.c_str(), dir.file("link").c_str()), 0);
    const std::string link = dir.file("link");
    // The parents come out in order of first appearance, not sorted: a, link, b, c. The repeats of
    // a are skipped, and "bare-name" and the empty path contribute no parent.
    const std::vector<std::string> paths{a + "/1", "bare-name", a + "/2", link + "/3", b + "/4", "", a + "/5", c + "/6"};

    EXPECT_EQ(AccessPreflight::visitParentFolders(paths, 100), (std::vector<std::string>{a, link, b, c}));
    // More distinct parents than the limit end the walk at the one too many.
    EXPECT_EQ(AccessPreflight::visitParentFolders(paths, 2), (std::vector<std::string>{a, link}));
    // The parent of a name directly under the root is "/" itself, not an empty string, and one
    // parent fits a limit of one.
    EXPECT_EQ(AccessPreflight::visitParentFolders({"/x"}, 1), std::vector<std::string>{"/"});

    std::stop_source stop;
    // The stop is requested before the walk begins, so not even the first parent is visited.
    stop.request_stop();
    EXPECT_TRUE(AccessPreflight::visitParentFolders(paths, 100, stop.get_token()).empty());
}

}  // namespace
}  // namespace brackwyn
