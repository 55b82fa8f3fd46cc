#pragma once

// One scan in memory: every file and folder under one root, as parallel
// fixed-width columns indexed by a 32-bit node identifier, with all names in
// one byte arena.
//
// Names are the raw bytes the file system gave: stored exactly, compared byte
// for byte, decoded only to show them. On Linux two names that read the same
// (composed and decomposed accents, or invalid UTF-8 that decodes to U+FFFD)
// are different files, so a path is always rebuilt from the stored bytes.
//
// The tree is a value. Copies share their column chunks until one side
// writes, so a copy costs O(chunks) and a write after a copy clones only the
// chunk it touches (see ChunkedColumn). It has no lock of its own: the live
// tree of a scan is reached through ScanStore.

#include "platform/Saturating.h"
#include "scan/tree/ChunkedColumn.h"
#include "scan/tree/DirectoryListing.h"
#include "scan/tree/HardLinks.h"
#include "scan/tree/SizeDateIndex.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brackwyn {

class DiskNode;

using NodeID = std::int32_t;
inline constexpr NodeID rootID = 0;
inline constexpr NodeID noneID = -1;

// Codes of the `type` column.
namespace ScanNodeType {
inline constexpr std::uint8_t folder = 0;
inline constexpr std::uint8_t file = 1;
inline constexpr std::uint8_t mountPoint = 3;
// A read-only snapshot of a subvolume (btrfs): one item, never entered,
// whose rawSize is what it alone holds as the file system counts it (0 where
// it does not). It shares the rest with the subvolume it was taken of, which
// counts those bytes. A sized item like a file, but no file: it counts in
// its folders' totals and in no file count. Tree files written before it
// existed hold none; an earlier reader takes it for an empty item.
inline constexpr std::uint8_t snapshot = 4;
inline constexpr std::uint8_t removed = 255;
}  // namespace ScanNodeType

// A node whose rawSize counts in its folders' totals: a file or a snapshot.
constexpr bool isSizedItemType(std::uint8_t t) { return t == ScanNodeType::file || t == ScanNodeType::snapshot; }

// Bits of the `flags` column. `accessDenied` marks every folder a scan could
// not read; `readError` beside it says the reason was not a refusal (a disk
// that failed or went away, damage, a system out of memory): maps saved
// before the bit existed read as refusals, as they always did.
struct ScanNodeFlags {
    std::uint8_t rawValue = 0;

    static constexpr std::uint8_t package = 0x01;
    static constexpr std::uint8_t dotName = 0x02;
    static constexpr std::uint8_t dataless = 0x04;
    static constexpr std::uint8_t readError = 0x08;
    static constexpr std::uint8_t accessDenied = 0x10;
    // The top folder of a subvolume of its parent's file system (btrfs,
    // bcachefs), entered as part of its parent: it lies on a device of its
    // own, its files have an inode space of their own, and its identity and
    // theirs carry a volume index of their own (see appendPrepared). Set on
    // folders and on snapshots.
    static constexpr std::uint8_t subvolume = 0x20;
    static constexpr std::uint8_t hardLinkDuplicate = 0x40;
    static constexpr std::uint8_t systemProtected = 0x80;

    constexpr bool contains(std::uint8_t bits) const { return (rawValue & bits) == bits; }
    constexpr ScanNodeFlags operator|(ScanNodeFlags o) const { return {std::uint8_t(rawValue | o.rawValue)}; }
    constexpr ScanNodeFlags operator&(ScanNodeFlags o) const { return {std::uint8_t(rawValue & o.rawValue)}; }
    friend constexpr bool operator==(ScanNodeFlags, ScanNodeFlags) = default;
};

// The file-system identity of a folder the tree listed.
struct DirectoryFileID {
    std::uint16_t volume = 0;
    std::uint64_t fileID = 0;
    friend bool operator==(const DirectoryFileID&, const DirectoryFileID&) = default;
};

// A folder identity's entry packs the volume into the node identifier's
// word's padding: 16 bytes a folder instead of 24.
template <>
struct SparseEntryStorage<DirectoryFileID> {
    struct Stored {
        std::int32_t node;
        std::uint16_t volume;
        std::uint64_t fileID;
    };
    static Stored pack(std::int32_t node, const DirectoryFileID& v) { return {node, v.volume, v.fileID}; }
    static DirectoryFileID unpack(const Stored& s) { return {s.volume, s.fileID}; }
};
static_assert(sizeof(SparseEntryStorage<DirectoryFileID>::Stored) == 16);

