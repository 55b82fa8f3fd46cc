#pragma once

// Runs a check in a child process: optionally after giving up root (so that
// a test running as root, as CI does, still meets permission denials) or
// with a lower descriptor limit.
//
// A process with threads must not fork a child that does more than execute
// a program: the child inherits locks that other threads held (and under
// ThreadSanitizer it dies at its first new thread). So the children are made
// by a small fork server that this test program starts before its first
// test runs, while it has no other thread; each child is a fresh fork of
// that server and may run threads. A check that calls skipChild
// (ChildProcess.h) comes back as not run. A check is a plain
// function (no captures: only its address reaches the server) taking one
// text argument. The child says how the check ended, and what went wrong,
// through a pipe whose write end only it holds (its exit status serves only
// when it died before saying), so a child that dies mid-check fails the
// test instead of hanging it; one that runs past its time limit is killed.

#include <chrono>
#include <optional>
#include <string>

namespace brackwyn::testing {

struct ForkOptions {
    bool dropToNobody = false;
    std::optional<int> fileLimit;  // RLIMIT_NOFILE of the child
    std::chrono::seconds timeLimit{120};
};

struct ForkedResult {
    bool ran = false;     // false: no child could be made, or it could not give up root
    int exitCode = -1;    // 0: the check passed
    std::string message;  // what the check said went wrong, or why the child failed
};

// Returns an empty text on success, else what went wrong.
using ForkedCheck = std::string (*)(const std::string& argument);

ForkedResult runForked(ForkedCheck check, const std::string& argument, const ForkOptions& options = {});

// The same as user "nobody" when this program runs as root.
inline ForkedResult runForkedAsNobody(ForkedCheck check, const std::string& argument)
{
    ForkOptions options;
    options.dropToNobody = true;
    return runForked(check, argument, options);
}

}  // namespace brackwyn::testing
