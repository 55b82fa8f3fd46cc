#include "platform/SandboxEnvironment.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>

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
    EXPECT_EQ(SandboxEnvironment::detect(dir.mkdir("odd")), SandboxState::unknown);
    EXPECT_EQ(sandboxStateFromRaw("enabled"), SandboxState::enabled);
    EXPECT_EQ(sandboxStateFromRaw("Enabled"), std::nullopt);
}

TEST(System, UniqueFdClosesOnEveryPath)
{
    brackwyn::testing::TempDir dir;
    int raw = -1;
    {
        UniqueFd fd(::open(dir.write("f", "x").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        raw = fd.get();
        UniqueFd moved = std::move(fd);
        EXPECT_FALSE(fd);
        EXPECT_EQ(moved.get(), raw);
    }
    struct stat st {};
    EXPECT_EQ(::fstat(raw, &st), -1);
}
