#pragma once

// Asking the owner of the computer to prove who they are before a protected
// action (removing staged items, emptying the Trash). This is the one step
// the platform provides; the rules around it (a success reused for a
// minute, one retry after an interrupted prompt) live with the caller.

#include <functional>
#include <string>

namespace brackwyn::platform {

class OwnerAuthenticator {
public:
    enum class Outcome {
        // The person proved who they are.
        authenticated,
        // The person dismissed the prompt or did not prove it.
        refused,
        // The system or another program ended the prompt before the person
        // answered; asking again may succeed.
        interrupted,
        // This computer cannot ask at all: no authentication service, no
        // agent to show the prompt, or our action is not installed.
        unavailable,
    };
    struct Answer {
        Outcome outcome = Outcome::refused;
        // For `unavailable`: the service's own sentence, empty when it gave
        // none.
        std::string message;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    virtual ~OwnerAuthenticator() = default;
    // One attempt. `reason` says what the person is asked to allow. `reply`
    // runs exactly once, on the calling thread, after this call has
    // returned; never after the authenticator is destroyed.
    virtual void authenticate(const std::string& reason, std::function<void(Answer)> reply) = 0;
};

}  // namespace brackwyn::platform
