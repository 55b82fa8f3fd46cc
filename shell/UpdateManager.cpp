/*
 * Runs one updater for the life of the manager and turns its answers into change signals. start()
 * leaves the state unavailable or running, and controller_ is set only for running, so requests
 * made without it return at once. Preferences go to the updater first and are then read back into
 * the mirrored fields. The end of each cycle stores in recovery_ whether it failed offline, and
 * networkChanged uses that when the network returns.
 */
#include "shell/UpdateManager.h"

#include "config/Log.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace brackwyn {

namespace {

// Becomes the state's message when the updater refuses to start; the failure's own description
// goes to the log.
const char* const couldNotStart = "The software-update component failed to start.";

}  // namespace

// Starts no updater and watches no network yet. network_ is non-null from here on, so start() uses
// it unchecked.
UpdateManager::UpdateManager(UpdaterConfiguration::Result configuration, platform::UserDefaults& defaults,
                             std::unique_ptr<NetworkPathMonitor> network, Environment environment, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      defaults_(defaults),
      network_(network ? std::move(network) : std::make_unique<NetworkPathMonitor>()),
      environment_(std::move(environment))
{
}

// The updater goes before the monitor: neither may call back into a
// manager that is half gone.
UpdateManager::~UpdateManager() { controller_.reset(); }

void UpdateManager::start()
{
    // A failed start also leaves notStarted, so it is not tried again in this run.
    if (state_.kind != State::Kind::notStarted) return;
    // Comes before the configuration check, so the build is recorded even when updates turn out to
    // be unavailable.
    noteLaunchedBuild();

    if (!configuration_) {
        // The build setting that mends it is for the log; the person reads
        // where updates come from instead.
        const std::string problem = description(configuration_.error());
        setState(State::unavailable(updatesNotIncludedText()));
        qCCritical(Log::updates(), "Updater disabled: %s", problem.c_str());
        return;
    }

    // Held locally until its start succeeds. On failure it is destroyed on return and controller_
    // stays null, which keeps every request inert.
    std::unique_ptr<Updater> controller = environment_.makeUpdater(*this);
    if (auto started = controller->start(); !started) {
        // The reporter drops errors it expects and keeps the domain only
        // when it is on its allow-list; nothing happens while it is off.
        if (CrashReportingManager::isRunning())
            CrashReportingManager::recordError(CrashReportFailure::updaterUnavailable, started.error().error);
        setState(State::unavailable(couldNotStart));
        qCCritical(Log::updates(), "Updater failed to start: %s", started.error().description.c_str());
        return;
    }
    controller_ = std::move(controller);
    setState(State::running());
    const QString host = configuration_->feedURL.host(QUrl::FullyEncoded);
    qCInfo(Log::updates(), "Updater started; feed host %s", host.isEmpty() ? "?" : qPrintable(host));

    // The value is posted to the event loop, so even the first one arrives after this call, and
    // canCheckForUpdates_ stays false until then. The guard is tested when the posted call runs,
    // because the manager may be gone by that time. An absent value counts as false.
    controller_->observeCanCheckForUpdates([guard = QPointer<UpdateManager>(this)](std::optional<bool> value) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app, [guard, value] { if (guard) guard->setCanCheckForUpdates(value.value_or(false)); },
            Qt::QueuedConnection);
    });
    refreshFromUpdater();
    if (controller_->automaticallyChecksForUpdates()) {
        qCInfo(Log::updates(), "Background update check on launch");
        controller_->checkForUpdatesInBackground();
    }
    // Comes last, so a report delivered at once finds controller_ set. A first report of a
    // reachable network starts nothing, since wasOffline begins false.
    network_->start([guard = QPointer<UpdateManager>(this)](bool reachable) {
        if (guard) guard->networkChanged(reachable);
    });
}

void UpdateManager::noteLaunchedBuild()
{
    const QJsonValue value = environment_.info.value(QLatin1String(InfoDictionary::Key::version));
    const QString build = value.isString() ? value.toString() : QStringLiteral("?");
    const std::optional<QString> previous = defaults_.string(lastLaunchedBuildKey);
    // With "41" stored, launching "42" logs both and stores "42"; launching "42" again is silent.
    // On a first launch nothing is stored, so the comparison fails and the log says "none".
    if (previous == build) return;
    qCInfo(Log::updates(), "Launching build %s (previous %s)", qPrintable(build),
           previous ? qPrintable(*previous) : "none");
    defaults_.setString(lastLaunchedBuildKey, build);
}

void UpdateManager::checkForUpdates()
{
    // Tests the mirrored flag, which can lag the updater by one turn of the event loop.
    if (!controller_ || !canCheckForUpdates_) return;
    qCInfo(Log::updates(), "Manual update check requested");
    controller_->checkForUpdates();
}

void UpdateManager::refreshFromUpdater()
{
    // The updater offers no change notice for these values, so they are pulled at start, after a
    // preference is set and after each cycle.
    if (!controller_) return;
    setAutomaticallyChecksForUpdatesField(controller_->automaticallyChecksForUpdates());
    setAutomaticallyDownloadsUpdatesField(controller_->automaticallyDownloadsUpdates());
    setAllowsAutomaticUpdates(controller_->allowsAutomaticUpdates());
    setLastUpdateCheckDate(controller_->lastUpdateCheckDate());
}

