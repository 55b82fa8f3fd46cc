#pragma once

// Running a small tool to read what it prints: an argv list handed to
// posix_spawn, never a shell; standard input and standard error on
// /dev/null (an unread pipe would fill and stall the tool); standard output
// read to its end. The tool runs in a process group of its own, so that at
// the time-out SIGTERM reaches it and whatever it started, and a helper
// left holding the output open cannot keep the reader waiting.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::platform::ChildOutput {

struct Result {
    bool launched = false;            // false: the tool could not be started
    bool timedOut = false;            // the time-out ended the run
    std::optional<int> exitStatus;    // when it exited by itself
    std::string output;               // standard output, as read
};

// Runs argv[0] (an absolute path) with argv. Waits for the tool to end: at
// `timeout` the tool's process group is sent SIGTERM and the run counts as
// timed out.
Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace brackwyn::platform::ChildOutput