struct ScanTreeError {
    enum class Kind { invalidNodeID, invalidName, capacityExceeded };

    Kind kind = Kind::capacityExceeded;
    NodeID nodeID = noneID;  // for invalidNodeID
    std::string name;        // for invalidName (raw bytes)

    static ScanTreeError invalidNodeID(NodeID id) { return {Kind::invalidNodeID, id, {}}; }
    static ScanTreeError invalidName(std::string name) { return {Kind::invalidName, noneID, std::move(name)}; }
    static ScanTreeError capacityExceeded() { return {Kind::capacityExceeded, noneID, {}}; }

    // The user-facing sentence.
    std::string description() const;

    friend bool operator==(const ScanTreeError&, const ScanTreeError&) = default;
};

// What appendChildren throws. Only appending raises errors.
class ScanTreeException : public std::runtime_error {
public:
    explicit ScanTreeException(ScanTreeError error)
        : std::runtime_error(error.description()), error_(std::move(error)) {}
    const ScanTreeError& error() const { return error_; }

private:
    ScanTreeError error_;
};

// The stored columns of a tree, as plain vectors: what the tree file holds
// and what a tree is rebuilt from. Totals, use times, outstanding counts,
// the hard-link index and private sizes are derived, not stored.
struct ScanTreeColumns {
    std::vector<std::int64_t> rawSize;
    std::vector<std::int32_t> parent;
    std::vector<std::int32_t> firstChild;
    std::vector<std::int32_t> nextSibling;
    std::vector<std::uint8_t> type;
    std::vector<std::uint8_t> flags;
    std::vector<std::uint8_t> kind;
    std::vector<std::uint32_t> modified;
    std::vector<std::uint32_t> accessed;
    std::vector<std::uint32_t> nameOffset;  // nodeCount + 1 entries
    std::vector<std::uint8_t> nameBytes;
    std::vector<std::pair<NodeID, DirectoryFileID>> directoryFileIDs;
    std::vector<std::pair<NodeID, HardLinkRecord>> hardLinks;
};

// The same stored columns in the tree's own chunked form. A reader that
// appends what it reads straight into these hands them to the tree, which
// adopts them without copying a row.
struct ScanTreeChunkedColumns {
    ChunkedColumn<std::int64_t> rawSize;
    ChunkedColumn<std::int32_t> parent;
    ChunkedColumn<std::int32_t> firstChild;
    ChunkedColumn<std::int32_t> nextSibling;
    ChunkedColumn<std::uint8_t> type;
    ChunkedColumn<std::uint8_t> flags;
    ChunkedColumn<std::uint8_t> kind;
    ChunkedColumn<std::uint32_t> modified;
    ChunkedColumn<std::uint32_t> accessed;
    ChunkedColumn<std::uint32_t> nameOffset;  // nodeCount + 1 entries
    ChunkedColumn<std::uint8_t> nameBytes;
    std::vector<std::pair<NodeID, DirectoryFileID>> directoryFileIDs;
    std::vector<std::pair<NodeID, HardLinkRecord>> hardLinks;
    // Every node once, each after the node whose child list holds it, from
    // a caller that proved this while checking the columns (the tree file
    // reader): the tree then sums its folders along it, and recomputeTotals
    // is not needed. Left empty, every folder starts at zero.
    std::vector<std::int32_t> preorder;
};

