// The Applications screen's model without a window: construction and the
// layout default; loading and measuring on the real inventory over a
// fixture desktop (AppImages and folder apps in ~/Applications, /opt, a
// Flatpak and a dpkg-owned app), with a scripted provider only for the
// orderings the real one cannot produce; the visible list's filters, sort
// and lookups; quitting real children through the live running-apps
// service; the uninstall request and its result. Every wait runs on a
// manual scheduler.

#include "removal/PathSafetyValidator.h"
#include "services/AllocatedSizeCalculator.h"
#include "services/InstalledAppsService.h"
#include "support/AppInventoryFixture.h"
#include "support/ScopedEnv.h"
#include "support/SleepingChild.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <utility>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;
using Protection = InstalledApp::Protection;
using Paths = std::unordered_set<std::string>;
using Events = std::vector<std::pair<BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters>>;

using Desktop = testing::AppInventoryFixture;

// The provider for orderings the real one cannot produce: each load waits
// for the test, and each measuring stream is the test's to fill and end.
class ScriptedProvider final : public InstalledAppsProviding {
public:
    bool isInventoryComplete() const override { return true; }
    // The load stays pending until answer() ends it. The index in loads is the order of the calls,
    // so load 0 is the first one the model asked for, and two loads can be open at once and
    // answered in either order.
    QFuture<std::vector<InstalledApp>> loadApps() const override
    {
        // QPromise can be moved but not copied, so it is shared: loads holds it after this method
        // returns. A promise destroyed before it is finished cancels its future, which the model
        // would see as a load that ended without a list.
        auto promise = std::make_shared<QPromise<std::vector<InstalledApp>>>();
        promise->start();
        loads.push_back(promise);
        return promise->future();
    }
    // The extra paths are dropped and the call lands in loads like a plain one, so a test that
    // counts or answers loads sees both kinds in one sequence.
    QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string>) const override
    {
        return loadApps();
    }
    // A default-built QFuture is empty and already cancelled, so a caller of this method or of
    // measuredSize() finds no result to read.
    QFuture<std::vector<InstalledApp>> apps(std::vector<std::string>) const override { return {}; }
    QFuture<std::optional<Measurement>> measuredSize(InstalledApp) const override { return {}; }
    // One call adds one element to streams, asked and limits, so the same index in all three
    // belongs to the same pass: streams[1] answers the apps in asked[1]. The stream comes back
    // empty and open; a test sends into it and finishes it.
    AppMeasurements measureSizes(std::vector<InstalledApp> apps, int limit) const override
    {
        auto stream = std::make_shared<platform::Channel<AppMeasurement>>();
        streams.push_back(stream);
        asked.push_back(std::move(apps));
        limits.push_back(limit);
        return stream;
    }
    // Ends one pending load with a list. at() throws when the model has not asked for that load
    // yet, so a wrong index fails the test instead of reading past the end.
    void answer(std::size_t load, std::vector<InstalledApp> apps) const
    {
        // The list goes in before finish(), because a finished future takes no more results.
        loads.at(load)->addResult(std::move(apps));
        loads.at(load)->finish();
    }

    // These four are mutable because the interface's methods are const and the model holds the
    // provider as a pointer to const.
    mutable std::vector<std::shared_ptr<QPromise<std::vector<InstalledApp>>>> loads;
    mutable std::vector<AppMeasurements> streams;
    mutable std::vector<std::vector<InstalledApp>> asked;
    mutable std::vector<int> limits;
};

// The real service, counting its loads.
class CountingProvider final : public InstalledAppsProviding {
public:
    explicit CountingProvider(std::shared_ptr<InstalledAppsService> real) : real_(std::move(real)) {}
    bool isInventoryComplete() const override { return true; }
    QFuture<std::vector<InstalledApp>> loadApps() const override
    {
        // Counted at the call and not when the load completes, so a test can read loadCount
        // straight after advancing the scheduler, without waiting for the disk.
        ++loadCount;
        return real_->loadApps();
    }
    // Forwarded without counting: loadCount stands for plain loadApps() calls alone.
    QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string> extra) const override
    {
        return real_->loadAppsWithOption(std::move(extra));
    }
    QFuture<std::vector<InstalledApp>> apps(std::vector<std::string> b) const override { return real_->apps(b); }
    QFuture<std::optional<Measurement>> measuredSize(InstalledApp a) const override { return real_->measuredSize(a); }
    AppMeasurements measureSizes(std::vector<InstalledApp> apps, int limit) const override
    {
        return real_->measureSizes(std::move(apps), limit);
    }
    mutable int loadCount = 0;

private:
    std::shared_ptr<InstalledAppsService> real_;
};

// Builds a record without touching the disk, so its path need not exist. Without a size the app
// counts as unmeasured and the model asks the provider to measure it; tests that want no measuring
// stream pass a size.
InstalledApp record(const std::string& path, const std::string& name, std::optional<std::int64_t> size = std::nullopt,
                    Protection protection = Protection::none)
{
    InstalledApp app;
    app.path = path;
    app.name = name;
    app.size = size;
    app.protection = protection;
    // Derived from the protection, so a record cannot be a system app by one field and an ordinary
    // one by the other.
    app.isMacOSApp = protection == Protection::system;
    return app;
}

// Keeps the order of the list, so comparing the result checks the order of the apps as well as
// which ones are there. Where the order does not matter, the caller sorts first.
std::vector<std::string> pathsOf(const std::vector<InstalledApp>& apps)
{
    std::vector<std::string> paths;
    for (const auto& app : apps) paths.push_back(app.path);
    return paths;
}

// Runs the event loop until the condition holds, for up to 20 seconds of real time, and returns
// false on a timeout, which is why callers wrap it in ASSERT_TRUE. It does not advance the
// harness's scheduler: a timer there fires when the test calls advance().
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 20'000);
}

// Lets queued calls and finished futures reach the model.
void settle()
{
    // Several passes, since handling one queued call may post another. There is no condition to
    // wait for, so this suits checks that something did not happen; for a change that is expected,
    // waitFor() is the one to use.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Everything a model needs apart from its provider. The environment points at this object's
// scheduler and its callbacks capture this, so a harness has to outlive its models: tests declare
// it first, and locals are destroyed in reverse order.
struct Harness {
    testing::TempDir dir;
    // Its initializer uses dir, and members are built in the order they are declared, so dir has
    // to stay above it.
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
    platform::ManualScheduler scheduler;
    Events events;
    std::shared_ptr<Paths> running = std::make_shared<Paths>();
    std::vector<std::string> quitAsked;

    ApplicationsEnvironment environment(std::shared_ptr<const InstalledAppsProviding> provider,
                                        std::optional<RunningAppsService> runningApps = std::nullopt)
    {
        ApplicationsEnvironment environment;
        environment.provider = std::move(provider);
        environment.scheduler = &scheduler;
        // Events are collected here instead of being sent, so tests can count them and read their
        // parameters.
        environment.track = [this](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            events.emplace_back(event, std::move(parameters));
        };
        // An arbitrary small limit that ReloadMeasuresEverythingAgainAndDropsStaleResults expects
        // to find again in the provider's limits.
        environment.maxConcurrentMeasurements = 3;
        // A list this test sets, quit forgetting nothing by itself.
        environment.runningApps = runningApps ? std::move(*runningApps)
                                              : RunningAppsService([r = running] { return *r; },
                                                                   [this](const std::string& path) {
                                                                       quitAsked.push_back(path);
                                                                       return true;
                                                                   });
        return environment;
    }
    // The model comes back by pointer, so a test can end it while the harness and its scheduler
    // live on.
    std::unique_ptr<ApplicationsViewModel> model(std::shared_ptr<const InstalledAppsProviding> provider,
                                                 std::optional<RunningAppsService> runningApps = std::nullopt)
    {
        return std::make_unique<ApplicationsViewModel>(defaults, environment(std::move(provider), std::move(runningApps)));
    }
    int count(BrackwynAnalyticsEvent event) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == event; }));
    }
};

// --- construction ------------------------------------------------------------------

