#pragma once

// Runs a check in a forked child, optionally after giving up root, so that a
// test running as root (as CI does) still meets permission denials. The child
// says through a pipe how the check ended: success, or a failure whose
// message it wrote to stderr. A child that finds it cannot set up what
// the check needs (a mount namespace, say) calls skipChild and the result
// says it did not run, so the caller skips. The exit status serves only for
// a child that died before saying: under ThreadSanitizer a fork inherits the
// count of reports this program made before it (inside Qt's threads, say),
// and its exit status becomes the sanitizer's 66 however the check ended.
//
// The child is a fork of this test program, which runs threads: it must not
// start threads of its own (a lock another thread held stays taken in it,
// and ThreadSanitizer ends it at its first new thread). A check that runs
// threads (a thread pool, a parallel measurer or removal) runs in a child of
// the fork server instead (ForkServer.h).

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace brackwyn::testing {

inline constexpr uid_t kNobody = 65534;

inline constexpr int kChildSkipped = 77;

struct ChildResult {
    bool ran = false;      // false: fork, the privilege drop or the set-up failed
    int exitCode = -1;
};

// In a child of runInChild, the write end of the pipe it says its outcome
// through; -1 elsewhere (a child of the fork server says it by its status).
inline int childOutcomeFd = -1;

inline void sayChildOutcome(char outcome)
{
    if (childOutcomeFd >= 0) (void)::write(childOutcomeFd, &outcome, 1);
}

// Ends the child as "could not run", with the reason on stderr.
[[noreturn]] inline void skipChild(const std::string& reason)
{
    std::fprintf(stderr, "child skipped: %s\n", reason.c_str());
    std::fflush(stderr);
    sayChildOutcome('s');
    ::_exit(kChildSkipped);
}

// Writes `text` to a file of /proc; false when it cannot.
inline bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// Gives the calling (child) process a mount namespace of its own whose
// mounts never reach the rest of the system; skips the child where the
// system does not allow it. Without root it first takes a user namespace
// in which it owns its mounts (as `unshare -rm` does); the person's files
// keep their owner.
inline void enterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            skipChild(std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno));
        if (!writeProcFile("/proc/self/setgroups", "deny") || !writeProcFile("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", gid + " " + gid + " 1"))
            skipChild("mapping the user namespace failed");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        skipChild(std::string("making mounts private: ") + std::strerror(errno));
}

// Mounts a small tmpfs at `folder` inside the child's private namespace.
inline void mountTmpfs(const std::string& folder)
{
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0)
        skipChild("mounting a tmpfs: " + std::string(std::strerror(errno)));
}

// `body` returns an empty text on success, else what went wrong.
inline ChildResult runInChild(const std::function<std::string()>& body, bool dropToNobody)
{
    int outcome[2];
    if (::pipe2(outcome, O_CLOEXEC) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(outcome[0]);
        ::close(outcome[1]);
        return {};
    }
    if (pid == 0) {
        ::close(outcome[0]);
        childOutcomeFd = outcome[1];
        if (dropToNobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                sayChildOutcome('s');
                ::_exit(kChildSkipped);
            }
        }
        const std::string failure = body();
        if (!failure.empty()) {
            std::fprintf(stderr, "child: %s\n", failure.c_str());
            std::fflush(stderr);
            sayChildOutcome('f');
            ::_exit(1);
        }
        sayChildOutcome('0');
        ::_exit(0);
    }
    ::close(outcome[1]);
    char said = 0;
    ssize_t n = 0;
    while ((n = ::read(outcome[0], &said, 1)) < 0 && errno == EINTR) {
    }
    ::close(outcome[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {};
    if (n == 1) {
        if (said == 's') return {};
        return {true, said == '0' ? 0 : 1};
    }
    if (!WIFEXITED(status)) return {true, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
    if (WEXITSTATUS(status) == kChildSkipped) return {};
    return {true, WEXITSTATUS(status)};
}

}  // namespace brackwyn::testing
