#pragma once

// One sentence, and where a permission is missing a hint, for an error that
// a removal failed with. The guarded purge and the application uninstaller
// call it for every failed item. Stateless; callable from any thread.

#include "removal/PermissionHint.h"
#include "platform/MountInfo.h"
#include "platform/MountedVolumes.h"
#include "platform/SecureFs.h"
#include "removal/PathSafetyValidator.h"
#include "removal/RemovalError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::CleanupFailure {

struct Description {
    std::string message;
    std::optional<PermissionHint> hint;
    friend bool operator==(const Description&, const Description&) = default;
};

// The errno of a POSIX error, else that of its underlying error, looked up
// recursively. A code that does not fit in 32 bits is no errno.
std::optional<std::int32_t> posixCode(const RemovalError& error);

// The sentence for a status code of the file manager's removal of an
// application; nothing when the status has no sentence of its own.
std::optional<Description> finderMessage(std::int32_t status);

// The sentence for a failed removal of the item at `path`.
Description describe(const RemovalError& error, std::string_view path);

// The line a summary records for it: the sentence of `describe`, one
// space and the error's recovery suggestion (either left out with its
// space when absent), and the hint.
Description resultLine(const RemovalError& error, std::string_view path);

// Where a folder that refused a removal lies, for the read-only sentence.
enum class FolderPlace { item, inside, holding };

// A folder of the person's own that they made read-only refused the
// removal: which one, and how to change that. `folder` is relative to the
// item for `inside`, the folder's path for `holding`, unused for `item`.
std::string readOnlyFolderSentence(FolderPlace place, std::string_view folder);

// A folder of the person's own that they closed to themselves (no read or
// no search permission) refused the removal: which one, and how to open it
// again. `folder` is relative to the item for `inside`, unused for `item`.
std::string closedFolderSentence(FolderPlace place, std::string_view folder);

// How the person opens a folder of their own that they closed to
// themselves: "give yourself access to " + `what` and the two ways of
// doing it. Said wherever such a folder stands in the way.
std::string openOwnFolderHow(std::string_view what);

// The refusal of the mount root `item` at `path`, naming what is mounted
// there as the person knows it: a folder mounted again (a bind mount) by
// the folder it shows, where this system shows that folder; a volume by
// the name the volume list gives it (its label, else its mount point's
// name); anything else (tmpfs, a share) by its source. The table `mounts`
// and the device links under `roots` are read for it; a mount the table
// does not hold is named by nothing.
PathSafetyError mountPointRefusal(const platform::SecureFs::Entry& item, std::string path,
                                  const std::vector<platform::MountInfo::Mount>& mounts,
                                  const platform::MountedVolumes::Roots& roots = {});

// Before an item goes to the Trash or is removed for good, and before an
// application is uninstalled: the sentence that refuses an item that is a
// mount point (the one the cleanup service's verdict gives) or holds one
// (the mount table `mounts`), naming the mounted volume; nothing
// otherwise. The Trash would take the mounted files along, and whatever
// empties it later would delete them; a removal for good would take the
// item's own files up to the mount and then stop.
std::optional<std::string> mountSentence(const platform::SecureFs::Entry& item, std::string_view path,
                                         const std::vector<platform::MountInfo::Mount>& mounts,
                                         const platform::MountedVolumes::Roots& roots = {});

// The error a removal of a whole tree (SecureFs::removeTreeAt) stopped
// with, as a removal error whose sentence says what happened: another
// object took the place of part of it, something keeps writing into it,
// another volume is mounted in it, a folder of the person's that is
// read-only or closed to them stood in the way; otherwise its errno.
// The recovery suggestion says where the item is now.
RemovalError treeRemovalError(const platform::SecureFs::TreeRemovalError& error, std::string recoverySuggestion);

}  // namespace brackwyn::CleanupFailure
