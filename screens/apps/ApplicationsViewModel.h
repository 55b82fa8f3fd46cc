#pragma once

// The one model of the Applications screen: the inventory of installed
// applications with their measured sizes, the person's filters, scope,
// sort order, selection and layout, the set of running applications, and
// the state of the quit and uninstall flows. The shell builds one at
// start-up (`make`), which reads nothing but the layout default and starts
// no work; the screen and the main window share it.
//
// Everything lives on the main thread. The inventory is read on the shared
// pool and its result posted back; a measuring pass drains the provider's
// stream through a ready callback that posts one drain at a time, checking
// the caller's stop token and `generation` before each element (a reload
// or a delayed refresh raises `generation`, which stops stale passes; loads
// themselves are not guarded, the last to arrive wins). Every wait (the
// delayed refresh, the quit poll, a notice's lifetime) goes through the
// injected Scheduler, on its monotonic clock.
//
// The list follows what happens outside it: the folders where desktop
// entries are looked up (the person's, the system's, Flatpak's and Snap's
// exports, those that do not exist yet through their nearest parent) and
// the folders its apps lie in (kept after an app leaves, so that its return
// is seen) are watched, and a change there reads the inventory again after
// the refresh delay; the list is then what the inventory finds, the apps it
// no longer finds leave, and the selection keeps the apps still listed.
//
// Paths: `selection`, `unmeasurable`, `quitting` and the lists compare the
// app's path exactly as stored; `runningPaths` and
// `pendingTerminationPaths` hold standardised paths, so an app is tested
// against them after standardising its path (PathText, byte-exact).

#include "config/Analytics.h"
#include "model/InstalledApp.h"
#include "platform/AppRoots.h"
#include "platform/Clock.h"
#include "platform/FolderWatch.h"
#include "removal/PermissionHint.h"
#include "removal/PurgeRecords.h"
#include "services/InstalledAppsService.h"
#include "services/RunningAppsService.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QUuid>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brackwyn {

namespace platform {
class UserDefaults;
}

enum class ApplicationsPhase { idle, loading, loaded };

enum class ApplicationsLayout { list, grid };
inline constexpr std::array<ApplicationsLayout, 2> allApplicationsLayouts{ApplicationsLayout::list,
                                                                          ApplicationsLayout::grid};
std::string_view rawValue(ApplicationsLayout layout);
std::string_view title(ApplicationsLayout layout);
std::string_view symbolName(ApplicationsLayout layout);
// Exact raw values only.
std::optional<ApplicationsLayout> applicationsLayoutFromRaw(std::string_view raw);

enum class ApplicationsScope { all, running, removable, macOS };
inline constexpr std::array<ApplicationsScope, 4> allApplicationsScopes{
    ApplicationsScope::all, ApplicationsScope::running, ApplicationsScope::removable, ApplicationsScope::macOS};
std::string_view rawValue(ApplicationsScope scope);
// "All Apps", "Running Apps", "Removable Apps" and, in this system's words,
// "Linux Apps".
std::string title(ApplicationsScope scope);
std::optional<ApplicationsScope> applicationsScopeFromRaw(std::string_view raw);

enum class QuitPromptReason { uninstall, manualQuit };

// The question to quit running apps before going on.
struct QuitPrompt {
    QUuid id;
    std::vector<InstalledApp> openApps;  // the running apps that must quit
    std::vector<InstalledApp> apps;      // everything the uninstall goes on with
    bool canTerminateOtherApps = true;
    QuitPromptReason reason = QuitPromptReason::uninstall;

    std::string title() const;
    std::string message() const;
    friend bool operator==(const QuitPrompt&, const QuitPrompt&) = default;
};

// One key of the visible list's order. Texts compare as UTF-8 bytes; an
// absent version sorts as the empty text.
struct AppSortComparator {
    enum class Key { name, version, source, lastOpened, size };
    Key key = Key::size;
    bool ascending = false;

    // Negative, 0 or positive, the direction applied.
    int compare(const InstalledApp& a, const InstalledApp& b) const;
    friend bool operator==(const AppSortComparator&, const AppSortComparator&) = default;
};

// Names joined as the locale joins a list ("A and B", "A, B, and C").
std::string joinedNames(const std::vector<InstalledApp>& apps);

