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

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace brackwyn {
namespace {

using Paths = std::unordered_set<std::string>;

TEST(RunningAppsServiceTest, TheFixedServiceTable)
{
    RunningAppsService service = RunningAppsService::fixed({"/opt/Tool/", "/opt/./Other"}, true, false);
    EXPECT_EQ(service.runningAppPaths(), (Paths{"/opt/Tool", "/opt/Other"}));
    EXPECT_TRUE(service.activate("/opt/Tool/."));
    EXPECT_FALSE(service.activate("/opt/tool"));  // another letter case is another application
    EXPECT_FALSE(service.activate("/opt/Missing"));
    EXPECT_FALSE(service.openActivityMonitor());
    EXPECT_TRUE(service.quit("/opt/Tool//"));
    EXPECT_EQ(service.runningAppPaths(), (Paths{"/opt/Other"}));
    EXPECT_TRUE(service.quit("/opt/Never-Listed"));
    EXPECT_EQ(service.runningAppPaths(), (Paths{"/opt/Other"}));

    const RunningAppsService refusing = RunningAppsService::fixed({"/opt/Tool"}, false);
    EXPECT_FALSE(refusing.activate("/opt/Tool"));
    EXPECT_TRUE(refusing.openActivityMonitor());

    const RunningAppsService twoFunctions([] { return Paths{"/x"}; }, [](const std::string&) { return true; });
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
    proc.add(101, 'S', 1, "/tmp/.mount_Tool/AppRun", "HOME=/home/ann\0APPIMAGE="s + f.home + "/Apps/Tool.AppImage\0"s, "/");
    proc.add(102, 'S', 1, "/app/bin/gimp", "", "/user.slice/app.slice/app-flatpak-org.gimp.GIMP-4242.scope");
    proc.add(103, 'R', 1, "/app/bin/mine", "", "/app.slice/app-flatpak-org.x.Mine-1.scope");
    proc.add(104, 'S', 1, "/snap/firefox/4242/usr/lib/firefox/firefox", "", "/app.slice/snap.firefox.firefox-1a2b.scope");
    proc.add(105, 'S', 1, f.opt + "/zoom/bin/zoom (deleted)", "", "/");
    proc.add(106, 'Z', 1, f.opt + "/dead/dead", "", "/");  // a zombie is not running
    proc.add(107, 'S', 1, "/usr/bin/bash", "", "/");       // no root at all
    proc.add(108, 'S', 1, "/app/bin/x", "", "/app.slice/app-flatpak-org.not.Installed-3.scope");

    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path()));
    EXPECT_EQ(service.runningAppPaths(),
              (Paths{f.home + "/Apps/Tool.AppImage", f.flatpak + "/app/org.gimp.GIMP",
                     f.dataHome + "/flatpak/app/org.x.Mine", f.snap + "/firefox", f.opt + "/zoom"}));
    // Nothing runs at a path: quitting succeeds, activating does not.
    EXPECT_TRUE(service.quit(f.opt + "/nothing"));
    EXPECT_FALSE(service.activate(f.opt + "/nothing"));
}

