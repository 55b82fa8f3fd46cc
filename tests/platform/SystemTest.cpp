/*
 * Checks the platform layer's answers about the running system against the real machine: its
 * kernel, environment variables, user databases, files and processes. Sandbox detection is the
 * exception, since it is given marker files written to a temporary folder, so both outcomes can be
 * tested on one host. The tests share no fixture, but environment changes reach the whole process
 * and have to be undone before a test ends.
 */
#include "platform/SandboxEnvironment.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace brackwyn::platform;

TEST(System, BasicFacts)
{
    EXPECT_GE(processorCount(), 1);
    const auto build = kernelBuild();
    ASSERT_TRUE(build.has_value());
    EXPECT_FALSE(build->empty());
    EXPECT_EQ(realHomePath().front(), '/');
    EXPECT_EQ(executableDir().front(), '/');
}

TEST(System, XdgFoldersFollowTheirVariables)
{
    ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
    EXPECT_EQ(xdgCacheHome(), "/srv/cache");
    EXPECT_EQ(appCacheDir(), "/srv/cache/Brackwyn");
    // A relative value is ignored, as the XDG rules say.
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    EXPECT_EQ(xdgCacheHome(), realHomePath() + "/.cache");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(System, SandboxStateFromMarkerFile)
{
    brackwyn::testing::TempDir dir;
    EXPECT_EQ(SandboxEnvironment::detect(dir.file("absent")), SandboxState::disabled);
    EXPECT_EQ(SandboxEnvironment::detect(dir.write("flatpak-info", "[Application]\n")), SandboxState::enabled);
    // A folder in the marker's place is neither a missing marker nor a readable one, so the answer
    // is unknown rather than disabled.
    EXPECT_EQ(SandboxEnvironment::detect(dir.mkdir("odd")), SandboxState::unknown);
    EXPECT_EQ(sandboxStateFromRaw("enabled"), SandboxState::enabled);
    EXPECT_EQ(sandboxStateFromRaw("Enabled"), std::nullopt);
}

TEST(SandboxEnvironment, OnlyAGrantOfTheHostFileSystemCounts)
{
    struct Row {
        const char* text;
        bool granted;
    };
    // Entries are separated by semicolons and the last word on host wins: "host;!host" ends
    // refused, "!host;host:create" ends granted. A suffix such as :ro still counts, names that
    // merely begin with host do not, and the key counts only under [Context].
    const std::vector<Row> rows{
        {"[Application]\nname=a\n[Context]\nfilesystems=xdg-download;host;\n", true},
        {"[Context]\nfilesystems=host:ro\n", true},
        {"[Context]\nfilesystems=host:rw;home\n", true},
        {"[Context]\nfilesystems=host;!host\n", false},
        {"[Context]\nfilesystems=!host;host:create\n", true},
        {"[Context]\nfilesystems=home;host-os;host-etc;/host\n", false},
        {"[Context]\nshared=network;\n", false},
        {"[Application]\nfilesystems=host\n", false},
        {"filesystems=host", false},
        {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(SandboxEnvironment::grantsHostFileSystem(row.text), row.granted) << row.text;
    brackwyn::testing::TempDir dir;
    EXPECT_TRUE(SandboxEnvironment::hasHostFileSystemAccess(dir.write("info", "[Context]\nfilesystems=host\n")));
    EXPECT_FALSE(SandboxEnvironment::hasHostFileSystemAccess(dir.file("absent")));
}

TEST(System, UniqueFdClosesOnEveryPath)
{
    brackwyn::testing::TempDir dir;
    int raw = -1;
    {
        UniqueFd fd(::open(dir.write("f", "x").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // The bare number outlives both owners, so the check after the block can ask the kernel
        // about it. Opening another descriptor before that check could reuse the number and hide
        // the close.
        raw = fd.get();
        UniqueFd moved = std::move(fd);
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.get(), raw);
    }
    struct stat st {};
    EXPECT_EQ(::fstat(raw, &st), -1);
}

TEST(System, ProcessStartTimesTellProcessesApart)
{
    const auto mine = processStartTime(::getpid());
    ASSERT_TRUE(mine.has_value());
    EXPECT_GT(*mine, 0u);
    EXPECT_EQ(processStartTime(::getpid()), mine);
    // A child started now started no earlier than this process.
    const pid_t child = ::fork();
    // The child waits so that it is still alive when its start time is read.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const auto theirs = processStartTime(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Asserted only after the child is killed and reaped, because a failed ASSERT returns at once
    // and would leave it running.
    ASSERT_TRUE(theirs.has_value());
    EXPECT_GE(*theirs, *mine);
    EXPECT_EQ(processStartTime(child), std::nullopt);  // reaped: gone
}

TEST(System, UserAndGroupNamesFromTheDatabases)
{
    EXPECT_EQ(userName(0), "root");
    EXPECT_EQ(groupName(0), "root");
    // Ids far above any the system hands out have no entry.
    EXPECT_EQ(userName(3'999'999'999u), std::nullopt);
    EXPECT_EQ(groupName(3'999'999'999u), std::nullopt);
}