TEST(ApplicationsViewModelTest, TheLayoutDefaultAndAFreshModel)
{
    // No stored value means that the key is missing, which is a different case from a value that
    // cannot be read as a layout. Both give the list, and the raw names are matched with their
    // exact letter case.
    struct Row {
        std::optional<QJsonValue> stored;
        ApplicationsLayout expected;
    };
    const std::vector<Row> rows{
        {std::nullopt, ApplicationsLayout::list},
        {QJsonValue(QStringLiteral("grid")), ApplicationsLayout::grid},
        {QJsonValue(QStringLiteral("list")), ApplicationsLayout::list},
        {QJsonValue(QStringLiteral("Grid")), ApplicationsLayout::list},
        {QJsonValue(QStringLiteral("List")), ApplicationsLayout::list},
        {QJsonValue(3), ApplicationsLayout::list},  // malformed: a number
    };
    for (const Row& row : rows) {
        // A new harness per row brings its own folder and defaults file, so a value stored for one
        // row cannot reach the next.
        Harness h;
        if (row.stored) h.defaults.setValue(ApplicationsViewModel::layoutKey, *row.stored);
        const auto model = h.model(std::make_shared<ScriptedProvider>());
        EXPECT_EQ(model->layout(), row.expected);
        // Reading does not write the default back, nor lose what was there.
        EXPECT_EQ(h.defaults.value(ApplicationsViewModel::layoutKey), row.stored);
    }

    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    ApplicationsEnvironment environment = h.environment(provider);
    // Zero is asked for and the model reports 1 below: the limit has a floor of one.
    environment.maxConcurrentMeasurements = 0;
    ApplicationsViewModel model(h.defaults, std::move(environment));
    EXPECT_EQ(model.maxConcurrentMeasurements(), 1);
    EXPECT_EQ(model.phase(), ApplicationsPhase::idle);
    EXPECT_TRUE(model.apps().empty() && model.filterText().empty() && model.selection().empty());
    EXPECT_EQ(model.scope(), ApplicationsScope::all);
    EXPECT_EQ(model.minimumSizeGB(), 0);
    EXPECT_FALSE(model.notOpenedRecentlyOnly() || model.isEditingFilter() || model.isUninstallSheetPresented());
    // The false stands for descending, so a fresh list starts with the largest app.
    EXPECT_EQ(model.sortOrder(), (std::vector<AppSortComparator>{{AppSortComparator::Key::size, false}}));
    EXPECT_FALSE(model.quitPrompt() || model.notice() || model.missingPermission());
    EXPECT_TRUE(model.pendingUninstall().empty());
    EXPECT_EQ(model.quitTimeout(), 5s);
    // Building reads nothing and starts nothing.
    EXPECT_TRUE(provider->loads.empty());
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);

    // Dismissing nothing tells nobody; the same layout is still stored.
    QSignalSpy notices(&model, &ApplicationsViewModel::noticeChanged);
    model.dismissNotice();
    EXPECT_EQ(notices.count(), 0);
    QSignalSpy layouts(&model, &ApplicationsViewModel::layoutChanged);
    model.setLayout(ApplicationsLayout::list);
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(h.defaults.string(ApplicationsViewModel::layoutKey), QStringLiteral("list"));
    model.setLayout(ApplicationsLayout::grid);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(h.defaults.string(ApplicationsViewModel::layoutKey), QStringLiteral("grid"));

    // The raw names are identifiers and differ from what is shown: the scope whose raw name is
    // "macOS" has the title "System Apps".
    EXPECT_EQ(applicationsScopeFromRaw("macOS"), ApplicationsScope::macOS);
    EXPECT_EQ(applicationsScopeFromRaw("MacOS"), std::nullopt);
    EXPECT_EQ(title(ApplicationsScope::macOS), "System Apps");
    EXPECT_EQ(applicationsLayoutFromRaw("grid"), ApplicationsLayout::grid);
    EXPECT_EQ(applicationsLayoutFromRaw("Grid"), std::nullopt);
}

// The normal column is half the processors, kept between 2 and 6: 3 processors give 1, raised to
// 2; 9 give 4; 16 give 8, lowered to 6. The throttled column is 2, or 1 when there are fewer than
// two processors. A count of 0 is valid input and is treated like 1.
TEST(ApplicationsViewModelTest, TheMeasuringConcurrencyTable)
{
    struct Row {
        int processors;
        int normal;
        int throttled;
    };
    for (const Row row : {Row{0, 2, 1}, Row{1, 2, 1}, Row{2, 2, 2}, Row{3, 2, 2}, Row{4, 2, 2}, Row{5, 2, 2},
                          Row{6, 3, 2}, Row{7, 3, 2}, Row{8, 4, 2}, Row{9, 4, 2}, Row{10, 5, 2}, Row{11, 5, 2},
                          Row{12, 6, 2}, Row{16, 6, 2}}) {
        EXPECT_EQ(ParallelBundleMeasurer::recommendedWorkers(row.processors, false, false), row.normal) << row.processors;
        // Each of the two flags alone is enough to throttle, and both lead to the same number.
        EXPECT_EQ(ParallelBundleMeasurer::recommendedWorkers(row.processors, true, false), row.throttled);
        EXPECT_EQ(ParallelBundleMeasurer::recommendedWorkers(row.processors, false, true), row.throttled);
    }
    // The default depends on the machine the test runs on, so only its range is checked: 1 is the
    // lowest value in the table above and 6 the highest.
    EXPECT_GE(ApplicationsViewModel::defaultMeasurementConcurrency(), 1);
    EXPECT_LE(ApplicationsViewModel::defaultMeasurementConcurrency(), 6);
}

// --- loading and measuring ------------------------------------------------------------

TEST(ApplicationsViewModelTest, TheFirstAppearanceLoadsTheRealInventoryAndMeasuresIt)
{
    Desktop d;
    // 10,000 bytes of content, the lower bound for the measured size further down.
    const std::string tool = d.appImage("Tool.AppImage", 10000);
    const std::string editor = d.folderApp("opt/Editor");
    const std::string viewer = d.dir.mkdir("var/lib/flatpak/app/org.example.Viewer/current");
    const std::string owned = d.folderApp("opt/vendor");
    // The package's file list names the folder and a file in it. That makes the folder owned by a
    // package, and its protection below comes from this: without the list it would be a plain
    // folder app like Editor.
    d.dir.write("var/lib/dpkg/info/vendor.list", "/opt\n" + owned + "\n" + owned + "/run\n");
    Harness h;
    const auto model = h.model(d.service());
    QSignalSpy phases(model.get(), &ApplicationsViewModel::phaseChanged);

    // Put in before the model appears, because appear() reads the running set at once and the
    // check of runningPaths() follows without any wait.
    h.running->insert(tool);
    model->appear();
    // The load needs the event loop to deliver its result, and the loop has not run since
    // appear(), so the phase is still loading here even if the inventory is read quickly.
    // Measuring starts once there is a list.
    EXPECT_EQ(model->phase(), ApplicationsPhase::loading);
    EXPECT_FALSE(model->isMeasuring());
    EXPECT_EQ(model->runningPaths(), (Paths{tool}));
    EXPECT_EQ(h.count(BrackwynAnalyticsEvent::applicationsOpened), 1);
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    // Two changes: from idle to loading, and from loading to loaded.
    EXPECT_EQ(phases.count(), 2);
    std::vector<std::string> paths = pathsOf(model->apps());
    // Both sides are sorted, since this test checks which apps are found and not the order they
    // arrive in.
    std::sort(paths.begin(), paths.end());
    // The Flatpak is listed by its application folder, not by the "current" entry inside it that
    // was created above.
    std::vector<std::string> expected{tool, editor, d.flatpak + "/app/org.example.Viewer", owned};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // Being loaded does not mean being measured: the sizes come in afterwards, so they need a wait
    // of their own.
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuring(); }));
    const std::optional<InstalledApp> measured = model->app(tool);
    ASSERT_TRUE(measured && measured->size && measured->fileCount);
    // A lower bound and not an equality, since a file may take more room on disk than its content:
    // in blocks of 4,096 bytes, 10,000 bytes take three blocks, or 12,288 bytes.
    EXPECT_GE(*measured->size, 10000);
    EXPECT_EQ(*measured->fileCount, 1);
    EXPECT_EQ(model->app(owned)->protection, Protection::protectedLocation);
    EXPECT_EQ(model->app(d.flatpak + "/app/org.example.Viewer")->protection, Protection::protectedLocation);
    EXPECT_EQ(model->app(tool)->protection, Protection::none);

    // Appearing again: no event, no load, nothing left to measure.
    model->appear();
    settle();
    EXPECT_EQ(h.count(BrackwynAnalyticsEvent::applicationsOpened), 1);
    EXPECT_EQ(model->phase(), ApplicationsPhase::loaded);
}

