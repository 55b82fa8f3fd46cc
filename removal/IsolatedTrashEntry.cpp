/*
 * Renames an item to a hidden temporary name, then moves it to the Trash or puts it back. The item
 * is first examined through a descriptor of its parent folder, refused if it is not the confirmed
 * object or a mount stands in the way, and only then renamed. Later steps work from that
 * descriptor and the temporary name, not from the original path. The examined identity goes along
 * to the rename and to the Trash move, so that a swapped object is noticed. When the Trash move
 * fails, asking for the recovery sentence is what restores the item.
 */
#include "removal/IsolatedTrashEntry.h"

#include "platform/FreedesktopTrash.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "removal/CleanupFailure.h"
#include "removal/ConfirmedItem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brackwyn {

namespace {

namespace SecureFs = platform::SecureFs;
namespace PathText = platform::PathText;

std::string placeOf(std::string_view parentPath, std::string_view temporaryName)
{
    return PathText::appendingPathComponent(parentPath, temporaryName);
}

// Putting back an item the Trash move has not taken.
const SecureFs::RecoverySentences& restoreSentences()
{
    // The values are matched to the fields by position, so a sentence moved up or down would be
    // told for another outcome.
    static const SecureFs::RecoverySentences sentences{
        "the temporary source is no longer present; check the Trash before retrying.",
        "the temporary item could not be checked because the filesystem returned an error; locate it before retrying.",
        "the temporary source now refers to a different item; it was left untouched.",
        "the original item was restored.",
        [](std::string_view restoreName) {
            return "the item was restored as " + std::string(restoreName) + " because its original name is occupied.";
        },
        [](std::string_view parentPath, std::string_view temporaryName) {
            return "the item remains at " + placeOf(parentPath, temporaryName) + "; locate it there before retrying.";
        },
    };
    return sentences;
}

// Undoing an isolation that renamed another object than the one examined.
// Where nothing is left under the temporary name to rename back, the
// sentences of the restore say so rather than naming a place it is not.
const SecureFs::RecoverySentences& undoSentences()
{
    // Here the item "may remain" at the temporary place, where the restore says "remains": what
    // was renamed is not the object that was examined.
    static const SecureFs::RecoverySentences sentences{
        restoreSentences().gone,
        restoreSentences().uncheckable,
        restoreSentences().differentItem,
        "the original item was restored.",
        [](std::string_view restoreName) { return "the item was restored as " + std::string(restoreName) + "."; },
        [](std::string_view parentPath, std::string_view temporaryName) {
            return "the item may remain at " + placeOf(parentPath, temporaryName) + ".";
        },
    };
    return sentences;
}

}  // namespace

IsolatedTrashEntry::IsolatedTrashEntry(platform::UniqueFd parentFd, SecureFs::IsolatedItem item,
                                       std::string recordedPath, SecureFs::UuidSource uuids)
    : parentFd_(std::move(parentFd)), item_(std::move(item)), recordedPath_(std::move(recordedPath)),
      uuids_(std::move(uuids))
{
    // item_ holds a bare descriptor number while parentFd_ owns it; taking the number from the
    // owner makes restore work on the folder kept open here.
    item_.parentFd = parentFd_.get();
}

// The extension is kept at the end: "notes.txt" with the uuid "U1" becomes the prefix followed by
// "U1.txt", and a name without an extension ends at the uuid.
std::string IsolatedTrashEntry::temporaryName(std::string_view originalName, std::string_view uuid)
{
    std::string name(temporaryPrefix);
    name += uuid;
    const std::string extension = PathText::pathExtension(originalName);
    if (!extension.empty()) name += "." + extension;
    return name;
}

