// Descriptor-relative removal and recovery on real folders, with openat2
// and with the O_NOFOLLOW walks that stand in for it.

#include "platform/Clock.h"
#include "platform/FileTreeWalk.h"
#include "platform/SecureFs.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace brackwyn::platform {
namespace {

using testing::TempDir;
using Cause = SecureFs::TreeRemovalError::Cause;

using brackwyn::testing::exists;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The errno of a failed open, 0 for a success.
int errorOf(const std::expected<SecureFs::OpenedFolder, int>& opened) { return opened ? 0 : opened.error(); }

// Runs each test once with openat2 and once with the walks without it.
class SecureFsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { SecureFs::setOpenat2Allowed(GetParam()); }
    void TearDown() override { SecureFs::setOpenat2Allowed(true); }
    TempDir temp;
};

INSTANTIATE_TEST_SUITE_P(Openat2, SecureFsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

TEST_P(SecureFsTest, RemoveTreeAtNeverFollowsALink)
{
    const std::string outside = temp.mkdir("outside");
    writeText(outside + "/keep", "k");
    temp.write("item/a/b/c/file", "x");
    ASSERT_EQ(::symlink(outside.c_str(), temp.file("item/a/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(temp.file("item/a/fifo").c_str(), 0600), 0);
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
    ASSERT_TRUE(parent) << parent.error();

    EXPECT_TRUE(SecureFs::removeTreeAt(parent->fd.get(), "item"));
    EXPECT_FALSE(exists(temp.file("item")));
    EXPECT_TRUE(exists(outside + "/keep"));

    // A link as the item itself: the link goes.
    ASSERT_EQ(::symlink(outside.c_str(), temp.file("top-link").c_str()), 0);
    EXPECT_TRUE(SecureFs::removeTreeAt(parent->fd.get(), "top-link"));
    EXPECT_FALSE(exists(temp.file("top-link")));
    EXPECT_TRUE(exists(outside + "/keep"));
}

TEST_P(SecureFsTest, RemoveTreeAtRefusesAnotherObjectThanExpected)
{
    temp.write("item/file", "x");
    temp.write("other", "y");
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
    ASSERT_TRUE(parent);
    const auto other = SecureFs::entryAt(parent->fd.get(), "other");
    ASSERT_TRUE(other);
    EXPECT_EQ(SecureFs::removeTreeAt(parent->fd.get(), "item", other->identity),
              std::unexpected(SecureFs::TreeRemovalError{EBUSY, false, Cause::changed, {}, false}));
    EXPECT_TRUE(exists(temp.file("item/file")));
    EXPECT_EQ(SecureFs::removeTreeAt(parent->fd.get(), "missing"),
              std::unexpected(SecureFs::TreeRemovalError{ENOENT, false, Cause::error, {}, false}));
}

// A stop ends a removal at the next entry, whatever is left of the item.
TEST_P(SecureFsTest, RemoveTreeAtStopsAtTheNextEntry)
{
    temp.write("stop/a/b", "x");
    temp.write("stop/c", "x");
    temp.write("stop/d", "x");
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
    ASSERT_TRUE(parent);
    int looks = 0;
    const auto stopped =
        SecureFs::removeTreeAt(parent->fd.get(), "stop", std::nullopt, [&] { return ++looks > 2; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().cause, Cause::stopped);
    EXPECT_EQ(stopped.error().code, ECANCELED);
    EXPECT_EQ(looks, 3);
    EXPECT_TRUE(exists(temp.file("stop")));
}

// Something writes into a folder as fast as the removal empties it (here a
// new file for every entry the removal looks at): the folder is listed
// again a bounded number of times, then the removal gives up and says so.
// It runs in a child with a time limit, as an endless removal would hang.
TEST_P(SecureFsTest, RemoveTreeAtEndsWhereAFolderKeepsFilling)
{
    struct statfs fs {};
    ASSERT_EQ(::statfs(temp.path().c_str(), &fs), 0);
    // There a new entry always lands after the listing's position: one
    // listing never ends while something keeps writing, and only a stop
    // ends the removal.
    if (fs.f_type == TMPFS_MAGIC || fs.f_type == BTRFS_SUPER_MAGIC)
        GTEST_SKIP() << "this file system lists a folder in the order its entries were made";
    temp.write("item/sub/seed", "x");
    temp.write("item/other", "x");
    const std::string sub = temp.file("item/sub");
    const auto result = testing::runInChild(
        [&]() -> std::string {
            ::alarm(60);
            std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
            if (!parent) return "open failed";
            int written = 0;
            const auto removed = SecureFs::removeTreeAt(parent->fd.get(), "item", std::nullopt, [&] {
                if (exists(sub)) writeText(sub + "/w" + std::to_string(written++), "x");
                return false;
            });
            if (removed) return "removed although it kept filling";
            if (removed.error().cause != Cause::keepsFilling || removed.error().code != ENOTEMPTY)
                return "cause " + std::to_string(static_cast<int>(removed.error().cause));
            if (removed.error().folder != "sub") return "folder " + removed.error().folder;
            if (!removed.error().removedSome) return "nothing removed";
            return {};
        },
        false);
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(result.exitCode, 0);
}

// Something writes into a folder faster than it is emptied: the listing
// passes alone let the removal run on for as long as the writes outgrow
// each pass (for ever where one listing never reaches its end), so it is
// bounded in time too. Time is a manual clock moved 10 ms per entry; the
// writer writes at a given pace between entries and stops after 20,000
// files. A tmpfs lists in the order entries were made, so each pass meets
// what was written during it. A large folder that nothing writes into is
// removed whatever the time, and so is one an occasional write reaches.
TEST(SecureFsFilling, ARemovalEndsOnTimeWhereAFolderFillsAsFastAsItEmpties)
{
    using namespace std::chrono_literals;
    struct Row {
        std::string name;
        int seeds;     // files in "sub" before the removal
        int every;     // the writer writes before every `every`-th entry, 0: never
        int perWrite;  // files each time
        bool keepsFilling;
    };
    const std::vector<Row> rows{
        {"untouched", 3000, 0, 0, false},
        {"written now and then", 3000, 10, 1, false},
        {"filled as fast as emptied", 10, 1, 2, true},
    };
    TempDir temp;
    const std::string memory = temp.mkdir("memory");
    const auto result = brackwyn::testing::runInChild(
        [&]() -> std::string {
            ::alarm(120);
            brackwyn::testing::enterPrivateMountNamespace();
            if (::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=64m") != 0)
                brackwyn::testing::skipChild("mounting a tmpfs refused");
            std::string wrong;
            for (const Row& row : rows) {
                const std::string item = memory + "/item";
                const std::string sub = item + "/sub";
                if (::mkdir(item.c_str(), 0755) != 0 || ::mkdir(sub.c_str(), 0755) != 0) return "mkdir";
                writeText(item + "/other", "x");
                for (int i = 0; i < row.seeds; ++i) writeText(sub + "/s" + std::to_string(i), "x");
                std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(memory);
                if (!parent) return "open failed";
                ManualClock clock;
                int looks = 0;
                int written = 0;
                const auto removed = SecureFs::removeTreeAt(
                    parent->fd.get(), "item", std::nullopt,
                    [&] {
                        clock.advance(10ms);
                        if (row.every > 0 && ++looks % row.every == 0 && written < 20000 && exists(sub))
                            for (int k = 0; k < row.perWrite; ++k) writeText(sub + "/w" + std::to_string(written++), "x");
                        return false;
                    },
                    &clock);
                if (!row.keepsFilling) {
                    if (!removed) wrong += row.name + ": not removed, cause " +
                                           std::to_string(static_cast<int>(removed.error().cause)) + "\n";
                    continue;
                }
                if (removed) {
                    wrong += row.name + ": removed after " + std::to_string(written) + " files were written\n";
                    continue;
                }
                if (removed.error().cause != Cause::keepsFilling || removed.error().code != ENOTEMPTY)
                    wrong += row.name + ": cause " + std::to_string(static_cast<int>(removed.error().cause)) + "\n";
                if (removed.error().folder != "sub") wrong += row.name + ": folder " + removed.error().folder + "\n";
                // Given up soon after the grace and one window, not after
                // the writer stopped.
                if (written > 1000) wrong += row.name + ": went on while " + std::to_string(written) + " were written\n";
                if (!SecureFs::removeTreeAt(parent->fd.get(), "item")) wrong += row.name + ": left over\n";
            }
            return wrong;
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no private tmpfs here";
    EXPECT_EQ(result.exitCode, 0);
}

// Deeper than the descriptors it keeps: ancestors are opened again by name.
TEST_P(SecureFsTest, RemoveTreeAtGoesDeeperThanItsOpenFolders)
{
    std::string relative = "deep";
    for (std::size_t level = 0; level < 3 * SecureFs::maximumOpenFolders; ++level) {
        relative += "/d";
        if (level % 40 == 0) temp.write(relative + "/file", "x");
    }
    temp.mkdir(relative);
    temp.write("deep/sibling/file", "x");
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
    ASSERT_TRUE(parent);
    EXPECT_TRUE(SecureFs::removeTreeAt(parent->fd.get(), "deep"));
    EXPECT_FALSE(exists(temp.file("deep")));
}

TEST_P(SecureFsTest, OpenBeneathRefusesLinksAndEscapes)
{
    temp.write("root/a/b/file", "x");
    temp.mkdir("outside");
    ASSERT_EQ(::symlink(temp.file("outside").c_str(), temp.file("root/a/link").c_str()), 0);
    std::expected<SecureFs::OpenedFolder, int> root = SecureFs::openFolder(temp.file("root"));
    ASSERT_TRUE(root);
    const auto errorOf = [&](const char* relative) {
        const std::expected<UniqueFd, int> fd = SecureFs::openBeneath(root->fd.get(), relative);
        return fd ? 0 : fd.error();
    };
    EXPECT_EQ(errorOf("a/b"), 0);
    EXPECT_EQ(errorOf("a/link"), ELOOP);
    EXPECT_EQ(errorOf("a/link/x"), ELOOP);
    EXPECT_EQ(errorOf("a/missing"), ENOENT);
    EXPECT_EQ(errorOf("a/b/file"), ENOTDIR);
    EXPECT_EQ(errorOf("a/../a"), EINVAL);
    EXPECT_EQ(errorOf("/tmp"), EINVAL);
    EXPECT_EQ(errorOf(""), EINVAL);
}

// Descriptors this process has open now.
int openDescriptors()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (::readdir(dir)) ++count;
    ::closedir(dir);
    return count - 3;  // ".", ".." and the listing's own
}

TEST_P(SecureFsTest, AWalkHoldsTwoDescriptorsAtAnyDepth)
{
    std::string relative = "tree";
    for (int level = 0; level < 300; ++level) {
        relative += "/d";
        if (level % 50 == 0) temp.write(relative + "/file", "x");
    }
    temp.mkdir(relative);
    const int before = openDescriptors();
    int most = before;
    int entries = 0;
    const auto walked = FileTreeWalk::walk(temp.file("tree"), [&](const FileTreeWalk::Item&) {
        ++entries;
        most = std::max(most, openDescriptors());
        return FileTreeWalk::Step::proceed;
    });
    ASSERT_TRUE(walked);
    EXPECT_EQ(entries, 300 + 6);
    EXPECT_LE(most - before, 2);
    EXPECT_EQ(openDescriptors(), before);
}

// A link that anyone could have put there is not followed on the way to a
// folder; one only root could have put there is.
TEST_P(SecureFsTest, OpenFolderFollowsOnlyTheSystemsLinks)
{
    const std::string real = temp.mkdir("real");
    const std::string open = temp.mkdir("open");
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(real.c_str(), (open + "/link").c_str()), 0);
    EXPECT_EQ(errorOf(SecureFs::openFolder(open + "/link")), ELOOP);
    EXPECT_EQ(errorOf(SecureFs::openFolder(open + "/link/")), ELOOP);

    ASSERT_EQ(::symlink("real", temp.file("layout").c_str()), 0);
    std::expected<SecureFs::OpenedFolder, int> viaLayout = SecureFs::openFolder(temp.file("layout"));
    if (::geteuid() == 0) {
        ASSERT_TRUE(viaLayout) << viaLayout.error();
        EXPECT_EQ(viaLayout->path, real);
        EXPECT_TRUE(SecureFs::isFolderAt(viaLayout->fd.get(), real));
        EXPECT_FALSE(SecureFs::isFolderAt(viaLayout->fd.get(), open));
    } else {
        EXPECT_EQ(errorOf(viaLayout), ELOOP);
    }
    EXPECT_EQ(errorOf(SecureFs::openFolder(temp.file("missing"))), ENOENT);
    EXPECT_EQ(errorOf(SecureFs::openFolder("relative/path")), EINVAL);
}

// The recovery routine with a road's own sentences, rule by rule.
TEST_P(SecureFsTest, RestoreFromIsolationGivesTheFirstRuleThatApplies)
{
    using Outcome = SecureFs::Recovery::Outcome;
    const SecureFs::RecoverySentences sentences{
        "gone", "uncheckable", "different", "restored",
        [](std::string_view name) { return "as " + std::string(name); },
        [](std::string_view parent, std::string_view temporary) {
            return "at " + std::string(parent) + "/" + std::string(temporary);
        }};
    std::expected<SecureFs::OpenedFolder, int> parent = SecureFs::openFolder(temp.path());
    ASSERT_TRUE(parent);
    const int fd = parent->fd.get();
    const auto isolate = [&](const std::string& name, const std::string& temporary) {
        writeText(temp.file(name), name);
        const auto entry = SecureFs::entryAt(fd, name);
        EXPECT_TRUE(SecureFs::renameNoReplace(fd, name, fd, temporary));
        return SecureFs::IsolatedItem{fd, temp.path(), name, temporary, entry ? entry->identity : SecureFs::Identity{}};
    };
    const SecureFs::UuidSource uuids = [] { return std::string("ABCDEF12-0000-4000-8000-000000000000"); };

    SecureFs::IsolatedItem back = isolate("a", ".tmp-a");
    EXPECT_EQ(SecureFs::restoreFromIsolation(back, sentences, uuids).outcome, Outcome::restored);
    EXPECT_TRUE(exists(temp.file("a")));

    SecureFs::IsolatedItem taken = isolate("b", ".tmp-b");
    writeText(temp.file("b"), "newcomer");
    const SecureFs::Recovery restoredAs = SecureFs::restoreFromIsolation(taken, sentences, uuids);
    EXPECT_EQ(restoredAs.sentence, "as b (Restored ABCDEF12)");
    EXPECT_EQ(restoredAs.nameInFolder, "b (Restored ABCDEF12)");

    SecureFs::IsolatedItem both = isolate("c", ".tmp-c");
    writeText(temp.file("c"), "newcomer");
    writeText(temp.file("c (Restored ABCDEF12)"), "newcomer");
    EXPECT_EQ(SecureFs::restoreFromIsolation(both, sentences, uuids).sentence, "at " + temp.path() + "/.tmp-c");
    EXPECT_TRUE(exists(temp.file(".tmp-c")));

    SecureFs::IsolatedItem swapped = isolate("d", ".tmp-d");
    // Made before the old one goes, so it cannot reuse its inode.
    writeText(temp.file(".another"), "another");
    ASSERT_EQ(::rename(temp.file(".another").c_str(), temp.file(".tmp-d").c_str()), 0);
    EXPECT_EQ(SecureFs::restoreFromIsolation(swapped, sentences, uuids).outcome, Outcome::differentItem);
    EXPECT_FALSE(exists(temp.file("d")));

    SecureFs::IsolatedItem vanished = isolate("e", ".tmp-e");
    ASSERT_EQ(::unlink(temp.file(".tmp-e").c_str()), 0);
    EXPECT_EQ(SecureFs::restoreFromIsolation(vanished, sentences, uuids).sentence, "gone");
}

TEST(SecureFs, RandomUuidsAreUpperCaseAndFresh)
{
    const std::string a = SecureFs::randomUuid();
    ASSERT_EQ(a.size(), 36u);
    for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[dash], '-');
    for (const char c : a) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << a;
    EXPECT_NE(a, SecureFs::randomUuid());
    EXPECT_EQ(SecureFs::restoreName("Report.pdf", a), "Report.pdf (Restored " + a.substr(0, 8) + ")");
}

}  // namespace
}  // namespace brackwyn::platform
