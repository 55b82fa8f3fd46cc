#include "platform/Launch.h"

#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace brackwyn::platform::Launch {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// What the processes started here tell the caller over the report pipe:
// each record is written whole (it is far below PIPE_BUF).
enum class Tag : int { execFailed = 1, ended = 2, running = 3 };
struct Report {
    Tag tag;
    int value;
};

void writeReport(int fd, Report report)
{
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

long long monotonicMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Runs in the child after fork: only async-signal-safe calls (fork, execve,
// waitpid, poll, clock_gettime, write) until it exits. It starts the
// program as its own child in a new session and watches it for
// `watchMilliseconds` (none: it only looks once), then exits, so the
// program is handed to init whenever it still runs.
[[noreturn]] void runDetached(const char* program, char* const* argv, const char* workingDirectory, int input,
                              int report, long long watchMilliseconds)
{
    if (::setsid() < 0) {
        // Already a session leader cannot happen after fork; go on regardless.
    }
    const long long deadline = monotonicMilliseconds() + watchMilliseconds;
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ::_exit(1);
    if (grandchild == 0) {
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        int error = 0;
        if (workingDirectory && ::chdir(workingDirectory) != 0) {
            error = errno;
        } else {
            ::execve(program, argv, environ);
            error = errno;
        }
        writeReport(report, {Tag::execFailed, error});
        ::_exit(127);
    }
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(grandchild, &status, WNOHANG);
        if (ended == grandchild) {
            writeReport(report, {Tag::ended, status});
            ::_exit(0);
        }
        if (ended < 0 && errno != EINTR) break;
        const long long left = deadline - monotonicMilliseconds();
        if (left <= 0) break;
        ::poll(nullptr, 0, static_cast<int>(left < 10 ? left : 10));
    }
    writeReport(report, {Tag::running, 0});
    ::_exit(0);
}

std::expected<Watched, PosixError> start(const std::vector<std::string>& argv,
                                         const std::optional<std::string>& workingDirectory,
                                         std::chrono::milliseconds watch)
{
    if (argv.empty()) return std::unexpected(PosixError{EINVAL});
    for (const std::string& argument : argv)
        if (argument.find('\0') != std::string::npos) return std::unexpected(PosixError{EINVAL});
    const std::optional<std::string> program = findProgram(argv.front());
    if (!program) return std::unexpected(PosixError{ENOENT});

    // Everything the child needs is prepared before fork.
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::unexpected(PosixError{errno});
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    const long long watchMilliseconds = std::max<long long>(watch.count(), 0);
    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(PosixError{errno});
    if (child == 0)
        runDetached(program->c_str(), arguments.data(), workingDirectory ? workingDirectory->c_str() : nullptr,
                    input.get(), writeEnd.get(), watchMilliseconds);
    writeEnd.reset();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe reaches its end once the intermediate process has exited
    // and the program has been executed (close-on-exec) or has given up.
    std::optional<int> execError;
    std::optional<Watched> verdict;
    Report report {};
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), reinterpret_cast<char*>(&report) + filled, sizeof report - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
        if (filled < sizeof report) continue;
        filled = 0;
        switch (report.tag) {
        case Tag::execFailed: execError = report.value; break;
        case Tag::ended: verdict = Watched{report.value}; break;
        case Tag::running: verdict = Watched{}; break;
        }
    }
    if (execError) return std::unexpected(PosixError{*execError});
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !verdict) return std::unexpected(PosixError{EAGAIN});
    return *verdict;
}

}  // namespace

std::optional<std::string> findProgram(std::string_view program)
{
    if (program.empty() || program.find('\0') != std::string_view::npos) return std::nullopt;
    if (program.find('/') != std::string_view::npos) {
        std::string path(program);
        if (path.front() != '/' || !isExecutableFile(path)) return std::nullopt;
        return path;
    }
    const char* value = std::getenv("PATH");
    // Relative entries (the current folder among them) are not searched.
    for (const std::string& dir : absoluteFolders(value ? value : "/usr/local/bin:/usr/bin:/bin")) {
        std::string candidate = PathText::appendingPathComponent(dir, program);
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::expected<void, PosixError> detached(const std::vector<std::string>& argv,
                                         const std::optional<std::string>& workingDirectory)
{
    const std::expected<Watched, PosixError> started = start(argv, workingDirectory, std::chrono::milliseconds(0));
    if (!started) return std::unexpected(started.error());
    return {};
}

std::expected<Watched, PosixError> watched(const std::vector<std::string>& argv, std::chrono::milliseconds watch,
                                           const std::optional<std::string>& workingDirectory)
{
    return start(argv, workingDirectory, watch);
}

bool Watched::failed() const
{
    return waitStatus && !(WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 0);
}

}  // namespace brackwyn::platform::Launch
