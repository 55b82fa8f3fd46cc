#pragma once

// The bytes of the saved scan tree ("current.tree"): a 512-byte header, a
// table of 20 section entries of 40 bytes, then one section per column of the
// tree, each starting on a 16 KiB boundary. Every section and the header carry
// a CRC-32. All integers are little-endian; UUIDs are their 16 bytes in
// RFC 4122 order.
//
// This file holds the constants, the in-memory header and section entry with
// their codecs, and the checksum functions. The writer (TreeFileWriter) and
// the reader (TreeFileReader) build on it; the launch restore parses the
// header alone.

#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace brackwyn {

namespace TreeFileFormat {

inline constexpr char magic[8] = {'B', 'K', 'W', 'N', 'T', 'R', 'E', 'E'};
inline constexpr std::uint32_t byteOrderMark = 0x01020304;
inline constexpr std::uint16_t formatVersion = 1;
inline constexpr std::uint16_t headerSize = 512;
// What the scanner put into a tree's derived columns. It rises when that
// changes (2: the kind table gained camera RAW, audio and this system's
// formats), so a map saved by an older scanner is rescanned rather than
// shown with kinds no view would give its files today.
inline constexpr std::uint32_t scannerVersion = 2;
inline constexpr std::uint32_t sectionCount = 20;
inline constexpr std::uint64_t sectionTableOffset = 512;
inline constexpr std::size_t sectionEntrySize = 40;
inline constexpr std::size_t sectionTableSize = sectionCount * sectionEntrySize;  // 800
inline constexpr std::uint64_t sectionAlignment = 16384;
inline constexpr std::uint64_t minimumFileSize = sectionTableOffset + sectionTableSize;  // 1312
inline constexpr std::uint32_t maxVolumeCount = 64;
// Text fields keep at least one zero byte of padding.
inline constexpr std::size_t osBuildFieldSize = 32;
inline constexpr std::size_t rootPathFieldSize = 256;
inline constexpr std::size_t maxOSBuildLength = osBuildFieldSize - 1;    // 31
inline constexpr std::size_t maxRootPathLength = rootPathFieldSize - 1;  // 255
// Large columns move to and from the file in pieces of this size.
inline constexpr std::size_t ioPieceSize = 0x100000;

// The next multiple of the section alignment at or above `offset`.
constexpr std::uint64_t alignUp(std::uint64_t offset)
{
    return (offset + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
}

}  // namespace TreeFileFormat

// CRC-32 as zlib and gzip compute it, started from 0.
namespace CRC32 {

std::uint32_t checksum(const void* data, std::size_t length);
inline std::uint32_t checksum(std::span<const std::uint8_t> bytes) { return checksum(bytes.data(), bytes.size()); }
template <class T>
    requires std::is_trivially_copyable_v<T> && (!std::is_pointer_v<T>)
std::uint32_t checksumOf(const T& value)
{
    return checksum(&value, sizeof(T));
}

// Feeds more bytes into a running CRC; empty input returns `crc` unchanged.
std::uint32_t update(std::uint32_t crc, const void* data, std::size_t length);
inline std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    return update(crc, bytes.data(), bytes.size());
}

}  // namespace CRC32

// The 20 sections, in file order. The raw value is the position from 1.
enum class TreeSectionKind : std::uint32_t {
    nodeType = 1,
    nodeFlags,
    nodeKind,
    parent,
    firstChild,
    nextSibling,
    allocatedSize,
    modified,
    accessed,
    nameOffset,
    nameBytes,
    dirNodeID,
    dirFileID,
    dirVolume,
    hardLinkNodeID,
    hardLinkVolume,
    hardLinkFileID,
    hardLinkAllocatedSize,
    volumeTable,
    volumeEntryPoints,
};

