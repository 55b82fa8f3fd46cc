// Reading the details of real items in a temporary folder on a fixture
// desktop: the three records of a file, a folder, a link, an item that is
// gone and the synthetic nodes; the file-system facts; the cache, the
// cancellation points and the bounds of a creation date.

#include "platform/FileUri.h"
#include "platform/MountInfo.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "services/ItemDetailsReader.h"
#include "support/AllocatedBytes.h"
#include "support/AppFixture.h"
#include "support/ChildProcess.h"
#include "support/FileSystemTricks.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace brackwyn {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Each test builds its own desktop with its own clock, cache and bookmarks, so no record passes
// from one test to another. Tests set the members first and then call environment(), which takes a
// snapshot of some of them.
struct DetailsDesktop : testing::AppFixture {
    // The clock starts at the real time, so the birth dates of files written by the test count as
    // plausible unless a test moves it with setNow.
    platform::ManualClock clock{system_clock::now()};
    ItemDetailsCache cache{500};
    std::vector<platform::RecentlyUsed::Bookmark> bookmarks;
    // How often the path-safety gate was asked, and an action to run when
    // it is (a cancellation between the records).
    std::shared_ptr<std::atomic<int>> gateCalls = std::make_shared<std::atomic<int>>(0);
    // environment() copies this hook, so it must be set before that call; a later change does not
    // reach an environment already made. The bookmarks are copied in the same way.
    std::function<void()> onGate;

    std::shared_ptr<const ItemDetailsEnvironment> environment()
    {
        ItemDetailsEnvironment environment;
        // The closure shares the counter with the fixture, so gateCalls can be read after the
        // reader is done. The hook runs before the real validator gives its verdict, which places
        // a stop request in the middle of stage 2.
        environment.validate = [calls = gateCalls, hook = onGate](std::string_view path) {
            ++*calls;
            if (hook) hook();
            return PathSafetyValidator::validate(path);
        };
        const platform::ApplicationPlaces where = places();
        environment.apps.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        environment.apps.recentlyUsed = [marks = bookmarks] { return marks; };
        environment.apps.layout = layout;
        environment.lists = lists();
        environment.mounts = [] { return platform::MountInfo::current(); };
        // Clock and cache are handed over as plain addresses into this fixture. A reader still at
        // work on a pool thread uses them, so the fixture has to outlive it.
        environment.clock = &clock;
        environment.cache = &cache;
        return std::make_shared<const ItemDetailsEnvironment>(std::move(environment));
    }
};

// Blocks on receive until the stream ends, so it suits streams filled by another thread. Tests
// that call readDetails on their own thread empty the channel with tryReceive afterwards.
std::vector<ItemDetails> drain(const ItemDetailsStream& stream)
{
    std::vector<ItemDetails> records;
    while (std::optional<ItemDetails> record = stream->receive()) records.push_back(std::move(*record));
    return records;
}

std::vector<int> tiers(const std::vector<ItemDetails>& records)
{
    std::vector<int> result;
    for (const ItemDetails& record : records) result.push_back(record.tier);
    return result;
}

