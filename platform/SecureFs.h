#pragma once

// The file-system steps of every road that removes or moves a person's
// items: folders opened without following links and proved against their
// paths, items named only relative to an open folder, renames that never
// replace, an isolated item put back when anything goes wrong, and a
// recursive removal that never follows a link and never leaves its mount.
//
// An item's identity is its (device, inode) pair as statx reports it; two
// looks at one name are the same object only when both agree. Every
// descriptor is a UniqueFd. Nothing here keeps state between calls, and
// every function may be called from any thread.

#include "platform/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform {
class Clock;
}

namespace brackwyn::platform::SecureFs {

struct Identity {
    std::uint64_t device = 0;  // makedev(major, minor)
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

// What statx says of one entry, links not followed.
struct Entry {
    Identity identity;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    // The mount the entry lies on; 0 where the kernel does not say.
    std::uint64_t mountID = 0;
    // The entry is the root of a mount (a mount point seen from above).
    bool isMountRoot = false;

    bool isDirectory() const;
    bool isSymlink() const;
};

// The entry `name` of the open folder `dirFd`; the errno on failure.
std::expected<Entry, int> entryAt(int dirFd, const std::string& name);
// The object open at `fd`.
std::expected<Entry, int> entryOf(int fd);
// The entry at an absolute path, its last component not followed.
std::expected<Entry, int> entryAtPath(const std::string& path);

// A new random UUID in its 36-character upper-case form
// ("1F0C9A2B-...-...").
std::string randomUuid();
// Where the names of isolated and restored items take their UUIDs; tests
// pass a fixed sequence.
using UuidSource = std::function<std::string()>;

// An open folder and the path it was proved against.
struct OpenedFolder {
    UniqueFd fd;
    // The folder's path with the system's own links resolved.
    std::string path;
};

// Opens the folder at an absolute path read-only. Links among its
// components are followed only where the system put them
// (PathResolution::resolvingSystemSymlinks); the open itself refuses any
// link left (openat2 with RESOLVE_NO_SYMLINKS, or a walk from "/" with
// O_NOFOLLOW where openat2 is not available). ELOOP for a refused link.
std::expected<OpenedFolder, int> openFolder(std::string_view path);

// Whether the folder open at `fd` is the entry at `path` now (the path's
// last component not followed).
bool isFolderAt(int fd, const std::string& path);

// Opens the folder `name` below `dirFd` read-only, refusing links and
// other mounts (EXDEV), then checks that it is `expected` (EBUSY when not).
std::expected<UniqueFd, int> openSubfolder(int dirFd, const std::string& name,
                                           std::optional<Identity> expected = std::nullopt);

// Opens the folder at `relativePath` (components separated by "/", no "."
// or "..") below the open folder `rootFd` read-only: never through a link,
// never out of the root's mount, never above the root (openat2 with
// RESOLVE_BENEATH|RESOLVE_NO_SYMLINKS|RESOLVE_NO_XDEV; without it, one
// O_NOFOLLOW step per component, each checked to stay on the root's
// device). ELOOP for a link, EXDEV for another mount. Holds at most two
// descriptors of its own while it steps.
std::expected<UniqueFd, int> openBeneath(int rootFd, std::string_view relativePath);

// renameat2 with RENAME_NOREPLACE: EEXIST when `to` is taken. A file
// system that does not know the flag answers EINVAL; nothing then moves.
std::expected<void, int> renameNoReplace(int fromDirFd, const std::string& from, int toDirFd, const std::string& to);

// An item renamed to a temporary name inside its open folder.
struct IsolatedItem {
    int parentFd = -1;  // not owned
    std::string parentPath;
    std::string name;
    std::string temporaryName;
    // The object the temporary name should hold.
    Identity identity;
};

// The sentences of one road's recovery; each road words them its own way.
struct RecoverySentences {
    std::string gone;           // nothing under the temporary name
    std::string uncheckable;    // the temporary name could not be examined
    std::string differentItem;  // another object holds the temporary name
    std::string restored;       // back under its own name
    std::function<std::string(std::string_view restoreName)> restoredAs;
    std::function<std::string(std::string_view parentPath, std::string_view temporaryName)> remains;
};

struct Recovery {
    enum class Outcome { gone, uncheckable, differentItem, restored, restoredAs, remains };
    Outcome outcome = Outcome::remains;
    std::string sentence;
    // The name the item now has in its folder (own, restore or temporary);
    // empty when it is not there.
    std::string nameInFolder;
};

// `name` followed by " (Restored ", the first 8 characters of `uuid` and ")".
std::string restoreName(std::string_view name, std::string_view uuid);

// Puts an isolated item back, first rule that applies: the temporary name
// is empty or cannot be examined; it holds another object (left alone);
// the item goes back under its own name; else once under a restore name;
// else it stays under the temporary name. Renames never replace.
Recovery restoreFromIsolation(const IsolatedItem& item, const RecoverySentences& sentences, const UuidSource& uuids);

struct IsolationFailure {
    // The rename's errno, or EBUSY when another object than the examined
    // one took the temporary name.
    int code = 0;
    // Set when something was renamed and had to be put back: what became
    // of it. Nothing moved when it is absent.
    std::optional<Recovery> recovery;
};

// Isolates the entry `name` of the open folder `parentFd`: renames it to
// `temporaryName` inside that folder, never replacing, and proves that the
// object now under the temporary name is `examined`, the object the caller
// looked at. When another object took the item's place between the look
// and the rename, that object is put back at once (`undo`), so a file just
// saved under the name is not left hidden. `afterRename` runs between the
// rename and the proof (a test seam).
std::expected<IsolatedItem, IsolationFailure> isolate(int parentFd, std::string parentPath, std::string name,
                                                      std::string temporaryName, Identity examined,
                                                      const RecoverySentences& undo, const UuidSource& uuids,
                                                      const std::function<void()>& afterRename = {});

struct TreeRemovalError {
    // Why the removal stopped, beyond its errno.
    enum class Cause {
        error,         // a system call failed with `code`
        changed,       // another object than the one examined held a name (EBUSY)
        mount,         // another file system is mounted inside (EBUSY)
        keepsFilling,  // a folder was never empty after `maximumListingPasses`, or new entries came into
                       // it as fast as it emptied (ENOTEMPTY)
        stopped,       // the caller asked it to stop (ECANCELED)
    };

