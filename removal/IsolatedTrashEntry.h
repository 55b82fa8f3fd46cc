#pragma once

// The uninstaller's moves of an application to the Trash. Before anything
// reaches the Trash, the application is isolated: its folder is opened
// without following links and proved against its path, the application is
// renamed inside that folder to "Brackwyn Temporary <UUID>" (its extension
// kept, so the name still says what it is) with a rename that never
// replaces, and the renamed object is proved to be the one examined. Only
// then does it go to the Trash, and whenever the move fails it is put back
// and one sentence says where it is.
//
// The Trash is the freedesktop Trash (platform/FreedesktopTrash): one
// rename into its `files` folder beside an info file that records the
// application's own path, so the file manager restores it where it was.
// The rename gives the application its own name in the Trash, or the first
// free numbered one ("Tool 2.AppImage", "Tool 2"), at once: there is no
// second rename inside the Trash to give it back its name.
//
// There is no administrator-assisted Trash on this system and no file
// manager to ask by event: the move for applications that need an
// administrator is the same move, and a folder the person may not change
// refuses it with a permission error (see FinderTrasher).

#include "platform/SecureFs.h"
#include "model/ItemIdentity.h"
#include "platform/UniqueFd.h"
#include "removal/RemovalEnvironment.h"
#include "removal/RemovalError.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

// An application about to be isolated: its folder opened without links
// and proved against its path, and the application examined in it.
struct ExaminedItem {
    std::string path;        // standardised
    std::string parentPath;  // the folder as the path names it
    std::string name;
    platform::SecureFs::OpenedFolder parent;
    platform::SecureFs::Entry entry;
    // The node the step hook is told about (empty without a hook).
    DiskNode node;
};

struct ExaminationFailure {
    int code = 0;
    // The folder was open and proved: the application itself could not be
    // examined.
    bool atItem = false;
};

// Opens and proves the folder of the item at an absolute path and examines
// the item, telling the hook after each. EINVAL for a path without a name
// ("/", "/.."), the open's errno, EPERM when the open folder is no longer
// the one the path names, or the errno of the look at the item.
std::expected<ExaminedItem, ExaminationFailure> examineItem(std::string_view path,
                                                            const RemovalEnvironment& environment);

// Why an examined application must not be touched although it is there:
// it is not the object the person confirmed (`changedSentence`), or it is
// or holds a mount point (`CleanupFailure::mountSentence`, the mount table
// of the environment's Trash roots). Nothing when it may go.
std::optional<RemovalError> confirmationRefusal(const ExaminedItem& item, const std::optional<ItemIdentity>& confirmed,
                                                const RemovalEnvironment& environment);

// The error of a rename that isolates an examined item: its errno, but for
// a read-only folder of the person's own, which they can change.
RemovalError isolationError(const ExaminedItem& item, int code);

class IsolatedTrashEntry {
public:
    static constexpr std::string_view temporaryPrefix = "Brackwyn Temporary ";
    static constexpr std::string_view identityChangedDescription =
        "The selected item changed while preparing the Trash operation.";

    // "Brackwyn Temporary <uuid>", then "." and the extension of
    // `originalName` when it has one.
    static std::string temporaryName(std::string_view originalName, std::string_view uuid);

    // Isolates the item at an absolute path. Fails with EINVAL for a path
    // without a name ("/", ".", ".."), the errno of a failed open, look or
    // rename (EPERM when the open folder is no longer the one the path
    // names), or EBUSY with `identityChangedDescription` when another
    // object took the item's place, which is then put back (the recovery
    // suggestion says how). Nothing has moved on any failure but the last.
    static std::expected<IsolatedTrashEntry, RemovalError> isolate(
        std::string_view path, const RemovalEnvironment& environment = {},
        const std::optional<ItemIdentity>& confirmed = std::nullopt);

    // True when the temporary name is still in the folder, false when it
    // is not, nothing when that cannot be told.
    std::optional<bool> temporaryItemExists() const;
    // Puts the item back (its own name, else a restore name) and says where
    // it is; another object under the temporary name is left alone.
    std::string restore() const;
    // The sentence for a move that failed: where the item is now, after
    // putting it back when it is still in its folder.
    std::string recoverySentence() const;

    int parentFd() const { return parentFd_.get(); }
    // The item's folder as its path was given (standardised).
    const std::string& parentPath() const { return item_.parentPath; }
    const std::string& originalName() const { return item_.name; }
    const std::string& temporaryName() const { return item_.temporaryName; }
    const platform::SecureFs::Identity& identity() const { return item_.identity; }
    // The item's own path as the Trash records it: its folder with the
    // system's layout links resolved.
    const std::string& recordedPath() const { return recordedPath_; }

private:
    IsolatedTrashEntry(platform::UniqueFd parentFd, platform::SecureFs::IsolatedItem item, std::string recordedPath,
                       platform::SecureFs::UuidSource uuids);

    platform::UniqueFd parentFd_;
    platform::SecureFs::IsolatedItem item_;
    std::string recordedPath_;
    platform::SecureFs::UuidSource uuids_;
};

// Where an application lies in the Trash after a move: its path in the
// Trash's `files` folder, nothing when the move succeeded but the object
// that arrived there is not the one isolated.
using TrashMoveResult = std::expected<std::optional<std::string>, RemovalError>;

namespace WorkspaceTrasher {

// Isolates the item and moves it into the Trash that serves its mount.
// Fails with the isolation's error (which refuses an item that is not the
// `confirmed` object, or that holds a mount), with "Couldn't move it to
// the Trash: " and what stood in the way (file operation 512) whose
// recovery suggestion says where the item is, or, when another object
// reached the Trash in its place, with a sentence saying so.
TrashMoveResult moveToTrash(const std::string& path, const RemovalEnvironment& environment = {},
                            const std::optional<ItemIdentity>& confirmed = std::nullopt);

}  // namespace WorkspaceTrasher

namespace FinderTrasher {

// The move for an application that needs an administrator. Nothing here
// asks for one: it is the same move, and a folder the person may not
// change fails it with EACCES or EPERM, whose sentence says an
// administrator is needed.
TrashMoveResult moveToTrash(const std::string& path, const RemovalEnvironment& environment = {},
                            const std::optional<ItemIdentity>& confirmed = std::nullopt);

}  // namespace FinderTrasher

}  // namespace brackwyn
