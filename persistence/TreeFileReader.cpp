/*
 * Loads a saved scan tree from disk and accepts it only after checking it from the outside in: the
 * open file's type and size, the header, the section table, the columns with their CRCs, then node
 * links, names, records and totals. Each stage leans on the ones before it: the table checks bound
 * what the loads reserve and read, and the link checks let the final walk index the columns
 * without testing. The first failure ends the read with a ReadError carrying the numbers for its
 * text. The descriptor is closed once the columns are in memory, and the walk's order goes to the
 * tree with them. A header-only read stops after the header's own validation.
 */
#include "persistence/TreeFileReader.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace brackwyn {

// Columns are read straight into memory as they lie on disk.
static_assert(std::endian::native == std::endian::little, "the tree file stores columns in host order");

namespace {

namespace F = TreeFileFormat;
using ReadError = TreeFileReader::ReadError;
using K = TreeSectionKind;

constexpr std::uint32_t raw(K kind) { return TreeSectionKinds::rawValue(kind); }

// Room for `count` elements with the first chunk taken whole, so that it is
// not grown from a few elements by copies.
template <class T>
void reserveWhole(ChunkedColumn<T>& column, std::size_t count)
{
    // The first call asks for one chunk at most; the second then covers the whole count and
    // changes nothing when a single chunk is enough.
    column.reserve(std::min(count, ChunkedColumn<T>::kChunkSize));
    column.reserve(count);
}

// A record section's bytes are read into one reused piece buffer, which
// stays in cache, checksummed there and appended to the column, so each
// column's memory is filled piece by piece while the piece is hot. Node
// columns skip the buffer (the second load below).
class SectionLoader {
public:
    // The buffer is made of 64-bit words for their alignment and used as bytes; its size is one
    // I/O piece.
    explicit SectionLoader(int fd) : fd_(fd), buffer_(std::make_unique<std::uint64_t[]>(F::ioPieceSize / 8)) {}

    // Loads a record section into a contiguous vector. On an error the vector may hold part of the
    // data, or all of it with a wrong CRC, so the caller must discard it.
    template <class T>
    std::expected<void, ReadError> load(const std::array<std::optional<TreeSectionEntry>, F::sectionCount>& table,
                                        K kind, std::vector<T>& column)
    {
        // A full buffer then holds whole elements only, so a carry arises only when a read stops
        // inside an element.
        static_assert(F::ioPieceSize % sizeof(T) == 0);
        const std::uint32_t k = raw(kind);
        // The table is indexed by kind minus 1, because raw kinds start at 1.
        const auto& entry = table[k - 1];
        if (!entry) return std::unexpected(ReadError::missingSectionKind(k));
        column.clear();
        // An empty section gives an empty column, with no read and no CRC comparison.
        if (entry->count == 0) return {};
        // The entry's length was checked against the file's real length, so
        // this is bounded by what the file holds.
        column.reserve(static_cast<std::size_t>(entry->count));

        auto* bytes = reinterpret_cast<std::uint8_t*>(buffer_.get());
        const std::uint64_t length = entry->storedLength;
        std::uint32_t crc = 0;
        std::uint64_t done = 0;
        // For example, if a read of 4-byte elements returns 10 bytes, two elements are appended
        // and 2 bytes carried; the next read lands behind them and completes the third.
        std::size_t carry = 0;  // bytes of a partly read element, kept at the buffer's start
        while (done < length) {
            // The carry is shorter than one element, so there is always room left in the buffer
            // and the piece is never empty.
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(F::ioPieceSize - carry, length - done));
            // Reaching the end of the file does not set errno; clearing it first keeps an older
            // error number out of the report.
            errno = 0;
            const ssize_t r = ::pread(fd_, bytes + carry, piece, static_cast<off_t>(entry->offset + done));
            // An interrupted call has transferred nothing, so the same range is simply asked for
            // again.
            if (r < 0 && errno == EINTR) continue;
            // Zero means the file ended before the section did, for instance because it shrank
            // after its size was taken; it is reported with errno 0.
            if (r <= 0) return std::unexpected(ReadError::readFailed(k, errno));
            // Only the newly read bytes are added. The carried ones in front of them were counted
            // when they arrived, and counting them twice would spoil the CRC.
            crc = CRC32::update(crc, bytes + carry, static_cast<std::size_t>(r));
            done += static_cast<std::uint64_t>(r);
            const std::size_t available = carry + static_cast<std::size_t>(r);
            const std::size_t whole = available / sizeof(T);
            const std::size_t start = column.size();
            column.resize(start + whole);
            std::memcpy(column.data() + start, bytes, whole * sizeof(T));
            carry = available - whole * sizeof(T);
            // The ranges may overlap, hence memmove rather than memcpy. The carry must be at the
            // buffer's start before the next read is placed behind it.
            if (carry != 0) std::memmove(bytes, bytes + whole * sizeof(T), carry);
        }
        // The CRC covers the entire section, so it can be judged only after the last piece, when
        // the elements are already in the column.
        if (crc != entry->crc32) return std::unexpected(ReadError::sectionCRCMismatch(k, entry->crc32, crc));
        return {};
    }