// All columns of a tree, read-only to everyone but the tree. The tree file
// writer streams them with forEachSpan.
//
// The layout, with what each column costs. Per node, indexed by NodeID:
//     rawSize 8, parent 4, firstChild 4, nextSibling 4, type 1, flags 1,
//     kind 1, modified 4, accessed 4, nameOffset 4 (nodeCount + 1 entries),
//     folderSlots 0.25                                  = 35.25 bytes
//     plus the name's own bytes in nameBytes.
// Per folder, indexed by the folder's slot (folderSlots.slot(node), the
// folders numbered in the order they were appended):
//     folderTotal 8, folderFileCount 4, folderLastUse 4,
//     folderOutstanding 4                               = 20 bytes
//     plus its directoryFileIDs entry                   = 16 bytes.
// Sparse, per entry: hardLinks 24 (one per link of a file with several),
// privateSizes 16, hardLinkIndex 24 a slot at most half full (one per file),
// largeItems 8 (one per file of largeItemBytes or more), sizeDates 8 (one
// per file that holds bytes and has one link).
// So a tree where a fifth of the nodes are folders holds about 49 bytes
// per node besides its names.
//
// A node that is not a folder derives its values from its own columns
// (total, fileCount, lastUse and outstanding below): a file's total is its
// rawSize (0 for a further link whose bytes another link carries), its file
// count 1, its last use the later of its two dates and its outstanding
// count 0; any other node counts nothing. Only folders need the four
// columns, so only folders have a row in them.
struct ScanTreeStorage {
    ChunkedColumn<std::int64_t> rawSize;
    ChunkedColumn<std::int32_t> parent;
    ChunkedColumn<std::int32_t> firstChild;
    ChunkedColumn<std::int32_t> nextSibling;
    ChunkedColumn<std::uint8_t> type;
    ChunkedColumn<std::uint8_t> flags;
    ChunkedColumn<std::uint8_t> kind;
    ChunkedColumn<std::uint32_t> modified;
    ChunkedColumn<std::uint32_t> accessed;
    ChunkedColumn<std::uint32_t> nameOffset;
    ChunkedColumn<std::uint8_t> nameBytes;
    FolderSlots folderSlots;
    ChunkedColumn<std::int64_t> folderTotal;
    ChunkedColumn<std::uint32_t> folderFileCount;
    ChunkedColumn<std::uint32_t> folderLastUse;
    ChunkedColumn<std::int32_t> folderOutstanding;
    SparseNodeMap<HardLinkRecord> hardLinks;
    HardLinkIndex hardLinkIndex;
    SparseNodeMap<DirectoryFileID> directoryFileIDs;
    SparseNodeMap<std::int64_t> privateSizes;
    std::int32_t tombstoneCount = 0;
    // Counted as rows are written, so that a map's figures need no pass
    // over it after each change: live nodes marked unreadable, of them
    // those refused (no read-error mark), and nodes marked dataless.
    std::int64_t unreadableCount = 0;
    std::int64_t refusedCount = 0;
    std::int64_t datalessCount = 0;
    // Folders whose outstanding count is above 0: none in a finished map.
    std::int64_t waitingFolders = 0;
    // Every sized item whose rawSize reached ScanTree::largeItemBytes in
    // this numbering: the large files of the map and some that shrank or
    // went since (a reader checks size, type and liveness).
    SparseNodeMap<std::uint8_t> largeItems;
    // The files that hold bytes and no hard-link record (one link when they
    // were read), by size and date, with some that changed or went since
    // (ScanTree::singleLinkFiles checks them).
    SizeDateIndex sizeDates;

    // The per-node values (the identifier must be in range).
    std::int64_t total(NodeID id) const
    {
        const std::int32_t slot = folderSlots.slot(static_cast<std::size_t>(id));
        if (slot >= 0) return folderTotal[static_cast<std::size_t>(slot)];
        return isSizedItemType(type[static_cast<std::size_t>(id)]) ? rawSize[static_cast<std::size_t>(id)] : 0;
    }
    std::uint32_t fileCount(NodeID id) const
    {
        const std::int32_t slot = folderSlots.slot(static_cast<std::size_t>(id));
        if (slot >= 0) return folderFileCount[static_cast<std::size_t>(slot)];
        return type[static_cast<std::size_t>(id)] == ScanNodeType::file ? 1u : 0u;
    }
    std::uint32_t lastUse(NodeID id) const
    {
        const std::int32_t slot = folderSlots.slot(static_cast<std::size_t>(id));
        if (slot >= 0) return folderLastUse[static_cast<std::size_t>(slot)];
        const auto i = static_cast<std::size_t>(id);
        return isSizedItemType(type[i]) ? std::max(modified[i], accessed[i]) : 0u;
    }
    std::int32_t outstanding(NodeID id) const
    {
        const std::int32_t slot = folderSlots.slot(static_cast<std::size_t>(id));
        return slot >= 0 ? folderOutstanding[static_cast<std::size_t>(slot)] : 0;
    }
};

