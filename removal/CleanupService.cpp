#include "removal/CleanupService.h"

#include "config/Settings.h"
#include "model/RunningAppHold.h"
#include "platform/LoopDisks.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/PosixError.h"
#include "platform/Saturating.h"
#include "removal/CleanupFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace brackwyn {

namespace SecureFs = platform::SecureFs;
using platform::FreedesktopTrash::Mover;
using Outcome = SecureFs::Recovery::Outcome;

CleanupServiceProtocol::Verdict CleanupServiceProtocol::verdicts() const
{
    return [this](const DiskNode& node) { return validate(node); };
}

PurgeSummary CleanupServiceProtocol::purgeWithProgress(const ConfirmedItems& items, PurgeMode mode,
                                                       std::stop_token stop, const ProgressCallback& progress) const
{
    const auto n = static_cast<std::int64_t>(items.size());
    if (progress) progress({0, n});
    PurgeSummary summary = purge(items, mode, std::move(stop));
    if (progress) progress({n, n});
    return summary;
}

namespace {

constexpr std::string_view kNoLongerExists = "The item no longer exists.";

std::string describeErrno(int code) { return platform::PosixError{code}.description(); }

std::string tempPlace(std::string_view parentPath, std::string_view temporaryName)
{
    return platform::PathText::appendingPathComponent(parentPath, temporaryName);
}

// What verdicts given together read of the system, each part read on
// first need and kept: the Trash folders' roots (with the mount table), and
// the disks attached from files.
class SystemView {
public:
    explicit SystemView(const RemovalEnvironment& environment) : environment_(environment) {}

    const platform::FreedesktopTrash::Roots& roots()
    {
        if (!roots_) roots_ = environment_.trashRoots();
        return *roots_;
    }
    // The mount table of the environment: its Trash roots' when they have
    // one.
    const std::vector<platform::MountInfo::Mount>& mounts()
    {
        if (!mounts_) mounts_ = roots().mounts ? roots().mounts() : platform::MountInfo::current();
        return *mounts_;
    }
    const std::vector<platform::LoopDisks::Disk>& loopDisks()
    {
        if (!loopDisks_) loopDisks_ = platform::LoopDisks::attached();
        return *loopDisks_;
    }

private:
    const RemovalEnvironment& environment_;
    std::optional<platform::FreedesktopTrash::Roots> roots_;
    std::optional<std::vector<platform::MountInfo::Mount>> mounts_;
    std::optional<std::vector<platform::LoopDisks::Disk>> loopDisks_;
};

// What one batch gathers; becomes its summary.
struct Batch {
    PurgeSummary summary;
    const RemovalEnvironment& environment;
    const PathSafetyValidator::Places& places;
    // Opened on first need and kept for the batch: the Trash folders.
    std::optional<Mover> mover;
    // Read on first need and kept for the batch.
    SystemView system;

