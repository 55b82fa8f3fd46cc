#include "support/ForkServer.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace brackwyn::testing {

namespace {

// The child could not give up what was asked, or the check could not set up
// what it needs (skipChild in ChildProcess.h ends it the same way).
constexpr int kCannotDrop = kChildSkipped;

struct Request {
    std::uintptr_t check = 0;
    std::int32_t dropToNobody = 0;
    std::int32_t fileLimit = -1;
    std::int32_t timeLimitSeconds = 120;
    std::uint32_t argumentLength = 0;
};

struct Reply {
    std::int32_t ran = 0;
    std::int32_t exitCode = -1;
    std::uint32_t messageLength = 0;
};

bool writeAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int threadCount()
{
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++count;
        ::closedir(d);
    }
    return count;
}

// In the fresh child: give up what was asked, run the check, report it
// through `out`, leave.
[[noreturn]] void runCheck(const Request& request, const std::string& argument, int out)
{
    if (request.dropToNobody && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    }
    if (request.fileLimit >= 0) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(request.fileLimit);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(kCannotDrop);
    }
    const auto check = reinterpret_cast<ForkedCheck>(request.check);
    const std::string failure = check(argument);
    // How the check ended, then what went wrong: the exit status serves
    // only a child that died before saying, as ThreadSanitizer turns it
    // into 66 after any report, also one made wholly inside Qt or the C
    // library (scripts/tsan-tests judges the reports from the log).
    const char outcome = failure.empty() ? '0' : '1';
    writeAll(out, &outcome, 1);
    writeAll(out, failure.data(), failure.size());
    ::_exit(failure.empty() ? 0 : 1);
}

// The server: one child per request, each a fork of this single-threaded
// process; answers with the child's exit status and its message.
[[noreturn]] void serve(int requests, int replies)
{
    for (;;) {
        Request request;
        if (!readAll(requests, &request, sizeof request)) ::_exit(0);  // the test program is gone
        std::string argument(request.argumentLength, '\0');
        if (!readAll(requests, argument.data(), argument.size())) ::_exit(0);

        Reply reply;
        std::string message;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            message = "pipe failed";
        } else if (const pid_t pid = ::fork(); pid < 0) {
            ::close(out[0]);
            ::close(out[1]);
            message = "fork failed";
        } else if (pid == 0) {
            ::close(out[0]);
            ::close(requests);
            ::close(replies);
            runCheck(request, argument, out[1]);
        } else {
            // Only the child holds the write end now: its death ends the read.
            ::close(out[1]);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeLimitSeconds);
            bool timedOut = false;
            char buffer[4096];
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                if (left <= 0) {
                    timedOut = true;
                    break;
                }
                pollfd p{out[0], POLLIN, 0};
                const int ready = ::poll(&p, 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR) continue;
                if (ready == 0) continue;
                const ssize_t n = ::read(out[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                message.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(out[0]);
            if (timedOut) ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            const bool said = !message.empty() && (message.front() == '0' || message.front() == '1');
            const bool passed = said && message.front() == '0';
            if (said) message.erase(0, 1);
            if (timedOut) {
                reply.ran = 1;
                reply.exitCode = 128 + SIGKILL;
                message = "the child ran past its time limit";
            } else if (said) {
                reply.ran = 1;
                reply.exitCode = passed ? 0 : 1;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) {
                reply.ran = 0;
                message = "the child could not give up its privileges or set up what the check needs";
            } else if (WIFEXITED(status)) {
                reply.ran = 1;
                reply.exitCode = WEXITSTATUS(status);
            } else {
                reply.ran = 1;
                reply.exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
                message += " (the child died of signal " + std::to_string(WTERMSIG(status)) + ")";
            }
        }
        reply.messageLength = static_cast<std::uint32_t>(message.size());
        if (!writeAll(replies, &reply, sizeof reply) || !writeAll(replies, message.data(), message.size()))
            ::_exit(0);
    }
}

class ForkServer {
public:
    static ForkServer& instance()
    {
        static ForkServer server;
        return server;
    }

    void start()
    {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
        if (threadCount() > 1) {
            problem_ = "the test program already had threads when the fork server was to start";
            return;
        }
        int requests[2], replies[2];
        if (::pipe2(requests, O_CLOEXEC) != 0) return;
        if (::pipe2(replies, O_CLOEXEC) != 0) {
            ::close(requests[0]);
            ::close(requests[1]);
            return;
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            serve(requests[0], replies[1]);
        }
        // The parent keeps only its own ends, so a dead server reads as
        // end of file here rather than a wait without end.
        ::close(requests[0]);
        ::close(replies[1]);
        if (pid < 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            return;
        }
        requestFd_ = requests[1];
        replyFd_ = replies[0];
    }

    ForkedResult run(ForkedCheck check, const std::string& argument, const ForkOptions& options)
    {
        std::lock_guard lock(mutex_);
        if (requestFd_ < 0) return {false, -1, problem_.empty() ? "no fork server" : problem_};
        Request request;
        request.check = reinterpret_cast<std::uintptr_t>(check);
        request.dropToNobody = options.dropToNobody ? 1 : 0;
        request.fileLimit = options.fileLimit ? *options.fileLimit : -1;
        request.timeLimitSeconds = static_cast<std::int32_t>(options.timeLimit.count());
        request.argumentLength = static_cast<std::uint32_t>(argument.size());
        Reply reply;
        if (!writeAll(requestFd_, &request, sizeof request) || !writeAll(requestFd_, argument.data(), argument.size())
            || !readAll(replyFd_, &reply, sizeof reply))
            return {true, -1, "the fork server died"};
        std::string message(reply.messageLength, '\0');
        if (!readAll(replyFd_, message.data(), message.size())) return {true, -1, "the fork server died"};
        return {reply.ran != 0, reply.exitCode, std::move(message)};
    }

private:
    ForkServer()
    {
        // A write to a server that died must fail, not end this program.
        ::signal(SIGPIPE, SIG_IGN);
    }
    std::mutex mutex_;
    bool started_ = false;
    std::string problem_;
    int requestFd_ = -1;
    int replyFd_ = -1;
};

// Started before the first test, while the program has no other thread.
class ForkServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ForkServer::instance().start(); }
};

[[maybe_unused]] const auto* const forkServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ForkServerEnvironment);

}  // namespace

ForkedResult runForked(ForkedCheck check, const std::string& argument, const ForkOptions& options)
{
    return ForkServer::instance().run(check, argument, options);
}

}  // namespace brackwyn::testing