void UpdateManager::setAutomaticallyChecksForUpdates(bool value)
{
    if (!controller_) return;
    controller_->setAutomaticallyChecksForUpdates(value);
    // Reading back makes the property show what the updater kept, which need not be the value
    // asked for.
    refreshFromUpdater();
}

void UpdateManager::setAutomaticallyDownloadsUpdates(bool value)
{
    // Asks the updater itself, since the mirrored permission may be older than its current answer.
    if (!controller_ || !controller_->allowsAutomaticUpdates()) return;
    controller_->setAutomaticallyDownloadsUpdates(value);
    refreshFromUpdater();
}

void UpdateManager::networkChanged(bool reachable)
{
    if (!controller_) return;
    if (!reachable) {
        qCInfo(Log::updates(), "Network unavailable");
        recovery_.wasOffline = true;
        return;
    }
    const bool wasOffline = recovery_.wasOffline;
    // Cleared before the tests below, so each loss of the network gives one chance. A return
    // turned down here is not reconsidered until the network has gone and come back again.
    recovery_.wasOffline = false;
    if (!wasOffline || !recovery_.lastCycleFailedOffline || !controller_->automaticallyChecksForUpdates() ||
        controller_->sessionInProgress())
        return;
    const platform::Clock::WallTime now = environment_.clock->now();
    // With the 1800 second cooldown, a return 1200 seconds after the last recovery check is turned
    // down and one at exactly 1800 passes. If the clock was set back, the difference is negative
    // and also counts as too soon.
    if (recovery_.lastRecoveryCheck &&
        std::chrono::duration<double>(now - *recovery_.lastRecoveryCheck).count() < recovery_.cooldown)
        return;
    // Both fields are written before the check is requested. Should the updater finish a cycle
    // inside that call, didFinishUpdateCycle sets the offline flag anew, and clearing it
    // afterwards would lose that result.
    recovery_.lastRecoveryCheck = now;
    recovery_.lastCycleFailedOffline = false;
    qCInfo(Log::updates(), "Network is back after an offline update check; checking once in the background");
    controller_->checkForUpdatesInBackground();
}

void UpdateManager::didFindValidUpdate(const UpdateItem& item)
{
    qCInfo(Log::updates(), "Update found: %s (%s)", item.displayVersion.c_str(), item.version.c_str());
}

void UpdateManager::didNotFindUpdate() { qCInfo(Log::updates(), "No update available"); }

// Logs and reports only; the recovery check depends on what didFinishUpdateCycle is given, not on
// this call.
void UpdateManager::didAbort(const ReportedError& error)
{
    const bool offline = NetworkRecoveryPolicy::isOffline(error);
    const std::string reason = offline ? "offline" : error.domain + " " + std::to_string(error.code);
    qCWarning(Log::updates(), "Update cycle aborted: %s", reason.c_str());
    CrashReportingManager::recordEvent(CrashReportEvent::updateCheckFailed(offline));
}

void UpdateManager::didFinishUpdateCycle(const std::optional<ReportedError>& error)
{
    // Overwritten by every cycle, so a success or a failure of another kind cancels a pending
    // recovery check. It is set before the refresh, whose signals may lead listeners to read
    // recovery().
    recovery_.lastCycleFailedOffline = error && NetworkRecoveryPolicy::isOffline(*error);
    refreshFromUpdater();
    qCInfo(Log::updates(), "Update cycle finished%s", error ? " with an error" : "");
}

void UpdateManager::setState(State state)
{
    // The message takes part in the comparison, so a new reason for being unavailable is announced
    // too.
    if (state_ == state) return;
    state_ = std::move(state);
    emit stateChanged();
}

void UpdateManager::setCanCheckForUpdates(bool value)
{
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged(value);
}

void UpdateManager::setLastUpdateCheckDate(std::optional<platform::Clock::WallTime> value)
{
    // Two absent dates are equal and emit nothing; the first real date does emit.
    if (lastUpdateCheckDate_ == value) return;
    lastUpdateCheckDate_ = value;
    emit lastUpdateCheckDateChanged();
}

// Changes the mirror alone. The public setter of nearly the same name writes to the updater and
// arrives here through refreshFromUpdater.
void UpdateManager::setAutomaticallyChecksForUpdatesField(bool value)
{
    if (automaticallyChecksForUpdates_ == value) return;
    automaticallyChecksForUpdates_ = value;
    emit automaticallyChecksForUpdatesChanged(value);
}

void UpdateManager::setAutomaticallyDownloadsUpdatesField(bool value)
{
    if (automaticallyDownloadsUpdates_ == value) return;
    automaticallyDownloadsUpdates_ = value;
    emit automaticallyDownloadsUpdatesChanged(value);
}

void UpdateManager::setAllowsAutomaticUpdates(bool value)
{
    // The mirrors start false, so the first refresh emits only for settings that are on.
    if (allowsAutomaticUpdates_ == value) return;
    allowsAutomaticUpdates_ = value;
    emit allowsAutomaticUpdatesChanged(value);
}

}  // namespace brackwyn

#include "moc_UpdateManager.cpp"
