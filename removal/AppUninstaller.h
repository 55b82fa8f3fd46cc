#pragma once

// Uninstalling applications for the Applications screen. For each
// application in turn the uninstaller refuses what must not be touched
// (synthetic nodes, things that are not applications, parts of the system,
// protected locations, itself, applications that have vanished or are
// open), decides whether an administrator is needed, and then moves the
// application to the Trash or deletes it at once. Every move and every
// deletion first isolates the application under a temporary name inside
// its own folder and proves it is the object examined. One application's
// failure never stops the others, and nothing escapes as an error: each
// failure is one sentence of the summary under the application's path,
// exactly as the caller gave it.
//
// An AppImage or a folder application leaves no launcher behind: the desktop
// entries in the person's own applications folder that start it follow it
// into the Trash (or are deleted with it), so both come back together. They
// are counted in the bytes and the Trash places of the summary, not as
// applications of their own; one that stays is a failure under its own path.
//
// This library sits below the services that know about applications: what
// the uninstaller needs to know of one (its identifier, its protection,
// whether the person can change it) comes as function objects in
// `AppUninstallReader`, which the application metadata reader fills.

#include "model/DiskNode.h"
#include "model/InstalledApp.h"
#include "removal/CleanupPreflight.h"
#include "removal/ConfirmedItem.h"
#include "removal/IsolatedTrashEntry.h"
#include "removal/PurgeRecords.h"
#include "removal/RemovalEnvironment.h"
#include "removal/RemovalError.h"

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// What the uninstaller reads of an application, and of itself.
struct AppUninstallReader {
    // The running application's identifier and standardised root, which
    // `protectionStatus` compares an application with.
    std::optional<std::string> ownBundleIdentifier;
    std::optional<std::string> ownBundlePath;
    // The identifier an application gives itself, if any.
    std::function<std::optional<std::string>(std::string_view path)> bundleIdentifier;
    std::function<InstalledApp::Protection(std::string_view path, const std::optional<std::string>& identifier)>
        protectionStatus;
    // The folder holding the path is writable for this process, and then
    // the path itself.
    std::function<bool(std::string_view path)> isWritableByUser;
    // The desktop entries in the person's own applications folder that
    // start the application at `path` (an AppImage or a folder
    // application), read afresh; they leave with it.
    std::function<std::vector<std::string>(std::string_view path)> launcherEntries;
    // What removes an application its own installer keeps (a Flatpak, a
    // package), with the command to type; nothing for others.
    std::function<std::optional<AppRemover>(std::string_view path, const std::optional<std::string>& identifier)>
        remover;
};

// The four operations that remove an application; each may be called from
// any thread, and each blocks until it is done. The removing ones are given
// the object the person confirmed (absent: none was taken) and refuse
// another one under the application's path.
struct AppRemovalStrategies {
    // The application's path in; its path in the Trash out, or nothing when
    // the move succeeded but that place cannot be told.
    using TrashMove =
        std::function<TrashMoveResult(const std::string& path, const std::optional<ItemIdentity>& confirmed)>;

    TrashMove moveToTrash;
    // For an application that needs an administrator.
    TrashMove moveToTrashWithFinder;
    std::function<std::expected<void, RemovalError>(const std::string& path,
                                                    const std::optional<ItemIdentity>& confirmed)>
        deleteImmediately;
    std::function<bool(const std::string& path)> needsAdmin;

    static constexpr std::string_view temporaryPrefix = ".brackwyn_iso_";

    // The standard operations: the isolated Trash moves, the immediate
    // deletion, and `defaultNeedsAdmin` over the reader. The environment
    // serves tests (their Trash, clock, UUIDs and step hook).
    static AppRemovalStrategies standard(const AppUninstallReader& reader, RemovalEnvironment environment = {});

    // An administrator is needed unless the person can change both the
    // folder that holds the application and the application itself.
    static bool defaultNeedsAdmin(const AppUninstallReader& reader, std::string_view path);

