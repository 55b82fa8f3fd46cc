// Whole-file replacement and the folders it makes: new folders are private,
// folders that exist keep their permissions, links are not followed where a
// step works on a folder itself.

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace brackwyn::platform;
using brackwyn::testing::TempDir;

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(AtomicFile, ReplacesTheFileAndMakesMissingFoldersPrivate)
{
    TempDir tmp;
    const std::string path = tmp.file("a/b/settings.json");
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(readAll(path), "first");
    EXPECT_EQ(modeOf(tmp.file("a")), 0700u);
    EXPECT_EQ(modeOf(tmp.file("a/b")), 0700u);
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    EXPECT_EQ(readAll(path), "second");
    EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);

    // Something other than a folder in the way: nothing is written.
    tmp.write("file", "x");
    EXPECT_FALSE(writeFileAtomically(tmp.file("file/inside.json"), "y"));
    EXPECT_EQ(createFolders(tmp.file("file")).error(), ENOTDIR);
}

// The folder is the person's to set: writing into it changes nothing about
// it, and through a link in its place nothing about the link's target.
TEST(AtomicFile, AFolderThatExistsKeepsItsPermissions)
{
    TempDir tmp;
    const std::string shared = tmp.mkdir("shared");
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    ASSERT_TRUE(writeFileAtomically(tmp.file("shared/settings.json"), "x"));
    EXPECT_EQ(modeOf(shared), 0755u);

    const std::string target = tmp.mkdir("target");
    ASSERT_EQ(::chmod(target.c_str(), 0751), 0);
    ASSERT_EQ(::symlink(target.c_str(), tmp.file("linked").c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(tmp.file("linked/settings.json"), "y"));
    EXPECT_EQ(modeOf(target), 0751u);
}

TEST(AtomicFile, FolderFlushDoesNotFollowALink)
{
    TempDir tmp;
    const std::string folder = tmp.mkdir("folder");
    EXPECT_TRUE(syncDirectory(folder));
    ASSERT_EQ(::symlink(folder.c_str(), tmp.file("link").c_str()), 0);
    EXPECT_FALSE(syncDirectory(tmp.file("link")));
    EXPECT_FALSE(syncDirectory(tmp.file("missing")));
}