TEST(ApplicationsViewModelTest, ReloadMeasuresEverythingAgainAndDropsStaleResults)
{
    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    const auto model = h.model(provider);
    // C arrives with a size, so the first pass has to leave it out and ask for A and B alone.
    const std::vector<InstalledApp> list{record("/opt/A", "A"), record("/opt/B", "B"), record("/opt/C", "C", 7)};

    model->appear();
    provider->answer(0, list);
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    // Only the apps without a size, with the model's limit.
    ASSERT_EQ(provider->asked.size(), 1u);
    EXPECT_EQ(pathsOf(provider->asked[0]), (std::vector<std::string>{"/opt/A", "/opt/B"}));
    EXPECT_EQ(provider->limits[0], 3);
    EXPECT_TRUE(model->isMeasuring());
    // An answer without a measurement means that the app could not be measured. It is remembered
    // in unmeasurable(), and the app's size stays empty instead of becoming zero.
    provider->streams[0]->send({"/opt/B", std::nullopt});
    provider->streams[0]->send({"/opt/Gone", Measurement{5, 1}});  // no longer listed: ignored
    ASSERT_TRUE(waitFor([&] { return model->unmeasurable().contains("/opt/B"); }));
    EXPECT_FALSE(model->app("/opt/B")->size);
    // B is settled and C came with a size, but A is still open, which is enough to count as
    // measuring.
    EXPECT_TRUE(model->isMeasuring());

    // Two changes of the list for one measurement.
    QSignalSpy appsChanged(model.get(), &ApplicationsViewModel::appsChanged);
    provider->streams[0]->send({"/opt/A", Measurement{100, 4}});
    provider->streams[0]->finish();
    ASSERT_TRUE(waitFor([&] { return !model->isMeasuring(); }));
    EXPECT_EQ(appsChanged.count(), 2);
    EXPECT_EQ(model->app("/opt/A")->size, 100);
    EXPECT_EQ(model->app("/opt/A")->fileCount, 4);

    // A later pass skips the unmeasurable app.
    model->appear();
    settle();
    // Still one pass: A and C have sizes and B is marked unmeasurable, so there is nothing left to
    // ask for.
    EXPECT_EQ(provider->asked.size(), 1u);

    // Selected so that the checks after reload() can show the selection being dropped along with
    // the list.
    model->setSelection({"/opt/A"});
    model->reload();
    // All of this is checked before the load is answered: reload() empties the list, the selection
    // and the unmeasurable set at once and does not keep the old list on screen while it waits.
    EXPECT_EQ(model->phase(), ApplicationsPhase::loading);
    EXPECT_TRUE(model->apps().empty() && model->selection().empty() && model->unmeasurable().empty());
    // A reload is reported as an opening as well: one event from the first appear(), none from the
    // second, one from the reload.
    EXPECT_EQ(h.count(BrackwynAnalyticsEvent::applicationsOpened), 2);
    // A comes back without its size of 100 and B without its mark, so the next pass asks for both
    // again.
    provider->answer(1, {record("/opt/A", "A"), record("/opt/B", "B")});
    ASSERT_TRUE(waitFor([&] { return provider->streams.size() == 2; }));
    EXPECT_EQ(pathsOf(provider->asked[1]), (std::vector<std::string>{"/opt/A", "/opt/B"}));

    // A result that arrives after the next reload started is dropped, even
    // for a path of the new list; the stale stream is cancelled.
    model->reload();
    // Sent into the stream of the list before this reload. A is also in the list that arrives
    // next, so checking the path alone would let this size of 1 through.
    provider->streams[1]->send({"/opt/A", Measurement{1, 1}});
    settle();
    // The test did not finish this stream, so it was the model that ended it when the reload
    // began.
    EXPECT_TRUE(provider->streams[1]->isEnded());
    provider->answer(2, {record("/opt/A", "A")});
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    settle();
    // The size is still empty, not 1: the stale answer did not wait somewhere to be applied to the
    // new list.
    EXPECT_FALSE(model->app("/opt/A")->size);
    EXPECT_TRUE(model->isMeasuring());

    // A stream that ends early leaves the rest unsized and still measuring.
    provider->streams[2]->finish();
    settle();
    // Measuring is told from the apps and not from the stream: A has neither a size nor an
    // unmeasurable mark, so the model still counts as measuring although nothing more will arrive.
    EXPECT_TRUE(model->isMeasuring());
}

TEST(ApplicationsViewModelTest, AStoppedAppearanceLeavesIdleAndLastLoadWins)
{
    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    const auto model = h.model(provider);
    std::stop_source hidden;
    model->appear(hidden.get_token());
    // Stopped after the load was asked for and before it is answered. The list that then arrives
    // is thrown away, the phase returns to idle and no measuring starts, so the next appear()
    // begins from the start.
    hidden.request_stop();
    provider->answer(0, {record("/opt/A", "A")});
    settle();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::idle; }));
    EXPECT_TRUE(model->apps().empty());
    EXPECT_TRUE(provider->streams.empty());

    // Shown again: loads again. Two overlapping loads: the last to arrive wins.
    model->appear();
    model->reload();
    // Load 0 was the stopped one, load 1 comes from the second appear() and load 2 from the
    // reload.
    ASSERT_EQ(provider->loads.size(), 3u);
    // Answered in reverse, the newer load first. Both records carry a size, so no measuring pass
    // mixes into the check.
    provider->answer(2, {record("/opt/New", "New", 1)});
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    // A late list is not compared with newer loads: it replaces what is shown, unlike a late
    // measurement, which is dropped.
    provider->answer(1, {record("/opt/Old", "Old", 1)});
    ASSERT_TRUE(waitFor([&] { return model->app("/opt/Old").has_value(); }));
    EXPECT_EQ(pathsOf(model->apps()), (std::vector<std::string>{"/opt/Old"}));

    // A load that comes back after its model is gone is dropped.
    auto orphaned = std::make_shared<ScriptedProvider>();
    // The model is a temporary and is destroyed at the end of this statement, while its load is
    // still pending. Answering afterwards must not reach it; the test passes if nothing breaks.
    h.model(orphaned)->appear();
    orphaned->answer(0, {record("/opt/A", "A")});
    settle();
}

TEST(ApplicationsViewModelTest, LaunchesRefreshTheInventoryOnceAfterABurstAndKeepSizes)
{
    Desktop d;
    const std::string tool = d.appImage("Tool.AppImage");
    const std::string editor = d.folderApp("opt/Editor");
    Harness h;
    // The real inventory is read, since files come and go on disk in this test, and the wrapper
    // counts how often.
    auto provider = std::make_shared<CountingProvider>(d.service());
    // The launches alone: the folders' own changes are followed elsewhere.
    ApplicationsEnvironment environment = h.environment(provider);
    // Removing Editor and adding Fresh below changes the folders on disk. If the model followed
    // them too, a refresh could come from there, and the load counts would no longer speak for the
    // launches.
    environment.followsFolders = false;
    const auto model = std::make_unique<ApplicationsViewModel>(h.defaults, std::move(environment));

    // Not loaded yet: nothing is scheduled.
    model->noteLaunchedApp(d.applications + "/New.AppImage");
    // Before the list is loaded a launch needs no refresh, since the load under way or to come
    // will find the app.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded && !model->isMeasuring(); }));
    // Kept to show that the refresh carries the measured size over.
    const std::int64_t toolSize = *model->app(tool)->size;
    EXPECT_EQ(provider->loadCount, 1);

    // A listed app, or an empty path, changes nothing.
    model->noteLaunchedApp(tool);
    model->noteLaunchedApp("");
    EXPECT_FALSE(model->hasInventoryRefreshTask());

    // Editor goes from disk, a new AppImage comes; two launches 0.2 s apart.
    std::filesystem::remove_all(editor);
    const std::string fresh = d.appImage("Fresh.AppImage", 20000);
    model->setSelection({tool});
    // Read before the two launches, so the check below can show that together they raise it by
    // one.
    const std::int64_t generation = model->generation();
    model->noteLaunchedApp(fresh);
    h.scheduler.advance(200ms);
    // This restarts the delay. The first launch alone would fire at 350 ms; at 200 ms the wait
    // begins again, so the refresh is due at 550 ms. The next steps stop at 549 ms, with one load,
    // and at 550 ms, with two.
    model->noteLaunchedApp(d.applications + "/Other.AppImage");
    h.scheduler.advance(349ms);
    EXPECT_EQ(provider->loadCount, 1);
    h.scheduler.advance(1ms);
    EXPECT_EQ(provider->loadCount, 2);
    EXPECT_EQ(model->generation(), generation + 1);
    ASSERT_TRUE(waitFor([&] { return model->app(fresh) && model->app(fresh)->size; }));
    // Long past the delay, to show that the second launch left no refresh of its own behind.
    h.scheduler.advance(5s);
    EXPECT_EQ(provider->loadCount, 2);
    // Sizes kept, the vanished app at the end with its size, the selection
    // and phase untouched.
    EXPECT_EQ(model->app(tool)->size, toolSize);
    // The refresh no longer finds Editor, yet it stays: apps that were listed and are not reported
    // again go to the end, in this refresh caused by launches.
    EXPECT_EQ(model->apps().back().path, editor);
    EXPECT_TRUE(model->app(editor)->size.has_value());
    EXPECT_EQ(model->selection(), (std::set<std::string>{tool}));
    EXPECT_EQ(model->phase(), ApplicationsPhase::loaded);
}

TEST(ApplicationsViewModelTest, TheMergeKeepsSizesByPathAndPrunesUnmeasurable)
{
    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    const auto model = h.model(provider);
    model->appear();
    // Ignored, and not kept for later either: nothing is scheduled when the load arrives.
    model->noteLaunchedApp("/opt/D");  // still loading: nothing
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
    provider->answer(0, {record("/opt/A", "A", 10), record("/opt/B", "B"), record("/opt/C", "C")});
    // The stream appears when measuring begins, after the list is in place, so waiting for it
    // covers both steps.
    ASSERT_TRUE(waitFor([&] { return provider->streams.size() == 1; }));
    provider->streams[0]->send({"/opt/B", std::nullopt});
    provider->streams[0]->send({"/opt/C", std::nullopt});
    provider->streams[0]->finish();
    ASSERT_TRUE(waitFor([&] { return model->unmeasurable().size() == 2; }));

    model->noteLaunchedApp("/opt/D");
    // The whole delay passes in one step, and the refresh asks for its load within this call,
    // which is why loads can be checked without a wait.
    h.scheduler.advance(350ms);
    ASSERT_EQ(provider->loads.size(), 2u);
    // The new record for A has no size, so the 10 expected below can only come from the old entry,
    // found by its path; the name and version come from the new one.
    InstalledApp renamed = record("/opt/A", "A renamed");
    renamed.version = "2.0";
    // C is no longer reported; B is; D is new.
    provider->answer(1, {record("/opt/D", "D"), renamed, record("/opt/B", "B")});
    ASSERT_TRUE(waitFor([&] { return model->apps().size() == 4; }));
    // The reported order comes first, D, A and B, and the unreported C follows at the end.
    EXPECT_EQ(pathsOf(model->apps()), (std::vector<std::string>{"/opt/D", "/opt/A", "/opt/B", "/opt/C"}));
    EXPECT_EQ(model->app("/opt/A")->name, "A renamed");
    EXPECT_EQ(model->app("/opt/A")->version, "2.0");
    EXPECT_EQ(model->app("/opt/A")->size, 10);
    // The vanished C stays, so it stays unmeasurable; only D is measured.
    EXPECT_EQ(model->unmeasurable(), (std::set<std::string>{"/opt/B", "/opt/C"}));
    ASSERT_EQ(provider->asked.size(), 2u);
    // A keeps its size, B and C keep their marks, and so the pass asks for D alone.
    EXPECT_EQ(pathsOf(provider->asked[1]), (std::vector<std::string>{"/opt/D"}));

    // A refresh whose load is overtaken by a newer launch is dropped.
    model->noteLaunchedApp("/opt/E");
    // The delay passes and load 2 starts. The launch of F then arrives while that load is open,
    // which makes its answer outdated: E is not added although the load reports it.
    h.scheduler.advance(350ms);
    model->noteLaunchedApp("/opt/F");
    provider->answer(2, {record("/opt/E", "E")});
    settle();
    EXPECT_FALSE(model->app("/opt/E"));
}