// What the model reaches outside itself; empty members take the live ones.
struct ApplicationsEnvironment {
    using Track = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    std::shared_ptr<const InstalledAppsProviding> provider;
    std::optional<RunningAppsService> runningApps;
    // Timers and the current time; null: Qt timers on the model and the
    // system clock. Must outlive the model.
    platform::Scheduler* scheduler = nullptr;
    Track track;
    // Nothing: the machine's own (defaultMeasurementConcurrency).
    std::optional<std::int64_t> maxConcurrentMeasurements;
    // Where application roots lie, for the app-path test after an uninstall.
    std::optional<platform::AppRoots::Layout> layout;
    // Why this person cannot remove an application, by the uninstaller's
    // own checks, or nothing when it may go; asked before any quit. Null:
    // every application that is not protected may go.
    std::function<std::optional<std::string>(const InstalledApp&)> removalProblem;
    // Whether the folders the listed apps lie in and the folders of desktop
    // entries are watched, so that the list follows changes made outside
    // (noteOutsideChange).
    bool followsFolders = true;
    // Where desktop entries are looked up; nothing: the running person's
    // (platform::ApplicationPlaces::running, read when the list loads).
    std::optional<std::vector<std::string>> entryFolders;
};

class ApplicationsViewModel final : public QObject {
    Q_OBJECT

public:
    using PathSet = std::unordered_set<std::string>;
    using Environment = ApplicationsEnvironment;

    static constexpr const char* layoutKey = "applicationsLayout";
    static constexpr const char* appManagementBlockedKey = "appManagementBlocked";
    static constexpr std::chrono::milliseconds defaultQuitTimeout{5000};
    static constexpr std::chrono::milliseconds quitPollInterval{200};
    static constexpr std::chrono::milliseconds noticeLifetime{6000};
    static constexpr std::chrono::milliseconds inventoryRefreshDelay{350};
    static constexpr double bytesPerGigabyte = 1e9;
    static constexpr std::chrono::seconds recentlyOpened{7'776'000};
    static constexpr std::string_view didNotQuitSentence =
        " didn't quit. It may be asking to save your work \u2014 check it, quit it, then try again.";

    // The shell's builder: the live inventory over the standard places and
    // the desktop's index, the live running-apps service, the machine's
    // measuring concurrency.
    static ApplicationsViewModel* make(
        platform::UserDefaults& defaults, QObject* parent = nullptr,
        std::function<std::optional<std::string>(const InstalledApp&)> removalProblem = {});
    ApplicationsViewModel(platform::UserDefaults& defaults, Environment environment, QObject* parent = nullptr);
    ~ApplicationsViewModel() override;

    // The inventory provider of the builder.
    static std::shared_ptr<const InstalledAppsProviding> liveProvider();
    // The machine's measuring concurrency (the measurer's worker rule).
    static int defaultMeasurementConcurrency();

    // --- observed state ----------------------------------------------------
    ApplicationsPhase phase() const { return phase_; }
    const std::vector<InstalledApp>& apps() const { return apps_; }
    const std::set<std::string>& unmeasurable() const { return unmeasurable_; }
    const std::string& filterText() const { return filterText_; }
    void setFilterText(std::string value);
    ApplicationsScope scope() const { return scope_; }
    void setScope(ApplicationsScope value);
    double minimumSizeGB() const { return minimumSizeGB_; }
    void setMinimumSizeGB(double value);
    bool notOpenedRecentlyOnly() const { return notOpenedRecentlyOnly_; }
    void setNotOpenedRecentlyOnly(bool value);
    bool isEditingFilter() const { return isEditingFilter_; }
    void setIsEditingFilter(bool value);
    const std::vector<AppSortComparator>& sortOrder() const { return sortOrder_; }
    void setSortOrder(std::vector<AppSortComparator> value);
    const std::set<std::string>& selection() const { return selection_; }
    void setSelection(std::set<std::string> value);
    ApplicationsLayout layout() const { return layout_; }
    // Always stores the raw value under "applicationsLayout".
    void setLayout(ApplicationsLayout value);
    const PathSet& runningPaths() const { return runningPaths_; }
    const PathSet& pendingTerminationPaths() const { return pendingTerminationPaths_; }
    const std::optional<QuitPrompt>& quitPrompt() const { return quitPrompt_; }
    // The window's alert closed any way but its confirm button.
    void setQuitPrompt(std::optional<QuitPrompt> value);
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<PermissionHint>& missingPermission() const { return missingPermission_; }
    const std::vector<InstalledApp>& pendingUninstall() const { return pendingUninstall_; }
    void setPendingUninstall(std::vector<InstalledApp> value);
    const std::set<std::string>& quitting() const { return quitting_; }
    bool isUninstallSheetPresented() const { return isUninstallSheetPresented_; }
    void setIsUninstallSheetPresented(bool value);
    std::int64_t generation() const { return generation_; }
    bool hasNoticeTimer() const { return noticeTask_.has_value(); }

