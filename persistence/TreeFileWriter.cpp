/*
 * Saves a scan tree by building a complete new file beside the current one and swapping it in by
 * rename. The write first renumbers the live nodes into a dense layout, then streams each column
 * in that new order while collecting its checksum and position. The section table and the header
 * follow, because both record results known only after the columns are out. The layout's two
 * mappings, new id to old and old id to new, tie the steps together: columns read through the
 * first, side tables are re-keyed through the second. A failure before the rename leaves the
 * current file as it was and removes the temporary one.
 */
#include "persistence/TreeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "config/Log.h"
#include "platform/SetAside.h"
#include "platform/UniqueFd.h"

namespace brackwyn {

// Columns go to disk exactly as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the tree file stores columns in host order");

namespace {

namespace F = TreeFileFormat;
using WriteError = TreeFileWriter::WriteError;
using Kind = WriteError::Kind;

std::unexpected<WriteError> fail(Kind kind, int e) { return std::unexpected(WriteError::withErrno(kind, e)); }

// The types that may have children and that count towards directoryCount. layOut accepts types 0
// to 5, so a node of type 1, 2 or 4 with a live child makes the whole save fail.
bool isFolderType(std::uint8_t t) { return t == 0 || t == 3 || t == 5; }

// The live nodes in their new order, their links in new ids, and the
// header's totals.
struct Layout {
    // This vector and the three link vectors grow together, one slot for each visited node, so
    // index j means the same node in all four.
    std::vector<NodeID> order;  // new id -> old id
    std::vector<NodeID> parent;
    std::vector<NodeID> firstChild;
    std::vector<NodeID> nextSibling;
    // Sized by the old node count, not the live count, because it is indexed by old ids. After a
    // successful walk each slot holds -1 or a valid new id, which is why write() tests for >= 0.
    std::vector<NodeID> newID;  // old id -> new id; -1 left out
    // Sum of the written name lengths. It also equals the last value of the nameOffset column.
    std::uint64_t nameBytes = 0;
    std::uint64_t fileCount = 0;
    std::uint64_t directoryCount = 0;
    std::uint64_t totalAllocatedBytes = 0;
    // Counts nodes of whichever type that carry the accessDenied flag, so it can overlap with
    // fileCount and directoryCount.
    std::uint32_t unreadableCount = 0;
};

// Walks the live nodes from the root in pre-order, children in sibling order,
// numbering them densely. Links are taken from the walk itself rather than
// copied from the old columns, so a removed node still standing in a sibling
// chain cannot cut its later siblings off, and every written child names the
// folder that lists it. Refuses nodes the reader would refuse.
std::expected<Layout, WriteError> layOut(const ScanTree& tree)
{
    const ScanTreeStorage& s = tree.columns();
    const std::int64_t n = tree.nodeCount();
    // The root is checked here because the loop filters removed nodes only when they are met as
    // children.
    if (n == 0 || s.type[0] == ScanNodeType::removed) return std::unexpected(WriteError::nodeUnstorable(0));

    constexpr NodeID unseen = -1;
    // Marks a node that is on the stack but has no number yet. It differs from unseen so that a
    // second list reaching the same node stops there instead of giving it two parents.
    constexpr NodeID queued = -2;

    Layout L;
    const auto live = static_cast<std::size_t>(std::max<std::int64_t>(tree.liveCount(), 1));
    L.order.reserve(live);
    L.parent.reserve(live);
    L.firstChild.reserve(live);
    L.nextSibling.reserve(live);
    L.newID.assign(static_cast<std::size_t>(n), unseen);
    std::vector<NodeID> lastChild;
    lastChild.reserve(live);

    struct Visit {
        NodeID node;
        NodeID via;  // new id of the folder whose list holds the node
    };
    // An explicit stack instead of recursion, so a very deep folder chain cannot exhaust the call
    // stack.
    std::vector<Visit> stack;
    stack.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    stack.push_back({rootID, noneID});
    L.newID[0] = queued;
    std::vector<NodeID> kids;
    std::string scratch;
    const std::uint64_t arenaSize = s.nameBytes.size();

    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const NodeID o = v.node;
        // The new id is the node's position in visiting order. For a root holding A and B, where A
        // holds C, the order is root, A, C, B with ids 0, 1, 2, 3; then firstChild[0] is 1,
        // firstChild[1] is 2 and nextSibling[1] is 3.
        const auto j = static_cast<NodeID>(L.order.size());
        L.newID[o] = j;
        L.order.push_back(o);
        L.parent.push_back(v.via);
        L.firstChild.push_back(noneID);
        L.nextSibling.push_back(noneID);
        lastChild.push_back(noneID);
        // Appends the node to its parent's new child list. The parent was numbered earlier, so its
        // slots exist. The reference into lastChild is taken after the push_back above, since
        // growth of the vector could invalidate it.
        if (v.via != noneID) {
            NodeID& last = lastChild[v.via];
            if (last == noneID) L.firstChild[v.via] = j;
            else L.nextSibling[last] = j;
            last = j;
        }

        const std::uint8_t type = s.type[o];
        if (type > 5) return std::unexpected(WriteError::nodeUnstorable(o));
        const std::uint32_t start = s.nameOffset[o];
        const std::uint32_t end = s.nameOffset[static_cast<std::size_t>(o) + 1];
        // Checked before nameView is called and before the subtraction below, which would wrap
        // around if end were smaller than start.
        if (end < start || end > arenaSize) return std::unexpected(WriteError::nodeUnstorable(o));
        // The root must have an empty name, as its location is kept as rootPath in the header. The
        // other nodes need a name that isStorableName accepts.
        if (o == rootID ? end != start : !ScanTree::isStorableName(tree.nameView(o, scratch)))
            return std::unexpected(WriteError::nodeUnstorable(o));
        L.nameBytes += end - start;

        const std::uint8_t flags = s.flags[o];
        if (type == ScanNodeType::file) {
            ++L.fileCount;
            // A negative size counts as 0; cast directly it would become a huge unsigned number.
            // Sizes 4096, -1 and 8192 give 12288. The allocatedSize column still receives the raw
            // value.
            L.totalAllocatedBytes += static_cast<std::uint64_t>(std::max<std::int64_t>(s.rawSize[o], 0));
        } else if (isFolderType(type)) {
            ++L.directoryCount;
        }
        if (flags & ScanNodeFlags::accessDenied) ++L.unreadableCount;

        // Live children in list order. A node is queued once; a chain that
        // runs into a node already queued (only in a damaged tree) ends there.
        kids.clear();
        // A list cannot hold more than n distinct nodes, so this count ends a chain that loops.
        // The newID test alone would not, because removed nodes are passed over without being
        // marked.
        std::int64_t steps = 0;
        for (NodeID c = s.firstChild[o]; c != noneID && steps < n; c = s.nextSibling[c], ++steps) {
            // The range test has to come first, as c indexes newID and the columns right after it.
            if (!tree.inRange(c) || L.newID[c] != unseen) break;
            if (s.type[c] != ScanNodeType::removed) kids.push_back(c);
        }
        // A node of any accepted type may be childless; the folder check below applies only once a
        // live child was found.
        if (kids.empty()) continue;
        if (!isFolderType(type)) return std::unexpected(WriteError::nodeUnstorable(o));
        // Pushed in reverse so that the first child is popped first. Its whole subtree is then
        // numbered before the next sibling, which gives pre-order and keeps the sibling order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            L.newID[*it] = queued;
            stack.push_back({*it, j});
        }
    }
    // Name offsets are stored as 32-bit values and the last one equals this sum, so the limit is
    // 4294967295 bytes. Beyond it the running offset would wrap.
    if (L.nameBytes > 0xFFFFFFFFull) return fail(Kind::writeFailed, EOVERFLOW);
    return L;
}

