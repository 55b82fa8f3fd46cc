/*
 * Checks DataDirectory against real files, links, pipes and processes inside temporary folders.
 * The tests follow the life of a data folder: its root is resolved from an argument or the
 * environment, prepare() makes the folders private, acquireLock() claims them, and the sentinel
 * and tree files inside scan/ are then counted, set aside or erased. Tests plant files by relative
 * name through TempDir and look for them through the path getters, so both spellings must agree.
 * Where waiting or exact timestamps matter, a manual clock is handed to the object.
 */
#include "persistence/DataDirectory.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>
#include <utility>

namespace brackwyn {
namespace {

using testing::TempDir;

using brackwyn::testing::exists;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask keeps
// the permission, setuid, setgid and sticky bits and drops the file type: a private folder's
// 040700 comes back as 0700. A path that can't be read leaves the zeroed struct and gives 0, which
// matches no mode expected here.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

using brackwyn::testing::readBytes;

using testing::ScopedEnv;

// Walks down the order of precedence: a root given to the constructor, then BRACKWYN_DATA_DIR as
// it stands, then XDG_DATA_HOME with /Brackwyn added. An empty BRACKWYN_DATA_DIR counts as unset.
TEST(DataDirectoryLocation, GivenRootThenEnvironmentThenXDGDataHome)
{
    TempDir tmp;
    // Set for the whole test so that the fallback resolves inside the temporary folder and not in
    // the home of whoever runs the tests.
    ScopedEnv xdg("XDG_DATA_HOME", tmp.path().c_str());
    {
        ScopedEnv env("BRACKWYN_DATA_DIR", "/tmp/x");
        EXPECT_EQ(DataDirectory().rootPath(), "/tmp/x") << "nothing is appended to the variable's folder";
        EXPECT_EQ(DataDirectory(std::string("/given")).rootPath(), "/given") << "a given root wins";
    }
    {
        ScopedEnv env("BRACKWYN_DATA_DIR", "");
        EXPECT_EQ(DataDirectory().rootPath(), tmp.path() + "/Brackwyn");
    }
    {
        // A relative value is made absolute against the working directory, so the root doesn't
        // shift if the process changes directory later.
        ScopedEnv env("BRACKWYN_DATA_DIR", "relative/data");
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(DataDirectory().rootPath(), std::string(cwd) + "/relative/data");
    }
    const DataDirectory d(tmp.path() + "/data/");
    EXPECT_EQ(d.rootPath(), tmp.path() + "/data");
    EXPECT_EQ(d.scanPath(), tmp.path() + "/data/scan");
    EXPECT_EQ(d.databasePath(), tmp.path() + "/data/brackwyn.sqlite");
    EXPECT_EQ(d.lockPath(), tmp.path() + "/data/brackwyn.lock");
    EXPECT_EQ(d.currentTreePath(), tmp.path() + "/data/scan/current.tree");
    EXPECT_EQ(d.tmpTreePath(), tmp.path() + "/data/scan/current.tree.tmp");
    EXPECT_EQ(d.loadingSentinelPath(), tmp.path() + "/data/scan/current.tree.loading");
    EXPECT_EQ(d.quarantinedTreePath(), tmp.path() + "/data/scan/current.tree.quarantined");
    EXPECT_FALSE(exists(d.rootPath())) << "resolving creates nothing";
}

TEST(DataDirectoryPrepare, CreatesPrivateFoldersAndTightensExistingOnes)
{
    TempDir tmp;
    const std::string root = tmp.file("a/b/data");
    DataDirectory fresh(root);
    ASSERT_TRUE(fresh.prepare().has_value());
    EXPECT_EQ(modeOf(root), 0700u);
    EXPECT_EQ(modeOf(root + "/scan"), 0700u);

    // Both folders are set to 0755 by hand, so that a strict umask can't make them private
    // beforehand and hide a missing chmod.
    const std::string open = tmp.mkdir("open/scan");
    ::chmod(tmp.file("open").c_str(), 0755);
    ::chmod(open.c_str(), 0755);
    DataDirectory existing(tmp.file("open"));
    ASSERT_TRUE(existing.prepare().has_value());
    EXPECT_EQ(modeOf(tmp.file("open")), 0700u);
    EXPECT_EQ(modeOf(open), 0700u);

    char value[16] = {};
    const ssize_t n = ::getxattr(open.c_str(), DataDirectory::backupAttribute, value, sizeof value);
    if (n >= 0) {
        EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), "false");
    } else {
        // A missing attribute on a file system that supports them gives ENODATA, so this branch
        // also fails if prepare() leaves out the mark.
        EXPECT_EQ(errno, ENOTSUP) << "only a file system without user attributes may refuse the mark";
    }
}