    Mover& trash()
    {
        if (!mover) mover.emplace(environment.trashRoots());
        return *mover;
    }
    const std::vector<platform::MountInfo::Mount>& mounts() { return system.mounts(); }
    void step(CleanupService::Step s, const DiskNode& node) const { environment.step(s, node); }
    void fail(const DiskNode& node, std::string sentence)
    {
        summary.failedPaths.insert_or_assign(std::string(node.path()), std::move(sentence));
    }
};

// How an item ended: the batch goes on, or stops before this item (it is
// one of the remaining ones), or stops after it (a stop that came while it
// was partly removed: it was attempted, and its failure says so).
enum class ItemEnd { done, cancelled, cancelledAfter };

// Where the disk made of a file is mounted, else its device.
std::string diskPlace(const platform::LoopDisks::Disk& disk, const std::vector<platform::MountInfo::Mount>& mounts)
{
    for (const platform::MountInfo::Mount& mount : mounts)
        if (mount.source == disk.device) return mount.mountPoint;
    return disk.device;
}

// Whether the folder is the top of a mounted volume.
bool isMountTop(std::string_view folder)
{
    const std::expected<SecureFs::Entry, int> entry = SecureFs::entryAtPath(std::string(folder));
    return entry && entry->isMountRoot;
}

// The verdict on a node: synthetic, protected by the system, the gate's,
// the root of a volume, a btrfs subvolume's top folder (which no move or
// unlink takes), the image of a disk in use, or (when
// `refuseTrashed`) an item in a Trash. The gate judges paths by their
// text; a disk can be mounted at any folder (/srv/backup, ~/usb), so where
// one is mounted is asked of the file system. The mount table is read only
// to name a volume, and the attached disks only for a file.
std::expected<void, PathSafetyError> verdict(const DiskNode& node, const PathSafetyValidator::Places& places,
                                             std::string& resolved, SystemView& system, bool refuseTrashed)
{
    if (RunningAppHold::isSyntheticByIdOrName(node))
        return std::unexpected(PathSafetyError{PathSafetyRefusal::protectedContainer, std::string(node.path()), {}});
    if (node.isSIPProtected()) return std::unexpected(PathSafetyError::sipProtected(std::string(node.path())));
    const std::string standardized =
        platform::PathResolution::standardizingPath(SettingsText::trimWhitespaceAndNewlines(node.path()));
    const std::expected<SecureFs::Entry, int> entry =
        standardized.starts_with('/') ? SecureFs::entryAtPath(standardized) : std::unexpected(EINVAL);
    if (auto gate = PathSafetyValidator::validate(node.path(), places, resolved); !gate) {
        PathSafetyError refusal = std::move(gate.error());
        if (refusal.refusal == PathSafetyRefusal::protectedContainer && entry) {
            // A volume mounted at a folder that holds other data (a disk at
            // /mnt/data) is what keeps it, in the same words as anywhere.
            if (entry->isMountRoot)
                return std::unexpected(CleanupFailure::mountPointRefusal(*entry, std::string(node.path()),
                                                                         system.mounts()));
            // Items inside are offered only where this person may remove
            // them: not in another account's home.
            if (refusal.form == PathSafetyError::Form::plain &&
                ::faccessat(AT_FDCWD, standardized.c_str(), W_OK, AT_EACCESS) != 0)
                refusal.form = PathSafetyError::Form::closedContainer;
        }
        return std::unexpected(std::move(refusal));
    }
    if (entry) {
        if (entry->isMountRoot)
            return std::unexpected(
                CleanupFailure::mountPointRefusal(*entry, std::string(node.path()), system.mounts()));
        if (auto subvolume = PathSafetyError::subvolumeAt(standardized, entry->identity.inode, entry->isDirectory()))
            return std::unexpected(PathSafetyError::subvolume(std::string(node.path()), !subvolume->target.empty()));
        if (S_ISREG(entry->mode))
            if (const platform::LoopDisks::Disk* disk = platform::LoopDisks::backedBy(
                    system.loopDisks(), entry->identity.device, entry->identity.inode))
                return std::unexpected(
                    PathSafetyError::diskImageInUse(std::string(node.path()), diskPlace(*disk, system.mounts())));
    }
    if (refuseTrashed) {
        const std::string& homeTrash = system.roots().homeTrash;
        for (const std::string& path : {standardized, resolved})
            if (!path.empty() && platform::FreedesktopTrash::trashHolding(path, homeTrash, isMountTop))
                return std::unexpected(PathSafetyError::insideTrash(std::string(node.path())));
    }
    return {};
}

// One item, steps 1 to 13 of the road; every failure lands in the summary.
ItemEnd processItem(const ConfirmedItem& confirmed, PurgeMode mode, Batch& batch, const std::stop_token& stop)
{
    const DiskNode& node = confirmed.node;
    const std::string path(node.path());
    // 1, 2: synthetic nodes and the verdict.
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        batch.fail(node, "Synthetic system rollup cannot be removed.");
        return ItemEnd::done;
    }
    std::string resolvedByGate;
    if (const auto refusal = verdict(node, batch.places, resolvedByGate, batch.system, mode == PurgeMode::trash);
        !refusal) {
        batch.fail(node, refusal.error().message());
        return ItemEnd::done;
    }
    // 3: a link is judged by where it leads, though the steps below act on
    // the link itself. The gate has just resolved this very path unless it
    // trimmed it first; a path without links needs no second look.
    const std::string standardized = platform::PathResolution::standardizingPath(path);
    const bool judgedAsIs = SettingsText::trimWhitespaceAndNewlines(path) == path;
    const std::string resolved =
        judgedAsIs ? resolvedByGate : platform::PathResolution::resolvingSymlinks(standardized);
    if (!judgedAsIs || resolved != standardized) {
        if (const auto refusal = PathSafetyValidator::validate(resolved, batch.places); !refusal) {
            batch.fail(node, refusal.error().message());
            return ItemEnd::done;
        }
    }
    // 4: the name.
    const std::string parentPath = platform::PathText::deletingLastPathComponent(standardized);
    const std::string name = platform::PathText::lastPathComponent(standardized);
    if (name.empty() || name == "." || name == ".." || name == "/") {
        batch.fail(node, "Invalid path component.");
        return ItemEnd::done;
    }
    // 5, 6: the parent, opened without links and proved against its path.
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(parentPath);
    if (!parent) {
        batch.fail(node, "Parent folder cannot be accessed securely: " + describeErrno(parent.error()));
        return ItemEnd::done;
    }
    batch.step(CleanupService::Step::parentOpened, node);
    const int fd = parent->fd.get();
    if (!SecureFs::isFolderAt(fd, parent->path)) {
        batch.fail(node, "Parent folder identity mismatch; operation aborted for safety.");
        return ItemEnd::done;
    }
    // An item straight in a Trash's `files` folder is already in the Trash;
    // removing it for good takes its info file along.
    std::optional<platform::UniqueFd> trashInfo;
    if (platform::PathText::lastPathComponent(parent->path) == "files") trashInfo = batch.trash().infoFolderIfTrashFiles(fd);
    if (trashInfo && mode == PurgeMode::trash) {
        batch.fail(node, PathSafetyError::insideTrash(path).message());
        return ItemEnd::done;
    }
    // 7: the item.
    const std::expected<SecureFs::Entry, int> examined = SecureFs::entryAt(fd, name);
    if (!examined) {
        if (examined.error() == ENOENT || examined.error() == ENOTDIR) {
            batch.fail(node, std::string(kNoLongerExists));
        } else {
            const CleanupFailure::Description failure =
                CleanupFailure::describe(RemovalError::posix(examined.error()), path);
            if (failure.hint) batch.summary.permissionHints.insert(*failure.hint);
            batch.fail(node, failure.message);
        }
        return ItemEnd::done;
    }
    // The entry's record in the Trash, read with it: the one a removal for
    // good takes along, and no record written under the name since.
    const std::optional<platform::SecureFs::Identity> trashRecord =
        trashInfo ? platform::FreedesktopTrash::recordIdentity(trashInfo->get(), name) : std::nullopt;
    // Only the object the person confirmed: another one under the name
    // since is not theirs to remove.
    if (confirmed.changedTo(ItemIdentity::fromStatus(examined->identity.device, examined->identity.inode,
                                                     examined->mode))) {
        batch.fail(node, std::string(changedSentence));
        return ItemEnd::done;
    }
    // A mount point, or a folder holding one, would carry the mounted files
    // into the Trash; removed for good, it would lose its own files up to
    // the mount, which the removal never enters. Either way nothing moves.
    const std::string itemPath = platform::PathText::appendingPathComponent(parent->path, name);
    if (std::optional<std::string> refusal = CleanupFailure::mountSentence(*examined, itemPath, batch.mounts())) {
        batch.fail(node, std::move(*refusal));
        return ItemEnd::done;
    }
    batch.step(CleanupService::Step::itemExamined, node);
    // 8, 9: isolation, proved; whatever took the item's place in between
    // goes back where it was. Nothing has moved when the rename fails.
    const auto& sentences = CleanupService::recoverySentences(false);
    const auto isolated = SecureFs::isolate(fd, parentPath, name, CleanupService::temporaryPrefix + batch.environment.uuid(),
                                            examined->identity, sentences, batch.environment.uuids,
                                            [&] { batch.step(CleanupService::Step::isolated, node); });
    if (!isolated) {
        if (isolated.error().recovery)
            batch.fail(node, "Item identity changed unexpectedly before cleanup; " + isolated.error().recovery->sentence);
        else
            batch.fail(node, "Cannot securely prepare item for cleanup: " + describeErrno(isolated.error().code));
        return ItemEnd::done;
    }
    const SecureFs::IsolatedItem& item = *isolated;
    // 10: a stop puts the item back; only a failure to give it its own name
    // is recorded.
    if (stop.stop_requested()) {
        const SecureFs::Recovery recovery = SecureFs::restoreFromIsolation(item, sentences, batch.environment.uuids);
        if (recovery.outcome != Outcome::restored) batch.fail(node, recovery.sentence);
        return ItemEnd::cancelled;
    }
    batch.step(CleanupService::Step::readyToAct, node);