// Whether nodes of a type get a folder slot: folders, mount points and the
// older folder code some tree files hold.
constexpr bool isFolderLikeType(std::uint8_t t)
{
    return t == ScanNodeType::folder || t == ScanNodeType::mountPoint || t == 5;
}

// One folder listing's rows made ready for appending, away from any tree:
// every column value a row holds that does not depend on where it lands,
// files first, then snapshots, then folders, entries with unstorable names
// left out. A
// writer prepares its listings before it takes the store's lock, so that
// the append under the lock mostly copies (ScanTree::appendPrepared).
struct PreparedRows {
    std::size_t fileRows = 0;               // the rows before the folders: files, then snapshots
    std::size_t snapshotRows = 0;           // of those, the snapshots
    std::size_t folderRows = 0;
    std::vector<std::int64_t> size;         // allocated bytes; 0 for folders
    std::vector<std::uint8_t> type;
    std::vector<std::uint8_t> flags;        // without the hard-link duplicate bit
    std::vector<std::uint8_t> kind;
    std::vector<std::uint32_t> modified;
    std::vector<std::uint32_t> accessed;    // also the rows' last use
    std::vector<std::uint32_t> nameEnd;     // end of each row's name in `names`
    std::string names;
    struct Link {
        std::uint32_t row;
        std::uint64_t fileID;
    };
    std::vector<Link> links;                // files with more than one link, in order
    std::vector<std::pair<std::uint32_t, std::int64_t>> privateSizes;
    std::vector<std::uint64_t> folderFileID;  // per folder row
    // Rows that are the top folder of a subvolume (folders and snapshots),
    // in order.
    std::vector<std::uint32_t> subvolumes;
    // Folder rows still to list (neither mount points nor dataless), in
    // order, with each one's position in the listing's folders.
    std::vector<std::uint32_t> toList;
    std::vector<std::uint32_t> toListSource;

    std::size_t rows() const { return fileRows + folderRows; }
    std::string_view name(std::size_t row) const
    {
        const std::uint32_t start = row == 0 ? 0 : nameEnd[row - 1];
        return std::string_view(names).substr(start, nameEnd[row] - start);
    }
    void clear();
};

class ScanTree {
public:
    // Node count limit: the largest signed 32-bit value.
    static constexpr std::int64_t maxNodeCount = std::numeric_limits<std::int32_t>::max();
    // Name bytes limit: offsets are 32-bit, and the tree file stores the
    // name arena's length as a signed 32-bit value, so every tree stays
    // savable only below this.
    static constexpr std::int64_t maxNameBytes = std::numeric_limits<std::int32_t>::max();
    // The longest name a listing entry may have, in bytes.
    static constexpr std::size_t maxNameLength = 255;

    // A tree holding only its root (a folder with an empty name).
    explicit ScanTree(std::int64_t capacity = 1024);
    // Rebuilds a tree from stored columns. The caller has validated them
    // (isStructurallyValid answers for corrupted ones) and runs
    // recomputeTotals afterwards. Column lengths must agree: node columns
    // all of one length n >= 1 and nameOffset n + 1, else this throws
    // std::invalid_argument.
    explicit ScanTree(ScanTreeColumns columns);
    // The same from chunked columns, which the tree takes over as they are;
    // same rules and the same std::invalid_argument for unequal lengths.
    // The derived columns given are adopted too (each empty or of length n),
    // and recomputeTotals is then not needed.
    explicit ScanTree(ScanTreeChunkedColumns columns);

    ScanTree(const ScanTree&) = default;
    ScanTree& operator=(const ScanTree&) = default;
    ScanTree(ScanTree&&) noexcept = default;
    ScanTree& operator=(ScanTree&&) noexcept = default;

    // --- queries ---------------------------------------------------------

    std::int64_t nodeCount() const { return static_cast<std::int64_t>(s_.rawSize.size()); }
    std::int64_t liveCount() const { return nodeCount() - s_.tombstoneCount; }
    std::int32_t tombstoneCount() const { return s_.tombstoneCount; }
    bool isEmpty() const { return s_.rawSize.empty(); }

