/*
 * Holds the state behind the applications list and turns each change into a Qt signal. A load
 * fills the list, then measuring passes stream sizes into it; a launch or folder change starts a
 * delayed re-read that is merged in rather than replacing the list. Late results are sorted out by
 * two counters: generation_ retires measuring passes, refreshSerial_ retires pending re-reads. An
 * uninstall request goes through a quit prompt when an app is open, waits by polling until the
 * apps are gone, and only then presents the sheet, whose outcome comes back to prune the list.
 */
#include "screens/apps/ApplicationsViewModel.h"

#include "platform/ApplicationCatalog.h"
#include "platform/MainThread.h"
#include "platform/PathText.h"
#include "platform/UserDefaults.h"
#include "platform/UserDirectories.h"
#include "platform/Uuid.h"
#include "services/AllocatedSizeCalculator.h"
#include "services/AppDiscovery.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <unordered_map>

namespace brackwyn {

namespace {

constexpr std::string_view openQuote = "\u201c";
constexpr std::string_view closeQuote = "\u201d";

// The name goes in as it is, so an empty name gives a bare pair of quotes.
std::string quoted(std::string_view name)
{
    std::string text(openQuote);
    text += name;
    text += closeQuote;
    return text;
}

// Orders by bytes, not by language: "Zed" comes before "apple", and any non-ASCII letter comes
// after all ASCII ones. The result is brought to -1, 0 or 1, so that AppSortComparator::compare
// can negate it for a descending sort without overflow.
int compareText(std::string_view a, std::string_view b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Needs nothing but `<` of the type: two values are equal when neither is less than the other.
template <typename T>
int compareValues(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Folds case through QString, which understands letters outside ASCII; bytes that aren't valid
// UTF-8 become replacement characters first.
QString folded(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded();
}

// Empty text counts as ASCII. The cast matters where char is signed: a byte such as 0xC3 would
// otherwise be negative and pass the test.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Independent of the locale, unlike std::tolower; bytes outside A to Z come back unchanged.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The filter text folded once, matched against a name: plain ASCII names
// compare byte by byte (folding ASCII is lower-casing), others through
// QString's case folding.
struct FoldedQuery {
    // Used when either side has a character outside ASCII.
    QString foldedText;
    std::string asciiFolded;  // set when the query is ASCII
    bool ascii = false;

    // The ASCII test is made on the folded query, not on what was typed: a Kelvin sign folds to a
    // plain "k", so such a query can still take the fast path.
    explicit FoldedQuery(const QString& query) : foldedText(query.toCaseFolded())
    {
        const QByteArray utf8 = foldedText.toUtf8();
        ascii = isAscii(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        if (ascii) asciiFolded.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    bool empty() const { return foldedText.isEmpty(); }
    bool isFoundIn(std::string_view text) const
    {
        // Both sides must be ASCII for the byte comparison. Only the name is lowered here, as the
        // query already is: "Fire" is held as "fire" and is found in "Firefox" once F is lowered
        // to f.
        if (ascii && isAscii(text)) {
            const auto it = std::search(text.begin(), text.end(), asciiFolded.begin(), asciiFolded.end(),
                                        [](char a, char b) { return asciiLower(a) == b; });
            // std::search finds an empty query at the beginning, which for an empty text is also
            // its end; the second test makes that count as found.
            return it != text.end() || asciiFolded.empty();
        }
        return folded(text).contains(foldedText);
    }
};

}  // namespace

// --- enumerations --------------------------------------------------------------

std::string_view rawValue(ApplicationsLayout layout)
{
    // setLayout stores this text, and the constructor compares the stored text with "grid" written
    // out there, so a change to it has to be made in both places.
    return layout == ApplicationsLayout::grid ? "grid" : "list";
}

std::string_view title(ApplicationsLayout layout)
{
    return layout == ApplicationsLayout::grid ? "Grid" : "List";
}

std::string_view symbolName(ApplicationsLayout layout)
{
    return layout == ApplicationsLayout::grid ? "square.grid.2x2" : "list.bullet";
}

std::optional<ApplicationsLayout> applicationsLayoutFromRaw(std::string_view raw)
{
    // Goes through rawValue rather than a second table, so the two directions can't disagree. The
    // match is exact, case included; unknown text gives nothing.
    for (const ApplicationsLayout layout : allApplicationsLayouts)
        if (rawValue(layout) == raw) return layout;
    return std::nullopt;
}

std::string_view rawValue(ApplicationsScope scope)
{
    // No default label, so a compiler can warn when a scope is added without a text. The return
    // after the switch serves only a value outside the enumeration.
    switch (scope) {
    case ApplicationsScope::all: return "all";
    case ApplicationsScope::running: return "running";
    case ApplicationsScope::removable: return "removable";
    case ApplicationsScope::macOS: return "macOS";
    }
    return "all";
}

std::string title(ApplicationsScope scope)
{
    // The shown title can differ from the raw text: the scope stored as "macOS" is shown as
    // "System Apps".
    switch (scope) {
    case ApplicationsScope::all: return "All Apps";
    case ApplicationsScope::running: return "Running Apps";
    case ApplicationsScope::removable: return "Removable Apps";
    case ApplicationsScope::macOS: return "System Apps";
    }
    return "All Apps";
}

std::optional<ApplicationsScope> applicationsScopeFromRaw(std::string_view raw)
{
    // Exact match against rawValue, as for layouts; a text no scope has gives nothing and leaves
    // the choice of a default to the caller.
    for (const ApplicationsScope scope : allApplicationsScopes)
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

// --- the quit prompt -----------------------------------------------------------

std::string joinedNames(const std::vector<InstalledApp>& apps)
{
    // QLocale supplies the commas and the word for "and": in US English the names A, B and C
    // become "A, B, and C". The names are not quoted, and an empty list gives empty text.
    QStringList names;
    names.reserve(static_cast<qsizetype>(apps.size()));
    for (const InstalledApp& app : apps) names.push_back(QString::fromStdString(app.name));
    QLocale locale;
    // The C locale (a bare environment) joins as English does.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale.createSeparatedList(names).toStdString();
}

std::string QuitPrompt::title() const
{
    // The reason is tested before the count, so an uninstall has the same title for one app as for
    // several; a plain quit names the app when there is just one.
    if (reason == QuitPromptReason::uninstall) return "Quit Before Uninstalling?";
    if (openApps.size() == 1) return "Quit " + quoted(openApps.front().name) + "?";
    return "Quit Open Apps?";
}

std::string QuitPrompt::message() const
{
    // Every sentence below has a singular and a plural form chosen by this flag, and only a single
    // name is quoted. An empty list would take the plural form with no names.
    const bool one = openApps.size() == 1;
    const std::string names = one ? quoted(openApps.front().name) : joinedNames(openApps);
    // When this program can ask other apps to quit, the text warns about unsaved changes;
    // otherwise it tells the user how to quit them by hand.
    if (canTerminateOtherApps) {
        std::string text;
        text = names + (one ? " is open." : " are open.");
        if (reason == QuitPromptReason::uninstall) text += " Apps must be quit before they can be moved to the Trash.";
        text += " Unsaved changes may be lost if an app can't ask you to save.";
        return text;
    }
    std::string rest = one ? " is currently running." : " are currently running.";
    if (reason == QuitPromptReason::uninstall)
        rest += one ? " It must be closed before it can be moved to the Trash."
                    : " They must be closed before they can be moved to the Trash.";
    rest += one ? " Bring it to the front to quit (Ctrl+Q), or use System Monitor if it is running in the "
                  "background without a window."
                : " Bring them to the front to quit (Ctrl+Q), or use System Monitor if they are running in the "
                  "background without a window.";
    return names + rest;
}

// Compares by one key. A tie stays 0 in either direction, which lets visibleApps go on to the next
// comparator in the sort order.
int AppSortComparator::compare(const InstalledApp& a, const InstalledApp& b) const
{
    int c = 0;
    switch (key) {
    case Key::name: c = compareText(a.name, b.name); break;
    case Key::version: c = compareText(a.versionSortKey(), b.versionSortKey()); break;
    case Key::source: c = compareText(a.sourceName(), b.sourceName()); break;
    case Key::lastOpened: c = compareValues(a.sortableLastOpened(), b.sortableLastOpened()); break;
    case Key::size: c = compareValues(a.sortableSize(), b.sortableSize()); break;
    }
    return ascending ? c : -c;
}

// --- construction --------------------------------------------------------------

struct ApplicationsViewModel::MeasuringPass {
    // The model's generation_ when the pass began. Once the model has moved on, drain ends the
    // pass instead of applying what it delivers.
    std::int64_t generation = 0;
    std::stop_token stop;
    // Belongs to the pass, so it lives as long as passes_ or a running drain holds the pass.
    AppMeasurements stream;
    // Shared on its own because the stream's callback holds the pass only weakly, yet needs the
    // flag whether or not the pass is still there.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
    // Set by endPass; it keeps a drain that was posted earlier, or one still looping, from taking
    // more values.
    bool ended = false;
};

// State of one quit-and-wait, kept alive between polls by the scheduled closure that holds it.
struct ApplicationsViewModel::QuitRoutine {
    std::vector<InstalledApp> apps;
    // May be empty. Gets true when none of the apps is still running, false after a timeout or a
    // stop.
    std::function<void(bool)> done;
    // Looked at on each poll, so a stop takes effect at the next one and not at once.
    std::stop_token stop;
    // Monotonic, so setting the system clock during the wait neither shortens nor prolongs it.
    platform::Clock::Monotonic deadline;
};

// Builds the provider used when an environment brings none. The search is passed as a function, so
// it is created when the discovery asks for it and not here.
std::shared_ptr<const InstalledAppsProviding> ApplicationsViewModel::liveProvider()
{
    const std::optional<std::string>& home = platform::UserDirectories::realHome();
    std::vector<std::shared_ptr<const AppDiscovery>> discoveries{
        std::make_shared<StandardLocationsDiscovery>(StandardLocationsDiscovery::defaultRoots(), 3),
        std::make_shared<SpotlightAppDiscovery>([] { return SpotlightAppDiscovery::defaultSearch(); },
                                                SpotlightAppFilter(home)),
    };
    return std::make_shared<InstalledAppsService>(std::move(discoveries), AppMetadataReader::forMainBundle());
}

// The one source of the worker count, so make and the constructor's fallback use the same number.
int ApplicationsViewModel::defaultMeasurementConcurrency()
{
    return ParallelBundleMeasurer::recommendedWorkers();
}

// Environment fields left unset here, such as the scheduler and the roots layout, get their live
// values in the constructor. The returned model belongs to `parent`; with a null parent the caller
// has to delete it.
ApplicationsViewModel* ApplicationsViewModel::make(
    platform::UserDefaults& defaults, QObject* parent,
    std::function<std::optional<std::string>(const InstalledApp&)> removalProblem)
{
    Environment environment;
    environment.removalProblem = std::move(removalProblem);
    environment.provider = liveProvider();
    environment.maxConcurrentMeasurements = defaultMeasurementConcurrency();
    environment.runningApps = RunningAppsService::live();
    return new ApplicationsViewModel(defaults, std::move(environment), parent);
}

// Each missing part of the environment is replaced by its live version. A worker count below 1 is
// raised to 1, so 0 or -3 gives one worker. ownScheduler_ has to be declared before scheduler_ in
// the class, as scheduler_ is initialised from it and members are set up in declaration order.
ApplicationsViewModel::ApplicationsViewModel(platform::UserDefaults& defaults, Environment environment,
                                             QObject* parent)
    : QObject(parent),
      provider_(environment.provider ? std::move(environment.provider) : liveProvider()),
      runningApps_(environment.runningApps ? std::move(*environment.runningApps) : RunningAppsService::live()),
      defaults_(defaults),
      maxConcurrentMeasurements_(
          std::max<std::int64_t>(1, environment.maxConcurrentMeasurements.value_or(defaultMeasurementConcurrency()))),
      ownScheduler_(environment.scheduler ? nullptr : std::make_unique<platform::QtScheduler>(this)),
      scheduler_(environment.scheduler ? *environment.scheduler : *ownScheduler_),
      track_(std::move(environment.track)),
      rootsLayout_(environment.layout ? std::move(*environment.layout) : platform::AppRoots::Layout::running()),
      removalProblem_(std::move(environment.removalProblem)),
      followsFolders_(environment.followsFolders),
      entryFolders_(std::move(environment.entryFolders))
{
    // Exactly "grid" gives the grid; anything else, or nothing, the list.
    // The default is not written back.
    const std::optional<QString> stored = defaults_.string(QString::fromLatin1(layoutKey));
    layout_ = stored && *stored == QStringLiteral("grid") ? ApplicationsLayout::grid : ApplicationsLayout::list;
}

// Only the streams need stopping by hand. Loads, polls and posted drains hold the model through a
// QPointer and return early once it is gone.
ApplicationsViewModel::~ApplicationsViewModel()
{
    // Nobody reads the streams any more: their measuring stops.
    for (const auto& pass : passes_) pass->stream->cancel();
}

// --- setters ---------------------------------------------------------------------

#define BRACKWYN_OBSERVED_SETTER(Name, field, Type, signal)  \
    void ApplicationsViewModel::Name(Type value)             \
    {                                                        \
        if (field == value) return;                          \
        field = std::move(value);                            \
        emit signal();                                       \
    }

// An equal value is dropped without a signal, so each field's type needs `==`. The field is set
// before the signal is sent, so a directly connected slot reads the new value, and may itself call
// back into the model before the setter returns.
BRACKWYN_OBSERVED_SETTER(setPhase, phase_, ApplicationsPhase, phaseChanged)
BRACKWYN_OBSERVED_SETTER(setApps, apps_, std::vector<InstalledApp>, appsChanged)
BRACKWYN_OBSERVED_SETTER(setUnmeasurable, unmeasurable_, std::set<std::string>, unmeasurableChanged)
BRACKWYN_OBSERVED_SETTER(setFilterText, filterText_, std::string, filterTextChanged)
BRACKWYN_OBSERVED_SETTER(setScope, scope_, ApplicationsScope, scopeChanged)
BRACKWYN_OBSERVED_SETTER(setMinimumSizeGB, minimumSizeGB_, double, minimumSizeGBChanged)
BRACKWYN_OBSERVED_SETTER(setNotOpenedRecentlyOnly, notOpenedRecentlyOnly_, bool, notOpenedRecentlyOnlyChanged)
BRACKWYN_OBSERVED_SETTER(setIsEditingFilter, isEditingFilter_, bool, isEditingFilterChanged)
BRACKWYN_OBSERVED_SETTER(setSortOrder, sortOrder_, std::vector<AppSortComparator>, sortOrderChanged)
BRACKWYN_OBSERVED_SETTER(setSelection, selection_, std::set<std::string>, selectionChanged)
BRACKWYN_OBSERVED_SETTER(setRunningPaths, runningPaths_, PathSet, runningPathsChanged)
BRACKWYN_OBSERVED_SETTER(setPendingTerminationPaths, pendingTerminationPaths_, PathSet, pendingTerminationPathsChanged)
BRACKWYN_OBSERVED_SETTER(setQuitPrompt, quitPrompt_, std::optional<QuitPrompt>, quitPromptChanged)
BRACKWYN_OBSERVED_SETTER(setNotice, notice_, std::optional<std::string>, noticeChanged)
BRACKWYN_OBSERVED_SETTER(setMissingPermission, missingPermission_, std::optional<PermissionHint>,
                         missingPermissionChanged)
BRACKWYN_OBSERVED_SETTER(setPendingUninstall, pendingUninstall_, std::vector<InstalledApp>, pendingUninstallChanged)
BRACKWYN_OBSERVED_SETTER(setQuitting, quitting_, std::set<std::string>, quittingChanged)
BRACKWYN_OBSERVED_SETTER(setIsUninstallSheetPresented, isUninstallSheetPresented_, bool,
                         isUninstallSheetPresentedChanged)
BRACKWYN_OBSERVED_SETTER(setNoticeTask, noticeTask_, std::optional<platform::Scheduler::TaskId>, noticeTaskChanged)

#undef BRACKWYN_OBSERVED_SETTER

void ApplicationsViewModel::setLayout(ApplicationsLayout value)
{
    // Stored on every assignment, also of the same value.
    defaults_.setString(QString::fromLatin1(layoutKey), QString::fromLatin1(rawValue(value)));
    if (layout_ == value) return;
    layout_ = value;
    emit layoutChanged();
}

// Retires every measuring pass in flight: one begun at generation 4 finds 5 the next time it
// drains, and ends without applying anything more.
void ApplicationsViewModel::raiseGeneration()
{
    ++generation_;
    emit generationChanged();
}

// A tracker given in the environment replaces the shared manager; an event goes to one of the two,
// never to both.
void ApplicationsViewModel::track(BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) const
{
    if (track_) track_(event, std::move(parameters));
    else BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
}

void ApplicationsViewModel::dismissNotice()
{
    // The timer goes first; left running, it would clear whatever notice is shown after this one.
    if (noticeTask_) scheduler_.cancel(*noticeTask_);
    setNoticeTask(std::nullopt);
    setNotice(std::nullopt);
}

void ApplicationsViewModel::clearMissingPermission()
{
    setMissingPermission(std::nullopt);
}

// --- loading and measuring -----------------------------------------------------------

void ApplicationsViewModel::appear(std::stop_token stop)
{
    // Done on every appearance, before the early return below, since apps may have started or quit
    // while the screen was away.
    refreshRunningApps();
    // A load still under way is not idle either, so appearing twice in quick succession starts one
    // load, not two.
    if (phase_ != ApplicationsPhase::idle) {
        // Appearing again never reloads: it picks up apps still unsized.
        measureMissingSizes(stop);
        return;
    }
    track(BrackwynAnalyticsEvent::applicationsOpened);
    setPhase(ApplicationsPhase::loading);
    startLoad(std::move(stop));
}

void ApplicationsViewModel::startLoad(std::stop_token stop)
{
    // Loads are not guarded: whichever arrives last is what the list shows.
    // The continuation's context is the application object, which outlives
    // every model; the model itself may be gone when the load comes back.
    provider_->loadApps().then(QCoreApplication::instance(), [guard = QPointer(this), stop](
                                                                  std::vector<InstalledApp> loaded) {
        // Must come before any other use of the guard, as the model may have been destroyed during
        // the load.
        if (!guard) return;
        // Back to idle rather than loaded, so that the next appearance loads again instead of
        // taking an empty list as the answer.
        if (stop.stop_requested()) {
            guard->setPhase(ApplicationsPhase::idle);
            return;
        }
        // The list is set before the phase, so whoever reacts to `loaded` already finds the apps.
        // Watching and measuring come last because both read apps_.
        guard->setApps(std::move(loaded));
        guard->setPhase(ApplicationsPhase::loaded);
        guard->watchFoldersOfApps();
        guard->measureMissingSizes(stop);
    });
}

void ApplicationsViewModel::reload(std::stop_token stop)
{
    // The order counts: the generation is raised first so that running passes can't write into the
    // new list, and the phase must be idle or appear would return without loading. Clearing the
    // unmeasurable set gives apps that failed before another try.
    raiseGeneration();
    setPhase(ApplicationsPhase::idle);
    setApps({});
    setUnmeasurable({});
    setSelection({});
    appear(std::move(stop));
}

void ApplicationsViewModel::measureMissingSizes(std::stop_token stop)
{
    // An app needs measuring when it has no size and has not failed before. Without the second
    // test a failing app would be measured again on every appearance.
    std::vector<InstalledApp> pending;
    for (const InstalledApp& app : apps_)
        if (!app.size && !unmeasurable_.contains(app.path)) pending.push_back(app);
    if (pending.empty()) return;

    auto pass = std::make_shared<MeasuringPass>();
    pass->generation = generation_;
    pass->stop = std::move(stop);
    pass->stream = provider_->measureSizes(std::move(pending), static_cast<int>(maxConcurrentMeasurements_));
    // This is what keeps the pass alive after the function returns: the stream's callback holds it
    // weakly, because a strong reference would tie pass, stream and callback into a cycle.
    passes_.push_back(pass);
    // One drain posted at a time; the drain takes every value waiting.
    pass->stream->onReady([weak = std::weak_ptr<MeasuringPass>(pass), posted = pass->drainPosted,
                           guard = QPointer<ApplicationsViewModel>(this)] {
        // The first ready call finds false and posts a drain; those that follow find true and
        // leave, so a thousand quick results don't queue a thousand events.
        if (posted->exchange(true)) return;
        platform::postToObject(guard, [weak, posted](ApplicationsViewModel& model) {
            // Cleared before draining, not after. A value that arrives while the drain is
            // finishing can then post a new one; cleared afterwards, it could be left waiting with
            // no drain to take it.
            posted->store(false);
            // Fails when the pass has ended and left passes_ in the meantime; there is nothing to
            // take then.
            if (const auto strong = weak.lock()) model.drain(strong);
        });
    });
}

// Takes values until the stream is empty for now, the pass has ended or it has become outdated. An
// empty stream that has not ended is left for the next ready call.
void ApplicationsViewModel::drain(const std::shared_ptr<MeasuringPass>& pass)
{
    while (!pass->ended) {
        // Tested again before each value, not once at the start: applying a value sends signals,
        // and a slot may start a reload that outdates this pass halfway through.
        if (pass->stop.stop_requested() || pass->generation != generation_) {
            endPass(pass);
            return;
        }
        // Read before taking: an ended stream that then holds nothing has
        // nothing more to come.
        const bool ended = pass->stream->isEnded();
        std::optional<AppMeasurement> element = pass->stream->tryReceive();
        if (!element) {
            if (ended) endPass(pass);
            return;
        }
        applyMeasurement(element->path, element->measurement, element->packageSizes);
    }
}

// The caller must hold its own reference and not pass an element of passes_, since the erase below
// shifts the elements and drops the list's reference.
void ApplicationsViewModel::endPass(const std::shared_ptr<MeasuringPass>& pass)
{
    pass->ended = true;
    pass->stream->cancel();
    std::erase(passes_, pass);
}

void ApplicationsViewModel::applyMeasurement(const std::string& path, const std::optional<Measurement>& measurement,
                                             const std::vector<std::int64_t>& packageSizes)
{
    // The app may have been uninstalled or dropped by a refresh since measuring began; its result
    // is then ignored.
    const auto it = std::find_if(apps_.begin(), apps_.end(), [&](const InstalledApp& app) { return app.path == path; });
    if (it == apps_.end()) return;
    // No measurement marks the path as failed, which lets isMeasuring come to an end and keeps
    // measureMissingSizes from trying again. The signal is sent only when the path is new to the
    // set.
    if (!measurement) {
        if (unmeasurable_.insert(path).second) emit unmeasurableChanged();
        return;
    }
    // Set before the size is told, so a total read then counts them.
    it->packageSizes = packageSizes;
    // Two changes, each told.
    if (it->size != measurement->bytes) {
        it->size = measurement->bytes;
        emit appsChanged();
    }
    if (it->fileCount != measurement->files) {
        it->fileCount = measurement->files;
        emit appsChanged();
    }
}

void ApplicationsViewModel::noteLaunchedApp(const std::string& path)
{
    // A launch matters only when it shows an app the list doesn't have. Before the first load is
    // done there is nothing to refresh, and an empty path names no app.
    if (phase_ != ApplicationsPhase::loaded || path.empty() || app(path)) return;
    scheduleInventoryRefresh();
}

void ApplicationsViewModel::noteOutsideChange()
{
    if (phase_ != ApplicationsPhase::loaded) return;
    // Stays set until a refresh is merged. If a launch restarts the wait after an outside change,
    // the one refresh that follows still drops what is gone.
    refreshDropsGone_ = true;
    scheduleInventoryRefresh();
}

void ApplicationsViewModel::scheduleInventoryRefresh()
{
    // Also outdates a read that has already begun, not just one still waiting. The serial must be
    // copied after this call, which raises it: with refreshSerial_ at 7, the new task carries 8,
    // and a read begun under 7 is ignored when it returns.
    cancelInventoryRefresh();
    const std::uint64_t serial = refreshSerial_;
    // A burst of launches or changes restarts the wait each time: one read
    // after it.
    inventoryRefreshTask_ = scheduler_.schedule(inventoryRefreshDelay, [guard = QPointer(this), serial] {
        if (guard) guard->runDelayedRefresh(serial);
    });
}

std::vector<std::string> ApplicationsViewModel::followedEntryFolders() const
{
    // A copy of the folders followed for entries; empty until the first load has set up the watch.
    return entryWatch_ ? entryWatch_->followed() : std::vector<std::string>{};
}

void ApplicationsViewModel::watchFoldersOfApps()
{
    // With this off no watcher is ever made, and outside changes come in only through direct calls
    // of noteOutsideChange.
    if (!followsFolders_) return;
    if (!entryWatch_) {
        // Made once and owned by the model as its parent; later calls only hand it the folders
        // again.
        entryWatch_ = new platform::FolderWatch(platform::ApplicationCatalog::maximumFolderDepth, this);
        connect(entryWatch_, &platform::FolderWatch::changed, this, [this] { noteOutsideChange(); });
    }
    // Every folder the inventory reads entries from, whether or not it
    // holds a listed app yet, or exists yet.
    entryWatch_->follow(entryFolders_ ? *entryFolders_ : platform::ApplicationPlaces::running().entryFolders);
    if (!folderWatcher_) {
        folderWatcher_ = new QFileSystemWatcher(this);
        connect(folderWatcher_, &QFileSystemWatcher::directoryChanged, this, [this] { noteOutsideChange(); });
    }
    // A second watch, on the folders that hold the listed apps themselves. Folders are only added
    // here: one stays watched after its last app has left the list.
    const QStringList watched = folderWatcher_->directories();
    QStringList added;
    for (const InstalledApp& app : apps_) {
        // The containing folder is watched, not the app: for an app at /opt/tool/run that is
        // /opt/tool.
        const std::string folder = platform::PathText::deletingLastPathComponent(app.path);
        // As QFile decodes a file name, so the watcher finds the same bytes.
        const QString name = QString::fromLocal8Bit(folder.data(), static_cast<qsizetype>(folder.size()));
        // Apps often share a folder, so `added` is checked as well as what is already watched;
        // each folder is asked for once.
        if (watched.contains(name) || added.contains(name)) continue;
        // Only folders that are there: an app's record may name a place
        // that no longer exists.
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as a folder.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        added.push_back(name);
    }
    // QFileSystemWatcher prints a warning when it is given an empty list.
    if (!added.isEmpty()) folderWatcher_->addPaths(added);
}

void ApplicationsViewModel::cancelInventoryRefresh()
{
    // Cancelling the timer stops a refresh that has not begun; a load already under way can't be
    // called back, and raising the serial makes its result be ignored.
    if (inventoryRefreshTask_) scheduler_.cancel(*inventoryRefreshTask_);
    inventoryRefreshTask_.reset();
    ++refreshSerial_;
}

void ApplicationsViewModel::runDelayedRefresh(std::uint64_t serial)
{
    // The serial has moved on when a newer refresh was scheduled or this one was cancelled.
    if (serial != refreshSerial_) return;
    // Ends the measuring under way, while the list and the sizes already known stay on screen,
    // unlike in reload. What had no size yet is measured anew after the merge.
    raiseGeneration();
    provider_->loadApps().then(QCoreApplication::instance(), [guard = QPointer(this), serial](
                                                                  std::vector<InstalledApp> fresh) {
        // Checked a second time because another change may have come while the inventory was being
        // read.
        if (!guard || serial != guard->refreshSerial_) return;
        guard->inventoryRefreshTask_.reset();
        // Read and reset only by the refresh that is merged. One that was overtaken returned above
        // and leaves the flag to its successor.
        const bool dropGone = std::exchange(guard->refreshDropsGone_, false);
        guard->mergeFreshInventory(std::move(fresh), dropGone);
    });
}

void ApplicationsViewModel::mergeFreshInventory(std::vector<InstalledApp> fresh, bool dropGone)
{
    // The keys are views into the paths held by apps_, so apps_ must not change until the last
    // lookup is done.
    std::unordered_map<std::string_view, const InstalledApp*> current;
    current.reserve(apps_.size());
    for (const InstalledApp& app : apps_) current.emplace(app.path, &app);

    std::unordered_map<std::string_view, bool> freshPaths;
    freshPaths.reserve(fresh.size());
    std::vector<InstalledApp> merged;
    // Room for both lists is needed, not just a saving: freshPaths below holds views into the
    // paths in `merged`, and a reallocation while old apps are appended could leave them dangling.
    // For 40 fresh and 42 listed apps 82 places are enough in any case.
    merged.reserve(fresh.size() + apps_.size());
    for (InstalledApp& record : fresh) {
        // Known sizes are carried over, so a refresh doesn't measure the whole list again. Package
        // sizes are carried over only while packageLists is the same, so that old numbers don't
        // stand beside a different list.
        if (const auto it = current.find(record.path); it != current.end()) {
            record.size = it->second->size;
            record.fileCount = it->second->fileCount;
            if (record.packageLists == it->second->packageLists) record.packageSizes = it->second->packageSizes;
        }
        merged.push_back(std::move(record));
    }
    // Filled from `merged` and after the loop, because the records in `fresh` have been moved from
    // by now.
    for (const InstalledApp& record : merged) freshPaths.emplace(record.path, true);
    // A refresh after a launch never removes an app: those it no longer
    // reports stay at the end, with their sizes. One that follows an outside
    // change lists what the inventory finds: an app gone from the disk
    // leaves, and so does one whose desktop entry went while its program
    // stayed, as the desktop no longer offers it.
    if (!dropGone)
        for (const InstalledApp& app : apps_)
            if (!freshPaths.contains(app.path)) merged.push_back(app);
    // Replaces the strings that the views in `current` point into, so neither map may be used
    // after this line.
    setApps(std::move(merged));
    watchFoldersOfApps();
    // Only a refresh that drops apps can leave a selected path without an app; the other kind
    // keeps every listed app.
    if (dropGone) {
        std::set<std::string> selection;
        for (const std::string& path : selection_)
            if (app(path)) selection.insert(path);
        setSelection(std::move(selection));
    }

    // Failed apps that are still listed stay marked as failed, so a refresh doesn't retry them;
    // paths no longer listed are forgotten. A reload clears the whole set.
    std::unordered_set<std::string_view> listed;
    listed.reserve(apps_.size());
    for (const InstalledApp& app : apps_) listed.insert(app.path);
    std::set<std::string> kept;
    for (const std::string& path : unmeasurable_)
        if (listed.contains(path)) kept.insert(path);
    setUnmeasurable(std::move(kept));
    // Begins a new pass under the generation raised in runDelayedRefresh, for new apps and for
    // those whose measuring that step cut short.
    measureMissingSizes();
}

// --- visible list ----------------------------------------------------------------

std::vector<InstalledApp> ApplicationsViewModel::visibleApps() const
{
    // Trimmed, so a search box with nothing but spaces filters nothing.
    const FoldedQuery query(QString::fromStdString(filterText_).trimmed());
    const bool sizeFilter = minimumSizeGB_ > 0;
    const double minimumBytes = minimumSizeGB_ * bytesPerGigabyte;
    // One reading of the clock per pass: the apps are tested within
    // microseconds of each other.
    const Date now = scheduler_.clock().now();

    // Pointers into apps_, so that filtering and sorting move no records; only the apps that pass
    // are copied at the end.
    std::vector<const InstalledApp*> kept;
    kept.reserve(apps_.size());
    for (const InstalledApp& app : apps_) {
        // Within the switch `continue` skips the app, while `break` only leaves the switch and
        // goes on to the other filters.
        switch (scope_) {
        case ApplicationsScope::all: break;
        case ApplicationsScope::running:
            if (!isRunning(app)) continue;
            break;
        case ApplicationsScope::removable:
            if (!app.canUninstall()) continue;
            break;
        case ApplicationsScope::macOS:
            if (!app.isMacOSApp) continue;
            break;
        }
        // An app not yet measured is hidden while a minimum size is set, and comes in once its
        // size is known and large enough.
        if (sizeFilter && (!app.size || static_cast<double>(*app.size) < minimumBytes)) continue;
        // An app with no opening date passes: nothing says that it was opened recently.
        if (notOpenedRecentlyOnly_ && app.lastOpened) {
            // A date in the future is a negative interval: recent.
            if (now - *app.lastOpened < recentlyOpened) continue;
        }
        if (!query.empty()) {
            // The bundle identifier is searched too, so an app can appear although its shown name
            // doesn't hold the text.
            const bool matches =
                query.isFoundIn(app.name) || (app.bundleIdentifier && query.isFoundIn(*app.bundleIdentifier));
            if (!matches) continue;
        }
        kept.push_back(&app);
    }
    // The first comparator that tells two apps apart decides. Sorted by source and then by size
    // descending, two apps of one source give 0 and the larger comes first. When all tie, or there
    // is no comparator, the stable sort keeps the order of apps_.
    std::stable_sort(kept.begin(), kept.end(), [this](const InstalledApp* a, const InstalledApp* b) {
        for (const AppSortComparator& comparator : sortOrder_) {
            const int c = comparator.compare(*a, *b);
            if (c != 0) return c < 0;
        }
        return false;
    });
    std::vector<InstalledApp> visible;
    visible.reserve(kept.size());
    for (const InstalledApp* app : kept) visible.push_back(*app);
    return visible;
}

// Worked out from the list and not from the passes, so it turns false once each app has either a
// size or a failure mark. It is false for an empty list too.
bool ApplicationsViewModel::isMeasuring() const
{
    if (phase_ != ApplicationsPhase::loaded) return false;
    return std::any_of(apps_.begin(), apps_.end(),
                       [&](const InstalledApp& app) { return !app.size && !unmeasurable_.contains(app.path); });
}

std::int64_t ApplicationsViewModel::totalAppSize() const
{
    return InstalledApp::totalSize(apps_);
}

bool ApplicationsViewModel::hasActiveFilters() const
{
    // Scope and search text don't count here; clearFilters resets just the two settings tested on
    // this line.
    return minimumSizeGB_ > 0 || notOpenedRecentlyOnly_;
}

void ApplicationsViewModel::clearFilters()
{
    setMinimumSizeGB(0);
    setNotOpenedRecentlyOnly(false);
}

std::optional<InstalledApp> ApplicationsViewModel::app(std::string_view atPath) const
{
    // Looks through the list and returns a copy. The path must be spelled as the list has it,
    // since no standardizing is done here, unlike in isRunningPath.
    for (const InstalledApp& app : apps_)
        if (app.path == atPath) return app;
    return std::nullopt;
}

std::vector<InstalledApp> ApplicationsViewModel::selectedApps() const
{
    // In the order of apps_, not of the sorted view. Selected apps that the filters hide are
    // included, and paths without an app are left out.
    std::vector<InstalledApp> selected;
    for (const InstalledApp& app : apps_)
        if (selection_.contains(app.path)) selected.push_back(app);
    return selected;
}

// --- running applications ------------------------------------------------------------

std::string ApplicationsViewModel::standardized(std::string_view path)
{
    return platform::PathText::standardizingPath(path);
}

const ApplicationsViewModel::PathSet& ApplicationsViewModel::refreshRunningApps()
{
    // With no function to ask, nothing counts as running. The returned reference is to the model's
    // own set, which the next refresh changes in place.
    setRunningPaths(runningApps_.runningAppPaths ? runningApps_.runningAppPaths() : PathSet{});
    return runningPaths_;
}

bool ApplicationsViewModel::isRunningPath(const std::string& path) const
{
    // The path is standardized before the lookup, so the set itself has to hold standardized
    // paths. The answer is as fresh as the last refreshRunningApps.
    return runningPaths_.contains(standardized(path));
}

bool ApplicationsViewModel::isRunning(const InstalledApp& app) const
{
    return isRunningPath(app.path);
}

// --- quitting --------------------------------------------------------------------

bool ApplicationsViewModel::canQuit(const InstalledApp& app) const
{
    // This program is never offered for quitting, although it is running whenever the question is
    // asked.
    return isRunning(app) && app.protection != InstalledApp::Protection::thisApp;
}

void ApplicationsViewModel::quit(const std::vector<InstalledApp>& apps, std::stop_token stop)
{
    // Apps that can't be quit are passed over in silence; the rest are still quit. No callback is
    // given, as nothing follows a plain quit.
    std::vector<InstalledApp> quittable;
    for (const InstalledApp& app : apps)
        if (canQuit(app)) quittable.push_back(app);
    if (quittable.empty()) return;
    quitAndWait(quittable, {}, std::move(stop));
}

void ApplicationsViewModel::confirmQuitPrompt(QuitPrompt prompt, std::stop_token stop)
{
    // Clears the model's prompt; `prompt` is taken by value so that its lists outlive this step.
    setQuitPrompt(std::nullopt);
    // Only the open apps are quit and waited for, but the sheet then covers all the apps asked
    // for. After a timeout or a stop the sheet stays closed.
    quitAndWait(
        prompt.openApps,
        [guard = QPointer(this), apps = std::move(prompt.apps)](bool allQuit) {
            if (!allQuit || !guard) return;
            // The list is set before the sheet is presented, so the sheet doesn't open on an
            // earlier list.
            guard->setPendingUninstall(apps);
            guard->setIsUninstallSheetPresented(true);
        },
        std::move(stop));
}

void ApplicationsViewModel::quitAndWait(const std::vector<InstalledApp>& apps, std::function<void(bool)> done,
                                        std::stop_token stop)
{
    // Nothing to quit counts as success, and the callback runs before this call returns.
    if (apps.empty()) {
        if (done) done(true);
        return;
    }
    auto routine = std::make_shared<QuitRoutine>();
    routine->apps = apps;
    routine->done = std::move(done);
    routine->stop = std::move(stop);

    // Added to what is there, since another quit may be under way with its own paths in the set.
    std::set<std::string> quitting = quitting_;
    for (const InstalledApp& app : apps) quitting.insert(app.path);
    setQuitting(std::move(quitting));
    // Only the running test after the wait counts, not what quit answered.
    for (const InstalledApp& app : apps)
        if (runningApps_.quit) (void)runningApps_.quit(app.path);
    // Counted from after the last quit request, so time spent sending the requests isn't taken
    // from the wait.
    routine->deadline = scheduler_.clock().monotonicNow() + quitTimeout_;
    // The first poll reads runningPaths_, so it has to be refreshed first. If the apps are gone
    // already, `done` is called within quitAndWait, which callers must allow for.
    refreshRunningApps();
    pollQuit(routine);
}

void ApplicationsViewModel::pollQuit(const std::shared_ptr<QuitRoutine>& routine)
{
    const bool anyRunning = std::any_of(routine->apps.begin(), routine->apps.end(),
                                        [&](const InstalledApp& app) { return isRunning(app); });
    // Both endings come here: with none running stillRunning is empty and the result is true; at
    // the deadline it holds the apps to name in the notice and the result is false.
    if (!anyRunning || scheduler_.clock().monotonicNow() >= routine->deadline) {
        std::vector<InstalledApp> stillRunning;
        for (const InstalledApp& app : routine->apps)
            if (isRunning(app)) stillRunning.push_back(app);
        if (!stillRunning.empty()) {
            const std::string names =
                stillRunning.size() == 1 ? stillRunning.front().name : joinedNames(stillRunning);
            showNotice(names + std::string(didNotQuitSentence), noticeLifetime);
        }
        endQuit(routine, stillRunning.empty());
        return;
    }
    // The closure keeps the routine alive until the next poll. If the model is destroyed in
    // between, `done` is never called.
    scheduler_.schedule(quitPollInterval, [guard = QPointer(this), routine] {
        if (!guard) return;
        // A stop ends the wait with false and without a notice, as the user hasn't been kept
        // waiting for nothing.
        if (routine->stop.stop_requested()) {
            guard->endQuit(routine, false);
            return;
        }
        // Without this the poll would test the same set each time and run to the deadline.
        guard->refreshRunningApps();
        guard->pollQuit(routine);
    });
}

// The paths leave quitting_ before the callback runs, so what it opens doesn't see these apps as
// still quitting.
void ApplicationsViewModel::endQuit(const std::shared_ptr<QuitRoutine>& routine, bool result)
{
    std::set<std::string> quitting = quitting_;
    for (const InstalledApp& app : routine->apps) quitting.erase(app.path);
    setQuitting(std::move(quitting));
    if (routine->done) routine->done(result);
}

void ApplicationsViewModel::noteTerminatedApp(const std::optional<std::string>& bundlePath)
{
    refreshRunningApps();
    // Without a path there is no app to match, so only the running set is brought up to date.
    if (!bundlePath) return;
    const std::string terminated = standardized(*bundlePath);
    const PathSet& running = refreshRunningApps();

    if (!pendingTerminationPaths_.empty()) {
        PathSet pending = pendingTerminationPaths_;
        // Taken out by name even if the running set still lists it; the next line then removes
        // others that have stopped meanwhile.
        pending.erase(terminated);
        std::erase_if(pending, [&](const std::string& path) { return !running.contains(path); });
        setPendingTerminationPaths(std::move(pending));
    }
    if (quitPrompt_) {
        // The prompt is narrowed by the running set, so an app that is still running stays in it.
        std::vector<InstalledApp> remaining;
        for (const InstalledApp& app : quitPrompt_->openApps)
            if (running.contains(standardized(app.path))) remaining.push_back(app);
        if (remaining.empty()) {
            // With none left open the prompt just closes; the uninstall it was asked for is not
            // begun from here.
            setQuitPrompt(std::nullopt);
        } else if (remaining.size() < quitPrompt_->openApps.size()) {
            // Only the open apps shrink; `apps` stays whole. With three apps to uninstall and two
            // open, quitting one leaves one open and three to uninstall, and the message turns
            // from "are open" to "is open".
            QuitPrompt smaller = *quitPrompt_;
            smaller.id = platform::Uuid::make();
            smaller.openApps = std::move(remaining);
            setQuitPrompt(std::move(smaller));
        }
    }
}

void ApplicationsViewModel::showNotice(std::string text, std::optional<std::chrono::milliseconds> lifetime)
{
    setNotice(std::move(text));
    // Otherwise the timer of the earlier notice would clear this one too soon. Showing the same
    // text again sends no notice signal, but does restart its time.
    if (noticeTask_) scheduler_.cancel(*noticeTask_);
    setNoticeTask(std::nullopt);
    // A notice without a lifetime stays until it is dismissed or replaced.
    if (!lifetime) return;
    // Scheduling returns the id before the task can run, so the task may
    // clear the field it is stored in.
    setNoticeTask(scheduler_.schedule(*lifetime, [guard = QPointer(this)] {
        if (!guard) return;
        guard->setNoticeTask(std::nullopt);
        guard->setNotice(std::nullopt);
    }));
}

// --- uninstalling -----------------------------------------------------------------

void ApplicationsViewModel::requestUninstall(const std::vector<InstalledApp>& apps)
{
    std::vector<InstalledApp> removable;
    for (const InstalledApp& app : apps)
        if (app.canUninstall()) removable.push_back(app);
    // With nothing left to remove, only the first app's reason is shown, even if several were
    // asked for. An empty request says nothing.
    if (removable.empty()) {
        if (!apps.empty())
            if (std::optional<std::string> reason = apps.front().removalBlockReason())
                showNotice(std::move(*reason), noticeLifetime);
        return;
    }
    // What the uninstaller would refuse is said now, before anything is
    // quit for it, and goes no further; the others go on.
    if (removalProblem_) {
        std::string refusals;
        // Each refusal is added to one text as its app is dropped, with a space between them, so a
        // single notice covers all.
        std::erase_if(removable, [&](const InstalledApp& app) {
            const std::optional<std::string> problem = removalProblem_(app);
            if (!problem) return false;
            if (!refusals.empty()) refusals += ' ';
            refusals += "Can't uninstall " + quoted(app.name) + ". " + *problem;
            return true;
        });
        if (!refusals.empty()) showNotice(std::move(refusals), noticeLifetime);
        if (removable.empty()) return;
    }
    // Refreshed here because the choice between prompt and sheet depends on what is running now.
    refreshRunningApps();
    std::vector<InstalledApp> open;
    for (const InstalledApp& app : removable)
        if (isRunning(app)) open.push_back(app);
    // One open app is enough to hold back the whole request: the sheet is not shown here, and
    // confirmQuitPrompt takes over with the list stored in the prompt.
    if (!open.empty()) {
        PathSet pending;
        // Must come before `open` is moved into the prompt. The paths are standardized so that
        // noteTerminatedApp can match them with the running set.
        for (const InstalledApp& app : open) pending.insert(standardized(app.path));
        setPendingTerminationPaths(std::move(pending));
        setQuitPrompt(QuitPrompt{platform::Uuid::make(), std::move(open), std::move(removable), true,
                                 QuitPromptReason::uninstall});
        return;
    }
    // Nothing is open, so no quitting is needed; as in confirmQuitPrompt, the list is set before
    // the sheet.
    setPendingUninstall(std::move(removable));
    setIsUninstallSheetPresented(true);
}

std::string ApplicationsViewModel::uninstallSheetTitle() const
{
    if (pendingUninstall_.size() == 1) return "Uninstall " + quoted(pendingUninstall_.front().name) + "?";
    return "Uninstall " + std::to_string(pendingUninstall_.size()) + " Apps?";
}

bool ApplicationsViewModel::uninstallAllowsPermanentDeletion() const
{
    // std::all_of is true for an empty list, hence the separate test. One app that needs an
    // administrator turns the choice off for the whole group.
    return !pendingUninstall_.empty() &&
           std::all_of(pendingUninstall_.begin(), pendingUninstall_.end(),
                       [](const InstalledApp& app) { return app.canUninstall() && !app.needsAdmin; });
}

std::optional<std::string> ApplicationsViewModel::uninstallNote() const
{
    // An app can be in forAllUsers and in one launcher group as well, but not in both launcher
    // groups, as those are tested with else.
    std::vector<const InstalledApp*> forAllUsers;
    std::vector<const InstalledApp*> launcherOnly;
    std::vector<const InstalledApp*> leftBehind;
    for (const InstalledApp& app : pendingUninstall_) {
        if (app.needsAdmin) forAllUsers.push_back(&app);
        // Known only by its desktop entry: the entry is all that goes, and
        // all its size counts. One whose program is gone is all there is.
        if (app.isLeftBehindLauncher)
            leftBehind.push_back(&app);
        else if (platform::AppRoots::pathKind(app.path, rootsLayout_) == platform::AppRoots::Kind::desktopEntry)
            launcherOnly.push_back(&app);
    }
    // At most one sentence group for each kind, in a fixed order. Two apps for all users and one
    // left-behind launcher give a text beginning "2 of these apps", followed by the launcher's
    // quoted name.
    std::vector<std::string> notes;
    // This system has no administrator's road to the Trash: such an app is
    // removed by an administrator, never by this program.
    if (forAllUsers.size() == 1)
        notes.push_back(quoted(forAllUsers.front()->name) +
                        " was installed for all users, so only an administrator can remove it. Delete Immediately "
                        "isn't available.");
    else if (forAllUsers.size() > 1)
        notes.push_back(std::to_string(forAllUsers.size()) +
                        " of these apps were installed for all users, so only an administrator can remove them. "
                        "Delete Immediately isn't available.");
    if (launcherOnly.size() == 1)
        notes.push_back("Only the launcher of " + quoted(launcherOnly.front()->name) +
                        " (its desktop entry) is removed; the program it starts stays where it is.");
    else if (launcherOnly.size() > 1)
        notes.push_back("For " + std::to_string(launcherOnly.size()) +
                        " of these apps only their launchers (their desktop entries) are removed; the programs they "
                        "start stay where they are.");
    if (leftBehind.size() == 1)
        notes.push_back(quoted(leftBehind.front()->name) +
                        " is a launcher whose program is gone: its desktop entry is all that is removed.");
    else if (leftBehind.size() > 1)
        notes.push_back(std::to_string(leftBehind.size()) +
                        " of these are launchers whose programs are gone: their desktop entries are all that is "
                        "removed.");
    // Nothing, rather than empty text, when no app needs a remark.
    if (notes.empty()) return std::nullopt;
    std::string note = notes.front();
    for (std::size_t i = 1; i < notes.size(); ++i) note += ' ' + notes[i];
    return note;
}

void ApplicationsViewModel::didFinishUninstall(const PurgeSummary& summary)
{
    const std::set<PermissionHint>& hints = summary.permissionHints;
    std::optional<PermissionHint> hint;
    // The order is the priority: one hint is shown, and the first of these found in the summary
    // wins.
    for (const PermissionHint candidate :
         {PermissionHint::appManagement, PermissionHint::automation, PermissionHint::fullDiskAccess}) {
        if (hints.contains(candidate)) {
            hint = candidate;
            break;
        }
    }
    // An earlier hint is withdrawn only when something was removed and no new hint came. A run
    // that removed nothing and gave no hint leaves it as it was.
    if (hint) setMissingPermission(hint);
    else if (!summary.successfulPaths.empty() && missingPermission_) setMissingPermission(std::nullopt);

    const QString blockedKey = QString::fromLatin1(appManagementBlockedKey);
    // The hint outweighs a success: if one app was blocked and another removed, the flag is set.
    // If neither branch applies, the stored value stays unchanged.
    if (hints.contains(PermissionHint::appManagement)) {
        defaults_.setBool(blockedKey, true);
    } else if (std::any_of(summary.successfulPaths.begin(), summary.successfulPaths.end(),
                           [&](const std::string& path) { return platform::AppRoots::isAppRootPath(path, rootsLayout_); })) {
        // An application root went, so the system let this program remove
        // applications.
        defaults_.setBool(blockedKey, false);
    }

    // A set, so a path reported twice counts once in the event below. When nothing was removed, no
    // event is sent and the lists stay as they are.
    const std::set<std::string> removed(summary.successfulPaths.begin(), summary.successfulPaths.end());
    if (removed.empty()) return;
    track(BrackwynAnalyticsEvent::uninstallCompleted,
          {{"bytes_freed_bucket", std::string(BrackwynAnalyticsBuckets::size(summary.bytesReclaimed))},
           {"apps_count_bucket",
            std::string(BrackwynAnalyticsBuckets::count(static_cast<std::int64_t>(removed.size())))}});

    const auto isRemoved = [&](const InstalledApp& app) { return removed.contains(app.path); };
    // Each list is changed as a copy and handed to its setter, so a signal is sent only where
    // something really went.
    std::vector<InstalledApp> apps = apps_;
    std::erase_if(apps, isRemoved);
    setApps(std::move(apps));
    std::set<std::string> selection = selection_;
    for (const std::string& path : removed) selection.erase(path);
    setSelection(std::move(selection));
    // What could not be removed stays pending.
    std::vector<InstalledApp> pending = pendingUninstall_;
    std::erase_if(pending, isRemoved);
    setPendingUninstall(std::move(pending));
    // Forgetting the failure lets an app that comes back at the same path be measured again.
    std::set<std::string> unmeasurable = unmeasurable_;
    for (const std::string& path : removed) unmeasurable.erase(path);
    setUnmeasurable(std::move(unmeasurable));
}

}  // namespace brackwyn

#include "moc_ApplicationsViewModel.cpp"