// With the list open, the folders where desktop entries are looked up are
// watched with the real inotify, each of them: the person's and a data
// folder that do not exist yet, Snap's exports that hold no listed app, the
// system's folder, and the person's Flatpak exports made with the app. An
// entry written into any of them brings its app into the list; an entry
// removed while its program stays takes its app out. The selection keeps
// the apps still listed.
TEST(ApplicationsViewModelTest, TheListFollowsDesktopEntriesInEveryFolderTheyAreLookedUpIn)
{
    Desktop d;
    // A data folder that is missing at the start: the model has to notice it appearing, not just
    // changes inside it.
    const std::string extraData = d.dir.file("extra/share");  // not there yet
    const std::string dirs = d.local + ":" + d.system + ":" + extraData + ":" + d.dir.file("var/lib/snapd/desktop");
    // Both variables are set before the catalog is first read, because the places are worked out
    // from the environment at that time.
    testing::ScopedEnv dataHome("XDG_DATA_HOME", d.dataHome.c_str());
    testing::ScopedEnv dataDirs("XDG_DATA_DIRS", dirs.c_str());
    ASSERT_FALSE(std::filesystem::exists(d.dataHome + "/applications"));

    // The programs are there before the list loads; only entries come.
    const auto program = [&](const std::string& name) {
        // The programs lie in Downloads, where they are not listed by themselves, so an app shows
        // up here through its desktop entry and through nothing else.
        const std::string path = d.dir.write("home/ann/Downloads/" + name + ".AppImage", "x");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // A small desktop entry. Exec ties it to a program, and the app is then listed under that
    // program's path and not under the entry's.
    const auto entry = [](const std::string& name, const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    };
    const std::string base = program("Base"), tool = program("Tool"), sketch = program("Sketch"),
                      player = program("Player"), viewer = program("Viewer");
    d.dir.write("usr/share/applications/base.desktop", entry("Base", base));

    // The live inventory over the folders the environment names.
    const platform::AppRoots::Layout layout = d.layout;
    const std::vector<std::string> installations{d.dataHome + "/flatpak", d.flatpak};
    // Loads the catalog anew on each call, so a refresh sees the entries written since the last
    // one. The layout and the installations are captured by copy, as the service keeps this
    // function.
    const auto catalog = [layout, installations] {
        platform::ApplicationPlaces places = platform::ApplicationPlaces::running();
        places.layout = layout;
        places.flatpakInstallations = installations;
        return platform::ApplicationCatalog::load(places, {});
    };
    AppMetadataReader::Sources sources = d.sources();
    // The metadata reader and the discovery below share this function, so both look at the same
    // folders, the ones the environment names.
    sources.catalog = catalog;
    const auto service = std::make_shared<InstalledAppsService>(
        std::vector<std::shared_ptr<const AppDiscovery>>{std::make_shared<SpotlightAppDiscovery>(
            [catalog] { return SpotlightAppDiscovery::roots(*catalog()); },
            SpotlightAppFilter(d.home, platform::SearchPlaces::nativeLayout, layout))},
        AppMetadataReader(std::nullopt, std::nullopt, sources), true);

    Harness h;
    const auto model = h.model(service);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded && !model->isMeasuring(); }));
    // All five programs exist by now, but only Base has an entry.
    ASSERT_EQ(pathsOf(model->apps()), std::vector<std::string>{base});
    EXPECT_EQ(model->followedEntryFolders(), platform::ApplicationPlaces::running().entryFolders);
    model->setSelection({base});

    // The watch asks for a refresh by itself; the refresh then reads.
    const auto refreshed = [&] {
        // Two clocks are involved. The real folder watch reports through the event loop, so the
        // test first waits for a refresh to be scheduled; its delay then runs on the manual
        // scheduler, which no amount of waiting moves. Last, the refresh has to end before the
        // list is read. False at any stage fails the step being traced.
        if (!waitFor([&] { return model->hasInventoryRefreshTask(); })) return false;
        h.scheduler.advance(ApplicationsViewModel::inventoryRefreshDelay);
        return waitFor([&] { return !model->hasInventoryRefreshTask(); });
    };
    const std::string notes = d.dataHome + "/flatpak/app/org.example.Notes";
    // Each step writes one entry into a different folder and names the app it should bring. The
    // steps build on one another: the apps of earlier ones stay listed.
    const struct {
        const char* where;
        std::function<void()> write;
        std::string path, name;
    } steps[] = {
        {"the person's folder, made now",
         [&] { d.dir.write("home/ann/.local/share/applications/tool.desktop", entry("Tool", tool)); }, tool, "Tool"},
        {"a data folder made now",
         [&] { d.dir.write("extra/share/applications/sketch.desktop", entry("Sketch", sketch)); }, sketch, "Sketch"},
        {"Snap's exports, with no listed app",
         [&] { d.dir.write("var/lib/snapd/desktop/applications/player_player.desktop", entry("Player", player)); },
         player, "Player"},
        {"the system's folder", [&] { d.dir.write("usr/share/applications/viewer.desktop", entry("Viewer", viewer)); },
         viewer, "Viewer"},
        {"the person's Flatpak exports, made with the app",
         [&] { d.flatpakApp(d.dataHome + "/flatpak", "org.example.Notes", "Notes"); }, notes, "Notes"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.where);
        step.write();
        ASSERT_TRUE(refreshed());
        ASSERT_TRUE(model->app(step.path));
        EXPECT_EQ(model->app(step.path)->name, step.name);
        // A refresh neither adds the new app to the selection nor drops the one that is in it.
        EXPECT_EQ(model->selection(), (std::set<std::string>{base}));
    }
    // Base and the five apps of the steps.
    EXPECT_EQ(model->apps().size(), 6u);

    // Tool's entry goes, its program stays: Tool leaves, and the selection
    // keeps what is still listed.
    model->setSelection({base, tool});
    // remove() returns false when the file was not there, so this also checks that the step above
    // wrote where the test expects.
    ASSERT_TRUE(std::filesystem::remove(d.dataHome + "/applications/tool.desktop"));
    ASSERT_TRUE(refreshed());
    // After the launches in the tests above, an unreported app was kept at the end of the list.
    // Here the removed entry takes the app out, and the next line shows that its program is still
    // on disk.
    EXPECT_FALSE(model->app(tool));
    EXPECT_TRUE(std::filesystem::exists(tool));
    EXPECT_EQ(model->apps().size(), 5u);
    EXPECT_EQ(model->selection(), (std::set<std::string>{base}));

    // The data folder goes whole and comes back: its app leaves and returns.
    std::filesystem::remove_all(d.dir.file("extra"));
    ASSERT_TRUE(refreshed());
    EXPECT_FALSE(model->app(sketch));
    // Written after the folder and its parent were both deleted, so the app can come back only if
    // the model went on watching for a folder that had gone.
    d.dir.write("extra/share/applications/sketch.desktop", entry("Sketch", sketch));
    ASSERT_TRUE(refreshed());
    EXPECT_TRUE(model->app(sketch));
}

// --- the visible list ------------------------------------------------------------------

