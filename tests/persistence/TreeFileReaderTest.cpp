/*
 * Checks that a written tree file loads back as the same tree, and that a damaged one is refused
 * with an exact error. Tests write a sample tree with the real writer, take the file as bytes,
 * change them, store them again and read the result. Damage is tried at successive levels: the
 * file itself, its header, the section table, the checksums, the links and names inside the
 * sections, and finally the totals. A pread defined in this executable stands in front of the C
 * library's and can make reads of a chosen byte range fail.
 */
#include "persistence/TreeFileReader.h"

#include "persistence/TreeFileWriter.h"
#include "support/TempDir.h"

#include "TreeFileTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>

namespace brackwyn {
namespace {

// A read of one byte range of a file that goes wrong part-way: the first
// read of the range gives only half of what was asked, the next one, which
// starts inside the range, fails with `error` (0: the file has shrunk and
// the read finds its end). Every read of this executable passes through the
// definition below; nothing changes while no fault is set.
struct ReadFault {
    // The range is half-open: a read at start is cut short, one further inside fails, and one at
    // end is untouched.
    off_t start = 0;
    off_t end = 0;
    int error = EIO;
    // Counted by pread so that a test can prove the fault was really met and how often.
    int shortReads = 0;
    int failures = 0;
};
// Points to a fault owned by the running test, usually on its stack, so it must be set back to
// null before that object goes away. It is null by default, which lets reads pass unchanged.
std::atomic<ReadFault*> readFault{nullptr};

}  // namespace
}  // namespace brackwyn

// The dynamic linker finds this definition in the executable before the one in the C library, so
// the reader's calls arrive here without any change to the reader. The real function is looked up
// once with RTLD_NEXT; calling pread by name instead would recurse for ever.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    using Read = ssize_t (*)(int, void*, size_t, off_t);
    static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread"));
    brackwyn::ReadFault* fault = brackwyn::readFault.load();
    // Matches by offset alone and ignores the descriptor, so a fault would also hit another file
    // read at the same offsets. Keep it set only around the read under test.
    if (fault && offset >= fault->start && offset < fault->end) {
        // A request for 100 bytes at start becomes one for 50, and the caller's next read at start
        // + 50 takes the failing branch. A request for a single byte cannot be halved, since
        // reading 0 bytes would look like the end of the file, so it fails at once.
        if (offset == fault->start && count > 1) {
            ++fault->shortReads;
            count /= 2;
        } else {
            ++fault->failures;
            // A return of 0 is how pread reports the end of a file; a device error is -1 with
            // errno set.
            if (fault->error == 0) return 0;
            errno = fault->error;
            return -1;
        }
    }
    return next(fd, buffer, count, offset);
}

namespace brackwyn {
namespace {

using namespace testing;
using K = TreeSectionKind;
using RE = TreeFileReader::ReadError;
using PE = TreeFileHeader::ParseError;

using brackwyn::testing::kVolume;

// Gives each test its own temporary folder with a scan folder inside. The helpers share one file,
// scan/current.tree: written creates it through the writer, and readBack replaces it with the
// given bytes before loading. A test can therefore call them in turn, keeping the original as a
// string.
class TreeFileReaderTest : public ::testing::Test {
protected:
    // The folder is for the owner alone and must exist before a helper writes into it. dir_ is
    // already constructed when this body runs.
    TreeFileReaderTest() { ::mkdir(dir_.file("scan").c_str(), 0700); }

    std::string path() const { return dir_.file("scan/current.tree"); }

    // The sample tree's file, as bytes.
    std::string written(const ScanTree& tree = sampleTree()) const
    {
        // The writer is given the folder and not a file name; the result is then picked up at
        // path().
        const auto r = TreeFileWriter().write(tree, true, "/data", dir_.file("scan"), 1, kVolume, kVolume, 5, 10,
                                              "test", {});
        // An ASSERT would not compile here, because it returns without a value and this method
        // returns a string.
        EXPECT_TRUE(r.has_value());
        return readBytes(path());
    }

    std::expected<TreeFileReader::Result, RE> readBack(const std::string& bytes) const
    {
        writeBytes(path(), bytes);
        return TreeFileReader().read(path());
    }

