// The Trash service listing a real Trash measured as the application
// measures it: allocated blocks, a link as itself, a file with several links
// once per entry, and an entry it may not read without a size.

#include "removal/TrashService.h"
#include "services/AllocatedSizeCalculator.h"
#include "support/AllocatedBytes.h"
#include "support/ChildProcess.h"
#include "support/ForkServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace brackwyn {
namespace {

using testing::blocksOf;

void writeBytes(const std::string& path, std::size_t count)
{
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

std::map<std::string, TrashItem> byName(const std::vector<TrashItem>& items)
{
    std::map<std::string, TrashItem> named;
    for (const TrashItem& item : items) named.emplace(item.name, item);
    return named;
}

TEST(TrashListing, EntriesAreMeasuredAsTheApplicationMeasures)
{
    testing::TempDir temp;
    const std::string files = temp.mkdir("Trash/files");
    temp.mkdir("Trash/info");
    const std::string folder = temp.mkdir("Trash/files/folder");
    writeBytes(folder + "/a", 10000);
    temp.mkdir("Trash/files/folder/sub");
    writeBytes(folder + "/sub/b", 5000);
    // Two names of one file inside one entry count once; the same file in
    // another entry counts there again.
    ASSERT_EQ(::link((folder + "/a").c_str(), (folder + "/sub/a-again").c_str()), 0);
    const std::string other = temp.mkdir("Trash/files/other");
    ASSERT_EQ(::link((folder + "/a").c_str(), (other + "/a-elsewhere").c_str()), 0);
    const std::string big = files + "/big";
    writeBytes(big, 100000);
    const std::string link = files + "/link";
    ASSERT_EQ(::symlink(big.c_str(), link.c_str()), 0);

    const TrashService service(files, AllocatedSizeCalculator::measuredBytes);
    const auto items = service.listItems();
    ASSERT_TRUE(items);
    const auto named = byName(*items);
    ASSERT_EQ(named.size(), 4u);
    EXPECT_EQ(named.at("big").size, blocksOf(big));
    EXPECT_EQ(named.at("folder").size, blocksOf(folder + "/a") + blocksOf(folder + "/sub/b"));
    EXPECT_TRUE(named.at("folder").isDirectory);
    EXPECT_EQ(named.at("other").size, blocksOf(folder + "/a"));
    EXPECT_EQ(named.at("link").size, blocksOf(link));
    EXPECT_FALSE(named.at("link").isDirectory);
    // Largest first.
    for (std::size_t i = 1; i < items->size(); ++i)
        EXPECT_GE((*items)[i - 1].size.value_or(0), (*items)[i].size.value_or(0));
}

// Run as "nobody" in `base`, a folder of its own.
std::string checkUnreadableEntry(const std::string& base)
{
    const std::string files = base + "/files";
    for (const std::string& folder : {files, files + "/closed", files + "/closed/inner", files + "/open"})
        if (::mkdir(folder.c_str(), 0700) != 0) return "mkdir " + folder;
    writeBytes(files + "/closed/inner/f", 50000);
    writeBytes(files + "/open/f", 3000);
    if (::chmod((files + "/closed/inner").c_str(), 0) != 0) return "chmod";
    const auto items = TrashService(files, AllocatedSizeCalculator::measuredBytes).listItems();
    ::chmod((files + "/closed/inner").c_str(), 0700);
    if (!items || items->size() != 2) return "not listed";
    if ((*items)[0].name != "open" || !(*items)[0].size) return "the readable entry comes first, measured";
    if ((*items)[1].name != "closed" || (*items)[1].size) return "the closed entry has a size";
    if (!(*items)[1].isDirectory) return "the closed entry is no folder";
    return {};
}

TEST(TrashListing, AnEntryThatCannotBeReadIsListedWithoutASize)
{
    testing::TempDir temp;
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string base = temp.mkdir("nobody");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(base.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    // The listing measures on threads, which a fork of this threaded program
    // must not start: the check runs in a child of the fork server.
    const auto result = testing::runForkedAsNobody(checkUnreadableEntry, base);
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

}  // namespace
}  // namespace brackwyn