TEST(ApplicationsViewModelTest, FiltersScopesAndTheirBoundaries)
{
    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    const auto model = h.model(provider);
    // Taken from the clock of the scheduler the model is given, so the ages below are exact and do
    // not drift by the time the test takes.
    const Date now = h.scheduler.clock().now();
    std::vector<InstalledApp> list{
        record("/opt/Big", "Big Studio", 500'000'000),
        record("/opt/Small", "Small", 499'999'999),
        record("/opt/Unmeasured", "Unmeasured"),
        record("/usr/share/applications/sys.desktop", "System Tool", 600'000'000, Protection::system),
        record("/opt/Old/", "Old", 1),
        record("/opt/./Recent", "Recent", 2),
        record("/opt/Future", "Future", 3),
    };
    list[0].bundleIdentifier = "com.example.studio";
    list[1].bundleIdentifier = "COM.example.small";
    // Exactly 90 days ago already counts as not opened recently and 89 days does not. An app with
    // no date counts as well, and a date in the future counts as recent.
    list[4].lastOpened = now - 90 * 24h;
    list[5].lastOpened = now - 89 * 24h;
    list[6].lastOpened = now + 24h;
    model->appear();
    provider->answer(0, list);
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    *h.running = {"/opt/Old", "/opt/Recent"};
    // The model holds a copy of the running set and does not see the change above until it asks
    // again.
    model->refreshRunningApps();

    struct Row {
        std::string name;
        std::function<void(ApplicationsViewModel&)> set;
        std::vector<std::string> visible;
    };
    // The scope and the text are set back one by one because clearFilters() leaves both alone.
    // Sorting by name gives the rows a fixed order unless they choose their own.
    const auto reset = [](ApplicationsViewModel& m) {
        m.setScope(ApplicationsScope::all);
        m.setFilterText("");
        m.clearFilters();
        m.setSortOrder({{AppSortComparator::Key::name, true}});
    };
    // Each row starts from the reset state and changes one thing. The size limit counts in decimal
    // units, so 0.5 GB is 500,000,000 bytes: Big has exactly that and is shown, while Small, one
    // byte less, is hidden, and so is Unmeasured, which has no size.
    const std::vector<Row> rows{
        {"everything by name", [](auto&) {},
         {"/opt/Big", "/opt/Future", "/opt/Old/", "/opt/./Recent", "/opt/Small",
          "/usr/share/applications/sys.desktop", "/opt/Unmeasured"}},
        {"0.5 GB boundary", [](auto& m) { m.setMinimumSizeGB(0.5); },
         {"/opt/Big", "/usr/share/applications/sys.desktop"}},
        {"90 days boundary", [](auto& m) { m.setNotOpenedRecentlyOnly(true); },
         {"/opt/Big", "/opt/Old/", "/opt/Small", "/usr/share/applications/sys.desktop", "/opt/Unmeasured"}},
        {"trimmed, case folded", [](auto& m) { m.setFilterText("  studio \n"); }, {"/opt/Big"}},
        {"bundle identifier prefix", [](auto& m) { m.setFilterText("com.EXAMPLE"); }, {"/opt/Big", "/opt/Small"}},
        {"blanks only", [](auto& m) { m.setFilterText("   "); },
         {"/opt/Big", "/opt/Future", "/opt/Old/", "/opt/./Recent", "/opt/Small",
          "/usr/share/applications/sys.desktop", "/opt/Unmeasured"}},
        {"running by standardised path", [](auto& m) { m.setScope(ApplicationsScope::running); },
         {"/opt/Old/", "/opt/./Recent"}},
        {"removable", [](auto& m) { m.setScope(ApplicationsScope::removable); },
         {"/opt/Big", "/opt/Future", "/opt/Old/", "/opt/./Recent", "/opt/Small", "/opt/Unmeasured"}},
        {"system", [](auto& m) { m.setScope(ApplicationsScope::macOS); }, {"/usr/share/applications/sys.desktop"}},
        {"size descending, unsized last",
         [](auto& m) { m.setSortOrder({{AppSortComparator::Key::size, false}}); },
         {"/usr/share/applications/sys.desktop", "/opt/Big", "/opt/Small", "/opt/Future", "/opt/./Recent",
          "/opt/Old/", "/opt/Unmeasured"}},
        {"last opened, ties by name",
         [](auto& m) {
             // Four apps have no date and come first in ascending order. Their tie is broken by
             // name, descending: Unmeasured, System Tool, Small, Big Studio. Then come the dates,
             // from 90 days ago to tomorrow.
             m.setSortOrder({{AppSortComparator::Key::lastOpened, true}, {AppSortComparator::Key::name, false}});
         },
         {"/opt/Unmeasured", "/usr/share/applications/sys.desktop", "/opt/Small", "/opt/Big", "/opt/Old/",
          "/opt/./Recent", "/opt/Future"}},
    };
    for (const Row& row : rows) {
        reset(*model);
        row.set(*model);
        EXPECT_EQ(pathsOf(model->visibleApps()), row.visible) << row.name;
    }
    // The 6 is 1, 2 and 3 bytes for Old, Recent and Future; the unmeasured app adds nothing.
    EXPECT_EQ(model->totalAppSize(), 500'000'000 + 499'999'999 + 600'000'000 + 6);
    reset(*model);
    model->setScope(ApplicationsScope::macOS);
    EXPECT_EQ(model->totalAppSize(), 500'000'000 + 499'999'999 + 600'000'000 + 6);  // hidden apps count

    // Selection in the order of apps, unknown paths ignored; it outlives
    // the filters.
    model->setSelection({"/opt/Old/", "/opt/Big", "/opt/Nowhere"});
    // Big comes first because it does in the list, although the selection named Old first. The
    // path that is not in the list is skipped.
    EXPECT_EQ(pathsOf(model->selectedApps()), (std::vector<std::string>{"/opt/Big", "/opt/Old/"}));
    EXPECT_EQ(model->app("/opt/Old"), std::nullopt);  // exact text only
    EXPECT_TRUE(model->app("/opt/Old/").has_value());

    // clearFilters is silent when nothing is on; the text and scope stay.
    model->setFilterText("x");
    QSignalSpy size(model.get(), &ApplicationsViewModel::minimumSizeGBChanged);
    QSignalSpy age(model.get(), &ApplicationsViewModel::notOpenedRecentlyOnlyChanged);
    // A search text is set and the scope is not the default here, yet neither counts as an active
    // filter: only the minimum size and the not-opened-recently switch do.
    EXPECT_FALSE(model->hasActiveFilters());
    model->clearFilters();
    EXPECT_EQ(size.count() + age.count(), 0);
    model->setNotOpenedRecentlyOnly(true);
    EXPECT_TRUE(model->hasActiveFilters());
    model->clearFilters();
    // One signal for switching it on above and one for clearing it. The size limit was not set, so
    // clearing it stays silent.
    EXPECT_EQ(age.count(), 2);
    EXPECT_EQ(size.count(), 0);
    EXPECT_EQ(model->filterText(), "x");
    EXPECT_EQ(model->scope(), ApplicationsScope::macOS);

    // An unchanged running set tells nobody.
    QSignalSpy runningChanged(model.get(), &ApplicationsViewModel::runningPathsChanged);
    model->refreshRunningApps();
    EXPECT_EQ(runningChanged.count(), 0);
}

TEST(ApplicationsViewModelTest, TheFilterTextFoldsOtherScriptsToo)
{
    Harness h;
    auto provider = std::make_shared<ScriptedProvider>();
    const auto model = h.model(provider);
    model->appear();
    provider->answer(0, {record("/opt/E", "\u00c9clair Viewer"), record("/opt/S", "STRASSE"),
                         record("/opt/O", "\u039f\u03bc\u03ad\u03b3\u03b1")});
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    model->setSortOrder({{AppSortComparator::Key::name, true}});
    // The searches differ from the names in letter case beyond ASCII: the capital accented epsilon
    // in the fourth row finds its small form inside the Greek name. The last row finds the first
    // app through the "e" in "Viewer".
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"\u00e9CL", {"/opt/E"}},
        {"viewer", {"/opt/E"}},
        {"strasse", {"/opt/S"}},
        {"\u03bc\u0388", {"/opt/O"}},
        {"e", {"/opt/S", "/opt/E"}},  // names in UTF-8 byte order: "S" before "\u00c9"
    };
    for (const auto& [text, visible] : rows) {
        model->setFilterText(text);
        EXPECT_EQ(pathsOf(model->visibleApps()), visible) << text;
    }
}

// --- quitting with real children ---------------------------------------------------------

// A child "running from" an AppImage that ignores SIGTERM, as an app that
// asks to save does.
// A child that ignores SIGTERM.
struct StubbornChild : testing::SleepingChild {
    // The child runs on after SIGTERM, so a model that asks it to quit has to reach the end of its
    // timeout.
    explicit StubbornChild(const std::string& appImage) : SleepingChild(appImage, Term::ignored) {}
};

// Tests hand a copy to the model and keep one for themselves, so waitUntilListed() and the model
// look at the same real processes.
RunningAppsService liveService(const Desktop& d)
{
    return d.runningApps();
}

// A new process may take a moment to show up as its app, and the model looks at the running set as
// soon as it is asked to uninstall. Without this wait it could find the app closed and skip the
// prompt.
bool waitUntilListed(const RunningAppsService& service, const std::string& path, bool listed)
{
    return waitFor([&] { return service.runningAppPaths().contains(path) == listed; });
}