    // --- not observed ------------------------------------------------------
    const InstalledAppsProviding& provider() const { return *provider_; }
    const RunningAppsService& runningApps() const { return runningApps_; }
    platform::UserDefaults& defaults() const { return defaults_; }
    std::int64_t maxConcurrentMeasurements() const { return maxConcurrentMeasurements_; }
    std::chrono::milliseconds quitTimeout() const { return quitTimeout_; }
    bool hasInventoryRefreshTask() const { return inventoryRefreshTask_.has_value(); }

    // --- small operations --------------------------------------------------
    void dismissNotice();
    void clearMissingPermission();

    // --- loading and measuring ---------------------------------------------
    // Each returns at once. `stop` is the caller's (the screen cancels it
    // when hidden): a load that comes back after a stop leaves `idle`, a
    // measuring pass stops at its next element.
    void appear(std::stop_token stop = {});
    void reload(std::stop_token stop = {});
    void measureMissingSizes(std::stop_token stop = {});
    // `packageSizes`: for an app of the package manager, the bytes of each
    // of its packages (InstalledApp::packageSizes).
    void applyMeasurement(const std::string& path, const std::optional<Measurement>& measurement,
                          const std::vector<std::int64_t>& packageSizes = {});
    void noteLaunchedApp(const std::string& path);
    // Something changed in a folder the listed apps lie in or in a folder
    // of desktop entries (an app put back from the Trash, removed or added
    // outside, an entry written or removed): after the refresh delay the
    // inventory is read again and the list becomes what it finds.
    void noteOutsideChange();
    // The folders of desktop entries followed now (empty before the first
    // load or when folders are not followed).
    std::vector<std::string> followedEntryFolders() const;

    // --- visible list ------------------------------------------------------
    std::vector<InstalledApp> visibleApps() const;
    bool isMeasuring() const;
    // Every package's files once (InstalledApp::totalSize).
    std::int64_t totalAppSize() const;
    bool hasActiveFilters() const;
    void clearFilters();
    std::optional<InstalledApp> app(std::string_view atPath) const;
    std::vector<InstalledApp> selectedApps() const;

    // --- running applications ----------------------------------------------
    const PathSet& refreshRunningApps();
    bool isRunning(const InstalledApp& app) const;

    // --- quitting ----------------------------------------------------------
    // The three routines return at once; `done` (the quit routine's result)
    // runs on the main thread when it ends, unless the model is gone.
    // Takes the prompt by value: the caller may hand the model's own, which
    // the first step clears.
    void confirmQuitPrompt(QuitPrompt prompt, std::stop_token stop = {});
    void quit(const std::vector<InstalledApp>& apps, std::stop_token stop = {});
    bool canQuit(const InstalledApp& app) const;
    void quitAndWait(const std::vector<InstalledApp>& apps, std::function<void(bool)> done,
                     std::stop_token stop = {});
    // A termination the monitor saw; nothing: only the running set changed.
    void noteTerminatedApp(const std::optional<std::string>& bundlePath);
    void showNotice(std::string text, std::optional<std::chrono::milliseconds> lifetime);

    // --- uninstalling ------------------------------------------------------
    void requestUninstall(const std::vector<InstalledApp>& apps);
    std::string uninstallSheetTitle() const;
    bool uninstallAllowsPermanentDeletion() const;
    std::optional<std::string> uninstallNote() const;
    void didFinishUninstall(const PurgeSummary& summary);

signals:
    void phaseChanged();
    void appsChanged();
    void unmeasurableChanged();
    void filterTextChanged();
    void scopeChanged();
    void minimumSizeGBChanged();
    void notOpenedRecentlyOnlyChanged();
    void isEditingFilterChanged();
    void sortOrderChanged();
    void selectionChanged();
    void layoutChanged();
    void runningPathsChanged();
    void pendingTerminationPathsChanged();
    void quitPromptChanged();
    void noticeChanged();
    void missingPermissionChanged();
    void pendingUninstallChanged();
    void quittingChanged();
    void isUninstallSheetPresentedChanged();
    void generationChanged();
    void noticeTaskChanged();

private:
    struct MeasuringPass;
    struct QuitRoutine;

