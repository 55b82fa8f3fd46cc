/*
 * Converts the tree file's header and section entries between structs and a fixed little-endian
 * byte layout, and computes the CRC32 that guards them. Writing clears the buffer, places each
 * field at its offset and stores the header's checksum last. Reading goes the other way: identity
 * and version, then the checksum, then flags, table position and counts, and only after all of
 * these the remaining fields. A header that fails one check is returned as an error and never half
 * filled.
 */
#include "persistence/TreeFileFormat.h"

#include "platform/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace brackwyn {

namespace {

// Header field offsets.
constexpr std::size_t offMagic = 0;
// Each field begins where the one before it ends: the 16-byte treeID at 32 puts createdAt at 48.
// serialize and parse share these numbers, so moving one changes the file format and makes files
// already on disk unreadable.
constexpr std::size_t offByteOrder = 8;
constexpr std::size_t offFormatVersion = 12;
constexpr std::size_t offHeaderSize = 14;
constexpr std::size_t offHeaderCRC = 16;
constexpr std::size_t offFlags = 20;
constexpr std::size_t offGeneration = 24;
constexpr std::size_t offTreeID = 32;
constexpr std::size_t offCreatedAt = 48;
constexpr std::size_t offLastUpdatedAt = 56;
constexpr std::size_t offLastFSEventID = 64;
constexpr std::size_t offFSEventsDatabaseUUID = 72;
constexpr std::size_t offVolumeUUID = 88;
constexpr std::size_t offScannerVersion = 104;
constexpr std::size_t offNodeCount = 108;
constexpr std::size_t offNameBytesLength = 112;
constexpr std::size_t offDirectoryIDCount = 120;
constexpr std::size_t offHardLinkCount = 124;
constexpr std::size_t offVolumeCount = 128;
constexpr std::size_t offVolumeEntryCount = 132;
constexpr std::size_t offSectionCount = 136;
// serialize leaves these four bytes zero through its initial clearing, and parse refuses a header
// where they are not.
constexpr std::size_t offReserved = 140;
constexpr std::size_t offSectionTableOffset = 144;
constexpr std::size_t offFileLength = 152;
constexpr std::size_t offTotalAllocatedBytes = 160;
constexpr std::size_t offFileCount = 168;
constexpr std::size_t offDirectoryCount = 176;
constexpr std::size_t offUnreadableCount = 184;
constexpr std::size_t offFullScanDurationMs = 188;
constexpr std::size_t offOSBuild = 192;
constexpr std::size_t offRootPath = 224;

// Callers name T explicitly because it sets how many bytes are written, whatever the type of the
// value passed. On either kind of machine 0x01020304 is stored as 04 03 02 01, and memcpy lets the
// target lie at an unaligned address.
template <class T>
void store(std::uint8_t* at, T value)
{
    static_assert(std::is_integral_v<T>);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    std::memcpy(at, &value, sizeof(T));
}

template <class T>
T load(const std::uint8_t* at)
{
    static_assert(std::is_integral_v<T>);
    T value;
    std::memcpy(&value, at, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

// A double travels as its 64-bit pattern, so it comes back exactly as it was, without rounding
// through text.
void storeDouble(std::uint8_t* at, double value) { store(at, std::bit_cast<std::uint64_t>(value)); }
double loadDouble(const std::uint8_t* at) { return std::bit_cast<double>(load<std::uint64_t>(at)); }

// The RFC 4122 form has a fixed byte order of its own, so these sixteen bytes are not swapped on a
// big-endian machine.
void storeUUID(std::uint8_t* at, const QUuid& uuid)
{
    const QByteArray bytes = uuid.toRfc4122();
    assert(bytes.size() == 16);
    std::memcpy(at, bytes.constData(), 16);
}

QUuid loadUUID(const std::uint8_t* at)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(at), 16));
}

// Longer text is cut at maxLength bytes, which can split a UTF-8 character. No terminator is
// written: the zero bytes after the text are those serialize put there beforehand.
void storeText(std::uint8_t* at, std::string_view text, std::size_t maxLength)
{
    const std::size_t n = std::min(text.size(), maxLength);
    std::memcpy(at, text.data(), n);
}

