// The applications inventory on a fixture desktop: two discoveries merged
// (each application once, the standard folders first), letter case and
// links, unreadable roots asked for by name, the name order, and measuring
// sizes through the parallel measurer and the interface's default.

#include "removal/PathSafetyValidator.h"
#include "services/AppDiscovery.h"
#include "services/InstalledAppsService.h"
#include "support/AppFixture.h"
#include "support/ChildProcess.h"
#include "support/ForkServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace brackwyn {
namespace {

// A discovery that finds what it is told.
class FixedDiscovery final : public AppDiscovery {
public:
    explicit FixedDiscovery(std::vector<std::string> roots) : roots_(std::move(roots)) {}
    std::vector<std::string> discover(const platform::IsCancelled&) const override { return roots_; }

private:
    std::vector<std::string> roots_;
};

struct InstalledDesktop : testing::AppFixture {
    using AppFixture::AppFixture;

    std::string applications = dir.mkdir("home/ann/Applications");

    AppMetadataReader::Sources sources() const
    {
        AppMetadataReader::Sources sources;
        const platform::ApplicationPlaces where = places();
        sources.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        // No package at all, unless a test writes dpkg's lists there.
        const std::string info = dir.file("var/lib/dpkg/info");
        const std::string programs = dir.file("usr/bin");
        const platform::AppRoots::Layout roots = layout;
        sources.packages = [info, roots, programs] { return platform::PackageOwnership::load(info, roots, {programs}); };
        sources.recentlyUsed = [] { return std::vector<platform::RecentlyUsed::Bookmark>{}; };
        sources.gate = PathSafetyValidator::asCheck();
        sources.layout = layout;
        return sources;
    }
    AppMetadataReader reader() const { return AppMetadataReader(std::nullopt, std::nullopt, sources()); }
    // A standalone application: a folder with a program in it.
    std::string app(const std::string& relative, const std::string& payload = "#!/bin/sh\n")
    {
        const std::string program = dir.write(relative + "/run", payload);
        ::chmod(program.c_str(), 0755);
        return dir.file(relative);
    }
    InstalledAppsService service(std::vector<std::string> indexed) const
    {
        return InstalledAppsService({std::make_shared<StandardLocationsDiscovery>(
                                         std::vector<std::string>{applications, opt}, 2, layout),
                                     std::make_shared<FixedDiscovery>(std::move(indexed))},
                                    reader(), true);
    }
};

std::vector<std::string> pathsOf(const std::vector<InstalledApp>& apps)
{
    std::vector<std::string> paths;
    for (const auto& app : apps) paths.push_back(app.path);
    return paths;
}

std::vector<AppMeasurement> drain(const AppMeasurements& stream)
{
    std::vector<AppMeasurement> all;
    while (auto element = stream->receive()) all.push_back(std::move(*element));
    return all;
}

TEST(InstalledAppsServiceTest, EachApplicationOnceFromTheFirstDiscoveryThatFoundIt)
{
    InstalledDesktop d;
    const std::string two = d.app("opt/App 2");
    const std::string ten = d.app("opt/App 10");
    const std::string upper = d.app("opt/Foo");
    const std::string lower = d.app("opt/foo");
    const std::string real = d.app("elsewhere/Real.app");
    const std::string link = d.applications + "/Real";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    // The index names "App 2" through a link of its own, and Real where it lies.
    d.dir.mkdir("index");
    const std::string indexedTwo = d.dir.file("index/Two.app");
    ASSERT_EQ(::symlink(two.c_str(), indexedTwo.c_str()), 0);
    const std::string plain = d.dir.write("elsewhere/Plain.app", "not an application");

    const InstalledAppsService service = d.service({indexedTwo, real, plain, d.dir.file("elsewhere/Gone.app")});
    const std::vector<InstalledApp> apps = service.inventory({});
    // By name, numbers by value; both letter cases of Foo; the link's path
    // for Real; no record for the plain file or the missing root.
    EXPECT_EQ(pathsOf(apps), (std::vector<std::string>{two, ten, upper, lower, link}));
    EXPECT_EQ(apps[0].name, "App 2");
    EXPECT_EQ(apps[1].name, "App 10");
    EXPECT_TRUE(service.isInventoryComplete());
    EXPECT_EQ(service.knownApp(two), std::nullopt);
    EXPECT_EQ(service.knownApp(link), std::nullopt);
}

TEST(InstalledAppsServiceTest, ExtraRootsThatCannotBeReadGetTheFallbackRecord)
{
    InstalledDesktop d;
    const std::string plain = d.dir.write("elsewhere/Plain.app", "not an application");
    const std::string one = d.app("opt/One");
    const InstalledAppsService service = d.service({plain});
    EXPECT_EQ(pathsOf(service.inventory({})), (std::vector<std::string>{one}));

    const std::vector<InstalledApp> withExtra = service.inventory({plain, one, d.dir.file("elsewhere/notes.txt")});
    ASSERT_EQ(withExtra.size(), 2u);
    EXPECT_EQ(withExtra[0].path, one);
    const InstalledApp& fallback = withExtra[1];
    EXPECT_EQ(fallback, InstalledAppsService::fallbackRecord(plain));
    EXPECT_EQ(fallback.path, plain);
    EXPECT_EQ(fallback.name, "Plain");
    EXPECT_EQ(fallback.protection, InstalledApp::Protection::protectedLocation);
    EXPECT_TRUE(fallback.needsAdmin);
    EXPECT_FALSE(fallback.isMacOSApp);
    EXPECT_EQ(fallback.size, std::nullopt);
    EXPECT_EQ(fallback.modifiedDate, distantPast);

    // Selected roots: each once, by name, the unreadable one as its fallback.
    const std::vector<InstalledApp> selected = service.selectedApps({plain, one, plain, d.dir.file("elsewhere")});
    EXPECT_EQ(pathsOf(selected), (std::vector<std::string>{one, plain}));
}

TEST(InstalledAppsServiceTest, CompletenessAndTheStandardFoldersService)
{
    InstalledDesktop d;
    const std::string one = d.app("opt/One");
    const auto index = std::make_shared<SpotlightAppDiscovery>([] { return std::vector<std::string>{}; },
                                                               SpotlightAppFilter(d.home));
    EXPECT_TRUE(InstalledAppsService({index}, d.reader()).isInventoryComplete());
    EXPECT_FALSE(InstalledAppsService({index}, d.reader(), false).isInventoryComplete());
    EXPECT_FALSE(InstalledAppsService({std::make_shared<FixedDiscovery>(std::vector<std::string>{})}, d.reader())
                     .isInventoryComplete());

    const InstalledAppsService standard({d.opt}, 0, std::string("org.example.Own"), d.opt + "/./One", d.sources());
    EXPECT_FALSE(standard.isInventoryComplete());
    ASSERT_EQ(standard.discoveries().size(), 1u);
    EXPECT_EQ(standard.reader().ownBundlePath(), one);
    const std::vector<InstalledApp> apps = standard.inventory({});
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].protection, InstalledApp::Protection::thisApp);
}

