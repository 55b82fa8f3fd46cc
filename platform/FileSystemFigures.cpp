/*
 * Reads block counts with statvfs and turns them into bytes, and bounds how long a caller waits
 * for such a read. Each guarded read shares a Call record with its detached thread: the thread
 * fills it in, the caller waits on it, and `stuck_` keeps it by path until the result is collected
 * or a later read replaces it.
 */
#include "platform/FileSystemFigures.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <thread>

namespace brackwyn::platform {

std::int64_t FileSystemFigures::bytes(std::uint64_t count) const
{
    std::uint64_t product = 0;
    // Two limits apply: a product beyond 64 bits is caught here, one between the signed and
    // unsigned maximum on the next line.
    if (__builtin_mul_overflow(count, fragmentSize, &product)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::min<std::uint64_t>(product, std::numeric_limits<std::int64_t>::max()));
}

std::optional<FileSystemFigures> readFileSystemFigures(const std::string& path)
{
    struct statvfs info {};
    int rc = 0;
    do {
        rc = ::statvfs(path.c_str(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::nullopt;
    FileSystemFigures figures;
    figures.blocks = info.f_blocks;
    figures.freeBlocks = info.f_bfree;
    figures.availableBlocks = info.f_bavail;
    // Old kernels left the fragment size 0 where it equals the block size.
    figures.fragmentSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return figures;
}

GuardedFileSystemReader::GuardedFileSystemReader(Read read, std::chrono::milliseconds deadline)
    : read_(std::move(read)), deadline_(deadline)
{
}

GuardedFileSystemReader& GuardedFileSystemReader::shared()
{
    static GuardedFileSystemReader reader;
    return reader;
}

// Locks the map first and the call second, as read() does; the opposite order could deadlock.
bool GuardedFileSystemReader::isStuck(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto it = stuck_.find(path);
    if (it == stuck_.end()) return false;
    std::lock_guard callLock(it->second->mutex);
    return !it->second->done;
}

std::optional<FileSystemFigures> GuardedFileSystemReader::read(const std::string& path)
{
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(mutex_);
        if (const auto it = stuck_.find(path); it != stuck_.end()) {
            std::lock_guard callLock(it->second->mutex);
            if (!it->second->done) return std::nullopt;
        }
        // Kept until the call comes back: meanwhile the path reads as
        // unavailable instead of starting a second call.
        stuck_[path] = call;
    }
    // Detached: a call stuck in the kernel cannot be joined, and the call
    // record it writes to is shared with it.
    std::thread([call, read = read_, path] {
        // Works on copies of the function and the path, so the thread never touches the reader
        // itself.
        std::optional<FileSystemFigures> figures = read ? read(path) : std::nullopt;
        std::lock_guard lock(call->mutex);
        call->figures = std::move(figures);
        call->done = true;
        call->returned.notify_all();
    }).detach();

    std::unique_lock callLock(call->mutex);
    const bool returned = call->returned.wait_for(callLock, deadline_, [&] { return call->done; });
    // The entry stays in `stuck_`; once the late call is done, the next read of the path replaces
    // it.
    if (!returned) return std::nullopt;
    std::optional<FileSystemFigures> figures = call->figures;
    // Released before taking `mutex_`, to keep the lock order of map first, call second.
    callLock.unlock();
    std::lock_guard lock(mutex_);
    // Another read may have replaced the finished entry between the two locks; only this call's
    // own entry is removed.
    if (const auto it = stuck_.find(path); it != stuck_.end() && it->second == call) stuck_.erase(it);
    return figures;
}

}  // namespace brackwyn::platform
