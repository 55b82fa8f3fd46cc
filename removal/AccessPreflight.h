#pragma once

// The owner's authentication before a cleanup of staged items and before a
// permanent deletion from the Trash. A success is remembered for a minute on
// a clock that counts suspend, for every caller and every reason alike, so
// a person who has just authenticated is not asked again for the next
// action. A prompt the system interrupted is shown once more after 0.4 s.
//
// The application keeps one AccessPreflight for the whole process; it runs
// on the main thread. Two overlapping calls are not merged: each may ask.

#include "platform/Clock.h"
#include "platform/OwnerAuthentication.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct AuthorizationResult {
    enum class Kind {
        // The computer cannot authenticate its owner at all; `sentence`
        // says why.
        unavailable,
        // Go ahead.
        authorized,
        // The owner did not authenticate (dismissed, failed, interrupted).
        denied,
    };
    Kind kind = Kind::denied;
    std::string sentence;

    static AuthorizationResult unavailable(std::string sentence) { return {Kind::unavailable, std::move(sentence)}; }
    static AuthorizationResult authorized() { return {Kind::authorized, {}}; }
    static AuthorizationResult denied() { return {Kind::denied, {}}; }
    friend bool operator==(const AuthorizationResult&, const AuthorizationResult&) = default;
};

class AccessPreflight {
public:
    static constexpr std::chrono::seconds reuseWindow{60};
    static constexpr std::chrono::milliseconds retryDelay{400};
    // When the platform gives no sentence of its own.
    static std::string unavailableSentence();
    // What a sheet says when no authorization could be asked for: the
    // platform's sentence (else the one above), which says what is missing
    // and where, then what came of it (`outcome`, "Nothing was removed.").
    // No lead-in of the sheet's own repeats what the sentence says.
    static std::string unavailableProblem(std::string_view sentence, std::string_view outcome);

    // The authenticator and the scheduler (whose clock measures the window)
    // must outlive this object.
    AccessPreflight(platform::OwnerAuthenticator& authenticator, platform::Scheduler& scheduler);
    ~AccessPreflight();
    AccessPreflight(const AccessPreflight&) = delete;
    AccessPreflight& operator=(const AccessPreflight&) = delete;

    // Asks the owner, with `reason` shown where the platform lets it,
    // unless they authenticated less than a minute ago. `done` runs exactly
    // once on this thread: before this call returns for a remembered
    // success, else when the platform answers. It never runs after this
    // object is destroyed.
    void authorize(std::string reason, std::function<void(AuthorizationResult)> done);

    // The instant of the latest success, on the clock's boot time.
    std::optional<platform::Clock::BootTime> lastSuccess() const;

    // Opens and closes at once the parent folder of each path, in path
    // order, each distinct parent once, while a cleanup is being confirmed:
    // the folders the cleanup will work in are then warm, and any access
    // question about them comes up before the run rather than during it.
    // Empty parents are skipped; the walk ends when more than `limit`
    // distinct parents were met or `stop` is requested. Folders are opened
    // without following a final link; failures are ignored. Blocks: call
    // it off the main thread. Returns the parents it opened or tried to.
    static std::vector<std::string> visitParentFolders(const std::vector<std::string>& paths, std::size_t limit,
                                                       std::stop_token stop = {});

private:
    struct State;
    void attempt(std::string reason, std::function<void(AuthorizationResult)> done, bool isFirst);

    std::shared_ptr<State> state_;
};

}  // namespace brackwyn
