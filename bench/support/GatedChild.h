#pragma once

// A worker process that changes files beside the measured one. It is forked
// before the driver starts any thread, so that its work is not counted in the
// driver's own, prepares at once, and begins its work only when the driver
// says so, handing back one count when it is over.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace brackwyn::bench {

class GatedChild {
public:
    GatedChild() = default;
    GatedChild(const GatedChild&) = delete;
    GatedChild& operator=(const GatedChild&) = delete;
    ~GatedChild() { stop(); }

    // Forks the worker: it runs `prepare` (false ends it without working),
    // waits for start() and runs `work`, whose count finish() returns.
    // False where the pipes or the fork could not be made.
    bool fork(const std::function<bool()>& prepare, const std::function<long()>& work)
    {
        int go[2], count[2];
        if (::pipe(go) != 0) return false;
        if (::pipe(count) != 0) {
            ::close(go[0]);
            ::close(go[1]);
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            ::close(count[0]);
            char byte = 0;
            if (!prepare() || ::read(go[0], &byte, 1) != 1) ::_exit(0);
            const long done = work();
            (void)!::write(count[1], &done, sizeof done);
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(count[1]);
        if (pid_ < 0) {
            ::close(go[1]);
            ::close(count[0]);
            return false;
        }
        go_ = go[1];
        count_ = count[0];
        return true;
    }

    void start()
    {
        const char byte = 1;
        (void)!::write(go_, &byte, 1);
    }

    // Waits for the worker's end: its count, 0 where it did not work.
    long finish()
    {
        long done = 0;
        if (count_ >= 0) (void)!::read(count_, &done, sizeof done);
        reap();
        return done;
    }

    // Ends the worker at once, wherever it is.
    void stop()
    {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        reap();
    }

private:
    void reap()
    {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        for (int* fd : {&go_, &count_})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    pid_t pid_ = -1;
    int go_ = -1;
    int count_ = -1;
};

}  // namespace brackwyn::bench