    // A node column goes straight into the tree's own chunks: each chunk is
    // read in place and checksummed while it is still in cache, so the rows
    // are written once and the tree adopts the column as it is.
    template <class T>
    std::expected<void, ReadError> load(const std::array<std::optional<TreeSectionEntry>, F::sectionCount>& table,
                                        K kind, ChunkedColumn<T>& column)
    {
        const std::uint32_t k = raw(kind);
        const auto& entry = table[k - 1];
        if (!entry) return std::unexpected(ReadError::missingSectionKind(k));
        column.clear();
        if (entry->count == 0) return {};
        // The entry's length was checked against the file's real length, so
        // this is bounded by what the file holds. The first chunk is taken
        // whole rather than grown from a few elements with a read each.
        const auto count = static_cast<std::size_t>(entry->count);
        reserveWhole(column, count);

        std::uint32_t crc = 0;
        // The file position lives outside the callback and runs on from one chunk to the next.
        std::uint64_t position = entry->offset;
        bool failed = false;
        int failedErrno = 0;
        // The callback fills room for n elements at a time. It ignores the element index it is
        // given and relies on its own running position, so the chunks must be handed over in
        // ascending order.
        column.appendGenerated(count, [&](T* out, std::size_t, std::size_t n) {
            auto* bytes = reinterpret_cast<std::uint8_t*>(out);
            const std::size_t want = n * sizeof(T);
            std::size_t got = 0;
            // A read may return less than was asked for, so the loop goes on until the chunk is
            // full. After a failure in an earlier chunk it is not entered at all.
            while (!failed && got < want) {
                errno = 0;
                const ssize_t r = ::pread(fd_, bytes + got, want - got, static_cast<off_t>(position));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) {
                    // The callback cannot return an error, so the failure is noted here and
                    // reported once the append has ended.
                    failed = true;
                    failedErrno = errno;
                    break;
                }
                got += static_cast<std::size_t>(r);
                position += static_cast<std::uint64_t>(r);
            }
            // In the chunk where the read failed this clears the part after the last byte read; in
            // later chunks nothing was read and the whole chunk is cleared.
            if (failed) {
                // The column is dropped below; the rest is only kept defined.
                std::memset(bytes + got, 0, want - got);
                return;
            }
            // Checksummed once per full chunk, so the number of reads it took to fill it makes no
            // difference.
            crc = CRC32::update(crc, bytes, want);
        });
        // Tested before the CRC, because a failed read leaves the CRC covering only part of the
        // section.
        if (failed) {
            column.clear();
            return std::unexpected(ReadError::readFailed(k, failedErrno));
        }
        if (crc != entry->crc32) return std::unexpected(ReadError::sectionCRCMismatch(k, entry->crc32, crc));
        return {};
    }

private:
    // Borrowed: the loader never closes it, and it must stay open until the last load.
    int fd_;
    std::unique_ptr<std::uint64_t[]> buffer_;
};

// The count is 64 bits wide, so the id is widened for the comparison and a negative id stays
// negative.
bool inNodeRange(std::int32_t id, std::int64_t n) { return id >= 0 && id < n; }
// A link may also be absent, which noneID stands for; a parent of a node other than the root may
// not, and is tested with inNodeRange instead.
bool linkValid(std::int32_t id, std::int64_t n) { return id == noneID || inNodeRange(id, n); }

}  // namespace

// --- errors ----------------------------------------------------------------------

