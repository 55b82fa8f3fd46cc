/*
 * Reads a whole file into a string, or gives nothing; a partial result is never returned. read and
 * readAt go through readRegular, which checks kind and size on the open descriptor, while readProc
 * goes straight to readAll. The loop in readAll enforces the limit for all three.
 */
#include "platform/SmallFile.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brackwyn::platform::SmallFile {

namespace {

std::optional<std::string> readAll(int fd, std::size_t limit)
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        // Needed despite the size check in readRegular, since a file may grow after fstat and
        // readProc makes no such check. Exactly `limit` bytes still pass.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // An empty file gives an empty string, which callers can tell from a failure.
    return bytes;
}

// O_NONBLOCK: opening a FIFO must not wait for a writer; the file kind is
// checked on the descriptor before anything is read.
std::optional<std::string> readRegular(int dirFd, const char* path, int extraFlags, std::size_t limit)
{
    const UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::size_t>(st.st_size) > limit) return std::nullopt;
    return readAll(fd.get(), limit);
}

}  // namespace

std::optional<std::string> read(const std::string& path, std::size_t limit)
{
    return readRegular(AT_FDCWD, path.c_str(), 0, limit);
}

std::optional<std::string> readAt(int dirFd, const std::string& name, std::size_t limit)
{
    return readRegular(dirFd, name.c_str(), O_NOFOLLOW, limit);
}

std::optional<std::string> readProc(const std::string& path, std::size_t limit)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    return readAll(fd.get(), limit);
}

}  // namespace brackwyn::platform::SmallFile
