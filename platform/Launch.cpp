#include "platform/Launch.h"

#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs in the child after fork: only async-signal-safe calls until execve.
[[noreturn]] void runGrandchild(const char* program, char* const* argv, const char* workingDirectory, int input,
                                int report)
{
    if (::setsid() < 0) {
        // Already a session leader cannot happen after fork; go on regardless.
    }
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);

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
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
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

    const pid_t child = ::fork();
    if (child < 0) return std::unexpected(PosixError{errno});
    if (child == 0)
        runGrandchild(program->c_str(), arguments.data(), workingDirectory ? workingDirectory->c_str() : nullptr,
                      input.get(), writeEnd.get());
    writeEnd.reset();

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes unread when execve succeeds (close-on-exec); otherwise
    // it carries the error.
    int error = 0;
    ssize_t n = 0;
    while ((n = ::read(readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof error)) return std::unexpected(PosixError{error});
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(PosixError{EAGAIN});
    return {};
}

}  // namespace brackwyn::platform::Launch