ReadError ReadError::of(Kind kind)
{
    // The fields a kind does not use keep their defaults; the functions below fill in just those
    // that its description prints.
    ReadError e;
    e.kind = kind;
    return e;
}

ReadError ReadError::fileOpenFailed(int err)
{
    ReadError e = of(Kind::fileOpenFailed);
    e.errnoValue = err;
    return e;
}

ReadError ReadError::statFailed(int err)
{
    ReadError e = of(Kind::statFailed);
    e.errnoValue = err;
    return e;
}

// The minimum is kept in the expected field, which the mismatch errors share.
ReadError ReadError::fileTooSmall(std::uint64_t actual, std::uint64_t minimum)
{
    ReadError e = of(Kind::fileTooSmall);
    e.actual = actual;
    e.expected = minimum;
    return e;
}

ReadError ReadError::header(TreeFileHeader::ParseError error)
{
    ReadError e = of(Kind::headerError);
    e.headerError = error;
    return e;
}

ReadError ReadError::fileLengthMismatch(std::uint64_t header, std::uint64_t stat)
{
    ReadError e = of(Kind::fileLengthMismatch);
    e.expected = header;
    e.actual = stat;
    return e;
}

// Here and in the functions below, the kind argument is the raw section number 1...20, not the
// kind of error.
ReadError ReadError::duplicateSectionKind(std::uint32_t kind)
{
    ReadError e = of(Kind::duplicateSectionKind);
    e.section = kind;
    return e;
}

ReadError ReadError::missingSectionKind(std::uint32_t kind)
{
    ReadError e = of(Kind::missingSectionKind);
    e.section = kind;
    return e;
}

ReadError ReadError::invalidSectionElementSize(std::uint32_t kind, std::uint16_t expected, std::uint16_t actual)
{
    ReadError e = of(Kind::invalidSectionElementSize);
    e.section = kind;
    e.expected = expected;
    e.actual = actual;
    return e;
}

ReadError ReadError::sectionCountMismatch(std::uint32_t kind, std::uint64_t expected, std::uint64_t actual)
{
    ReadError e = of(Kind::sectionCountMismatch);
    e.section = kind;
    e.expected = expected;
    e.actual = actual;
    return e;
}

ReadError ReadError::sectionLengthOverflow(std::uint32_t kind)
{
    ReadError e = of(Kind::sectionLengthOverflow);
    e.section = kind;
    return e;
}

ReadError ReadError::sectionUnaligned(std::uint32_t kind, std::uint64_t offset)
{
    ReadError e = of(Kind::sectionUnaligned);
    e.section = kind;
    e.offset = offset;
    return e;
}

ReadError ReadError::sectionOutOfBounds(std::uint32_t kind, std::uint64_t offset, std::uint64_t length,
                                        std::uint64_t fileLength)
{
    ReadError e = of(Kind::sectionOutOfBounds);
    e.section = kind;
    e.offset = offset;
    e.length = length;
    e.fileLength = fileLength;
    return e;
}

ReadError ReadError::sectionOverlap(std::uint32_t kind)
{
    ReadError e = of(Kind::sectionOverlap);
    e.section = kind;
    return e;
}

ReadError ReadError::sectionCRCMismatch(std::uint32_t kind, std::uint32_t expected, std::uint32_t actual)
{
    ReadError e = of(Kind::sectionCRCMismatch);
    e.section = kind;
    e.expected = expected;
    e.actual = actual;
    return e;
}

// Section 0 stands for a failed read of the header or of the section table, neither of which is a
// section.
ReadError ReadError::readFailed(std::uint32_t kind, int err)
{
    ReadError e = of(Kind::readFailed);
    e.section = kind;
    e.errnoValue = err;
    return e;
}

ReadError ReadError::linkOutOfBounds(std::int32_t node, std::int32_t target)
{
    ReadError e = of(Kind::linkOutOfBounds);
    e.node = node;
    e.target = target;
    return e;
}

ReadError ReadError::invalidNameContent(std::int32_t node)
{
    ReadError e = of(Kind::invalidNameContent);
    e.node = node;
    return e;
}

// The node counts have signed 64-bit fields of their own, apart from the expected and actual
// values of the other errors.
ReadError ReadError::structuralCycleOrOrphan(std::int64_t visited, std::int64_t expected)
{
    ReadError e = of(Kind::structuralCycleOrOrphan);
    e.visited = visited;
    e.expectedNodes = expected;
    return e;
}

