#pragma once

// Another instance holding the data folder: a child process that takes the
// exclusive lock on a lock file and keeps it until this object goes away.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace brackwyn::testing {

// A child process that holds the lock until its release pipe closes. Make
// it before the test starts any thread. Each side closes the pipe ends it
// does not use, so a child that dies early reads as an end of file (not a
// wait for ever), and the child ends when this object or the test does.
class LockHolder {
public:
    explicit LockHolder(const std::string& lockPath)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release_) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)::write(ready[1], &ok, 1);
            char c;
            (void)::read(release_[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(std::exchange(release_[0], -1));
        char ok = 0;
        held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (release_[1] >= 0) ::close(release_[1]);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

}  // namespace brackwyn::testing