    // Removes the application at `path` for good, without the Trash: its
    // folder opened without links and proved, the application isolated
    // under ".brackwyn_iso_<UUID>" and proved, then removed with all it
    // holds. Fails with EINVAL for a path without a name, the errno of the
    // open, EPERM when the open folder is not the one the path names,
    // `fileNoSuchFile` with the path when the application is gone,
    // `changedSentence` when it is not the `confirmed` object or
    // `CleanupFailure::mountSentence` when it holds a mount (nothing
    // touched), the rename's errno (nothing moved), EBUSY when another
    // object took its place (put back), or the removal's error; after the
    // rename the recovery suggestion says where the application is.
    static std::expected<void, RemovalError> defaultDeleteImmediately(
        const std::string& path, const RemovalEnvironment& environment = {},
        const std::optional<ItemIdentity>& confirmed = std::nullopt);
    // The recovery sentences of the immediate deletion; with `partly`
    // those of a removal that took part of the application before failing.
    static const platform::SecureFs::RecoverySentences& deletionRecoverySentences(bool partly);
};

class AppUninstalling {
public:
    virtual ~AppUninstalling() = default;

    // Uninstalls `apps` in order in `mode`, each only while its path still
    // names the object the person confirmed; `runningAppPaths` are the
    // roots of the applications that are open. Runs on the calling thread,
    // which is not the main thread. A stop is honoured only before each
    // application: every later one is recorded as cancelled, and the
    // summary is never marked cancelled. Never throws.
    virtual PurgeSummary uninstall(const ConfirmedItems& apps, PurgeMode mode,
                                   const CleanupPreflight::RunningAppPaths& runningAppPaths,
                                   std::stop_token stop) const = 0;

    // Why this person cannot remove the application, by the checks the
    // uninstaller makes before it acts (whether it is open aside), or
    // nothing when it may go. Asked before an open application is quit, so
    // that none is quit for nothing. Nothing unless an uninstaller says
    // otherwise.
    virtual std::optional<std::string> removalProblem(const DiskNode& app) const;

    // What leaves with the application at `app` besides itself, as the
    // uninstaller finds it now: file nodes with their allocated sizes, so a
    // confirmation lists and counts what the result will report. Reads the
    // disk: call it off the main thread. Nothing unless an uninstaller says
    // otherwise.
    virtual std::vector<DiskNode> companions(const DiskNode& app) const;
};

class AppUninstaller final : public AppUninstalling {
public:
    using Reader = AppUninstallReader;

    static constexpr std::string_view cancelledSentence = "Cancelled before this app was removed.";
    static constexpr std::string_view syntheticSentence = "Synthetic system rollup cannot be uninstalled.";
    static constexpr std::string_view needsAdministratorSentence =
        "It was installed for all users, so only an administrator can remove it.";
    // The start of the sentence for a launcher that stayed behind.
    static constexpr std::string_view launcherStayedSentence = "The app was removed, but this launcher of it stayed: ";

    // `places` are the gate's (the running person's when null).
    AppUninstaller(AppRemovalStrategies strategies, Reader reader,
                   const PathSafetyValidator::Places* places = nullptr);

    const AppRemovalStrategies& strategies() const { return strategies_; }
    const Reader& reader() const { return reader_; }

    PurgeSummary uninstall(const ConfirmedItems& apps, PurgeMode mode,
                           const CleanupPreflight::RunningAppPaths& runningAppPaths,
                           std::stop_token stop) const override;

    // The sentence that refuses the application, or nothing when it may be
    // removed.
    std::optional<std::string> refusalReason(const DiskNode& node) const;
    // The refusal, else the administrator's sentence when the person cannot
    // change the application's folder.
    std::optional<std::string> removalProblem(const DiskNode& app) const override;
    // The launchers of an application that may go (an AppImage or a
    // folder application); nothing for anything else.
    std::vector<DiskNode> companions(const DiskNode& app) const override;

private:
    // A launcher with the object its path named when it was read: only that
    // object leaves.
    struct Launcher {
        std::string path;
        ItemIdentity identity;
    };
    std::vector<Launcher> launcherEntriesOf(const std::string& path) const;
    void removeLaunchers(const std::vector<Launcher>& launchers, PurgeMode mode, PurgeSummary& summary) const;

    AppRemovalStrategies strategies_;
    Reader reader_;
    const PathSafetyValidator::Places* places_;
};

}  // namespace brackwyn