    if (mode == PurgeMode::permanent) {
        // 11: removal; a stop between its entries puts back what is left.
        const auto removed = SecureFs::removeTreeAt(fd, item.temporaryName, examined->identity,
                                                    [&stop] { return stop.stop_requested(); },
                                                    &batch.environment.wallClock());
        if (removed) {
            if (trashInfo) platform::FreedesktopTrash::forgetInfoFile(trashInfo->get(), name, trashRecord);
            batch.summary.bytesReclaimed = platform::saturatingAdd(batch.summary.bytesReclaimed, node.size());
            batch.summary.successfulPaths.push_back(path);
            return ItemEnd::done;
        }
        const SecureFs::Recovery recovery = SecureFs::restoreFromIsolation(
            item, CleanupService::recoverySentences(removed.error().removedSome), batch.environment.uuids);
        if (removed.error().cause == SecureFs::TreeRemovalError::Cause::stopped) {
            // Stopped before anything of it went: it is one of the remaining
            // items, told only when it could not get its name back. Stopped
            // part of the way: a failure that says what is left.
            if (removed.error().removedSome) {
                batch.fail(node, "Stopped while it was being removed. " + recovery.sentence);
                return ItemEnd::cancelledAfter;
            }
            if (recovery.outcome != Outcome::restored) batch.fail(node, recovery.sentence);
            return ItemEnd::cancelled;
        }
        CleanupFailure::Description failure =
            CleanupFailure::resultLine(CleanupFailure::treeRemovalError(removed.error(), recovery.sentence), path);
        if (failure.hint) batch.summary.permissionHints.insert(*failure.hint);
        batch.fail(node, std::move(failure.message));
        return ItemEnd::done;
    }