// Writes sections one after another from offset 16384, each at the next
// 16 KiB boundary, and keeps their table entries.
class SectionStream {
public:
    // The descriptor is borrowed and must stay open while the stream is used. The buffer serves
    // putGathered and putNames; putBytes writes straight from the caller's memory.
    explicit SectionStream(int fd) : fd_(fd), buffer_(std::make_unique<std::uint8_t[]>(F::ioPieceSize)) {}

    // Where the next section would start. After the last section this is the aligned end of the
    // data, which write() uses as the file length.
    std::uint64_t offset() const { return offset_; }
    const std::array<TreeSectionEntry, F::sectionCount>& entries() const { return entries_; }

    // A column held in one array.
    template <class T>
    std::expected<void, WriteError> putArray(TreeSectionKind kind, const T* data, std::size_t count)
    {
        return putBytes(kind, reinterpret_cast<const std::uint8_t*>(data), count, sizeof(T));
    }

    // `count` elements of `elementSize` bytes each.
    std::expected<void, WriteError> putBytes(TreeSectionKind kind, const std::uint8_t* bytes, std::size_t count,
                                             std::size_t elementSize)
    {
        const std::size_t length = count * elementSize;
        std::uint32_t crc = 0;
        std::size_t done = 0;
        // Checksum and write advance piece by piece over the same bytes, and feeding the previous
        // crc back in gives the checksum of the whole section. With zero elements the loop does
        // not run and the pointer is not touched.
        while (done < length) {
            const std::size_t piece = std::min(F::ioPieceSize, length - done);
            crc = CRC32::update(crc, bytes + done, piece);
            if (auto r = writeAt(bytes + done, piece, offset_ + done); !r) return r;
            done += piece;
        }
        finish(kind, elementSize, count, crc);
        return {};
    }