// The folder is opened and checked before the entry is looked up by name inside it, so the facts
// returned belong to that folder's entry. The open folder travels with the result, and the caller
// must keep it for the rename.
std::expected<ExaminedItem, ExaminationFailure> examineItem(std::string_view rawPath,
                                                            const RemovalEnvironment& environment)
{
    const std::string path = platform::PathResolution::standardizingPath(rawPath);
    std::string name = PathText::lastPathComponent(path);
    // "/" or a path ending in ".." names no entry of a folder; a look at it
    // would examine something else entirely.
    if (name.empty() || name == "." || name == ".." || name == "/")
        return std::unexpected(ExaminationFailure{EINVAL, false});
    // The path and name are filled in only when a step hook is set; otherwise the node is a
    // default one and says nothing about the item.
    DiskNode node = environment.stepHook ? DiskNode::item(path, name) : DiskNode();
    std::string parentPath = PathText::deletingLastPathComponent(path);

    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(parentPath);
    if (!parent) return std::unexpected(ExaminationFailure{parent.error(), false});
    environment.step(RemovalStep::parentOpened, node);
    // The path may have come to name another folder since the opening; then the examination ends
    // with EPERM before any entry is read.
    if (!SecureFs::isFolderAt(parent->fd.get(), parent->path)) return std::unexpected(ExaminationFailure{EPERM, false});
    const std::expected<SecureFs::Entry, int> entry = SecureFs::entryAt(parent->fd.get(), name);
    // The flag is true only here, where the folder was opened and proven and the lookup of the
    // entry itself failed.
    if (!entry) return std::unexpected(ExaminationFailure{entry.error(), true});
    environment.step(RemovalStep::itemExamined, node);
    return ExaminedItem{path, std::move(parentPath), std::move(name), std::move(*parent), *entry, std::move(node)};
}

// An empty result means the item may go on. Without a confirmed identity the first check is passed
// over, but the mount check still runs. Both come before the rename, so a refusal leaves the item
// under its own name.
std::optional<RemovalError> confirmationRefusal(const ExaminedItem& item, const std::optional<ItemIdentity>& confirmed,
                                                const RemovalEnvironment& environment)
{
    const SecureFs::Entry& entry = item.entry;
    if (confirmed && *confirmed != ItemIdentity::fromStatus(entry.identity.device, entry.identity.inode, entry.mode))
        return RemovalError::fileManager(512, std::string(changedSentence));
    const platform::FreedesktopTrash::Roots roots = environment.trashRoots();
    // The mount table comes from the environment's Trash roots when they supply one, else from the
    // system as it is now.
    const std::vector<platform::MountInfo::Mount> mounts = roots.mounts ? roots.mounts() : platform::MountInfo::current();
    const std::string itemPath = PathText::appendingPathComponent(item.parent.path, item.name);
    if (std::optional<std::string> sentence = CleanupFailure::mountSentence(entry, itemPath, mounts))
        return RemovalError::fileManager(512, std::move(*sentence));
    return std::nullopt;
}

