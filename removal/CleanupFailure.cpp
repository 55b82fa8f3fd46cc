#include "removal/CleanupFailure.h"

#include "model/LowercaseText.h"
#include "platform/PathText.h"
#include "removal/PathSafetyValidator.h"

#include <cerrno>
#include <limits>

namespace brackwyn::CleanupFailure {

namespace {

constexpr std::string_view kNoLongerExists = "The item no longer exists.";

bool fitsIn32Bits(std::int64_t code)
{
    return code >= std::numeric_limits<std::int32_t>::min() && code <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::optional<std::int32_t> posixCode(const RemovalError& error)
{
    if (error.domain == RemovalError::Domain::posix && fitsIn32Bits(error.code))
        return static_cast<std::int32_t>(error.code);
    if (error.underlying) return posixCode(*error.underlying);
    return std::nullopt;
}

std::optional<Description> finderMessage(std::int32_t status)
{
    switch (status) {
    case -128: return Description{"Cancelled. The app wasn't removed.", std::nullopt};
    case -600: return Description{"The file manager isn't running. Open it, then try again.", std::nullopt};
    case -1712:
        return Description{
            "The file manager didn't finish in time. If it is asking for a password, finish there, then try again.",
            std::nullopt};
    case -1743:
    case -1744:
        // No permission stands behind this here: the file manager is asked
        // without any grant, so there is nothing to point the person to.
        return Description{"The file manager refused to remove apps for Brackwyn. The app wasn't removed.",
                           std::nullopt};
    case -10004:
        return Description{"The file manager couldn't remove it: administrator rights are needed.", std::nullopt};
    default: return std::nullopt;
    }
}

Description describe(const RemovalError& error, std::string_view path)
{
    const std::optional<std::int32_t> posix = posixCode(error);
    const bool isApp = lowercasedPathExtension(path) == "app";

    if (error.domain == RemovalError::Domain::status && fitsIn32Bits(error.code)) {
        if (auto sentence = finderMessage(static_cast<std::int32_t>(error.code))) return *sentence;
    }
    const bool fileManager = error.domain == RemovalError::Domain::fileManager;
    if (posix == ENOENT) return {std::string(kNoLongerExists), std::nullopt};
    if (fileManager && (error.code == 4 || error.code == 260)) return {std::string(kNoLongerExists), std::nullopt};
    if (posix == EBUSY) return {"The item is in use. Quit the app using it, then try again.", std::nullopt};
    if (posix == EACCES)
        return {"You don't have permission to remove this item. It belongs to another user or to the system, so it "
                "needs an administrator.",
                std::nullopt};
    // Here a refusal comes from an immutable or append-only file, a sticky
    // folder or a security module, never from a privacy permission the
    // person could grant.
    if (posix == EPERM)
        return {std::string("The system doesn't allow removing this ") + (isApp ? "app" : "item") +
                    ": it's locked or protected, so it needs an administrator.",
                std::nullopt};
    if (fileManager && error.code == 513) return {"You don't have permission to remove this item.", std::nullopt};
    return {error.description, std::nullopt};
}

std::string readOnlyFolderSentence(FolderPlace place, std::string_view folder)
{
    constexpr std::string_view how =
        "make it writable (Properties \u25B8 Permissions in Files, or chmod u+w), then try again.";
    switch (place) {
    case FolderPlace::item:
        return "It's a read-only folder, so what's in it can't be removed. It's yours: " + std::string(how);
    case FolderPlace::inside:
        return "The folder \u201C" + std::string(folder) +
               "\u201D in it is read-only, so it can't be emptied. That folder is yours: " + std::string(how);
    case FolderPlace::holding:
        return "It's in a read-only folder (" + std::string(folder) +
               "), so it can't be removed. That folder is yours: " + std::string(how);
    }
    return {};
}

std::string openOwnFolderHow(std::string_view what)
{
    return "give yourself access to " + std::string(what) +
           " (Properties \u25B8 Permissions in Files, or chmod u+rwx)";
}

std::string closedFolderSentence(FolderPlace place, std::string_view folder)
{
    const std::string how = openOwnFolderHow("it") + ", then try again.";
    if (place == FolderPlace::item)
        return "It's a folder that doesn't let you in, so what's in it can't be removed. It's yours: " +
               std::string(how);
    return "The folder \u201C" + std::string(folder) +
           "\u201D in it doesn't let you in, so it can't be emptied. That folder is yours: " + std::string(how);
}

namespace {

// The folder a mount of part of a file system (its root is not "/": a
// bind mount) shows, as this system shows it through another mount of the
// same file system (by its device) that shows more of it (the widest: the
// disk's own mount rather than another bind mount of the same folder);
// nothing where no other mount shows it.
std::optional<std::string> shownFolder(const platform::MountInfo::Mount& mount,
                                       const std::vector<platform::MountInfo::Mount>& mounts)
{
    if (mount.root.empty() || mount.root == "/") return std::nullopt;
    const platform::MountInfo::Mount* through = nullptr;
    for (const platform::MountInfo::Mount& other : mounts) {
        // The same file system by its device: every tmpfs shares a source.
        if (other.mountID == mount.mountID || other.device != mount.device || other.fileSystem != mount.fileSystem)
            continue;
        if (other.root.empty() || other.root == mount.root || !platform::PathText::isSameOrInside(mount.root, other.root))
            continue;
        if (!through || other.root.size() < through->root.size()) through = &other;
    }
    if (!through) return std::nullopt;
    const std::string rest = through->root == "/" ? mount.root : mount.root.substr(through->root.size());
    return through->mountPoint == "/" ? rest : through->mountPoint + rest;
}

// What the person knows the volume of `mount` by: the volume list's name
// for it, else its source (its file system where it has none).
std::string knownVolumeName(const platform::MountInfo::Mount& mount,
                            const std::vector<platform::MountInfo::Mount>& mounts,
                            const platform::MountedVolumes::Roots& roots)
{
    if (mount.source.starts_with("/dev/"))
        for (const platform::MountedVolumes::Entry& volume : platform::MountedVolumes::volumes(mounts, roots))
            if (volume.source == mount.source) return platform::MountedVolumes::displayName(volume);
    return mount.source.empty() ? mount.fileSystem : mount.source;
}

}  // namespace

PathSafetyError mountPointRefusal(const platform::SecureFs::Entry& item, std::string path,
                                  const std::vector<platform::MountInfo::Mount>& mounts,
                                  const platform::MountedVolumes::Roots& roots)
{
    for (const platform::MountInfo::Mount& mount : mounts) {
        if (item.mountID == 0 || static_cast<std::uint64_t>(mount.mountID) != item.mountID) continue;
        if (std::optional<std::string> shown = shownFolder(mount, mounts))
            return PathSafetyError::boundFolder(std::move(path), std::move(*shown));
        return PathSafetyError::mountPoint(std::move(path), knownVolumeName(mount, mounts, roots));
    }
    return PathSafetyError::mountPoint(std::move(path), {});
}

std::optional<std::string> mountSentence(const platform::SecureFs::Entry& item, std::string_view path,
                                         const std::vector<platform::MountInfo::Mount>& mounts,
                                         const platform::MountedVolumes::Roots& roots)
{
    if (item.isMountRoot) return mountPointRefusal(item, std::string(path), mounts, roots).message();
    if (!item.isDirectory()) return std::nullopt;
    for (const platform::MountInfo::Mount& mount : mounts) {
        if (!platform::PathText::isSameOrInside(mount.mountPoint, path)) continue;
        if (std::optional<std::string> shown = shownFolder(mount, mounts))
            return "It holds the folder \u201C" + *shown + "\u201D mounted again at " + mount.mountPoint +
                   " (a bind mount), whose files must not go with it. Unmount it there, then try again.";
        return "It holds the mounted volume \u201C" + knownVolumeName(mount, mounts, roots) + "\u201D at " +
               mount.mountPoint + ", whose files must not go with it. Unmount that volume, then try again.";
    }
    return std::nullopt;
}

RemovalError treeRemovalError(const platform::SecureFs::TreeRemovalError& error, std::string recoverySuggestion)
{
    using Cause = platform::SecureFs::TreeRemovalError::Cause;
    // Where in the item the step worked: the item itself, or a folder in it.
    const std::string part = error.folder.empty() ? "it" : "\u201C" + error.folder + "\u201D in it";
    std::string sentence;
    if (error.cause == Cause::changed) {
        sentence = "It changed while it was being removed: something else took the place of " + part +
                   ", which was left untouched.";
    } else if (error.cause == Cause::keepsFilling) {
        sentence = "Something keeps writing into " + part +
                   ", so it couldn't be emptied. Quit the app that writes there, then try again.";
    } else if (error.cause == Cause::mount) {
        // A mount the check before the removal did not see: it came since,
        // or the mount table does not show it.
        sentence = error.folder.empty() ? PathSafetyError::mountPoint({}, {}).message()
                                        : "Another volume is mounted at " + part +
                                              ", and its files must not go with it. Unmount that volume, then try "
                                              "again.";
    } else if (error.inOwnClosedFolder) {
        sentence = closedFolderSentence(error.folder.empty() ? FolderPlace::item : FolderPlace::inside, error.folder);
    } else if (error.inOwnReadOnlyFolder) {
        sentence = readOnlyFolderSentence(error.folder.empty() ? FolderPlace::item : FolderPlace::inside,
                                          error.folder);
    }
    if (sentence.empty()) return RemovalError::posix(error.code, std::move(recoverySuggestion));
    // Its own sentence, not the errno's: an EBUSY here is no app holding it.
    return RemovalError::fileManager(512, std::move(sentence)).withRecoverySuggestion(std::move(recoverySuggestion));
}

Description resultLine(const RemovalError& error, std::string_view path)
{
    Description line = describe(error, path);
    if (!error.recoverySuggestion.empty())
        line.message += (line.message.empty() ? "" : " ") + error.recoverySuggestion;
    return line;
}

}  // namespace brackwyn::CleanupFailure
