// Running applications: the fixed service's table, processes mapped to
// their roots (a fabricated /proc for the kinds this machine lacks), a
// real child running "from" an AppImage that quits on request, the
// application's own quit action over a private bus, and the system monitor.

#include "platform/Processes.h"
#include "platform/System.h"
#include "services/RunningAppsService.h"
#include "support/AppFixture.h"
#include "support/FakePrograms.h"
#include "support/PrivateBus.h"
#include "support/SleepingChild.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brackwyn {
namespace {

using PathSet = std::unordered_set<std::string>;

TEST(RunningAppsServiceTest, TheFixedServiceTable)
{
    RunningAppsService service = RunningAppsService::fixed({"/opt/Tool/", "/opt/./Other"}, true, false);
    EXPECT_EQ(service.runningAppPaths(), (PathSet{"/opt/Tool", "/opt/Other"}));
    EXPECT_TRUE(service.activate("/opt/Tool/."));
    EXPECT_FALSE(service.activate("/opt/tool"));  // another letter case is another application
    EXPECT_FALSE(service.activate("/opt/Missing"));
    EXPECT_FALSE(service.openActivityMonitor());
    EXPECT_TRUE(service.quit("/opt/Tool//"));
    EXPECT_EQ(service.runningAppPaths(), (PathSet{"/opt/Other"}));
    EXPECT_TRUE(service.quit("/opt/Never-Listed"));
    EXPECT_EQ(service.runningAppPaths(), (PathSet{"/opt/Other"}));

    const RunningAppsService refusing = RunningAppsService::fixed({"/opt/Tool"}, false);
    EXPECT_FALSE(refusing.activate("/opt/Tool"));
    EXPECT_TRUE(refusing.openActivityMonitor());

    const RunningAppsService twoFunctions([] { return PathSet{"/x"}; }, [](const std::string&) { return true; });
    EXPECT_FALSE(twoFunctions.activate("/x"));
    EXPECT_FALSE(twoFunctions.openActivityMonitor());
}

// A /proc of made-up processes, all of this user.
struct FakeProc {
    testing::TempDir dir;

    // Without a start time, one no real process has.
    void add(pid_t pid, char state, pid_t parent, const std::string& exe, const std::string& environ,
             const std::string& cgroup, std::optional<std::uint64_t> startTime = std::nullopt) const
    {
        const std::string base = std::to_string(pid);
        const std::uint64_t started = startTime.value_or(std::uint64_t{1} << 60);
        dir.write(base + "/stat", base + " (fake) " + state + " " + std::to_string(parent) +
                                      " 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(started) + " 0\n");
        dir.write(base + "/environ", environ);
        dir.write(base + "/cgroup", "0::" + cgroup + "\n");
        if (!exe.empty()) ::symlink(exe.c_str(), dir.file(base + "/exe").c_str());
    }
};

RunningAppsEnvironment environmentFor(const testing::AppFixture& f, const std::string& procRoot,
                                      const QDBusConnection& bus = QDBusConnection(QStringLiteral("none")))
{
    RunningAppsEnvironment environment;
    environment.procRoot = procRoot;
    environment.layout = f.layout;
    environment.flatpakInstallations = {f.dataHome + "/flatpak", f.flatpak};
    const platform::ApplicationPlaces where = f.places();
    environment.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
    environment.bus = bus;
    environment.systemMonitorIds = {"org.gnome.SystemMonitor.desktop", "gnome-system-monitor.desktop"};
    return environment;
}

TEST(RunningAppsServiceTest, ProcessesAreKnownByTheirRoots)
{
    testing::AppFixture f;
    f.dir.mkdir("var/lib/flatpak/app/org.gimp.GIMP");
    f.dir.mkdir("home/ann/.local/share/flatpak/app/org.x.Mine");
    f.dir.mkdir("snap/firefox");
    FakeProc proc;
    using namespace std::string_literals;
    proc.add(101, 'S', 1, "/tmp/.mount_Tool/AppRun", "HOME=/home/ann\0APPIMAGE="s + f.home + "/Apps/Tool.AppImage\0"s,
             "/");
    proc.add(102, 'S', 1, "/app/bin/gimp", "", "/user.slice/app.slice/app-flatpak-org.gimp.GIMP-4242.scope");
    proc.add(103, 'R', 1, "/app/bin/mine", "", "/app.slice/app-flatpak-org.x.Mine-1.scope");
    proc.add(104, 'S', 1, "/snap/firefox/4242/usr/lib/firefox/firefox", "",
             "/app.slice/snap.firefox.firefox-1a2b.scope");
    proc.add(105, 'S', 1, f.opt + "/zoom/bin/zoom (deleted)", "", "/");
    proc.add(106, 'Z', 1, f.opt + "/dead/dead", "", "/");  // a zombie is not running
    proc.add(107, 'S', 1, "/usr/bin/bash", "", "/");       // no root at all
    proc.add(108, 'S', 1, "/app/bin/x", "", "/app.slice/app-flatpak-org.not.Installed-3.scope");

    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path()));
    EXPECT_EQ(service.runningAppPaths(),
              (PathSet{f.home + "/Apps/Tool.AppImage", f.flatpak + "/app/org.gimp.GIMP",
                     f.dataHome + "/flatpak/app/org.x.Mine", f.snap + "/firefox", f.opt + "/zoom"}));
    // Nothing runs at a path: quitting succeeds, activating does not.
    EXPECT_TRUE(service.quit(f.opt + "/nothing"));
    EXPECT_FALSE(service.activate(f.opt + "/nothing"));
}

