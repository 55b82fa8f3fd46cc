#pragma once

// Starting another program on the person's behalf (an application chosen
// to open a file, the file manager, the system monitor): always an argv
// list handed to execve, never a command line for a shell, so no byte of a
// file name can become an option, a second command or a redirection. The
// program runs detached: in its own session, not a child that this process
// must wait for, with its standard input on /dev/null.

#include "platform/PosixError.h"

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

}  // namespace brackwyn::platform::Launch