// The bytes of a text field up to its first zero byte.
std::string_view loadText(const std::uint8_t* at, std::size_t fieldSize)
{
    const auto* begin = reinterpret_cast<const char*>(at);
    const void* zero = std::memchr(begin, 0, fieldSize);
    // A field filled to its last byte has no zero in it and is taken whole, so the search never
    // runs past fieldSize.
    const std::size_t n = zero == nullptr ? fieldSize : static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
    // The view points into the caller's buffer; parse makes strings of its own from it before the
    // header is returned.
    return {begin, n};
}

const char* parseErrorName(TreeFileHeader::ParseError::Kind kind)
{
    using K = TreeFileHeader::ParseError::Kind;
    switch (kind) {
    case K::unsupportedFormatVersion: return "unsupportedFormatVersion";
    case K::invalidHeaderSize: return "invalidHeaderSize";
    case K::headerCRCMismatch: return "headerCRCMismatch";
    case K::invalidSectionCount: return "invalidSectionCount";
    case K::invalidSectionTableOffset: return "invalidSectionTableOffset";
    case K::bufferTooSmall: return "bufferTooSmall";
    case K::invalidMagic: return "invalidMagic";
    case K::invalidByteOrder: return "invalidByteOrder";
    case K::incompleteScan: return "incompleteScan";
    case K::reservedFieldsNonZero: return "reservedFieldsNonZero";
    case K::excessiveCounts: return "excessiveCounts";
    }
    return "";
}

}  // namespace

// --- CRC32 -----------------------------------------------------------------

std::uint32_t CRC32::checksum(const void* data, std::size_t length) { return update(0, data, length); }

// Starting from 0 and passing each result on gives the checksum of the joined pieces:
// update(update(0, a), b) equals the checksum of a followed by b. Data can therefore be checked in
// parts.
std::uint32_t CRC32::update(std::uint32_t crc, const void* data, std::size_t length)
{
    // zlib answers a null pointer with its starting value 0, so an empty piece without data would
    // otherwise wipe out the running checksum.
    if (length == 0) return crc;
    return static_cast<std::uint32_t>(
        ::crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(length)));
}

// --- section entry -----------------------------------------------------------

void TreeSectionEntry::serialize(std::span<std::uint8_t> out) const
{
    assert(out.size() >= TreeFileFormat::sectionEntrySize);
    std::uint8_t* p = out.data();
    // Byte 7 and whatever follows the checksum at 32 to 35 have no field of their own and stay
    // zero from this clearing.
    std::memset(p, 0, TreeFileFormat::sectionEntrySize);
    store<std::uint32_t>(p + 0, TreeSectionKinds::rawValue(kind));
    store<std::uint16_t>(p + 4, elementSize);
    p[6] = encoding;
    store<std::uint64_t>(p + 8, count);
    store<std::uint64_t>(p + 16, offset);
    store<std::uint64_t>(p + 24, storedLength);
    store<std::uint32_t>(p + 32, crc32);
}

// Only the size and the kind are checked. Count, offset, length and checksum are returned as read,
// so a parsed entry does not yet prove that its section lies inside the file.
std::optional<TreeSectionEntry> TreeSectionEntry::parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < TreeFileFormat::sectionEntrySize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    const auto kind = TreeSectionKinds::fromRawValue(load<std::uint32_t>(p));
    if (!kind) return std::nullopt;
    TreeSectionEntry entry;
    entry.kind = *kind;
    entry.elementSize = load<std::uint16_t>(p + 4);
    entry.encoding = p[6];
    entry.count = load<std::uint64_t>(p + 8);
    entry.offset = load<std::uint64_t>(p + 16);
    entry.storedLength = load<std::uint64_t>(p + 24);
    entry.crc32 = load<std::uint32_t>(p + 32);
    return entry;
}

// --- header ----------------------------------------------------------------------

std::string TreeFileHeader::ParseError::description() const
{
    std::string text = parseErrorName(kind);
    // Only kinds that carry numbers add them: a section count of 3 gives "invalidSectionCount(3)",
    // while a wrong magic is just its name.
    switch (kind) {
    case Kind::unsupportedFormatVersion:
    case Kind::invalidHeaderSize:
    case Kind::invalidSectionCount:
    case Kind::invalidSectionTableOffset:
        text += "(" + std::to_string(value) + ")";
        break;
    case Kind::headerCRCMismatch:
        text += "(expected: " + std::to_string(expected) + ", actual: " + std::to_string(actual) + ")";
        break;
    default: break;
    }
    return text;
}