TEST(ApplicationsViewModelTest, ConfirmingThePromptQuitsAndOpensTheSheet)
{
    Desktop d;
    const std::string tool = d.appImage("Tool.AppImage");
    const std::string other = d.appImage("Other.AppImage");
    Harness h;
    const RunningAppsService live = liveService(d);
    const auto model = h.model(d.service(), live);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));

    testing::SleepingChild child(tool);
    ASSERT_TRUE(child.waitUntilStarted());
    ASSERT_TRUE(waitUntilListed(live, tool, true));
    const InstalledApp toolApp = *model->app(tool);
    const InstalledApp otherApp = *model->app(other);

    model->requestUninstall({otherApp, toolApp});
    ASSERT_TRUE(model->quitPrompt());
    // A copy, since confirming clears the prompt the model holds.
    const QuitPrompt prompt = *model->quitPrompt();
    // A prompt has two lists: openApps, the ones that must quit first, and apps, the whole request
    // in its order, which goes on to the sheet.
    EXPECT_EQ(pathsOf(prompt.openApps), (std::vector<std::string>{tool}));
    EXPECT_EQ(pathsOf(prompt.apps), (std::vector<std::string>{other, tool}));
    EXPECT_EQ(model->pendingTerminationPaths(), (Paths{tool}));
    EXPECT_EQ(prompt.title(), "Quit Before Uninstalling?");
    EXPECT_FALSE(model->isUninstallSheetPresented());

    QSignalSpy quitting(model.get(), &ApplicationsViewModel::quittingChanged);
    // From here the model sends the request to quit, waits for the open apps to go and then opens
    // the sheet by itself.
    model->confirmQuitPrompt(prompt);
    EXPECT_FALSE(model->quitPrompt());
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    // Gone at the first look, or at the next poll.
    h.scheduler.advance(200ms);
    // One change when Tool was added to the apps being quit and one when it left.
    EXPECT_EQ(quitting.count(), 2);
    EXPECT_TRUE(model->isUninstallSheetPresented());
    EXPECT_EQ(pathsOf(model->pendingUninstall()), (std::vector<std::string>{other, tool}));
    EXPECT_TRUE(model->quitting().empty());
    EXPECT_FALSE(model->notice());
}

TEST(ApplicationsViewModelTest, AnAppThatIgnoresTheRequestGetsTheNoticeAndNoSheet)
{
    Desktop d;
    const std::string tool = d.appImage("Tool.AppImage");
    const std::string quiet = d.appImage("Quiet.AppImage");
    Harness h;
    const RunningAppsService live = liveService(d);
    const auto model = h.model(d.service(), live);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    // One child that ignores the signal and one that obeys, so the notice has to tell them apart.
    StubbornChild stubborn(tool);
    testing::SleepingChild polite(quiet);
    ASSERT_TRUE(waitUntilListed(live, tool, true) && waitUntilListed(live, quiet, true));

    model->requestUninstall({*model->app(tool), *model->app(quiet)});
    ASSERT_TRUE(model->quitPrompt());
    EXPECT_EQ(model->quitPrompt()->message(),
              "Tool and Quiet are open. Apps must be quit before they can be moved to the Trash. Unsaved changes may "
              "be lost if an app can't ask you to save.");
    model->confirmQuitPrompt(*model->quitPrompt());
    EXPECT_EQ(polite.endingSignal(), SIGTERM);
    // 200 ms short of the five-second timeout. Quiet has already ended, but the model still lists
    // both as quitting: the apps of one request are cleared together.
    h.scheduler.advance(4800ms);
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(model->quitting().size(), 2u);
    // The full five seconds are reached here, and the notice takes the place of the sheet, even
    // though one of the two apps did quit.
    h.scheduler.advance(200ms);
    // Only the one still running is named, without quotes.
    EXPECT_EQ(model->notice(), "Tool" + std::string(ApplicationsViewModel::didNotQuitSentence));
    EXPECT_TRUE(model->quitting().empty());
    EXPECT_FALSE(model->isUninstallSheetPresented());
    // The notice lasts six seconds: it is still there after 5,999 ms and gone one millisecond
    // later.
    h.scheduler.advance(5999ms);
    EXPECT_TRUE(model->notice());
    h.scheduler.advance(1ms);
    EXPECT_FALSE(model->notice());
}

TEST(ApplicationsViewModelTest, APromptFollowsAppsThatEndByThemselves)
{
    Desktop d;
    const std::string one = d.appImage("One.AppImage");
    const std::string two = d.appImage("Two.AppImage");
    Harness h;
    const RunningAppsService live = liveService(d);
    const auto model = h.model(d.service(), live);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    testing::SleepingChild first(one);
    testing::SleepingChild second(two);
    ASSERT_TRUE(waitUntilListed(live, one, true) && waitUntilListed(live, two, true));

    model->requestUninstall({*model->app(one), *model->app(two)});
    ASSERT_TRUE(model->quitPrompt());
    const QUuid firstId = model->quitPrompt()->id;
    ::kill(first.pid, SIGTERM);
    // The process has to be gone before the model is told, or the live service would still list
    // its app as running.
    ASSERT_EQ(first.endingSignal(), SIGTERM);
    model->noteTerminatedApp(one);
    ASSERT_TRUE(model->quitPrompt());
    // A new identifier: the prompt was replaced by another one, not changed in place.
    EXPECT_NE(model->quitPrompt()->id, firstId);
    EXPECT_EQ(pathsOf(model->quitPrompt()->openApps), (std::vector<std::string>{two}));
    // One has closed but is still to be uninstalled, so it leaves openApps and stays in apps.
    EXPECT_EQ(pathsOf(model->quitPrompt()->apps), (std::vector<std::string>{one, two}));
    EXPECT_EQ(model->quitPrompt()->message(),
              "\u201cTwo\u201d is open. Apps must be quit before they can be moved to the Trash. Unsaved changes "
              "may be lost if an app can't ask you to save.");
    EXPECT_EQ(model->pendingTerminationPaths(), (Paths{two}));
    // A termination without a path only refreshes the set.
    model->noteTerminatedApp(std::nullopt);
    EXPECT_EQ(pathsOf(model->quitPrompt()->openApps), (std::vector<std::string>{two}));

    ::kill(second.pid, SIGTERM);
    ASSERT_EQ(second.endingSignal(), SIGTERM);
    model->noteTerminatedApp(two);
    // With no open app left the prompt closes. The sheet does not follow: it opens after the
    // prompt was confirmed, not because the apps happened to end.
    EXPECT_FALSE(model->quitPrompt());
    EXPECT_TRUE(model->pendingTerminationPaths().empty());
    EXPECT_FALSE(model->isUninstallSheetPresented());
}

TEST(ApplicationsViewModelTest, QuitLeavesThisProgramAndAppsNotRunningAlone)
{
    Desktop d;
    const std::string tool = d.appImage("Tool.AppImage");
    const std::string idle = d.appImage("Idle.AppImage");
    Harness h;
    const RunningAppsService live = liveService(d);
    const auto model = h.model(d.service(), live);
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    testing::SleepingChild child(tool);
    ASSERT_TRUE(waitUntilListed(live, tool, true));
    // The child started after the model had read the running set, so the model has to look again
    // before canQuit() and quit() can know about it.
    model->refreshRunningApps();

    // A copy of an app that really is running, so its protection is the one thing that can keep
    // quit() from signalling it.
    InstalledApp self = *model->app(tool);
    self.protection = Protection::thisApp;
    EXPECT_FALSE(model->canQuit(self));
    model->quit({self, *model->app(idle)});
    EXPECT_TRUE(model->quitting().empty());
    // No poll was scheduled: with nothing to quit there is nothing to wait for.
    EXPECT_EQ(h.scheduler.pendingCount(), 0u);
    EXPECT_TRUE(child.isRunning());
    EXPECT_FALSE(model->notice());

    // The quit routine with nothing returns true at once.
    std::optional<bool> result;
    // The callback runs inside this call when the list is empty, so the result can be read on the
    // next line without advancing the scheduler.
    model->quitAndWait({}, [&](bool r) { result = r; });
    EXPECT_EQ(result, true);

    // Quitting the running one.
    EXPECT_TRUE(model->canQuit(*model->app(tool)));
    model->quit({*model->app(tool)});
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    h.scheduler.advance(200ms);
    EXPECT_TRUE(model->quitting().empty());
    EXPECT_FALSE(model->notice());

    // A cancelled wait ends at the next poll without a notice.
    StubbornChild stubborn(idle);
    // Idle now has a child that will not quit, so the wait is still open when the stop is
    // requested.
    ASSERT_TRUE(waitUntilListed(live, idle, true));
    model->refreshRunningApps();
    std::stop_source stop;
    result.reset();
    model->quitAndWait({*model->app(idle)}, [&](bool r) { result = r; }, stop.get_token());
    stop.request_stop();
    h.scheduler.advance(200ms);
    // The stop is noticed at a poll, 200 ms on, not at once. The result is false, as the app is
    // still running, but no notice blames it, unlike after a timeout.
    EXPECT_EQ(result, false);
    EXPECT_TRUE(model->quitting().empty());
    EXPECT_FALSE(model->notice());
}