namespace {

// Which header count a section's element count must equal.
std::string countSource(std::uint32_t section)
{
    using K = TreeSectionKind;
    // The cases mirror expectedCount in the read below and must change together with it, or the
    // message would name the wrong header field.
    const auto kind = TreeSectionKinds::fromRawValue(section);
    if (!kind) return "node count";
    switch (*kind) {
    case K::nameOffset: return "node count + 1";
    case K::nameBytes: return "name byte length";
    case K::dirNodeID:
    case K::dirFileID:
    case K::dirVolume: return "directory count";
    case K::hardLinkNodeID:
    case K::hardLinkVolume:
    case K::hardLinkFileID:
    case K::hardLinkAllocatedSize: return "hard-link count";
    case K::volumeTable: return "volume count";
    case K::volumeEntryPoints: return "volume entry count";
    default: return "node count";
    }
}

}  // namespace

std::string ReadError::description() const
{
    using std::to_string;
    const std::string k = to_string(section);
    switch (kind) {
    case Kind::fileOpenFailed: return "Could not open tree file (errno " + to_string(errnoValue) + ")";
    case Kind::statFailed: return "Could not stat tree file (errno " + to_string(errnoValue) + ")";
    // A file of 100 bytes gives "Tree file too small (100 < 1312)".
    case Kind::fileTooSmall: return "Tree file too small (" + to_string(actual) + " < " + to_string(expected) + ")";
    case Kind::headerError: return "Header parse error: " + headerError.description();
    case Kind::fileLengthMismatch:
        return "File length mismatch (header " + to_string(expected) + " vs stat " + to_string(actual) + ")";
    case Kind::duplicateSectionKind: return "Duplicate section kind: " + k;
    case Kind::missingSectionKind: return "Missing required section kind: " + k;
    case Kind::invalidSectionElementSize:
        return "Section " + k + " element size mismatch (expected " + to_string(expected) + ", got " +
               to_string(actual) + ")";
    case Kind::sectionLengthOverflow: return "Section " + k + " length overflow";
    case Kind::sectionUnaligned: return "Section " + k + " unaligned offset: " + to_string(offset);
    case Kind::sectionOutOfBounds:
        return "Section " + k + " out of bounds (" + to_string(offset) + "+" + to_string(length) + " > " +
               to_string(fileLength) + ")";
    case Kind::sectionOverlap: return "Section " + k + " overlaps another section";
    case Kind::sectionCRCMismatch:
        return "Section " + k + " CRC mismatch (expected " + to_string(expected) + ", actual " + to_string(actual) +
               ")";
    case Kind::readFailed: return "Read failed for section " + k + " (errno " + to_string(errnoValue) + ")";
    case Kind::linkOutOfBounds:
        return "Node " + to_string(node) + " references out-of-bounds target " + to_string(target);
    case Kind::invalidNameContent: return "Node " + to_string(node) + " has invalid or prohibited name";
    case Kind::structuralCycleOrOrphan:
        return "Cycle or orphan detected: visited " + to_string(visited) + " of " + to_string(expectedNodes) +
               " nodes";
    case Kind::notARegularFile: return "Tree path is not a regular file";
    case Kind::invalidRootNode: return "Invalid root node in tree structure";
    case Kind::invalidNameOffsets: return "Name offset array is invalid or non-monotonic";
    case Kind::directoryIndicesNotAscending: return "Directory ID indices are not strictly ascending";
    case Kind::hardLinkIndicesNotAscending: return "Hard link ID indices are not strictly ascending";
    case Kind::totalsMismatch: return "Recomputed totals do not match header totals";
    // With 10 nodes in the header and only 10 name offsets in the table, this reads "Section 10
    // element count mismatch (the header's node count + 1 gives 11, the section table 10)".
    case Kind::sectionCountMismatch:
        return "Section " + k + " element count mismatch (the header's " + countSource(section) + " gives " +
               to_string(expected) + ", the section table " + to_string(actual) + ")";
    }
    // The switch has no default, so a compiler can warn about a kind without a text; a value
    // outside the enumeration ends here with an empty string.
    return {};
}

// --- reading ---------------------------------------------------------------------

