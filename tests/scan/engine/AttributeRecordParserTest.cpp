/*
 * Tests the parser that turns one raw bulk-listing record into a file, a folder, a skipped dot
 * entry, an entry error or a parse error. RecordBuilder lays out a well-formed record from its
 * fields, each test changes a few of them, and parse hands the bytes over. Cases the builder
 * cannot express, such as records cut off right after the header, are written byte by byte. The
 * expected errors carry exact offsets and sizes, so they depend on the builder's layout and its
 * default field values.
 */
#include "scan/engine/BulkDirectoryReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace brackwyn;
namespace BD = brackwyn::platform::BulkDirectory;

namespace {

// Builds one record the way the bulk listing lays it out, with every field
// open to corruption.
struct RecordBuilder {
    // The attribute words decide which fields build writes, so setting a value such as accSeconds
    // has no effect until its bit is set too.
    std::uint32_t common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonName | BD::kAttrCommonObjType
        | BD::kAttrCommonModTime | BD::kAttrCommonFlags | BD::kAttrCommonFileID;
    std::uint32_t dirAttrs = 0;
    std::uint32_t fileAttrs = BD::kAttrFileLinkCount | BD::kAttrFileAllocSize;
    std::uint32_t extAttrs = 0;
    std::uint32_t entryError = 0;
    std::string name = "file.txt";
    // When false, the NUL is left out and the padding is filled with 'x', so that no zero byte
    // follows the name by accident.
    bool terminate = true;
    std::uint32_t objType = BD::kObjTypeRegular;
    std::int64_t modSeconds = 1'700'000'000;
    std::int64_t accSeconds = 1'700'000'100;
    std::uint32_t flags = 0;
    std::uint64_t fileID = 42;
    std::uint32_t mountStatus = 0;
    std::uint32_t linkCount = 3;
    std::int64_t allocSize = 8192;
    std::int64_t privateSize = 4096;
    std::uint64_t cloneId = 7;
    // Bit 32 is set on top of 0x41, to show that the upper half is dropped.
    std::uint64_t extFlags = 0x1'0000'0041;
    // The overrides replace only the number stored in the record; the bytes it describes stay as
    // they are, which is how a record comes to lie about itself.
    std::optional<std::int32_t> nameOffsetOverride;
    std::optional<std::uint32_t> nameLengthOverride;
    std::optional<std::uint32_t> lengthOverride;

    // Writes header, fixed fields, name and padding in that order. The fields must follow in this
    // sequence because nothing in the record marks where each one starts; a reader finds them only
    // by adding up the widths of those present.
    std::vector<std::byte> build() const
    {
        // The 24-byte header holds the length at 0 and the common, volume, folder, file and
        // extended attribute words at 4, 8, 12, 16 and 20. The volume word stays zero.
        std::vector<unsigned char> r(24, 0);
        auto put = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            r.insert(r.end(), b, b + n);
        };
        if (common & BD::kAttrCommonError) put(&entryError, 4);
        // Reserves the 8-byte name reference now and fills it in later, since the place of the
        // name is known only after all the fixed fields.
        const std::size_t ref = r.size();
        r.resize(r.size() + 8);
        if (common & BD::kAttrCommonObjType) put(&objType, 4);
        // A time takes 16 bytes, 8 for the seconds and 8 for the nanoseconds.
        if (common & BD::kAttrCommonModTime) { put(&modSeconds, 8); std::int64_t ns = 0; put(&ns, 8); }
        if (common & BD::kAttrCommonAccTime) { put(&accSeconds, 8); std::int64_t ns = 0; put(&ns, 8); }
        if (common & BD::kAttrCommonFlags) put(&flags, 4);
        if (common & BD::kAttrCommonFileID) put(&fileID, 8);
        if (dirAttrs & BD::kAttrDirMountStatus) put(&mountStatus, 4);
        if (fileAttrs & BD::kAttrFileLinkCount) put(&linkCount, 4);
        if (fileAttrs & BD::kAttrFileAllocSize) put(&allocSize, 8);
        if (extAttrs & BD::kAttrExtPrivateSize) put(&privateSize, 8);
        if (extAttrs & BD::kAttrExtCloneId) put(&cloneId, 8);
        if (extAttrs & BD::kAttrExtExtFlags) put(&extFlags, 8);
        // The offset counts from the reference itself, not from the record's start. By default the
        // reference is at 24 and the name at 76, so 52 is stored.
        const std::int32_t nameOffset = nameOffsetOverride.value_or(static_cast<std::int32_t>(r.size() - ref));
        // The stored length includes the NUL, so "file.txt" gives 9.
        const std::uint32_t nameLength = nameLengthOverride.value_or(static_cast<std::uint32_t>(name.size() + 1));
        std::memcpy(&r[ref], &nameOffset, 4);
        std::memcpy(&r[ref + 4], &nameLength, 4);
        put(name.data(), name.size());
        if (terminate) r.push_back(0);
        while (r.size() % 8) r.push_back(terminate ? 0 : 'x');
        // Taken after the padding, so the length is a multiple of 8 unless overridden.
        const std::uint32_t length = lengthOverride.value_or(static_cast<std::uint32_t>(r.size()));
        std::memcpy(&r[0], &length, 4);
        std::memcpy(&r[4], &common, 4);
        std::memcpy(&r[12], &dirAttrs, 4);
        std::memcpy(&r[16], &fileAttrs, 4);
        std::memcpy(&r[20], &extAttrs, 4);
        std::vector<std::byte> out(r.size());
        std::memcpy(out.data(), r.data(), r.size());
        return out;
    }
};

