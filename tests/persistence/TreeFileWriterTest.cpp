/*
 * Saves trees with TreeFileWriter into a scratch scan folder and judges the result three ways: as
 * raw bytes, through TreeFileReader, or by the error returned. The fixture pins the clock, the
 * tree id and the other header inputs, so saving the same tree twice gives the same bytes, which
 * the byte comparisons here rely on. Failure tests that start from a good file keep its bytes,
 * provoke the error, then check that the old file is unchanged and no temporary file remains. The
 * flush hook lets a test fail or observe the two flushes, the file's before the rename and the
 * folder's after it.
 */
#include "persistence/TreeFileWriter.h"

#include "persistence/TreeFileReader.h"
#include "platform/Clock.h"
#include "support/TempDir.h"

#include "TreeFileTestSupport.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

using namespace testing;
using K = TreeSectionKind;
using WE = TreeFileWriter::WriteError;

using brackwyn::testing::kVolume;
// Differs from kVolume, so a header with the two ids swapped fails the comparisons.
const QUuid kHistory = QUuid::fromString(QStringLiteral("{66666666-7777-8888-9999-aaaaaaaaaaaa}"));
// Returned by the id hook in place of a fresh id. Its sixteen bytes are all different, so any
// change of byte order in the stored field shows up.
const QUuid kTreeID = QUuid::fromString(QStringLiteral("{0f0e0d0c-0b0a-0908-0706-050403020100}"));

