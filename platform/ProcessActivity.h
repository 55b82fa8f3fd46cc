#pragma once

// Keeps the computer awake while long work runs. On Linux the login manager
// holds "inhibitor locks": a descriptor handed out by logind's Inhibit call,
// the lock lasting until the descriptor is closed. Without a system bus (or
// logind) nothing is held and every call succeeds quietly.

#include <cstdint>
#include <memory>
#include <string>

namespace brackwyn::platform {

class ProcessActivity {
public:
    using Token = std::uint64_t;

    virtual ~ProcessActivity() = default;
    // Starts holding the computer awake, for `reason` as the person sees it
    // in the login manager's list of inhibitors.
    virtual Token begin(const std::string& reason) = 0;
    // Lets go of one activity; unknown or ended tokens are ignored.
    virtual void end(Token token) = 0;

    // The login manager's "sleep:idle" inhibitor lock in "block" mode,
    // asked for without waiting on the bus. Main thread.
    static std::shared_ptr<ProcessActivity> loginManager();
};

}  // namespace brackwyn::platform