    // 12: the Trash.
    const std::string originalPath = platform::PathText::appendingPathComponent(parent->path, name);
    const auto moved = batch.trash().move(fd, item.temporaryName, originalPath, examined->identity, batch.environment.wallClock().now());
    if (moved && !moved->isSameItem) {
        // Between the proof and the move another object took the temporary
        // name: that one reached the Trash, not the person's item, which
        // stays wherever the swap put it. Nothing of it counts as moved.
        const std::string where =
            moved->putBack ? "it was put back under " + tempPlace(parent->path, item.temporaryName)
                           : "it is in the Trash at " + moved->pathInTrash;
        batch.fail(node, "Failed to move item to Trash; something else took its place while it was being moved, and " +
                             where + ". The item itself was not moved: check its folder before retrying.");
        return ItemEnd::done;
    }
    const std::expected<SecureFs::Entry, int> left = SecureFs::entryAt(fd, item.temporaryName);
    if (!moved) {
        std::string sentence;
        if (left) {
            sentence = SecureFs::restoreFromIsolation(item, sentences, batch.environment.uuids).sentence;
        } else if (left.error() == ENOENT) {
            sentence = "the temporary source is gone; check the Trash before retrying.";
        } else {
            sentence = "the temporary source could not be checked; locate it before retrying.";
        }
        batch.fail(node, "Failed to move item to Trash: " + moved.error().reason + "; " + sentence);
        return ItemEnd::done;
    }
    if (left) {
        const SecureFs::Recovery recovery = SecureFs::restoreFromIsolation(item, sentences, batch.environment.uuids);
        batch.fail(node, std::string("The move to the Trash returned before removing the item from its source; ") +
                             recovery.sentence);
        return ItemEnd::done;
    }
    if (left.error() != ENOENT) {
        batch.fail(node, std::string("Couldn't verify whether the item was moved to the Trash: ") +
                             describeErrno(left.error()));
        return ItemEnd::done;
    }
    batch.summary.trashedPaths.insert_or_assign(path, moved->pathInTrash);
    batch.summary.trashedItemPaths.insert(path);
    batch.summary.bytesMovedToTrash = platform::saturatingAdd(batch.summary.bytesMovedToTrash, node.size());
    batch.summary.successfulPaths.push_back(path);
    return ItemEnd::done;
}

}  // namespace