TEST(InstalledAppsServiceTest, MeasuringReportsEveryApplicationOnce)
{
    InstalledDesktop d;
    const std::string big = d.app("opt/Big", std::string(50000, 'b'));
    const std::string small = d.app("opt/Small");
    const std::string appImage = d.dir.write("home/ann/Applications/Tool.AppImage", std::string(9000, 't'));
    const InstalledAppsService service = d.service({});
    const std::vector<InstalledApp> apps = service.inventory({});
    ASSERT_EQ(apps.size(), 3u);

    EXPECT_TRUE(service.measureSizes({}, 4)->isEnded());
    const std::vector<AppMeasurement> measured = drain(service.measureSizes(apps, 2));
    std::map<std::string, std::optional<Measurement>> byPath;
    for (const auto& element : measured) EXPECT_TRUE(byPath.emplace(element.path, element.measurement).second);
    ASSERT_EQ(byPath.size(), 3u);
    for (const std::string& path : {big, small, appImage}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(byPath.at(path).has_value());
        EXPECT_EQ(byPath.at(path), InstalledAppsService::measureOne(path));
    }
    // One at a time, on the shared pool.
    for (const InstalledApp& app : apps) {
        QFuture<std::optional<Measurement>> single = service.measuredSize(app);
        single.waitForFinished();
        EXPECT_EQ(single.result(), byPath.at(app.path)) << app.path;
    }
    QFuture<std::vector<InstalledApp>> loaded = service.loadApps();
    loaded.waitForFinished();
    EXPECT_EQ(loaded.result(), apps);
    EXPECT_EQ(byPath.at(appImage)->files, 1);
}

