#pragma once

// A real child process that does nothing until a signal ends it (sleep),
// optionally with $APPIMAGE set as an AppImage's runtime sets it, and
// optionally deaf to SIGTERM. Killed and reaped by the destructor when a
// test leaves it running.
//
// Everything the child needs (its arguments and environment) is built
// before the fork: the test process has other threads, and a lock one of
// them held at the fork stays held in the child for good. Between fork and
// exec the child therefore calls nothing that may take one (setenv,
// malloc, the sanitizer's allocator), or it could hang before it ever
// becomes "sleep", and never be seen running.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace brackwyn::testing {

class SleepingChild {
public:
    enum class Term { ends, ignored };

    explicit SleepingChild(const std::string& appImage = {}, Term term = Term::ends)
    {
        std::vector<std::string> variables;
        for (char** variable = environ; variable && *variable; ++variable)
            if (appImage.empty() || !std::string_view(*variable).starts_with("APPIMAGE="))
                variables.emplace_back(*variable);
        if (!appImage.empty()) variables.push_back("APPIMAGE=" + appImage);
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = "sleep";
        std::string seconds = "60";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;

        pid = ::fork();
        if (pid == 0) {
            // An ignored signal stays ignored across exec.
            if (term == Term::ignored) ::sigaction(SIGTERM, &ignore, nullptr);
            ::execve("/bin/sleep", argv, envp.data());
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