// The default size 4096 and the date 1'700'000'000 are made up and not the file's own. Together
// with the path they form the key under which the reader caches the finished record, so cache
// lookups in these tests repeat the same two numbers.
DiskNode nodeAt(const std::string& path, bool isDirectory = false, std::int64_t size = 4096)
{
    return DiskNode::item(path, platform::PathText::lastPathComponent(path))
        .setIsDirectory(isDirectory)
        .setSize(size)
        .setModifiedDate(Date(1'700'000'000s));
}

// The record with only the fields a stage sets put back to their values
// before it: what remains must equal the earlier record.
ItemDetails withTierAndCapabilityOf(ItemDetails record, const ItemDetails& earlier)
{
    // Putting back just these two fields makes the following equality strict: if a later stage had
    // filled in an owner, a size or a date, the records would differ.
    record.tier = earlier.tier;
    record.removalCapability = earlier.removalCapability;
    return record;
}

TEST(ItemDetailsReader, PermissionTexts)
{
    // A special bit takes the place of the execute letter, small when execute is set as well and
    // capital when it is not. In 02745 the group has 4, read without execute, so the group part
    // reads r-S; in 01770 the others have nothing and the last letter is T. A mode without a type
    // shows a dash in front.
    const std::vector<std::pair<std::uint32_t, std::string>> cases{
        {S_IFREG | 0644, "-rw-r--r--"}, {S_IFDIR | 01777, "drwxrwxrwt"}, {S_IFDIR | 01770, "drwxrwx--T"},
        {S_IFREG | 04644, "-rwSr--r--"}, {S_IFREG | 04755, "-rwsr-xr-x"}, {S_IFREG | 02745, "-rwxr-Sr-x"},
        {S_IFREG | 02755, "-rwxr-sr-x"}, {S_IFLNK | 0777, "lrwxrwxrwx"}, {S_IFCHR | 0620, "crw--w----"},
        {S_IFBLK | 0660, "brw-rw----"},  {S_IFIFO | 0600, "prw-------"}, {S_IFSOCK | 0755, "srwxr-xr-x"},
        {0, "----------"},
    };
    for (const auto& [mode, text] : cases) EXPECT_EQ(ItemDetailsReader::permissionsString(mode), text) << mode;
}

TEST(ItemDetailsReader, AFileInThreeRecords)
{
    DetailsDesktop d;
    // This desktop entry claims text/plain, which is what makes "Writer" the default application
    // in the third record.
    d.entry("writer.desktop", "Writer", "writer %f", "MimeType=text/plain;\n");
    const std::string path = d.dir.write("docs/notes.txt", "plain words\n");
    // The mode is set outright because the one given at creation depends on the umask of the
    // process running the test.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    d.bookmarks = {{platform::FileUri::fromPath(path), std::nullopt, Date(1'600'000'000s), Date(1'650'000'000s), {}}};

    const DiskNode node = nodeAt(path).setAccessedDate(Date(1'700'000'100s)).setCategory(StorageCategory::documents);
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(node, d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));

    // The first record is made from the node alone, before the disk is read. That is why its
    // logical size is still the node's 4096 and its permissions are missing.
    const ItemDetails& initial = records[0];
    EXPECT_EQ(initial.path, path);
    EXPECT_EQ(initial.name, "notes.txt");
    EXPECT_EQ(initial.sizeOnDisk, 4096);
    EXPECT_EQ(initial.logicalSize, 4096);
    EXPECT_EQ(initial.fileCount, 1);
    EXPECT_EQ(initial.folderCount, std::nullopt);
    EXPECT_EQ(initial.modifiedDate, Date(1'700'000'000s));
    EXPECT_EQ(initial.accessedDate, Date(1'700'000'100s));
    EXPECT_EQ(initial.kind, FileKind::doc);
    EXPECT_FALSE(initial.isAppBundle);
    EXPECT_EQ(initial.removalCapability, RemovalCapability::trash());
    EXPECT_EQ(initial.permissionsOctal, std::nullopt);

    const ItemDetails& facts = records[1];
    // The file's real length replaces the node's figure: "plain words" and its line end make 12
    // bytes.
    EXPECT_EQ(facts.logicalSize, 12);
    EXPECT_EQ(facts.posixPermissions, 0644);
    EXPECT_EQ(facts.permissionsOctal, "0644");
    EXPECT_EQ(facts.permissionsSymbolic, "-rw-r--r--");
    // An id without an entry in the user or group database is shown as its decimal number, so the
    // expectation falls back in the same way.
    EXPECT_EQ(facts.ownerName, platform::userName(::geteuid()).value_or(std::to_string(::geteuid())));
    EXPECT_EQ(facts.groupName, platform::groupName(::getegid()).value_or(std::to_string(::getegid())));
    EXPECT_EQ(facts.userAccess, UserAccess::readWrite);
    EXPECT_FALSE(facts.hasACL);
    EXPECT_EQ(facts.flags, ItemFlags{});
    EXPECT_EQ(facts.hardLinkCount, 1);
    EXPECT_EQ(facts.symlinkTarget, std::nullopt);
    ASSERT_TRUE(facts.volumeName.has_value());
    // The volume is named by its mount point, a path, so the file must lie at or below it.
    EXPECT_TRUE(platform::PathText::isSameOrInside(path, *facts.volumeName));
    EXPECT_TRUE(facts.fileSystemTypeName.has_value());
    EXPECT_FALSE(facts.isSealedVolume);
    EXPECT_EQ(facts.removalCapability, RemovalCapability::trash());
    // Information on shared blocks is optional, so the figure for freed space is checked just when
    // it came back.
    if (facts.cloneInfo) {
        // Unshared blocks: removing the file frees what the scan counted.
        EXPECT_EQ(facts.freesIfDeletedBytes, 4096);
    }
    // The test asks the kernel for the birth time itself. The returned mask tells whether the file
    // system supplied one, and the reader's date is cut to whole seconds before it is compared
    // with tv_sec.
    struct statx birth {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &birth), 0);
    if (birth.stx_mask & STATX_BTIME) {
        ASSERT_TRUE(facts.createdDate.has_value());
        EXPECT_EQ(floor<seconds>(*facts.createdDate).time_since_epoch().count(), birth.stx_btime.tv_sec);
    }
    // Nothing of stage 3 yet.
    EXPECT_EQ(facts.kindDescription, std::nullopt);
    EXPECT_EQ(facts.lastOpenedDate, std::nullopt);

    const ItemDetails& complete = records[2];
    EXPECT_EQ(complete.lastOpenedDate, Date(1'650'000'000s));  // visited, before modified
    EXPECT_EQ(complete.dateAdded, std::nullopt);
    EXPECT_EQ(complete.kindDescription, "Plain text document");
    EXPECT_EQ(complete.defaultAppName, "Writer");
    EXPECT_EQ(complete.appBundleID, std::nullopt);
    EXPECT_EQ(complete.codeSigningSource, std::nullopt);
    // The finished record is stored under the size the node carried, 4096, and not under the 12
    // bytes found on disk. The next request comes with the same node and could not find it
    // otherwise.
    EXPECT_EQ(d.cache.lookup(path, Date(1'700'000'000s), 4096), complete);
}

TEST(ItemDetailsReader, AStickyFolder)
{
    DetailsDesktop d;
    const std::string folder = d.dir.mkdir("shared");
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    // None of these children exists on disk, so the counts below can come from nowhere but the
    // node.
    DiskNode::Children children{nodeAt(folder + "/a", true), nodeAt(folder + "/b"),
                                nodeAt(folder + "/c", true).setFileCount(7)};
    const DiskNode node = nodeAt(folder, true).setChildren(children);
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(node, d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));
    // The file b counts as one and c brings its 7, which makes 8; a is a folder without a count
    // and adds nothing. The folder count takes in the two direct subfolders, a and c.
    EXPECT_EQ(records[0].fileCount, 8);
    EXPECT_EQ(records[0].folderCount, 2);
    // A folder has no logical size, neither at first nor after its facts were read, so the number
    // of its own directory entry is not passed off as the size of its contents.
    EXPECT_EQ(records[0].logicalSize, std::nullopt);
    EXPECT_EQ(records[2].logicalSize, std::nullopt);
    EXPECT_EQ(records[2].posixPermissions, 01777);
    EXPECT_EQ(records[2].permissionsOctal, "1777");
    EXPECT_EQ(records[2].permissionsSymbolic, "drwxrwxrwt");
    EXPECT_EQ(records[2].kindDescription, "Folder");
    EXPECT_EQ(records[2].defaultAppName, std::nullopt);
    EXPECT_EQ(records[2].cloneInfo, std::nullopt);
}

// The mode comes from a real inode here, which shows that the set-user-ID bit survives the way
// from the file system into both the number and the text.
TEST(ItemDetailsReader, SetUserIdWithoutOwnerExecuteShowsACapitalS)
{
    DetailsDesktop d;
    const std::string path = d.dir.write("tool", "x");
    ASSERT_EQ(::chmod(path.c_str(), 04644), 0);
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(path), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].permissionsSymbolic, "-rwSr--r--");
    EXPECT_EQ(records[1].posixPermissions, 04644);
}

TEST(ItemDetailsReader, ALinkIsReadAsItselfWithItsWholeTarget)
{
    DetailsDesktop d;
    // A target far longer than a short buffer, within the kernel's limit.
    std::string target = d.dir.path();
    while (target.size() < 4000) target += "/deep";
    // The loop may overshoot by up to four characters, so the target is cut to exactly 4000, the
    // number expected as the link's size below. With its terminating NUL it stays under the 4096
    // bytes Linux allows for a path.
    target.resize(4000);
    const std::string link = d.dir.file("long-link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // And a link to a real file: none of the file's facts are the link's.
    const std::string file = d.dir.write("data.bin", std::string(10000, 'x'));
    const std::string shortLink = d.dir.file("short-link");
    ASSERT_EQ(::symlink(file.c_str(), shortLink.c_str()), 0);

    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(link), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].symlinkTarget, target);
    // The size of a symbolic link is the length of its target text. The target need not exist,
    // since it is not followed.
    EXPECT_EQ(records[1].logicalSize, 4000);
    EXPECT_EQ(records[1].permissionsSymbolic, "lrwxrwxrwx");
    EXPECT_EQ(records[2].kindDescription, "Symbolic link");

    const std::vector<ItemDetails> linked = drain(ItemDetailsReader::details(nodeAt(shortLink), d.environment()));
    ASSERT_EQ(linked.size(), 3u);
    EXPECT_EQ(linked[1].symlinkTarget, file);
    // Following the link would give 10000, the size of data.bin; read as itself, the link is as
    // long as the path it holds.
    EXPECT_EQ(linked[1].logicalSize, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(linked[1].cloneInfo, std::nullopt);
    EXPECT_EQ(linked[1].freesIfDeletedBytes, std::nullopt);
}

TEST(ItemDetailsReader, ADeletedSearchHitSaysItIsGoneAndReadsNoFacts)
{
    DetailsDesktop d;
    // Neither the file nor its docs folder is created, so the index entry is the one source for
    // the first record.
    const IndexedFile hit(7, "report.pdf", d.dir.path() + "/docs", 81920, SearchKind::document, Date(1'690'000'000s));
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::searchResultDetails(hit, d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(records[0].path, d.dir.path() + "/docs/report.pdf");
    EXPECT_EQ(records[0].fileCount, 1);
    EXPECT_EQ(records[0].accessedDate, std::nullopt);
    EXPECT_EQ(records[0].kind, FileKind::doc);
    EXPECT_EQ(records[1].removalCapability, RemovalCapability::blocked("This item no longer exists.", RemovalCapability::Guard::brackwyn));
    // For a missing item, stage 2 changes the tier and the capability and leaves the rest as the
    // index gave it. The stream still runs through all three records.
    EXPECT_EQ(withTierAndCapabilityOf(records[1], records[0]), records[0]);
    EXPECT_EQ(records[2].permissionsOctal, std::nullopt);
    EXPECT_EQ(records[2].ownerName, std::nullopt);
    // Its type is still known by its name.
    EXPECT_EQ(records[2].kindDescription, "PDF document");
}

TEST(ItemDetailsReader, SearchHitsTakeTheirKindAndFolderFromTheIndex)
{
    // First values need an entry and a layout of folders but no disk, so this test does without
    // the fixture.
    const platform::AppRoots::Layout layout{"/home/ann", "/opt", "/snap"};
    const Date when(1'690'000'000s);
    const auto initial = [&](SearchKind kind, std::string name) {
        return ItemDetailsReader::initialValues(IndexedFile(1, std::move(name), "/data", 10, kind, when), layout);
    };
    EXPECT_TRUE(initial(SearchKind::folder, "Photos").isDirectory);
    EXPECT_FALSE(initial(SearchKind::image, "a.png").isDirectory);
    // Document, image, video, archive and code map to a file kind of their own. Folders, audio and
    // applications fall to other, so code that needs to know a folder must look at isDirectory.
    const std::vector<std::pair<SearchKind, FileKind>> kinds{
        {SearchKind::document, FileKind::doc}, {SearchKind::image, FileKind::image},
        {SearchKind::video, FileKind::video},  {SearchKind::archive, FileKind::archive},
        {SearchKind::code, FileKind::dev},     {SearchKind::folder, FileKind::other},
        {SearchKind::audio, FileKind::other},  {SearchKind::application, FileKind::other},
        {SearchKind::other, FileKind::other}};
    for (const auto& [search, file] : kinds) EXPECT_EQ(initial(search, "x").kind, file);
    // Either sign is enough for an application: the index's kind, as for the plain name "tool", or
    // the name itself, as for "Tool.AppImage" listed under other.
    EXPECT_TRUE(initial(SearchKind::application, "tool").isAppBundle);
    EXPECT_TRUE(initial(SearchKind::other, "Tool.AppImage").isAppBundle);
    EXPECT_FALSE(initial(SearchKind::other, "tool").isAppBundle);
    EXPECT_EQ(initial(SearchKind::image, "a.png").path, "/data/a.png");
}

TEST(ItemDetailsReader, SyntheticNodesAreNeverReadFromDisk)
{
    DetailsDesktop d;
    const std::string blocked = "Synthetic system rollup cannot be removed.";

    const DiskNode hidden = DiskNode("::hidden", "Hidden space", "::hidden").setSize(1'000'000);
    const std::vector<ItemDetails> hiddenRecords = drain(ItemDetailsReader::details(hidden, d.environment()));
    // Tier 2 holds file-system facts, and a synthetic node has none, so its stream goes from 1
    // straight to 3.
    ASSERT_EQ(tiers(hiddenRecords), (std::vector<int>{1, 3}));
    EXPECT_TRUE(hiddenRecords[0].isSynthetic);
    EXPECT_EQ(hiddenRecords[0].syntheticReason, "Hidden space calculation");
    EXPECT_EQ(hiddenRecords[1].removalCapability, RemovalCapability::blocked(blocked, RemovalCapability::Guard::brackwyn));
    EXPECT_EQ(withTierAndCapabilityOf(hiddenRecords[1], hiddenRecords[0]), hiddenRecords[0]);

    // A folded node whose identifier is not synthetic, at a path where a
    // real file lies: the path alone makes it synthetic.
    const std::string folded = d.dir.write("::smaller:here", "x");
    const DiskNode smaller = DiskNode("folded-1", "Smaller items", folded);
    const std::vector<ItemDetails> smallerRecords = drain(ItemDetailsReader::details(smaller, d.environment()));
    ASSERT_EQ(tiers(smallerRecords), (std::vector<int>{1, 3}));
    EXPECT_EQ(smallerRecords[1].removalCapability, RemovalCapability::blocked(blocked, RemovalCapability::Guard::brackwyn));
    EXPECT_EQ(withTierAndCapabilityOf(smallerRecords[1], smallerRecords[0]), smallerRecords[0]);

    // Here the name alone carries the mark, with an ordinary identifier and path. Identifier, path
    // and name therefore each suffice to keep a node from being read.
    const DiskNode named = DiskNode("x", "::smaller:/data", "/data/x");
    const std::vector<ItemDetails> namedRecords = drain(ItemDetailsReader::details(named, d.environment()));
    ASSERT_EQ(tiers(namedRecords), (std::vector<int>{1, 3}));
    EXPECT_EQ(namedRecords[0].syntheticReason, "Small items grouped on the map");

    // Three nodes passed through the reader without one question to the path-safety gate; their
    // blocked verdict comes from being synthetic.
    EXPECT_EQ(d.gateCalls->load(), 0);
    // Their fixed records are cached like any complete one.
    EXPECT_EQ(d.cache.lookup("::hidden", Date{}, 1'000'000), hiddenRecords[1]);
}

TEST(ItemDetailsReader, DownloadOriginsAndAttributeNames)
{
    DetailsDesktop d;
    const std::string path = d.dir.write("setup.tar.gz", "x");
    const std::string origin = "https://example.org/setup.tar.gz";
    const std::string referrer = "https://example.org/downloads";
    // This value is written without a terminating NUL and the next one with it; whereFrom must
    // show both as clean text. If the file system refuses this first attribute the test is
    // skipped, while the later ones have to succeed.
    if (::setxattr(path.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0)
        GTEST_SKIP() << "the file system refuses user attributes";
    // Stored with its terminating NUL, as some tools do.
    ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.referrer.url", referrer.c_str(), referrer.size() + 1, 0), 0);
    // The byte E9 on its own is not valid UTF-8. The name is still listed, with the replacement
    // character U+FFFD, written EF BF BD, in place of that byte.
    const std::string odd = "user.caf\xe9";
    ASSERT_EQ(::setxattr(path.c_str(), odd.c_str(), "1", 1, 0), 0);

    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(path), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].whereFrom, (std::vector<std::string>{origin, referrer}));
    const std::vector<std::string>& names = records[1].extendedAttributeNames;
    for (const std::string name : {"user.xdg.origin.url", "user.xdg.referrer.url", "user.caf\xef\xbf\xbd"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    EXPECT_EQ(records[2].kind, FileKind::archive);
}

TEST(ItemDetailsReader, AnImmutableFileIsLockedAndProtected)
{
    DetailsDesktop d;
    const std::string path = d.dir.write("kept", "x");
    // An immutable file cannot be unlinked while the flag stands, not even by root. flags is
    // declared after the fixture and so is destroyed before it.
    testing::InodeFlags flags;
    if (!flags.set(path, FS_IMMUTABLE_FL))
        GTEST_SKIP() << "the file system or the missing CAP_LINUX_IMMUTABLE refuses the immutable flag";

    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(path), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[1].flags.isLocked);
    // The guard tells who refuses: the system for inode flags and read-only volumes, brackwyn for
    // items that are gone or synthetic. A wrong guard fails this comparison even when the reason
    // matches.
    EXPECT_EQ(records[1].removalCapability,
              RemovalCapability::blocked("This item is protected by system integrity flags.",
                                                RemovalCapability::Guard::system));
}

TEST(ItemDetailsReader, ASystemFileIsRestrictedAndHiddenByItsDot)
{
    DetailsDesktop d;
    const std::string dotted = d.dir.write(".profile", "x");
    const std::vector<ItemDetails> own = drain(ItemDetailsReader::details(nodeAt(dotted), d.environment()));
    ASSERT_EQ(own.size(), 3u);
    // A leading dot sets the second flag and no other, so a person's own dotted file does not
    // count as locked or restricted.
    EXPECT_EQ(own[1].flags, (ItemFlags{false, true, false, false}));

    const std::vector<ItemDetails> system = drain(ItemDetailsReader::details(nodeAt("/usr/bin/env"), d.environment()));
    ASSERT_EQ(system.size(), 3u);
    EXPECT_TRUE(system[1].flags.isSIPRestricted);
    // Just the kind is compared, which leaves the wording of the reason and the guard open for
    // system paths.
    EXPECT_EQ(system[1].removalCapability.kind(), RemovalCapability::Kind::blocked);
}

TEST(ItemDetailsReader, AFlatpakSaysWhoItIsAndWhereItCameFrom)
{
    DetailsDesktop d;
    const std::string root = d.dir.mkdir("var/lib/flatpak/app/org.example.Tool");
    // The version is read from this metainfo file below current/active, while the identifier
    // matches the name of the application's folder.
    d.dir.write("var/lib/flatpak/app/org.example.Tool/current/active/files/share/metainfo/"
                "org.example.Tool.metainfo.xml",
                "<component><releases><release version=\"3.1\"/></releases></component>");
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(root, true), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    // The folder counts as an application from the first record on, before anything on disk was
    // read.
    EXPECT_TRUE(records[0].isAppBundle);
    EXPECT_EQ(records[2].kindDescription, "Application");
    EXPECT_EQ(records[2].appBundleID, "org.example.Tool");
    EXPECT_EQ(records[2].appVersion, "3.1");
    // Flatpak uses the appStore value, whose display text is "Flatpak"; there is no signing team
    // to go with it.
    EXPECT_EQ(records[2].codeSigningSource, CodeSigningSource::appStore);
    EXPECT_EQ(records[2].codeSigningTeam, std::nullopt);
}

TEST(ItemDetailsReader, TheVolumeOfAnItemOnAReadOnlyMount)
{
    DetailsDesktop d;
    const std::string mountPoint = d.dir.mkdir("volume");
    // The child reads up to the file-system facts and stops there, so that
    // it needs nothing a forked copy of a threaded process may not use.
    std::stop_source stop;
    // The hook has to be in place before environment() copies it on the next line. The gate is
    // asked during stage 2, so the second record still goes out and the third does not.
    d.onGate = [&stop] { stop.request_stop(); };
    auto environment = d.environment();
    const auto result = testing::runInChild(
        [&]() -> std::string {
            const std::string file = mountPoint + "/item";
            // The item is made inside the callback because a volume that is already read-only
            // would refuse a new file.
            if (!testing::mountReadOnlyVolume(mountPoint, [&] { return testing::createEmptyFile(file); }))
                return "could not create the item";
            // Read on this thread: a forked child has no pool threads.
            platform::Channel<ItemDetails> stream;
            ItemDetailsReader::readDetails(ItemDetailsReader::initialValues(nodeAt(file), d.layout), stream,
                                           stop.get_token(), *environment);
            // Keeping the last record is enough to see where the reader stopped: tier 1 would mean
            // the facts were not reached, tier 3 that the stop request was missed.
            std::optional<ItemDetails> last;
            while (std::optional<ItemDetails> record = stream.tryReceive()) last = record;
            if (!last || last->tier != 2) return "no record of the file-system facts";
            if (last->volumeName != mountPoint) return "volume " + last->volumeName.value_or("none");
            if (last->fileSystemTypeName != "tmpfs") return "type " + last->fileSystemTypeName.value_or("none");
            if (!last->isSealedVolume) return "not read-only";
            if (last->removalCapability != RemovalCapability::blocked("Item is located on a read-only volume.",
                                                                      RemovalCapability::Guard::system))
                return "removable";
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(ItemDetailsReader, ACachedCompleteRecordIsTheOnlyOne)
{
    DetailsDesktop d;
    const std::string path = d.dir.write("cached.txt", "x");
    ItemDetails cached;
    cached.tier = 3;
    cached.path = path;
    // The name differs from the file's real one, so a record read from disk cannot pass for the
    // cached one.
    cached.name = "from the cache";
    d.cache.store(cached, path, Date(1'700'000'000s), 4096);
    EXPECT_EQ(drain(ItemDetailsReader::details(nodeAt(path), d.environment())), std::vector<ItemDetails>{cached});

    // Deleted for good since: the record of the item as it was is not
    // shown (nor offered for staging); the item is read and found gone.
    const std::string gone = d.dir.write("gone.zip", "x");
    // The entry sits under exactly the key that nodeAt(gone) leads to, so the key alone would hit.
    // The reader must look whether the item still exists before it hands out a cached record.
    d.cache.store(cached, gone, Date(1'700'000'000s), 4096);
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(gone), d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(records[1].removalCapability, RemovalCapability::blocked("This item no longer exists.", RemovalCapability::Guard::brackwyn));
    // The new record took the place of the old one under the same key, so a later request does not
    // get back a capability to trash something that is gone.
    const std::optional<ItemDetails> recached = d.cache.lookup(gone, Date(1'700'000'000s), 4096);
    ASSERT_TRUE(recached);
    EXPECT_FALSE(recached->removalCapability.canMoveToTrash());

    // Another modification time or size misses and reads the item.
    EXPECT_EQ(tiers(drain(ItemDetailsReader::details(nodeAt(path, false, 8192), d.environment()))),
              (std::vector<int>{1, 2, 3}));
    // A record short of complete is not used either.
    const std::string other = d.dir.write("partial.txt", "x");
    ItemDetails partial = cached;
    // The key fits, but a tier 2 record lacks what stage 3 adds, so the reader must check the tier
    // and not just the hit.
    partial.tier = 2;
    d.cache.store(partial, other, Date(1'700'000'000s), 4096);
    EXPECT_EQ(tiers(drain(ItemDetailsReader::details(nodeAt(other), d.environment()))),
              (std::vector<int>{1, 2, 3}));
}

// A file with another hard link frees nothing while that link stays, and
// says so; its cached record serves only while its link count holds. A
// folder whose file has a link outside it frees the rest, read each time.
TEST(ItemDetailsReader, HardLinksElsewhereKeepWhatDeletingFrees)
{
    DetailsDesktop d;
    const std::string file = d.dir.write("media/drone.mov", std::string(40'000, 'd'));
    const std::string other = d.dir.file("elsewhere.mov");
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // The node gets the file's real block count as its size, so that the kept bytes can be
    // compared with an exact number.
    const std::int64_t blocks = testing::blocksOf(file);

    std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(file, false, blocks), d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(records[2].hardLinkCount, 2);
    // The inode's blocks stay in use as long as one link remains, so deleting this path frees 0.
    // Kept then says one file and all of its blocks.
    EXPECT_EQ(records[2].freesIfDeletedBytes, 0);
    EXPECT_EQ(records[2].keptByLinks, (FreedSpace::Kept{1, blocks}));
    EXPECT_EQ(tiers(drain(ItemDetailsReader::details(nodeAt(file, false, blocks), d.environment()))),
              std::vector<int>{3})
        << "the same links: the cached record";

    // Removing the other link alters neither path nor date nor size of the node, so the cache key
    // is unchanged. The link count, now 1 against the recorded 2, is what makes the reader discard
    // the entry.
    ASSERT_EQ(::unlink(other.c_str()), 0);
    records = drain(ItemDetailsReader::details(nodeAt(file, false, blocks), d.environment()));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3})) << "one link fewer: read again";
    EXPECT_EQ(records[2].hardLinkCount, 1);
    EXPECT_EQ(records[2].keptByLinks, FreedSpace::Kept{});
    if (records[2].cloneInfo) {
        EXPECT_EQ(records[2].freesIfDeletedBytes, blocks);
    }

    // The folder holds one link; the maps know it, and the other lies outside.
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    const std::string folder = d.dir.file("media");
    ItemDetailsEnvironment withMaps = *d.environment();
    // Stands in for the disk maps: given a folder, it names the files with several links found
    // inside, here one link of drone.mov. The inode has two links, so the reader can tell that one
    // lies outside.
    withMaps.mapLinks = [file, blocks](std::string_view path) -> std::optional<std::vector<LinkedFile>> {
        if (!platform::PathText::isSameOrInside(file, path)) return std::vector<LinkedFile>{};
        return std::vector<LinkedFile>{{file, blocks}};
    };
    const auto environment = std::make_shared<const ItemDetailsEnvironment>(std::move(withMaps));
    // The folder is given the file's blocks plus 4096. The file's part is kept by the outside
    // link, which leaves 4096 to be freed.
    const DiskNode media = nodeAt(folder, true, blocks + 4096);
    records = drain(ItemDetailsReader::details(media, environment));
    ASSERT_EQ(tiers(records), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(records[2].freesIfDeletedBytes, 4096);
    EXPECT_EQ(records[2].keptByLinks, (FreedSpace::Kept{1, blocks}));
    // A folder's link situation can change through a file elsewhere, without a trace in the
    // folder's own path, date or size, so a cached record could not be trusted to still hold.
    EXPECT_EQ(tiers(drain(ItemDetailsReader::details(media, environment))), (std::vector<int>{1, 2, 3}))
        << "what links outside keep is read each time";
    // Nothing kept: a folder tells no figure, as before.
    ASSERT_EQ(::unlink(other.c_str()), 0);
    // The inode is back to one link, the one inside the folder. With nothing kept there is no
    // figure for freed space, rather than the folder's full size.
    records = drain(ItemDetailsReader::details(media, environment));
    EXPECT_EQ(records.back().freesIfDeletedBytes, std::nullopt);
    EXPECT_EQ(records.back().keptByLinks, FreedSpace::Kept{});
}

TEST(ItemDetailsReader, CancellationEndsTheStreamAtItsTwoChecks)
{
    DetailsDesktop d;
    const std::string path = d.dir.write("item.txt", "x");
    // The first values are computed once and serve both runs. readDetails then works on the test's
    // own thread, so the moment of the stop is exact and does not depend on the pool.
    const ItemDetailsReader::Initial initial = ItemDetailsReader::initialValues(nodeAt(path), d.layout);

    // Stopped before the first check: the first record only.
    {
        std::stop_source stop;
        stop.request_stop();
        platform::Channel<ItemDetails> stream;
        ItemDetailsReader::readDetails(initial, stream, stop.get_token(), *d.environment());
        // A cancelled read must still end its stream; a consumer blocked in receive would
        // otherwise wait without end.
        EXPECT_TRUE(stream.isEnded());
        std::vector<int> got;
        while (auto record = stream.tryReceive()) got.push_back(record->tier);
        EXPECT_EQ(got, std::vector<int>{1});
    }
    // Stopped while stage 2 is read: the first two records.
    {
        std::stop_source stop;
        // Set before d.environment() is called two lines on, since the hook is copied there. The
        // stop comes after the first check has passed, so the second record is sent and the second
        // check ends the read.
        d.onGate = [&stop] { stop.request_stop(); };
        platform::Channel<ItemDetails> stream;
        ItemDetailsReader::readDetails(initial, stream, stop.get_token(), *d.environment());
        EXPECT_TRUE(stream.isEnded());
        std::vector<int> got;
        while (auto record = stream.tryReceive()) got.push_back(record->tier);
        EXPECT_EQ(got, (std::vector<int>{1, 2}));
    }
    // Neither of the two cut-off reads may leave a record in the cache, where it would pass for
    // the finished one.
    EXPECT_EQ(d.cache.lookup(path, Date(1'700'000'000s), 4096), std::nullopt);

    // The consumer that stops reading ends the worker's stream too.
    d.onGate = {};
    const ItemDetailsStream stream = ItemDetailsReader::details(nodeAt(path), d.environment());
    stream->cancel();
    // After cancel the consumer gets nothing more, whether or not the worker had already put a
    // record into the stream.
    EXPECT_EQ(stream->receive(), std::nullopt);
    // The worker may still be finishing its record, which goes into the
    // fixture's cache: the fixture outlives it.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(ItemDetailsReader, ACreationDateMustBePlausible)
{
    const Date now = Date(1'750'000'000s);
    // Both ends of the range belong to it. 441'763'200 is accepted and one second less is not; at
    // the other end a birth up to 86'400 seconds, one day, ahead of now is accepted, and 86'401 is
    // not.
    const std::vector<std::pair<Date, bool>> cases{
        {Date{}, false},
        {Date(441'763'199s), false},
        {Date(441'763'200s), true},
        {now, true},
        {now + 86'400s, true},
        {now + 86'401s, false},
        {now + 48h, false},
    };
    for (const auto& [birth, plausible] : cases)
        EXPECT_EQ(ItemDetailsReader::plausibleCreationDate(birth, now), plausible ? std::optional(birth) : std::nullopt)
            << birth.time_since_epoch().count();
    EXPECT_EQ(ItemDetailsReader::plausibleCreationDate(std::nullopt, now), std::nullopt);

    // A real file judged against a clock two days behind: its birth lies
    // in that clock's future.
    DetailsDesktop d;
    const std::string path = d.dir.write("new", "x");
    // This overload takes a path and looks up the birth time itself. No value against the real
    // clock means there is no date to test with, so the rest is skipped.
    if (!ItemDetailsReader::plausibleCreationDate(path, system_clock::now()))
        GTEST_SKIP() << "the file system records no birth time";
    // Against this clock the new file was born 48 hours ahead, beyond the one day allowed. It also
    // shows that the reader judges by the environment's clock and not by the system's.
    d.clock.setNow(system_clock::now() - 48h);
    const std::vector<ItemDetails> records = drain(ItemDetailsReader::details(nodeAt(path), d.environment()));
    ASSERT_EQ(records.size(), 3u);
    // An implausible date is left out on its own; the read still delivers its three records.
    EXPECT_EQ(records[1].createdDate, std::nullopt);
    EXPECT_EQ(ItemDetailsReader::plausibleCreationDate(path, system_clock::now() - 48h), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
