/*
 * Tests the update manager, the network path monitor and the rule that recognises offline errors,
 * without a real updater or network. The manager makes a fake updater that forwards to a shared
 * component record, where a test sets the answers beforehand and reads the call counts afterwards.
 * Cycle results go in through the updater's delegate and reachability through a captured path
 * function; together they decide whether a recovery check starts. Path reports and the can-check
 * flag reach the manager as posted events, so a test has to process events before it looks at
 * their effect.
 */
#include "shell/InfoDictionary.h"
#include "shell/NetworkPathMonitor.h"
#include "shell/UpdateManager.h"
#include "platform/UserDefaults.h"
#include "support/CapturedLog.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;
using brackwyn::testing::CapturedLog;

namespace {

// The component as the manager drives it, with everything it was asked.
struct FakeComponent {
    bool failStart = false;
    // Used only when failStart is set; start() pairs it with a fixed explanation.
    ReportedError startError{std::string(ErrorDomain::updater), 1, nullptr};
    // Optional so that a test can also play an updater that has no value to give.
    std::optional<bool> canCheck = true;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    bool allowsAutomatic = true;
    std::optional<platform::Clock::WallTime> lastCheck;
    bool sessionInProgress = false;
    // Counts calls of the updater factory, so 0 proves that no updater was even made.
    int made = 0;
    int backgroundChecks = 0;
    int userChecks = 0;
    // Null until the manager has made its updater.
    UpdaterDelegate* delegate = nullptr;
    // Kept so that a test can push later values of the can-check flag by calling it directly.
    std::function<void(std::optional<bool>)> observer;
};

// Keeps no state of its own beyond the shared component, so the test can still read the counts
// after the manager has dropped the updater.
class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(std::shared_ptr<FakeComponent> c) : c_(std::move(c)) {}
    std::expected<void, UpdaterStartFailure> start() override
    {
        // The text, not the error's domain and code, is what the log line of a failed start is
        // expected to show.
        if (c_->failStart) return std::unexpected(UpdaterStartFailure{c_->startError, "the component broke"});
        return {};
    }
    void observeCanCheckForUpdates(std::function<void(std::optional<bool>)> observer) override
    {
        c_->observer = std::move(observer);
        // Reports the current value inside the call itself. Any delay before the manager shows it
        // therefore comes from the manager's side.
        c_->observer(c_->canCheck);
    }
    bool automaticallyChecksForUpdates() const override { return c_->automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool v) override { c_->automaticChecks = v; }
    bool automaticallyDownloadsUpdates() const override { return c_->automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool v) override { c_->automaticDownloads = v; }
    bool allowsAutomaticUpdates() const override { return c_->allowsAutomatic; }
    std::optional<platform::Clock::WallTime> lastUpdateCheckDate() const override { return c_->lastCheck; }
    bool sessionInProgress() const override { return c_->sessionInProgress; }
    // Only counts. No cycle follows by itself, so a test that needs a result calls
    // didFinishUpdateCycle on the delegate.
    void checkForUpdatesInBackground() override { ++c_->backgroundChecks; }
    void checkForUpdates() override { ++c_->userChecks; }

private:
    std::shared_ptr<FakeComponent> c_;
};

// Sets just the feed address; its host is the one expected in the log line of a successful start.
UpdaterConfiguration goodConfiguration()
{
    UpdaterConfiguration configuration;
    configuration.feedURL = QUrl("https://updates.example.com/appcast.xml");
    return configuration;
}

// Puts the Qt code in the network domain, because the offline rule looks at domain and code
// together.
ReportedError networkError(QNetworkReply::NetworkError code)
{
    return {std::string(ErrorDomain::network), static_cast<std::int64_t>(code), nullptr};
}

ReportedError offline() { return networkError(QNetworkReply::HostNotFoundError); }

// A manager over a fake component, a manual clock and a path source the
// test feeds.
struct Harness {
    brackwyn::testing::TempDir dir;
    // Has to be declared after dir, since its file path is taken from dir during member
    // initialisation.
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    std::shared_ptr<FakeComponent> component = std::make_shared<FakeComponent>();
    platform::ManualClock clock;
    // Empty until the manager starts the monitor. Calling path() before that throws
    // std::bad_function_call.
    std::function<void(bool)> reportPath;
    int pathSourceStarts = 0;
    // Declared last and so destroyed first, while the clock whose address it was given still
    // exists.
    std::unique_ptr<UpdateManager> manager;