// Gives each test its own scratch folder with an empty "scan" folder inside, and a writer whose
// inputs are all fixed.
class TreeFileWriterTest : public ::testing::Test {
protected:
    // The writer does not create the scan folder itself and fails when it is missing, so it has to
    // exist before the first save. The start time must match the two times that
    // goldenRootOnlyFile() stores.
    TreeFileWriterTest() : clock_(platform::Clock::WallTime(std::chrono::seconds(1'700'000'000)))
    {
        ::mkdir(scanDir().c_str(), 0700);
    }

    std::string scanDir() const { return dir_.file("scan"); }
    std::string treePath() const { return dir_.file("scan/current.tree"); }
    // The writer fills this file first and renames it to treePath(), so it must be gone after a
    // successful save and after a failed one.
    std::string tempPath() const { return dir_.file("scan/current.tree.tmp"); }

    // The flush hook receives a file descriptor and returns 0 or an errno value. The writer keeps
    // a pointer to clock_, so it must not outlive the fixture.
    TreeFileWriter writer(TreeFileWriter::FlushStep flush = {}) const
    {
        return TreeFileWriter(TreeFileWriter::Hooks{std::move(flush), [] { return kTreeID; }, &clock_});
    }

    // Defaults describe a finished scan of /data on one volume, so a test names just the argument
    // it wants to vary.
    std::expected<void, WE> save(const ScanTree& tree, const TreeFileWriter& w, std::string_view rootPath = "/data",
                                 std::vector<QUuid> volumes = {kVolume}, bool complete = true) const
    {
        // The literals come back in the expected files: 7 as the generation at offset 24, 9000 as
        // the last event id at 64, 1234 as the scan duration at 188. Change them here and the
        // golden file and header checks must follow.
        return w.write(tree, complete, rootPath, scanDir(), 7, kVolume, kHistory, 9000, 1234, "6.1.0-test", volumes);
    }
    std::expected<void, WE> save(const ScanTree& tree) const { return save(tree, writer()); }

    TempDir dir_;
    // No test moves this clock, so every time taken during a save is the same value.
    platform::ManualClock clock_;
};

// The file of a tree holding only its root, built field by field.
std::string goldenRootOnlyFile()
{
    // Section data starts on multiples of this size. Block 0 holds the header and the section
    // table, which ends at 512 + 20 * 40 = 1312; blocks 1 to 11 hold the data, hence 12 blocks in
    // all.
    constexpr std::size_t A = 16384;
    // Starts as zeros, so the comparison also proves that the writer leaves padding and unused
    // fields zero.
    std::string f(12 * A, '\0');
    f.replace(0, 8, "BKWNTREE");
    putLE<std::uint32_t>(f, 8, 0x01020304);
    putLE<std::uint16_t>(f, 12, 1);
    putLE<std::uint16_t>(f, 14, 512);
    putLE<std::uint32_t>(f, 20, 1);
    putLE<std::uint64_t>(f, 24, 7);
    // toRfc4122() yields the 16 bytes in the order they are printed, here 0f 0e 0d and so on down
    // to 00.
    f.replace(32, 16, kTreeID.toRfc4122().toStdString());
    // Both times are equal because the clock stands still during the save.
    putLE<double>(f, 48, 1'700'000'000.0);
    putLE<double>(f, 56, 1'700'000'000.0);
    putLE<std::uint64_t>(f, 64, 9000);
    f.replace(72, 16, kHistory.toRfc4122().toStdString());
    f.replace(88, 16, kVolume.toRfc4122().toStdString());
    putLE<std::uint32_t>(f, 104, 2);   // scanner version
    putLE<std::uint32_t>(f, 108, 1);   // nodes
    putLE<std::uint64_t>(f, 112, 0);   // name bytes
    putLE<std::uint32_t>(f, 128, 1);   // volumes
    putLE<std::uint32_t>(f, 136, 20);  // sections
    putLE<std::uint64_t>(f, 144, 512);
    putLE<std::uint64_t>(f, 152, 12 * A);
    putLE<std::uint64_t>(f, 176, 1);  // folders: the root
    putLE<std::uint32_t>(f, 188, 1234);
    f.replace(192, 10, "6.1.0-test");
    f.replace(224, 5, "/data");
    // Must stay the last header change: the checksum covers all 512 header bytes, with its own
    // field at offset 16 still zero. The section table begins at 512 and is not covered by it.
    putLE<std::uint32_t>(f, 16, zlibCRC(f.data(), 512));

    // One expected table row together with the data it points to.
    struct Section {
        std::uint32_t kind;
        std::uint16_t elementSize;
        std::uint64_t count;
        std::uint64_t offset;
        std::string bytes;
    };
    // The value -1 as a 32-bit integer, meaning "no node". A lone root has no parent, child or
    // sibling, so its three link columns each hold it.
    const std::string none("\xff\xff\xff\xff", 4);
    // A section with data moves the next one to a new block, while an empty one takes no room.
    // Kinds 11 to 18 are therefore empty at block 11, the volume table of kind 19 uses that same
    // block, and kind 20 lands at the end of the file. Kind 10 has two elements for one node
    // because name offsets need a closing entry.
    const std::vector<Section> sections = {
        {1, 1, 1, 1 * A, std::string(1, '\0')},  {2, 1, 1, 2 * A, std::string(1, '\0')},
        {3, 1, 1, 3 * A, std::string(1, '\0')},  {4, 4, 1, 4 * A, none},
        {5, 4, 1, 5 * A, none},                  {6, 4, 1, 6 * A, none},
        {7, 8, 1, 7 * A, std::string(8, '\0')},  {8, 4, 1, 8 * A, std::string(4, '\0')},
        {9, 4, 1, 9 * A, std::string(4, '\0')},  {10, 4, 2, 10 * A, std::string(8, '\0')},
        {11, 1, 0, 11 * A, ""},                  {12, 4, 0, 11 * A, ""},
        {13, 8, 0, 11 * A, ""},                  {14, 2, 0, 11 * A, ""},
        {15, 4, 0, 11 * A, ""},                  {16, 2, 0, 11 * A, ""},
        {17, 8, 0, 11 * A, ""},                  {18, 8, 0, 11 * A, ""},
        {19, 16, 1, 11 * A, kVolume.toRfc4122().toStdString()},
        {20, 8, 0, 12 * A, ""},
    };
    // Row i describes kind i + 1, the same order that indexOf() assumes.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        const std::size_t e = 512 + 40 * i;
        putLE<std::uint32_t>(f, e, s.kind);
        putLE<std::uint16_t>(f, e + 4, s.elementSize);
        putLE<std::uint64_t>(f, e + 8, s.count);
        putLE<std::uint64_t>(f, e + 16, s.offset);
        putLE<std::uint64_t>(f, e + 24, s.bytes.size());
        putLE<std::uint32_t>(f, e + 32, s.bytes.empty() ? 0 : zlibCRC(s.bytes.data(), s.bytes.size()));
        // Replaces as many bytes as it inserts, so the file length stays put. Kind 20 starts
        // exactly at the end of the string, a position that replace() still accepts.
        f.replace(s.offset, s.bytes.size(), s.bytes);
    }
    return f;
}

// Pins the format itself. A round trip would still pass if writer and reader changed in the same
// way; this comparison would not.
TEST_F(TreeFileWriterTest, RootOnlyTreeIsWrittenByteForByte)
{
    ASSERT_TRUE(save(ScanTree()).has_value());
    const std::string written = readBytes(treePath());
    EXPECT_EQ(written.size(), 12u * 16384);
    // Compared with == inside EXPECT_TRUE so that a mismatch prints this sentence and not two
    // strings of 196,608 bytes.
    EXPECT_TRUE(written == goldenRootOnlyFile()) << "the file differs from the expected bytes";
    EXPECT_FALSE(exists(tempPath()));

    struct stat st {};
    ASSERT_EQ(::stat(treePath().c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Empty sections share their offset and are read back without fuss.
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    EXPECT_EQ(loaded->tree.nodeCount(), 1);
}

TEST_F(TreeFileWriterTest, ScannedFolderWithRemovedNodesRoundTrips)
{
    dir_.write("root/a.txt", std::string(5000, 'a'));
    dir_.write("root/sub/b.bin", std::string(20000, 'b'));
    dir_.write("root/sub/deeper/c", "c");
    dir_.write("root/old/d", std::string(9000, 'd'));
    dir_.write("root/old/e/f", "f");
    dir_.write("root/zz", "z");
    ::link(dir_.file("root/a.txt").c_str(), dir_.file("root/sub/a-link").c_str());

    ScanTree tree = scanFolder(dir_.file("root"));
    const auto old = tree.nodeID("old", "/");
    ASSERT_TRUE(old.has_value());
    tree.removeSubtree(*old);
    // Brings the totals up to date after the removal, since they serve as the expected values
    // below.
    tree.recomputeTotals();
    // Guards the test's purpose: without removed nodes in the tree, the renumbering would not be
    // exercised.
    ASSERT_GT(tree.tombstoneCount(), 0);

    ASSERT_TRUE(save(tree, writer(), dir_.file("root")).has_value());
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    expectSameLiveStructure(tree, loaded->tree);
    // Removed nodes are not written, so the loaded tree's full count equals the live count of the
    // original.
    EXPECT_EQ(loaded->tree.nodeCount(), tree.liveCount());
    EXPECT_EQ(loaded->tree.total(rootID), tree.total(rootID));
    EXPECT_EQ(loaded->header.rootPath, dir_.file("root"));
}

TEST_F(TreeFileWriterTest, SampleTreeRoundTripsWithHeaderTotals)
{
    const ScanTree tree = sampleTree();
    ASSERT_TRUE(save(tree).has_value());
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    expectSameLiveStructure(tree, loaded->tree);

    const TreeFileHeader& h = loaded->header;
    EXPECT_EQ(h.headerFlags, TreeFileHeader::Flags::complete);
    EXPECT_EQ(h.generation, 7u);
    EXPECT_EQ(h.treeID, kTreeID);
    EXPECT_EQ(h.createdAt, 1'700'000'000.0);
    EXPECT_EQ(h.lastFSEventID, 9000u);
    EXPECT_EQ(h.fseventsDatabaseUUID, kHistory);
    EXPECT_EQ(h.volumeUUID, kVolume);
    EXPECT_EQ(h.nodeCount, static_cast<std::uint32_t>(tree.liveCount()));
    // Files: readme.txt, x, three in docs, two in src. Folders: root, docs,
    // src, mnt, denied.
    EXPECT_EQ(h.fileCount, 7u);
    EXPECT_EQ(h.directoryCount, 5u);
    EXPECT_EQ(h.totalAllocatedBytes, 4096u + 512 + 8192 + 16384 + 1024 + 2048);  // the second link counts 0
    EXPECT_EQ(h.unreadableCount, 1u);
    // One fewer than the folders: docs, src, mnt and denied have a file id record, the root has
    // none.
    EXPECT_EQ(h.directoryIDCount, 4u);
    // linked-a and linked-b, which share file id 77. The record of old.bin, with id 88, went with
    // its folder.
    EXPECT_EQ(h.hardLinkCount, 2u);
    EXPECT_EQ(h.volumeCount, 1u);
    EXPECT_EQ(h.volumeEntryCount, 0u);
    EXPECT_EQ(h.fullScanDurationMs, 1234u);
    EXPECT_EQ(h.osBuild, "6.1.0-test");
    EXPECT_EQ(h.fileLength, readBytes(treePath()).size());
    EXPECT_EQ(h.fileLength % 16384, 0u);

    // The records of the removed folder and its files were dropped.
    const std::string bytes = readBytes(treePath());
    std::vector<std::int32_t> dirIDs;
    for (std::size_t i = 0; i < h.directoryIDCount; ++i) dirIDs.push_back(elementOf<std::int32_t>(bytes, K::dirNodeID, i));
    // Sorted and without equal neighbours together mean strictly rising node ids.
    EXPECT_TRUE(std::is_sorted(dirIDs.begin(), dirIDs.end()));
    EXPECT_EQ(std::adjacent_find(dirIDs.begin(), dirIDs.end()), dirIDs.end());
    for (std::size_t i = 0; i < h.hardLinkCount; ++i)
        EXPECT_EQ(elementOf<std::uint64_t>(bytes, K::hardLinkFileID, i), 77u);
}

TEST_F(TreeFileWriterTest, ColumnsLongerThanOneIOPieceRoundTrip)
{
    // 140,000 sizes take more than one 1 MiB piece each way, and so does the
    // name blob: pieces must join up and their checksums chain.
    ScanTree tree;
    std::vector<DirectorySubdirItem> folders;
    // Seventy folders of 2,000 files make 140,071 nodes with the root, so the 8-byte size column
    // takes 1,120,568 bytes, just over 1 MiB (1,048,576).
    for (int f = 0; f < 70; ++f) folders.push_back(folderItem("folder-" + std::to_string(f), 1000 + f));
    const auto ids = tree.appendChildren({}, folders, rootID, 0);
    for (std::size_t f = 0; f < ids.size(); ++f) {
        std::vector<DirectoryFileItem> files;
        // Sizes and times vary with i, so a piece that is lost, repeated or shifted changes values
        // that the comparison sees.
        for (int i = 0; i < 2000; ++i)
            files.push_back(fileItem("a-rather-long-file-name-" + std::to_string(f) + "-" + std::to_string(i) + ".dat",
                                     512 * (i % 13), 1'600'000'000 + i));
        tree.appendChildren(files, {}, ids[f], 0);
    }
    tree.recomputeTotals();
    // This check and the one on storedLength keep the test honest: if the data shrank to a single
    // piece, it would pass without testing the joins.
    ASSERT_GT(tree.nameByteCount(), 1 << 20);

    ASSERT_TRUE(save(tree).has_value());
    ASSERT_GT(entryOf(readBytes(treePath()), K::allocatedSize).storedLength, 1u << 20);
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    expectSameLiveStructure(tree, loaded->tree);
}

TEST_F(TreeFileWriterTest, RemovedNodeInsideASiblingChainIsSkippedWithoutLosingItsSiblings)
{
    // root -> a, b (removed, still listed), c; b has a child and records.
    ScanTreeColumns c;
    // Type 0 is a folder, 1 a file and 255 a removed node. Node 4 still has type 1, so it can be
    // left out only because its parent is removed.
    c.type = {0, 1, 255, 1, 1};
    c.flags = {0, 0, 0, 0, 0};
    c.kind = {0, 0, 0, 0, 0};
    c.rawSize = {0, 10, 20, 30, 40};
    c.parent = {-1, 0, 0, 0, 2};
    c.firstChild = {1, -1, 4, -1, -1};
    // With firstChild[0] = 1 the root's chain runs 1, 2, 3. Stopping at the removed node 2 would
    // lose node 3.
    c.nextSibling = {-1, 2, 3, -1, -1};
    c.modified = {0, 1, 2, 3, 4};
    c.accessed = {0, 1, 2, 3, 4};
    c.nameBytes = {'a', 'b', 'c', 'd'};
    // Node i's name lies between offsets i and i + 1: the root's is empty (0 to 0), node 3's is
    // the byte from 2 to 3, "c". Five nodes therefore need six offsets.
    c.nameOffset = {0, 0, 1, 2, 3, 4};
    c.directoryFileIDs = {{2, {0, 500}}};
    // Keyed by node id. The record of node 2 must vanish, while that of node 3 must follow its
    // node to the new id 2.
    c.hardLinks = {{2, {0, 600, 20}}, {3, {0, 700, 30}}};
    const ScanTree tree(std::move(c));

    ASSERT_TRUE(save(tree).has_value());
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    const ScanTree& t = loaded->tree;
    ASSERT_EQ(t.nodeCount(), 3);
    EXPECT_EQ(t.name(1), "a");
    EXPECT_EQ(t.name(2), "c");
    EXPECT_EQ(t.firstChild(0), 1);
    // Node 1 now links straight to the former node 3, which has been renumbered 2.
    EXPECT_EQ(t.nextSibling(1), 2);
    EXPECT_EQ(t.nextSibling(2), noneID);
    EXPECT_EQ(t.directoryFileID(1), std::nullopt);
    EXPECT_EQ(t.columns().directoryFileIDs.size(), 0u);
    ASSERT_EQ(t.columns().hardLinks.size(), 1u);
    EXPECT_EQ(t.hardLink(2), (HardLinkRecord{0, 700, 30}));
    // 10 for a plus 30 for c; the 20 of b and the 40 of its child are not counted.
    EXPECT_EQ(t.total(rootID), 40);
}

// Every argument but the last equals the default, so the unfinished scan is the sole cause of the
// refusal. Neither file may appear.
TEST_F(TreeFileWriterTest, IncompleteScanIsRefusedBeforeTouchingTheFolder)
{
    const auto result = save(ScanTree(), writer(), "/data", {kVolume}, false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WE::incompleteTree());
    EXPECT_EQ(result.error().description(), "Refused to save a tree from an unfinished scan");
    EXPECT_FALSE(exists(tempPath()));
    EXPECT_FALSE(exists(treePath()));
}

TEST_F(TreeFileWriterTest, LeftoverTemporaryFileIsReplacedEvenWhenItIsALink)
{
    const std::string outside = dir_.write("outside.txt", "keep me");
    // Opening the temporary name through this link would overwrite the outside file, so its
    // unchanged text proves that the link itself was replaced.
    ASSERT_EQ(::symlink(outside.c_str(), tempPath().c_str()), 0);
    ASSERT_TRUE(save(sampleTree()).has_value());
    EXPECT_FALSE(exists(tempPath()));
    EXPECT_EQ(readBytes(outside), "keep me");

    dir_.write("scan/current.tree.tmp", "half a file from a crash");
    ASSERT_TRUE(save(ScanTree()).has_value());
    EXPECT_FALSE(exists(tempPath()));
    // An exact match shows that nothing of the leftover text got into the new file.
    EXPECT_EQ(readBytes(treePath()), goldenRootOnlyFile());
}

TEST_F(TreeFileWriterTest, ScanFolderMustExistAndNotBeALink)
{
    // Calls write() directly because save() always passes scanDir().
    auto result = writer().write(ScanTree(), true, "/", dir_.file("missing"), 1, kVolume, kHistory, 0, 0, "", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WE::withErrno(WE::Kind::directoryOpenFailed, ENOENT));
    EXPECT_EQ(result.error().description(), "Failed to open scan directory (errno 2)");

    // The link points to a usable folder and is refused all the same. Only the error kind is
    // compared, which leaves open the errno that a link produces.
    ASSERT_EQ(::symlink(scanDir().c_str(), dir_.file("linked").c_str()), 0);
    result = writer().write(ScanTree(), true, "/", dir_.file("linked"), 1, kVolume, kHistory, 0, 0, "", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WE::Kind::directoryOpenFailed);
    EXPECT_FALSE(exists(treePath()));
}

TEST_F(TreeFileWriterTest, VolumeTableHoldsTheGivenVolumesOrTheScannedOne)
{
    // An empty list makes the writer store the scanned volume, so the table still gets one entry.
    ASSERT_TRUE(save(ScanTree(), writer(), "/", {}).has_value());
    std::string bytes = readBytes(treePath());
    TreeSectionEntry table = entryOf(bytes, K::volumeTable);
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(bytes.substr(table.offset, 16), kVolume.toRfc4122().toStdString());

    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(save(ScanTree(), writer(), "/", {kVolume, second}).has_value());
    bytes = readBytes(treePath());
    table = entryOf(bytes, K::volumeTable);
    EXPECT_EQ(table.count, 2u);
    EXPECT_EQ(table.storedLength, 32u);
    EXPECT_EQ(bytes.substr(table.offset + 16, 16), second.toRfc4122().toStdString());
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->header.volumeCount, 2u);

    // More volumes than the format holds never replace a good file.
    const std::string before = readBytes(treePath());
    const auto result = save(ScanTree(), writer(), "/", std::vector<QUuid>(65, kVolume));
    ASSERT_FALSE(result.has_value());
    // The error comes from checking the finished temporary file. That check runs before the
    // rename, which is why the old file survives.
    EXPECT_EQ(result.error(), WE::verifyFailed("Header CRC or file length check failed"));
    EXPECT_EQ(readBytes(treePath()), before);
    EXPECT_FALSE(exists(tempPath()));
}

TEST_F(TreeFileWriterTest, RootPathThatDoesNotFitIsRefusedAndTheOldFileStays)
{
    ASSERT_TRUE(save(sampleTree()).has_value());
    const std::string before = readBytes(treePath());

    // 255 bytes is the longest path that fits; the first bad path below has 256.
    const std::string longest = "/" + std::string(254, 'p');
    ASSERT_TRUE(save(ScanTree(), writer(), longest).has_value());
    auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->header.rootPath, longest);

    // Puts back the file that `before` was taken from. This works because equal input gives equal
    // bytes.
    ASSERT_TRUE(save(sampleTree()).has_value());
    // The explicit length 4 keeps the zero byte inside the second path; without it the string
    // would end at "/a". The error reports the sizes 256 and 4.
    for (const std::string& bad : {"/" + std::string(255, 'p'), std::string("/a\0b", 4)}) {
        const auto result = save(ScanTree(), writer(), bad);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), WE::rootPathUnstorable(bad.size()));
        EXPECT_EQ(readBytes(treePath()), before);
        EXPECT_FALSE(exists(tempPath()));
    }
}

TEST_F(TreeFileWriterTest, FailedFlushLeavesThePreviousFileIntact)
{
    ASSERT_TRUE(save(sampleTree()).has_value());
    const std::string before = readBytes(treePath());

    int calls = 0;
    const auto result = save(ScanTree(), writer([&](int) {
                                 ++calls;
                                 return EIO;
                             }));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WE::withErrno(WE::Kind::syncFailed, EIO));
    EXPECT_EQ(result.error().description(), "Failed to flush current.tree (errno 5)");
    // Only the file's flush was tried. Its failure ends the save, so neither the rename nor the
    // folder flush happens.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(readBytes(treePath()), before);
    EXPECT_FALSE(exists(tempPath()));
}

TEST_F(TreeFileWriterTest, FolderIsFlushedAfterTheRename)
{
    std::vector<bool> wasDirectory;
    // Notes for each flush whether the descriptor is a folder, then returns 0 so that the save
    // carries on.
    auto recording = [&](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        wasDirectory.push_back(S_ISDIR(st.st_mode));
        // The file is renamed by the time the folder is flushed.
        if (S_ISDIR(st.st_mode)) {
            EXPECT_FALSE(exists(tempPath()));
        }
        return 0;
    };
    ASSERT_TRUE(save(ScanTree(), writer(recording)).has_value());
    // Exactly two flushes, the file first and the folder second.
    EXPECT_EQ(wasDirectory, (std::vector<bool>{false, true}));

}

// After the rename the new tree is in place: a folder flush that fails then
// is logged, and the save is reported done, since a failed save would make
// the caller believe the old tree is still there.
TEST_F(TreeFileWriterTest, FolderFlushFailingAfterTheRenameIsADoneSave)
{
    ASSERT_TRUE(save(ScanTree()).has_value());  // the old tree: one node

    // Static because the message handler is a plain function pointer, so its lambda cannot capture
    // a local. The list outlives the test body and must be cleared for a repeated run.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                const QString& message) {
        if (type == QtWarningMsg) warnings << message;
    });
    int calls = 0;
    const auto result = save(sampleTree(), writer([&](int fd) {
        struct stat st {};
        ::fstat(fd, &st);
        ++calls;
        // Lets the file's flush succeed and fails the folder's, which comes after the rename.
        return S_ISDIR(st.st_mode) ? EIO : 0;
    }));
    // The handler is global to the process, so it is restored before any assertion can leave the
    // test early.
    qInstallMessageHandler(previous);

    ASSERT_TRUE(result.has_value()) << result.error().description();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(exists(tempPath()));
    const auto loaded = TreeFileReader().read(treePath());
    ASSERT_TRUE(loaded.has_value());
    // The old tree had one node, so this count tells the new tree from the old one.
    EXPECT_EQ(loaded->tree.nodeCount(), sampleTree().liveCount());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("errno 5")));
}