namespace TreeSectionKinds {

constexpr std::uint32_t rawValue(TreeSectionKind kind) { return static_cast<std::uint32_t>(kind); }

// The kind of a raw value 1...20; nothing for any other value.
constexpr std::optional<TreeSectionKind> fromRawValue(std::uint32_t raw)
{
    if (raw < 1 || raw > TreeFileFormat::sectionCount) return std::nullopt;
    return static_cast<TreeSectionKind>(raw);
}

inline constexpr std::array<TreeSectionKind, TreeFileFormat::sectionCount> allCases = [] {
    std::array<TreeSectionKind, TreeFileFormat::sectionCount> all{};
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = static_cast<TreeSectionKind>(i + 1);
    return all;
}();

// Bytes per element of a kind's column.
constexpr std::uint16_t elementSize(TreeSectionKind kind)
{
    switch (kind) {
    case TreeSectionKind::nodeType:
    case TreeSectionKind::nodeFlags:
    case TreeSectionKind::nodeKind:
    case TreeSectionKind::nameBytes: return 1;
    case TreeSectionKind::dirVolume:
    case TreeSectionKind::hardLinkVolume: return 2;
    case TreeSectionKind::parent:
    case TreeSectionKind::firstChild:
    case TreeSectionKind::nextSibling:
    case TreeSectionKind::modified:
    case TreeSectionKind::accessed:
    case TreeSectionKind::nameOffset:
    case TreeSectionKind::dirNodeID:
    case TreeSectionKind::hardLinkNodeID: return 4;
    case TreeSectionKind::allocatedSize:
    case TreeSectionKind::dirFileID:
    case TreeSectionKind::hardLinkFileID:
    case TreeSectionKind::hardLinkAllocatedSize:
    case TreeSectionKind::volumeEntryPoints: return 8;
    case TreeSectionKind::volumeTable: return 16;
    }
    return 0;
}

}  // namespace TreeSectionKinds

// One entry of the section table.
struct TreeSectionEntry {
    TreeSectionKind kind = TreeSectionKind::nodeType;
    std::uint16_t elementSize = 0;
    std::uint8_t encoding = 0;  // 0: raw little-endian elements
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t storedLength = 0;
    std::uint32_t crc32 = 0;

    // Writes the 40 bytes of the entry at the start of `out` (at least 40
    // bytes long).
    void serialize(std::span<std::uint8_t> out) const;
    // Nothing when fewer than 40 bytes are given or the kind is not 1...20.
    // The reserved bytes are ignored.
    static std::optional<TreeSectionEntry> parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const TreeSectionEntry&, const TreeSectionEntry&) = default;
};

// The decoded header. Magic, byte-order mark, versions, header size, CRC,
// section count and table offset are constants of the format and exist only
// on disk.
struct TreeFileHeader {
    // A set of bits over a 32-bit raw value.
    struct Flags {
        std::uint32_t rawValue = 0;

        // The tree comes from a finished scan. Every saved tree has it.
        static const Flags complete;
        // Defined by the format, set and read by no one.
        static const Flags reservedFlag;

        constexpr Flags() = default;
        constexpr explicit Flags(std::uint32_t raw) : rawValue(raw) {}
        constexpr Flags(std::initializer_list<Flags> members)
        {
            for (Flags f : members) rawValue |= f.rawValue;
        }

        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr bool contains(Flags other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr Flags unionWith(Flags other) const { return Flags(rawValue | other.rawValue); }
        constexpr Flags intersection(Flags other) const { return Flags(rawValue & other.rawValue); }
        constexpr Flags symmetricDifference(Flags other) const { return Flags(rawValue ^ other.rawValue); }
        constexpr bool isSubset(Flags of) const { return (rawValue & ~of.rawValue) == 0; }
        constexpr bool isDisjoint(Flags with) const { return (rawValue & with.rawValue) == 0; }
        // Whether the members were newly added.
        constexpr bool insert(Flags members)
        {
            const bool added = !contains(members);
            rawValue |= members.rawValue;
            return added;
        }
        // The members that were present and are now removed, if any.
        constexpr std::optional<Flags> remove(Flags members)
        {
            const Flags present = intersection(members);
            rawValue &= ~members.rawValue;
            return present.isEmpty() ? std::nullopt : std::optional<Flags>(present);
        }
        // Inserts; returns the members that were already present, if any.
        constexpr std::optional<Flags> update(Flags members)
        {
            const Flags present = intersection(members);
            rawValue |= members.rawValue;
            return present.isEmpty() ? std::nullopt : std::optional<Flags>(present);
        }

        constexpr Flags operator|(Flags o) const { return unionWith(o); }
        constexpr Flags operator&(Flags o) const { return intersection(o); }
        constexpr Flags operator^(Flags o) const { return symmetricDifference(o); }
        friend constexpr bool operator==(Flags, Flags) = default;
    };