    // Takes either a configuration or, through std::unexpected, a problem, so one harness serves
    // both the working and the disabled case.
    explicit Harness(UpdaterConfiguration::Result configuration = goodConfiguration(),
                     QJsonObject info = {{InfoDictionary::Key::version, "7"}})
    {
        UpdateManager::Environment environment;
        // Captures the shared pointer by value, so the updater and the harness work on the same
        // component.
        environment.makeUpdater = [c = component](UpdaterDelegate& delegate) {
            ++c->made;
            c->delegate = &delegate;
            return std::make_unique<FakeUpdater>(c);
        };
        environment.clock = &clock;
        environment.info = std::move(info);
        // Captures this, so the harness must stay at the address where it was built.
        auto monitor = std::make_unique<NetworkPathMonitor>([this](QObject*, std::function<void(bool)> onPath) {
            ++pathSourceStarts;
            reportPath = std::move(onPath);
        });
        manager = std::make_unique<UpdateManager>(std::move(configuration), defaults, std::move(monitor),
                                                  std::move(environment));
    }

    void path(bool reachable)
    {
        reportPath(reachable);
        // The monitor hands reports to the main thread, so without this the manager would not yet
        // have seen the new value when path() returns.
        QCoreApplication::processEvents();
    }
    // Valid only after a start that made the updater; before that it would dereference a null
    // pointer.
    UpdaterDelegate& delegate() { return *component->delegate; }
};

}  // namespace

TEST(UpdateManager, AConfigurationProblemSwitchesUpdatesOffForTheRun)
{
    CapturedLog log;
    Harness h(std::unexpected(UpdaterConfiguration::Problem::missingPublicKey));
    QSignalSpy stateChanges(h.manager.get(), &UpdateManager::stateChanged);
    EXPECT_EQ(h.manager->state(), UpdateManager::State::notStarted());
    h.manager->start();
    // The log names the build setting; the state a person reads names none.
    const std::string problem = description(UpdaterConfiguration::Problem::missingPublicKey);
    EXPECT_EQ(h.manager->state(), UpdateManager::State::unavailable(updatesNotIncludedText()));
    EXPECT_EQ(h.manager->state().message.find("BRACKWYN_"), std::string::npos);
    EXPECT_EQ(log.count(QString::fromStdString("Updater disabled: " + problem)), 1);
    // The problem is found before anything is built: neither the updater factory nor the path
    // source is called.
    EXPECT_EQ(h.component->made, 0);
    EXPECT_EQ(h.pathSourceStarts, 0);

    // A second start changes nothing and logs nothing.
    const int lines = static_cast<int>(log.all().size());
    h.manager->start();
    EXPECT_EQ(static_cast<int>(log.all().size()), lines);
    EXPECT_EQ(stateChanges.count(), 1);
    // Without an updater the person's check does nothing.
    h.manager->checkForUpdates();
    h.manager->setAutomaticallyChecksForUpdates(true);
    // The value set above is not remembered, as there is no updater to hold it.
    EXPECT_FALSE(h.manager->automaticallyChecksForUpdates());
}

TEST(UpdateManager, ThisBuildsComponentFailsToStartAndNothingRuns)
{
    CapturedLog log;
    brackwyn::testing::TempDir dir;
    platform::UserDefaults defaults(QString::fromStdString(dir.file("defaults.json")));
    // No environment is passed, so no fake factory is involved and the manager falls back on its
    // own way of getting an updater.
    UpdateManager manager(goodConfiguration(), defaults, std::make_unique<NetworkPathMonitor>(nullptr));
    manager.start();
    EXPECT_EQ(manager.state().kind, UpdateManager::State::Kind::unavailable);
    EXPECT_EQ(manager.state().message, "The software-update component failed to start.");
    EXPECT_FALSE(manager.hasController());
    EXPECT_EQ(log.count("Updater failed to start: this build includes no software-update component"), 1);
    manager.checkForUpdates();
    // The request is dropped before it is logged, so the log does not claim a check that could not
    // run.
    EXPECT_EQ(log.count("Manual update check requested"), 0);
}

