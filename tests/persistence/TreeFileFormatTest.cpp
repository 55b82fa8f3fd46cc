/*
 * Pins down the binary layout of a tree file's header and of its section table entries, together
 * with the checksum that protects them. Most header tests start from one sample header, serialize
 * it into 512 bytes, change a field at a fixed offset and parse the result again. The CRC covers
 * the header with its own field taken as zero, so a changed field must be resealed before the
 * checks that follow the CRC can be reached. Entry and checksum tests work on small buffers of
 * their own.
 */
#include "persistence/TreeFileFormat.h"

#include "TreeFileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace brackwyn {
namespace {

using testing::getLE;
using testing::putLE;
using testing::resealHeader;
using PE = TreeFileHeader::ParseError;

// Fills a header that passes every parse check, so that a test changing one field sees the effect
// of that field alone. The count tests rely on nodeCount being 10: a dependent count of 10 is at
// the limit and 11 is over it. Two of the UUIDs are random on each call, so headers from two calls
// are not equal.
TreeFileHeader sampleHeader()
{
    TreeFileHeader h;
    h.headerFlags = TreeFileHeader::Flags::complete;
    h.generation = 42;
    h.treeID = QUuid::fromString(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    h.createdAt = 1'700'000'000.25;
    h.lastUpdatedAt = 1'700'000'000.5;
    h.lastFSEventID = 0x1122334455667788ull;
    h.fseventsDatabaseUUID = QUuid::createUuid();
    h.volumeUUID = QUuid::createUuid();
    h.nodeCount = 10;
    h.nameBytesLength = 70;
    h.directoryIDCount = 3;
    h.hardLinkCount = 2;
    h.volumeCount = 1;
    // Fits 20 sections of one 16384-byte slot each. Parsing does not compare this length with the
    // size of the buffer it is given.
    h.fileLength = 20 * 16384;
    h.totalAllocatedBytes = 123456;
    h.fileCount = 6;
    h.directoryCount = 4;
    h.unreadableCount = 1;
    h.fullScanDurationMs = 1500;
    h.osBuild = "6.1.0-18-amd64";
    h.rootPath = "/home/someone";
    return h;
}

// Gives serialize exactly the 512 bytes of the header, so the result can be edited at the offsets
// checked below.
std::string bytesOf(const TreeFileHeader& h)
{
    std::string out(512, '\0');
    h.serialize(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

// Passes the whole string, so its length is what the parser sees: 511 bytes are refused as too
// small, while 600 bytes parse and the excess is ignored.
std::expected<TreeFileHeader, PE> parse(const std::string& bytes)
{
    return TreeFileHeader::parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(TreeFileHeaderTest, SerializesFieldsAtTheirOffsetsAndParsesBackEqual)
{
    const TreeFileHeader h = sampleHeader();
    std::string bytes(600, '\x5a');  // the whole buffer is cleared, also past 512
    const std::uint32_t crc = h.serialize(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));

    EXPECT_EQ(bytes.substr(0, 8), "BKWNTREE");
    // These bytes read as the little-endian number 0x01020304. A file with the mark in the
    // opposite order is refused as invalidByteOrder.
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(getLE<std::uint16_t>(bytes, 12), 1);
    EXPECT_EQ(getLE<std::uint16_t>(bytes, 14), 512);
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 16), crc);
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 20), 1u);
    EXPECT_EQ(getLE<std::uint64_t>(bytes, 24), 42u);
    EXPECT_EQ(bytes.substr(32, 16), h.treeID.toRfc4122().toStdString());
    // A UUID is stored in RFC 4122 order, with its first group big-endian, unlike the
    // little-endian integers around it.
    EXPECT_EQ(bytes.substr(32, 4), std::string("\x01\x23\x45\x67", 4));
    // The fraction .25 is exact in binary, so the time can be compared for equality without a
    // tolerance.
    EXPECT_EQ(getLE<double>(bytes, 48), 1'700'000'000.25);
    EXPECT_EQ(getLE<std::uint64_t>(bytes, 64), 0x1122334455667788ull);
    EXPECT_EQ(bytes.substr(88, 16), h.volumeUUID.toRfc4122().toStdString());
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 104), 2u);
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 108), 10u);
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 136), 20u);
    // The section table follows directly after the 512-byte header.
    EXPECT_EQ(getLE<std::uint64_t>(bytes, 144), 512u);
    EXPECT_EQ(getLE<std::uint64_t>(bytes, 152), 20u * 16384);
    EXPECT_EQ(getLE<std::uint32_t>(bytes, 188), 1500u);
    // The path has 13 bytes, and the fourteenth shows that the rest of the field starts with zero.
    EXPECT_EQ(bytes.substr(224, 14), std::string("/home/someone\0", 14));
    EXPECT_EQ(bytes.substr(512), std::string(88, '\0'));

    std::string copy = bytes.substr(0, 512);
    // The checksum is computed with its own four bytes at zero, so they are cleared in a copy
    // before zlib's result is compared. Leaving the stored value in place would give another sum.
    putLE<std::uint32_t>(copy, 16, 0);
    EXPECT_EQ(crc, testing::zlibCRC(copy.data(), 512));

    const auto parsed = parse(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().description();
    EXPECT_EQ(*parsed, h);
}

