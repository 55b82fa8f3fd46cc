// The three facts of the attributes reader: read from a real item, nothing
// for a missing one, and how the owner text is made from the user and
// group databases.

#include "platform/System.h"
#include "services/FileAttributesReader.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace brackwyn {
namespace {

using namespace std::chrono_literals;

// Far above any id the system hands out.
constexpr uid_t kUnknownUser = 3'999'999'999u;
constexpr gid_t kUnknownGroup = 3'999'999'999u;

std::optional<FileAttributes> readNow(const std::string& path)
{
    QFuture<std::optional<FileAttributes>> future = FileAttributesReader::read(path);
    future.waitForFinished();
    return future.result();
}

TEST(FileAttributesReader, ARealItemAndAMissingOne)
{
    testing::TempDir dir;
    const std::string path = dir.write("notes.txt", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::optional<FileAttributes> attributes = readNow(path);
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->permissions, "-rw-r-----");
    const auto user = platform::userName(::geteuid());
    const auto group = platform::groupName(::getegid());
    if (user && group) {
        EXPECT_EQ(attributes->owner, *user + ":" + *group);
    }
    struct statx birth {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &birth), 0);
    EXPECT_EQ(attributes->created.has_value(), (birth.stx_mask & STATX_BTIME) != 0);

    // A link is read as itself.
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(readNow(link)->permissions, "lrwxrwxrwx");

    EXPECT_EQ(readNow(dir.file("missing")), std::nullopt);
}

TEST(FileAttributesReader, TheOwnerTextNamesTheUserAndAKnownGroup)
{
    if (platform::userName(kUnknownUser) || platform::groupName(kUnknownGroup))
        GTEST_SKIP() << "this system has entries for the ids the test takes as unknown";
    const std::optional<Date> none;
    EXPECT_EQ(FileAttributesReader::fromStatus(S_IFREG | 0644, 0, 0, none).owner, "root:root");
    EXPECT_EQ(FileAttributesReader::fromStatus(S_IFREG | 0644, 0, kUnknownGroup, none).owner, "root");
    EXPECT_EQ(FileAttributesReader::fromStatus(S_IFREG | 0644, kUnknownUser, 0, none).owner, std::nullopt);

    // No bounds apply to the creation date here.
    const Date early(86'400s);
    EXPECT_EQ(FileAttributesReader::fromStatus(S_IFDIR | 0755, 0, 0, early),
              (FileAttributes{early, "drwxr-xr-x", "root:root"}));
}

}  // namespace
}  // namespace brackwyn
