#pragma once

// The thin layer around the software-update component. It checks nothing
// itself: at start it notes the launched build, gives up for the run when
// the update settings have a problem, else starts the component's updater
// and mirrors its settings into observable properties for the About and
// Settings windows, offers the person's "Check for Updates…", logs every
// cycle (category "updates"), and checks once more in the background when
// the network returns after a check failed for lack of it. Main thread only.

#include "shell/InfoDictionary.h"
#include "shell/NetworkPathMonitor.h"
#include "shell/NetworkRecoveryPolicy.h"
#include "shell/Updater.h"
#include "shell/UpdaterConfiguration.h"
#include "platform/Clock.h"

#include <QJsonObject>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace brackwyn {

namespace platform {
class UserDefaults;
}

// What the update manager reads besides its arguments; tests supply their
// own.
struct UpdateManagerEnvironment {
    Updater::Factory makeUpdater = Updater::none();
    const platform::Clock* clock = &platform::Clock::system();
    // The dictionary whose build number is noted at launch.
    QJsonObject info = InfoDictionary::main();
};

class UpdateManager : public QObject, private UpdaterDelegate {
    Q_OBJECT
public:
    struct State {
        enum class Kind { unavailable, notStarted, running };
        Kind kind = Kind::notStarted;
        // unavailable: why, in a person's words, one line.
        std::string message;

        static State unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
        static State notStarted() { return {}; }
        static State running() { return {Kind::running, {}}; }
        friend bool operator==(const State&, const State&) = default;
    };

    static constexpr const char* lastLaunchedBuildKey = "BrackwynLastLaunchedBuild";

    using Environment = UpdateManagerEnvironment;

    // Without a monitor the manager makes its own over the system's paths.
    UpdateManager(UpdaterConfiguration::Result configuration, platform::UserDefaults& defaults,
                  std::unique_ptr<NetworkPathMonitor> network = nullptr, Environment environment = {},
                  QObject* parent = nullptr);
    ~UpdateManager() override;

    const State& state() const { return state_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    std::optional<platform::Clock::WallTime> lastUpdateCheckDate() const { return lastUpdateCheckDate_; }
    bool automaticallyChecksForUpdates() const { return automaticallyChecksForUpdates_; }
    bool automaticallyDownloadsUpdates() const { return automaticallyDownloadsUpdates_; }
    bool allowsAutomaticUpdates() const { return allowsAutomaticUpdates_; }
    const UpdaterConfiguration::Result& configuration() const { return configuration_; }
    const NetworkRecoveryPolicy& recovery() const { return recovery_; }
    bool hasController() const { return controller_ != nullptr; }

    // Acts once, while the state is notStarted.
    void start();
    // The person's request: only with a started updater that can check now.
    void checkForUpdates();
    // Copies the updater's preferences and last check date; nothing without
    // a started updater.
    void refreshFromUpdater();
    // The Settings window's switches; nothing without a started updater, and
    // the download switch only while the updater allows automatic updates.
    void setAutomaticallyChecksForUpdates(bool value);
    void setAutomaticallyDownloadsUpdates(bool value);
    // A new reachability of the network, on the main thread.
    void networkChanged(bool reachable);

signals:
    void stateChanged();
    void canCheckForUpdatesChanged(bool value);
    void lastUpdateCheckDateChanged();
    void automaticallyChecksForUpdatesChanged(bool value);
    void automaticallyDownloadsUpdatesChanged(bool value);
    void allowsAutomaticUpdatesChanged(bool value);

private:
    // UpdaterDelegate
    void didFindValidUpdate(const UpdateItem& item) override;
    void didNotFindUpdate() override;
    void didAbort(const ReportedError& error) override;
    void didFinishUpdateCycle(const std::optional<ReportedError>& error) override;

    void noteLaunchedBuild();
    void setState(State state);
    void setCanCheckForUpdates(bool value);
    void setLastUpdateCheckDate(std::optional<platform::Clock::WallTime> value);
    void setAutomaticallyChecksForUpdatesField(bool value);
    void setAutomaticallyDownloadsUpdatesField(bool value);
    void setAllowsAutomaticUpdates(bool value);

    State state_;
    bool canCheckForUpdates_ = false;
    std::optional<platform::Clock::WallTime> lastUpdateCheckDate_;
    bool automaticallyChecksForUpdates_ = false;
    bool automaticallyDownloadsUpdates_ = false;
    bool allowsAutomaticUpdates_ = false;
    UpdaterConfiguration::Result configuration_;
    platform::UserDefaults& defaults_;
    std::unique_ptr<NetworkPathMonitor> network_;
    NetworkRecoveryPolicy recovery_;
    std::unique_ptr<Updater> controller_;
    Environment environment_;
};

}  // namespace brackwyn