    // A column of `count` elements produced one at a time by value(i), in
    // order, staged through the piece buffer.
    template <class T, class Fn>
    std::expected<void, WriteError> putGathered(TreeSectionKind kind, std::size_t count, Fn&& value)
    {
        // Whole elements per piece, so no element is split between two writes. For an 8-byte type
        // this is ioPieceSize / 8.
        constexpr std::size_t perPiece = F::ioPieceSize / sizeof(T);
        std::uint32_t crc = 0;
        std::uint64_t written = 0;
        std::size_t i = 0;
        while (i < count) {
            const std::size_t take = std::min(perPiece, count - i);
            for (std::size_t k = 0; k < take; ++k) {
                const T v = value(i + k);
                // Copying the bytes avoids storing through a cast pointer, so no typed object has
                // to exist in the byte buffer.
                std::memcpy(buffer_.get() + k * sizeof(T), &v, sizeof(T));
            }
            const std::size_t bytes = take * sizeof(T);
            crc = CRC32::update(crc, buffer_.get(), bytes);
            if (auto r = writeAt(buffer_.get(), bytes, offset_ + written); !r) return r;
            written += bytes;
            i += take;
        }
        finish(kind, sizeof(T), count, crc);
        return {};
    }

    // The names of the nodes in new order, back to back.
    std::expected<void, WriteError> putNames(const ScanTree& tree, const std::vector<NodeID>& order)
    {
        std::uint32_t crc = 0;
        std::uint64_t written = 0;
        std::size_t filled = 0;
        std::string scratch;
        // Writes out what the buffer holds and empties it. It uses offset_ as the section's start,
        // so finish, which moves offset_, may run only after the last flush.
        auto flush = [&]() -> std::expected<void, WriteError> {
            if (filled == 0) return {};
            crc = CRC32::update(crc, buffer_.get(), filled);
            if (auto r = writeAt(buffer_.get(), filled, offset_ + written); !r) return r;
            written += filled;
            filled = 0;
            return {};
        };
        for (const NodeID o : order) {
            const std::string_view name = tree.nameView(o, scratch);
            if (name.empty()) continue;
            // A name is kept in one piece: if it does not fit in the room left, the buffer goes
            // out first. This requires a single name to be no longer than ioPieceSize.
            if (filled + name.size() > F::ioPieceSize) {
                if (auto r = flush(); !r) return r;
            }
            std::memcpy(buffer_.get() + filled, name.data(), name.size());
            filled += name.size();
        }
        // Sends the rest, which the loop leaves behind unless the names happened to end exactly at
        // a flush.
        if (auto r = flush(); !r) return r;
        // Elements here are single bytes, so the count is the number of bytes written.
        finish(TreeSectionKind::nameBytes, 1, written, crc);
        return {};
    }