TEST(TreeFileHeaderTest, TextFieldsAreCutToTheirFieldsAndRootPathBytesAreKept)
{
    TreeFileHeader h = sampleHeader();
    h.osBuild = std::string(40, 'b');
    h.rootPath = std::string("/mnt/caf\xe9", 9);  // not UTF-8: a Linux path is bytes
    auto parsed = parse(bytesOf(h));
    ASSERT_TRUE(parsed.has_value());
    // 40 bytes went in and 31 come back; the root path below is likewise cut from 300 to 255.
    EXPECT_EQ(parsed->osBuild, std::string(31, 'b'));
    EXPECT_EQ(parsed->rootPath, std::string("/mnt/caf\xe9", 9));

    // The codec cuts by bytes; the writer refuses such a root path earlier.
    h.rootPath = std::string(300, 'r');
    parsed = parse(bytesOf(h));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->rootPath, std::string(255, 'r'));

    // Display text is repaired: an invalid byte in the build text reads as U+FFFD.
    h.osBuild = std::string("6.1\xff", 4);
    parsed = parse(bytesOf(h));
    ASSERT_TRUE(parsed.has_value());
    // The one invalid byte becomes the three bytes of U+FFFD, so such a build text does not
    // survive a round trip unchanged, whereas the root path does.
    EXPECT_EQ(parsed->osBuild, "6.1\xEF\xBF\xBD");
}

// The lowest bit must be set and the second may be. Value 3 has both and passes, 2 lacks the first
// and counts as an incomplete scan, and 5 is 1 plus 4, a bit that is not allowed.
TEST(TreeFileHeaderTest, FlagValues)
{
    struct Case {
        std::uint32_t flags;
        std::optional<PE::Kind> error;
    };
    for (const Case& c : {Case{1, std::nullopt}, Case{3, std::nullopt}, Case{0, PE::Kind::incompleteScan},
                          Case{2, PE::Kind::incompleteScan}, Case{5, PE::Kind::reservedFieldsNonZero},
                          Case{0x80000001u, PE::Kind::reservedFieldsNonZero}}) {
        SCOPED_TRACE(c.flags);
        std::string bytes = bytesOf(sampleHeader());
        putLE<std::uint32_t>(bytes, 20, c.flags);
        // The flags lie at offset 20, inside the range the CRC covers. Without resealing, all six
        // cases would end in headerCRCMismatch.
        resealHeader(bytes);
        const auto parsed = parse(bytes);
        if (c.error) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error().kind, *c.error);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->headerFlags.rawValue, c.flags);
        }
    }
}

