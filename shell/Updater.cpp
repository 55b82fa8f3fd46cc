/*
 * Provides the updater of a build without an update component. The factory ignores its delegate
 * and makes an object whose start() fails, so the manager discards it and calls none of the other
 * methods.
 */
#include "shell/Updater.h"

namespace brackwyn {

namespace {

class NoUpdater final : public Updater {
public:
    std::expected<void, UpdaterStartFailure> start() override
    {
        // The null cause ends the error chain here; the sentence is what the manager logs.
        return std::unexpected(UpdaterStartFailure{{std::string(ErrorDomain::updater), 1, nullptr},
                                                   "this build includes no software-update component"});
    }
    void observeCanCheckForUpdates(std::function<void(std::optional<bool>)>) override {}
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool allowsAutomaticUpdates() const override { return false; }
    std::optional<platform::Clock::WallTime> lastUpdateCheckDate() const override { return std::nullopt; }
    bool sessionInProgress() const override { return false; }
    void checkForUpdatesInBackground() override {}
    void checkForUpdates() override {}
};

}  // namespace

// Each call of the returned factory makes a new object, owned by the caller.
Updater::Factory Updater::none()
{
    return [](UpdaterDelegate&) { return std::make_unique<NoUpdater>(); };
}

}  // namespace brackwyn