CleanupService::CleanupService() = default;
CleanupService::CleanupService(Environment environment) : environment_(std::move(environment)) {}

const SecureFs::RecoverySentences& CleanupService::recoverySentences(bool partly)
{
    static const SecureFs::RecoverySentences whole{
        "The temporary item is no longer at its source; check the Trash and original location before retrying.",
        "The temporary item could not be checked because the filesystem returned an error; locate it before retrying.",
        "The temporary name now refers to a different item; it was left untouched.",
        "The original item was restored.",
        [](std::string_view restoreName) {
            return "The item was restored as " + std::string(restoreName) + " because its original name is occupied.";
        },
        [](std::string_view parentPath, std::string_view temporaryName) {
            return "Recovery failed; the item may remain at " + tempPlace(parentPath, temporaryName) +
                   ". Locate it before retrying.";
        },
    };
    // A removal that failed part of the way must not read as if the item
    // were whole again.
    static const SecureFs::RecoverySentences part{
        whole.gone,
        whole.uncheckable,
        whole.differentItem,
        "Part of it was already removed; the rest was restored.",
        [](std::string_view restoreName) {
            return "Part of it was already removed; the rest was restored as " + std::string(restoreName) +
                   " because its original name is occupied.";
        },
        [](std::string_view parentPath, std::string_view temporaryName) {
            return "Part of it was already removed; the rest may remain at " + tempPlace(parentPath, temporaryName) +
                   ". Locate it before retrying.";
        },
    };
    return partly ? part : whole;
}

std::expected<void, PathSafetyError> CleanupService::validate(const DiskNode& node) const
{
    std::string resolved;
    SystemView system(environment_);
    return verdict(node, environment_.gatePlaces(), resolved, system, true);
}

CleanupServiceProtocol::Verdict CleanupService::verdicts() const
{
    auto system = std::make_shared<SystemView>(environment_);
    return [this, system](const DiskNode& node) {
        std::string resolved;
        return verdict(node, environment_.gatePlaces(), resolved, *system, true);
    };
}

PurgeSummary CleanupService::purge(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop) const
{
    return run(items, mode, std::move(stop), nullptr);
}

PurgeSummary CleanupService::purgeWithProgress(const ConfirmedItems& items, PurgeMode mode, std::stop_token stop,
                                               const ProgressCallback& progress) const
{
    return run(items, mode, std::move(stop), &progress);
}

PurgeSummary CleanupService::run(const ConfirmedItems& nodes, PurgeMode mode, std::stop_token stop,
                                 const ProgressCallback* progress) const
{
    Signposter& signposter = environment_.signposter ? *environment_.signposter : Signposter::shared();
    std::optional<SignpostInterval> interval;
    if (signposter.isEnabled()) interval = signposter.beginInterval(signpostName);

    Batch batch{{}, environment_, environment_.gatePlaces(), std::nullopt, SystemView(environment_)};
    const auto n = static_cast<std::int64_t>(nodes.size());
    const std::int64_t stride = n >= 50 ? n / 50 : 1;
    const auto report = [&](std::int64_t completed) {
        if (progress && *progress) (*progress)({completed, n});
    };
    report(0);

    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ItemEnd end = stop.stop_requested() ? ItemEnd::cancelled : processItem(nodes[i], mode, batch, stop);
        if (end != ItemEnd::done) {
            const std::size_t first = end == ItemEnd::cancelled ? i : i + 1;
            for (std::size_t j = first; j < nodes.size(); ++j)
                batch.summary.remainingPaths.emplace_back(nodes[j].node.path());
            batch.summary.wasCancelled = true;
            break;
        }
        const auto completed = static_cast<std::int64_t>(i + 1);
        if (completed % stride == 0 || completed == n) report(completed);
    }
    signposter.endInterval(signpostName, interval);
    return std::move(batch.summary);
}

}  // namespace brackwyn