    // Why a header was refused. Described as its case name followed by its
    // values, e.g. "headerCRCMismatch(expected: 7, actual: 9)".
    struct ParseError {
        enum class Kind {
            unsupportedFormatVersion,
            invalidHeaderSize,
            headerCRCMismatch,
            invalidSectionCount,
            invalidSectionTableOffset,
            bufferTooSmall,
            invalidMagic,
            invalidByteOrder,
            incompleteScan,
            reservedFieldsNonZero,
            excessiveCounts,
        };

        Kind kind = Kind::bufferTooSmall;
        // The value read: the version, header size, section count or table
        // offset of the case of that name.
        std::uint64_t value = 0;
        // headerCRCMismatch: the stored and the computed CRC.
        std::uint32_t expected = 0;
        std::uint32_t actual = 0;

        static ParseError of(Kind kind) { return {kind, 0, 0, 0}; }
        static ParseError unsupportedFormatVersion(std::uint16_t v) { return {Kind::unsupportedFormatVersion, v, 0, 0}; }
        static ParseError invalidHeaderSize(std::uint16_t v) { return {Kind::invalidHeaderSize, v, 0, 0}; }
        static ParseError headerCRCMismatch(std::uint32_t expected, std::uint32_t actual)
        {
            return {Kind::headerCRCMismatch, 0, expected, actual};
        }
        static ParseError invalidSectionCount(std::uint32_t v) { return {Kind::invalidSectionCount, v, 0, 0}; }
        static ParseError invalidSectionTableOffset(std::uint64_t v) { return {Kind::invalidSectionTableOffset, v, 0, 0}; }

        std::string description() const;
        friend bool operator==(const ParseError&, const ParseError&) = default;
    };

    Flags headerFlags = Flags::complete;
    std::uint64_t generation = 0;
    QUuid treeID;
    double createdAt = 0;
    double lastUpdatedAt = 0;
    std::uint64_t lastFSEventID = 0;
    QUuid fseventsDatabaseUUID;
    QUuid volumeUUID;
    std::uint32_t scannerVersion = TreeFileFormat::scannerVersion;
    std::uint32_t nodeCount = 0;
    std::uint64_t nameBytesLength = 0;
    std::uint32_t directoryIDCount = 0;
    std::uint32_t hardLinkCount = 0;
    std::uint32_t volumeCount = 0;
    std::uint32_t volumeEntryCount = 0;
    std::uint64_t fileLength = 0;
    std::uint64_t totalAllocatedBytes = 0;
    std::uint64_t fileCount = 0;
    std::uint64_t directoryCount = 0;
    std::uint32_t unreadableCount = 0;
    std::uint32_t fullScanDurationMs = 0;
    // Text of the operating system's build, for display.
    std::string osBuild;
    // The scanned root's path as raw bytes (paths are bytes on Linux and are
    // kept unchanged, never decoded).
    std::string rootPath;

    // Zeroes the whole of `out` (at least 512 bytes), stores the header in
    // its first 512 bytes and returns the header CRC it stored. Text fields
    // longer than their field are cut by bytes (the writer refuses a root
    // path that does not fit before it gets here).
    std::uint32_t serialize(std::span<std::uint8_t> out) const;

    // Decodes and validates the first 512 bytes. `osBuild` is decoded as
    // UTF-8 with invalid sequences replaced; `rootPath` keeps its bytes.
    static std::expected<TreeFileHeader, ParseError> parse(std::span<const std::uint8_t> bytes);

    friend bool operator==(const TreeFileHeader&, const TreeFileHeader&) = default;
};

inline constexpr TreeFileHeader::Flags TreeFileHeader::Flags::complete{1};
inline constexpr TreeFileHeader::Flags TreeFileHeader::Flags::reservedFlag{2};

}  // namespace brackwyn