    // An entry with no bytes at the current offset.
    void putEmpty(TreeSectionKind kind) { finish(kind, TreeSectionKinds::elementSize(kind), 0, 0); }

private:
    // Writes the full length or fails. pwrite may accept less than asked: for 10 bytes at offset
    // 100 with 6 taken, the next call writes 4 at 106. An interrupted call is repeated.
    std::expected<void, WriteError> writeAt(const std::uint8_t* data, std::size_t length, std::uint64_t at)
    {
        std::size_t done = 0;
        while (done < length) {
            const std::size_t piece = std::min(F::ioPieceSize, length - done);
            const ssize_t r = ::pwrite(fd_, data + done, piece, static_cast<off_t>(at + done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return fail(Kind::writeFailed, errno);
            }
            // No progress without an error would otherwise keep this loop running forever.
            if (r == 0) return fail(Kind::writeFailed, EIO);
            done += static_cast<std::size_t>(r);
        }
        return {};
    }

    // Records the section under its raw kind minus one, so the table is ordered by kind whatever
    // the order of the put calls. Must run after the section's bytes are written, because it moves
    // offset_. A section of 100 bytes at 16384 puts the next one at 32768; the gap is not written
    // and reads as zeros.
    void finish(TreeSectionKind kind, std::size_t elementSize, std::uint64_t count, std::uint32_t crc)
    {
        const std::uint64_t length = count * elementSize;
        entries_[TreeSectionKinds::rawValue(kind) - 1] =
            TreeSectionEntry{kind, static_cast<std::uint16_t>(elementSize), 0, count, offset_, length,
                             length == 0 ? 0u : crc};
        offset_ = F::alignUp(offset_ + length);
    }

    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    // The first section starts one alignment unit in, which leaves the front of the file for the
    // header and the section table.
    std::uint64_t offset_ = F::sectionAlignment;
    std::array<TreeSectionEntry, F::sectionCount> entries_{};
};

// Removes the temporary file unless the rename took it.
class TemporaryFileGuard {
public:
    // Create it only after the temporary file was opened successfully. The directory descriptor is
    // borrowed and has to outlive the guard; in write() it is declared earlier and therefore
    // closed later.
    explicit TemporaryFileGuard(int dirFd) : dirFd_(dirFd) {}
    ~TemporaryFileGuard()
    {
        if (armed_) ::unlinkat(dirFd_, TreeFileWriter::temporaryFileName, 0);
    }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    void dismiss() { armed_ = false; }

private:
    int dirFd_;
    bool armed_ = true;
};

double secondsSince1970(const platform::Clock& clock)
{
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

// Holds the new id, not the old one; the list is sorted by it before it is split into columns.
struct DirectoryRecord {
    NodeID node;
    DirectoryFileID identity;
};

struct HardLinkEntry {
    NodeID node;
    HardLinkRecord record;
};

}  // namespace

std::string TreeFileWriter::WriteError::description() const
{
    const std::string e = std::to_string(errnoValue);
    switch (kind) {
    case Kind::directoryOpenFailed: return "Failed to open scan directory (errno " + e + ")";
    case Kind::fileCreateFailed: return "Failed to create current.tree.tmp (errno " + e + ")";
    case Kind::writeFailed: return "Failed to write current.tree (errno " + e + ")";
    case Kind::syncFailed: return "Failed to flush current.tree (errno " + e + ")";
    case Kind::verifyFailed: return "Verification failed on current.tree.tmp: " + message;
    case Kind::renameFailed: return "Failed to rename current.tree.tmp to current.tree (errno " + e + ")";
    case Kind::incompleteTree: return "Refused to save a tree from an unfinished scan";
    case Kind::rootPathUnstorable:
        return "Refused to save a tree whose root path cannot be stored (" + std::to_string(length) +
               " bytes; at most 255, without zero bytes)";
    case Kind::nodeUnstorable:
        return "Refused to save a tree with an invalid node " + std::to_string(node) +
               " (name, type or children)";
    }
    // Reached only when kind matches none of the cases above.
    return {};
}

// Returns 0 on success or the errno value, the contract a replacement flush hook must keep too. An
// interrupted call is repeated rather than reported.
int TreeFileWriter::defaultFlush(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Checks the arguments before touching the disk, so an incomplete scan or an unstorable root path
// changes nothing there. Later failures return early and rely on the guard and the descriptors to
// clean up.
std::expected<void, TreeFileWriter::WriteError> TreeFileWriter::write(
    const ScanTree& tree, bool isComplete, std::string_view rootPath, const std::string& scanDirectory,
    std::uint64_t generation, const QUuid& volumeUUID, const QUuid& fseventsDatabaseUUID,
    std::uint64_t lastFSEventID, std::uint32_t fullScanDurationMs, std::string_view osBuild,
    std::span<const QUuid> volumes) const
{
    if (!isComplete) return std::unexpected(WriteError::incompleteTree());
    if (rootPath.size() > F::maxRootPathLength || rootPath.find('\0') != std::string_view::npos)
        return std::unexpected(WriteError::rootPathUnstorable(rootPath.size()));

    // Used twice, for the file and then for its folder. The const reference keeps the object made
    // by this expression alive until write() returns.
    const FlushStep& flush = hooks_.flush ? hooks_.flush : FlushStep(&TreeFileWriter::defaultFlush);

    // Later steps name their files relative to this descriptor, so creation, rename and cleanup
    // act on the same folder even if its path changes meanwhile. O_NOFOLLOW refuses a symbolic
    // link as the last path component.
    platform::UniqueFd dir(::open(scanDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return fail(Kind::directoryOpenFailed, errno);

    // A temporary file left by an interrupted write is replaced. O_EXCL makes
    // sure the file written is the one created here, not something that
    // appeared under the name in between.
    if (::unlinkat(dir.get(), temporaryFileName, 0) != 0 && errno == EISDIR) {
        // A folder in its place would refuse every save from now on; it is
        // set aside whole (whatever it holds stays in it).
        const platform::Clock& clock = hooks_.clock ? *hooks_.clock : platform::Clock::system();
        // If the move fails there is no separate error: the name stays occupied, the exclusive
        // create below fails, and the caller gets fileCreateFailed.
        if (auto moved = platform::SetAside::moveAt(dir.get(), temporaryFileName, clock.now()))
            qCWarning(Log::persistence(), "A folder stood in place of %s; it was set aside as %s", temporaryFileName,
                      moved->c_str());
    }
    // Opened for reading as well because the header is read back through the same descriptor. Mode
    // 0600 limits access to the owner.
    platform::UniqueFd file(::openat(dir.get(), temporaryFileName,
                                     O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return fail(Kind::fileCreateFailed, errno);
    TemporaryFileGuard guard(dir.get());

    auto layout = layOut(tree);
    if (!layout) return std::unexpected(layout.error());
    const Layout& L = *layout;
    const ScanTreeStorage& s = tree.columns();
    const std::size_t N = L.order.size();

    std::vector<DirectoryRecord> directories;
    directories.reserve(s.directoryFileIDs.size());
    // Entries of nodes that the walk left out are dropped and the rest take their new ids.
    s.directoryFileIDs.forEach([&](NodeID old, const DirectoryFileID& identity) {
        if (tree.inRange(old) && L.newID[old] >= 0) directories.push_back({L.newID[old], identity});
    });
    // The reader requires ascending node ids, and renumbering can change their order. If old ids 3
    // and 7 became 9 and 2, the entry for 7 must now come first.
    std::stable_sort(directories.begin(), directories.end(),
                     [](const DirectoryRecord& a, const DirectoryRecord& b) { return a.node < b.node; });

    // Same filtering, re-keying and sorting as for the directories, for the same rule in the
    // reader.
    std::vector<HardLinkEntry> links;
    links.reserve(s.hardLinks.size());
    s.hardLinks.forEach([&](NodeID old, const HardLinkRecord& record) {
        if (tree.inRange(old) && L.newID[old] >= 0) links.push_back({L.newID[old], record});
    });
    std::stable_sort(links.begin(), links.end(),
                     [](const HardLinkEntry& a, const HardLinkEntry& b) { return a.node < b.node; });

    std::vector<std::uint8_t> volumeTable;
    // With no list given, the table holds the scanned volume alone, so at least one entry is
    // written. The span points at the parameter, which outlives its use.
    if (volumes.empty()) volumes = std::span<const QUuid>(&volumeUUID, 1);
    volumeTable.reserve(volumes.size() * 16);
    for (const QUuid& uuid : volumes) {
        // The RFC 4122 form is 16 bytes in a fixed byte order, matching the element size passed
        // for this section.
        const QByteArray bytes = uuid.toRfc4122();
        volumeTable.insert(volumeTable.end(), bytes.begin(), bytes.end());
    }

    SectionStream out(file.get());
    const auto& order = L.order;
    using K = TreeSectionKind;
    std::expected<void, WriteError> step;
    // Runs a step only while all earlier ones succeeded, so the first error is kept and nothing
    // more is written after it.
    auto run = [&](auto&& write) {
        if (step) step = write();
    };
    run([&] { return out.putGathered<std::uint8_t>(K::nodeType, N, [&](std::size_t j) { return s.type[order[j]]; }); });
    run([&] { return out.putGathered<std::uint8_t>(K::nodeFlags, N, [&](std::size_t j) { return s.flags[order[j]]; }); });
    run([&] { return out.putGathered<std::uint8_t>(K::nodeKind, N, [&](std::size_t j) { return s.kind[order[j]]; }); });
    // The link columns were built in new order with new ids, so they go out directly; the columns
    // gathered through order[j] still lie in old order.
    run([&] { return out.putArray(K::parent, L.parent.data(), N); });
    run([&] { return out.putArray(K::firstChild, L.firstChild.data(), N); });
    run([&] { return out.putArray(K::nextSibling, L.nextSibling.data(), N); });
    run([&] { return out.putGathered<std::int64_t>(K::allocatedSize, N, [&](std::size_t j) { return s.rawSize[order[j]]; }); });
    run([&] { return out.putGathered<std::uint32_t>(K::modified, N, [&](std::size_t j) { return s.modified[order[j]]; }); });
    run([&] { return out.putGathered<std::uint32_t>(K::accessed, N, [&](std::size_t j) { return s.accessed[order[j]]; }); });
    // Offsets are rebuilt from name lengths, since the old ones refer to the old arrangement. Name
    // lengths 0, 3 and 5 give 0, 0, 3, 8: one more entry than nodes, so each name has an end. The
    // running sum depends on putGathered calling this once per index in rising order.
    run([&] {
        std::uint32_t running = 0;
        return out.putGathered<std::uint32_t>(K::nameOffset, N + 1, [&](std::size_t k) {
            if (k > 0) {
                const NodeID o = order[k - 1];
                running += s.nameOffset[static_cast<std::size_t>(o) + 1] - s.nameOffset[o];
            }
            return running;
        });
    });
    // Has to use the same order as the offsets above, or each offset would point into another
    // node's name.
    run([&] { return out.putNames(tree, order); });
    const std::size_t D = directories.size();
    // The three directory columns are parallel: index i in each describes the same record. They
    // must come from the same sorted vector.
    run([&] { return out.putGathered<std::int32_t>(K::dirNodeID, D, [&](std::size_t i) { return directories[i].node; }); });
    run([&] { return out.putGathered<std::uint64_t>(K::dirFileID, D, [&](std::size_t i) { return directories[i].identity.fileID; }); });
    run([&] { return out.putGathered<std::uint16_t>(K::dirVolume, D, [&](std::size_t i) { return directories[i].identity.volume; }); });
    const std::size_t H = links.size();
    // The four hard link columns are parallel in the same way.
    run([&] { return out.putGathered<std::int32_t>(K::hardLinkNodeID, H, [&](std::size_t i) { return links[i].node; }); });
    run([&] { return out.putGathered<std::uint16_t>(K::hardLinkVolume, H, [&](std::size_t i) { return links[i].record.volumeIndex; }); });
    run([&] { return out.putGathered<std::uint64_t>(K::hardLinkFileID, H, [&](std::size_t i) { return links[i].record.fileID; }); });
    run([&] { return out.putGathered<std::int64_t>(K::hardLinkAllocatedSize, H, [&](std::size_t i) { return links[i].record.allocatedSize; }); });
    run([&] { return out.putBytes(K::volumeTable, volumeTable.data(), volumes.size(), 16); });
    // Checked before the offset is used, because after a skipped section it would not be the true
    // end of the data.
    if (!step) return std::unexpected(step.error());
    out.putEmpty(K::volumeEntryPoints);
    const std::uint64_t fileLength = out.offset();

    const auto& entries = out.entries();
    // Written after the sections because their offsets, lengths and checksums are known only now.
    // Each entry takes sectionEntrySize bytes at its index.
    std::array<std::uint8_t, F::sectionTableSize> table{};
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].serialize(std::span(table).subspan(i * F::sectionEntrySize));
    if (const ssize_t r = ::pwrite(file.get(), table.data(), table.size(), F::sectionTableOffset);
        r != static_cast<ssize_t>(table.size())) {
        return fail(Kind::writeFailed, r < 0 ? errno : EIO);
    }
    // The last section usually ends short of the alignment boundary. This extends the file with
    // zeros so that its real length equals the one in the header, which the reader compares.
    if (::ftruncate(file.get(), static_cast<off_t>(fileLength)) != 0) return fail(Kind::writeFailed, errno);

    const platform::Clock& clock = hooks_.clock != nullptr ? *hooks_.clock : platform::Clock::system();
    TreeFileHeader header;
    header.headerFlags = TreeFileHeader::Flags::complete;
    header.generation = generation;
    header.treeID = hooks_.makeTreeID ? hooks_.makeTreeID() : QUuid::createUuid();
    header.createdAt = secondsSince1970(clock);
    header.lastUpdatedAt = secondsSince1970(clock);
    header.lastFSEventID = lastFSEventID;
    header.fseventsDatabaseUUID = fseventsDatabaseUUID;
    header.volumeUUID = volumeUUID;
    header.scannerVersion = F::scannerVersion;
    // The counts come from the same vectors that produced the columns, so header and section table
    // agree. The reader reports sectionCountMismatch when they do not.
    header.nodeCount = static_cast<std::uint32_t>(N);
    header.nameBytesLength = L.nameBytes;
    header.directoryIDCount = static_cast<std::uint32_t>(D);
    header.hardLinkCount = static_cast<std::uint32_t>(H);
    header.volumeCount = static_cast<std::uint32_t>(std::min<std::size_t>(volumes.size(), 0xFFFFFFFFu));
    // Matches the empty volumeEntryPoints section written above.
    header.volumeEntryCount = 0;
    header.fileLength = fileLength;
    header.totalAllocatedBytes = L.totalAllocatedBytes;
    header.fileCount = L.fileCount;
    header.directoryCount = L.directoryCount;
    header.unreadableCount = L.unreadableCount;
    header.fullScanDurationMs = fullScanDurationMs;
    header.osBuild = std::string(osBuild);
    header.rootPath = std::string(rootPath);

    std::array<std::uint8_t, F::headerSize> headerBytes;
    header.serialize(headerBytes);
    if (const ssize_t r = ::pwrite(file.get(), headerBytes.data(), headerBytes.size(), 0);
        r != static_cast<ssize_t>(headerBytes.size())) {
        return fail(Kind::writeFailed, r < 0 ? errno : EIO);
    }

    // Must come before the rename. In the other order, a power loss could leave the final name
    // pointing at data that had not reached the disk.
    if (const int e = flush(file.get()); e != 0) return fail(Kind::syncFailed, e);

    // Reads the header back and parses it as a load would, then compares the length. A mismatch
    // stops the save while the previous file is still in place.
    std::array<std::uint8_t, F::headerSize> readBack;
    if (::pread(file.get(), readBack.data(), readBack.size(), 0) != static_cast<ssize_t>(readBack.size()))
        return std::unexpected(WriteError::verifyFailed("Could not re-read header"));
    const auto parsed = TreeFileHeader::parse(readBack);
    if (!parsed || parsed->fileLength != fileLength)
        return std::unexpected(WriteError::verifyFailed("Header CRC or file length check failed"));

    // Both names lie in the same folder, so the rename replaces an existing file in one step:
    // anyone opening the name gets either the old file or the new one.
    if (::renameat(dir.get(), temporaryFileName, dir.get(), fileName) != 0)
        return fail(Kind::renameFailed, errno);
    // The temporary name no longer belongs to this write, so the guard must not act on it.
    guard.dismiss();

    // Without this, a power loss could bring the old name back. A failure
    // here does not undo the save: the new tree is in place, and reporting a
    // failed save would make the caller believe the old one still is.
    if (const int e = flush(dir.get()); e != 0)
        qCWarning(Log::persistence(), "current.tree saved, but flushing its folder failed (errno %d)", e);
    return {};
}

}  // namespace brackwyn
