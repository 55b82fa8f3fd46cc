#pragma once

// Runs a check in a forked child, optionally after giving up root, so that a
// test running as root (as CI does) still meets permission denials. The child
// reports through its exit status: 0 for success, anything else a failure
// whose message it wrote to stderr.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace brackwyn::testing {

inline constexpr uid_t kNobody = 65534;

struct ChildResult {
    bool ran = false;      // false: fork or the privilege drop failed
    int exitCode = -1;
};

// `body` returns an empty text on success, else what went wrong.
inline ChildResult runInChild(const std::function<std::string()>& body, bool dropToNobody)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        if (dropToNobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(77);
        }
        const std::string failure = body();
        if (!failure.empty()) {
            std::fprintf(stderr, "child: %s\n", failure.c_str());
            std::fflush(stderr);
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {};
    if (!WIFEXITED(status)) return {true, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
    if (WEXITSTATUS(status) == 77) return {};
    return {true, WEXITSTATUS(status)};
}

}  // namespace brackwyn::testing