    int code = 0;
    // Something inside the item was removed before the error.
    bool removedSome = false;
    Cause cause = Cause::error;
    // The folder the failing step worked in, relative to the item ("" for
    // the item itself, or for the folder that holds it); for a folder that
    // could not be opened, and for a mount met inside, that folder.
    std::string folder;
    // Access was refused (EACCES) in a folder of the person running this
    // that they have made read-only: theirs to change, not an
    // administrator's.
    bool inOwnReadOnlyFolder = false;
    // Access was refused (EACCES) by a folder of the person's that they
    // closed to themselves (no read or no search permission): theirs to
    // open again.
    bool inOwnClosedFolder = false;

    friend bool operator==(const TreeRemovalError&, const TreeRemovalError&) = default;
};

// Times one folder is listed from its start while entries keep coming back
// into it; then the removal gives up on it (Cause::keepsFilling).
inline constexpr int maximumListingPasses = 8;

// The passes alone do not bound a removal in time: where something writes
// into a folder at least as fast as it is emptied, one listing may never
// reach its end (a file system that lists in creation order, or new
// entries hashed ahead of the listing's position). So once a removal has
// run `fillingGrace`, the folders it works in are watched for new entries
// (inotify), and when within one `fillingWindow` at least as many came as
// the removal took away, it gives up there (Cause::keepsFilling). A large
// folder that nothing writes into is removed however long that takes, and
// so is one that an occasional write reaches. Without inotify (its limits
// reached) only the passes bound the removal.
inline constexpr std::chrono::seconds fillingGrace{2};
inline constexpr std::chrono::seconds fillingWindow{1};

// Removes the entry `name` of the open folder `parentFd`: a file, a link
// (never what it leads to), or a folder with everything in it. Folders are
// examined, then opened beneath their parent without links or a change of
// mount and checked against what was examined; a mount inside the item is
// not entered (EBUSY). Each folder is listed until it is empty, at most
// `maximumListingPasses` times. Descriptors stay bounded at any depth: far
// ancestors are closed and opened again by name, checked again, never
// reached through "..". When `expected` is given, the entry must still be
// that object (EBUSY). `isCancelled` is asked before each entry: a stop
// ends the removal where it is (ECANCELED). Time is read on `clock`'s
// monotonic clock (the system's when null). Stops at the first error,
// saying whether anything was already removed and why.
std::expected<void, TreeRemovalError> removeTreeAt(int parentFd, const std::string& name,
                                                    std::optional<Identity> expected = std::nullopt,
                                                    const std::function<bool()>& isCancelled = {},
                                                    const Clock* clock = nullptr);

// Tests turn openat2 off to run the O_NOFOLLOW walks that stand in for it
// on systems without it (and on again).
void setOpenat2Allowed(bool allowed);

// Folders `removeTreeAt` keeps open at most, whatever the depth.
inline constexpr std::size_t maximumOpenFolders = 64;

}  // namespace brackwyn::platform::SecureFs