TEST(DataDirectoryPrepare, ALinkOfThePersonsOwnLeadsToTheDataFolder)
{
    TempDir tmp;
    const std::string target = tmp.mkdir("elsewhere");
    ::chmod(target.c_str(), 0755);
    ASSERT_EQ(::symlink(target.c_str(), tmp.file("data").c_str()), 0);
    DataDirectory d(tmp.file("data"));
    // The constructor already resolves the final link, before prepare() has run, so the paths
    // derived from the root name the target too.
    EXPECT_EQ(d.rootPath(), target) << "the folder is named by its real path";
    EXPECT_EQ(d.databasePath(), target + "/brackwyn.sqlite");
    ASSERT_TRUE(d.prepare().has_value());
    EXPECT_EQ(modeOf(target), 0700u) << "it is the data folder, and as private";
    EXPECT_TRUE(exists(target + "/scan"));
}

// Links above the data folder are followed only where the person or root
// made them in folders no one else may write; any other could lead the
// person's data into someone else's hands, and nothing is made through it.
TEST(DataDirectoryPrepare, RefusesALinkAboveItThatSomeoneElseCouldHaveMade)
{
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& folder, const std::string& link)> plant;
    };
    const Case cases[] = {
        {"a link in a folder others may write", false,
         [](const std::string& folder, const std::string&) { ::chmod(folder.c_str(), 0777); }},
        {"a link of another user's", true,
         [](const std::string&, const std::string& link) { ASSERT_EQ(::lchown(link.c_str(), 4242, 4242), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            // GTEST_SKIP returns from the whole test, not just this round, so a case that needs
            // root has to stay last or it would take later ones with it.
            GTEST_SKIP() << "only root can give a link to another user";
        }
        TempDir tmp;
        const std::string target = tmp.mkdir("elsewhere");
        ::chmod(target.c_str(), 0755);
        const std::string folder = tmp.mkdir("home/.local");
        const std::string link = folder + "/share";
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        c.plant(folder, link);

        // The link is a middle part of the path here, not the data folder itself as in the test
        // before. Following it would create Brackwyn inside target.
        DataDirectory d(link + "/Brackwyn");
        const auto result = d.prepare();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, ELOOP);
        EXPECT_EQ(result.error().description(), "A symbolic link on the way to " + link +
                                                    "/Brackwyn isn't yours or lies in a folder others can change");
        EXPECT_FALSE(exists(target + "/Brackwyn")) << "nothing was made through the link";
        EXPECT_EQ(modeOf(target), 0755u);
    }
}

TEST(DataDirectoryPrepare, FailsWhenTheFolderCannotBeMade)
{
    TempDir tmp;
    tmp.write("file", "x");
    DataDirectory d(tmp.file("file"));
    const auto result = d.prepare();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, ENOTDIR);
}

// The leftover meets prepare() twice, and only the lock differs between the two calls. An instance
// therefore has to take the lock first and call prepare() after it for the cleanup to happen.
TEST(DataDirectoryPrepare, RemovesALeftoverTemporaryTreeOnlyWhileHoldingTheLock)
{
    TempDir tmp;
    DataDirectory d(tmp.path());
    ASSERT_TRUE(d.prepare().has_value());
    tmp.write("scan/current.tree.tmp", "half");
    ASSERT_TRUE(d.prepare().has_value());
    EXPECT_TRUE(exists(d.tmpTreePath())) << "without the lock it may be another instance's save";
    ASSERT_TRUE(d.acquireLock(1.0));
    ASSERT_TRUE(d.prepare().has_value());
    EXPECT_FALSE(exists(d.tmpTreePath()));
}

