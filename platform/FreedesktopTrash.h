#pragma once

// Moves to the Trash in the shared freedesktop.org Trash layout, so
// that the desktop's file manager lists and restores what we trashed: the
// item goes into a Trash `files` folder and an `info/<name>.trashinfo` file
// records where it came from and when.
//
// Which Trash: the home Trash ($XDG_DATA_HOME/Trash) when it lies on the
// item's mount, else one at the top of the item's mount: "$topdir/.Trash/
// $uid" only below a real, sticky ".Trash", else "$topdir/.Trash-$uid",
// which must be ours, not a link and closed to others. Trash folders are
// opened without following links and created 0700. The home Trash alone is
// reached through links the person or root made in folders no one else may
// write (dotfile managers link ~/.local or ~/.local/share elsewhere),
// resolved once per batch.
//
// A move is one rename from the item's open folder into `files`, never a
// copy: an item on a mount no Trash serves is refused (EXDEV). The name in
// the Trash is the item's own, else the first free numbered name ("Report
// 2.pdf" ... "Report 10000.pdf"); the info file is created exclusively
// before the rename, so two programs trashing at once never share a name.
// The info file and its folder are synced before the rename and the
// `files` folder after it, so that after a power loss an item in the
// Trash always has its record of where it came from.
//
// The object that arrives in `files` is compared with the one the caller
// proved. Another object (someone swapped the name between the proof and
// the rename) is not the person's item: it goes back under the name it was
// taken from, its info file is removed, and the move counts as failed.

#include "platform/Clock.h"
#include "platform/MountInfo.h"
#include "platform/SecureFs.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::FreedesktopTrash {

// Where the Trash folders are; tests put them in temporary folders.
struct Roots {
    // The home Trash, $XDG_DATA_HOME/Trash.
    std::string homeTrash;
    // Whose Trash folders on other mounts.
    std::uint32_t uid = 0;
    // The mount table, read when an item lies on another mount than the
    // home Trash, and when the Trash folders of every volume are listed.
    std::function<std::vector<MountInfo::Mount>()> mounts;
    // Makes a written file or a changed folder durable; fsync when empty.
    // Tests see the order of the syncs through it.
    std::function<int(int fd)> sync;

    // The running person's.
    static Roots running();
};

// The home Trash folder at `path` ($XDG_DATA_HOME/Trash or its `files`
// folder) with the links the person `uid` or root made on the way, in
// folders no one else may write, resolved; ELOOP for any other link.
std::expected<std::string, int> locateHomeTrash(std::string_view path, std::uint32_t uid);

// A person's Trash at the top of a volume: the folder named for their user
// id inside a shared, sticky `sharedTrashName` folder, or `ownTrashName`
// (".Trash-<uid>") beside it.
inline constexpr std::string_view sharedTrashName = ".Trash";
std::string ownTrashName(std::uint32_t uid);

// The Trash folder that holds the entry at `path` (absolute, standardised),
// the entry being below it, not the folder itself: the home Trash
// `homeTrash`, or a Trash at the top of a volume, anyone's ("$topdir/
// .Trash-<uid>", "$topdir/.Trash/<uid>"). Only a path that names such a
// folder asks `isMountTop` whether the folder above it is the top of a
// mounted volume. Nothing when the entry lies in no Trash.
std::optional<std::string> trashHolding(std::string_view path, std::string_view homeTrash,
                                        const std::function<bool(std::string_view folder)>& isMountTop);

// Names a Trash gives, 0 being the item's own name.
inline constexpr int maximumCandidates = 10000;
// A name in `files` leaves room for ".trashinfo" within NAME_MAX.
inline constexpr std::size_t maximumNameLength = 255 - 10;

// Candidate `k` of the names an item may take in a Trash: its own name for
// 0, else the name without its extension, a space, k + 1 and the extension
// ("Report 2.pdf", "Notes 3"). A name longer than `maximumNameLength` loses
// bytes at the end of the part before the extension, never inside a UTF-8
// sequence.
std::string candidateName(std::string_view name, int k);

// The path as the Trash info file writes it: every byte but letters,
// digits, "-", ".", "_", "~" and "/" as %XX.
std::string percentEncodedPath(std::string_view path);

// The text of an info file: the encoded path and the deletion time, local.
std::string trashInfoText(std::string_view encodedPath, Clock::WallTime deletion);

struct Moved {
    // The item's path in the Trash's `files` folder.
    std::string pathInTrash;
    // The object that arrived there is the one given. False when another
    // took its place between the proof and the rename: the move has failed.
    bool isSameItem = true;
    // For another object: it went back where it came from (the name and
    // folder it was moved from) and its info file is gone. False: it is
    // still at `pathInTrash`.
    bool putBack = false;
};

// Why no Trash took an item; nothing has moved.
struct MoveFailure {
    int code = 0;
    // What stood in the way, as words that follow "Failed to move item to
    // Trash: " ("the Trash folder /x/.Trash-1000 can't be used (Permission
    // denied)").
    std::string reason;
    friend bool operator==(const MoveFailure&, const MoveFailure&) = default;
};

// One Trash of the person's on a mounted volume.
struct VolumeTrash {
    // The top of the mount, as this process reaches it.
    std::string topdir;
    // Its `files` folder: "<topdir>/.Trash/<uid>/files" or
    // "<topdir>/.Trash-<uid>/files".
    std::string filesPath;
    SecureFs::Identity files;
};

