/*
 * Removes apps and the desktop launchers that belong to them, either to the Trash or for good. The
 * lower layer is a set of operations that act on one path and answer with an error. The upper
 * layer walks the confirmed items and turns refusals and errors into sentences of a PurgeSummary.
 * For an item, the stop request, the open-app check, the refusal, the comparison of identities and
 * the administrator question all come before anything on disk changes. Its launchers must be
 * listed before it goes and are removed only after it went. The uninstaller keeps no state between
 * calls: the summary is built locally and handed down by reference.
 */
#include "removal/AppUninstaller.h"

#include "model/RunningAppHold.h"
#include "platform/AppRoots.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"
#include "removal/CleanupFailure.h"
#include "removal/CleanupService.h"

#include <sys/stat.h>

#include <cerrno>

namespace brackwyn {

namespace {

namespace SecureFs = platform::SecureFs;
namespace PathText = platform::PathText;

// Shared by the node's own flag and by the reader's protection status in refusalReason, so that
// both give the same answer.
std::string partOfSystemSentence()
{
    return "It's part of the system and can't be removed.";
}

// What a launcher takes on disk, as it is counted when it leaves; nothing
// when it is not there.
std::optional<std::int64_t> allocatedBytes(const std::string& path)
{
    struct stat st {};
    // lstat measures a symbolic link itself and not its target, since the link is what leaves. Any
    // failure gives nothing, not just a missing entry, and callers then pass over the launcher in
    // silence.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    // st_blocks counts units of 512 bytes whatever the block size of the file system. A launcher
    // of 700 bytes held in one 4096-byte block has 8 of them and counts as 4096.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace

// Immediate deletion --------------------------------------------------------

const SecureFs::RecoverySentences& AppRemovalStrategies::deletionRecoverySentences(bool partly)
{
    // The purge's sentences, but for where the temporary item may have gone
    // and for another object under its name.
    const auto adapted = [](const SecureFs::RecoverySentences& purge) {
        // Works on a copy: the two sentences below are replaced, and the others stay exactly as
        // the purge words them.
        SecureFs::RecoverySentences sentences = purge;
        sentences.gone =
            "The temporary source is no longer present; check the original location and Trash before retrying.";
        sentences.differentItem = "The temporary name refers to a different item; it was left untouched.";
        return sentences;
    };
    // Function statics are built once, even when several threads arrive together, and live until
    // the program ends. That is why a reference can be returned and why the operations may ask for
    // it from any thread.
    static const SecureFs::RecoverySentences whole = adapted(CleanupService::recoverySentences(false));
    static const SecureFs::RecoverySentences part = adapted(CleanupService::recoverySentences(true));
    return partly ? part : whole;
}

namespace {

// Putting back what the isolation renamed when it was not the application
// examined: another item took the application's name just before it was
// set aside, and that item, not the application, is what goes back.
const SecureFs::RecoverySentences& deletionUndoSentences()
{
    static const SecureFs::RecoverySentences sentences = [] {
        // Starts from the sentences for a whole item, because at this point nothing has been
        // deleted yet. Only the outcomes that would otherwise speak of the application are
        // reworded.
        SecureFs::RecoverySentences undo = AppRemovalStrategies::deletionRecoverySentences(false);
        undo.restored = "Another item took its name just before it was set aside; that item was put back, and "
                        "nothing was deleted.";
        // Captures nothing and builds a new string, so it can be kept in a static and the views
        // passed in need not outlive the call.
        undo.restoredAs = [](std::string_view restoreName) {
            return "Another item took its name just before it was set aside; that item was put back as " +
                   std::string(restoreName) + " because the name is taken, and nothing was deleted.";
        };
        undo.remains = [](std::string_view parentPath, std::string_view temporaryName) {
            return "Another item took its name just before it was set aside, and it couldn't be put back; it may "
                   "remain at " + PathText::appendingPathComponent(parentPath, temporaryName) +
                   ". Nothing was deleted.";
        };
        return undo;
    }();
    return sentences;
}

}  // namespace

std::expected<void, RemovalError> AppRemovalStrategies::defaultDeleteImmediately(
    const std::string& rawPath, const RemovalEnvironment& environment, const std::optional<ItemIdentity>& confirmed)
{
    std::expected<ExaminedItem, ExaminationFailure> item = examineItem(rawPath, environment);
    if (!item) {
        // Only a missing entry is a vanished application; any other error
        // says what stood in the way.
        const ExaminationFailure failure = item.error();
        // ENOENT counts as a vanished application only when it came from the item itself. The same
        // code with atItem false, as when a step before the item failed, is reported as a plain
        // errno, so that the person isn't told the application is gone when that wasn't
        // established.
        if (failure.atItem && (failure.code == ENOENT || failure.code == ENOTDIR))
            return std::unexpected(RemovalError::fileNoSuchFile(platform::PathResolution::standardizingPath(rawPath)));
        return std::unexpected(RemovalError::posix(failure.code));
    }
    // The last check before the disk is touched: a refusal here leaves the application under its
    // own name, with nothing to put back.
    if (std::optional<RemovalError> refusal = confirmationRefusal(*item, confirmed, environment))
        return std::unexpected(std::move(*refusal));
    // The descriptor is borrowed from item, which has to stay alive until the end of the function.
    // Isolation and removal both work relative to it, so they stay in the folder that was examined
    // even if its path comes to name another one.
    const int fd = item->parent.fd.get();
    // The same identity is handed to the isolation and to the removal, which ties the object that
    // is deleted to the one that was examined.
    const SecureFs::Identity examined = item->entry.identity;
    const auto isolated = SecureFs::isolate(fd, item->parentPath, item->name,
                                            std::string(temporaryPrefix) + environment.uuid(), examined,
                                            deletionUndoSentences(), environment.uuids,
                                            [&] { environment.step(RemovalStep::isolated, item->node); });
    if (!isolated) {
        // Without a recovery there is nothing to tell about a renamed item, and the code alone
        // makes the error. With one, the rename had taken place, and its sentence says where the
        // item ended up.
        if (!isolated.error().recovery) return std::unexpected(isolationError(*item, isolated.error().code));
        return std::unexpected(RemovalError::posix(EBUSY, isolated.error().recovery->sentence));
    }
    environment.step(RemovalStep::readyToAct, item->node);

    const auto removed = SecureFs::removeTreeAt(fd, isolated->temporaryName, examined, {}, &environment.wallClock());
    if (removed) return {};
    // A failed removal leaves the item under its temporary name, so it is put back here.
    // removedSome picks the wording, because what returns may be incomplete. The error returned
    // keeps the cause of the removal's failure and takes just the sentence from the recovery.
    const SecureFs::Recovery recovery = SecureFs::restoreFromIsolation(
        *isolated, deletionRecoverySentences(removed.error().removedSome), environment.uuids);
    return std::unexpected(CleanupFailure::treeRemovalError(removed.error(), recovery.sentence));
}

// Strategies ------------------------------------------------------------------

bool AppRemovalStrategies::defaultNeedsAdmin(const AppUninstallReader& reader, std::string_view path)
{
    // A reader without this function counts as "not writable", so the answer is then that an
    // administrator is needed.
    return !(reader.isWritableByUser && reader.isWritableByUser(path));
}

// The environment moves into one shared constant object that the three removing closures hold
// together. Copies of the strategies therefore use the same environment, and they can outlive this
// call because nothing is captured by reference.
AppRemovalStrategies AppRemovalStrategies::standard(const AppUninstallReader& reader, RemovalEnvironment environment)
{
    const auto shared = std::make_shared<const RemovalEnvironment>(std::move(environment));
    AppRemovalStrategies strategies;
    strategies.moveToTrash = [shared](const std::string& path, const std::optional<ItemIdentity>& confirmed) {
        return WorkspaceTrasher::moveToTrash(path, *shared, confirmed);
    };
    strategies.moveToTrashWithFinder = [shared](const std::string& path,
                                                const std::optional<ItemIdentity>& confirmed) {
        return FinderTrasher::moveToTrash(path, *shared, confirmed);
    };
    strategies.deleteImmediately = [shared](const std::string& path, const std::optional<ItemIdentity>& confirmed) {
        return defaultDeleteImmediately(path, *shared, confirmed);
    };
    strategies.needsAdmin = [reader](const std::string& path) { return defaultNeedsAdmin(reader, path); };
    return strategies;
}

// The uninstaller -------------------------------------------------------------

AppUninstaller::AppUninstaller(AppRemovalStrategies strategies, Reader reader, const PathSafetyValidator::Places* places)
    : strategies_(std::move(strategies)), reader_(std::move(reader)), places_(places)
{
}

// The order decides which sentence the person sees when several apply. An application kept by its
// own installer is told how to go before the system and location checks could refuse it, and
// existence is tested last, so a vanished application in a protected place is still refused for
// the place.
std::optional<std::string> AppUninstaller::refusalReason(const DiskNode& node) const
{
    if (RunningAppHold::isSyntheticByIdOrName(node)) return std::string(syntheticSentence);
    const std::string path(node.path());
    if (!platform::AppRoots::isAppRootPath(path)) return "Only apps can be uninstalled here.";
    // Read once and given to both the remover and the protection status. It may be absent, and
    // both accept that.
    const std::optional<std::string> identifier =
        reader_.bundleIdentifier ? reader_.bundleIdentifier(path) : std::nullopt;
    // What its own installer keeps, the person removes with it: say how,
    // as the Applications screen does.
    if (reader_.remover)
        if (const std::optional<AppRemover> remover = reader_.remover(path, identifier)) return remover->sentence("It");
    if (node.isSIPProtected()) return partOfSystemSentence();
    if (const auto verdict =
            PathSafetyValidator::validate(path, places_ ? *places_ : PathSafetyValidator::Places::running());
        !verdict)
        return verdict.error().message();

    // Without a reader function this check refuses nothing; the checks above have already run by
    // then.
    const InstalledApp::Protection protection =
        reader_.protectionStatus ? reader_.protectionStatus(path, identifier) : InstalledApp::Protection::none;
    // There is no default case, so a value added to Protection without a case here would pass on
    // to the existence check as if it were none.
    switch (protection) {
    case InstalledApp::Protection::system: return partOfSystemSentence();
    case InstalledApp::Protection::protectedLocation: return "It's in a protected location and can't be removed.";
    case InstalledApp::Protection::thisApp: return "Brackwyn can't uninstall itself.";
    case InstalledApp::Protection::none: break;
    }

    const std::expected<SecureFs::Entry, int> entry = SecureFs::entryAtPath(path);
    if (!entry) {
        // ENOTDIR belongs here too: a part of the path that used to be a folder is now something
        // else, so nothing can exist beneath it.
        if (entry.error() == ENOENT || entry.error() == ENOTDIR) return "The app no longer exists.";
        // It may be there, out of sight: the reason is the error's.
        return CleanupFailure::describe(RemovalError::posix(entry.error()), path).message;
    }
    return std::nullopt;
}

std::optional<std::string> AppUninstalling::removalProblem(const DiskNode&) const
{
    return std::nullopt;
}

std::vector<DiskNode> AppUninstalling::companions(const DiskNode&) const
{
    return {};
}

std::vector<DiskNode> AppUninstaller::companions(const DiskNode& app) const
{
    // The whole refusal is evaluated, disk reads included. Whether an administrator is needed
    // isn't asked, because an application trashed through the Finder operation takes its launchers
    // along as well.
    const std::string path(app.path());
    // Launchers leave only with an application that goes.
    if (!platform::AppRoots::isAppRootPath(path) || refusalReason(app)) return {};
    std::vector<DiskNode> found;
    for (const Launcher& launcher : launcherEntriesOf(path)) {
        const std::optional<std::int64_t> size = allocatedBytes(launcher.path);
        if (!size) continue;  // already gone: nothing leaves
        DiskNode node = DiskNode::item(launcher.path, PathText::lastPathComponent(launcher.path));
        node.setSize(*size).setSizeIsKnown(true);
        found.push_back(std::move(node));
    }
    return found;
}

std::optional<std::string> AppUninstaller::removalProblem(const DiskNode& app) const
{
    // The refusal comes first, so a part of the system is named as such and not as something an
    // administrator could remove.
    if (std::optional<std::string> refusal = refusalReason(app)) return refusal;
    if (strategies_.needsAdmin && strategies_.needsAdmin(std::string(app.path())))
        return std::string(needsAdministratorSentence);
    return std::nullopt;
}

PurgeSummary AppUninstaller::uninstall(const ConfirmedItems& apps, PurgeMode mode,
                                       const CleanupPreflight::RunningAppPaths& runningAppPaths,
                                       std::stop_token stop) const
{
    std::vector<DiskNode> nodes;
    nodes.reserve(apps.size());
    for (const ConfirmedItem& app : apps) nodes.push_back(app.node);
    // Worked out once for the whole list, before the first removal, from the paths the caller
    // passed in. An application opened while the loop runs is not noticed here.
    const std::map<std::string, std::string> blocking = CleanupPreflight::blockingApps(nodes, runningAppPaths);
    PurgeSummary summary;
    const auto record = [&](const std::string& path, std::string sentence) {
        summary.failedPaths.insert_or_assign(path, std::move(sentence));
    };
    // One error can add two hints: the one its description carries and, for EACCES or EPERM, the
    // one about managing apps.
    const auto recordError = [&](const std::string& path, const RemovalError& error) {
        CleanupFailure::Description failure = CleanupFailure::resultLine(error, path);
        if (failure.hint) summary.permissionHints.insert(*failure.hint);
        // Removing an app needs write access to its folder: a refusal says
        // this account may not remove it, which the Applications screen and
        // the Permissions tab show.
        if (const std::optional<std::int32_t> code = CleanupFailure::posixCode(error); code == EACCES || code == EPERM)
            summary.permissionHints.insert(PermissionHint::appManagement);
        record(path, std::move(failure.message));
    };

    bool cancelled = false;
    for (const ConfirmedItem& app : apps) {
        const DiskNode& node = app.node;
        const std::string path(node.path());
        // A stop is looked at only here: an application whose removal began
        // is finished and reported as usual.
        if (cancelled || stop.stop_requested()) {
            cancelled = true;
            record(path, std::string(cancelledSentence));
            continue;
        }
        if (const auto found = blocking.find(path); found != blocking.end()) {
            record(path, found->second);
            continue;
        }
        // Asked anew for each application just before its turn, since removing the earlier ones
        // may have taken a while and the disk may have changed.
        if (const std::optional<std::string> refusal = refusalReason(node)) {
            record(path, *refusal);
            continue;
        }
        // Another object under the path since the person confirmed it; the
        // operations check again as they act.
        if (app.changedTo(ItemIdentity::examine(path))) {
            record(path, std::string(changedSentence));
            continue;
        }
        // This stops only a permanent deletion; a move to the Trash goes through the Finder
        // operation instead. A missing needsAdmin function counts as no.
        const bool needsAdmin = strategies_.needsAdmin && strategies_.needsAdmin(path);
        // Read before the application goes: an entry's target is known only
        // while it is there.
        const std::vector<Launcher> launchers = launcherEntriesOf(path);
        if (mode == PurgeMode::permanent) {
            if (needsAdmin) {
                record(path, std::string(needsAdministratorSentence));
                continue;
            }
            const std::expected<void, RemovalError> deleted = strategies_.deleteImmediately(path, app.identity);
            if (!deleted) {
                recordError(path, deleted.error());
                continue;
            }
            // Adds the size the confirmed node carries, which is not measured again. The sum stops
            // at its limit instead of wrapping round.
            summary.bytesReclaimed = platform::saturatingAdd(summary.bytesReclaimed, node.size());
        } else {
            const TrashMoveResult moved =
                needsAdmin ? strategies_.moveToTrashWithFinder(path, app.identity)
                           : strategies_.moveToTrash(path, app.identity);
            if (!moved) {
                recordError(path, moved.error());
                continue;
            }
            summary.trashedItemPaths.insert(path);
            // An empty inner value means the move worked but its place in the Trash is unknown.
            // The path is then in trashedItemPaths without an entry in trashedPaths, so the two
            // can differ in size.
            if (*moved) summary.trashedPaths.insert_or_assign(path, **moved);
            // What went to the Trash is counted as such, as the purge does:
            // the result alert shows it as moved to the Trash.
            summary.bytesMovedToTrash = platform::saturatingAdd(summary.bytesMovedToTrash, node.size());
        }
        // Recorded before the launchers are tried, so a launcher that stays cannot turn the
        // application into a failure: the application is listed here and the launcher in
        // failedPaths.
        summary.successfulPaths.push_back(path);
        removeLaunchers(launchers, mode, summary);
    }
    return summary;
}

std::vector<AppUninstaller::Launcher> AppUninstaller::launcherEntriesOf(const std::string& path) const
{
    const std::optional<platform::AppRoots::Kind> kind = platform::AppRoots::pathKind(path);
    using Kind = platform::AppRoots::Kind;
    // A path of no known kind gives an empty optional, which differs from all three values, so it
    // ends here as well.
    if (!reader_.launcherEntries || (kind != Kind::appImage && kind != Kind::appFolder && kind != Kind::standalone))
        return {};
    std::vector<std::string> entries = reader_.launcherEntries(path);
    // Never the application itself, whatever the reader says.
    std::erase(entries, path);
    std::vector<Launcher> launchers;
    launchers.reserve(entries.size());
    for (std::string& entry : entries) {
        // Must stay a statement of its own ahead of the push: inside the braces the move would
        // come first and empty the string before it was examined.
        const ItemIdentity identity = ItemIdentity::examine(entry);
        launchers.push_back({std::move(entry), identity});
    }
    return launchers;
}

// Runs after the application has gone, so nothing here is undone or stops the loop; a failure
// costs just that launcher. The stop token isn't passed in, so a cancellation doesn't leave half
// of the launchers behind.
void AppUninstaller::removeLaunchers(const std::vector<Launcher>& launchers, PurgeMode mode,
                                     PurgeSummary& summary) const
{
    for (const Launcher& launcher : launchers) {
        const std::string& entry = launcher.path;
        // The launcher passes the same gate as anything removed.
        if (const auto verdict =
                PathSafetyValidator::validate(entry, places_ ? *places_ : PathSafetyValidator::Places::running());
            !verdict) {
            summary.failedPaths.insert_or_assign(entry,
                                                 std::string(launcherStayedSentence) + verdict.error().message());
            continue;
        }
        // Measured before the removal, because afterwards there is nothing left to measure.
        const std::optional<std::int64_t> allocated = allocatedBytes(entry);
        if (!allocated) continue;  // already gone: nothing stayed
        const std::int64_t size = *allocated;
        if (mode == PurgeMode::permanent) {
            const std::expected<void, RemovalError> deleted = strategies_.deleteImmediately(entry, launcher.identity);
            if (!deleted) {
                summary.failedPaths.insert_or_assign(
                    entry, std::string(launcherStayedSentence) + CleanupFailure::resultLine(deleted.error(), entry).message);
                continue;
            }
            summary.bytesReclaimed = platform::saturatingAdd(summary.bytesReclaimed, size);
        } else {
            // The plain move is used even when the application itself went through the Finder
            // operation. The identity taken before the application went is passed on, so a
            // launcher replaced in the meantime is refused.
            const TrashMoveResult moved = strategies_.moveToTrash(entry, launcher.identity);
            if (!moved) {
                summary.failedPaths.insert_or_assign(
                    entry, std::string(launcherStayedSentence) + CleanupFailure::resultLine(moved.error(), entry).message);
                continue;
            }
            // Launchers enter the Trash records and the byte counts but not successfulPaths, which
            // holds applications.
            summary.trashedItemPaths.insert(entry);
            if (*moved) summary.trashedPaths.insert_or_assign(entry, **moved);
            summary.bytesMovedToTrash = platform::saturatingAdd(summary.bytesMovedToTrash, size);
        }
    }
}

}  // namespace brackwyn