// The wait runs on the object's clock: a manual one moves through the
// second of tries without a real second passing.
TEST(DataDirectoryLock, SecondHolderGivesUpAfterAboutOneSecond)
{
    TempDir tmp;
    platform::ManualClock clock;
    // Both objects live in one process and still exclude each other, so the lock belongs to the
    // object that took it and not to the process as a whole.
    DataDirectory first(tmp.path(), clock);
    DataDirectory second(tmp.path(), clock);
    ASSERT_TRUE(first.acquireLock(1.0));
    EXPECT_EQ(modeOf(first.lockPath()), 0600u);
    const auto start = clock.monotonicNow();
    EXPECT_TRUE(first.acquireLock(1.0)) << "the holder gets it again at once";
    EXPECT_EQ(clock.monotonicNow(), start);

    EXPECT_FALSE(second.acquireLock(1.0));
    const std::chrono::duration<double> waited = clock.monotonicNow() - start;
    EXPECT_GE(waited.count(), 1.0);
    // Steps of 100 ms reach the limit at 1.0 s. The bound leaves room for one extra step, 1.1 s,
    // and fails on a second one at 1.2 s.
    EXPECT_LT(waited.count(), 1.15) << "gives up after about a second of 100 ms tries, not later";
    EXPECT_FALSE(second.holdsLock());

    first.releaseLock();
    EXPECT_TRUE(second.acquireLock(0));
    EXPECT_TRUE(exists(first.lockPath())) << "the lock file is never removed";
}