    bool inRange(NodeID id) const { return id >= 0 && id < nodeCount(); }
    bool isFolder(NodeID id) const;
    bool isLive(NodeID id) const { return inRange(id) && s_.type[id] != ScanNodeType::removed; }

    // The node's raw name bytes; nothing for an identifier out of range or
    // an inconsistent byte range. A tombstone's name is still readable.
    std::optional<std::string> name(NodeID id) const;
    // The name decoded as UTF-8 with invalid sequences shown as U+FFFD, for
    // display and text matching only.
    std::optional<std::string> displayName(NodeID id) const;
    // The name's bytes without allocating when they lie in one chunk;
    // otherwise copied into `scratch`. Empty for an inconsistent range.
    std::string_view nameView(NodeID id, std::string& scratch) const;

    // The full path: rootPath joined with the names along the parent links.
    std::optional<std::string> path(NodeID id, std::string_view rootPath) const;
    // Resolves a path (absolute under rootPath, or relative to it) by exact
    // name bytes. Only the empty path means the root; no trimming.
    std::optional<NodeID> nodeID(std::string_view path, std::string_view rootPath) const;
    static std::string normalizePath(std::string_view path);

    // Live children in child-list order.
    std::vector<NodeID> childIDs(NodeID id) const;
    std::int64_t liveChildCount(NodeID id) const;
    std::optional<DirectoryFileID> directoryFileID(NodeID id) const { return s_.directoryFileIDs.get(id); }
    std::optional<HardLinkRecord> hardLink(NodeID id) const { return s_.hardLinks.get(id); }
    std::optional<std::int64_t> privateSize(NodeID id) const { return s_.privateSizes.get(id); }
    // Nodes marked dataless, removed ones included.
    std::int64_t datalessCount() const { return s_.datalessCount; }
    // Live nodes marked unreadable, and how many of them were refused (no
    // read-error mark).
    struct UnreadableMarks {
        std::int64_t all = 0;
        std::int64_t refused = 0;
        friend bool operator==(const UnreadableMarks&, const UnreadableMarks&) = default;
    };
    UnreadableMarks unreadableMarks() const { return {s_.unreadableCount, s_.refusedCount}; }

    // The smallest size the tree lists as large (largeItems): the least
    // the large-file drift check can be set to.
    static constexpr std::int64_t largeItemBytes = 8 * 1'048'576;
    // The live files of at least `minimumBytes` (no less than
    // largeItemBytes), ascending; without a pass over the tree.
    std::vector<NodeID> largeFiles(std::int64_t minimumBytes) const;

    // Per-node values (the identifier must be in range).
    std::int64_t rawSize(NodeID id) const { return s_.rawSize[id]; }
    NodeID parent(NodeID id) const { return s_.parent[id]; }
    NodeID firstChild(NodeID id) const { return s_.firstChild[id]; }
    NodeID nextSibling(NodeID id) const { return s_.nextSibling[id]; }
    std::uint8_t type(NodeID id) const { return s_.type[id]; }
    ScanNodeFlags flags(NodeID id) const { return {s_.flags[id]}; }
    std::uint8_t kind(NodeID id) const { return s_.kind[id]; }
    std::uint32_t modified(NodeID id) const { return s_.modified[id]; }
    std::uint32_t accessed(NodeID id) const { return s_.accessed[id]; }
    std::int64_t total(NodeID id) const { return s_.total(id); }
    std::uint32_t fileCount(NodeID id) const { return s_.fileCount(id); }
    std::uint32_t lastUse(NodeID id) const { return s_.lastUse(id); }
    std::int32_t outstanding(NodeID id) const { return s_.outstanding(id); }
    std::int64_t nameByteCount() const { return static_cast<std::int64_t>(s_.nameBytes.size()); }

    const ScanTreeStorage& columns() const { return s_; }
    // The stored columns as plain vectors (what the tree file writes).
    ScanTreeColumns exportColumns() const;

    // --- edits -----------------------------------------------------------