auto parse(const std::vector<std::byte>& bytes, std::int64_t offset = 0)
{
    return AttributeRecordParser::parse(std::span<const std::byte>(bytes), offset);
}

using E = AttributeParseError;

}  // namespace

// Sets every optional attribute the builder knows for a file: 116 bytes of header and fields plus
// 9 for the name make 125, padded to 128.
TEST(AttributeRecordParser, DecodesAFileWithEveryAttribute)
{
    RecordBuilder b;
    b.common |= BD::kAttrCommonAccTime;
    b.extAttrs = BD::kAttrExtPrivateSize | BD::kAttrExtCloneId | BD::kAttrExtExtFlags;
    const auto bytes = b.build();
    auto result = parse(bytes);
    ASSERT_TRUE(result);
    // The reported length counts the padding as well, not just the bytes in use.
    EXPECT_EQ(result->length, static_cast<std::int64_t>(bytes.size()));
    const auto* file = result->record.get<DirectoryFileItem>();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, "file.txt");
    EXPECT_EQ(file->allocatedSize, 8192);
    EXPECT_EQ(file->modifiedTime, 1'700'000'000u);
    EXPECT_EQ(file->accessedTime, std::optional<std::uint32_t>(1'700'000'100u));
    EXPECT_EQ(file->linkCount, 3u);
    EXPECT_EQ(file->fileID, 42u);
    EXPECT_EQ(file->privateSize, std::optional<std::int64_t>(4096));
    EXPECT_EQ(file->cloneId, std::optional<std::uint64_t>(7));
    EXPECT_EQ(file->extFlags, std::optional<std::uint32_t>(0x41u));  // low 32 bits only
}

// Each of the three folder marks has its own source: the mount status word, bit 23 of the flags,
// and the dataless flag.
TEST(AttributeRecordParser, DecodesDirectoriesWithMountPointFirmlinkAndDatalessBits)
{
    RecordBuilder b;
    b.objType = BD::kObjTypeDirectory;
    b.fileAttrs = 0;
    b.dirAttrs = BD::kAttrDirMountStatus;
    b.mountStatus = BD::kDirMountStatusMountPoint;
    b.flags = (1u << 23) | kFileFlagDataless;
    b.name = "sub";
    auto result = parse(b.build());
    ASSERT_TRUE(result);
    const auto* dir = result->record.get<DirectorySubdirItem>();
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->name, "sub");
    EXPECT_TRUE(dir->isMountPoint);
    EXPECT_TRUE(dir->isFirmlink);
    EXPECT_TRUE(dir->isDataless);
    EXPECT_FALSE(dir->accessedTime.has_value());
}

// With just the name returned, a missing access time stays empty while a missing modification time
// becomes 0, and the link count becomes 1, not 0.
TEST(AttributeRecordParser, OmittedAttributesTakeTheirDefaults)
{
    RecordBuilder b;
    b.common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonName;
    b.fileAttrs = 0;
    auto result = parse(b.build());
    ASSERT_TRUE(result);
    const auto* file = result->record.get<DirectoryFileItem>();  // object type defaults to a regular file
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->linkCount, 1u);
    EXPECT_EQ(file->modifiedTime, 0u);
    EXPECT_FALSE(file->accessedTime.has_value());
    EXPECT_EQ(file->allocatedSize, 0);
    EXPECT_EQ(file->fileID, 0u);
    EXPECT_FALSE(file->privateSize.has_value());
}

