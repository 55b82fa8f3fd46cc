/*
 * Lists real folders with the bulk reader and compares the result with what lstat reports for the
 * same entries. Tests mostly go through a helper that builds a reader for one call, then look
 * entries up by name. Where a reader's own state matters after the listing, the test builds the
 * reader itself. The permission tests run their checks in a forked child as nobody, and each check
 * returns the first mismatch as text. The last test changes the materialization policy and sets it
 * to the default at its end.
 */
#include "scan/engine/BulkDirectoryReader.h"

#include "support/TempDir.h"
#include "support/ForkServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace brackwyn;
using brackwyn::testing::TempDir;

namespace {

// An empty device set places no limit on the folder, as the tests that pass none show. A set
// without the folder's device makes the outcome CrossesDevice.
DirectoryListing readFolder(const std::string& path, const DeviceSet& devices = {},
                            const AttributeRequest& request = AttributeRequest::standard(),
                            std::int64_t bufferSize = 256 * 1024)
{
    // The reader is gone when this returns, so a test that needs lastEntryError or lastDevice has
    // to build its own.
    BulkDirectoryReader reader(bufferSize, request);
    return reader.read(path, devices, true, ScanContext::foreground, {});
}

// The pointer leads into the listing's own vector and is valid while that listing lives unchanged.
// It is null when no file has the name.
const DirectoryFileItem* findFile(const DirectoryListing& l, const std::string& name)
{
    auto it = std::find_if(l.files.begin(), l.files.end(), [&](const auto& f) { return f.name == name; });
    return it == l.files.end() ? nullptr : &*it;
}

// Folders and other entries sit in separate vectors, so finding a name here and not in findFile,
// or the reverse, tells how the reader classed it.
const DirectorySubdirItem* findDir(const DirectoryListing& l, const std::string& name)
{
    auto it = std::find_if(l.directories.begin(), l.directories.end(), [&](const auto& d) { return d.name == name; });
    return it == l.directories.end() ? nullptr : &*it;
}

// Uses lstat so that a symbolic link gives its own inode and blocks, not those of what it points
// to.
struct stat lstatOf(const std::string& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

}  // namespace

TEST(BulkDirectoryReader, ClampsItsBuffer)
{
    // The size is held between 32 KiB and 1 MiB: 4096 rises to 32768, 4 MiB falls to 1048576, and
    // 256 KiB lies between and is kept.
    EXPECT_EQ(BulkDirectoryReader(4096).bufferSize(), 32768);
    EXPECT_EQ(BulkDirectoryReader(4 * 1024 * 1024).bufferSize(), 1024 * 1024);
    EXPECT_EQ(BulkDirectoryReader(256 * 1024).bufferSize(), 256 * 1024);
}

TEST(BulkDirectoryReader, PresetsFollowTheTwoFlags)
{
    EXPECT_EQ(AttributeRequest::standard().attrList.commonattr, 0xa2040409u);
    // Asking for access times adds one bit to the common attributes: 0xa2040409 | 0x1000 =
    // 0xa2041409.
    EXPECT_EQ(AttributeRequest::withAccessTime().attrList.commonattr, 0xa2041409u);
    EXPECT_EQ(AttributeRequest::standard().attrList.dirattr, 4u);
    EXPECT_EQ(AttributeRequest::standard().attrList.fileattr, 5u);
    EXPECT_EQ(AttributeRequest::standard().attrList.forkattr, 0u);
    EXPECT_EQ(AttributeRequest::withCloneAttributes().attrList.forkattr, 0x308u);
    // The option goes with the clone attributes; asking for access times alone leaves the options
    // at 0.
    EXPECT_EQ(AttributeRequest::withCloneAttributes().options(), 0x20u);
    EXPECT_EQ(AttributeRequest::withAccessTime().options(), 0u);
    EXPECT_EQ(AttributeRequest::withAccessTimeAndCloneAttributes().attrList.commonattr, 0xa2041409u);
}

TEST(BulkDirectoryReader, ListsFilesFoldersLinksAndOddNames)
{
    TempDir dir;
    dir.write("a.txt", std::string(10000, 'a'));
    dir.mkdir("sub");
    ASSERT_EQ(::symlink("a.txt", dir.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.file("dirlink").c_str()), 0);
    ASSERT_EQ(::link(dir.file("a.txt").c_str(), dir.file("hard").c_str()), 0);
    // The bytes 0xe9 and 0xff are not valid UTF-8 here, so the name comes back equal only if it is
    // carried as raw bytes.
    const std::string oddName("caf\xe9\xff", 5);
    dir.write(oddName, "x");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Sparse: 100 MB apparent, a few blocks allocated.
    {
        const int fd = ::open(dir.file("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        // Setting the length allocates no data blocks. The single byte written in the middle then
        // makes the allocated size small but not zero.
        ASSERT_EQ(::ftruncate(fd, 100'000'000), 0);
        ASSERT_EQ(::pwrite(fd, "z", 1, 50'000'000), 1);
        ::close(fd);
    }

    const auto listing = readFolder(dir.path(), {}, AttributeRequest::withAccessTime());
    EXPECT_TRUE(listing.outcome.is<DirectoryReadOutcome::Ok>());
    EXPECT_EQ(listing.entryErrorCount, 0);
    // Everything that is not a folder counts as a file: a.txt, link, dirlink, hard, the odd name,
    // fifo and sparse make 7.
    EXPECT_EQ(listing.files.size(), 7u);
    ASSERT_EQ(listing.directories.size(), 1u);
    EXPECT_TRUE(listing.mountPoints.empty());

    const auto stA = lstatOf(dir.file("a.txt"));
    const auto* a = findFile(listing, "a.txt");
    ASSERT_NE(a, nullptr);
    // st_blocks counts units of 512 bytes whatever the file system's block size. With 4 KiB blocks
    // the 10000 bytes take 24 units, or 12288 bytes.
    EXPECT_EQ(a->allocatedSize, stA.st_blocks * 512);
    EXPECT_EQ(a->fileID, stA.st_ino);
    // The names a.txt and hard share one inode. The reader lists both with the same fileID and
    // leaves counting them once to its caller.
    EXPECT_EQ(a->linkCount, 2u);
    EXPECT_EQ(a->modifiedTime, static_cast<std::uint32_t>(stA.st_mtime));
    EXPECT_TRUE(a->accessedTime.has_value());
    EXPECT_EQ(a->flags, 0u);
    EXPECT_FALSE(a->privateSize.has_value());
    EXPECT_EQ(findFile(listing, "hard")->fileID, stA.st_ino);

    // Links are listed as files with their own size and are never followed.
    const auto* link = findFile(listing, "link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->fileID, lstatOf(dir.file("link")).st_ino);
    EXPECT_NE(findFile(listing, "dirlink"), nullptr);
    // Were a link to a folder listed as a directory, a scan that descends into directories would
    // follow it.
    EXPECT_EQ(findDir(listing, "dirlink"), nullptr);

    EXPECT_NE(findFile(listing, oddName), nullptr);
    EXPECT_NE(findFile(listing, "fifo"), nullptr);

    const auto* sparse = findFile(listing, "sparse");
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->allocatedSize, lstatOf(dir.file("sparse")).st_blocks * 512);
    // The bound is far below the length of 100,000,000, so it holds only if the size comes from
    // allocated blocks.
    EXPECT_LT(sparse->allocatedSize, 1'000'000);

    const auto* sub = findDir(listing, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->isMountPoint);
    EXPECT_FALSE(sub->isFirmlink);
    EXPECT_FALSE(sub->isDataless);
    EXPECT_EQ(sub->fileID, lstatOf(dir.file("sub")).st_ino);

    // Without access times requested none are given.
    const auto plain = readFolder(dir.path());
    EXPECT_FALSE(findFile(plain, "a.txt")->accessedTime.has_value());
}

TEST(BulkDirectoryReader, AnEmptyFolderListsOk)
{
    TempDir dir;
    const auto listing = readFolder(dir.path());
    // Emptiness alone does not tell an empty folder from a failed read, since both give empty
    // lists; the outcome does.
    EXPECT_TRUE(listing.outcome.is<DirectoryReadOutcome::Ok>());
    EXPECT_TRUE(listing.files.empty());
    EXPECT_TRUE(listing.directories.empty());
}

TEST(BulkDirectoryReader, ListsFoldersLargerThanOneBuffer)
{
    TempDir dir;
    // The names alone take 97,890 bytes, almost three times the 32 KiB buffer, so one filling
    // cannot hold the folder.
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const std::string name = "file-with-a-rather-long-name-" + std::to_string(i);
        const int fd = ::open(dir.file(name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    dir.mkdir("zdir");
    const auto listing = readFolder(dir.path(), {}, AttributeRequest::standard(), 4096);  // clamped to 32 KiB
    EXPECT_TRUE(listing.outcome.is<DirectoryReadOutcome::Ok>());
    EXPECT_EQ(listing.files.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(listing.directories.size(), 1u);
    std::vector<std::string> names;
    for (const auto& f : listing.files) names.push_back(f.name);
    // Sorting brings equal names together, so adjacent_find reaches the end only if all differ.
    // With the count of 3000 this shows that no entry was lost or repeated between fillings.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(BulkDirectoryReader, FailuresBecomeOutcomes)
{
    TempDir dir;
    dir.write("plain", "x");
    dir.mkdir("real");
    ASSERT_EQ(::symlink("real", dir.file("alias").c_str()), 0);

    struct Case { std::string path; int errnoValue; };
    const Case cases[] = {
        {dir.file("missing"), ENOENT},
        {dir.file("plain"), ENOTDIR},
        {dir.file("alias"), ENOTDIR},  // a link to a folder is never followed
    };
    for (const auto& c : cases) {
        const auto listing = readFolder(c.path);
        // The outcome carries the errno of the failed open or read, so a caller can tell a
        // vanished folder from one that is no folder.
        EXPECT_EQ(listing.outcome, DirectoryReadOutcome::unreadable(c.errnoValue)) << c.path;
        EXPECT_TRUE(listing.files.empty());
    }

    // A device outside the allowed set is not listed.
    const auto own = static_cast<std::uint64_t>(lstatOf(dir.path()).st_dev);
    // own + 1 is a device number that differs from the folder's, so the set is not empty and yet
    // does not allow it. The outcome names the folder's own device, not the allowed one.
    const auto crossing = readFolder(dir.path(), {own + 1});
    EXPECT_EQ(crossing.outcome, DirectoryReadOutcome::crossesDevice(static_cast<std::int32_t>(own)));
    EXPECT_TRUE(crossing.files.empty());
    EXPECT_TRUE(readFolder(dir.path(), {own}).outcome.is<DirectoryReadOutcome::Ok>());
}

// A mount point stands among the directories with its flag set and again by bare name in
// mountPoints. For a folder without mounts the second list is empty.
TEST(BulkDirectoryReader, MountPointsAreListedTwice)
{
    // "/" holds at least /proc as a mount point on any Linux system.
    const auto listing = readFolder("/");
    ASSERT_TRUE(listing.outcome.is<DirectoryReadOutcome::Ok>());
    const auto* proc = findDir(listing, "proc");
    ASSERT_NE(proc, nullptr);
    EXPECT_TRUE(proc->isMountPoint);
    EXPECT_NE(std::find(listing.mountPoints.begin(), listing.mountPoints.end(), "proc"), listing.mountPoints.end());
}

namespace {

std::string checkRefusedFolder(const std::string& secret)
{
    const auto listing = readFolder(secret);
    // A folder that cannot be opened fails as a whole, through the outcome. The count of entry
    // errors is kept for entries inside a folder that could be listed.
    if (listing.outcome != DirectoryReadOutcome::unreadable(EACCES)) return "expected EACCES";
    if (!listing.files.empty() || listing.entryErrorCount != 0) return "expected an empty listing";
    return {};
}

std::string checkUnexaminableEntries(const std::string& box)
{
    // The error of the last failed entry is kept by the reader, not in the listing, so the reader
    // must outlive the read.
    BulkDirectoryReader reader(256 * 1024, AttributeRequest::standard());
    const auto listing = reader.read(box, {}, true, ScanContext::foreground, {});
    if (!listing.outcome.is<DirectoryReadOutcome::Ok>()) return "expected ok";
    if (!listing.files.empty()) return "expected no files";
    // Both files in the box fail, giving 2, while the folder's own outcome stays Ok.
    if (listing.entryErrorCount != 2) return "expected 2 entry errors, got " + std::to_string(listing.entryErrorCount);
    if (reader.lastEntryError() != EACCES) return "expected the entries' error to be EACCES";
    return {};
}

}  // namespace

TEST(BulkDirectoryReader, PermissionDenialIsUnreadableWithEACCES)
{
    TempDir dir;
    // The child must be able to pass through the parent folder. Otherwise EACCES could come from
    // the way there and not from the folder under test.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string secret = dir.mkdir("secret");
    dir.write("secret/inside", "x");
    ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
    const auto result = brackwyn::testing::runForkedAsNobody(checkRefusedFolder, secret);
    // A child that could not be run says nothing about the reader, so the test is skipped and not
    // failed.
    if (!result.ran) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(BulkDirectoryReader, EntriesThatCannotBeExaminedAreCountedWithTheirErrorNotListed)
{
    // A folder searchable but not readable cannot be listed at all; a folder
    // readable but not searchable lists names whose attributes fail.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string box = dir.mkdir("box");
    dir.write("box/one", "1");
    dir.write("box/two", "2");
    ASSERT_EQ(::chmod(box.c_str(), 0744), 0);  // others may read names, not reach entries
    const auto result = brackwyn::testing::runForkedAsNobody(checkUnexaminableEntries, box);
    if (!result.ran) GTEST_SKIP() << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(BulkDirectoryReader, ListsAFolderItsCallerOpened)
{
    TempDir dir;
    dir.write("a", std::string(5000, 'a'));
    dir.mkdir("sub");
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    BulkDirectoryReader reader(256 * 1024, AttributeRequest::standard());
    DirectoryListing listing;
    // The descriptor stays the test's: it is handed over twice and closed here at the end.
    reader.readOpened(listing, fd, st, {});
    EXPECT_TRUE(listing.outcome.is<DirectoryReadOutcome::Ok>());
    EXPECT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.directories.size(), 1u);
    EXPECT_EQ(reader.lastDevice(), static_cast<std::uint64_t>(st.st_dev));
    // The same listing is used again, so a refused read must also clear the entries that the first
    // read left in it.
    reader.readOpened(listing, fd, st, {static_cast<std::uint64_t>(st.st_dev) + 1});
    EXPECT_TRUE(listing.outcome.is<DirectoryReadOutcome::CrossesDevice>());
    EXPECT_TRUE(listing.files.empty());
    ::close(fd);
}

TEST(IOPolicy, ScopedDisableRestoresThePolicy)
{
    // Starts from On so that the scope's Off and the later return to On are both visible changes.
    ASSERT_TRUE(IOPolicy::setMaterializationPolicy(IOPolicy::materializeDatalessFilesOn));
    {
        IOPolicy::ScopedDisable scope;
        EXPECT_EQ(scope.originalPolicy(), IOPolicy::materializeDatalessFilesOn);
        EXPECT_EQ(IOPolicy::materializationPolicy(), IOPolicy::materializeDatalessFilesOff);
        scope.restore();
        EXPECT_TRUE(scope.isRestored());
        EXPECT_EQ(IOPolicy::materializationPolicy(), IOPolicy::materializeDatalessFilesOn);
        // Sets Off by hand after the early restore. If the scope's destructor restored again it
        // would put On back, and the check after the block would fail.
        IOPolicy::setMaterializationPolicy(IOPolicy::materializeDatalessFilesOff);
    }
    // Restoring twice does nothing the second time.
    EXPECT_EQ(IOPolicy::materializationPolicy(), IOPolicy::materializeDatalessFilesOff);
    const int value = IOPolicy::withMaterializationDisabled([] { return IOPolicy::materializationPolicy(); });
    EXPECT_EQ(value, IOPolicy::materializeDatalessFilesOff);
    // Later tests in the same process would otherwise start with Off.
    IOPolicy::setMaterializationPolicy(IOPolicy::materializeDatalessFilesDefault);
}