TEST(UpdateManager, NotesTheLaunchedBuildOncePerBuild)
{
    CapturedLog log;
    brackwyn::testing::TempDir dir;
    platform::UserDefaults defaults(QString::fromStdString(dir.file("defaults.json")));
    // Each call builds a new manager over the same defaults, which plays one launch after another.
    // The missing feed keeps updates off and shows that the build is noted even then.
    const auto launch = [&](QJsonObject info) {
        UpdateManager::Environment environment;
        environment.info = std::move(info);
        UpdateManager manager(std::unexpected(UpdaterConfiguration::Problem::missingFeedURL), defaults,
                              std::make_unique<NetworkPathMonitor>(nullptr), environment);
        manager.start();
    };
    launch({{InfoDictionary::Key::version, "7"}});
    EXPECT_EQ(log.count("Launching build 7 (previous none)"), 1);
    EXPECT_EQ(defaults.string(UpdateManager::lastLaunchedBuildKey), QString("7"));
    launch({{InfoDictionary::Key::version, "7"}});
    // Filters by the start of the message, so a second line with any other wording after it would
    // be counted too.
    EXPECT_EQ(log.all().filter("Launching build").size(), 1);
    // A build number that is not text is noted as "?".
    launch({{InfoDictionary::Key::version, 8}});
    // The number 8 is not converted to "8", while the previous build still comes from the defaults
    // as 7.
    EXPECT_EQ(log.count("Launching build ? (previous 7)"), 1);
}

TEST(UpdateManager, StartsTheUpdaterAndMirrorsIt)
{
    CapturedLog log;
    Harness h;
    h.component->automaticChecks = true;
    // Any time that differs from the clock's present one will do; it shows that the manager passes
    // on the updater's date.
    h.component->lastCheck = h.clock.now() - 3600s;
    // Attached before start so that it sees both changes: to true after the first events, then to
    // false for the absent value.
    QSignalSpy canCheck(h.manager.get(), &UpdateManager::canCheckForUpdatesChanged);
    h.manager->start();
    EXPECT_EQ(h.manager->state(), UpdateManager::State::running());
    EXPECT_EQ(log.count("Updater started; feed host updates.example.com"), 1);
    EXPECT_EQ(log.count("Background update check on launch"), 1);
    EXPECT_EQ(h.component->backgroundChecks, 1);
    EXPECT_TRUE(h.manager->automaticallyChecksForUpdates());
    EXPECT_TRUE(h.manager->allowsAutomaticUpdates());
    EXPECT_EQ(h.manager->lastUpdateCheckDate(), h.component->lastCheck);
    EXPECT_EQ(h.pathSourceStarts, 1);

    // The can-check flag reaches the manager on the main thread, the current
    // value first; an absent value counts as false.
    EXPECT_FALSE(h.manager->canCheckForUpdates());
    // The updater has already reported true during start, but the manager shows it only after this
    // call.
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.manager->canCheckForUpdates());
    h.manager->checkForUpdates();
    EXPECT_EQ(h.component->userChecks, 1);
    EXPECT_EQ(log.count("Manual update check requested"), 1);

    h.component->observer(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.manager->canCheckForUpdates());
    h.manager->checkForUpdates();
    // With the flag false the request reaches neither the updater nor the log, so both counts stay
    // at 1.
    EXPECT_EQ(h.component->userChecks, 1);
    EXPECT_EQ(log.count("Manual update check requested"), 1);
    EXPECT_EQ(canCheck.count(), 2);

    // The Settings switches go through the updater; downloads only while it
    // allows automatic updates.
    h.manager->setAutomaticallyDownloadsUpdates(true);
    EXPECT_TRUE(h.manager->automaticallyDownloadsUpdates());
    h.component->allowsAutomatic = false;
    h.manager->setAutomaticallyDownloadsUpdates(false);
    // The switch was on and the attempt to turn it off was ignored, so it keeps its old value
    // rather than falling back to false.
    EXPECT_TRUE(h.component->automaticDownloads);

    // A second start does nothing.
    h.manager->start();
    EXPECT_EQ(h.component->made, 1);
}

