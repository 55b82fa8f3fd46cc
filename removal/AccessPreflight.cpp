/*
 * Asks for the owner's authentication, remembers a success for a limited time, and can try opening
 * the parent folders of given paths. authorize answers at once while a success is fresh; otherwise
 * attempt shows a prompt, and repeats it once through the scheduler if it was interrupted.
 * Callbacks hold the shared State weakly, so after the preflight is destroyed late answers and
 * retries end without calling `done`.
 */
#include "removal/AccessPreflight.h"

#include "config/Locks.h"
#include "platform/PathText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>

#include <set>
#include <unordered_set>

namespace brackwyn {

using AuthenticationOutcome = platform::OwnerAuthenticator::Outcome;

// Owned by the preflight and held weakly by its callbacks, whose lock fails once the preflight is
// gone. The authenticator and the scheduler are plain references and must outlive it.
struct AccessPreflight::State {
    State(platform::OwnerAuthenticator& a, platform::Scheduler& s) : authenticator(a), scheduler(s) {}

    platform::OwnerAuthenticator& authenticator;
    platform::Scheduler& scheduler;
    Locked<std::optional<platform::Clock::BootTime>> lastSuccess;
    // Retries not run yet, dropped with this object.
    std::set<platform::Scheduler::TaskId> pendingRetries;
};

std::string AccessPreflight::unavailableSentence()
{
    return "Authentication isn't available on this computer.";
}

// An empty sentence is replaced by the standard one, and an empty outcome adds nothing, not even
// the space.
std::string AccessPreflight::unavailableProblem(std::string_view sentence, std::string_view outcome)
{
    std::string text = sentence.empty() ? unavailableSentence() : std::string(sentence);
    if (!outcome.empty()) text += " " + std::string(outcome);
    return text;
}

AccessPreflight::AccessPreflight(platform::OwnerAuthenticator& authenticator, platform::Scheduler& scheduler)
    : state_(std::make_shared<State>(authenticator, scheduler))
{
}

AccessPreflight::~AccessPreflight()
{
    for (const platform::Scheduler::TaskId id : state_->pendingRetries) state_->scheduler.cancel(id);
}

std::optional<platform::Clock::BootTime> AccessPreflight::lastSuccess() const
{
    return state_->lastSuccess.withLock([](const auto& value) { return value; });
}

// Tries each distinct parent once, in order of first appearance, and closes it again at once. The
// result lists the folders tried, including those that could not be opened.
std::vector<std::string> AccessPreflight::visitParentFolders(const std::vector<std::string>& paths, std::size_t limit,
                                                             std::stop_token stop)
{
    std::vector<std::string> visited;
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        // "/a" has the parent "/", a bare name none.
        std::string parent = platform::PathText::deletingLastPathComponent(path);
        if (parent.empty() || seen.contains(parent)) continue;
        seen.insert(parent);
        // The new parent is already counted here: with a limit of 2, the third distinct parent
        // ends the loop and two are returned. A stop request takes effect between folders, not
        // during an open.
        if (seen.size() > limit || stop.stop_requested()) break;
        const platform::UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        visited.push_back(std::move(parent));
    }
    return visited;
}

// `done` may run before this returns, on the caller's thread, when an earlier success is reused.
void AccessPreflight::authorize(std::string reason, std::function<void(AuthorizationResult)> done)
{
    const platform::Clock::BootTime now = state_->scheduler.clock().bootTimeNow();
    // A success exactly reuseWindow old no longer counts. Reuse does not extend the window, since
    // lastSuccess is set only after an answered prompt.
    const bool remembered = state_->lastSuccess.withLock(
        [&](const auto& last) { return last.has_value() && now - *last < reuseWindow; });
    if (remembered) {
        done(AuthorizationResult::authorized());
        return;
    }
    attempt(std::move(reason), std::move(done), true);
}

void AccessPreflight::attempt(std::string reason, std::function<void(AuthorizationResult)> done, bool isFirst)
{
    std::weak_ptr<State> weak = state_;
    // A separate copy, because `reason` is moved into the callback within the same call and the
    // order in which arguments are evaluated is not fixed.
    const std::string asked = reason;
    state_->authenticator.authenticate(
        asked, [this, weak, reason = std::move(reason), done = std::move(done), isFirst](
                   platform::OwnerAuthenticator::Answer answer) mutable {
            const std::shared_ptr<State> state = weak.lock();
            if (!state) return;  // the preflight is gone; nobody waits
            switch (answer.outcome) {
            case AuthenticationOutcome::authenticated: {
                // Read again after the answer, so the window starts when the prompt succeeded and
                // not when it appeared.
                const platform::Clock::BootTime now = state->scheduler.clock().bootTimeNow();
                state->lastSuccess.withLock([&](auto& last) { last = now; });
                done(AuthorizationResult::authorized());
                return;
            }
            case AuthenticationOutcome::refused: done(AuthorizationResult::denied()); return;
            case AuthenticationOutcome::unavailable:
                done(AuthorizationResult::unavailable(answer.message.empty() ? unavailableSentence()
                                                                             : std::move(answer.message)));
                return;
            case AuthenticationOutcome::interrupted:
                // A second interruption counts as a refusal, so one authorize call shows at most
                // two prompts.
                if (!isFirst) {
                    done(AuthorizationResult::denied());
                    return;
                }
                // The system or the application ended the first prompt:
                // show it once more after a short pause.
                auto id = std::make_shared<platform::Scheduler::TaskId>(0);
                *id = state->scheduler.schedule(
                    std::chrono::duration_cast<std::chrono::milliseconds>(retryDelay),
                    [this, weak, id, reason = std::move(reason), done = std::move(done)]() mutable {
                        const std::shared_ptr<State> alive = weak.lock();
                        if (!alive) return;
                        // Taken out before the second attempt, so the destructor cancels only
                        // retries that have not run.
                        alive->pendingRetries.erase(*id);
                        attempt(std::move(reason), std::move(done), false);
                    });
                state->pendingRetries.insert(*id);
                return;
            }
        });
}

}  // namespace brackwyn