// Tries counts on both sides of their limits: 1 to 64 volumes, 1 to 2^31-1 nodes, and names
// shorter than 2^32 bytes. The directory, hard-link and volume entry counts may not exceed the
// node count, which the sample sets to 10. The largest node count passes although the sample's
// file length could not hold that many nodes; the header parser leaves that comparison to the
// reader.
TEST(TreeFileHeaderTest, CountLimits)
{
    struct Case {
        const char* what;
        std::size_t offset;
        int width;
        std::uint64_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"volumeCount 64", 128, 4, 64, true},
        {"volumeCount 1", 128, 4, 1, true},
        {"volumeCount 0", 128, 4, 0, false},
        {"volumeCount 65", 128, 4, 65, false},
        {"nodeCount 0", 108, 4, 0, false},
        {"nodeCount 2^31", 108, 4, 0x80000000u, false},
        {"nodeCount 2^31-1", 108, 4, 0x7fffffffu, true},
        {"directoryIDCount = nodeCount", 120, 4, 10, true},
        {"directoryIDCount > nodeCount", 120, 4, 11, false},
        {"hardLinkCount > nodeCount", 124, 4, 11, false},
        {"volumeEntryCount = nodeCount", 132, 4, 10, true},
        {"volumeEntryCount > nodeCount", 132, 4, 11, false},
        {"nameBytesLength 2^32-1", 112, 8, 0xffffffffull, true},
        {"nameBytesLength 2^32", 112, 8, 0x100000000ull, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = bytesOf(sampleHeader());
        // The width has to match the field. Writing 2^32 as four bytes would store 0, and writing
        // eight bytes into a four-byte count would overwrite the field after it.
        if (c.width == 4) putLE<std::uint32_t>(bytes, c.offset, static_cast<std::uint32_t>(c.value));
        else putLE<std::uint64_t>(bytes, c.offset, c.value);
        resealHeader(bytes);
        const auto parsed = parse(bytes);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        // Asking for the error of a result that holds a value is undefined, so a case accepted by
        // mistake is reported by the check above and goes no further.
        if (!c.accepted && !parsed) {
            EXPECT_EQ(parsed.error(), PE::of(PE::Kind::excessiveCounts));
        }
    }
}

TEST(TreeFileHeaderTest, ConstantFieldsAreCheckedInOrder)
{
    // Each change is applied to a fresh sample header, so no case sees the change of another.
    auto with = [](auto change) {
        std::string bytes = bytesOf(sampleHeader());
        change(bytes);
        return parse(bytes);
    };
    // Checks before the CRC see the field whether or not the CRC fits.
    EXPECT_EQ(with([](std::string& b) { b[0] = 'X'; }).error(), PE::of(PE::Kind::invalidMagic));
    EXPECT_EQ(with([](std::string& b) { putLE<std::uint32_t>(b, 8, 0x04030201); }).error(),
              PE::of(PE::Kind::invalidByteOrder));
    EXPECT_EQ(with([](std::string& b) { putLE<std::uint16_t>(b, 12, 2); }).error(), PE::unsupportedFormatVersion(2));
    EXPECT_EQ(with([](std::string& b) { putLE<std::uint16_t>(b, 14, 256); }).error(), PE::invalidHeaderSize(256));
    // Two things are wrong here, the magic and a byte covered by the CRC. The answer names the
    // magic, which shows that it is checked first.
    EXPECT_EQ(with([](std::string& b) {
                  b[0] = 'X';
                  b[100] ^= 1;
              }).error(),
              PE::of(PE::Kind::invalidMagic));
    // Checks after the CRC need a resealed header to be reached.
    EXPECT_EQ(with([](std::string& b) {
                  putLE<std::uint32_t>(b, 136, 19);
                  resealHeader(b);
              }).error(),
              PE::invalidSectionCount(19));
    EXPECT_EQ(with([](std::string& b) {
                  putLE<std::uint32_t>(b, 140, 1);
                  resealHeader(b);
              }).error(),
              PE::of(PE::Kind::reservedFieldsNonZero));
    EXPECT_EQ(with([](std::string& b) {
                  putLE<std::uint64_t>(b, 144, 1024);
                  resealHeader(b);
              }).error(),
              PE::invalidSectionTableOffset(1024));
    // One byte short of a header.
    EXPECT_EQ(with([](std::string& b) { b.resize(511); }).error(), PE::of(PE::Kind::bufferTooSmall));
}