    // The new id of a node of the sample tree, by its path.
    static NodeID idOf(const char* relative)
    {
        // Loaded nodes are numbered in preorder, so a node's new id is its position in that order.
        // The tree is built afresh on each call, which works because sampleTree gives the same ids
        // every time. The path must exist, since the lookup is dereferenced unchecked.
        const ScanTree tree = sampleTree();
        const auto order = preorder(tree);
        const NodeID old = *tree.nodeID(relative, "/");
        return static_cast<NodeID>(std::find(order.begin(), order.end(), old) - order.begin());
    }

    TempDir dir_;
};

// Sends the sample tree through writer and reader and compares the live nodes, not the ids, since
// these are assigned anew.
TEST_F(TreeFileReaderTest, WrittenTreeLoadsWithoutTombstones)
{
    const ScanTree tree = sampleTree();
    const auto loaded = readBack(written(tree));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    expectSameLiveStructure(tree, loaded->tree);
    EXPECT_EQ(loaded->tree.tombstoneCount(), 0);
    // The name that is not UTF-8 comes back as the same bytes.
    EXPECT_TRUE(loaded->tree.nodeID(std::string("docs/caf\xe9.txt"), "/").has_value());
}

TEST_F(TreeFileReaderTest, LargeTreeLoadsWithTheTotalsARecomputeGives)
{
    // Enough rows that every column and the name arena span several chunks,
    // with names crossing chunk boundaries, and nodes of the types that are
    // neither file nor folder, which count nothing.
    ScanTree built;
    std::vector<DirectorySubdirItem> folders;
    // 40 folders with 2000 files each, plus top.bin, the folders themselves and the root, make
    // 80,042 nodes.
    for (int f = 0; f < 40; ++f) folders.push_back(folderItem("folder-" + std::to_string(f), 1000 + f));
    const auto top = built.appendChildren({fileItem("top.bin", 7)}, folders, rootID, 0);
    for (std::size_t f = 0; f < top.size(); ++f) {
        std::vector<DirectoryFileItem> files;
        for (int i = 0; i < 2000; ++i) {
            // The tail of 0 to 6 letters varies the name lengths, so that names do not line up
            // with chunk boundaries. Sizes cycle below 5000: for file 136 in folder 0, 136 * 37 is
            // 5032, which gives 32.
            files.push_back(fileItem("file-" + std::to_string(f) + "-" + std::to_string(i) + std::string(i % 7, 'x'),
                                     (i * 37 + static_cast<int>(f)) % 5000, 1'600'000'000 + i * 3 + static_cast<int>(f)));
        }
        built.appendChildren(files, {}, top[f], 0);
    }
    // The node types are changed in exported columns, from which a new tree is built. Type 5 is
    // given to a folder that keeps its 2000 children, whereas types 2 and 4 go to the last two
    // files, which have none.
    ScanTreeColumns columns = built.exportColumns();
    const auto lastFile = static_cast<std::size_t>(built.nodeCount() - 1);
    columns.type[lastFile] = 2;
    columns.type[lastFile - 1] = 4;
    columns.type[static_cast<std::size_t>(top[3])] = 5;
    ScanTree tree(std::move(columns));
    // The totals taken over from the first tree still count the nodes whose type was changed, so
    // they have to be computed again before the tree serves as the expected result.
    tree.recomputeTotals();
    // Guard the purpose of the test: with fewer nodes or shorter names the data might no longer
    // span several chunks.
    ASSERT_GT(tree.nodeCount(), 80'000);
    ASSERT_GT(tree.nameByteCount(), 1 << 20);

    const auto loaded = readBack(written(tree));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().description();
    expectSameLiveStructure(tree, loaded->tree);
    EXPECT_EQ(loaded->tree.total(rootID), tree.total(rootID));

    // The reader works out totals while loading. Recomputing them on a copy and comparing node by
    // node shows that its way gives the same sums, file counts and last uses, also below the root.
    ScanTree recomputed = loaded->tree;
    recomputed.recomputeTotals();
    for (NodeID id = 0; id < loaded->tree.nodeCount(); ++id) {
        ASSERT_EQ(loaded->tree.total(id), recomputed.total(id)) << id;
        ASSERT_EQ(loaded->tree.fileCount(id), recomputed.fileCount(id)) << id;
        ASSERT_EQ(loaded->tree.lastUse(id), recomputed.lastUse(id)) << id;
        ASSERT_EQ(loaded->tree.outstanding(id), 0) << id;
    }
}

TEST_F(TreeFileReaderTest, FileLevelFailures)
{
    const std::string good = written();

    // The smallest possible file holds the header and the table: 512 + 20 * 40 = 1312 bytes. One
    // byte less is refused before the header is parsed.
    writeBytes(path(), good.substr(0, 1311));
    EXPECT_EQ(TreeFileReader().read(path()).error(), RE::fileTooSmall(1311, 1312));
    EXPECT_EQ(RE::fileTooSmall(1311, 1312).description(), "Tree file too small (1311 < 1312)");

    EXPECT_EQ(TreeFileReader().read(dir_.file("scan/none")).error(), RE::fileOpenFailed(ENOENT));

    // The link leads to a complete, valid tree file, so the refusal can come only from the link
    // itself. ELOOP is what open returns for a link it was told not to follow; its number is 40 on
    // Linux.
    const std::string target = dir_.write("elsewhere.tree", good);
    ASSERT_EQ(::symlink(target.c_str(), dir_.file("scan/link.tree").c_str()), 0);
    EXPECT_EQ(TreeFileReader().read(dir_.file("scan/link.tree")).error(), RE::fileOpenFailed(ELOOP));
    EXPECT_EQ(RE::fileOpenFailed(ELOOP).description(), "Could not open tree file (errno 40)");

    // A folder can be opened for reading, so it is the check of the file type after opening that
    // refuses it.
    EXPECT_EQ(TreeFileReader().read(dir_.path()).error(), RE::of(RE::Kind::notARegularFile));
    // A FIFO in the file's place is refused instead of blocking the open.
    ASSERT_EQ(::mkfifo(dir_.file("scan/fifo.tree").c_str(), 0600), 0);
    EXPECT_EQ(TreeFileReader().read(dir_.file("scan/fifo.tree")).error(), RE::of(RE::Kind::notARegularFile));

    const std::uint64_t length = good.size();
    // The length in the header must equal the real size exactly. An extra byte at the end is
    // refused even though every section would still be in place.
    writeBytes(path(), good + '\0');
    EXPECT_EQ(TreeFileReader().read(path()).error(), RE::fileLengthMismatch(length, length + 1));
    EXPECT_EQ(RE::fileLengthMismatch(length, length + 1).description(),
              "File length mismatch (header " + std::to_string(length) + " vs stat " + std::to_string(length + 1) + ")");

    std::string bad = good;
    // Byte 300 lies in the header, and without resealing its change shows up as a CRC mismatch,
    // which the reader wraps in its own headerError.
    bad[300] ^= 1;
    const auto result = readBack(bad);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RE::Kind::headerError);
    EXPECT_EQ(result.error().headerError.kind, PE::Kind::headerCRCMismatch);
    EXPECT_TRUE(result.error().description().starts_with("Header parse error: headerCRCMismatch(expected: "));
}

// A read that fails part-way through a section, after part of it arrived:
// an error of the device, or the end of a file that shrank under the
// reader. Both in a node column (read into the tree's chunks) and in a
// record section (read through the piece buffer): the load fails with the
// section's kind and errno, and no partial tree comes back.
TEST_F(TreeFileReaderTest, AReadFailingInTheMiddleOfASectionFailsTheLoad)
{
    const std::string bytes = written();
    struct Case {
        const char* name;
        K kind;
        int error;
    };
    for (const Case c : {Case{"device error in a node column", K::allocatedSize, EIO},
                         Case{"file shrank in a node column", K::parent, 0},
                         Case{"device error in a record section", K::dirFileID, EIO},
                         Case{"file shrank in a record section", K::dirNodeID, 0}}) {
        SCOPED_TRACE(c.name);
        const TreeSectionEntry entry = entryOf(bytes, c.kind);
        // pread halves the first request, and half of one byte would be nothing. A section of a
        // single byte would fail at once and never show the partial arrival this test is about.
        ASSERT_GT(entry.storedLength, 1u);
        writeBytes(path(), bytes);
        ReadFault fault{static_cast<off_t>(entry.offset), static_cast<off_t>(entry.offset + entry.storedLength),
                        c.error};
        // Set as late and cleared as early as possible. The assertions below may leave the
        // function, and the pointer would then refer to a fault that no longer exists.
        readFault = &fault;
        const auto loaded = TreeFileReader().read(path());
        readFault = nullptr;
        EXPECT_EQ(fault.shortReads, 1) << "part of the section arrived";
        // Exactly one failure also shows that the reader gives up after it and does not try the
        // section again.
        EXPECT_EQ(fault.failures, 1) << "the next read, inside the section, failed";
        ASSERT_FALSE(loaded.has_value());
        // An early end is reported as the same kind of error with errno 0, which keeps it apart
        // from a device error such as EIO.
        EXPECT_EQ(loaded.error(), RE::readFailed(TreeSectionKinds::rawValue(c.kind), c.error));
    }
    // Without a fault the same file loads.
    ASSERT_TRUE(TreeFileReader().read(path()).has_value());
}

TEST_F(TreeFileReaderTest, HeaderAloneIsReadUnderTheSameOpenRules)
{
    const std::string good = written();
    writeBytes(path(), good);
    const auto header = TreeFileReader().readHeader(path());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->fileLength, good.size());
    EXPECT_EQ(header->rootPath, "/data");

    // One byte short of the header. readHeader reports a failed read here, whereas read would
    // answer fileTooSmall, because the minimum size of 1312 applies to loading the whole tree.
    writeBytes(path(), good.substr(0, 511));
    EXPECT_EQ(TreeFileReader().readHeader(path()).error().kind, RE::Kind::readFailed);
    ASSERT_EQ(::mkfifo(dir_.file("scan/fifo.tree").c_str(), 0600), 0);
    EXPECT_EQ(TreeFileReader().readHeader(dir_.file("scan/fifo.tree")).error(), RE::of(RE::Kind::notARegularFile));
    ASSERT_EQ(::symlink(path().c_str(), dir_.file("scan/link.tree").c_str()), 0);
    EXPECT_EQ(TreeFileReader().readHeader(dir_.file("scan/link.tree")).error(), RE::fileOpenFailed(ELOOP));
    std::string bad = good;
    // The magic is checked before the CRC, so the header need not be resealed for this error.
    bad[0] = 'X';
    writeBytes(path(), bad);
    EXPECT_EQ(TreeFileReader().readHeader(path()).error(), RE::header(PE::of(PE::Kind::invalidMagic)));
}

TEST_F(TreeFileReaderTest, SectionTableIsMatchedByKind)
{
    const std::string good = written();
    std::string swapped = good;
    // Exchanges two whole 40-byte entries. The sections stay where they are and the table lies
    // outside the header's CRC, so the file must load if entries are found by kind and not by
    // position.
    swapped.replace(entryOffset(2), 40, good.substr(entryOffset(7), 40));
    swapped.replace(entryOffset(7), 40, good.substr(entryOffset(2), 40));
    EXPECT_TRUE(readBack(swapped).has_value());
}

TEST_F(TreeFileReaderTest, SectionTableCorruptions)
{
    const std::string good = written();
    // The case functions below refer to these entries and to the undamaged bytes, so both must
    // outlive the table of cases.
    const TreeSectionEntry names = entryOf(good, K::nameBytes);
    const TreeSectionEntry types = entryOf(good, K::nodeType);
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        RE error;
    };
    // Entry fields are patched at +4 for the element size, +8 for the count, +16 for the offset
    // and +24 for the stored length. Index 0 is section 1, so entryOffset(1) leads to errors
    // naming section 2. An offset must be a multiple of 16384 and not 0: 8192 is half a slot, and
    // 2 * 16384 + 8 is 8 bytes off. The stored length must equal count times element size, which
    // is why one byte more on the names is refused.
    const Case cases[] = {
        {"kind listed twice",
         [&](std::string& b) { b.replace(entryOffset(5), 40, good.substr(entryOffset(2), 40)); },
         RE::duplicateSectionKind(3)},
        {"unknown kind", [](std::string& b) { putLE<std::uint32_t>(b, entryOffset(4), 21); },
         RE::header(PE::of(PE::Kind::invalidMagic))},
        {"element size", [](std::string& b) { putLE<std::uint16_t>(b, entryOffset(indexOf(K::parent)) + 4, 8); },
         RE::invalidSectionElementSize(4, 4, 8)},
        // The counts keep their full width: cut to 16 bits, this one would
        // read as one more than the header's.
        {"count differs from the header",
         [&](std::string& b) { putLE<std::uint64_t>(b, entryOffset(0) + 8, types.count + 0x10000 + 1); },
         RE::sectionCountMismatch(1, types.count, types.count + 0x10000 + 1)},
        {"a directory column longer than the header's directory count",
         [&](std::string& b) {
             // Adds 2^32, which leaves the lower 32 bits as they were. A reader cutting the count
             // to 32 bits would see the right number and accept it.
             const std::size_t e = entryOffset(indexOf(K::dirVolume));
             putLE<std::uint64_t>(b, e + 8, getLE<std::uint64_t>(b, e + 8) + 0x100000000ull);
         },
         RE::sectionCountMismatch(14, entryOf(good, K::dirVolume).count,
                                  entryOf(good, K::dirVolume).count + 0x100000000ull)},
        {"stored length one more",
         [&](std::string& b) { putLE<std::uint64_t>(b, entryOffset(indexOf(K::nameBytes)) + 24, names.storedLength + 1); },
         RE::sectionLengthOverflow(11)},
        {"offset 8192", [](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, 8192); },
         RE::sectionUnaligned(2, 8192)},
        {"offset off the grid", [](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, 2 * 16384 + 8); },
         RE::sectionUnaligned(2, 2 * 16384 + 8)},
        {"offset zero", [](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, 0); },
         RE::sectionUnaligned(2, 0)},
        {"past the end",
         [&](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, good.size()); },
         RE::sectionOutOfBounds(2, good.size(), types.count, good.size())},
        {"offset that wraps around",
         [&](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, 0xFFFFFFFFFFFFC000ull); },
         RE::sectionOutOfBounds(2, 0xFFFFFFFFFFFFC000ull, types.count, good.size())},
        {"two sections at one offset",
         [&](std::string& b) { putLE<std::uint64_t>(b, entryOffset(1) + 16, types.offset); },
         RE::sectionOverlap(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        // Each case starts again from the undamaged bytes, so the error is due to its one change.
        const auto result = readBack(bytes);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error) << result.error().description();
    }
    EXPECT_EQ(RE::sectionUnaligned(2, 8192).description(), "Section 2 unaligned offset: 8192");
    EXPECT_EQ(RE::sectionOverlap(2).description(), "Section 2 overlaps another section");
    EXPECT_EQ(RE::invalidSectionElementSize(4, 4, 8).description(), "Section 4 element size mismatch (expected 4, got 8)");
    // Which count, in full.
    EXPECT_EQ(RE::sectionCountMismatch(1, 5, 65542).description(),
              "Section 1 element count mismatch (the header's node count gives 5, the section table 65542)");
    EXPECT_EQ(RE::sectionCountMismatch(11, 70000, 4294967296).description(),
              "Section 11 element count mismatch (the header's name byte length gives 70000, the section table "
              "4294967296)");
    EXPECT_EQ(RE::sectionCountMismatch(14, 2, 3).description(),
              "Section 14 element count mismatch (the header's directory count gives 2, the section table 3)");
}