    // Appends one folder listing under `parentID` and returns the new
    // folders still to list (neither mount points nor dataless), in listing
    // order. Throws ScanTreeException (invalidNodeID, capacityExceeded); the
    // tree is then unchanged. Entries with unstorable names are dropped.
    std::vector<NodeID> appendChildren(const std::vector<DirectoryFileItem>& files,
                                       const std::vector<DirectorySubdirItem>& directories,
                                       NodeID parentID, std::uint16_t volumeIndex);
    std::vector<NodeID> appendListing(const DirectoryListing& listing, NodeID parentID,
                                      std::uint16_t volumeIndex)
    {
        return appendChildren(listing.files, listing.directories, parentID, volumeIndex);
    }
    // Whether a listing entry's name can be stored: 1...255 bytes, not "."
    // or "..", no "/" and no NUL byte.
    static bool isStorableName(std::string_view name);
    // Lays out a listing's rows (into `out`, reusing its storage); needs no
    // tree and no lock.
    static void prepareRows(const std::vector<DirectoryFileItem>& files,
                            const std::vector<DirectorySubdirItem>& directories, PreparedRows& out);
    // appendChildren for prepared rows: the same rows, the same result.
    // The listing's entries belong to volume `volumeIndex`, except that the
    // top folder of a subvolume starts a volume of its own: it takes a
    // volume index no identity of the tree carries yet (from
    // firstSubvolumeIndex up), and so do the folders and hard links found
    // inside it later, since each subvolume numbers its inodes afresh.
    std::vector<NodeID> appendPrepared(const PreparedRows& rows, NodeID parentID, std::uint16_t volumeIndex);
    // The first volume index a subvolume takes: those below belong to the
    // volumes a scan reads (its target, and the volumes grafted onto a scan
    // of the whole computer).
    static constexpr std::uint16_t firstSubvolumeIndex = 1024;
    // The volume index the identity of a folder `id` carries; `fallback`
    // for a node without one (the root).
    std::uint16_t volumeOf(NodeID id, std::uint16_t fallback) const
    {
        const auto identity = s_.directoryFileIDs.get(id);
        return identity ? identity->volume : fallback;
    }