TEST(TreeFileHeaderTest, AnyChangedByteFromOffset20BreaksTheCRCButTheReservedTailIsFree)
{
    const std::string good = bytesOf(sampleHeader());
    const std::uint32_t stored = getLE<std::uint32_t>(good, 16);
    // The offsets below 16 have checks of their own that run earlier, and 16 to 19 hold the CRC
    // itself. Steps of 7 test 71 offsets, from 20 up to 510, so the end of the header is sampled
    // as well.
    for (std::size_t at = 20; at < 512; at += 7) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        const auto parsed = parse(bytes);
        ASSERT_FALSE(parsed.has_value()) << at;
        EXPECT_EQ(parsed.error().kind, PE::Kind::headerCRCMismatch) << at;
        // The error carries the value found in the file as expected, and the recomputed one as
        // actual.
        EXPECT_EQ(parsed.error().expected, stored);
    }
    std::string tail = good;
    tail[500] = 'z';
    // Once the checksum fits again the odd byte at 500 is accepted, so content in this tail is
    // covered by the CRC but not otherwise examined.
    resealHeader(tail);
    EXPECT_TRUE(parse(tail).has_value());
}

TEST(TreeFileHeaderTest, ParseErrorsAreSpelledWithTheirValues)
{
    EXPECT_EQ(PE::headerCRCMismatch(7, 9).description(), "headerCRCMismatch(expected: 7, actual: 9)");
    EXPECT_EQ(PE::unsupportedFormatVersion(2).description(), "unsupportedFormatVersion(2)");
    EXPECT_EQ(PE::invalidSectionTableOffset(1024).description(), "invalidSectionTableOffset(1024)");
    EXPECT_EQ(PE::of(PE::Kind::invalidMagic).description(), "invalidMagic");
    EXPECT_EQ(PE::of(PE::Kind::excessiveCounts).description(), "excessiveCounts");
}

// Treats the flags as a set over one integer. insert tells whether the flag was new; update and
// remove return the member that was already there, or nullopt if there was none.
TEST(TreeFileHeaderTest, FlagSetOperations)
{
    using Flags = TreeFileHeader::Flags;
    const Flags both{Flags::complete, Flags::reservedFlag};
    EXPECT_EQ(both.rawValue, 3u);
    EXPECT_TRUE(Flags::complete.isSubset(both));
    EXPECT_FALSE(both.isSubset(Flags::complete));
    EXPECT_TRUE(Flags::complete.isDisjoint(Flags::reservedFlag));
    EXPECT_EQ(both.symmetricDifference(Flags::complete), Flags::reservedFlag);
    EXPECT_EQ(both.intersection(Flags::reservedFlag), Flags::reservedFlag);
    EXPECT_TRUE(Flags{}.isEmpty());

    Flags f;
    EXPECT_TRUE(f.insert(Flags::complete));
    EXPECT_FALSE(f.insert(Flags::complete));
    EXPECT_EQ(f.update(Flags::complete), Flags::complete);
    // This call returns nullopt but still adds the flag, which is why the first remove below finds
    // it and the second does not.
    EXPECT_EQ(f.update(Flags::reservedFlag), std::nullopt);
    EXPECT_EQ(f.remove(Flags::reservedFlag), Flags::reservedFlag);
    EXPECT_EQ(f.remove(Flags::reservedFlag), std::nullopt);
    EXPECT_EQ(f, Flags::complete);
}