TEST(UpdateManager, AFailedStartIsReportedAndLeavesNoController)
{
    CapturedLog log;
    Harness h;
    h.component->failStart = true;
    h.manager->start();
    EXPECT_EQ(h.manager->state().kind, UpdateManager::State::Kind::unavailable);
    EXPECT_FALSE(h.manager->hasController());
    EXPECT_EQ(log.count("Updater failed to start: the component broke"), 1);
    // The network is watched only after the updater has started.
    EXPECT_EQ(h.pathSourceStarts, 0);
}

TEST(UpdateManager, LogsEveryCycle)
{
    CapturedLog log;
    Harness h;
    h.manager->start();
    h.delegate().didFindValidUpdate({"1.2", "120"});
    h.delegate().didNotFindUpdate();
    // A recognised offline error is logged as a word, any other by its domain and code, as the
    // posix 13 below shows.
    h.delegate().didAbort(offline());
    h.delegate().didAbort({"posix", 13, nullptr});
    h.delegate().didFinishUpdateCycle(std::nullopt);
    h.delegate().didFinishUpdateCycle(ReportedError{"posix", 13, nullptr});
    EXPECT_EQ(log.count("Update found: 1.2 (120)"), 1);
    EXPECT_EQ(log.count("No update available"), 1);
    EXPECT_EQ(log.count("Update cycle aborted: offline"), 1);
    EXPECT_EQ(log.count("Update cycle aborted: posix 13"), 1);
    // The count stays 1 although the line for the failed cycle begins with the same words, so
    // count() matches more than a prefix.
    EXPECT_EQ(log.count("Update cycle finished"), 1);
    EXPECT_EQ(log.count("Update cycle finished with an error"), 1);
}

TEST(UpdateManager, ChecksOnceWhenTheNetworkReturnsAfterAnOfflineFailure)
{
    CapturedLog log;
    Harness h;
    // Set before start, because the launch check depends on it.
    h.component->automaticChecks = true;
    h.manager->start();
    ASSERT_EQ(h.component->backgroundChecks, 1);  // the launch check

    // The first report, and a reachable one without an unreachable one
    // before it, start nothing.
    h.delegate().didFinishUpdateCycle(offline());
    // The offline failure is already known here, so only the missing unreachable report holds the
    // check back.
    h.path(true);
    EXPECT_EQ(h.component->backgroundChecks, 1);
    h.path(true);  // equal reports are dropped
    EXPECT_EQ(h.component->backgroundChecks, 1);

    h.path(false);
    EXPECT_EQ(log.count("Network unavailable"), 1);
    h.path(true);
    // The clock has not moved since launch, so the launch check does not begin the 1800 s wait;
    // only a recovery check does.
    EXPECT_EQ(h.component->backgroundChecks, 2);
    EXPECT_EQ(log.count("Network is back after an offline update check; checking once in the background"), 1);
    // Starting the recovery check uses up the remembered failure, so a further return of the
    // network needs a new failure first.
    EXPECT_FALSE(h.manager->recovery().lastCycleFailedOffline);

    // That check fails offline again: a return within 1800 s starts none and
    // the failure stays remembered for a later return.
    h.delegate().didFinishUpdateCycle(offline());
    h.clock.advance(1799s);
    h.path(false);
    h.path(true);
    EXPECT_EQ(h.component->backgroundChecks, 2);
    EXPECT_TRUE(h.manager->recovery().lastCycleFailedOffline);
    // 1799 s and 1 s make exactly 1800 s since the last recovery check, and the limit itself
    // already allows the next one.
    h.clock.advance(1s);
    h.path(false);
    h.path(true);
    EXPECT_EQ(h.component->backgroundChecks, 3);

    // A cycle that ends with another kind of error clears the memory.
    h.delegate().didFinishUpdateCycle(offline());
    h.delegate().didFinishUpdateCycle(ReportedError{"posix", 5, nullptr});
    EXPECT_FALSE(h.manager->recovery().lastCycleFailedOffline);
    // Well beyond the 1800 s, so only the cleared memory can be what prevents a check.
    h.clock.advance(2000s);
    h.path(false);
    h.path(true);
    EXPECT_EQ(h.component->backgroundChecks, 3);
}