// Values outside the target range move to its nearest end instead of wrapping. Times are held in
// 32 unsigned bits, so 4294967296 becomes 4294967295 and -5 becomes 0; sizes stay between 0 and
// maximumSize.
TEST(AttributeRecordParser, ClampsTimesAndSizes)
{
    struct Case { std::int64_t mod, acc, alloc; std::uint32_t wantMod, wantAcc; std::int64_t wantAlloc; };
    const Case cases[] = {
        {-5, -1, -100, 0, 0, 0},
        {4294967295LL, 4294967296LL, 1'000'000'000'000'000'001LL, 4294967295u, 4294967295u, AttributeRecordParser::maximumSize},
        {INT64_MAX, INT64_MIN, INT64_MAX, 4294967295u, 0, AttributeRecordParser::maximumSize},
    };
    for (const auto& c : cases) {
        RecordBuilder b;
        b.common |= BD::kAttrCommonAccTime;
        b.modSeconds = c.mod;
        b.accSeconds = c.acc;
        b.allocSize = c.alloc;
        auto result = parse(b.build());
        ASSERT_TRUE(result);
        const auto* file = result->record.get<DirectoryFileItem>();
        EXPECT_EQ(file->modifiedTime, c.wantMod) << c.mod;
        // An access time clamped to 0 is still present, which keeps it apart from one that was not
        // returned.
        EXPECT_EQ(file->accessedTime, std::optional<std::uint32_t>(c.wantAcc)) << c.acc;
        EXPECT_EQ(file->allocatedSize, c.wantAlloc) << c.alloc;
    }
}

TEST(AttributeRecordParser, KeepsNamesAsRawBytes)
{
    RecordBuilder b;
    // The explicit length of 7 covers all the bytes, and the name must come back unchanged,
    // without repair or replacement.
    b.name = std::string("caf\xe9-\xff\xfe", 7);  // not UTF-8
    auto result = parse(b.build());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->record.get<DirectoryFileItem>()->name, b.name);
}

// The name is looked at before the entry's error: error 5 on "." or ".." must not surface, as
// those entries are dropped anyway.
TEST(AttributeRecordParser, SkipsDotEntriesEvenWithAnError)
{
    for (std::string name : {".", ".."}) {
        RecordBuilder b;
        b.common |= BD::kAttrCommonError;
        b.entryError = 5;
        b.name = name;
        auto result = parse(b.build());
        ASSERT_TRUE(result) << name;
        EXPECT_TRUE(result->record.is<ParsedRecord::SkippedDotEntry>()) << name;
    }
    // Only the exact names "." and ".." are skipped; three dots are an ordinary file name.
    RecordBuilder dotted;
    dotted.name = "...";
    EXPECT_TRUE(parse(dotted.build())->record.is<DirectoryFileItem>());
}

// An entry error is a successful parse whose record carries the code, so one unreadable entry is
// told apart from a malformed record.
TEST(AttributeRecordParser, ReportsEntryErrors)
{
    RecordBuilder b;
    b.common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonError | BD::kAttrCommonName;
    b.fileAttrs = 0;
    b.entryError = 2;
    auto result = parse(b.build());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->record, (ParsedRecord{ParsedRecord::EntryError{2}}));
}

