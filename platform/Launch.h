#pragma once

// Starting another program on the person's behalf (an application chosen
// to open a file, the file manager, the system monitor): always an argv
// list handed to execve, never a command line for a shell, so no byte of a
// file name can become an option, a second command or a redirection. The
// program runs detached: in its own session, not a child that this process
// must wait for, with its standard input on /dev/null.
//
// A program whose own verdict matters (the desktop's opener, which exits
// at once with an error when nothing on this computer opens the item) can
// be watched for a moment after it starts: its exit status when it ends in
// that time, else the fact that it still runs. The watch is kept by the
// intermediate process, so the program is never this process's child.

#include "platform/PosixError.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::Launch {

// The executable a program name stands for: an absolute path that names an
// executable regular file, or a bare name found as one in $PATH. Nothing
// for a relative path with "/" or a program that is not installed.
std::optional<std::string> findProgram(std::string_view program);

// Starts argv[0] (found as above) with the rest of argv as its arguments,
// in `workingDirectory` when given. Succeeds once the program has been
// executed; fails with ENOENT when it cannot be found, else with the error
// of chdir or execve.
std::expected<void, PosixError> detached(const std::vector<std::string>& argv,
                                         const std::optional<std::string>& workingDirectory = std::nullopt);

// How a watched program stood when its watch ended.
struct Watched {
    // Its wait status when it ended within the watch; nothing when it was
    // still running.
    std::optional<int> waitStatus;
    // It ended within the watch, and not with exit status 0.
    bool failed() const;
    friend bool operator==(const Watched&, const Watched&) = default;
};

// Starts the program as `detached` does, then waits up to `watch` for it to
// end; the caller's thread blocks that long at most, so call it off the
// main thread. Fails as `detached` fails.
std::expected<Watched, PosixError> watched(const std::vector<std::string>& argv, std::chrono::milliseconds watch,
                                           const std::optional<std::string>& workingDirectory = std::nullopt);

}  // namespace brackwyn::platform::Launch