TEST(UpdateManager, NoRecoveryCheckWithoutAutomaticChecksOrDuringASession)
{
    Harness h;
    h.manager->start();
    h.delegate().didFinishUpdateCycle(offline());
    h.path(false);
    h.path(true);
    // Zero also means there was no launch check, which needs the same setting.
    EXPECT_EQ(h.component->backgroundChecks, 0);  // automatic checks are off

    // Changed after start and without telling the manager. With this on, the open session is left
    // as the reason for starting no check.
    h.component->automaticChecks = true;
    h.component->sessionInProgress = true;
    h.delegate().didFinishUpdateCycle(offline());
    h.path(false);
    h.path(true);
    EXPECT_EQ(h.component->backgroundChecks, 0);
}

TEST(NetworkRecoveryPolicy, LooksSixErrorsDeepForAnOfflineOne)
{
    const auto wrapped = [](ReportedError inner, int levels) {
        // Each turn makes the error so far the cause of a new outer one, so the original ends up
        // deepest.
        for (int i = 0; i < levels; ++i) inner = ReportedError{"Brackwyn.Updater", 1, nullptr}.causedBy(inner);
        return inner;
    };
    EXPECT_TRUE(NetworkRecoveryPolicy::isOffline(offline()));
    // Five wrappers make the offline error the sixth in the chain, the last one examined. With six
    // wrappers it is the seventh and is missed.
    EXPECT_TRUE(NetworkRecoveryPolicy::isOffline(wrapped(offline(), 5)));
    EXPECT_FALSE(NetworkRecoveryPolicy::isOffline(wrapped(offline(), 6)));
    for (const auto code : {QNetworkReply::ConnectionRefusedError, QNetworkReply::RemoteHostClosedError,
                            QNetworkReply::TimeoutError, QNetworkReply::TemporaryNetworkFailureError,
                            QNetworkReply::NetworkSessionFailedError})
        EXPECT_TRUE(NetworkRecoveryPolicy::isOffline(networkError(code))) << code;
    // A server that answered is not an unreachable network, and neither is
    // an offline code of another domain.
    EXPECT_FALSE(NetworkRecoveryPolicy::isOffline(networkError(QNetworkReply::ContentNotFoundError)));
    EXPECT_FALSE(NetworkRecoveryPolicy::isOffline({"posix", QNetworkReply::HostNotFoundError, nullptr}));
    // The first offline error of the chain counts, wherever it is.
    EXPECT_TRUE(NetworkRecoveryPolicy::isOffline(networkError(QNetworkReply::ContentNotFoundError).causedBy(offline())));
}

TEST(NetworkPathMonitor, StartsOnceAndPassesOnlyChanges)
{
    int sourceStarts = 0;
    std::function<void(bool)> report;
    NetworkPathMonitor monitor([&](QObject*, std::function<void(bool)> onPath) {
        ++sourceStarts;
        report = std::move(onPath);
    });
    std::vector<bool> first, second;
    monitor.start([&](bool v) { first.push_back(v); });
    EXPECT_TRUE(monitor.isStarted());
    // Empty rather than false until the first report, so "not known yet" differs from
    // "unreachable".
    EXPECT_FALSE(monitor.isSatisfied().has_value());
    report(true);
    EXPECT_TRUE(first.empty());  // handed to the main thread, not called inline
    QCoreApplication::processEvents();
    EXPECT_EQ(first, std::vector<bool>{true});
    // A later start only replaces the function.
    monitor.start([&](bool v) { second.push_back(v); });
    EXPECT_EQ(sourceStarts, 1);
    // Equal to the last value, so it is dropped even though the new function has not been called
    // yet. The last value survives the second start.
    report(true);
    report(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(first, std::vector<bool>{true});
    EXPECT_EQ(second, std::vector<bool>{false});
    EXPECT_EQ(monitor.isSatisfied(), false);
}

TEST(NetworkPathMonitor, AReportAfterTheMonitorIsGoneIsDropped)
{
    // Lives outside the inner block so that it can still be called once the monitor is gone.
    std::function<void(bool)> report;
    int calls = 0;
    {
        NetworkPathMonitor monitor([&](QObject*, std::function<void(bool)> onPath) { report = std::move(onPath); });
        monitor.start([&](bool) { ++calls; });
        // Posted but not processed before the block ends, so this covers a report already on its
        // way, and the call after the block covers one made too late.
        report(true);
    }
    report(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