// EACCES gets the read-only sentence only when this user owns the folder and lacks write or search
// permission on it. With mode 0555 the two bits give 0100, not 0300, so the sentence applies; with
// 0755 they give 0300 and the plain errno is reported, as it is when the folder can't be examined.
RemovalError isolationError(const ExaminedItem& item, int code)
{
    if (code == EACCES) {
        const std::expected<SecureFs::Entry, int> folder = SecureFs::entryOf(item.parent.fd.get());
        if (folder && folder->uid == ::geteuid() && (folder->mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
            return RemovalError::fileManager(
                512, CleanupFailure::readOnlyFolderSentence(CleanupFailure::FolderPlace::holding, item.parentPath));
    }
    return RemovalError::posix(code);
}

std::expected<IsolatedTrashEntry, RemovalError> IsolatedTrashEntry::isolate(std::string_view path,
                                                                            const RemovalEnvironment& environment,
                                                                            const std::optional<ItemIdentity>& confirmed)
{
    std::expected<ExaminedItem, ExaminationFailure> item = examineItem(path, environment);
    if (!item) return std::unexpected(RemovalError::posix(item.error().code));
    if (std::optional<RemovalError> refusal = confirmationRefusal(*item, confirmed, environment))
        return std::unexpected(std::move(*refusal));
    const int fd = item->parent.fd.get();
    // The examined identity is handed over so that the renamed object can be compared with it; the
    // undo sentences are for a mismatch.
    auto isolated = SecureFs::isolate(fd, item->parentPath, item->name, temporaryName(item->name, environment.uuid()),
                                      item->entry.identity, undoSentences(), environment.uuids,
                                      [&] { environment.step(RemovalStep::isolated, item->node); });
    if (!isolated) {
        // No recovery means there was no rename to undo, so the errno alone explains the failure.
        // Otherwise another object was renamed, and the error carries what became of it.
        if (!isolated.error().recovery) return std::unexpected(isolationError(*item, isolated.error().code));
        RemovalError error = RemovalError::posix(EBUSY, isolated.error().recovery->sentence);
        error.description = std::string(identityChangedDescription);
        return std::unexpected(std::move(error));
    }
    environment.step(RemovalStep::readyToAct, item->node);
    // Only the descriptor is moved out of the parent; its path is a separate member and can still
    // be read for the recorded path, whichever argument is evaluated first.
    return IsolatedTrashEntry(std::move(item->parent.fd), std::move(*isolated),
                              PathText::appendingPathComponent(item->parent.path, item->name), environment.uuids);
}

// Empty means unknown: only ENOENT proves that the name is gone, and any other error must not be
// taken for absence.
std::optional<bool> IsolatedTrashEntry::temporaryItemExists() const
{
    const std::expected<SecureFs::Entry, int> entry = SecureFs::entryAt(parentFd(), item_.temporaryName);
    if (entry) return true;
    if (entry.error() == ENOENT) return false;
    return std::nullopt;
}

std::string IsolatedTrashEntry::restore() const
{
    return SecureFs::restoreFromIsolation(item_, restoreSentences(), uuids_).sentence;
}

// Despite its name this acts: when the temporary item exists it is renamed back, and the sentence
// tells the outcome. Call it only once the Trash move has failed, since a second call after a
// successful restore would find the temporary name gone and point to the Trash.
std::string IsolatedTrashEntry::recoverySentence() const
{
    const std::optional<bool> exists = temporaryItemExists();
    if (!exists) return "the temporary source could not be checked; locate it before retrying.";
    if (!*exists) return "the temporary source is gone; check the Trash before retrying.";
    return restore();
}

namespace WorkspaceTrasher {

TrashMoveResult moveToTrash(const std::string& path, const RemovalEnvironment& environment,
                            const std::optional<ItemIdentity>& confirmed)
{
    std::expected<IsolatedTrashEntry, RemovalError> entry = IsolatedTrashEntry::isolate(path, environment, confirmed);
    if (!entry) return std::unexpected(std::move(entry.error()));

    // One batch of one: the Trash folders are opened for this move.
    platform::FreedesktopTrash::Mover trash(environment.trashRoots());
    // The Trash is given the temporary name to move but the original path to record, along with
    // the identity that tells whether the right object arrived.
    const auto moved = trash.move(entry->parentFd(), entry->temporaryName(), entry->recordedPath(), entry->identity(),
                                  environment.wallClock().now());
    if (!moved) {
        // The Trash took nothing: the move is one rename, made last. The
        // sentence is what stood in the way, not its errno's: a Trash folder
        // that can't be used needs no administrator.
        return std::unexpected(RemovalError::fileManager(512, "Couldn't move it to the Trash: " + moved.error().reason + ".")
                                   .withRecoverySuggestion(entry->recoverySentence()));
    }
    // No restore is tried here, because whatever was moved or put back is not the examined item.
    if (!moved->isSameItem) {
        // Another object took the temporary name between the proof and the
        // move: it is not the application, and nothing counts as moved.
        const std::string where = moved->putBack
                                      ? "it was put back under " + placeOf(entry->parentPath(), entry->temporaryName())
                                      : "it is in the Trash at " + moved->pathInTrash;
        return std::unexpected(RemovalError::fileManager(
            512, "Something else took its place while it was being moved to the Trash, and " + where +
                     ". The app itself was not moved: check its folder before retrying."));
    }
    return moved->pathInTrash;
}

}  // namespace WorkspaceTrasher

namespace FinderTrasher {

// Same isolation, refusals and recovery as the workspace move, since the call is passed on
// unchanged.
TrashMoveResult moveToTrash(const std::string& path, const RemovalEnvironment& environment,
                            const std::optional<ItemIdentity>& confirmed)
{
    return WorkspaceTrasher::moveToTrash(path, environment, confirmed);
}

}  // namespace FinderTrasher

}  // namespace brackwyn
