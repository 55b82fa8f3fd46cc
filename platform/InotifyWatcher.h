#pragma once

// Live change notifications on Linux: one inotify instance with one watch
// per folder, and a table from each watch to its parent watch and name, so
// that an event names its folder by path. What inotify reports is turned
// into the change events of ChangeHistory:
//
//   an entry of folder F created, deleted, moved, written or changed
//       a file:   the entry's path, no flags (its folder changed)
//       a folder: F itself with itemIsDir (its listing changed); a folder
//                 that appears also gets watches over its whole subtree,
//                 and it and every folder found are reported with itemIsDir
//   a sub-folder's or a watched folder's own attributes changed (chmod)
//                 that folder with itemIsDir (it may be readable or not
//                 now); a sub-folder that had no watch (it could not be
//                 opened) gets watches over its subtree as a new one does
//   a root deleted, moved or unmounted      the root with rootChanged
//   another watched folder unmounted        that folder with mustScanSubDirs
//   the kernel's queue overflowed            kernelDropped (no path)
//
// inotify keeps nothing from before a watch exists; a new folder is listed
// after its own watch is in place, so an entry made meanwhile is reported by
// the watch or found by the listing (or both). Watches are a per-user
// resource shared with every program (max_user_watches): running out while
// adding one is reported as ENOSPC and is the caller's to handle.
//
// A watch is added through a descriptor of its folder (its /proc/self/fd
// path), never through the folder's own path: a folder above swapped for a
// link cannot put a watch outside the map. Each watch remembers the
// identity (device, inode) of its folder; a folder found through a watch's
// path that is no longer that folder drops the watch and everything below
// it, and the path is reported to be read again whole.
//
// Not thread-safe: one owner, on one thread.

#include "platform/ChangeHistory.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brackwyn::platform {

class InotifyWatcher {
public:
    // Entry changes of the folder and the folder's own end, never through a
    // link, and nothing for entries already unlinked.
    static const std::uint32_t watchMask;

    // The per-user watch limit (/proc/sys/fs/inotify/max_user_watches), or
    // nothing when it cannot be read.
    static std::optional<std::int64_t> maxUserWatches();

    InotifyWatcher() = default;
    ~InotifyWatcher() { close(); }
    InotifyWatcher(const InotifyWatcher&) = delete;
    InotifyWatcher& operator=(const InotifyWatcher&) = delete;

    // Opens a new instance (non-blocking, close-on-exec); 0 or the errno
    // (EMFILE: the per-user instance limit).
    int open();
    // Closes the instance, which frees every watch.
    void close();
    bool isOpen() const { return fd_.valid(); }
    int descriptor() const { return fd_.get(); }

    struct AddResult {
        int wd = -1;
        int error = 0;             // errno when no watch was added
        bool changedSince = false; // the folder's entries changed at or after the given time
    };
    // Watches the folder open as `folderFd` (the caller opened it without
    // following a link and checked it is the folder it means), a root with
    // `path` as its name when `parentWd` < 0, else the entry `name` of the
    // folder watched as `parentWd`. With `changedSinceID` (an event
    // identifier: real-time nanoseconds) the folder's change time is read
    // after the watch is in place and compared with it, less one second for
    // coarse clocks.
    AddResult addWatch(int folderFd, const std::string& path, int parentWd, std::string_view name,
                       std::optional<std::uint64_t> changedSinceID = std::nullopt);

    std::size_t watchCount() const { return watches_.size(); }
    // Bytes this side keeps per watch, summed (the kernel keeps its own).
    std::size_t tableBytes() const;
    // The path of a watched folder; nothing for an unknown watch or one cut
    // off from its root.
    std::optional<std::string> pathOf(int wd) const;

    // Whether a folder found inside a new folder gets watched.
    using Watchable = std::function<bool(std::string_view path)>;

    // Reads the events waiting (up to about a megabyte of them, so that a
    // busy writer cannot hold the caller) and appends their changes to
    // `out`, each stamped with the event identifier of the moment it was
    // read. Returns 0, or the errno of a watch that could not be added for a
    // new folder (ENOSPC: the per-user limit). `drained`, when given, tells
    // whether the kernel's queue was found empty at the end.
    //
    // Folding by folder, a folder's entry changes are appended once until
    // forgetReported(): for a caller that gathers changed folders, so the
    // thousand writes a build makes to one folder's files cost one path,
    // and every further event of that folder a lookup of its watch (its new
    // sub-folders are still watched, and those it lost let go).
    int readPending(std::vector<ChangeHistory::Event>& out, const Watchable& watchable, bool* drained = nullptr);
    void setFoldsByFolder(bool folds) { foldsByFolder_ = folds; }
    // The caller has handed on the folders reported so far: their next
    // change is reported again.
    void forgetReported() { reported_.clear(); }

    // What the reads did since the instance opened: the events the kernel
    // delivered, and the changes appended for them.
    struct Counts {
        std::uint64_t events = 0;
        std::uint64_t appended = 0;
        friend bool operator==(const Counts&, const Counts&) = default;
    };
    Counts counts() const { return counts_; }

private:
    struct Watch {
        int parent = -1;         // -1: a root
        std::string name;        // a root: its full path
        std::vector<int> children;
        std::uint64_t device = 0;  // the watched folder's identity
        std::uint64_t inode = 0;
    };

    void link(int wd, int parent, std::string_view name);
    void unlinkFromParent(int wd);
    // Removes the watches of `wd` and every folder below it.
    void dropSubtree(int wd);
    // Forgets one watch the kernel has already removed.
    void forget(int wd);
    int childNamed(int parent, std::string_view name) const;
    int watchNewSubtree(int parentWd, std::string_view name, std::vector<ChangeHistory::Event>& out,
                        const Watchable& watchable, std::uint64_t eventID);

    // Whether `wd`'s entry changes were appended since forgetReported();
    // marks them so.
    bool alreadyReported(int wd) { return !reported_.insert(wd).second; }

    UniqueFd fd_;
    std::unordered_map<int, Watch> watches_;
    bool foldsByFolder_ = false;
    std::unordered_set<int> reported_;
    Counts counts_;
};

}  // namespace brackwyn::platform