TEST(ApplicationsViewModelTest, PromptTexts)
{
    const InstalledApp a = record("/opt/A", "Alpha");
    const InstalledApp b = record("/opt/B", "Beta");
    const InstalledApp c = record("/opt/C", "Gamma");
    struct Row {
        std::vector<InstalledApp> open;
        bool canTerminate;
        QuitPromptReason reason;
        std::string title;
        std::string message;
    };
    // The number of open apps decides the wording: one is quoted, two are joined by "and", three
    // by commas. A manual quit of one app names it in the title, while the uninstall title is
    // fixed. When the apps cannot be asked to quit, the message tells the person how to close
    // them.
    const std::vector<Row> rows{
        {{a}, true, QuitPromptReason::manualQuit, "Quit \u201cAlpha\u201d?",
         "\u201cAlpha\u201d is open. Unsaved changes may be lost if an app can't ask you to save."},
        {{a, b, c}, true, QuitPromptReason::manualQuit, "Quit Open Apps?",
         "Alpha, Beta, and Gamma are open. Unsaved changes may be lost if an app can't ask you to save."},
        {{a}, false, QuitPromptReason::uninstall, "Quit Before Uninstalling?",
         "\u201cAlpha\u201d is currently running. It must be closed before it can be moved to the Trash. Bring it to "
         "the front to quit (Ctrl+Q), or use System Monitor if it is running in the background without a window."},
        {{a, b}, false, QuitPromptReason::manualQuit, "Quit Open Apps?",
         "Alpha and Beta are currently running. Bring them to the front to quit (Ctrl+Q), or use System Monitor if "
         "they are running in the background without a window."},
    };
    for (const Row& row : rows) {
        // Built directly, without a model. The same list serves as the open apps and as the whole
        // request, since the texts are checked here and not the difference between the two.
        const QuitPrompt prompt{QUuid::createUuid(), row.open, row.open, row.canTerminate, row.reason};
        EXPECT_EQ(prompt.title(), row.title);
        EXPECT_EQ(prompt.message(), row.message);
    }
}

TEST(ApplicationsViewModelTest, NoticesAndTheirLifetime)
{
    Harness h;
    const auto model = h.model(std::make_shared<ScriptedProvider>());
    QSignalSpy notices(model.get(), &ApplicationsViewModel::noticeChanged);
    // Shown at 0 s for six seconds. Shown again at 4 s, it now ends at 10 s: it is still there at
    // 9 s, past its first end, and gone at 10 s.
    model->showNotice("Hello", 6s);
    h.scheduler.advance(4s);
    model->showNotice("Hello", 6s);  // the same text: silent, but the lifetime restarts
    EXPECT_EQ(notices.count(), 1);
    h.scheduler.advance(5s);
    EXPECT_EQ(model->notice(), "Hello");
    h.scheduler.advance(1s);
    EXPECT_FALSE(model->notice());
    model->showNotice("First", 6s);
    model->showNotice("Stays", std::nullopt);  // cancels the earlier timer
    // A notice without a lifetime stays until it is dismissed, so the timer of "First" has to go,
    // or it would remove "Stays" after six seconds.
    EXPECT_FALSE(model->hasNoticeTimer());
    h.scheduler.advance(60s);
    EXPECT_EQ(model->notice(), "Stays");
    model->dismissNotice();
    EXPECT_FALSE(model->notice());
    // A timer of a model that is gone ends without effect.
    model->showNotice("Bye", 6s);
    const_cast<std::unique_ptr<ApplicationsViewModel>&>(model).reset();
    h.scheduler.advance(6s);
}

// --- uninstalling --------------------------------------------------------------------

TEST(ApplicationsViewModelTest, TheUninstallRequestTable)
{
    const InstalledApp system = record("/usr/share/applications/x.desktop", "Files", 1, Protection::system);
    const InstalledApp self = record("/opt/Brackwyn", "Brackwyn", 1, Protection::thisApp);
    const InstalledApp a = record("/opt/A", "Alpha", 1);
    // The trailing slash is kept in the record, while the running set will name the app without
    // it; the two must still match.
    const InstalledApp b = record("/opt/B/", "Beta", 1);
    struct Row {
        std::string name;
        std::vector<InstalledApp> request;
        Paths running;
        std::optional<std::string> notice;
        std::vector<std::string> openApps;  // a prompt when not empty
        std::vector<std::string> pending;   // the sheet when not empty
    };
    // Protected apps are dropped without a word as long as something removable is left. The notice
    // comes when they were the whole request. An empty request does nothing at all.
    const std::vector<Row> rows{
        {"empty", {}, {}, std::nullopt, {}, {}},
        {"system only", {system, a}, {}, std::nullopt, {}, {"/opt/A"}},
        {"protected only", {system}, {}, "\u201cFiles\u201d is part of the system and can't be removed.", {}, {}},
        {"this app only", {self}, {}, "Brackwyn can't uninstall itself. Quit it and remove it the way it was installed.", {},
         {}},
        {"mixed", {self, a, b}, {}, std::nullopt, {}, {"/opt/A", "/opt/B/"}},
        {"running by standardised path", {a, b}, {"/opt/B"}, std::nullopt, {"/opt/B/"}, {}},
    };
    for (const Row& row : rows) {
        Harness h;
        *h.running = row.running;
        const auto model = h.model(std::make_shared<ScriptedProvider>());
        // Watches from before the request, so a notice that came and went at once would be noticed
        // as well.
        QSignalSpy anything(model.get(), &ApplicationsViewModel::noticeChanged);
        model->requestUninstall(row.request);
        if (row.notice) {
            EXPECT_EQ(model->notice(), row.notice->empty() ? std::nullopt : row.notice) << row.name;
            h.scheduler.advance(6s);
            EXPECT_FALSE(model->notice()) << row.name;
        } else {
            EXPECT_EQ(anything.count(), 0) << row.name;
        }
        EXPECT_EQ(model->quitPrompt().has_value(), !row.openApps.empty()) << row.name;
        if (model->quitPrompt()) {
            EXPECT_EQ(pathsOf(model->quitPrompt()->openApps), row.openApps);
            EXPECT_EQ(model->quitPrompt()->reason, QuitPromptReason::uninstall);
            EXPECT_TRUE(model->quitPrompt()->canTerminateOtherApps);
            // The paths waited for are in standard form, without the slash, while the prompt's
            // apps keep the path as their record has it.
            EXPECT_EQ(model->pendingTerminationPaths(), (Paths{"/opt/B"}));
        }
        // With a prompt open, pending stays empty: the sheet gets its apps after the prompt, not
        // alongside it.
        EXPECT_EQ(pathsOf(model->pendingUninstall()), row.pending) << row.name;
        EXPECT_EQ(model->isUninstallSheetPresented(), !row.pending.empty()) << row.name;
    }
}

