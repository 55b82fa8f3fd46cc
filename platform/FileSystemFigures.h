#pragma once

// What statvfs says about the file system holding a path, and a reader for
// file systems whose statvfs may never return.
//
// A network mount whose server has gone away blocks statvfs in the kernel,
// for minutes or for good, and nothing can interrupt it. A reader that must
// not wait that long asks through GuardedFileSystemReader: the call runs on
// a thread of its own, the caller waits for it at most a deadline, and a
// call that did not come back is left running (its thread is detached: a
// thread stuck in the kernel cannot be joined) while that path reads as
// unavailable. The path is asked again only once the stuck call has
// returned, so a dead server costs one stuck thread, not one per read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brackwyn::platform {

struct FileSystemFigures {
    std::uint64_t blocks = 0;           // f_blocks
    std::uint64_t freeBlocks = 0;       // f_bfree: free, the superuser's reserve included
    std::uint64_t availableBlocks = 0;  // f_bavail: free for an unprivileged user
    std::uint64_t fragmentSize = 0;     // f_frsize, the unit of the three counts

    // A count of blocks in bytes, stopping at the largest signed count.
    std::int64_t bytes(std::uint64_t count) const;
    std::int64_t totalBytes() const { return bytes(blocks); }
    std::int64_t freeBytes() const { return bytes(freeBlocks); }
    std::int64_t availableBytes() const { return bytes(availableBlocks); }

    friend bool operator==(const FileSystemFigures&, const FileSystemFigures&) = default;
};

// statvfs of `path` (links followed, as statvfs does); nothing when it fails.
std::optional<FileSystemFigures> readFileSystemFigures(const std::string& path);

class GuardedFileSystemReader {
public:
    using Read = std::function<std::optional<FileSystemFigures>(const std::string& path)>;

    static constexpr std::chrono::milliseconds defaultDeadline{2000};

    explicit GuardedFileSystemReader(Read read = readFileSystemFigures,
                                     std::chrono::milliseconds deadline = defaultDeadline);
    GuardedFileSystemReader(const GuardedFileSystemReader&) = delete;
    GuardedFileSystemReader& operator=(const GuardedFileSystemReader&) = delete;

    // The process's reader: a mount that hangs, hangs for every caller.
    static GuardedFileSystemReader& shared();

    // The figures, or nothing when the read failed, did not return within
    // the deadline, or an earlier read of the path is still stuck.
    std::optional<FileSystemFigures> read(const std::string& path);
    // Whether a read of `path` is still stuck.
    bool isStuck(const std::string& path) const;

private:
    struct Call {
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
        std::optional<FileSystemFigures> figures;
    };

    Read read_;
    std::chrono::milliseconds deadline_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Call>> stuck_;
};

}  // namespace brackwyn::platform