TEST_F(TreeFileReaderTest, SectionsOverlappingByOneByte)
{
    // 16385 nodes make the type column one byte longer than its slot.
    ScanTree tree;
    std::vector<DirectoryFileItem> files;
    // With the root these files make 16385 nodes, and the type column uses one byte per node.
    for (int i = 0; i < 16384; ++i) files.push_back(fileItem("f" + std::to_string(i), 4096));
    tree.appendChildren(files, {}, rootID, 0);
    const std::string good = written(tree);
    const TreeSectionEntry types = entryOf(good, K::nodeType);
    ASSERT_EQ(types.storedLength, 16385u);
    // The column needs one byte beyond its first slot, so the next section starts two slots later.
    ASSERT_EQ(entryOf(good, K::nodeFlags).offset, types.offset + 2 * 16384);

    std::string bytes = good;
    // Moves the flags one slot back. The new offset is on the grid and inside the file, so neither
    // of those checks objects, and the only conflict is the last type byte, which is also the
    // first flag byte.
    putLE<std::uint64_t>(bytes, entryOffset(1) + 16, types.offset + 16384);
    EXPECT_EQ(readBack(bytes).error(), RE::sectionOverlap(2));

    EXPECT_TRUE(readBack(good).has_value());
}

TEST_F(TreeFileReaderTest, ChecksumsCoverEveryLoadedSectionButNotTheVolumeTable)
{
    const std::string good = written();
    std::string bytes = good;
    const TreeSectionEntry names = entryOf(good, K::nameBytes);
    // Flips one bit in the fourth name byte and leaves the table entry alone. The stored sum is
    // then reported as expected, and actual must equal what zlib gives for the changed bytes.
    bytes[names.offset + 3] ^= 0x04;
    const auto result = readBack(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RE::Kind::sectionCRCMismatch);
    EXPECT_EQ(result.error().section, 11u);
    EXPECT_EQ(result.error().expected, names.crc32);
    EXPECT_EQ(result.error().actual, zlibCRC(bytes.data() + names.offset, names.storedLength));

    // A node column, a hard-link column and a directory column stand for the other groups of
    // sections; the first byte of each is changed.
    for (const K kind : {K::allocatedSize, K::hardLinkAllocatedSize, K::dirVolume}) {
        bytes = good;
        bytes[entryOf(good, kind).offset] ^= 0x01;
        const auto r = readBack(bytes);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().section, TreeSectionKinds::rawValue(kind));
        EXPECT_EQ(r.error().kind, RE::Kind::sectionCRCMismatch);
    }

    bytes = good;
    // The same change in the volume table does not stop the load.
    bytes[entryOf(good, K::volumeTable).offset] ^= 0x01;
    EXPECT_TRUE(readBack(bytes).has_value());
}