TEST(AttributeRecordParser, RefusesMalformedRecords)
{
    // `want` gets the size of the built record (88 bytes for the default).
    struct Case {
        // Each case breaks a default builder in one respect and is given the finished size,
        // because some errors report it.
        const char* what;
        std::function<void(RecordBuilder&)> change;
        std::function<AttributeParseError(std::int64_t)> want;
    };
    // Offsets in the errors count from the record's start: 24 - 40 gives -16, and 24 + 56 gives
    // 80, where 9 more bytes would end at 89 of 88. Length 36 fits the buffer but is no multiple
    // of 8. Name length 1 would leave room for the NUL alone. If a name holds both a slash and an
    // inner NUL, the one that comes first decides the error.
    const std::vector<Case> cases = {
        {"length 20", [](RecordBuilder& b) { b.lengthOverride = 20; },
         [](std::int64_t n) { return E{E::InvalidRecordLength{20, n}}; }},
        {"longer than the buffer", [](RecordBuilder& b) { b.lengthOverride = 96; },
         [](std::int64_t n) { return E{E::InvalidRecordLength{96, n}}; }},
        {"length 36", [](RecordBuilder& b) { b.lengthOverride = 36; },
         [](std::int64_t) { return E{E::UnalignedRecordLength{36}}; }},
        {"no returned attrs", [](RecordBuilder& b) { b.common &= ~BD::kAttrCommonReturnedAttrs; },
         [](std::int64_t) { return E{E::MissingReturnedAttrs{}}; }},
        {"no name", [](RecordBuilder& b) { b.common &= ~BD::kAttrCommonName; },
         [](std::int64_t) { return E{E::MissingName{}}; }},
        {"name length 1", [](RecordBuilder& b) { b.nameLengthOverride = 1; },
         [](std::int64_t) { return E{E::InvalidNameLength{1}}; }},
        {"name length 257", [](RecordBuilder& b) { b.nameLengthOverride = 257; },
         [](std::int64_t) { return E{E::InvalidNameLength{257}}; }},
        {"name before the record", [](RecordBuilder& b) { b.nameOffsetOverride = -40; },
         [](std::int64_t n) { return E{E::InvalidNameOffset{-16, 9, n}}; }},
        {"name past the end", [](RecordBuilder& b) { b.nameOffsetOverride = 88 - 24 - 8; },
         [](std::int64_t n) { return E{E::InvalidNameOffset{80, 9, n}}; }},
        {"missing NUL", [](RecordBuilder& b) { b.terminate = false; b.name = "abcdefg"; b.nameLengthOverride = 7; },
         [](std::int64_t) { return E{E::MissingNullTerminator{}}; }},
        {"slash", [](RecordBuilder& b) { b.name = "a/b"; }, [](std::int64_t) { return E{E::NameContainsSlash{}}; }},
        {"inner NUL", [](RecordBuilder& b) { b.name = std::string("a\0b", 3); },
         [](std::int64_t) { return E{E::NameContainsInnerNull{}}; }},
        {"NUL before slash", [](RecordBuilder& b) { b.name = std::string("a\0/", 3); },
         [](std::int64_t) { return E{E::NameContainsInnerNull{}}; }},
        {"slash before NUL", [](RecordBuilder& b) { b.name = std::string("a/\0", 3); },
         [](std::int64_t) { return E{E::NameContainsSlash{}}; }},
    };
    // The offsets and lengths above rely on this size: 24 header, 8 reference, 44 fields and 9
    // name bytes make 85, padded to 88. The check fails first if the builder's defaults change.
    ASSERT_EQ(RecordBuilder{}.build().size(), 88u);
    for (const auto& c : cases) {
        RecordBuilder b;
        c.change(b);
        const auto bytes = b.build();
        auto result = parse(bytes);
        // Must stop the test here, since error() may be read only when there is no result.
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.want(static_cast<std::int64_t>(bytes.size()))) << c.what;
    }
}

