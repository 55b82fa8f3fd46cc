// Processes as /proc shows them, the one polite way to stop one, and
// starting programs as argv lists.

#include "platform/Launch.h"
#include "platform/Processes.h"
#include "platform/System.h"
#include "support/FakePrograms.h"
#include "support/SleepingChild.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brackwyn::platform {
namespace {

using testing::SleepingChild;

TEST(ProcessesTest, ParsesStatLines)
{
    // The name may itself hold spaces and parentheses, so it ends at the last ")" and the fields
    // are counted from there. The state is field 3, the parent field 4 and the start time field
    // 22, here 987654.
    const auto stat = Processes::parseStat(
        "4242 (my (odd) name) S 17 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 12345 67 "
        "18446744073709551615\n");
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(*stat, (Processes::Stat{'S', 17, 987654}));
    EXPECT_EQ(Processes::parseStat("9 (x) Z 1 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55 0")->state, 'Z');
    EXPECT_EQ(Processes::parseStat("no parentheses"), std::nullopt);
    // The line ends before the start time. Without it the process could not be told from a later
    // one with the same pid, so there is no result at all.
    EXPECT_EQ(Processes::parseStat("1 (x) S 0 1"), std::nullopt);
}

TEST(ProcessesTest, CgroupsNameTheirFlatpakOrSnap)
{
    // The id stands between "app-flatpak-" and the last hyphen, which must be followed by a
    // number. That is why "org.x.My-App-7" gives "org.x.My-App" and an ending of "-abc" gives
    // nothing. The scope need not be the last folder of the path.
    EXPECT_EQ(Processes::flatpakIdFromCgroup(
                  "/user.slice/user-1000.slice/user@1000.service/app.slice/app-flatpak-org.gimp.GIMP-12345.scope"),
              "org.gimp.GIMP");
    EXPECT_EQ(Processes::flatpakIdFromCgroup("/app.slice/app-flatpak-org.x.My-App-7.scope/sub"), "org.x.My-App");
    EXPECT_EQ(Processes::flatpakIdFromCgroup("/app.slice/app-gnome-org.gnome.Terminal-4242.scope"), std::nullopt);
    EXPECT_EQ(Processes::flatpakIdFromCgroup("/app.slice/app-flatpak-org.x.App-abc.scope"), std::nullopt);
    EXPECT_EQ(Processes::snapNameFromCgroup("/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                            "snap.firefox.firefox-4f3b2a.scope"),
              "firefox");
    EXPECT_EQ(Processes::snapNameFromCgroup("/system.slice/snap.lxd.daemon.service"), "lxd");
    // "snapd" begins with "snap" but lacks the dot that starts a snap's name.
    EXPECT_EQ(Processes::snapNameFromCgroup("/system.slice/snapd.service"), std::nullopt);
    EXPECT_EQ(Processes::snapNameFromCgroup(""), std::nullopt);
}

TEST(ProcessesTest, CgroupsNameTheApplicationTheDesktopStarted)
{
    const std::string slice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
    struct Case {
        std::string cgroup;
        std::optional<std::string> id;
    };
    // A word for the desktop may stand before the id, and the number or the part after "@" is
    // dropped. An unescaped hyphen separates parts, so "app-a-b-c-1" is ambiguous and gives
    // nothing, while an escaped one (\x2d) belongs to the id. Flatpak ids are the exception and
    // may hold plain hyphens.
    for (const Case& c : std::vector<Case>{
             {slice + "app-gnome-org.gnome.Maps-1234.scope", "org.gnome.Maps"},
             {slice + "app-org.gnome.Maps-1234.scope", "org.gnome.Maps"},
             {slice + "app-kde-org.kde.dolphin@a1b2.service", "org.kde.dolphin"},
             {slice + "app-org.kde.konsole.service", "org.kde.konsole"},
             {slice + "app-gnome-kde\\x2dtool-77.scope", "kde-tool"},
             {slice + "app-flatpak-org.x.My-App-7.scope/sub", "org.x.My-App"},
             {slice + "app-gnome-a\\x2fb-1.scope", std::nullopt},  // an escaped "/" names no file
             {slice + "app-a-b-c-1.scope", std::nullopt},
             {slice + "app-gnome-x-.scope", std::nullopt},
             {slice + "app-.scope", std::nullopt},
             {"/system.slice/snapd.service", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(Processes::applicationIdFromCgroup(c.cgroup), c.id) << c.cgroup;
}

TEST(ProcessesTest, ListsOwnProcessesWithTheirAppImage)
{
    SleepingChild child("/home/ann/Applications/Tool.AppImage");
    ASSERT_GT(child.pid, 0);
    // Until the child has started, the listing need not show the AppImage it was given.
    ASSERT_TRUE(child.waitUntilStarted());
    std::optional<Processes::Process> seen;
    // The list lives only as long as the loop, so the match is moved out to be looked at
    // afterwards.
    for (Processes::Process& process : Processes::listOwn())
        if (process.pid == child.pid) seen = std::move(process);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->parent, ::getpid());
    EXPECT_EQ(seen->appImage, "/home/ann/Applications/Tool.AppImage");
    // Both sources must give the same start time, as terminate() compares it before it signals a
    // listed process.
    EXPECT_EQ(seen->startTime, processStartTime(child.pid));
    const std::vector<Processes::Process> all = Processes::listOwn();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Processes::Process& p) { return p.pid == ::getpid(); }));
}

TEST(ProcessesTest, TerminatesOnlyTheProcessThatWasSeen)
{
    SleepingChild child;
    ASSERT_GT(child.pid, 0);
    // The kernel reuses pids, so a process is identified by its pid together with its start time.
    const std::optional<std::uint64_t> started = processStartTime(child.pid);
    ASSERT_TRUE(started.has_value());
    // Another start time: the pid now names some other process.
    EXPECT_EQ(Processes::terminate(child.pid, *started + 1), Processes::TerminateOutcome::gone);
    EXPECT_TRUE(child.isRunning());
    // "sent" says only that the signal went out. Whether the process ended from it is checked on
    // the next line.
    EXPECT_EQ(Processes::terminate(child.pid, *started), Processes::TerminateOutcome::sent);
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    // Gone and reaped.
    EXPECT_EQ(Processes::terminate(child.pid, *started), Processes::TerminateOutcome::gone);
    // To kill(), pid 0 means the caller's whole process group, so it must never get that far.
    EXPECT_EQ(Processes::terminate(0, 0), Processes::TerminateOutcome::gone);
}

TEST(LaunchTest, ArgumentsArriveExactlyAsGiven)
{
    testing::FakePrograms programs;
    const std::string tool = programs.add("tool");
    // Spaces, quotes, options, bytes that are not UTF-8, shell syntax and an empty argument: each
    // would be changed or lost if the list were joined into a command line or passed through a
    // shell.
    const std::vector<std::string> arguments = {"two words", "it's \"quoted\"", "-rf", "--help",
                                                std::string("caf\xE9\xFF"), "$(touch x); `y` | z > w", ""};
    std::vector<std::string> argv = {"tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ASSERT_TRUE(Launch::detached(argv).has_value());
    // A detached start does not wait for the program, so its record of the arguments has to be
    // awaited.
    const auto received = programs.waitForRun("tool");
    ASSERT_TRUE(received.has_value());
    // The program was asked for by its bare name but sees the full path it was found at as its
    // first argument.
    std::vector<std::string> expected = {tool};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(*received, expected);
}

TEST(LaunchTest, ReportsWhatCannotStart)
{
    testing::FakePrograms programs;
    programs.add("tool");
    EXPECT_EQ(Launch::detached({"no-such-program"}).error().code, ENOENT);
    // A name with a slash that is not absolute is refused, and the search path is not tried for
    // its last part.
    EXPECT_EQ(Launch::detached({"relative/tool"}).error().code, ENOENT);
    EXPECT_EQ(Launch::detached({}).error().code, EINVAL);
    // Program arguments end at the first NUL, so this one would arrive as "a". It is refused
    // instead of being cut.
    EXPECT_EQ(Launch::detached({"tool", std::string("a\0b", 3)}).error().code, EINVAL);
    // The program itself exists, so the error comes from the working folder and still reaches the
    // caller.
    EXPECT_EQ(Launch::detached({"tool"}, std::string("/nonexistent/folder")).error().code, ENOENT);
    // Holds for all the calls above: a refused start must not have run the program anyway.
    EXPECT_FALSE(programs.ran("tool"));
    EXPECT_EQ(Launch::findProgram("tool"), programs.folder() + "/tool");
    EXPECT_EQ(Launch::findProgram(programs.folder() + "/tool"), programs.folder() + "/tool");
}

// A watched program says how it ended when it ends within the watch (the
// desktop's opener that finds nothing to open with exits 2 at once), and
// that it still runs otherwise.
TEST(LaunchTest, AWatchedProgramSaysHowItEnded)
{
    testing::FakePrograms programs;
    programs.add("opens");
    // The second argument is the code this program exits with.
    programs.add("refuses", 2);
    const std::chrono::milliseconds watch(5000);

    const auto opened = Launch::watched({"opens", "x"}, watch);
    ASSERT_TRUE(opened.has_value());
    // The wait status is set only if the program ended within the watch, so it is checked before
    // it is read.
    ASSERT_TRUE(opened->waitStatus.has_value());
    EXPECT_FALSE(opened->failed());
    const auto refused = Launch::watched({"refuses", "x"}, watch);
    ASSERT_TRUE(refused.has_value());
    ASSERT_TRUE(refused->waitStatus.has_value());
    // This is the raw status as wait gives it, not the exit code: on Linux, code 2 is stored as 2
    // * 256 = 512. WEXITSTATUS means something only when WIFEXITED is true.
    EXPECT_TRUE(WIFEXITED(*refused->waitStatus));
    EXPECT_EQ(WEXITSTATUS(*refused->waitStatus), 2);
    EXPECT_TRUE(refused->failed());
    EXPECT_EQ(programs.waitForRun("refuses"), (std::vector<std::string>{programs.folder() + "/refuses", "x"}));

    // Still running when the watch ends: started, not failed.
    const auto running = Launch::watched({"/bin/sleep", "3"}, std::chrono::milliseconds(100));
    ASSERT_TRUE(running.has_value());
    // Sleeping 3 seconds outlasts the 100 ms watch, so no wait status is known and the result
    // equals an empty Watched.
    EXPECT_EQ(*running, Launch::Watched{});
    EXPECT_FALSE(running->failed());

    // A program that never started is an error, whereas one that started and then failed is a
    // value whose failed() is true.
    EXPECT_EQ(Launch::watched({"no-such-program"}, watch).error().code, ENOENT);
    EXPECT_EQ(Launch::watched({"opens"}, watch, std::string("/nonexistent/folder")).error().code, ENOENT);
}

}  // namespace
}  // namespace brackwyn::platform