// An application of the package manager is known by its desktop entry, a
// few kilobytes of it; it is measured by the files dpkg's lists say its
// packages installed: the entry's package and the package of the program
// the entry starts (found through its link), each file once, folders and
// files gone from the disk adding nothing, other packages left out. A list
// that cannot be read leaves it without a size rather than a smaller one.
TEST(InstalledAppsServiceTest, AnAppOfThePackageManagerIsMeasuredByItsPackagesFiles)
{
    InstalledDesktop d;
    const std::string data = d.dir.write("usr/share/tool/data.bin", std::string(100'000, 'd'));
    const std::string twin = d.dir.file("usr/share/tool/twin.bin");
    ASSERT_EQ(::link(data.c_str(), twin.c_str()), 0);
    const std::string real = d.dir.write("usr/bin/tool.basic", std::string(50'000, 'p'));
    ::chmod(real.c_str(), 0755);
    const std::string program = d.dir.file("usr/bin/tool");
    ASSERT_EQ(::symlink("tool.basic", program.c_str()), 0);
    const std::string entry = d.entry("tool.desktop", "Tool", program + " %F");
    const std::string other = d.dir.write("usr/share/other/big.bin", std::string(400'000, 'o'));
    const auto listed = [](std::vector<std::string> paths) {
        std::string text;
        for (const std::string& path : paths) text += path + "\n";
        return text;
    };
    const std::string common = d.dir.write(
        "var/lib/dpkg/info/tool-common.list",
        listed({"/.", d.dir.file("usr"), d.dir.file("usr/share"), d.dir.file("usr/share/applications"), entry,
                d.dir.file("usr/share/tool"), data, twin, d.dir.file("usr/share/tool/removed-since.txt")}));
    const std::string binary =
        d.dir.write("var/lib/dpkg/info/tool:amd64.list", listed({d.dir.file("usr/bin"), real, program}));
    d.dir.write("var/lib/dpkg/info/other.list", listed({d.dir.file("usr/share/other"), other}));

    const InstalledAppsService service = d.service({entry});
    const std::vector<InstalledApp> apps = service.inventory({});
    ASSERT_EQ(apps.size(), 1u);
    const InstalledApp& app = apps.front();
    EXPECT_EQ(app.path, entry);
    EXPECT_EQ(app.packageLists, (std::vector<std::string>{common, binary}));
    EXPECT_EQ(app.protection, InstalledApp::Protection::protectedLocation);

    const auto allocated = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    const Measurement expected{allocated(entry) + allocated(data) + allocated(real) + allocated(program), 4};
    EXPECT_GT(expected.bytes, 150'000);
    const std::vector<AppMeasurement> streamed = drain(service.measureSizes(apps, 2));
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(streamed.front().measurement, expected);
    // Each package on its own, for the totals that count a package once.
    EXPECT_EQ(streamed.front().packageSizes, (std::vector<std::int64_t>{allocated(entry) + allocated(data),
                                                                        allocated(real) + allocated(program)}));
    QFuture<std::optional<Measurement>> single = service.measuredSize(app);
    single.waitForFinished();
    EXPECT_EQ(single.result(), expected);

    // A launcher of the person's own still measures as itself.
    const std::string launcher =
        d.dir.write("home/ann/.local/share/applications/mine.desktop",
                    "[Desktop Entry]\nType=Application\nName=Mine\nExec=" + program + "\n");
    const std::vector<InstalledApp> mine = d.service({launcher}).inventory({});
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_TRUE(mine.front().packageLists.empty());
    EXPECT_EQ(drain(service.measureSizes(mine, 1)).front().measurement, (Measurement{allocated(launcher), 1}));

    ASSERT_EQ(::unlink(binary.c_str()), 0);
    EXPECT_EQ(drain(service.measureSizes(apps, 2)).front().measurement, std::nullopt);
}

// Measuring runs as tasks of the application's pool, which the application
// waits for when it ends: once the pool is idle the stream is complete.
TEST(InstalledAppsServiceTest, MeasuringRunsOnTheSharedPool)
{
    InstalledDesktop d;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 40; ++j) d.dir.write("opt/App" + std::to_string(i) + "/lib/f" + std::to_string(j), "x");
    for (int i = 0; i < 6; ++i) d.app("opt/App" + std::to_string(i));
    const InstalledAppsService service = d.service({});
    const std::vector<InstalledApp> apps = service.inventory({});
    ASSERT_EQ(apps.size(), 6u);
    const AppMeasurements stream = service.measureSizes(apps, 4);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(stream->isEnded());
    int measured = 0;
    while (auto element = stream->tryReceive()) measured += element->measurement.has_value();
    EXPECT_EQ(measured, 6);
}

// Run as "nobody": a desktop of its own below `base`, one application with
// a folder it may not read.
std::string checkClosedFolder(const std::string& base)
{
    InstalledDesktop d(base);
    const std::string open = d.app("opt/Open");
    const std::string closed = d.app("opt/Closed");
    d.dir.write("opt/Closed/private/data", "d");
    if (::chmod(d.dir.file("opt/Closed/private").c_str(), 0) != 0) return "chmod";
    if (::access(d.dir.file("opt/Closed/private/data").c_str(), R_OK) == 0) return "still readable";
    InstalledAppsService service = d.service({});
    const std::vector<InstalledApp> apps = service.inventory({});
    if (pathsOf(apps) != std::vector<std::string>{closed, open}) return "not listed in name order";
    const std::vector<AppMeasurement> measured = drain(service.measureSizes(apps, 4));
    ::chmod(d.dir.file("opt/Closed/private").c_str(), 0755);
    if (measured.size() != 2) return "not every application was reported";
    if (measured[0].path != open || !measured[0].measurement) return "the open app was not reported first";
    if (measured[1].path != closed || measured[1].measurement) return "the closed app was measured";
    return {};
}

// Runs `check` as "nobody" in a child of the fork server, given a folder
// of its own for its desktop. Measuring runs on the pool's threads, which
// a fork of this threaded program must not start.
void runAsNobody(testing::ForkedCheck check)
{
    testing::TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string base = temp.mkdir("nobody");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(base.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    const auto result = testing::runForkedAsNobody(check, base);
    if (!result.ran) GTEST_SKIP() << "cannot run as an unprivileged user here: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(InstalledAppsServiceTest, AnAppWithAClosedFolderComesLastAndUnmeasured) { runAsNobody(checkClosedFolder); }

// Run as "nobody", on a desktop of its own below `base`: what the
// inventory makes of desktop entries whose program is gone and of an app
// in a folder this person may not change. An entry that launches nothing
// is no app: the person's own is offered as the launcher it is, one they
// cannot remove is not listed; an app installed for all users is listed,
// refused with its reason before anyone chooses it.
std::string checkLaunchersAndSharedApps(const std::string& base)
{
    InstalledDesktop d(base);
    const auto entry = [](const std::string& name, const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
    };
    const std::string mine = d.app("opt/Tool");
    const std::string shared = d.app("opt/Shared");
    const std::string runs = d.executable("home/ann/Applications/Runs.AppImage");
    d.dir.write("home/ann/.local/share/applications/runs.desktop", entry("Runs", runs + " %U"));
    // Its AppImage moved away.
    const std::string foo = d.dir.write("home/ann/.local/share/applications/foo.desktop",
                                        entry("Foo Tool", d.home + "/Applications/Foo.AppImage %U"));
    // Its folder in /opt deleted; the entry is the system's.
    d.dir.write("usr/share/applications/tool-two.desktop", entry("Tool Two", d.opt + "/tool-two/tool-two"));
    // A program in $PATH that is not installed.
    d.dir.write("usr/share/applications/gone.desktop", entry("Gone", "brackwyn-no-such-program-here %U"));
    const std::string systemEntries = d.system + "/applications";
    if (::chmod(systemEntries.c_str(), 0555) != 0 || ::chmod(shared.c_str(), 0555) != 0) return "chmod";
    const std::vector<InstalledApp> apps = d.service(SpotlightAppDiscovery::roots(*d.catalog())).inventory({});
    ::chmod(systemEntries.c_str(), 0755);
    ::chmod(shared.c_str(), 0755);

    struct Row {
        std::string path;
        bool canUninstall;
        bool leftBehind;
        std::optional<std::string> reason;
    };
    const std::vector<Row> rows{
        {foo, true, true, std::nullopt},
        {runs, true, false, std::nullopt},
        {shared, false, false,
         "\u201CShared\u201D was installed for all users, so only an administrator can remove it."},
        {mine, true, false, std::nullopt},
    };
    std::string problems;
    std::vector<std::string> expected;
    for (const Row& row : rows) expected.push_back(row.path);
    std::vector<std::string> listed = pathsOf(apps);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    if (listed != expected) {
        problems += "listed:";
        for (const std::string& path : pathsOf(apps)) problems += " " + path;
        problems += "\n";
    }
    for (const Row& row : rows) {
        const auto app = std::ranges::find(apps, row.path, &InstalledApp::path);
        if (app == apps.end()) continue;
        if (app->canUninstall() != row.canUninstall) problems += row.path + ": canUninstall differs\n";
        if (app->isLeftBehindLauncher != row.leftBehind) problems += row.path + ": left behind differs\n";
        if (app->removalBlockReason() != row.reason)
            problems += row.path + ": refused with \"" + app->removalBlockReason().value_or("nothing") + "\"\n";
        if (app->stageBlockReason() != row.reason && row.reason) problems += row.path + ": may be staged\n";
    }
    return problems;
}

TEST(InstalledAppsServiceTest, AnEntryThatLaunchesNothingIsALauncherOrNothingAndASharedAppIsRefusedAtOnce)
{
    runAsNobody(checkLaunchersAndSharedApps);
}

// A provider that only measures: the interface's own measuring stream.
class MeasuringOnly final : public InstalledAppsProviding {
public:
    bool isInventoryComplete() const override { return false; }
    QFuture<std::vector<InstalledApp>> loadApps() const override { return {}; }
    QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string>) const override { return {}; }
    QFuture<std::vector<InstalledApp>> apps(std::vector<std::string>) const override { return {}; }
    QFuture<std::optional<Measurement>> measuredSize(InstalledApp app) const override
    {
        ++calls;
        return platform::inBackground<std::optional<Measurement>>([path = app.path](const platform::IsCancelled&) {
            if (path.ends_with("unmeasurable")) return std::optional<Measurement>();
            return std::optional<Measurement>(Measurement{static_cast<std::int64_t>(path.size()), 1});
        });
    }
    mutable int calls = 0;
};

std::vector<AppMeasurement> drainOnThisThread(const AppMeasurements& stream)
{
    std::vector<AppMeasurement> all;
    QElapsedTimer timer;
    timer.start();
    while (!stream->isEnded() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (auto element = stream->tryReceive()) all.push_back(std::move(*element));
    return all;
}

TEST(InstalledAppsServiceTest, TheDefaultMeasuringStream)
{
    MeasuringOnly provider;
    EXPECT_TRUE(drainOnThisThread(provider.measureSizes({}, 3)).empty());

    std::vector<InstalledApp> apps;
    for (const char* path : {"/a", "/bb", "/ccc", "/unmeasurable", "/eeeee"}) apps.emplace_back().path = path;
    for (const int limit : {0, 2, 10}) {
        SCOPED_TRACE(limit);
        provider.calls = 0;
        const std::vector<AppMeasurement> measured = drainOnThisThread(provider.measureSizes(apps, limit));
        std::map<std::string, std::optional<Measurement>> byPath;
        for (const auto& element : measured) EXPECT_TRUE(byPath.emplace(element.path, element.measurement).second);
        ASSERT_EQ(byPath.size(), apps.size());
        EXPECT_EQ(byPath.at("/ccc"), (Measurement{4, 1}));
        EXPECT_EQ(byPath.at("/unmeasurable"), std::nullopt);
        EXPECT_EQ(provider.calls, 5);
    }
    EXPECT_EQ(provider.knownApp("/a"), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
