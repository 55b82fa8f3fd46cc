#pragma once

// A real child process that does nothing until a signal ends it (sleep),
// optionally with $APPIMAGE set as an AppImage's runtime sets it. Killed
// and reaped by the destructor when a test leaves it running.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace brackwyn::testing {

class SleepingChild {
public:
    explicit SleepingChild(const std::string& appImage = {})
    {
        pid = ::fork();
        if (pid == 0) {
            if (!appImage.empty()) ::setenv("APPIMAGE", appImage.c_str(), 1);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SleepingChild()
    {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    // Whether the child has become "sleep" (its environment is then the one
    // it was started with), waiting up to ten seconds.
    bool waitUntilStarted() const
    {
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        char target[4096];
        for (int i = 0; i < 1000; ++i) {
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).ends_with("/sleep")) return true;
            ::usleep(10'000);
        }
        return false;
    }

    bool isRunning() const { return !reaped && ::waitpid(pid, nullptr, WNOHANG) == 0; }

    // The signal that ended the child (-1 when it exited by itself), or 0
    // when it still runs after ten seconds: a real process, so the wait is
    // bounded rather than injected.
    int endingSignal()
    {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            ::usleep(10'000);
        }
        return 0;
    }

    pid_t pid = -1;
    bool reaped = false;
};

}  // namespace brackwyn::testing