// The errors name the field, its offset, its width and the record length. Here the error code
// would need bytes 24 to 27 of a 24-byte record.
TEST(AttributeRecordParser, ChecksEveryFieldAgainstTheRecordLength)
{
    // An error returned in a record only 24 bytes long.
    {
        std::vector<std::byte> bytes(24, std::byte{0});
        const std::uint32_t length = 24;
        const std::uint32_t common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonError | BD::kAttrCommonName;
        std::memcpy(bytes.data(), &length, 4);
        std::memcpy(bytes.data() + 4, &common, 4);
        auto result = parse(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (E{E::FieldOutOfBounds{"error", 24, 4, 24}}));
    }
    // No room for the name reference.
    {
        std::vector<std::byte> bytes(24, std::byte{0});
        const std::uint32_t length = 24;
        const std::uint32_t common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonName;
        std::memcpy(bytes.data(), &length, 4);
        std::memcpy(bytes.data() + 4, &common, 4);
        auto result = parse(bytes);
        ASSERT_FALSE(result);
        // Without an error code the reference comes straight after the header, so the same offset
        // 24 is reported with a width of 8.
        EXPECT_EQ(result.error(), (E{E::FieldOutOfBounds{"name_reference", 24, 8, 24}}));
    }
    // A record that claims more attributes than it holds: each named field is
    // checked where the cursor stands.
    struct Case { std::uint32_t common, dir, file, ext; std::string_view field; };
    // Each row claims one extra attribute, so the cursor stands at 32 when that field is checked.
    const Case cases[] = {
        {BD::kAttrCommonObjType, 0, 0, 0, "objType"},
        {BD::kAttrCommonModTime, 0, 0, 0, "modTime"},
        {BD::kAttrCommonAccTime, 0, 0, 0, "accTime"},
        {BD::kAttrCommonFlags, 0, 0, 0, "flags"},
        {BD::kAttrCommonFileID, 0, 0, 0, "fileID"},
        {0, BD::kAttrDirMountStatus, 0, 0, "mountStatus"},
        {0, 0, BD::kAttrFileLinkCount, 0, "linkCount"},
        {0, 0, BD::kAttrFileAllocSize, 0, "allocSize"},
        {0, 0, 0, BD::kAttrExtPrivateSize, "privateSize"},
        {0, 0, 0, BD::kAttrExtCloneId, "cloneId"},
        {0, 0, 0, BD::kAttrExtExtFlags, "extFlags"},
    };
    for (const auto& c : cases) {
        // A 32-byte record whose name ("x") sits in the unused volume-attribute
        // word of the header, so every attribute starts at the record's end.
        std::vector<std::byte> bytes(32, std::byte{0});
        const std::uint32_t length = 32;
        const std::uint32_t common = BD::kAttrCommonReturnedAttrs | BD::kAttrCommonName | c.common;
        std::memcpy(bytes.data(), &length, 4);
        std::memcpy(bytes.data() + 4, &common, 4);
        bytes[8] = std::byte{'x'};
        std::memcpy(bytes.data() + 12, &c.dir, 4);
        std::memcpy(bytes.data() + 16, &c.file, 4);
        std::memcpy(bytes.data() + 20, &c.ext, 4);
        // The reference is at 24, so -16 points back to byte 8.
        const std::int32_t nameOffset = 8 - 24;
        // Covers 'x' and the zero byte after it, which serves as the NUL; the name itself is thus
        // valid and cannot cause the error.
        const std::uint32_t nameLength = 2;
        std::memcpy(bytes.data() + 24, &nameOffset, 4);
        std::memcpy(bytes.data() + 28, &nameLength, 4);
        auto result = parse(bytes);
        ASSERT_FALSE(result) << c.field;
        // Times need 16 bytes for seconds and nanoseconds. extFlags falls under the 4-byte rest
        // although the builder writes 8, in line with only its low 32 bits being kept.
        const std::int64_t width = c.field == "modTime" || c.field == "accTime" ? 16
            : (c.field == "fileID" || c.field == "allocSize" || c.field == "privateSize" || c.field == "cloneId") ? 8
            : 4;
        EXPECT_EQ(result.error(), (E{E::FieldOutOfBounds{c.field, 32, width, 32}})) << c.field;
    }
}

// Starting 3 bytes before the end leaves too little even for the 4-byte length, and this is
// reported before anything is read.
TEST(AttributeRecordParser, RefusesOffsetsBeyondTheBuffer)
{
    RecordBuilder b;
    const auto bytes = b.build();
    auto result = parse(bytes, static_cast<std::int64_t>(bytes.size()) - 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (E{E::BufferTooSmall{3, 4}}));
}
