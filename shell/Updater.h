#pragma once

// What the update manager asks of a software-update component: the
// standard updater controller with its updater, described by role. This
// build ships none: `Updater::none` makes one whose start fails, so updates
// read "not available" and nothing is ever downloaded or run. A component
// that finds, downloads, verifies and installs updates would implement this
// interface and be handed to the manager instead.

#include "config/CrashReporting.h"
#include "platform/Clock.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brackwyn {

// An update the component found.
struct UpdateItem {
    std::string displayVersion;
    std::string version;
};

// Why the component could not start: the error as the crash reporter sees
// it, and a sentence for the log.
struct UpdaterStartFailure {
    ReportedError error;
    std::string description;
};

// The component calls these on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void didAbort(const ReportedError& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<ReportedError>& error) = 0;
};

class Updater {
public:
    using Factory = std::function<std::unique_ptr<Updater>(UpdaterDelegate& delegate)>;

    virtual ~Updater() = default;

    // Starts the updater; until then it checks nothing.
    virtual std::expected<void, UpdaterStartFailure> start() = 0;

    // Calls `observer` at once with the current can-check flag and then with
    // every change (absent when the component has none), on the main thread,
    // until the updater is destroyed.
    virtual void observeCanCheckForUpdates(std::function<void(std::optional<bool>)> observer) = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool value) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool value) = 0;
    virtual bool allowsAutomaticUpdates() const = 0;
    virtual std::optional<platform::Clock::WallTime> lastUpdateCheckDate() const = 0;
    virtual bool sessionInProgress() const = 0;

    // A check the updater starts on its own, and one the person asked for.
    virtual void checkForUpdatesInBackground() = 0;
    virtual void checkForUpdates() = 0;

    // This build's component: none, so every start fails.
    static Factory none();
};

}  // namespace brackwyn