std::uint32_t TreeFileHeader::serialize(std::span<std::uint8_t> out) const
{
    namespace F = TreeFileFormat;
    assert(out.size() >= F::headerSize);
    // This clears the whole span, not just the header's size, so anything else sharing the buffer
    // must be written after this call.
    std::memset(out.data(), 0, out.size());
    std::uint8_t* p = out.data();

    std::memcpy(p + offMagic, F::magic, sizeof F::magic);
    store<std::uint32_t>(p + offByteOrder, F::byteOrderMark);
    store<std::uint16_t>(p + offFormatVersion, F::formatVersion);
    store<std::uint16_t>(p + offHeaderSize, F::headerSize);
    store<std::uint32_t>(p + offFlags, headerFlags.rawValue);
    store<std::uint64_t>(p + offGeneration, generation);
    storeUUID(p + offTreeID, treeID);
    storeDouble(p + offCreatedAt, createdAt);
    storeDouble(p + offLastUpdatedAt, lastUpdatedAt);
    store<std::uint64_t>(p + offLastFSEventID, lastFSEventID);
    storeUUID(p + offFSEventsDatabaseUUID, fseventsDatabaseUUID);
    storeUUID(p + offVolumeUUID, volumeUUID);
    store<std::uint32_t>(p + offScannerVersion, scannerVersion);
    store<std::uint32_t>(p + offNodeCount, nodeCount);
    store<std::uint64_t>(p + offNameBytesLength, nameBytesLength);
    store<std::uint32_t>(p + offDirectoryIDCount, directoryIDCount);
    store<std::uint32_t>(p + offHardLinkCount, hardLinkCount);
    store<std::uint32_t>(p + offVolumeCount, volumeCount);
    store<std::uint32_t>(p + offVolumeEntryCount, volumeEntryCount);
    // The section count and table offset come from the format's constants, not from members, as do
    // the version and header size above; parse accepts no other values.
    store<std::uint32_t>(p + offSectionCount, F::sectionCount);
    store<std::uint64_t>(p + offSectionTableOffset, F::sectionTableOffset);
    store<std::uint64_t>(p + offFileLength, fileLength);
    store<std::uint64_t>(p + offTotalAllocatedBytes, totalAllocatedBytes);
    store<std::uint64_t>(p + offFileCount, fileCount);
    store<std::uint64_t>(p + offDirectoryCount, directoryCount);
    store<std::uint32_t>(p + offUnreadableCount, unreadableCount);
    store<std::uint32_t>(p + offFullScanDurationMs, fullScanDurationMs);
    storeText(p + offOSBuild, osBuild, F::maxOSBuildLength);
    storeText(p + offRootPath, rootPath, F::maxRootPathLength);

    // The checksum field is still zero at this point and is counted as zero. Storing another
    // header field after this line would make parse reject the file.
    const std::uint32_t crc = CRC32::checksum(p, F::headerSize);
    store<std::uint32_t>(p + offHeaderCRC, crc);
    return crc;
}