// The running set is polled every second: what a process keeps for its
// life is read once, and read again when the process is another one.
TEST(RunningAppsServiceTest, RepeatedListingsReadOnlyNewProcessesInFull)
{
    testing::AppFixture f;
    FakeProc proc;
    using namespace std::string_literals;
    const std::string tool = f.home + "/Apps/Tool.AppImage";
    const std::string other = f.home + "/Apps/Other.AppImage";
    proc.add(201, 'S', 1, "/tmp/.mount_Tool/AppRun", "APPIMAGE="s + tool + "\0"s, "/", 500);
    proc.add(202, 'S', 1, "/usr/bin/bash", "HOME=/home/ann\0"s, "/", 600);

    platform::Processes::ProcessCache cache;
    const auto list = [&] {
        std::vector<std::pair<pid_t, std::optional<std::string>>> seen;
        for (const platform::Processes::Process& process : cache.listOwn(proc.dir.path()))
            seen.emplace_back(process.pid, process.appImage);
        return seen;
    };
    using Seen = std::vector<std::pair<pid_t, std::optional<std::string>>>;
    EXPECT_EQ(list(), (Seen{{201, tool}, {202, std::nullopt}}));
    EXPECT_EQ(cache.lastFullReads(), 2u);

    // Unchanged processes: only their stat lines are read.
    proc.dir.write("201/environ", "APPIMAGE="s + other + "\0"s);
    EXPECT_EQ(list(), (Seen{{201, tool}, {202, std::nullopt}}));
    EXPECT_EQ(cache.lastFullReads(), 0u);

    // Caught while starting a program: its new name and executable, but no
    // environment yet. Read again until it has one.
    proc.add(204, 'S', 1, "/usr/bin/sleep", "", "/", 650);
    EXPECT_EQ(list(), (Seen{{201, tool}, {202, std::nullopt}, {204, std::nullopt}}));
    EXPECT_EQ(cache.lastFullReads(), 1u);
    proc.dir.write("204/environ", "APPIMAGE="s + other + "\0"s);
    EXPECT_EQ(list(), (Seen{{201, tool}, {202, std::nullopt}, {204, other}}));
    EXPECT_EQ(cache.lastFullReads(), 1u);
    std::filesystem::remove_all(proc.dir.file("204"));

    // An exec renames the process; a reused pid has another start time;
    // a zombie and a vanished process drop out.
    proc.dir.write("201/stat", "201 (other) S 1 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 500 0\n");
    proc.add(202, 'S', 1, "/usr/bin/bash", "APPIMAGE="s + tool + "\0"s, "/", 700);
    proc.add(203, 'Z', 1, "", "", "/", 800);
    EXPECT_EQ(list(), (Seen{{201, other}, {202, tool}}));
    EXPECT_EQ(cache.lastFullReads(), 2u);
    std::filesystem::remove_all(proc.dir.file("201"));
    EXPECT_EQ(list(), (Seen{{202, tool}}));
    EXPECT_EQ(cache.lastFullReads(), 0u);

    // The live service lists through such a cache and still sees the change.
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path()));
    EXPECT_EQ(service.runningAppPaths(), (PathSet{tool}));
    proc.add(202, 'S', 1, "/usr/bin/bash", "APPIMAGE="s + other + "\0"s, "/", 900);
    EXPECT_EQ(service.runningAppPaths(), (PathSet{other}));
}

TEST(RunningAppsServiceTest, RealChildrenAreListedUnderTheirAppImageAndQuit)
{
    testing::AppFixture f;
    const std::string appImage = f.home + "/Applications/Tool.AppImage";
    // Two instances of one application.
    testing::SleepingChild first(appImage);
    testing::SleepingChild second(appImage);
    ASSERT_TRUE(first.pid > 0 && second.pid > 0);
    ASSERT_TRUE(first.waitUntilStarted() && second.waitUntilStarted());
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, "/proc"));
    EXPECT_TRUE(service.runningAppPaths().contains(appImage));
    EXPECT_FALSE(service.runningAppPaths().contains(f.home + "/applications/tool.appimage"));
    EXPECT_FALSE(service.activate(appImage));  // no bus: nothing to bring forward
    EXPECT_TRUE(service.quit(appImage + "/"));
    EXPECT_EQ(first.endingSignal(), SIGTERM);
    EXPECT_EQ(second.endingSignal(), SIGTERM);
    EXPECT_FALSE(service.runningAppPaths().contains(appImage));
    EXPECT_TRUE(service.quit(appImage));  // gone counts as quit
}

