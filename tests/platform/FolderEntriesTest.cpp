// Listing an open folder through a descriptor of its own, on real folders.

#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brackwyn::platform {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderEntries, ListsAnOpenFolderWholeEveryTimeAndLeavesItsDescriptorOpen)
{
    testing::TempDir dir;
    dir.write("a.txt", "a");
    dir.write("b.desktop", "b");
    dir.write("sub/inner", "c");
    ASSERT_EQ(::symlink("sub", dir.file("link").c_str()), 0);
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const std::vector<std::string> all{"a.txt", "b.desktop", "link", "sub"};
    // A second listing through the same descriptor starts from the first
    // entry again, and the descriptor is still the caller's to use.
    EXPECT_EQ(sorted(entryNames(folder.get())), all);
    EXPECT_EQ(sorted(entryNames(folder.get())), all);
    struct stat st {};
    EXPECT_EQ(::fstat(folder.get(), &st), 0);
    EXPECT_EQ(entryNames(folder.get(), 2).size(), 2u);
    EXPECT_TRUE(entryNames(folder.get(), 0).empty());

    // Only a real folder is a sub-folder: not the link to one, not a file,
    // not what is not there.
    EXPECT_TRUE(isSubfolderAt(folder.get(), "sub"));
    for (const char* name : {"link", "a.txt", "missing"}) EXPECT_FALSE(isSubfolderAt(folder.get(), name)) << name;

    // What is not a listable folder lists nothing.
    const UniqueFd file(::open(dir.file("a.txt").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(entryNames(file.get()).empty());
    EXPECT_TRUE(entryNames(-1).empty());
}

}  // namespace
}  // namespace brackwyn::platform