std::expected<TreeFileHeader, TreeFileHeader::ParseError> TreeFileHeader::parse(std::span<const std::uint8_t> bytes)
{
    namespace F = TreeFileFormat;
    using K = ParseError::Kind;
    if (bytes.size() < F::headerSize) return std::unexpected(ParseError::of(K::bufferTooSmall));
    const std::uint8_t* p = bytes.data();

    // These four checks come before the checksum so that a foreign file or another format version
    // is reported as such and not as a damaged header.
    if (std::memcmp(p + offMagic, F::magic, sizeof F::magic) != 0)
        return std::unexpected(ParseError::of(K::invalidMagic));
    if (load<std::uint32_t>(p + offByteOrder) != F::byteOrderMark)
        return std::unexpected(ParseError::of(K::invalidByteOrder));
    if (const auto v = load<std::uint16_t>(p + offFormatVersion); v != F::formatVersion)
        return std::unexpected(ParseError::unsupportedFormatVersion(v));
    if (const auto v = load<std::uint16_t>(p + offHeaderSize); v != F::headerSize)
        return std::unexpected(ParseError::invalidHeaderSize(v));

    // The checksum was taken with its own field zero, so the same state is recreated in a copy;
    // the input is read-only and stays untouched.
    std::array<std::uint8_t, F::headerSize> copy;
    std::memcpy(copy.data(), p, F::headerSize);
    std::memset(copy.data() + offHeaderCRC, 0, 4);
    const std::uint32_t stored = load<std::uint32_t>(p + offHeaderCRC);
    const std::uint32_t computed = CRC32::checksum(copy.data(), copy.size());
    if (stored != computed) return std::unexpected(ParseError::headerCRCMismatch(stored, computed));

    const std::uint32_t flags = load<std::uint32_t>(p + offFlags);
    if ((flags & Flags::complete.rawValue) == 0) return std::unexpected(ParseError::of(K::incompleteScan));
    // The comparison is numeric: a bit above the highest known flag makes the value larger than
    // both flags together and is refused.
    if (flags > (Flags::complete | Flags::reservedFlag).rawValue)
        return std::unexpected(ParseError::of(K::reservedFieldsNonZero));
    if (const auto v = load<std::uint32_t>(p + offSectionCount); v != F::sectionCount)
        return std::unexpected(ParseError::invalidSectionCount(v));
    if (load<std::uint32_t>(p + offReserved) != 0) return std::unexpected(ParseError::of(K::reservedFieldsNonZero));
    if (const auto v = load<std::uint64_t>(p + offSectionTableOffset); v != F::sectionTableOffset)
        return std::unexpected(ParseError::invalidSectionTableOffset(v));

    TreeFileHeader h;
    h.nodeCount = load<std::uint32_t>(p + offNodeCount);
    h.nameBytesLength = load<std::uint64_t>(p + offNameBytesLength);
    h.directoryIDCount = load<std::uint32_t>(p + offDirectoryIDCount);
    h.hardLinkCount = load<std::uint32_t>(p + offHardLinkCount);
    h.volumeCount = load<std::uint32_t>(p + offVolumeCount);
    h.volumeEntryCount = load<std::uint32_t>(p + offVolumeEntryCount);
    // A matching checksum shows only that the bytes are unchanged, not that the counts make sense.
    // The signed cast refuses 0 and everything from 2^31 up, since 0x80000000 turns negative, so
    // nodeCount is at most 2147483647. Name bytes must fit 32 bits, and the three per-node tables
    // can't have more entries than there are nodes.
    if (static_cast<std::int32_t>(h.nodeCount) < 1 || h.nameBytesLength > 0xFFFFFFFFull ||
        h.directoryIDCount > h.nodeCount || h.hardLinkCount > h.nodeCount || h.volumeEntryCount > h.nodeCount ||
        h.volumeCount < 1 || h.volumeCount > F::maxVolumeCount) {
        return std::unexpected(ParseError::of(K::excessiveCounts));
    }

    // The fields from here on are taken without a range check. A generation of 0 parses and is
    // turned down only by the launch rules, and fileLength is not compared with the real file
    // here.
    h.headerFlags = Flags(flags);
    h.generation = load<std::uint64_t>(p + offGeneration);
    h.treeID = loadUUID(p + offTreeID);
    h.createdAt = loadDouble(p + offCreatedAt);
    h.lastUpdatedAt = loadDouble(p + offLastUpdatedAt);
    h.lastFSEventID = load<std::uint64_t>(p + offLastFSEventID);
    h.fseventsDatabaseUUID = loadUUID(p + offFSEventsDatabaseUUID);
    h.volumeUUID = loadUUID(p + offVolumeUUID);
    h.scannerVersion = load<std::uint32_t>(p + offScannerVersion);
    h.fileLength = load<std::uint64_t>(p + offFileLength);
    h.totalAllocatedBytes = load<std::uint64_t>(p + offTotalAllocatedBytes);
    h.fileCount = load<std::uint64_t>(p + offFileCount);
    h.directoryCount = load<std::uint64_t>(p + offDirectoryCount);
    h.unreadableCount = load<std::uint32_t>(p + offUnreadableCount);
    h.fullScanDurationMs = load<std::uint32_t>(p + offFullScanDurationMs);
    // The build text is made valid UTF-8, but the root path keeps its exact bytes, because a Linux
    // path need not be UTF-8 and a repaired one could name another place.
    h.osBuild = platform::Utf8::repaired(loadText(p + offOSBuild, F::osBuildFieldSize));
    h.rootPath = std::string(loadText(p + offRootPath, F::rootPathFieldSize));
    return h;
}

}  // namespace brackwyn