TEST_F(TreeFileReaderTest, StructuralCorruptions)
{
    const std::string good = written();
    const NodeID docs = idOf("docs");
    const NodeID src = idOf("src");
    const NodeID readme = idOf("readme.txt");
    const NodeID x = idOf("x");
    const NodeID mainCpp = idOf("src/main.cpp");
    // This name has 255 bytes, the longest that is accepted, so making it one byte longer crosses
    // the limit.
    const NodeID longName = idOf(("docs/" + std::string(255, 'n')).c_str());
    const auto n = static_cast<std::int32_t>(preorder(sampleTree()).size());
    // The name of node i runs from nameOffset[i] to nameOffset[i + 1]. The column therefore has n
    // + 1 elements, and element n is the end of all names.
    const std::uint32_t xStart = elementOf<std::uint32_t>(good, K::nameOffset, x);
    const std::uint32_t longEnd = elementOf<std::uint32_t>(good, K::nameOffset, longName + 1);
    const std::uint32_t nameEnd = elementOf<std::uint32_t>(good, K::nameOffset, n);
    // The cases that turn this name into a slash, a zero byte or a dot replace one byte, which
    // works only while the name is exactly one byte long.
    ASSERT_EQ(elementOf<std::uint32_t>(good, K::nameOffset, x + 1), xStart + 1);

    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        RE error;
    };
    // Links use -1 for none, so -1 is accepted as a child but refused as the parent of a node
    // other than the root, and -7 is refused as a sibling. Ids run from 0 to n - 1, which makes n
    // the first one out of range.
    const Case cases[] = {
        {"root is a file", [](std::string& b) { patchElement<std::uint8_t>(b, K::nodeType, 0, 1); },
         RE::of(RE::Kind::invalidRootNode)},
        {"root has a parent", [](std::string& b) { patchElement<std::int32_t>(b, K::parent, 0, 1); },
         RE::of(RE::Kind::invalidRootNode)},
        {"root's first child out of range", [&](std::string& b) { patchElement<std::int32_t>(b, K::firstChild, 0, n); },
         RE::linkOutOfBounds(0, n)},
        {"unknown type", [&](std::string& b) { patchElement<std::uint8_t>(b, K::nodeType, mainCpp, 6); },
         RE::of(RE::Kind::invalidRootNode)},
        {"parent out of range", [&](std::string& b) { patchElement<std::int32_t>(b, K::parent, mainCpp, -1); },
         RE::linkOutOfBounds(mainCpp, -1)},
        {"leaf type with a child",
         [&](std::string& b) {
             // The child is an id that exists, so the refusal comes from the type: a node of type
             // 4 may not have children. The error still names the node and the target of its link.
             patchElement<std::uint8_t>(b, K::nodeType, readme, 4);
             patchElement<std::int32_t>(b, K::firstChild, readme, mainCpp);
         },
         RE::linkOutOfBounds(readme, mainCpp)},
        {"next sibling out of range", [&](std::string& b) { patchElement<std::int32_t>(b, K::nextSibling, mainCpp, -7); },
         RE::linkOutOfBounds(mainCpp, -7)},
        {"first name offset not 0", [](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, 0, 1); },
         RE::of(RE::Kind::invalidNameOffsets)},
        {"offsets going back", [&](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, x + 1, xStart - 1); },
         RE::of(RE::Kind::invalidNameOffsets)},
        {"offset past the names", [&](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, x + 1, nameEnd + 1); },
         RE::of(RE::Kind::invalidNameOffsets)},
        {"root with a one-byte name", [](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, 1, 1); },
         RE::invalidNameContent(0)},
        {"name holding a slash", [&](std::string& b) { patchElement<std::uint8_t>(b, K::nameBytes, xStart, '/'); },
         RE::invalidNameContent(x)},
        {"name holding a zero byte", [&](std::string& b) { patchElement<std::uint8_t>(b, K::nameBytes, xStart, 0); },
         RE::invalidNameContent(x)},
        {"name '.'", [&](std::string& b) { patchElement<std::uint8_t>(b, K::nameBytes, xStart, '.'); },
         RE::invalidNameContent(x)},
        {"256-byte name",
         [&](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, longName + 1, longEnd + 1); },
         RE::invalidNameContent(longName)},
        {"empty name", [&](std::string& b) { patchElement<std::uint32_t>(b, K::nameOffset, x + 1, xStart); },
         RE::invalidNameContent(x)},
        {"directory records [3, 3]",
         [](std::string& b) {
             // Equal neighbours are enough to be refused: the records must ascend strictly, so no
             // folder is listed twice.
             patchElement<std::int32_t>(b, K::dirNodeID, 0, 3);
             patchElement<std::int32_t>(b, K::dirNodeID, 1, 3);
         },
         RE::of(RE::Kind::directoryIndicesNotAscending)},
        {"directory record out of range", [&](std::string& b) { patchElement<std::int32_t>(b, K::dirNodeID, 3, n); },
         RE::of(RE::Kind::directoryIndicesNotAscending)},
        {"hard-link records descending",
         [&](std::string& b) {
             // Puts the second record one below the first, whatever ids the sample tree happens to
             // have.
             const auto first = elementOf<std::int32_t>(b, K::hardLinkNodeID, 0);
             patchElement<std::int32_t>(b, K::hardLinkNodeID, 1, first - 1);
         },
         RE::of(RE::Kind::hardLinkIndicesNotAscending)},
        {"two folders list the same child",
         [&](std::string& b) { patchElement<std::int32_t>(b, K::firstChild, src, elementOf<std::int32_t>(b, K::firstChild, docs)); },
         RE::structuralCycleOrOrphan(0, 0)},
        {"a node no chain reaches",
         [&](std::string& b) { patchElement<std::int32_t>(b, K::firstChild, src, -1); },
         RE::structuralCycleOrOrphan(0, 0)},
        {"a sibling chain that loops",
         [&](std::string& b) {
             // The second child points back to the first. Following this chain without counting
             // would never end, so the reader has to stop by the number of nodes visited.
             const auto first = elementOf<std::int32_t>(b, K::firstChild, src);
             const auto second = elementOf<std::int32_t>(b, K::nextSibling, first);
             patchElement<std::int32_t>(b, K::nextSibling, second, first);
         },
         RE::structuralCycleOrOrphan(0, 0)},
        {"a folder that lists itself",
         [&](std::string& b) { patchElement<std::int32_t>(b, K::firstChild, src, src); },
         RE::structuralCycleOrOrphan(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.change(bytes);
        const auto result = readBack(bytes);
        ASSERT_FALSE(result.has_value());
        // How many nodes are visited before the fault is noticed depends on the way the tree is
        // walked. The case's two zeros are therefore not compared; what must hold is the kind, the
        // node count n, and that visited never goes beyond n.
        if (c.error.kind == RE::Kind::structuralCycleOrOrphan) {
            EXPECT_EQ(result.error().kind, RE::Kind::structuralCycleOrOrphan) << result.error().description();
            EXPECT_EQ(result.error().expectedNodes, n);
            EXPECT_LE(result.error().visited, n);
        } else {
            EXPECT_EQ(result.error(), c.error) << result.error().description();
        }
    }
    EXPECT_EQ(RE::linkOutOfBounds(4, -7).description(), "Node 4 references out-of-bounds target -7");
    EXPECT_EQ(RE::invalidNameContent(3).description(), "Node 3 has invalid or prohibited name");
    EXPECT_EQ(RE::structuralCycleOrOrphan(5, 9).description(), "Cycle or orphan detected: visited 5 of 9 nodes");
}