    void reserveCapacity(std::int64_t nodes, std::int64_t nameBytes);
    // Lowers `total` and `fileCount` (never below 0) of `from` and each of
    // its ancestors, for a caller that removed what they counted.
    void subtractFromAncestors(NodeID from, std::int64_t bytes, std::uint32_t files);
    void removeChildren(NodeID id);
    void removeSubtree(NodeID id);
    // A folder listed by its parent, found to be something else when it was
    // to be read: it goes (its parent waits for one folder fewer, as if it
    // had been read), and with `now` the entry that holds its name now (a
    // file, a link) takes its place under the same parent. Returns the new
    // entry's node. Throws ScanTreeException when the tree cannot take it.
    std::optional<NodeID> replaceUnreadFolder(NodeID folder, const DirectoryFileItem* now, std::uint16_t volumeIndex);
    void unlinkFromParent(NodeID id);
    // Moves a live node under another live node. Refuses the root and a move
    // under the node itself or one of its descendants; returns whether it
    // moved. Totals are left to the caller.
    bool moveNode(NodeID id, NodeID newParent);
    // Hands every child of `from` to `to`, in the same order: a folder that
    // goes by another name now gets a new node (a name lives where its row
    // lies), which takes the old one's subtree instead of reading it again.
    // `to` must be live and childless and neither `from` nor below it; false
    // (nothing changed) otherwise. Totals are left to the caller.
    bool adoptChildren(NodeID from, NodeID to);
    std::vector<NodeID> completeDirectory(NodeID id);
    void recomputeTotals();
    // The same for part of the tree: `folders` and each of their ancestors
    // get total, fileCount and lastUse again from their children (a file
    // child's own from its size and dates), deepest first; every other node
    // keeps its values. Equals recomputeTotals when the tree's values were
    // right before the listed folders' children changed.
    void recomputeTotals(const std::vector<NodeID>& folders);
    // Every folder's outstanding count to 0; nothing to do (and no pass
    // over the folders) when none is above 0.
    void clearOutstanding();
    // The same for `folders`, for a caller that knows which of them it
    // left waiting; the rest only when some other folder waits still.
    void clearOutstanding(const std::vector<NodeID>& folders);
    // Gives the bytes of every file with several links in the tree to one
    // of them: the live link whose full path sorts first, byte by byte. The
    // others carry 0 and the hard-link duplicate mark. So which folder
    // counts a shared file does not depend on the order links were met in,
    // and when the carrying link goes, the next one in that order takes the
    // bytes. The bytes are those of the link that carried them, else the
    // size recorded at the file's first sighting. Returns the parents of the
    // links it changed (each once), for recomputeTotals(folders); totals
    // are left to the caller.
    std::vector<NodeID> settleHardLinkOwners();
    // The same for the files with these keys only: after a removal only the
    // files that lost a link can change owner, and going through every
    // shared file of the map for each removed item would make a batch of
    // removals quadratic on a map with many hard links.
    std::vector<NodeID> settleHardLinkOwners(const std::vector<HardLinkKey>& keys);
    // The keys of the hard-linked files in the subtree at `id` (itself
    // included), each once; empty for a tree without hard links.
    std::vector<HardLinkKey> hardLinkKeysIn(NodeID id) const;
    // The live files that hold these keys, by one walk over the records
    // (not the tree), in node order.
    std::vector<std::pair<HardLinkKey, NodeID>> liveLinks(const std::vector<HardLinkKey>& keys) const;
    // The live files of this allocated size and modification time that
    // hold their own bytes and no hard-link record: files that had one
    // link when they were read, among them any a hard link made since
    // shares its inode with. Ascending, without a pass over the tree.
    std::vector<NodeID> singleLinkFiles(std::int64_t size, std::uint32_t modified) const;
    // Gives files the record a scan gives a file with several links, for
    // links found after they were read (or a new inode under a known name);
    // a key new to the tree joins its index. Which link carries the bytes is
    // settleHardLinkOwners' to decide.
    void recordHardLinks(const std::vector<std::pair<NodeID, HardLinkRecord>>& links);
    // Takes the record from files that are their inode's only link now, as
    // a scan would never have given them one: each counts its own bytes
    // (rawSize is the caller's to set) and is no longer marked as counted
    // elsewhere. The index keeps their keys (forgetHardLinkKeys).
    void forgetHardLinks(const std::vector<NodeID>& files);
    // Keys no live file of the tree holds any more leave its index, so that
    // an inode number the file system gives again starts afresh.
    void forgetHardLinkKeys(const std::vector<HardLinkKey>& keys);
    // Sets rawSize of every listed file node (type 1) in range; other pairs
    // are ignored. Nothing is recomputed.
    void applySizeCorrections(const std::vector<std::pair<NodeID, std::int64_t>>& sizes);
    void applyFileSizes(const std::vector<std::pair<NodeID, std::int64_t>>& sizes) { applySizeCorrections(sizes); }
    // Sets a node's modification and access times (an identifier out of
    // range is ignored); use times are left to recomputeTotals.
    void setDates(NodeID id, std::uint32_t modified, std::uint32_t accessed);

    // Flag changes outside a listing (the traversal marks denied folders).
    void insertFlags(NodeID id, std::uint8_t bits);
    void setFlags(NodeID id, std::uint8_t bits);

    // Whole-column replacements other components may make. Lengths must
    // equal nodeCount (std::invalid_argument otherwise). Only the folders'
    // values are taken: the others derive theirs from their own columns.
    void replaceTotals(const std::vector<std::int64_t>& total);
    void replaceLastUse(const std::vector<std::uint32_t>& lastUse);
    void replaceHardLinkIndex(const std::vector<HardLinkRecord>& records);
    void replaceDirectoryFileIDs(std::vector<std::pair<NodeID, DirectoryFileID>> entries);
    void replacePrivateSizes(std::vector<std::pair<NodeID, std::int64_t>> entries);

    // --- whole-tree passes -------------------------------------------------

    ScanTree compacted() const;
    bool isStructurallyValid() const;
    std::vector<std::uint64_t> reachableSet() const;
    void walkPreorder(NodeID start, const std::function<bool(NodeID)>& visitor) const;

    // --- conversion to nodes -----------------------------------------------

    std::int64_t effectiveSize(NodeID id) const;
    std::vector<NodeID> sortByEffectiveSize(std::vector<NodeID> ids) const;
    DiskNode diskNode(NodeID id, std::string_view rootPath, int depth, int maxChildren) const;