namespace {

// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; it
// changes nothing for a regular file, and anything else is refused after
// fstat.
std::expected<platform::UniqueFd, ReadError> openTreeFile(const std::string& path, struct stat& st)
{
    // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link; links
    // in the directories above it are still followed.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(ReadError::fileOpenFailed(errno));
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(ReadError::statFailed(errno));
    // The test looks at the open descriptor, so it concerns the very file that will be read, even
    // if the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError::of(ReadError::Kind::notARegularFile));
    return fd;
}

std::expected<TreeFileHeader, ReadError> readHeaderFrom(int fd)
{
    // Left uninitialized, since the bytes are used only after a read that filled all of them.
    std::array<std::uint8_t, F::headerSize> bytes;
    ssize_t r = -1;
    do {
        errno = 0;
        r = ::pread(fd, bytes.data(), bytes.size(), 0);
    } while (r < 0 && errno == EINTR);
    // A short read counts as a failure too: a file of fewer than 512 bytes is reported with
    // section 0 and errno 0.
    if (r != static_cast<ssize_t>(bytes.size())) return std::unexpected(ReadError::readFailed(0, errno));
    auto parsed = TreeFileHeader::parse(bytes);
    if (!parsed) return std::unexpected(ReadError::header(parsed.error()));
    return *parsed;
}

}  // namespace

std::expected<TreeFileHeader, ReadError> TreeFileReader::readHeader(const std::string& path) const
{
    // Filled for the file type test alone; the size in it is not compared with the header here,
    // unlike in the full read.
    struct stat st {};
    auto fd = openTreeFile(path, st);
    if (!fd) return std::unexpected(fd.error());
    return readHeaderFrom(fd->get());
}