// A Flatpak is its installer's to remove: asked to uninstall one, the
// screen says it is installed by Flatpak and gives the command that removes
// it, for the person's own installation (--user) as for the system's.
TEST(ApplicationsViewModelTest, AFlatpakIsRemovedByFlatpakAndTheNoticeSaysHow)
{
    Desktop d;
    // The two installations differ in where they lie, one in the person's data folder and one in
    // the system's, and that decides between --user and --system in the command.
    const std::string notes = d.flatpakApp(d.dataHome + "/flatpak", "org.example.Notes", "Notes");
    const std::string gimp = d.flatpakApp(d.flatpak, "org.gimp.GIMP", "GIMP");
    Harness h;
    const auto model = h.model(d.service());
    model->appear();
    ASSERT_TRUE(waitFor([&] { return model->phase() == ApplicationsPhase::loaded; }));
    ASSERT_TRUE(model->app(notes) && model->app(gimp));
    const struct {
        std::string path, notice;
    } rows[] = {
        {notes, "\u201cNotes\u201d is installed by Flatpak. To remove it, run \u201cflatpak uninstall --user "
                "org.example.Notes\u201d in a terminal."},
        {gimp, "\u201cGIMP\u201d is installed by Flatpak. To remove it, run \u201cflatpak uninstall --system "
               "org.gimp.GIMP\u201d in a terminal."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const InstalledApp app = *model->app(row.path);
        EXPECT_EQ(app.protection, Protection::protectedLocation);
        EXPECT_FALSE(app.canUninstall());
        model->requestUninstall({app});
        EXPECT_EQ(model->notice(), row.notice);
        // The text comes with the app's own record, and the screen shows it unchanged.
        EXPECT_EQ(app.protectionNotice(), row.notice);
        EXPECT_FALSE(model->isUninstallSheetPresented());
    }
}

// An application the uninstaller would refuse is named before anything is
// quit, and goes no further; the others go on as usual.
TEST(ApplicationsViewModelTest, NothingIsQuitForAnAppThatCannotBeRemoved)
{
    const InstalledApp a = record("/opt/A", "Alpha", 1);
    const InstalledApp b = record("/opt/B", "Beta", 1);
    const InstalledApp c = record("/opt/C", "Gamma", 1);
    const std::string adminOnly = "It was installed for all users, so only an administrator can remove it.";
    const std::string refusedAlpha = "Can't uninstall \u201cAlpha\u201d. " + adminOnly;
    struct Row {
        std::string name;
        std::vector<InstalledApp> request;
        std::optional<std::string> notice;
        std::vector<std::string> openApps;  // a prompt when not empty
        std::vector<std::string> promptApps;
        std::vector<std::string> pending;   // the sheet when not empty
    };
    // Refused apps leave both lists of the prompt, and their reasons are joined into one notice in
    // request order. In the second row Alpha is open too, yet the prompt names Beta alone. Beta
    // does not reach the sheet in that row, because it is still waited for when the row ends.
    const std::vector<Row> rows{
        {"the refused one alone, open", {a}, refusedAlpha, {}, {}, {}},
        {"with another open one", {a, b}, refusedAlpha, {"/opt/B"}, {"/opt/B"}, {}},
        {"with one that is not open", {a, c}, refusedAlpha, {}, {}, {"/opt/C"}},
        {"both refused", {a, c}, refusedAlpha + " Can't uninstall \u201cGamma\u201d. The app no longer exists.", {},
         {}, {}},
        {"none refused", {b, c}, std::nullopt, {"/opt/B"}, {"/opt/B", "/opt/C"}, {}},
    };
    for (const Row& row : rows) {
        Harness h;
        *h.running = {"/opt/A", "/opt/B"};
        ApplicationsEnvironment environment = h.environment(std::make_shared<ScriptedProvider>());
        // Tied to the name of the row: renaming it makes Gamma removable again and changes what
        // the row checks.
        const bool gammaGone = row.name == "both refused";
        std::vector<std::string> asked;
        // Returns the reason an app cannot be removed, or nothing when it can. The function holds
        // references to locals of the test, which are declared before the model and so outlive it.
        environment.removalProblem = [&](const InstalledApp& app) -> std::optional<std::string> {
            asked.push_back(app.path);
            if (app.path == "/opt/A") return adminOnly;
            if (app.path == "/opt/C" && gammaGone) return "The app no longer exists.";
            return std::nullopt;
        };
        ApplicationsViewModel model(h.defaults, std::move(environment));
        model.requestUninstall(row.request);
        EXPECT_EQ(model.notice(), row.notice) << row.name;
        // Each requested app was asked about once, in order, and all of that happened inside
        // requestUninstall(), before any confirmation.
        EXPECT_EQ(asked, pathsOf(row.request)) << row.name;
        EXPECT_EQ(model.quitPrompt().has_value(), !row.openApps.empty()) << row.name;
        if (model.quitPrompt()) {
            EXPECT_EQ(pathsOf(model.quitPrompt()->openApps), row.openApps) << row.name;
            EXPECT_EQ(pathsOf(model.quitPrompt()->apps), row.promptApps) << row.name;
            model.confirmQuitPrompt(*model.quitPrompt());
        }
        // Only what can go was ever asked to quit.
        for (const std::string& path : h.quitAsked) EXPECT_NE(path, "/opt/A") << row.name;
        EXPECT_EQ(pathsOf(model.pendingUninstall()), row.pending) << row.name;
    }
}

TEST(ApplicationsViewModelTest, TheSheetsTitleFlagAndNote)
{
    Harness h;
    const auto model = h.model(std::make_shared<ScriptedProvider>());
    InstalledApp a = record("/opt/A", "Alpha");
    InstalledApp b = record("/opt/B", "Beta");
    InstalledApp c = record("/opt/C", "Gamma");
    EXPECT_EQ(model->uninstallSheetTitle(), "Uninstall 0 Apps?");
    EXPECT_FALSE(model->uninstallAllowsPermanentDeletion());
    EXPECT_EQ(model->uninstallNote(), std::nullopt);
    model->setPendingUninstall({a});
    EXPECT_EQ(model->uninstallSheetTitle(), "Uninstall \u201cAlpha\u201d?");
    EXPECT_TRUE(model->uninstallAllowsPermanentDeletion());
    // One app that needs an administrator is enough to take immediate deletion away from the whole
    // request, although Alpha alone allowed it.
    b.needsAdmin = true;
    model->setPendingUninstall({a, b, c});
    EXPECT_EQ(model->uninstallSheetTitle(), "Uninstall 3 Apps?");
    EXPECT_FALSE(model->uninstallAllowsPermanentDeletion());
    EXPECT_EQ(model->uninstallNote(), "\u201cBeta\u201d was installed for all users, so only an administrator can "
                                      "remove it. Delete Immediately isn't available.");
    // The list is set again because the model was given copies, which do not see the changed flag.
    c.needsAdmin = true;
    model->setPendingUninstall({a, b, c});
    EXPECT_EQ(model->uninstallNote(), "2 of these apps were installed for all users, so only an administrator can "
                                      "remove them. Delete Immediately isn't available.");
    // An app known only by its desktop entry: the note says that only its
    // launcher goes.
    const InstalledApp launcher = record("/home/ann/.local/share/applications/idea.desktop", "IDEA");
    const InstalledApp other = record("/home/ann/.local/share/applications/kde/tool.desktop", "Tool");
    model->setPendingUninstall({a, launcher});
    EXPECT_EQ(model->uninstallNote(), "Only the launcher of \u201cIDEA\u201d (its desktop entry) is removed; the program "
                                      "it starts stays where it is.");
    // Both kinds of note apply here and are joined, the administrator's first. Beta is named
    // because it is the only one of its kind; the two launchers are counted.
    model->setPendingUninstall({b, launcher, other});
    EXPECT_EQ(model->uninstallNote(),
              "\u201cBeta\u201d was installed for all users, so only an administrator can remove it. Delete Immediately "
              "isn't available. For 2 of these apps only their launchers (their desktop entries) are removed; the "
              "programs they start stay where they are.");
}

TEST(ApplicationsViewModelTest, FinishingAnUninstall)
{
    Desktop d;
    const std::string tool = d.applications + "/Tool.AppImage";
    struct Row {
        std::string name;
        std::optional<PermissionHint> before;
        std::set<PermissionHint> hints;
        std::vector<std::string> removed;
        std::optional<bool> storedBefore;
        std::optional<PermissionHint> after;
        std::optional<bool> storedAfter;
    };
    // When several permissions are missing, one is shown: app management before automation,
    // automation before full disk access. Removing an app clears an old hint and sets the stored
    // flag to false. Removing a plain file clears the hint but leaves the flag, and removing
    // nothing leaves both.
    const std::vector<Row> rows{
        {"automation before full disk access", std::nullopt,
         {PermissionHint::fullDiskAccess, PermissionHint::automation}, {}, std::nullopt, PermissionHint::automation,
         std::nullopt},
        {"app management first", std::nullopt, {PermissionHint::automation, PermissionHint::appManagement}, {tool},
         false, PermissionHint::appManagement, true},
        {"a removed app clears the hint and the flag", PermissionHint::automation, {}, {tool}, true, std::nullopt,
         false},
        {"nothing removed keeps the hint", PermissionHint::automation, {}, {}, true, PermissionHint::automation, true},
        {"a removed plain file is no app", PermissionHint::fullDiskAccess, {}, {d.dir.file("notes.txt")}, true,
         std::nullopt, true},
    };
    for (const Row& row : rows) {
        Harness h;
        if (row.storedBefore) h.defaults.setBool(ApplicationsViewModel::appManagementBlockedKey, *row.storedBefore);
        auto provider = std::make_shared<ScriptedProvider>();
        ApplicationsEnvironment environment = h.environment(provider);
        // The layout names the folders where apps live. By it the model can tell Tool.AppImage, an
        // app, from notes.txt, a plain file.
        environment.layout = d.layout;
        ApplicationsViewModel model(h.defaults, std::move(environment));
        model.appear();
        provider->answer(0, {record("/opt/A", "A", 1), record(tool, "Tool", 1)});
        ASSERT_TRUE(waitFor([&] { return model.phase() == ApplicationsPhase::loaded; }));
        provider->streams.clear();
        // Appearing has recorded an event of its own, which would spoil the count after the
        // uninstall.
        h.events.clear();
        // A hint that was already showing is brought about by finishing an earlier uninstall that
        // removed nothing, and its events are cleared so that the second one is looked at alone.
        if (row.before) {
            PurgeSummary seed;
            seed.permissionHints = {*row.before};
            model.didFinishUninstall(seed);
            h.events.clear();
        }
        model.setSelection({"/opt/A", tool});
        model.setPendingUninstall({*model.app(tool)});

        PurgeSummary summary;
        // 5 times 1,048,576 is 5,242,880 bytes, which falls into the "<10MB" bucket expected
        // below.
        summary.bytesReclaimed = 5 << 20;
        summary.permissionHints = row.hints;
        summary.successfulPaths = row.removed;
        model.didFinishUninstall(summary);
        EXPECT_EQ(model.missingPermission(), row.after) << row.name;
        EXPECT_EQ(h.defaults.boolean(ApplicationsViewModel::appManagementBlockedKey), row.storedAfter) << row.name;
        const bool removedTool = !row.removed.empty() && row.removed.front() == tool;
        EXPECT_EQ(model.app(tool).has_value(), !removedTool) << row.name;
        EXPECT_EQ(model.selection().contains(tool), !removedTool) << row.name;
        // The request is emptied when its app was removed. In the rows where Tool was not removed
        // it stays pending, and so does its place in the selection.
        EXPECT_EQ(model.pendingUninstall().empty(), removedTool) << row.name;
        if (row.removed.empty()) {
            EXPECT_TRUE(h.events.empty()) << row.name;
        } else {
            // One event for the whole uninstall, sent for the removed plain file as well; with
            // nothing removed there is none. The single path falls into the bucket "1-10".
            ASSERT_EQ(h.events.size(), 1u) << row.name;
            EXPECT_EQ(h.events[0].first, BrackwynAnalyticsEvent::uninstallCompleted);
            EXPECT_EQ(h.events[0].second, (BrackwynAnalyticsManager::Parameters{{"bytes_freed_bucket", "<10MB"},
                                                                                {"apps_count_bucket", "1-10"}}));
        }
        EXPECT_TRUE(model.app("/opt/A").has_value());
    }
}

}  // namespace
}  // namespace brackwyn