    // Bytes of memory the tree's columns and maps hold.
    std::size_t allocatedBytes() const;

private:
    struct HardLinkLink {
        HardLinkKey key;
        NodeID node;
    };
    // The owner rule over the live links of some files (their keys' links
    // all present); returns the parents of the links it changed, each once.
    std::vector<NodeID> settleLinks(std::vector<HardLinkLink>& links);
    // A link's record (and the index's) holds the bytes its file counts now:
    // a scan records the size it meets, so a file that grew since it was
    // first read shows its size now, on every link.
    void restateRecord(NodeID id, std::int64_t bytes);
    // What one row adds to the counts the tree keeps (sign +1) or takes
    // from them (-1), and the large items.
    void countRow(std::uint8_t type, std::uint8_t flags, int sign);
    void noteSize(NodeID id, std::uint8_t type, std::int64_t size);
    // Whether a node belongs in sizeDates (a live file with bytes, not
    // counted elsewhere, without a hard-link record), and its entry there
    // after its size, date or record changed.
    bool holdsOneLink(NodeID id) const;
    void noteSizeDate(NodeID id);
    // Whether an entry met while sizeDates merges still names such a file
    // under the key it holds.
    bool sizeDateStands(std::uint64_t entry) const;
    // sizeDates again from every row (a tree made from columns, a
    // compacted one).
    void reindexSizeDates();
    void writeFlags(NodeID id, std::uint8_t flags);
    void markRemoved(NodeID id);
    void setOutstanding(std::size_t slot, std::int32_t count);
    // The kept counts and large items of every row again (a tree made
    // from columns, a compacted one).
    void recountRows();
    // Appends one row; the caller has checked the limits.
    void appendRow(NodeID parentID, std::uint8_t type, std::uint8_t flags, std::uint8_t kind,
                   std::int64_t size, std::uint32_t modified, std::uint32_t accessed, std::string_view name);
    // Children in list order, at most nodeCount steps, tombstones included.
    template <class Fn>
    void forEachListed(NodeID id, Fn&& fn) const
    {
        const std::int64_t n = nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = s_.firstChild[id]; c != noneID && steps < n; ++steps) {
            if (!inRange(c)) break;
            fn(c);
            c = s_.nextSibling[c];
        }
    }

    // Sums of a tree that has only ever been appended to, where every node
    // lies after its parent: one sweep from the last node to the first.
    void recomputeAppendedTotals();

    std::int32_t slotOf(NodeID id) const { return s_.folderSlots.slot(static_cast<std::size_t>(id)); }
    // Calls fn(node, slot) for every node with a folder slot, in order.
    template <class Fn>
    void forEachFolder(Fn&& fn) const
    {
        s_.folderSlots.forEachFolder([&](std::size_t id, std::size_t slot) { fn(static_cast<NodeID>(id), slot); });
    }
    // Every folder back to its own sums: nothing counted, its own last use.
    // Leaves the three sum columns unshared for addIntoFolder.
    void resetFolderSums();
    struct Sums {
        std::int64_t bytes;
        std::uint32_t files;
        std::uint32_t use;
    };
    // What a node adds to its folder (`slot` its own folder slot or -1): a
    // folder its sums, a file itself, anything else nothing.
    std::optional<Sums> sumsOf(NodeID id, std::int32_t slot) const;
    // Adds a finished child's sums into a folder's.
    void addIntoFolder(std::size_t folderSlot, const Sums& sums);
    void addIntoFolder(std::size_t folderSlot, NodeID child);
    // Adds node(k) into its parent for k from count - 1 down to 1, for an
    // order in which every node comes after its parent (node(0) the root).
    template <class NodeAt>
    void sumBackwards(std::size_t count, NodeAt&& node)
    {
        for (std::size_t k = count; k-- > 1;) {
            const NodeID c = node(k);
            const NodeID p = s_.parent[static_cast<std::size_t>(c)];
            if (p == noneID) continue;
            const std::int32_t slot = slotOf(p);
            if (slot >= 0) addIntoFolder(static_cast<std::size_t>(slot), c);
        }
    }

    ScanTreeStorage s_;
    // Whether every node was appended under a live parent and none was
    // removed or moved since: then each node's identifier is above its
    // parent's and every node is reached from the root. Trees made from
    // stored columns make no such promise.
    bool appendedOnly_ = false;
    // The next volume index to give a subvolume; 0 until it is worked out
    // from the identities the tree holds.
    std::uint32_t nextSubvolumeIndex_ = 0;
};

}  // namespace brackwyn
