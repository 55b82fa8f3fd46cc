/*
 * Starts a tool with its output on a pipe, gathers that output until a deadline and reports how
 * the run ended. One poll loop watches both the pipe and a descriptor for the process, since
 * either can finish first. Whatever ends the loop, the child is then reaped, and only a run that
 * was not timed out can carry an exit status.
 */
#include "platform/ChildOutput.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace brackwyn::platform::ChildOutput {

namespace {

// Files, attributes and argv for posix_spawn, released on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Clamped at 0 because poll takes a negative wait as "forever". Fractions are cut off, so 0.9 ms
// left already counts as expired.
int remainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    Result result;
    // posix_spawn does not search PATH, so a name without a leading slash is refused here, with
    // `launched` still false.
    if (argv.empty() || argv.front().empty() || argv.front().front() != '/') return result;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the tool; the copy that dup2 makes on descriptor 1
    // does not inherit that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group, default signal handling and nothing blocked,
    // whatever this process does with its signals.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec. Without this reset, a tool could inherit an
    // ignored SIGTERM and outlive the time-out.
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ) != 0) return result;
    result.launched = true;
    // The pipe reports its end only once every write end is closed, so this copy must go before
    // reading starts.
    writeEnd.reset();

    // Until the tool has exited and the output has ended, or the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The descriptor becomes readable when the process exits. If the call fails, the loop goes by
    // the end of the output alone.
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool exited = false;
    bool outputEnded = false;
    char buffer[16384];
    while (!(outputEnded && (exited || !exitFd))) {
        pollfd watched[2];
        nfds_t count = 0;
        if (!outputEnded) watched[count++] = {readEnd.get(), POLLIN, 0};
        if (exitFd && !exited) watched[count++] = {exitFd.get(), POLLIN, 0};
        const int wait = remainingMilliseconds(deadline);
        // With no time left poll is skipped, and the 0 is handled below as a time-out. A poll
        // error other than EINTR takes the same path.
        const int ready = wait == 0 ? 0 : ::poll(watched, count, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            result.timedOut = true;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) continue;
            if (watched[i].fd == readEnd.get()) {
                // A hang-up also wakes poll, and this read then returns either the remaining bytes
                // or 0 for the end. One read per wake-up keeps the deadline checked between
                // chunks.
                const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
                if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR) outputEnded = true;
            } else {
                exited = true;
            }
        }
    }
    if (result.timedOut) {
        // The group is still ours: the tool is not yet reaped.
        ::kill(-pid, SIGTERM);
        // Closing the read end makes further writes by the tool fail instead of blocking on a full
        // pipe.
        readEnd.reset();
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A tool killed by a signal leaves `exitStatus` empty, even without a time-out.
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    return result;
}

}  // namespace brackwyn::platform::ChildOutput