TEST_F(TreeFileReaderTest, HeaderTotalsMustMatchTheTree)
{
    const std::string good = written();
    // Three 64-bit totals of the header, each set one too low and one too high.
    for (const std::size_t field : {std::size_t{160}, std::size_t{168}, std::size_t{176}}) {
        for (const int delta : {-1, 1}) {
            SCOPED_TRACE(std::to_string(field) + " " + std::to_string(delta));
            std::string bytes = good;
            // The -1 is converted to an unsigned 64-bit number, 2^64 - 1, and adding that wraps
            // round to one less than the stored value.
            putLE<std::uint64_t>(bytes, field, getLE<std::uint64_t>(bytes, field) + delta);
            // Without a fitting CRC the header would be refused before any total is compared.
            resealHeader(bytes);
            EXPECT_EQ(readBack(bytes).error(), RE::of(RE::Kind::totalsMismatch));
        }
    }
    EXPECT_EQ(RE::of(RE::Kind::totalsMismatch).description(), "Recomputed totals do not match header totals");
}

TEST_F(TreeFileReaderTest, HostileCountsAreRefusedBeforeAnyAllocation)
{
    // A header claiming two billion nodes in a small file: the counts no
    // longer match the table, and nothing that large is allocated.
    std::string bytes = written();
    // This is the largest node count the header parser accepts, so the refusal has to come from
    // comparing it with the section table.
    putLE<std::uint32_t>(bytes, 108, 0x7fffffff);
    resealHeader(bytes);
    auto result = readBack(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RE::Kind::sectionCountMismatch);
    EXPECT_EQ(result.error().expected, 0x7fffffffu);

    // The same with the table made to agree: the sections no longer fit
    // the file.
    for (const K kind : {K::nodeType, K::nodeFlags, K::nodeKind, K::parent, K::firstChild, K::nextSibling,
                         K::allocatedSize, K::modified, K::accessed, K::nameOffset}) {
        const std::size_t e = entryOffset(indexOf(kind));
        // The name offsets have one element more than there are nodes, so 2^31 - 1 nodes need 2^31
        // offsets. Any other count would again end in a mismatch with the header.
        const std::uint64_t count = kind == K::nameOffset ? 0x80000000ull : 0x7fffffffull;
        putLE<std::uint64_t>(bytes, e + 8, count);
        // The length must follow the count, or the table would be refused for its lengths before
        // the size of the file plays a part. Eight-byte columns now claim about 17 GB.
        putLE<std::uint64_t>(bytes, e + 24, count * TreeSectionKinds::elementSize(kind));
    }
    result = readBack(bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, RE::Kind::sectionOutOfBounds);
    // Section 1, the node types, alone claims 2,147,483,647 bytes and is the first found not to
    // fit.
    EXPECT_EQ(result.error().section, 1u);
}

}  // namespace
}  // namespace brackwyn