// A child process that runs "from" an AppImage.
class AppImageChild {
public:
    explicit AppImageChild(const std::string& appImage)
    {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("APPIMAGE", appImage.c_str(), 1);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~AppImageChild()
    {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The signal that ended it, 0 while it still runs (bounded wait).
    int endingSignal()
    {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            ::usleep(10'000);
        }
        return 0;
    }

    pid_t pid = -1;
    bool reaped = false;
};

TEST(RunningAppsServiceTest, ARealChildIsListedUnderItsAppImageAndQuits)
{
    testing::AppFixture f;
    const std::string appImage = f.home + "/Applications/Tool.AppImage";
    AppImageChild child(appImage);
    ASSERT_GT(child.pid, 0);
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, "/proc"));
    // The child sets its environment before it becomes "sleep".
    bool listed = false;
    for (int i = 0; i < 500 && !listed; ++i) {
        listed = service.runningAppPaths().contains(appImage);
        if (!listed) ::usleep(10'000);
    }
    ASSERT_TRUE(listed);
    EXPECT_FALSE(service.runningAppPaths().contains(f.home + "/applications/tool.appimage"));
    EXPECT_FALSE(service.activate(appImage));  // no bus: nothing to bring forward
    EXPECT_TRUE(service.quit(appImage + "/"));
    EXPECT_EQ(child.endingSignal(), SIGTERM);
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
    AppImageChild reused(f.home + "/unrelated.AppImage");
    AppImageChild helper(f.home + "/unrelated.AppImage");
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
    EXPECT_EQ(service.runningAppPaths(), (Paths{appImage}));
    EXPECT_TRUE(service.quit(appImage));
    EXPECT_EQ(::waitpid(reused.pid, nullptr, WNOHANG), 0);  // both still running
    EXPECT_EQ(::waitpid(helper.pid, nullptr, WNOHANG), 0);
}

// An application's side of org.freedesktop.Application and org.gtk.Actions.
class FakeApplication final : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.push_back(message.interface() + QLatin1Char('.') + message.member());
        if (message.member() == QLatin1String("List")) {
            connection.send(message.createReply(QVariant(actions)));
        } else if (message.member() == QLatin1String("ActivateAction")) {
            activated = message.arguments().value(0).toString();
            connection.send(message.createReply());
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QStringList actions;
    QStringList calls;
    QString activated;
};

TEST(RunningAppsServiceTest, AnApplicationThatOffersQuitIsAskedOverTheBus)
{
    testing::PrivateBus bus;
    if (!bus.problem.empty()) GTEST_SKIP() << "no private message bus: " << bus.problem;
    QDBusConnection appSide = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-app"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, QStringLiteral("running-client"));
    if (!appSide.isConnected() || !client.isConnected()) GTEST_SKIP() << "could not connect to the private bus";
    FakeApplication app;
    app.actions = {QStringLiteral("about"), QStringLiteral("quit")};
    ASSERT_TRUE(appSide.registerVirtualObject(QStringLiteral("/org/example/Tool"), &app));
    ASSERT_TRUE(appSide.registerService(QStringLiteral("org.example.Tool")));

    // This test process stands for the application: it owns the bus name,
    // and a fabricated /proc lists it under the application's root.
    testing::AppFixture f;
    const std::string root = f.executable("home/ann/Applications/Tool.AppImage");
    f.entry("org.example.Tool.desktop", "Tool", root + " %U");
    FakeProc proc;
    using namespace std::string_literals;
    proc.add(::getpid(), 'S', 1, "", "APPIMAGE="s + root + "\0"s, "/");
    const RunningAppsService service = RunningAppsService::live(environmentFor(f, proc.dir.path(), client));

    // The calls block on a pool thread while this thread answers as the app.
    const auto onPool = [](const std::function<bool()>& call) {
        std::atomic<int> answer = -1;
        QThreadPool::globalInstance()->start([&] { answer = call() ? 1 : 0; });
        testing::waitFor([&] { return answer != -1; });
        return answer.load();
    };
    EXPECT_EQ(onPool([&] { return service.activate(root); }), 1);
    EXPECT_TRUE(app.calls.contains(QStringLiteral("org.freedesktop.Application.Activate")));
    EXPECT_EQ(onPool([&] { return service.quit(root); }), 1);
    EXPECT_EQ(app.activated, QStringLiteral("quit"));

    // Without a quit action the request falls back to SIGTERM, which this
    // process (the only one listed) never sends itself.
    app.actions = {QStringLiteral("about")};
    app.activated.clear();
    EXPECT_EQ(onPool([&] { return service.quit(root); }), 1);
    EXPECT_TRUE(app.activated.isEmpty());

    appSide.unregisterObject(QStringLiteral("/org/example/Tool"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-app"));
    QDBusConnection::disconnectFromBus(QStringLiteral("running-client"));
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