TEST(TreeSectionEntryTest, CodecAndKinds)
{
    // The stored length agrees with the rest: 3 elements of 8 bytes make 24.
    const TreeSectionEntry entry{TreeSectionKind::dirFileID, 8, 0, 3, 5 * 16384, 24, 0xdeadbeef};
    std::array<std::uint8_t, 40> bytes;
    // Filling the buffer with 0xff first proves that serialize writes zeros into the reserved
    // bytes 6, 7 and 36 to 39 and does not merely leave them alone.
    bytes.fill(0xff);
    entry.serialize(bytes);
    const std::string raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(getLE<std::uint32_t>(raw, 0), 13u);
    EXPECT_EQ(getLE<std::uint16_t>(raw, 4), 8u);
    EXPECT_EQ(raw[6], 0);
    EXPECT_EQ(raw[7], 0);
    EXPECT_EQ(getLE<std::uint64_t>(raw, 8), 3u);
    EXPECT_EQ(getLE<std::uint64_t>(raw, 16), 5u * 16384);
    EXPECT_EQ(getLE<std::uint64_t>(raw, 24), 24u);
    EXPECT_EQ(getLE<std::uint32_t>(raw, 32), 0xdeadbeefu);
    EXPECT_EQ(getLE<std::uint32_t>(raw, 36), 0u);
    EXPECT_EQ(TreeSectionEntry::parse(bytes), entry);

    // Reserved bytes are not examined.
    bytes[7] = 9;
    bytes[39] = 9;
    EXPECT_EQ(TreeSectionEntry::parse(bytes), entry);

    // Valid kinds run from 1 to 20, so 0 and 21 are the nearest values outside. An unknown kind
    // gives no entry at all.
    for (const std::uint32_t kind : {0u, 21u, 0xffffffffu}) {
        std::array<std::uint8_t, 40> other = bytes;
        std::memcpy(other.data(), &kind, 4);
        EXPECT_EQ(TreeSectionEntry::parse(other), std::nullopt) << kind;
    }
    std::array<std::uint8_t, 40> first = bytes;
    const std::uint32_t one = 1;
    // memcpy stores the number in the host's byte order, which is the order of the file on a
    // little-endian machine.
    std::memcpy(first.data(), &one, 4);
    EXPECT_EQ(TreeSectionEntry::parse(first)->kind, TreeSectionKind::nodeType);
    // An entry takes 40 bytes, and a span of 39 is refused before its fields matter.
    EXPECT_EQ(TreeSectionEntry::parse(std::span(bytes).first(39)), std::nullopt);

    EXPECT_EQ(TreeSectionKinds::allCases.size(), 20u);
    EXPECT_EQ(TreeSectionKinds::allCases.front(), TreeSectionKind::nodeType);
    EXPECT_EQ(TreeSectionKinds::allCases.back(), TreeSectionKind::volumeEntryPoints);
    EXPECT_EQ(TreeSectionKinds::rawValue(TreeSectionKind::volumeTable), 19u);
    const std::uint16_t sizes[] = {1, 1, 1, 4, 4, 4, 8, 4, 4, 4, 1, 4, 8, 2, 4, 2, 8, 8, 16, 8};
    // The cases are in the order of their raw values starting at 1, so index i belongs to kind i +
    // 1: index 12 is dirFileID, kind 13, with 8 bytes per element.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(TreeSectionKinds::elementSize(TreeSectionKinds::allCases[i]), sizes[i]);
}

TEST(CRC32Test, MatchesZlibAndChains)
{
    EXPECT_EQ(CRC32::checksum(nullptr, 0), 0u);
    EXPECT_EQ(CRC32::update(0x12345678u, nullptr, 0), 0x12345678u);
    const std::string text = "123456789";
    // This is the well-known check value of the common CRC-32 for the nine digits.
    EXPECT_EQ(CRC32::checksum(text.data(), text.size()), 0xCBF43926u);
    const std::uint32_t head = CRC32::checksum(text.data(), 4);
    // Feeding the sum of the first 4 bytes into an update over the other 5 gives the sum of all 9.
    // This lets a section be checksummed piece by piece as it is read.
    EXPECT_EQ(CRC32::update(head, text.data() + 4, 5), 0xCBF43926u);
    const std::uint32_t value = 0x01020304;
    // The object's bytes are summed as they lie in memory, so the result depends on the host's
    // byte order.
    EXPECT_EQ(CRC32::checksumOf(value), CRC32::checksum(&value, 4));
}

}  // namespace
}  // namespace brackwyn
