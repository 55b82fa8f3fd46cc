/*
 * Decides whether an item can go to the Trash, needs an administrator first, or is blocked, and
 * words the reason. The work is an ordered chain of tests in the last evaluate overload, where the
 * first objection settles the answer: the removal verdict, then the item's state on disk, then
 * permissions. The other entry points only supply that overload with a verdict and an application
 * layout. Nothing on disk is changed, and the answer holds for the moment of the call.
 */
#include "services/RemovalCapability.h"

#include "model/RunningAppHold.h"
#include "platform/MountInfo.h"
#include "platform/PathText.h"
#include "platform/SecureFs.h"
#include "removal/CleanupFailure.h"
#include "services/AppMetadataReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace brackwyn {

namespace {

constexpr std::string_view syntheticReason = "Synthetic system rollup cannot be removed.";

// What only root can set: the item cannot be changed, or only appended to.
constexpr std::uint64_t systemAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

// The status of an entry itself, a final link not followed; the errno when
// it cannot be read.
int statusOf(const std::string& path, struct statx& status)
{
    // AT_NO_AUTOMOUNT keeps a mere look at an automount point from mounting it.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &status) == 0)
        return 0;
    return errno;
}

bool writable(const std::string& path)
{
    // AT_EACCESS asks for the effective user, the same one evaluate compares owners with; the
    // default would ask for the real user.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string_view RemovalCapability::label() const
{
    switch (kind_) {
    case Kind::trash: return "Trash";
    case Kind::trashNeedsAdmin: return "Needs Admin";
    case Kind::blocked: return "Blocked";
    }
    return "Blocked";
}

std::optional<std::string> RemovalCapability::reason() const
{
    if (kind_ == Kind::trash) return std::nullopt;
    return reason_;
}

RemovalCapability::Validate RemovalCapability::removalVerdict()
{
    // The running person's cleanup service, as every removal road has it.
    static const CleanupService service;
    // The service is static, so the lambda captures nothing and can be kept after this function
    // returns.
    return [](std::string_view path) {
        return service.validate(DiskNode::item(path, platform::PathText::lastPathComponent(path)));
    };
}

RemovalCapability RemovalCapability::evaluate(std::string_view path, bool isSynthetic)
{
    return evaluate(path, isSynthetic, removalVerdict(), platform::AppRoots::Layout::running());
}

RemovalCapability RemovalCapability::ofItem(const DiskNode& node, const CleanupServiceProtocol::Verdict& verdict,
                                            const platform::AppRoots::Layout& layout)
{
    // The verdict is given the node itself and the path argument is ignored, so it can judge by
    // more than the path. The node is held by reference, which is enough because evaluate uses the
    // function only during the call.
    return evaluate(
        node.path(), RunningAppHold::isSyntheticByIdOrName(node), [&](std::string_view) { return verdict(node); },
        layout);
}

RemovalCapability RemovalCapability::evaluate(std::string_view rawPath, bool isSynthetic, const Validate& validate,
                                              const platform::AppRoots::Layout& layout)
{
    // Comes before any look at the disk: a rollup need not exist there, and would otherwise be
    // reported as gone.
    if (isSynthetic || rawPath.find("::smaller") != std::string_view::npos || rawPath.starts_with("synthetic://"))
        return blocked(std::string(syntheticReason), Guard::brackwyn);
    if (const auto verdict = validate(rawPath); !verdict) {
        // The guard tells what stands in the way. The two cases that can be released are picked
        // out first, then system protection; other refusals count as the application's own.
        const PathSafetyRefusal refusal = verdict.error().refusal;
        // A disk image in use goes, as a mount point does, once its disk is
        // let go of.
        return blocked(verdict.error().message(), refusal == PathSafetyRefusal::mountPoint       ? Guard::mountedVolume
                                                  : refusal == PathSafetyRefusal::diskImageInUse ? Guard::diskInUse
                                                  : isSystemProtection(refusal)                  ? Guard::system
                                                                                                 : Guard::brackwyn);
    }

    const std::string path(rawPath);
    struct statx item {};
    if (const int error = statusOf(path, item); error != 0) {
        // A vanished item gets its own reason. Other errors, such as EACCES, block with their
        // number, since nothing below can be judged without the status.
        if (error == ENOENT) return blocked(std::string(goneReason), Guard::brackwyn);
        return blocked("Unable to inspect item attributes (error " + std::to_string(error) + ").", Guard::brackwyn);
    }
    // A disk mounted at a folder (/srv/backup, ~/usb) looks like any other
    // folder; its removal is refused, and so is its Trash capability.
    if ((item.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (item.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
        // The fuller message needs the entry and the mount table; if the entry cannot be read, the
        // item is still blocked, with a plainer message.
        if (const auto entry = platform::SecureFs::entryAtPath(path))
            return blocked(CleanupFailure::mountPointRefusal(*entry, path, platform::MountInfo::current()).message(),
                           Guard::mountedVolume);
        return blocked(PathSafetyError::mountPoint(path, {}).message(), Guard::mountedVolume);
    }
    if (auto subvolume = PathSafetyError::subvolumeAt(path, item.stx_ino, S_ISDIR(item.stx_mode)))
        return blocked(subvolume->message(), Guard::brackwyn);
    // Either attribute is enough. Even root cannot rename such an item while it is set, hence
    // blocked and not merely in need of an administrator.
    if (item.stx_attributes & systemAttributes)
        return blocked("This item is protected by system integrity flags.", Guard::system);
    // Only a definite yes blocks; an answer that could not be had lets the tests go on.
    if (platform::MountInfo::isOnReadOnlyMount(path) == true)
        return blocked("Item is located on a read-only volume.", Guard::system);

    const uid_t user = ::geteuid();
    const std::string parentPath = platform::PathText::deletingLastPathComponent(path);
    struct statx parent {};
    // Moving an item away changes its parent folder, so the parent's permissions count even for an
    // item the user owns. If the parent's status cannot be read, both tests are skipped and the
    // item's own tests decide.
    if (statusOf(parentPath, parent) == 0) {
        if (!writable(parentPath))
            return trashNeedsAdmin("Modifying parent folder requires administrator privileges.");
        // In a sticky folder only root, the item's owner or the folder's owner may move an item.
        // In /tmp, owned by root, user 1000 is stopped at an item of user 1001 but not at their
        // own.
        if ((parent.stx_mode & S_ISVTX) && user != 0 && item.stx_uid != user && parent.stx_uid != user)
            return trashNeedsAdmin("Parent folder is sticky and item is owned by another user.");
    }
    // Applications are judged by the application test alone, everything
    // else by the owner test alone.
    if (platform::AppRoots::isAppRootPath(path, layout)) {
        if (!AppMetadataReader::isWritableByUser(path))
            return trashNeedsAdmin("Application is owned by system or administrator.");
    } else if (user != 0 && item.stx_uid != user && !writable(path)) {
        // Another user's item that this user may write to, say through its group, does not get
        // here.
        return trashNeedsAdmin("Item is owned by another user.");
    }
    // Root is exempt from the sticky and owner tests above, but not from those that block.
    return trash();
}

}  // namespace brackwyn