    void setPhase(ApplicationsPhase value);
    void setApps(std::vector<InstalledApp> value);
    void setUnmeasurable(std::set<std::string> value);
    void setRunningPaths(PathSet value);
    void setPendingTerminationPaths(PathSet value);
    void setNotice(std::optional<std::string> value);
    void setMissingPermission(std::optional<PermissionHint> value);
    void setQuitting(std::set<std::string> value);
    void raiseGeneration();
    void setNoticeTask(std::optional<platform::Scheduler::TaskId> value);
    void track(BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters = {}) const;

    void startLoad(std::stop_token stop);
    void drain(const std::shared_ptr<MeasuringPass>& pass);
    void endPass(const std::shared_ptr<MeasuringPass>& pass);
    void cancelInventoryRefresh();
    void scheduleInventoryRefresh();
    void runDelayedRefresh(std::uint64_t refresh);
    void mergeFreshInventory(std::vector<InstalledApp> fresh, bool dropGone);
    void watchFoldersOfApps();
    void pollQuit(const std::shared_ptr<QuitRoutine>& routine);
    void endQuit(const std::shared_ptr<QuitRoutine>& routine, bool result);
    static std::string standardized(std::string_view path);
    bool isRunningPath(const std::string& path) const;

    // Fields in the order of the model's table.
    ApplicationsPhase phase_ = ApplicationsPhase::idle;
    std::vector<InstalledApp> apps_;
    std::set<std::string> unmeasurable_;
    std::string filterText_;
    ApplicationsScope scope_ = ApplicationsScope::all;
    double minimumSizeGB_ = 0;
    bool notOpenedRecentlyOnly_ = false;
    bool isEditingFilter_ = false;
    std::vector<AppSortComparator> sortOrder_{AppSortComparator{AppSortComparator::Key::size, false}};
    std::set<std::string> selection_;
    ApplicationsLayout layout_ = ApplicationsLayout::list;
    PathSet runningPaths_;
    PathSet pendingTerminationPaths_;
    std::optional<QuitPrompt> quitPrompt_;
    std::optional<std::string> notice_;
    std::optional<PermissionHint> missingPermission_;
    std::vector<InstalledApp> pendingUninstall_;
    std::set<std::string> quitting_;
    bool isUninstallSheetPresented_ = false;
    std::shared_ptr<const InstalledAppsProviding> provider_;
    RunningAppsService runningApps_;
    platform::UserDefaults& defaults_;
    std::int64_t maxConcurrentMeasurements_ = 1;
    std::chrono::milliseconds quitTimeout_ = defaultQuitTimeout;
    std::int64_t generation_ = 0;
    std::optional<platform::Scheduler::TaskId> inventoryRefreshTask_;
    std::optional<platform::Scheduler::TaskId> noticeTask_;

    std::unique_ptr<platform::Scheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    Environment::Track track_;
    platform::AppRoots::Layout rootsLayout_;
    std::function<std::optional<std::string>(const InstalledApp&)> removalProblem_;
    // Which delayed refresh is current: cancelling one raises it, so a load
    // it started is dropped when it comes back.
    std::uint64_t refreshSerial_ = 0;
    // The refresh to come also drops the apps gone from the disk (it
    // follows an outside change, not only a launch).
    bool refreshDropsGone_ = false;
    // The folders of every app listed since the model was made, kept after
    // an app leaves the list so that its return is seen.
    QFileSystemWatcher* folderWatcher_ = nullptr;
    bool followsFolders_ = true;
    std::optional<std::vector<std::string>> entryFolders_;
    platform::FolderWatch* entryWatch_ = nullptr;
    // The passes still reading; dropped (and so cancelled) with the model.
    std::vector<std::shared_ptr<MeasuringPass>> passes_;
};

}  // namespace brackwyn