TEST(RunningAppsServiceTest, OnlyTheProcessThatWasSeenIsSignalled)
{
    // Real children listed in a fabricated /proc under one AppImage.
    testing::AppFixture f;
    using namespace std::string_literals;
    const std::string appImage = f.home + "/Applications/Tool.AppImage";
    const std::string environ = "APPIMAGE="s + appImage + "\0"s;
    testing::SleepingChild reused(f.home + "/unrelated.AppImage");
    testing::SleepingChild helper(f.home + "/unrelated.AppImage");
    ASSERT_GT(reused.pid, 0);
    ASSERT_GT(helper.pid, 0);
    FakeProc proc;
    // The pid was seen with another start time: it now names another process.
    proc.add(reused.pid, 'S', 1, "", environ, "/");
    // This process at the top (never signalled: it is this process), and a
    // helper it started with its true start time: the helper ends with it.
    proc.add(::getpid(), 'S', 1, "", environ, "/", platform::processStartTime(::getpid()));
    proc.add(helper.pid, 'S', ::getpid(), "", environ, "/", platform::processStartTime(helper.pid));
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path()));
    EXPECT_EQ(service.runningAppPaths(), (PathSet{appImage}));
    EXPECT_TRUE(service.quit(appImage));
    EXPECT_TRUE(reused.isRunning());  // both still running
    EXPECT_TRUE(helper.isRunning());
}

TEST(RunningAppsServiceTest, AnApplicationThatOffersQuitIsAskedOverTheBus)
{
    testing::PrivateBus bus;
    if (!bus.problem.empty()) GTEST_SKIP() << "no private message bus: " << bus.problem;
    auto appSide = bus.connect(QStringLiteral("fake-app"));
    const auto client = bus.connect(QStringLiteral("running-client"));
    if (!appSide || !client) GTEST_SKIP() << "could not connect to the private bus";
    // The application's side of org.freedesktop.Application, with the
    // actions it lists through org.gtk.Actions.
    QStringList actions = {QStringLiteral("about"), QStringLiteral("quit")};
    testing::FakeService app;
    app.respond = [&actions](const QDBusMessage& call) {
        if (call.member() == QLatin1String("List")) return call.createReply(QVariant(actions));
        return call.createReply();
    };
    ASSERT_TRUE(appSide->registerVirtualObject(QStringLiteral("/org/example/Tool"), &app));
    ASSERT_TRUE(appSide->registerService(QStringLiteral("org.example.Tool")));

    // This test process stands for the application: it owns the bus name,
    // and a fabricated /proc lists it under the application's root.
    testing::AppFixture f;
    const std::string root = f.executable("home/ann/Applications/Tool.AppImage");
    f.entry("org.example.Tool.desktop", "Tool", root + " %U");
    FakeProc proc;
    using namespace std::string_literals;
    proc.add(::getpid(), 'S', 1, "", "APPIMAGE="s + root + "\0"s, "/", platform::processStartTime(::getpid()));
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path(), *client));
    const auto activated = [&app] {
        for (const QDBusMessage& call : app.calls)
            if (call.member() == QLatin1String("ActivateAction")) return call.arguments().value(0).toString();
        return QString();
    };

    EXPECT_EQ(testing::answeredOffThisThread<bool>([&] { return service.activate(root); }), true);
    EXPECT_TRUE(app.members().contains(QStringLiteral("org.freedesktop.Application.Activate")));
    EXPECT_EQ(testing::answeredOffThisThread<bool>([&] { return service.quit(root); }), true);
    EXPECT_EQ(activated(), QStringLiteral("quit"));

    // Without a quit action the request falls back to SIGTERM, which this
    // process (the only one listed) never sends itself.
    actions = {QStringLiteral("about")};
    app.calls.clear();
    EXPECT_EQ(testing::answeredOffThisThread<bool>([&] { return service.quit(root); }), true);
    EXPECT_EQ(app.members(), QStringList{QStringLiteral("org.gtk.Actions.List")});
}

TEST(RunningAppsServiceTest, TheFirstInstalledSystemMonitorOpens)
{
    testing::AppFixture f;
    testing::FakePrograms programs;
    const std::string monitor = programs.add("gnome-system-monitor");
    FakeProc proc;
    EXPECT_FALSE(RunningAppsService::live(environmentFor(f, proc.dir.path())).openActivityMonitor());
    f.entry("gnome-system-monitor.desktop", "System Monitor", "gnome-system-monitor --show-processes-tab");
    EXPECT_TRUE(RunningAppsService::live(environmentFor(f, proc.dir.path())).openActivityMonitor());
    EXPECT_EQ(programs.waitForRun("gnome-system-monitor"),
              (std::vector<std::string>{monitor, "--show-processes-tab"}));
}

}  // namespace
}  // namespace brackwyn