std::expected<TreeFileReader::Result, ReadError> TreeFileReader::read(const std::string& path) const
{
    using Kind = ReadError::Kind;
    auto failure = [](ReadError e) { return std::unexpected(std::move(e)); };

    // Opening and header.
    struct stat st {};
    auto opened = openTreeFile(path, st);
    if (!opened) return failure(opened.error());
    platform::UniqueFd fd = std::move(*opened);
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // Below this size the header and the section table cannot both be present, so nothing is read.
    if (fileSize < F::minimumFileSize) return failure(ReadError::fileTooSmall(fileSize, F::minimumFileSize));

    const auto parsed = readHeaderFrom(fd.get());
    if (!parsed) return failure(parsed.error());
    const TreeFileHeader& header = *parsed;
    // This catches a file cut short or extended before any column is read. From here on the size
    // from fstat is the bound for every section.
    if (header.fileLength != fileSize) return failure(ReadError::fileLengthMismatch(header.fileLength, fileSize));

    std::array<std::uint8_t, F::sectionTableSize> tableBytes;
    errno = 0;
    if (::pread(fd.get(), tableBytes.data(), tableBytes.size(), static_cast<off_t>(F::sectionTableOffset)) !=
        static_cast<ssize_t>(tableBytes.size()))
        return failure(ReadError::readFailed(0, errno));

    // Section table.
    const std::uint64_t N = header.nodeCount;
    // Gives the element count that the header prescribes for a section. N is 64 bits wide, so
    // adding 1 cannot wrap even at the largest 32-bit node count.
    auto expectedCount = [&](K kind) -> std::uint64_t {
        switch (kind) {
        // One offset more than there are nodes, so that the name of node i runs from offset i to
        // offset i + 1, the last one included.
        case K::nameOffset: return N + 1;
        case K::nameBytes: return header.nameBytesLength;
        case K::dirNodeID:
        case K::dirFileID:
        case K::dirVolume: return header.directoryIDCount;
        case K::hardLinkNodeID:
        case K::hardLinkVolume:
        case K::hardLinkFileID:
        case K::hardLinkAllocatedSize: return header.hardLinkCount;
        case K::volumeTable: return header.volumeCount;
        case K::volumeEntryPoints: return header.volumeEntryCount;
        default: return N;
        }
    };
    // Filled by kind rather than by position, so the entries may stand in any order in the file.
    std::array<std::optional<TreeSectionEntry>, F::sectionCount> table;
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
    };
    // The byte ranges of the non-empty sections accepted so far, each with its end excluded.
    std::vector<Range> ranges;
    ranges.reserve(F::sectionCount);
    for (std::size_t i = 0; i < F::sectionCount; ++i) {
        const auto entry =
            TreeSectionEntry::parse(std::span(tableBytes).subspan(i * F::sectionEntrySize, F::sectionEntrySize));
        // The entry was given its full 40 bytes, so parsing fails only for a kind outside 1...20;
        // this is reported as a header error.
        if (!entry) return failure(ReadError::header(TreeFileHeader::ParseError::of(TreeFileHeader::ParseError::Kind::invalidMagic)));
        const std::uint32_t k = raw(entry->kind);
        // With 20 entries and 20 possible kinds, no repetition also means that no kind is absent.
        if (table[k - 1]) return failure(ReadError::duplicateSectionKind(k));
        const std::uint16_t elementSize = TreeSectionKinds::elementSize(entry->kind);
        // The loads copy elements without converting them, so the width on disk must be the
        // format's own.
        if (entry->elementSize != elementSize)
            return failure(ReadError::invalidSectionElementSize(k, elementSize, entry->elementSize));
        if (const std::uint64_t want = expectedCount(entry->kind); entry->count != want)
            return failure(ReadError::sectionCountMismatch(k, want, entry->count));
        std::uint64_t bytes = 0;
        // The stored length must be exactly count times element size: 1000 parents of 4 bytes need
        // 4000. A product that overflows is refused under the same error.
        if (__builtin_mul_overflow(entry->count, std::uint64_t{elementSize}, &bytes) || bytes != entry->storedLength)
            return failure(ReadError::sectionLengthOverflow(k));
        // Offset 0 is a multiple of the alignment but lies on the header, hence the lower bound;
        // the first usable offset is 16384, past the table's end at 1312.
        if (entry->offset < F::sectionAlignment || entry->offset % F::sectionAlignment != 0)
            return failure(ReadError::sectionUnaligned(k, entry->offset));
        std::uint64_t end = 0;
        // The sum is checked for overflow because a wrapped end would be small and pass the
        // comparison with the file size.
        if (__builtin_add_overflow(entry->offset, entry->storedLength, &end) || end > fileSize)
            return failure(ReadError::sectionOutOfBounds(k, entry->offset, entry->storedLength, fileSize));
        for (const Range& r : ranges) {
            // Two ranges overlap when the later start lies before the earlier end. 16384 to 20384
            // and 32768 to 40000 do not, as 32768 is not below 20384. An empty section never does,
            // wherever its offset points.
            if (std::max(r.start, entry->offset) < std::min(r.end, end)) return failure(ReadError::sectionOverlap(k));
        }
        if (entry->storedLength != 0) ranges.push_back({entry->offset, end});
        table[k - 1] = entry;
    }
    // Past this loop every slot is filled, which the loads depend on.
    for (std::uint32_t k = 1; k <= F::sectionCount; ++k) {
        if (!table[k - 1]) return failure(ReadError::missingSectionKind(k));
    }

    // Columns, kinds 1 to 18. The volume table and entry points are placed
    // and sized above but not loaded.
    ScanTreeChunkedColumns c;
    // Directory and hard-link records are stored as parallel columns; element i of each belongs to
    // the same record, and they are joined when the tree is built.
    std::vector<std::int32_t> dirNodeID;
    std::vector<std::uint64_t> dirFileID;
    std::vector<std::uint16_t> dirVolume;
    std::vector<std::int32_t> linkNodeID;
    std::vector<std::uint16_t> linkVolume;
    std::vector<std::uint64_t> linkFileID;
    std::vector<std::int64_t> linkSize;
    SectionLoader loader(fd.get());
    // Starts out as success. The first error stays in it and turns the loads after it into no-ops,
    // so one test after the last load is enough.
    std::expected<void, ReadError> step;
    // The type of the column picks the overload: chunked columns are read in place, vectors
    // through the buffer.
    auto load = [&](K kind, auto& column) {
        if (step) step = loader.load(table, kind, column);
    };
    // Each destination's element type must be as wide as its kind's element size, because the
    // stored length was checked against that size and not against the type.
    load(K::nodeType, c.type);
    load(K::nodeFlags, c.flags);
    load(K::nodeKind, c.kind);
    load(K::parent, c.parent);
    load(K::firstChild, c.firstChild);
    load(K::nextSibling, c.nextSibling);
    load(K::allocatedSize, c.rawSize);
    load(K::modified, c.modified);
    load(K::accessed, c.accessed);
    load(K::nameOffset, c.nameOffset);
    load(K::nameBytes, c.nameBytes);
    load(K::dirNodeID, dirNodeID);
    load(K::dirFileID, dirFileID);
    load(K::dirVolume, dirVolume);
    load(K::hardLinkNodeID, linkNodeID);
    load(K::hardLinkVolume, linkVolume);
    load(K::hardLinkFileID, linkFileID);
    load(K::hardLinkAllocatedSize, linkSize);
    if (!step) return failure(step.error());
    // Everything below works on memory only, so the file need not stay open during the checks.
    fd.reset();

    // Structure. Every column now has exactly the length the header gives.
    const auto n = static_cast<std::int64_t>(N);
    // Node 0 is the root: it must be a folder and is the one node without a parent.
    if (c.type[0] != ScanNodeType::folder || c.parent[0] != noneID) return failure(ReadError::of(Kind::invalidRootNode));
    if (!linkValid(c.firstChild[0], n)) return failure(ReadError::linkOutOfBounds(0, c.firstChild[0]));
    // The root's sibling link is checked for range only; the walk below never follows it.
    if (!linkValid(c.nextSibling[0], n)) return failure(ReadError::linkOutOfBounds(0, c.nextSibling[0]));
    for (std::int32_t i = 1; i < n; ++i) {
        const std::uint8_t type = c.type[i];
        // A type above 5 on any node is refused under the same error kind as a bad root.
        if (type > 5) return failure(ReadError::of(Kind::invalidRootNode));
        if (!inNodeRange(c.parent[i], n)) return failure(ReadError::linkOutOfBounds(i, c.parent[i]));
        const std::int32_t first = c.firstChild[i];
        // A folder-like node may have a first child or none. Any other node must have none, so
        // even a link to an existing node is refused there.
        if (isFolderLikeType(type) ? !linkValid(first, n) : first != noneID)
            return failure(ReadError::linkOutOfBounds(i, first));
        if (!linkValid(c.nextSibling[i], n)) return failure(ReadError::linkOutOfBounds(i, c.nextSibling[i]));
    }

    // Names.
    if (c.nameOffset[0] != 0 || c.nameOffset[N] != header.nameBytesLength)
        return failure(ReadError::of(Kind::invalidNameOffsets));
    // The comparison above also proved that the header's 64-bit name length fits the 32-bit
    // offsets.
    const std::uint32_t nameEnd = c.nameOffset[N];
    // Shared by all names that have to be copied out; each one overwrites the last.
    std::array<std::uint8_t, ScanTree::maxNameLength> scratch;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t start = c.nameOffset[i];
        const std::uint32_t end = c.nameOffset[static_cast<std::size_t>(i) + 1];
        // Offsets may not fall or pass the end. With 0, 0, 3, 8 the root's name is empty, node 1
        // has bytes 0 to 2 and node 2 has bytes 3 to 7.
        if (end < start || end > nameEnd) return failure(ReadError::of(Kind::invalidNameOffsets));
        // The root must have an empty name, while an empty name on any other node is refused
        // below.
        if (i == 0) {
            if (start != end) return failure(ReadError::invalidNameContent(0));
            continue;
        }
        // Too long a name is refused before a name across a chunk boundary
        // is copied out, so the copy fits the scratch.
        if (end == start || end - start > ScanTree::maxNameLength) return failure(ReadError::invalidNameContent(i));
        // An empty span here means that the name crosses a chunk boundary. It cannot mean an empty
        // name, because those were refused just above.
        std::span<const std::uint8_t> bytes = c.nameBytes.contiguous(start, end - start);
        if (bytes.empty()) {
            c.nameBytes.copyOut(start, end - start, scratch.data());
            bytes = std::span<const std::uint8_t>(scratch.data(), end - start);
        }
        // A view into the chunk or the scratch, valid for this iteration only.
        const std::string_view name(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!ScanTree::isStorableName(name)) return failure(ReadError::invalidNameContent(i));
    }

    // Directory and hard-link records.
    for (std::size_t i = 0; i < dirNodeID.size(); ++i) {
        // Strictly ascending ids rule out two records for one node: 3, 7, 7 fails at the third.
        // The node ids are range-checked before the tree receives them.
        if (!inNodeRange(dirNodeID[i], n) || (i > 0 && dirNodeID[i] <= dirNodeID[i - 1]))
            return failure(ReadError::of(Kind::directoryIndicesNotAscending));
    }
    for (std::size_t i = 0; i < linkNodeID.size(); ++i) {
        // The same rule as for directories; a hard-link record's node id is checked for range and
        // order, not for the type of the node.
        if (!inNodeRange(linkNodeID[i], n) || (i > 0 && linkNodeID[i] <= linkNodeID[i - 1]))
            return failure(ReadError::of(Kind::hardLinkIndicesNotAscending));
    }

    // Reachability: every node exactly once from the root, each listed by
    // the node it names as its parent. In a sound tree every node is pushed
    // once, so more pushes than nodes means a cycle; this also bounds the
    // stack. The walk order is kept for the totals below.
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(n));
    {
        // One bit per node, rounded up to whole words: 130 nodes take 3 words.
        std::vector<std::uint64_t> seen(static_cast<std::size_t>((n + 63) / 64), 0);
        std::vector<std::int32_t> stack;
        // Only the initial room is limited to 8192 entries; the stack grows beyond that when a
        // tree needs it.
        stack.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 8192)));
        stack.push_back(rootID);
        // The root is already on the stack and counts as the first push.
        std::int64_t pushed = 1;
        std::int64_t visited = 0;
        std::uint64_t files = 0;
        std::uint64_t folders = 0;
        std::uint64_t bytes = 0;
        // Each node enters the order before its descendants. Siblings come off the stack last
        // first, so a root with children 1 and 2 gives 0, 2, 1.
        while (!stack.empty()) {
            const std::int32_t node = stack.back();
            stack.pop_back();
            // The upper part of the id selects the word and the low 6 bits the bit in it: node 70
            // is bit 6 of word 1.
            std::uint64_t& word = seen[static_cast<std::size_t>(node) >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (node & 63);
            if (word & bit) return failure(ReadError::structuralCycleOrOrphan(visited, n));
            word |= bit;
            ++visited;
            order.push_back(node);
            const std::uint8_t type = c.type[node];
            // A node that is neither a file nor folder-like counts toward no total, but is still
            // visited and placed in the order.
            if (type == ScanNodeType::file) {
                ++files;
                // A negative size counts as 0; cast directly to unsigned it would become a huge
                // number.
                bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(c.rawSize[node], 0));
            } else if (isFolderLikeType(type)) {
                ++folders;
            }
            // Every link was checked for range above, so child is a valid index until the chain
            // ends at noneID.
            for (std::int32_t child = c.firstChild[node]; child != noneID; child = c.nextSibling[child]) {
                // The push count is what ends a ring of siblings. With 3 nodes and children 1 and
                // 2 linking to each other, the pushes reach 2, 3 and then 4, which exceeds 3.
                if (c.parent[child] != node || ++pushed > n)
                    return failure(ReadError::structuralCycleOrOrphan(visited, n));
                stack.push_back(child);
            }
        }
        // Fewer visits than nodes means that some nodes cannot be reached from the root, such as a
        // group whose parent links form a loop of their own.
        if (visited != n) return failure(ReadError::structuralCycleOrOrphan(visited, n));
        // The totals are recomputed from the nodes and must all agree with the header, so a caller
        // can show the header's figures for this tree.
        if (files != header.fileCount || folders != header.directoryCount || bytes != header.totalAllocatedBytes)
            return failure(ReadError::of(Kind::totalsMismatch));
    }

    // Building the tree.
    c.directoryFileIDs.reserve(dirNodeID.size());
    // The three vectors have equal lengths, since their counts were checked against the same
    // header field. The pairs keep the ascending node order proved above.
    for (std::size_t i = 0; i < dirNodeID.size(); ++i)
        c.directoryFileIDs.emplace_back(dirNodeID[i], DirectoryFileID{dirVolume[i], dirFileID[i]});
    c.hardLinks.reserve(linkNodeID.size());
    // The four hard-link columns are joined in the same way, by their common index.
    for (std::size_t i = 0; i < linkNodeID.size(); ++i)
        c.hardLinks.emplace_back(linkNodeID[i], HardLinkRecord{linkVolume[i], linkFileID[i], linkSize[i]});

    // The walk above proved the order the tree sums its folders along.
    c.preorder = std::move(order);

    // The columns are moved into the tree, so c must not be used after this.
    return Result{ScanTree(std::move(c)), header};
}

}  // namespace brackwyn