// Every Trash of the person `roots.uid` at the top of a mounted volume,
// by the rules the writer follows: "$topdir/.Trash/$uid" below a real,
// sticky ".Trash", and "$topdir/.Trash-$uid"; each a real folder of the
// person's closed to others, reached without links, its `files` folder
// too. Kernel file systems that hold no files are not looked at; a Trash
// reached through two mounts is listed once; none is created.
std::vector<VolumeTrash> volumeTrashes(const Roots& roots);

// The `files` folder at `filesPath` when it is one of the person's volume
// Trash folders, opened by the same rules and proved against its path.
std::optional<UniqueFd> openVolumeTrashFiles(const Roots& roots, const std::string& filesPath);

// Reading a Trash and forgetting what left it ---------------------------------

// What an info file says of the item of the same name in `files`.
struct TrashInfo {
    // Where the item came from, its escapes decoded to the path's bytes:
    // absolute in the home Trash, relative to the top of the mount in
    // another one.
    std::optional<std::string> path;
    std::optional<Clock::WallTime> deletionDate;
    friend bool operator==(const TrashInfo&, const TrashInfo&) = default;
};

// The "[Trash Info]" group of an info file; nothing when the text is no key
// file or has no such group. A key that is missing or does not parse is
// absent (an empty Path names no place).
std::optional<TrashInfo> parseTrashInfo(std::string_view text);

// A DeletionDate value, "YYYY-MM-DDThh:mm:ss" in local time; nothing for
// any other text, a day the calendar does not have, or a year the clock
// cannot hold (before 1685 or after 2255).
std::optional<Clock::WallTime> parseDeletionDate(std::string_view text);

// The Trash's cache of the sizes of the folders it holds, one line each:
// "<bytes> <info file's mtime> <percent-encoded name>".
inline constexpr std::string_view directorySizesName = "directorysizes";

// The cache's text without the lines of the entries `names` (matched by
// their decoded names); every other line stays as it was.
std::string withoutDirectorySizes(std::string_view text, const std::set<std::string, std::less<>>& names);

// The folders beside a Trash's `files` folder: the Trash folder itself and
// its `info` folder.
struct TrashFolders {
    UniqueFd trash;
    // Empty when the Trash has no `info` folder that may be read.
    UniqueFd info;
};

// Opens the folders beside the `files` folder at `filesPath` (named
// "files"), whose identity is `files`: the folder above it, which must hold
// that very folder, and its `info` folder, neither through a link in its
// place. Nothing when `filesPath` is not so placed.
std::optional<TrashFolders> openTrashFolders(const std::string& filesPath, const SecureFs::Identity& files);

// The info file of the entry `name`; nothing when there is none that parses.
std::optional<TrashInfo> readTrashInfo(const TrashFolders& folders, const std::string& name);

// The identity of the info file of the entry `name` in the open `info`
// folder `infoFd`, taken when the entry is read, so that removing the entry
// later removes that record and no other; nothing when there is none.
std::optional<SecureFs::Identity> recordIdentity(int infoFd, const std::string& name);

// After entries of `files` were removed for good: the info file of each
// goes at once, and their lines leave the size cache once for the batch
// (rewritten beside itself and renamed over it). Nothing here can fail a
// removal; a step that cannot be done is left undone.
//
// An info file goes only while it is still the one read with the entry
// (`read`). Once the entry has left `files`, its name is free: another
// program trashing an item of that name writes its own record first, then
// moves the item in, and that record is not ours to remove. An entry read
// without a record leaves whatever record appears under its name. (A record
// that was read cannot be replaced between the look and the unlink unless
// someone else removes it first: its name is never free while it exists.)
void forgetInfoFile(int infoFd, const std::string& name, const std::optional<SecureFs::Identity>& read);
void forgetInfoFile(const TrashFolders& folders, const std::string& name,
                    const std::optional<SecureFs::Identity>& read);
void forgetDirectorySizes(const TrashFolders& folders, const std::set<std::string, std::less<>>& names);

// One batch of moves: keeps the Trash folders it opened for its lifetime.
class Mover {
public:
    explicit Mover(Roots roots);
    ~Mover();
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    // Moves the entry `temporaryName` of the open folder `parentFd` into the
    // Trash that serves its mount, recording `originalPath` (absolute; its
    // last component is the name the item takes) and `deletion`. Why no
    // Trash takes it otherwise; nothing has then moved.
    std::expected<Moved, MoveFailure> move(int parentFd, const std::string& temporaryName,
                                           const std::string& originalPath, const SecureFs::Identity& identity,
                                           Clock::WallTime deletion);

    // When the open folder `folderFd` is the `files` folder of a Trash
    // (the home Trash or one of its mount's): that Trash's `info` folder.
    std::optional<UniqueFd> infoFolderIfTrashFiles(int folderFd);

private:
    struct Trash;
    std::expected<Trash*, MoveFailure> trashFor(std::uint64_t mountID);
    std::expected<std::unique_ptr<Trash>, MoveFailure> openTrash(std::uint64_t mountID, bool create);
    std::optional<std::uint64_t> homeMountID();
    const std::expected<std::string, int>& homeTrash();
    int sync(int fd) const;

    Roots roots_;
    std::optional<std::expected<std::string, int>> homeTrash_;
    std::optional<std::uint64_t> homeMountID_;
    std::map<std::uint64_t, std::unique_ptr<Trash>> trashes_;
};

}  // namespace brackwyn::platform::FreedesktopTrash