TEST_F(TreeFileWriterTest, NodesTheReaderWouldRefuseAreNotSaved)
{
    ASSERT_TRUE(save(sampleTree()).has_value());
    const std::string before = readBytes(treePath());

    // A file moved under another file.
    ScanTree tree = sampleTree();
    const NodeID readme = *tree.nodeID("readme.txt", "/");
    const NodeID x = *tree.nodeID("x", "/");
    ASSERT_TRUE(tree.moveNode(x, readme));
    auto result = save(tree);
    ASSERT_FALSE(result.has_value());
    // The error names the parent that cannot have children, not the node moved under it.
    EXPECT_EQ(result.error(), WE::nodeUnstorable(readme));

    // A type the format does not know.
    ScanTreeColumns c = sampleTree().exportColumns();
    // Edited in the exported columns, from which a new tree is then built.
    c.type[1] = 9;
    result = save(ScanTree(std::move(c)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WE::nodeUnstorable(1));

    EXPECT_EQ(readBytes(treePath()), before);
    EXPECT_FALSE(exists(tempPath()));
}

// Checks the wording only and saves nothing; the errno values are just numbers to be printed.
TEST_F(TreeFileWriterTest, ErrorSentences)
{
    EXPECT_EQ(WE::withErrno(WE::Kind::fileCreateFailed, 13).description(), "Failed to create current.tree.tmp (errno 13)");
    EXPECT_EQ(WE::withErrno(WE::Kind::writeFailed, 28).description(), "Failed to write current.tree (errno 28)");
    EXPECT_EQ(WE::withErrno(WE::Kind::renameFailed, 21).description(),
              "Failed to rename current.tree.tmp to current.tree (errno 21)");
    EXPECT_EQ(WE::verifyFailed("Could not re-read header").description(),
              "Verification failed on current.tree.tmp: Could not re-read header");
}

// A file cannot be renamed onto a folder, so the save gets as far as its last step before the
// rename fails, and the finished temporary file must still be removed.
TEST_F(TreeFileWriterTest, RenameOntoAFolderFailsAndCleansUp)
{
    ::mkdir(treePath().c_str(), 0700);
    const auto result = save(ScanTree());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, WE::Kind::renameFailed);
    EXPECT_FALSE(exists(tempPath()));
}

}  // namespace
}  // namespace brackwyn