// The child holds the lock until its end of the release pipe closes. Each
// side closes the pipe ends it does not use at once, so a child that dies
// early reads as an end of file here instead of a wait for ever, and the
// child ends with the test even if the test fails first.
TEST(DataDirectoryLock, AnotherProcessHoldingTheLockIsSeen)
{
    TempDir tmp;
    platform::ManualClock clock;
    DataDirectory d(tmp.path(), clock);
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::string lockPath = d.lockPath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // From here to _exit the child uses plain system calls. Leaving through _exit skips
    // destructors and the test framework, so the child runs none of the parent's cleanup and
    // reports no results of its own.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        // One byte reports the outcome: 'y' is sent only after flock has granted the lock, so the
        // parent can't try too early.
        const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
        (void)::write(ready[1], &ok, 1);
        char c;
        (void)::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // Lets the child go and waits for it, also when an assertion below
    // returns early.
    auto letGo = [&, done = false]() mutable {
        // letGo runs once by hand and again from AtExit. The flag makes the second call return at
        // once, as a repeated close could hit a descriptor number that has since been reused.
        if (std::exchange(done, true)) return;
        ::close(release[1]);
        ::waitpid(child, nullptr, 0);
    };
    struct AtExit {
        // A reference, because a copied closure would carry its own done flag and do the work
        // twice.
        decltype(letGo)& run;
        ~AtExit() { run(); }
    } atExit{letGo};

    char ok = 0;
    const ssize_t got = ::read(ready[0], &ok, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "the child ended without taking the lock";
    ASSERT_EQ(ok, 'y');
    EXPECT_FALSE(d.acquireLock(0.3));
    // The waitpid inside makes sure the child is gone, and its lock with it, before the next try.
    letGo();
    EXPECT_TRUE(d.acquireLock(1.0)) << "the lock ends with the process";
}

TEST(DataDirectoryLock, RefusesALinkAsTheLockFile)
{
    TempDir tmp;
    // The link dangles on purpose: opening it with O_CREAT and following it would create victim,
    // which the last check would catch.
    ASSERT_EQ(::symlink(tmp.file("victim").c_str(), tmp.file("brackwyn.lock").c_str()), 0);
    DataDirectory d(tmp.path());
    EXPECT_FALSE(d.acquireLock(0));
    EXPECT_FALSE(exists(tmp.file("victim")));
}

struct SentinelCase {
    const char* name;
    std::optional<std::string> before;  // file content, absent: no file
    std::uint64_t generation;
    std::int64_t expectedCount;
};

// recordLoadAttempt() reads the old sentinel, decides whether its count carries on, and writes the
// result. With count 2 for generation 7, recording 7 gives 3 and recording 8 gives 1. An old
// sentinel without a generation carries on under any new one, so 2 becomes 3. Damage stands for
// one earlier attempt and gives 1 + 1 = 2, whatever number the file held.
TEST(DataDirectorySentinel, CountsRunsPerGeneration)
{
    const std::vector<SentinelCase> cases{
        {"no sentinel", std::nullopt, 7, 1},
        {"same generation", R"({"count": 2, "generation": 7, "lastAttemptAt": 5})", 7, 3},
        {"other generation starts again", R"({"count": 2, "generation": 7, "lastAttemptAt": 5})", 8, 1},
        {"keys in any order", R"({"lastAttemptAt": 1.5, "generation": 7, "count": 4})", 7, 5},
        {"no generation counts on", R"({"count": 2, "lastAttemptAt": 5})", 9, 3},
        {"null generation counts on", R"({"count": 2, "generation": null, "lastAttemptAt": 5})", 9, 3},
        {"not JSON counts as one", "garbage", 5, 2},
        {"empty file counts as one", "", 5, 2},
        {"fractional count is damage", R"({"count": 2.5, "generation": 5, "lastAttemptAt": 5})", 5, 2},
        {"missing time is damage", R"({"count": 4, "generation": 5})", 5, 2},
        {"negative generation is damage", R"({"count": 4, "generation": -5, "lastAttemptAt": 1})", 5, 2},
        // Taken at its word, a count below zero would keep the guard from
        // ever reaching its threshold.
        {"negative count is damage", R"({"count": -100, "generation": 5, "lastAttemptAt": 1})", 5, 2},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        platform::ManualClock clock;
        DataDirectory d(tmp.path(), clock);
        ASSERT_TRUE(d.prepare().has_value());
        if (c.before) tmp.write("scan/current.tree.loading", *c.before);
        const auto written = d.recordLoadAttempt(c.generation);
        ASSERT_TRUE(written.has_value()) << c.name;
        EXPECT_EQ(written->count, c.expectedCount) << c.name;
        EXPECT_EQ(written->generation, c.generation) << c.name;
        EXPECT_EQ(written->lastAttemptAt, 1'700'000'000.0) << c.name;
        EXPECT_EQ(d.readLoadAttempts(), written) << c.name << ": what was written reads back";
        EXPECT_EQ(modeOf(d.loadingSentinelPath()), 0600u) << c.name;
    }
}

TEST(DataDirectorySentinel, FileFormatAndDamage)
{
    TempDir tmp;
    DataDirectory d(tmp.path());
    ASSERT_TRUE(d.prepare().has_value());
    EXPECT_EQ(d.readLoadAttempts(), std::nullopt);
    EXPECT_FALSE(d.hasLoadingSentinel());

    tmp.write("scan/current.tree.loading", "not json");
    EXPECT_EQ(d.readLoadAttempts(), (DataDirectory::LoadAttempts{1, std::nullopt, 0}));
    EXPECT_TRUE(d.hasLoadingSentinel());
    d.clearLoadAttempts();
    EXPECT_FALSE(d.hasLoadingSentinel());

    // The generation is 2^63 - 1. A double holds all whole numbers exactly only up to 2^53, so a
    // decoder that went through one would give back 2^63 and fail the comparison below.
    const DataDirectory::LoadAttempts big{3, 9'223'372'036'854'775'807ull, 1700000000.25};
    EXPECT_EQ(DataDirectory::encodeLoadAttempts(big),
              R"({"count":3,"generation":9223372036854775807,"lastAttemptAt":1700000000.25})");
    EXPECT_EQ(DataDirectory::decodeLoadAttempts(DataDirectory::encodeLoadAttempts(big)), big)
        << "large generations survive exactly";
    EXPECT_EQ(DataDirectory::encodeLoadAttempts({1, std::nullopt, 0}), R"({"count":1,"lastAttemptAt":0})");
}

// A FIFO in the sentinel's place must not hold the launch: it reads at once
// as a damaged sentinel. The read runs beside a deadline; should it block,
// the test fails and opens the FIFO's other end to let it go.
TEST(DataDirectorySentinel, AFifoInItsPlaceReadsAsDamageWithoutWaiting)
{
    TempDir tmp;
    DataDirectory d(tmp.path());
    ASSERT_TRUE(d.prepare().has_value());
    ASSERT_EQ(::mkfifo(d.loadingSentinelPath().c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return d.readLoadAttempts(); });
    const bool answered = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
        // O_NONBLOCK keeps this open from hanging itself: with no reader on the FIFO it fails with
        // ENXIO. With one waiting, open and close give the reader its end of file.
        const int writer = ::open(d.loadingSentinelPath().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // The FIFO has to be let go before this point: get() waits for the reading thread, and so
    // would the destructor of a future from std::async if the test returned early.
    const auto attempts = reading.get();
    ASSERT_TRUE(answered) << "reading the sentinel waited on a FIFO";
    EXPECT_EQ(attempts, (DataDirectory::LoadAttempts{1, std::nullopt, 0}));
    // Recording replaces it with a real sentinel.
    const auto written = d.recordLoadAttempt(4);
    ASSERT_TRUE(written.has_value());
    // The FIFO counted as one attempt without a generation, so recording generation 4 carries on
    // to 2.
    EXPECT_EQ(written->count, 2);
    struct stat st {};
    ASSERT_EQ(::lstat(d.loadingSentinelPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(DataDirectoryTreeFiles, QuarantineSetsTheTreeAsideAndClearsTheRest)
{
    TempDir tmp;
    DataDirectory d(tmp.path());
    ASSERT_TRUE(d.prepare().has_value());
    tmp.write("scan/current.tree.loading", "{}");
    tmp.write("scan/current.tree.tmp", "half");
    // With no current tree there is nothing to set aside, hence nullopt, yet the sentinel and the
    // half-written tree are still cleared.
    EXPECT_EQ(d.quarantineTree(), std::nullopt);
    EXPECT_FALSE(exists(d.loadingSentinelPath()));
    EXPECT_FALSE(exists(d.tmpTreePath()));

    tmp.write("scan/current.tree.quarantined", "older");
    tmp.write("scan/current.tree", "newer");
    EXPECT_EQ(d.quarantineTree(), d.quarantinedTreePath());
    EXPECT_FALSE(exists(d.currentTreePath()));
    EXPECT_EQ(readBytes(d.quarantinedTreePath()), "newer");

    tmp.write("scan/current.tree", "t");
    tmp.write("scan/current.tree.loading", "{}");
    tmp.write("scan/current.tree.tmp", "x");
    d.removeTreeFiles();
    for (const auto& p : {d.currentTreePath(), d.loadingSentinelPath(), d.tmpTreePath()}) EXPECT_FALSE(exists(p)) << p;
    EXPECT_TRUE(exists(d.quarantinedTreePath())) << "the quarantined tree stays";
}

TEST(DataDirectoryTreeFiles, EraseRefusesLinksAndFolders)
{
    TempDir tmp;
    EXPECT_TRUE(DataDirectory(tmp.file("missing")).eraseTreeFiles().has_value());
    DataDirectory d(tmp.path());
    EXPECT_TRUE(d.eraseTreeFiles().has_value()) << "no scan folder: nothing to erase";
    ASSERT_TRUE(d.prepare().has_value());

    const std::string outside = tmp.write("outside", "keep me");
    ASSERT_EQ(::symlink(outside.c_str(), d.currentTreePath().c_str()), 0);
    auto refused = d.eraseTreeFiles();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EINVAL);
    EXPECT_TRUE(exists(d.currentTreePath())) << "the link is left in place";
    EXPECT_EQ(readBytes(outside), "keep me");
    ::unlink(d.currentTreePath().c_str());

    tmp.write("scan/current.tree", "t");
    tmp.write("scan/current.tree.loading", "{}");
    // A folder under the quarantined name shows how far the call gets: the tree and the sentinel
    // go first, then the refusal comes. A failed erase can thus leave the files partly removed.
    tmp.mkdir("scan/current.tree.quarantined");
    refused = d.eraseTreeFiles();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EINVAL);
    EXPECT_FALSE(exists(d.currentTreePath())) << "names before the refusal are gone";
    EXPECT_FALSE(exists(d.loadingSentinelPath()));
    EXPECT_TRUE(exists(d.quarantinedTreePath()));
    ::rmdir(d.quarantinedTreePath().c_str());

    for (const char* name : {"scan/current.tree", "scan/current.tree.loading", "scan/current.tree.tmp",
                             "scan/current.tree.quarantined"})
        tmp.write(name, "x");
    EXPECT_TRUE(d.eraseTreeFiles().has_value());
    for (const auto& p : {d.currentTreePath(), d.loadingSentinelPath(), d.tmpTreePath(), d.quarantinedTreePath()})
        EXPECT_FALSE(exists(p)) << p;
}

}  // namespace
}  // namespace brackwyn
