/*
 * Holds a scanned file tree as parallel columns, in which a node's ID is its row number and
 * children hang in a singly linked list from their parent. Folder sums lie in shorter columns of
 * their own, found through the folder's slot. A listing passes through prepareRows, which touches
 * no tree state, into appendPrepared, which writes the rows and raises the ancestors' totals;
 * completeDirectory then works out upwards which folders are finished. Removal turns rows into
 * tombstones and keeps the other IDs until compacted copies the live nodes under new ones. Moves,
 * size corrections and hard link settling leave ancestors' totals behind, so recomputeTotals has
 * to follow them.
 */
#include "scan/tree/ScanTree.h"

#include "model/ItemKind.h"
#include "platform/Utf8.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace brackwyn {

namespace {

using platform::saturatingAdd;

template <class T>
ChunkedColumn<T> columnFrom(const std::vector<T>& values)
{
    return ChunkedColumn<T>::fromSpan(values);
}

// Lengths are checked by the constructor that takes the result.
ScanTreeChunkedColumns chunked(ScanTreeColumns c)
{
    // No preorder is handed on here, so the receiving constructor leaves the folder sums at zero.
    ScanTreeChunkedColumns out;
    out.rawSize = columnFrom(c.rawSize);
    out.parent = columnFrom(c.parent);
    out.firstChild = columnFrom(c.firstChild);
    out.nextSibling = columnFrom(c.nextSibling);
    out.type = columnFrom(c.type);
    out.flags = columnFrom(c.flags);
    out.kind = columnFrom(c.kind);
    out.modified = columnFrom(c.modified);
    out.accessed = columnFrom(c.accessed);
    out.nameOffset = columnFrom(c.nameOffset);
    out.nameBytes = columnFrom(c.nameBytes);
    out.directoryFileIDs = std::move(c.directoryFileIDs);
    out.hardLinks = std::move(c.hardLinks);
    return out;
}

}  // namespace

// Names are raw bytes from the file system, so they are repaired to valid UTF-8 before they go
// into a message. The empty string at the end answers a kind outside the listed values.
std::string ScanTreeError::description() const
{
    switch (kind) {
    case Kind::invalidNodeID: return "Invalid NodeID: " + std::to_string(nodeID);
    case Kind::invalidName: return "Invalid name for tree node: " + platform::Utf8::repaired(name);
    case Kind::capacityExceeded: return "The maximum supported node capacity (Int32.max) was exceeded.";
    }
    return {};
}

// --- construction -----------------------------------------------------------

ScanTree::ScanTree(std::int64_t capacity)
{
    // A capacity below 16, negative ones included, is raised to 16 before the cast, which would
    // turn a negative number into a huge reservation. The figures here are first guesses at size;
    // the columns grow past them.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(capacity, 16));
    s_.rawSize.reserve(n);
    s_.parent.reserve(n);
    s_.firstChild.reserve(n);
    s_.nextSibling.reserve(n);
    s_.type.reserve(n);
    s_.flags.reserve(n);
    s_.kind.reserve(n);
    s_.modified.reserve(n);
    s_.accessed.reserve(n);
    // One offset more than there are rows: a name runs from its own offset to the next row's.
    s_.nameOffset.reserve(n + 1);
    s_.nameBytes.reserve(n * 16);
    s_.folderSlots.reserve(n);
    // Guesses one folder in eight nodes, with a floor of 16: a capacity of 1024 reserves 128
    // folder slots, a capacity of 64 reserves 16 rather than 8.
    const std::size_t folders = std::max<std::size_t>(n / 8, 16);
    s_.folderTotal.reserve(folders);
    s_.folderFileCount.reserve(folders);
    s_.folderLastUse.reserve(folders);
    s_.folderOutstanding.reserve(folders);

    // The leading zero is the start of row 0's name. Each appended row then pushes just its end,
    // which also serves as the start of the next name.
    s_.nameOffset.push_back(0);
    // The root gets ID 0 because the columns are still empty. Its name is empty; paths take the
    // root's text from the caller instead.
    appendRow(noneID, ScanNodeType::folder, 0, 0, 0, 0, 0, {});
    // While this holds, each child has a higher ID than its parent and no row has been removed or
    // moved. recomputeTotals relies on that to sum in one pass over the rows, so code that breaks
    // the order has to clear the flag.
    appendedOnly_ = true;
}

ScanTree::ScanTree(ScanTreeColumns c) : ScanTree(chunked(std::move(c))) {}

// Takes over stored columns and derives the rest: folder slots, folder sums, the hard link index,
// the row counts and the size-date index. Lengths are checked here, but not whether the links and
// name offsets point inside the tree; isStructurallyValid answers that.
ScanTree::ScanTree(ScanTreeChunkedColumns c)
{
    // At least one row is required, since the root must exist. Nothing has been moved into the
    // tree yet when a mismatch throws.
    const std::size_t n = c.rawSize.size();
    if (n == 0 || c.parent.size() != n || c.firstChild.size() != n || c.nextSibling.size() != n ||
        c.type.size() != n || c.flags.size() != n || c.kind.size() != n || c.modified.size() != n ||
        c.accessed.size() != n || c.nameOffset.size() != n + 1 ||
        n > static_cast<std::size_t>(maxNodeCount)) {
        throw std::invalid_argument("scan tree columns of unequal lengths");
    }
    // The preorder may be left out. When given, it has to list as many entries as there are rows.
    if (!c.preorder.empty() && c.preorder.size() != n) throw std::invalid_argument("scan tree columns of unequal lengths");
    s_.rawSize = std::move(c.rawSize);
    s_.parent = std::move(c.parent);
    s_.firstChild = std::move(c.firstChild);
    s_.nextSibling = std::move(c.nextSibling);
    s_.type = std::move(c.type);
    s_.flags = std::move(c.flags);
    s_.kind = std::move(c.kind);
    s_.modified = std::move(c.modified);
    s_.accessed = std::move(c.accessed);
    s_.nameOffset = std::move(c.nameOffset);
    s_.nameBytes = std::move(c.nameBytes);
    s_.folderSlots.reserve(n);
    // Rebuilds the map from node to folder slot from the type column. The types folder, file,
    // file, folder go in as runs of 1, 2 and 1. A run also ends where a span ends, and the next
    // span simply continues with another append.
    s_.type.forEachSpan([&](const std::uint8_t* p, std::size_t count) {
        // Runs of equal kind go in at once.
        std::size_t i = 0;
        while (i < count) {
            const bool folder = isFolderLikeType(p[i]);
            std::size_t j = i + 1;
            while (j < count && isFolderLikeType(p[j]) == folder) ++j;
            s_.folderSlots.append(j - i, folder);
            i = j;
        }
    });
    const std::size_t folders = s_.folderSlots.folderCount();
    // Sums start at zero and stay there unless a preorder was given; without one, the caller has
    // to run recomputeTotals or put stored totals in.
    s_.folderTotal = ChunkedColumn<std::int64_t>(folders, 0);
    s_.folderFileCount = ChunkedColumn<std::uint32_t>(folders, 0);
    s_.folderLastUse = ChunkedColumn<std::uint32_t>(folders, 0);
    s_.folderOutstanding = ChunkedColumn<std::int32_t>(folders, 0);

    std::vector<SparseNodeMap<DirectoryFileID>::Entry> dirs;
    dirs.reserve(c.directoryFileIDs.size());
    for (const auto& [id, identity] : c.directoryFileIDs) dirs.push_back({id, identity});
    s_.directoryFileIDs = SparseNodeMap<DirectoryFileID>::fromEntries(std::move(dirs));

    std::vector<SparseNodeMap<HardLinkRecord>::Entry> links;
    links.reserve(c.hardLinks.size());
    for (const auto& [id, record] : c.hardLinks) {
        links.push_back({id, record});
        // The index finds a record by volume and file ID, the map beside it by node. Both are
        // filled from the same list so that later listings recognise links already in the tree.
        s_.hardLinkIndex.insert(record);
    }
    s_.hardLinks = SparseNodeMap<HardLinkRecord>::fromEntries(std::move(links));

    // The given order spares a walk through the lists. The sums are reset first because the
    // backward pass adds onto what the folder columns hold.
    if (!c.preorder.empty()) {
        resetFolderSums();
        const std::vector<std::int32_t>& order = c.preorder;
        sumBackwards(order.size(), [&](std::size_t k) { return order[k]; });
    }
    // Has to come after the hard link records are in place: the size-date index built here leaves
    // out files that have one.
    recountRows();
}

// Copies the rows, names, directory identities and hard link records out into flat vectors. Folder
// sums and waiting counts are not part of the result, so a tree built from it needs its totals
// computed again; the folder slots and the hard link index are derived anew by the constructor.
ScanTreeColumns ScanTree::exportColumns() const
{
    ScanTreeColumns c;
    c.rawSize = s_.rawSize.toVector();
    c.parent = s_.parent.toVector();
    c.firstChild = s_.firstChild.toVector();
    c.nextSibling = s_.nextSibling.toVector();
    c.type = s_.type.toVector();
    c.flags = s_.flags.toVector();
    c.kind = s_.kind.toVector();
    c.modified = s_.modified.toVector();
    c.accessed = s_.accessed.toVector();
    c.nameOffset = s_.nameOffset.toVector();
    c.nameBytes = s_.nameBytes.toVector();
    s_.directoryFileIDs.forEach([&](NodeID id, const DirectoryFileID& v) { c.directoryFileIDs.emplace_back(id, v); });
    s_.hardLinks.forEach([&](NodeID id, const HardLinkRecord& v) { c.hardLinks.emplace_back(id, v); });
    return c;
}

// --- queries ------------------------------------------------------------------

bool ScanTree::isFolder(NodeID id) const
{
    // Mount points count as folders here. Snapshots, files and removed nodes do not, and an ID out
    // of range gives false.
    if (!inRange(id)) return false;
    const std::uint8_t t = s_.type[id];
    return t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
}

// Returns the raw name bytes without copying where it can. The view points either into the name
// column or into scratch, so it holds only until the tree or scratch changes; a caller that needs
// two names at once needs two scratch strings. An ID out of range, broken offsets and an empty
// name all give an empty view.
std::string_view ScanTree::nameView(NodeID id, std::string& scratch) const
{
    if (!inRange(id)) return {};
    const std::uint32_t start = s_.nameOffset[id];
    const std::uint32_t end = s_.nameOffset[static_cast<std::size_t>(id) + 1];
    if (end < start || end > s_.nameBytes.size()) return {};
    const std::size_t length = end - start;
    if (length == 0) return {};
    // The zero length was dealt with above, so an empty span here means that the name crosses a
    // chunk border and has to be pieced together in scratch.
    const auto span = s_.nameBytes.contiguous(start, length);
    if (!span.empty()) return {reinterpret_cast<const char*>(span.data()), span.size()};
    scratch.resize(length);
    s_.nameBytes.copyOut(start, length, reinterpret_cast<std::uint8_t*>(scratch.data()));
    return scratch;
}

// Tells apart what nameView merges: nullopt for a bad ID or broken offsets, an empty string for a
// node whose name is empty, such as the root. The result is a copy, so it outlives the local
// scratch.
std::optional<std::string> ScanTree::name(NodeID id) const
{
    if (!inRange(id)) return std::nullopt;
    const std::uint32_t start = s_.nameOffset[id];
    const std::uint32_t end = s_.nameOffset[static_cast<std::size_t>(id) + 1];
    if (end < start || end > s_.nameBytes.size()) return std::nullopt;
    std::string scratch;
    return std::string(nameView(id, scratch));
}

// For showing to people. Repair can alter bytes, so nodeID, which compares raw bytes, may not find
// a node by this text.
std::optional<std::string> ScanTree::displayName(NodeID id) const
{
    auto raw = name(id);
    if (!raw) return std::nullopt;
    return platform::Utf8::repaired(*raw);
}

// Strips trailing slashes but leaves a lone one: "/a//" becomes "/a", "//" becomes "/", and an
// empty path also becomes "/".
std::string ScanTree::normalizePath(std::string_view path)
{
    while (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return "/";
    return std::string(path);
}

// Climbs the parent column and then writes the names in reverse, from the root down. A node that
// is not live has no path. For the root itself rootPath comes back exactly as given, trailing
// slash included.
std::optional<std::string> ScanTree::path(NodeID id, std::string_view rootPath) const
{
    if (!isLive(id)) return std::nullopt;
    if (id == rootID) return std::string(rootPath);

    std::vector<NodeID> chain;
    const std::int64_t n = nodeCount();
    std::int64_t steps = 0;
    std::size_t length = 0;
    std::string scratch;
    // Stops at the root, whose name is replaced by rootPath. The step limit ends the climb if
    // damaged parent links form a cycle.
    for (NodeID cur = id; cur > 0 && cur < n && steps < n; ++steps) {
        const std::size_t part = nameView(cur, scratch).size();
        // A node with an empty or unreadable name is left out of the path, so no doubled slash
        // appears.
        if (part != 0) {
            chain.push_back(cur);
            length += part + 1;
        }
        cur = s_.parent[cur];
    }

    std::string_view base = rootPath;
    // A root path of "/" becomes empty here, so that a child "a" gives "/a" and not "//a".
    if (base.ends_with('/')) base.remove_suffix(1);
    if (chain.empty()) return base.empty() ? std::string("/") : std::string(base);

    std::string out;
    // length already counts one slash for each part, so the text is built in a single allocation.
    out.reserve(base.size() + length);
    out.append(base);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out.push_back('/');
        out.append(nameView(*it, scratch));
    }
    return out;
}

// Finds a node by path, comparing raw name bytes one component at a time. A path that starts with
// a slash must lie under rootPath; any other is taken from the root node. "." and ".." are looked
// up like ordinary names, not resolved.
std::optional<NodeID> ScanTree::nodeID(std::string_view path, std::string_view rootPath) const
{
    if (path.empty()) return rootID;
    if (isEmpty()) return std::nullopt;
    const std::string root = normalizePath(rootPath);

    std::string normalized;
    std::string_view relative;
    if (path.front() == '/') {
        normalized = normalizePath(path);
        if (normalized == root) return rootID;
        if (root == "/") {
            relative = std::string_view(normalized).substr(1);
        } else {
            // The byte after the root must be a slash, or a sibling with the same beginning would
            // match: with root "/a", the path "/ab/c" starts with the root but has 'b' at that
            // place and is refused.
            if (normalized.size() <= root.size() || !normalized.starts_with(root) ||
                normalized[root.size()] != '/')
                return std::nullopt;
            relative = std::string_view(normalized).substr(root.size() + 1);
        }
    } else {
        relative = path;
    }

    const std::int64_t n = nodeCount();
    NodeID current = rootID;
    std::string scratch;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        const std::size_t slash = relative.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        const std::string_view component = relative.substr(pos, end - pos);
        // pos may now lie one past the end; the breaks on a missing slash leave the loop before it
        // is used again.
        pos = end + 1;
        // Doubled slashes are skipped, and a trailing one ends the search at the node reached so
        // far: "a//b/" finds the same node as "a/b".
        if (component.empty()) {
            if (slash == std::string_view::npos) break;
            continue;
        }
        NodeID child = s_.firstChild[current];
        if (child == noneID) return std::nullopt;
        std::optional<NodeID> match;
        for (std::int64_t steps = 0; child != noneID && steps < n; ++steps) {
            if (!inRange(child)) return std::nullopt;
            // Should two live siblings share a name, the one nearer the head of the list wins,
            // which is the one linked in later.
            if (s_.type[child] != ScanNodeType::removed && nameView(child, scratch) == component) {
                match = child;
                break;
            }
            child = s_.nextSibling[child];
        }
        if (!match) return std::nullopt;
        current = *match;
        if (slash == std::string_view::npos) break;
    }
    return current;
}

// IDs come in list order. Rows are linked in at the head, so the last row of the latest listing is
// first; callers that need another order have to sort.
std::vector<NodeID> ScanTree::childIDs(NodeID id) const
{
    std::vector<NodeID> out;
    if (!isLive(id)) return out;
    forEachListed(id, [&](NodeID c) {
        if (s_.type[c] != ScanNodeType::removed) out.push_back(c);
    });
    return out;
}

// Walks the child list each time, so its cost grows with the number of children.
std::int64_t ScanTree::liveChildCount(NodeID id) const
{
    std::int64_t count = 0;
    if (!isLive(id)) return 0;
    forEachListed(id, [&](NodeID c) {
        if (s_.type[c] != ScanNodeType::removed) ++count;
    });
    return count;
}

// Uses the kept list of large items when the threshold is at least largeItemBytes, and scans the
// whole size column otherwise. Both ways give IDs of live files other than the root.
std::vector<NodeID> ScanTree::largeFiles(std::int64_t minimumBytes) const
{
    std::vector<NodeID> out;
    // The list of large items is not pruned when a node shrinks or is removed, and it holds
    // snapshots too, so each entry is tested again against the row as it is now.
    const auto keep = [&](NodeID id) {
        if (id != rootID && inRange(id) && s_.type[id] == ScanNodeType::file && s_.rawSize[id] >= minimumBytes)
            out.push_back(id);
    };
    if (minimumBytes >= largeItemBytes) {
        s_.largeItems.forEach([&](NodeID id, std::uint8_t) { keep(id); });
        return out;
    }
    // Below the size the tree lists: the size column in whole spans.
    NodeID at = 0;
    // The node ID runs on across spans, while i restarts with each one.
    s_.rawSize.forEachSpan([&](const std::int64_t* sizes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++at)
            if (sizes[i] >= minimumBytes) keep(at);
    });
    return out;
}

// --- the counts kept as rows are written -----------------------------------------

void ScanTree::countRow(std::uint8_t type, std::uint8_t flags, int sign)
{
    // Takes a row into the counts with sign +1 and out of them with -1; the type and flags must be
    // the same in both calls or the counts drift. The dataless count goes by the flag alone, so
    // removing a row does not change it, while the two below leave removed rows out.
    if ((flags & ScanNodeFlags::dataless) != 0) s_.datalessCount += sign;
    if ((flags & ScanNodeFlags::accessDenied) == 0 || type == ScanNodeType::removed) return;
    s_.unreadableCount += sign;
    // Refused rows are a part of the unreadable ones: accessDenied alone raises both counts,
    // accessDenied with readError raises just the first.
    if ((flags & ScanNodeFlags::readError) == 0) s_.refusedCount += sign;
}

void ScanTree::noteSize(NodeID id, std::uint8_t type, std::int64_t size)
{
    // Entries are added but not taken out when a size falls, which keeps this cheap; largeFiles
    // filters out those that no longer fit.
    if (isSizedItemType(type) && size >= largeItemBytes && !s_.largeItems.contains(id)) s_.largeItems.set(id, 1);
}

// Takes the row out of the counts under its old flags and puts it back under the new ones.
// Changing the flags column of an existing row directly would leave the counts wrong.
void ScanTree::writeFlags(NodeID id, std::uint8_t flags)
{
    const std::uint8_t was = s_.flags[id];
    if (was == flags) return;
    const std::uint8_t type = s_.type[id];
    countRow(type, was, -1);
    s_.flags.set(id, flags);
    countRow(type, flags, +1);
}

// Turns a row into a tombstone. The caller must make sure that it is not one already, or
// tombstoneCount would count it twice. The folder slot map is left alone, so the slots of later
// folders do not shift.
void ScanTree::markRemoved(NodeID id)
{
    const std::uint8_t flags = s_.flags[id];
    countRow(s_.type[id], flags, -1);
    s_.type.set(id, ScanNodeType::removed);
    countRow(ScanNodeType::removed, flags, +1);
    ++s_.tombstoneCount;
}

void ScanTree::recountRows()
{
    s_.unreadableCount = 0;
    s_.refusedCount = 0;
    s_.datalessCount = 0;
    std::vector<SparseNodeMap<std::uint8_t>::Entry> large;
    const auto n = static_cast<std::size_t>(nodeCount());
    // One pass over the rows rebuilds the counts and the list of large items, for trees whose rows
    // were not written through appendRow or appendPrepared.
    for (std::size_t id = 0; id < n; ++id) {
        const std::uint8_t type = s_.type[id];
        countRow(type, s_.flags[id], +1);
        if (isSizedItemType(type) && s_.rawSize[id] >= largeItemBytes) large.push_back({static_cast<NodeID>(id), 1});
    }
    s_.largeItems = SparseNodeMap<std::uint8_t>::fromEntries(std::move(large));
    reindexSizeDates();
}

// Decides which rows belong in the size-date index: files with bytes that have neither a hard link
// record nor the duplicate flag. A file with several links keeps its record even if just one of
// them lies in this tree, so it does not qualify.
bool ScanTree::holdsOneLink(NodeID id) const
{
    if (!inRange(id) || s_.type[id] != ScanNodeType::file || s_.rawSize[id] <= 0) return false;
    if (ScanNodeFlags{s_.flags[id]}.contains(ScanNodeFlags::hardLinkDuplicate)) return false;
    return s_.hardLinks.empty() || !s_.hardLinks.contains(id);
}

// Adds an entry under the row's present size and date. An entry made under earlier values is left
// behind; the callback lets the index ask whether an entry still holds.
void ScanTree::noteSizeDate(NodeID id)
{
    if (!holdsOneLink(id)) return;
    s_.sizeDates.add(SizeDateIndex::keyOf(s_.rawSize[id], s_.modified[id]), id, true,
                     [this](std::uint64_t e) { return sizeDateStands(e); });
}

// An entry stands while its node still qualifies and its row still gives the entry's key. After a
// file's date has changed, the old entry fails here and the newly added one passes.
bool ScanTree::sizeDateStands(std::uint64_t entry) const
{
    const NodeID id = SizeDateIndex::nodeOf(entry);
    return holdsOneLink(id) &&
           SizeDateIndex::keyOf(s_.rawSize[id], s_.modified[id]) == SizeDateIndex::keyOfEntry(entry);
}

// Builds the size-date index afresh from the columns. It applies the same test as holdsOneLink,
// written out over spans for speed, so a change to one has to be made in the other.
void ScanTree::reindexSizeDates()
{
    // The records are in node order: walked beside the rows.
    std::vector<NodeID> linked;
    linked.reserve(s_.hardLinks.size());
    s_.hardLinks.forEach([&](NodeID id, const HardLinkRecord&) { linked.push_back(id); });
    // Rows in blocks that lie inside one chunk of every column read.
    constexpr std::size_t block = decltype(s_.rawSize)::kChunkSize;
    // Makes sure that a block which starts on a size chunk border also lies within one chunk of
    // the other columns, so that contiguous can hand it out whole.
    static_assert(decltype(s_.type)::kChunkSize % block == 0 && decltype(s_.modified)::kChunkSize % block == 0);
    const auto n = static_cast<std::size_t>(nodeCount());
    s_.sizeDates.assignFrom([&](auto&& put) {
        // Starts inside the callback, so that each run of it begins at the first record again.
        std::size_t next = 0;
        for (std::size_t from = 0; from < n; from += block) {
            const std::size_t count = std::min(block, n - from);
            const auto sizes = s_.rawSize.contiguous(from, count);
            const auto types = s_.type.contiguous(from, count);
            const auto flags = s_.flags.contiguous(from, count);
            const auto dates = s_.modified.contiguous(from, count);
            for (std::size_t i = 0; i < count; ++i) {
                if (sizes[i] <= 0 || types[i] != ScanNodeType::file) continue;
                if ((flags[i] & ScanNodeFlags::hardLinkDuplicate) != 0) continue;
                // The cursor moves forward only, which works because both rows and records come in
                // ascending node order. With records for nodes 5 and 9, row 7 moves it past 5 and
                // stops at 9, and row 9 is then skipped.
                const auto at = static_cast<NodeID>(from + i);
                while (next < linked.size() && linked[next] < at) ++next;
                if (next < linked.size() && linked[next] == at) continue;
                put(SizeDateIndex::entry(SizeDateIndex::keyOf(sizes[i], dates[i]), at));
            }
        }
    });
}

std::size_t ScanTree::allocatedBytes() const
{
    return s_.rawSize.allocatedBytes() + s_.parent.allocatedBytes() + s_.firstChild.allocatedBytes() +
           s_.nextSibling.allocatedBytes() + s_.type.allocatedBytes() + s_.flags.allocatedBytes() +
           s_.kind.allocatedBytes() + s_.modified.allocatedBytes() + s_.accessed.allocatedBytes() +
           s_.nameOffset.allocatedBytes() + s_.nameBytes.allocatedBytes() + s_.folderSlots.allocatedBytes() +
           s_.folderTotal.allocatedBytes() + s_.folderFileCount.allocatedBytes() +
           s_.folderLastUse.allocatedBytes() + s_.folderOutstanding.allocatedBytes() +
           s_.hardLinks.allocatedBytes() + s_.hardLinkIndex.allocatedBytes() +
           s_.directoryFileIDs.allocatedBytes() + s_.privateSizes.allocatedBytes() +
           s_.sizeDates.allocatedBytes();
}

// --- appending ----------------------------------------------------------------

bool ScanTree::isStorableName(std::string_view name)
{
    // A slash inside a name would split into two components in path and nodeID. The bytes need not
    // be valid UTF-8; displayName takes care of that.
    if (name.empty() || name.size() > maxNameLength || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Writes one row into all node columns and links it at the head of its parent's list. It checks
// neither parent nor name and does not raise the ancestors' totals. Every node column must grow by
// one here, since a row's position is its ID.
void ScanTree::appendRow(NodeID parentID, std::uint8_t type, std::uint8_t flags, std::uint8_t kind,
                         std::int64_t size, std::uint32_t modified, std::uint32_t accessed, std::string_view name)
{
    const auto id = static_cast<NodeID>(s_.rawSize.size());
    s_.rawSize.push_back(size);
    s_.parent.push_back(parentID);
    s_.firstChild.push_back(noneID);
    if (parentID == noneID) {
        s_.nextSibling.push_back(noneID);
    } else {
        // The old head becomes the new row's sibling before the parent is pointed at the new row;
        // the other way round, the rest of the list would be lost.
        s_.nextSibling.push_back(s_.firstChild[parentID]);
        s_.firstChild.set(parentID, id);
    }
    s_.type.push_back(type);
    s_.flags.push_back(flags);
    s_.kind.push_back(kind);
    s_.modified.push_back(modified);
    s_.accessed.push_back(accessed);
    s_.nameBytes.appendSpan({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    // Pushed after the name bytes, because it records where they end.
    s_.nameOffset.push_back(static_cast<std::uint32_t>(s_.nameBytes.size()));
    countRow(type, flags, +1);
    noteSize(id, type, size);
    const bool folder = isFolderLikeType(type);
    // Every row enters the slot map, but only a folder gets a place in the folder columns. The two
    // have to agree, or a slot would read another folder's sums.
    s_.folderSlots.append(1, folder);
    if (folder) {
        s_.folderTotal.push_back(0);
        s_.folderFileCount.push_back(0);
        s_.folderLastUse.push_back(accessed);
        s_.folderOutstanding.push_back(0);
    }
}

// Empties the batch for reuse, so that the containers can keep their storage between listings.
// prepareRows relies on this, so a new field has to be cleared here as well.
void PreparedRows::clear()
{
    fileRows = snapshotRows = folderRows = 0;
    size.clear();
    type.clear();
    flags.clear();
    kind.clear();
    modified.clear();
    accessed.clear();
    nameEnd.clear();
    names.clear();
    links.clear();
    privateSizes.clear();
    folderFileID.clear();
    toList.clear();
    toListSource.clear();
    subvolumes.clear();
}

// Turns a listing into rows that are not yet tied to a tree: row numbers count from zero, and
// appendPrepared adds the base ID. The order is files, snapshots, folders, which lets the folder
// columns be filled in one block. Entries with names that cannot be stored are dropped silently.
void ScanTree::prepareRows(const std::vector<DirectoryFileItem>& files,
                           const std::vector<DirectorySubdirItem>& directories, PreparedRows& out)
{
    out.clear();
    const std::size_t most = files.size() + directories.size();
    out.size.reserve(most);
    out.type.reserve(most);
    out.flags.reserve(most);
    out.kind.reserve(most);
    out.modified.reserve(most);
    out.accessed.reserve(most);
    out.nameEnd.reserve(most);
    // nameEnd is the running end within this batch: names "ab" and "cde" give 2 and 5.
    auto addName = [&](std::string_view name) {
        out.names.append(name);
        out.nameEnd.push_back(static_cast<std::uint32_t>(out.names.size()));
    };
    for (const DirectoryFileItem& f : files) {
        if (!isStorableName(f.name)) continue;
        // Taken before the pushes below, so it is the position this file is about to get. It can
        // be lower than the file's place in the input once a name has been dropped.
        const auto row = static_cast<std::uint32_t>(out.size.size());
        if (f.linkCount >= 2) out.links.push_back({row, f.fileID});
        // The private size is kept when the listing reports it and bit 0 of the extended flags is
        // set.
        if (f.privateSize && f.extFlags && (*f.extFlags & 0x1u)) out.privateSizes.emplace_back(row, *f.privateSize);
        std::uint8_t bits = 0;
        if (f.flags & kFileFlagDataless) bits |= ScanNodeFlags::dataless;
        if (f.name.front() == '.') bits |= ScanNodeFlags::dotName;
        out.size.push_back(f.allocatedSize);
        out.type.push_back(ScanNodeType::file);
        out.flags.push_back(bits);
        out.kind.push_back(ItemKind::fromName(f.name).rawValue);
        out.modified.push_back(f.modifiedTime);
        // Without an access time the modification time stands in, so later comparisons of last use
        // still have a value.
        out.accessed.push_back(f.accessedTime.value_or(f.modifiedTime));
        addName(f.name);
    }
    // Snapshots next: sized items without a folder's columns.
    for (const DirectorySubdirItem& d : directories) {
        if (!d.isSnapshot || !isStorableName(d.name)) continue;
        out.subvolumes.push_back(static_cast<std::uint32_t>(out.size.size()));
        std::uint8_t bits = ScanNodeFlags::subvolume;
        if (d.name.front() == '.') bits |= ScanNodeFlags::dotName;
        // A missing or negative snapshot size counts as zero, so a snapshot cannot lower its
        // parent's total.
        out.size.push_back(std::max<std::int64_t>(d.snapshotBytes.value_or(0), 0));
        out.type.push_back(ScanNodeType::snapshot);
        out.flags.push_back(bits);
        out.kind.push_back(0);
        out.modified.push_back(d.modifiedTime);
        out.accessed.push_back(d.accessedTime.value_or(d.modifiedTime));
        addName(d.name);
        ++out.snapshotRows;
    }
    // Snapshots are included: 3 files, 2 snapshots and 4 folders give fileRows 5, snapshotRows 2
    // and folderRows 4. Folders therefore start at row 5.
    out.fileRows = out.size.size();
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const DirectorySubdirItem& d = directories[i];
        if (d.isSnapshot || !isStorableName(d.name)) continue;
        // Counted from the first folder, unlike the entries in subvolumes, which count from the
        // start of the batch.
        const auto folderRow = static_cast<std::uint32_t>(out.size.size() - out.fileRows);
        std::uint8_t bits = 0;
        if (d.isDataless) bits |= ScanNodeFlags::dataless;
        if (d.name.front() == '.') bits |= ScanNodeFlags::dotName;
        if (d.isSubvolume) {
            bits |= ScanNodeFlags::subvolume;
            out.subvolumes.push_back(static_cast<std::uint32_t>(out.size.size()));
        }
        // A folder's own row carries no bytes; what it holds is found in the folder total.
        out.size.push_back(0);
        out.type.push_back(d.isMountPoint ? ScanNodeType::mountPoint : ScanNodeType::folder);
        out.flags.push_back(bits);
        out.kind.push_back(0);
        out.modified.push_back(d.modifiedTime);
        out.accessed.push_back(d.accessedTime.value_or(d.modifiedTime));
        addName(d.name);
        out.folderFileID.push_back(d.fileID);
        // Mount points and dataless folders get a row but are not to be listed, so the parent does
        // not wait for them either.
        if (!d.isMountPoint && !d.isDataless) {
            out.toList.push_back(folderRow);
            // Keeps the place in the input beside the row, since snapshots and dropped names make
            // the two differ.
            out.toListSource.push_back(static_cast<std::uint32_t>(i));
        }
    }
    out.folderRows = out.size.size() - out.fileRows;
}

std::vector<NodeID> ScanTree::appendChildren(const std::vector<DirectoryFileItem>& files,
                                             const std::vector<DirectorySubdirItem>& directories,
                                             NodeID parentID, std::uint16_t volumeIndex)
{
    // Tested before the rows are prepared, to spare that work; appendPrepared tests again because
    // it can be called with a batch prepared earlier.
    if (!isLive(parentID)) throw ScanTreeException(ScanTreeError::invalidNodeID(parentID));
    PreparedRows rows;
    prepareRows(files, directories, rows);
    return appendPrepared(rows, parentID, volumeIndex);
}

// Adds a prepared batch under one parent and returns the IDs of the folders still to be listed,
// whose number becomes the parent's waiting count. The parent and both limits are checked before
// anything is written, so these exceptions leave the tree as it was. Totals and file counts are
// raised up to the root, but last use is not; recomputeTotals brings that up.
std::vector<NodeID> ScanTree::appendPrepared(const PreparedRows& rows, NodeID parentID, std::uint16_t volumeIndex)
{
    if (!isLive(parentID)) throw ScanTreeException(ScanTreeError::invalidNodeID(parentID));
    const std::size_t n = rows.rows();
    const std::int32_t parentSlot = slotOf(parentID);
    // An empty listing still has to set the waiting count, which says that no subfolder is
    // outstanding.
    if (n == 0) {
        if (parentSlot >= 0) setOutstanding(static_cast<std::size_t>(parentSlot), 0);
        return {};
    }
    if (nodeCount() + static_cast<std::int64_t>(n) > maxNodeCount)
        throw ScanTreeException(ScanTreeError::capacityExceeded());
    const auto newNameBytes = static_cast<std::int64_t>(rows.names.size());
    // Name offsets are 32-bit numbers, so the name bytes have a limit of their own beside the node
    // limit.
    if (nameByteCount() + newNameBytes > maxNameBytes) throw ScanTreeException(ScanTreeError::capacityExceeded());
    reserveCapacity(static_cast<std::int64_t>(n), newNameBytes);

    // Read before any column grows: row r of the batch becomes node base + r.
    const auto base = static_cast<NodeID>(nodeCount());
    const std::size_t fileRows = rows.fileRows;

    // Hard links first, in listing order, so that a second link in the same
    // listing finds the first. A repeated link adds no bytes: the first one
    // counted them.
    std::vector<std::uint8_t> duplicate;
    for (const auto& link : rows.links) {
        const auto id = static_cast<NodeID>(base + static_cast<NodeID>(link.row));
        // File IDs are told apart by volume, so two files with the same ID on different volumes
        // are not taken for links of one file.
        const HardLinkKey key{volumeIndex, link.fileID};
        if (auto seen = s_.hardLinkIndex.find(key)) {
            // The repeat shares the first link's record, with the full size in it. That size lets
            // settleLinks give the bytes to this node later if the first one goes away.
            s_.hardLinks.set(id, *seen);
            // Sized when the first repeat turns up, so a listing without repeats pays nothing. If
            // one 4096-byte file stands in rows 0 and 2, row 0 keeps 4096 and row 2 is marked, to
            // be written with size 0.
            if (duplicate.empty()) duplicate.resize(fileRows, 0);
            duplicate[link.row] = 1;
        } else {
            const HardLinkRecord record{volumeIndex, link.fileID, rows.size[link.row]};
            s_.hardLinks.set(id, record);
            s_.hardLinkIndex.insert(record);
        }
    }
    const bool anyDuplicate = !duplicate.empty();
    // Both this and the name base below are read before the columns change; the generators further
    // down need the old values.
    const NodeID oldHead = s_.firstChild[parentID];
    const auto nameBase = static_cast<std::uint32_t>(s_.nameBytes.size());

    if (!anyDuplicate) {
        s_.rawSize.appendSpan(rows.size);
        s_.flags.appendSpan(rows.flags);
    } else {
        // Called for one stretch at a time: k rows beginning at row first. Folder rows lie beyond
        // the duplicate marks, hence the test on fileRows.
        auto sizes = [&](std::int64_t* out, std::size_t first, std::size_t k) {
            for (std::size_t r = first; r < first + k; ++r)
                *out++ = r < fileRows && duplicate[r] ? 0 : rows.size[r];
        };
        s_.rawSize.appendGenerated(n, sizes);
        s_.flags.appendGenerated(n, [&](std::uint8_t* out, std::size_t first, std::size_t k) {
            for (std::size_t r = first; r < first + k; ++r)
                *out++ = rows.flags[r]
                    | (r < fileRows && duplicate[r] ? ScanNodeFlags::hardLinkDuplicate : std::uint8_t{0});
        });
    }
    s_.parent.appendGenerated(n, [&](std::int32_t* out, std::size_t, std::size_t k) { std::fill_n(out, k, parentID); });
    s_.firstChild.appendGenerated(n, [](std::int32_t* out, std::size_t, std::size_t k) { std::fill_n(out, k, noneID); });
    // Each row is put at the head of the parent's list, so the list reads
    // the listing backwards: row r links to row r - 1, the first row to the
    // old head.
    s_.nextSibling.appendGenerated(n, [&](std::int32_t* out, std::size_t first, std::size_t k) {
        // With base 100, three rows and an old head of 40, node 100 links to 40, 101 to 100 and
        // 102 to 101; the parent is pointed at 102 further down.
        for (std::size_t r = first; r < first + k; ++r)
            *out++ = r == 0 ? oldHead : static_cast<NodeID>(base + static_cast<NodeID>(r) - 1);
    });
    s_.type.appendSpan(rows.type);
    s_.kind.appendSpan(rows.kind);
    s_.modified.appendSpan(rows.modified);
    s_.accessed.appendSpan(rows.accessed);
    // Files first, then folders: only the folders take rows in the
    // folder-indexed columns.
    const std::size_t folderRows = rows.folderRows;
    // Snapshots are within fileRows and so take no folder slot.
    s_.folderSlots.append(fileRows, false);
    s_.folderSlots.append(folderRows, true);
    if (folderRows != 0) {
        s_.folderTotal.appendGenerated(folderRows, [](std::int64_t* out, std::size_t, std::size_t k) { std::fill_n(out, k, 0); });
        s_.folderFileCount.appendGenerated(folderRows, [](std::uint32_t* out, std::size_t, std::size_t k) { std::fill_n(out, k, 0u); });
        s_.folderLastUse.appendSpan(std::span<const std::uint32_t>(rows.accessed).subspan(fileRows, folderRows));
        s_.folderOutstanding.appendGenerated(folderRows, [](std::int32_t* out, std::size_t, std::size_t k) { std::fill_n(out, k, 0); });
    }
    s_.nameOffset.appendGenerated(n, [&](std::uint32_t* out, std::size_t first, std::size_t k) {
        // Shifts the batch's ends to their place in the whole column: with 500 bytes already
        // stored, ends 2 and 5 become 502 and 505, and the first name starts at the offset 500
        // that was there before.
        for (std::size_t r = first; r < first + k; ++r) *out++ = nameBase + rows.nameEnd[r];
    });
    s_.nameBytes.appendSpan({reinterpret_cast<const std::uint8_t*>(rows.names.data()), rows.names.size()});

    for (const auto& [row, privateSize] : rows.privateSizes)
        s_.privateSizes.set(static_cast<NodeID>(base + static_cast<NodeID>(row)), privateSize);
    // Links were prepared in row order, so one cursor moving along with the rows finds them
    // without a search.
    std::size_t nextLink = 0;
    for (std::size_t r = 0; r < n; ++r) {
        const bool again = r < fileRows && anyDuplicate && duplicate[r];
        // The batch itself is not changed, so the duplicate flag has to be added again to match
        // what was written to the flags column.
        countRow(rows.type[r], again ? static_cast<std::uint8_t>(rows.flags[r] | ScanNodeFlags::hardLinkDuplicate)
                                     : rows.flags[r],
                 +1);
        // Folders have no size of their own and a repeated link was written with zero bytes, so
        // neither belongs in the size lists.
        if (r >= fileRows || again) continue;
        const auto id = static_cast<NodeID>(base + static_cast<NodeID>(r));
        noteSize(id, rows.type[r], rows.size[r]);
        while (nextLink < rows.links.size() && rows.links[nextLink].row < r) ++nextLink;
        const bool linked = nextLink < rows.links.size() && rows.links[nextLink].row == r;
        // Files with a link record are left out, as holdsOneLink would refuse them.
        if (!linked && rows.type[r] == ScanNodeType::file && rows.size[r] > 0)
            // A tree only ever appended to has no entry that went stale.
            s_.sizeDates.add(SizeDateIndex::keyOf(rows.size[r], rows.modified[r]), id, !appendedOnly_,
                             [this](std::uint64_t e) { return sizeDateStands(e); });
    }
    std::int64_t byteSum = 0;
    // Snapshots add their bytes here but are taken out of the file count below. Sums stop at the
    // largest value instead of wrapping round.
    for (std::size_t r = 0; r < fileRows; ++r)
        if (!anyDuplicate || !duplicate[r]) byteSum = saturatingAdd(byteSum, rows.size[r]);
    // Each subvolume's top folder starts a volume of its own.
    std::size_t nextSubvolume = 0;
    while (nextSubvolume < rows.subvolumes.size() && rows.subvolumes[nextSubvolume] < fileRows) ++nextSubvolume;
    // Subvolume rows ascend, and those of snapshots, which lie before the folders, were skipped
    // just above. So the cursor can be compared with each folder in turn.
    for (std::size_t i = 0; i < rows.folderRows; ++i) {
        std::uint16_t volume = volumeIndex;
        if (nextSubvolume < rows.subvolumes.size() && rows.subvolumes[nextSubvolume] == fileRows + i) {
            ++nextSubvolume;
            // Zero means that the next free index is not known yet. The search starts one below
            // firstSubvolumeIndex, so a tree with no higher volume hands out firstSubvolumeIndex
            // itself; otherwise numbering goes on after the highest in use.
            if (nextSubvolumeIndex_ == 0) {
                std::uint32_t highest = firstSubvolumeIndex - 1;
                s_.directoryFileIDs.forEach(
                    [&](NodeID, const DirectoryFileID& d) { highest = std::max<std::uint32_t>(highest, d.volume); });
                nextSubvolumeIndex_ = highest + 1;
            }
            // With every index taken (tens of thousands of subvolumes in one
            // map) the folder stays in its parent's volume.
            if (nextSubvolumeIndex_ <= std::numeric_limits<std::uint16_t>::max())
                volume = static_cast<std::uint16_t>(nextSubvolumeIndex_++);
        }
        s_.directoryFileIDs.set(static_cast<NodeID>(base + static_cast<NodeID>(fileRows + i)),
                                DirectoryFileID{volume, rows.folderFileID[i]});
    }
    std::vector<NodeID> toList;
    toList.reserve(rows.toList.size());
    for (const std::uint32_t folderRow : rows.toList)
        toList.push_back(static_cast<NodeID>(base + static_cast<NodeID>(fileRows + folderRow)));

    // Hooks the new rows into the tree once they are fully written.
    s_.firstChild.set(parentID, static_cast<NodeID>(base + static_cast<NodeID>(n) - 1));
    // A repeated hard link still counts as a file, although it adds no bytes.
    const auto fileSum = static_cast<std::uint32_t>(fileRows - rows.snapshotRows);
    if (byteSum > 0 || fileSum != 0) {
        const std::int64_t count = nodeCount();
        std::int64_t steps = 0;
        // Starts with the parent itself and goes up to the root, so every folder above the new
        // rows includes them. The step limit ends the climb in a damaged tree.
        for (NodeID p = parentID; p != noneID && inRange(p) && steps < count; ++steps) {
            const std::int32_t slot = slotOf(p);
            if (slot >= 0) {
                const auto at = static_cast<std::size_t>(slot);
                s_.folderTotal.mut(at) = saturatingAdd(s_.folderTotal[at], byteSum);
                s_.folderFileCount.mut(at) = saturatingAdd(s_.folderFileCount[at], fileSum);
            }
            p = s_.parent[p];
        }
    }
    // Replaces the count rather than adding to it: the parent waits for the folders of this
    // listing alone. replaceUnreadFolder has to put the old count back for that reason.
    if (parentSlot >= 0)
        setOutstanding(static_cast<std::size_t>(parentSlot), static_cast<std::int32_t>(toList.size()));
    return toList;
}

void ScanTree::reserveCapacity(std::int64_t nodes, std::int64_t nameBytes)
{
    // Chunked columns never move what they hold; reserving only sizes the
    // first chunk and the chunk lists, so growth stays near the real need.
    const auto need = static_cast<std::size_t>(nodeCount() + std::max<std::int64_t>(nodes, 0));
    // Grows to at least twice the old capacity, so many small listings do not each cause a
    // reservation.
    auto grow = [](auto& column, std::size_t want) {
        if (column.capacity() < want) column.reserve(std::max(want, column.capacity() * 2));
    };
    grow(s_.rawSize, need);
    grow(s_.parent, need);
    grow(s_.firstChild, need);
    grow(s_.nextSibling, need);
    grow(s_.type, need);
    grow(s_.flags, need);
    grow(s_.kind, need);
    grow(s_.modified, need);
    grow(s_.accessed, need);
    grow(s_.nameOffset, need + 1);
    // Folders are far fewer than nodes; their columns grow a chunk at a
    // time past the first.
    const std::size_t folderNeed = s_.folderSlots.folderCount() + static_cast<std::size_t>(std::max<std::int64_t>(nodes, 0));
    // Any of the new nodes could be a folder, so the folder columns are sized for all of them.
    grow(s_.folderTotal, folderNeed);
    grow(s_.folderFileCount, folderNeed);
    grow(s_.folderLastUse, folderNeed);
    grow(s_.folderOutstanding, folderNeed);
    if (s_.folderSlots.nodeCount() < need) s_.folderSlots.reserve(need);
    grow(s_.nameBytes, static_cast<std::size_t>(nameByteCount() + std::max<std::int64_t>(nameBytes, 0)));
}

// --- removal and moves ----------------------------------------------------------

void ScanTree::removeChildren(NodeID id)
{
    // Removes everything below a node but keeps the node, and lowers its totals and its ancestors'
    // by what went. Last use is not lowered, since a maximum cannot be undone by subtraction. Hard
    // link records of removed files stay, as do their keys in the index, so a later listing would
    // still see a repeat until the caller settles or forgets them.
    appendedOnly_ = false;
    if (!isLive(id)) return;
    const std::int64_t n = nodeCount();
    const NodeID first = s_.firstChild[id];
    s_.firstChild.set(id, noneID);

    std::vector<NodeID> stack;
    // Puts a whole sibling list on the stack before any of its nodes is handled, since handling a
    // node clears its sibling link.
    auto pushList = [&](NodeID head) {
        std::int64_t steps = 0;
        for (NodeID c = head; c != noneID && steps < n; ++steps) {
            if (!inRange(c)) break;
            stack.push_back(c);
            c = s_.nextSibling[c];
        }
    };
    pushList(first);

    std::int64_t removedBytes = 0;
    std::uint32_t removedFiles = 0;
    while (!stack.empty()) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!inRange(node)) continue;
        const std::uint8_t t = s_.type[node];
        // Only rows that were live add to the sums, so a node met twice in a damaged tree is
        // subtracted once.
        if (t != ScanNodeType::removed) {
            markRemoved(node);
            if (t == ScanNodeType::file) removedFiles = saturatingAdd(removedFiles, 1u);
            if (s_.rawSize[node] > 0) removedBytes = saturatingAdd(removedBytes, s_.rawSize[node]);
        }
        // The children must be read before the next line drops the head of their list.
        pushList(s_.firstChild[node]);
        s_.firstChild.set(node, noneID);
        s_.nextSibling.set(node, noneID);
        s_.parent.set(node, noneID);
    }

    if (removedBytes == 0 && removedFiles == 0) return;
    subtractFromAncestors(id, removedBytes, removedFiles);
}

// Lowers the node itself and all folders above it. Each figure stops at zero, so 8 files taken
// from a count of 5 leave 0 and not a huge unsigned number.
void ScanTree::subtractFromAncestors(NodeID from, std::int64_t bytes, std::uint32_t files)
{
    const std::int64_t n = nodeCount();
    std::int64_t steps = 0;
    for (NodeID p = from; p != noneID && inRange(p) && steps < n; ++steps) {
        const std::int32_t slot = slotOf(p);
        if (slot >= 0) {
            const auto at = static_cast<std::size_t>(slot);
            std::int64_t lowered;
            // An overflowing subtraction is treated like a negative result and gives zero.
            if (__builtin_sub_overflow(s_.folderTotal[at], bytes, &lowered)) lowered = 0;
            s_.folderTotal.set(at, std::max<std::int64_t>(lowered, 0));
            const std::uint32_t fc = s_.folderFileCount[at];
            s_.folderFileCount.set(at, fc >= files ? fc - files : 0);
        }
        p = s_.parent[p];
    }
}

// Removes a node together with everything below it; the root is refused. Ancestors' totals are not
// lowered here, unlike in removeChildren, so the caller has to recompute them.
void ScanTree::removeSubtree(NodeID id)
{
    appendedOnly_ = false;
    if (id == rootID || !isLive(id)) return;
    const std::int64_t n = nodeCount();
    // Done first, while the node still knows its parent; the loop below clears that link.
    unlinkFromParent(id);
    std::vector<NodeID> stack{id};
    while (!stack.empty()) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!inRange(node)) continue;
        if (s_.type[node] != ScanNodeType::removed) markRemoved(node);
        std::int64_t steps = 0;
        for (NodeID c = s_.firstChild[node]; c != noneID && steps < n; ++steps) {
            if (!inRange(c)) break;
            stack.push_back(c);
            c = s_.nextSibling[c];
        }
        s_.firstChild.set(node, noneID);
        s_.nextSibling.set(node, noneID);
        s_.parent.set(node, noneID);
    }
}

// Takes out a folder that could not be read and, if now is given, puts the entry in its place as a
// file under the same parent. Returns the new node, or nullopt if nothing was put in; the folder
// may have been removed all the same.
std::optional<NodeID> ScanTree::replaceUnreadFolder(NodeID folder, const DirectoryFileItem* now,
                                                    std::uint16_t volumeIndex)
{
    if (folder == rootID || !isLive(folder)) return std::nullopt;
    const NodeID parentID = s_.parent[folder];
    if (!isLive(parentID)) return std::nullopt;
    (void)completeDirectory(folder);
    // The folder was reported complete just before because that step climbs through its parent
    // link, which removal clears.
    removeSubtree(folder);
    if (!now) return std::nullopt;
    // The parent still waits for its other folders: appending a listing
    // would set its count to the new rows' folders (none).
    const std::int32_t slot = slotOf(parentID);
    // If the parent waited for 3 folders, the completion above lowered that to 2. Appending the
    // single file sets it to 0, and the saved 2 is written back afterwards.
    const std::int32_t waiting = slot >= 0 ? s_.folderOutstanding[static_cast<std::size_t>(slot)] : 0;
    PreparedRows rows;
    prepareRows({*now}, {}, rows);
    if (rows.rows() == 0) return std::nullopt;  // a name the tree cannot store
    (void)appendPrepared(rows, parentID, volumeIndex);
    if (slot >= 0) setOutstanding(static_cast<std::size_t>(slot), waiting);
    // The batch held one row, so the new node is the last one.
    return static_cast<NodeID>(nodeCount() - 1);
}

// Takes a node out of its parent's list without marking it removed. Totals are not adjusted.
void ScanTree::unlinkFromParent(NodeID id)
{
    appendedOnly_ = false;
    if (id == rootID || !inRange(id)) return;
    const NodeID p = s_.parent[id];
    if (!inRange(p)) return;
    const NodeID head = s_.firstChild[p];
    if (head == noneID) return;
    const NodeID after = s_.nextSibling[id];
    if (head == id) {
        s_.firstChild.set(p, after);
    } else {
        const std::int64_t n = nodeCount();
        std::int64_t steps = 0;
        NodeID prev = head;
        // The list is linked in one direction, so the node before this one has to be searched for
        // from the head, which costs time in a folder with many children.
        while (steps < n && inRange(prev) && s_.nextSibling[prev] != id && s_.nextSibling[prev] != noneID) {
            prev = s_.nextSibling[prev];
            ++steps;
        }
        // The search may also have ended at the end of the list or at the step limit; then the
        // list is left as it is.
        if (inRange(prev) && s_.nextSibling[prev] == id) s_.nextSibling.set(prev, after);
    }
    s_.nextSibling.set(id, noneID);
    s_.parent.set(id, noneID);
}

// Puts a node with its subtree at the head of another folder's list. Returns false and changes no
// links for the root, for a node that is not live, or for a move into itself. Totals on both sides
// stay as they were until recomputed. A child may now have a lower ID than its parent, which is
// why the appended-only flag falls.
bool ScanTree::moveNode(NodeID id, NodeID newParent)
{
    appendedOnly_ = false;
    if (id == rootID || !isLive(id) || !isLive(newParent)) return false;
    // A move under the node itself or its descendant would detach a cycle
    // from the root and lose the whole subtree.
    const std::int64_t n = nodeCount();
    std::int64_t steps = 0;
    // Starts at the new parent itself, so moving a node into itself is caught as well.
    for (NodeID p = newParent; p != noneID && inRange(p) && steps < n; ++steps) {
        if (p == id) return false;
        p = s_.parent[p];
    }
    unlinkFromParent(id);
    s_.parent.set(id, newParent);
    s_.nextSibling.set(id, s_.firstChild[newParent]);
    s_.firstChild.set(newParent, id);
    return true;
}

// Hands the whole child list of one folder to another that has none, keeping the order. Taking
// over from an ancestor is refused: the list would then contain the receiver or the branch that
// leads to it. The sums of both folders are left for the caller to recompute.
bool ScanTree::adoptChildren(NodeID from, NodeID to)
{
    if (from == to || !isLive(from) || !isLive(to) || s_.firstChild[to] != noneID) return false;
    const std::int64_t n = nodeCount();
    std::int64_t steps = 0;
    for (NodeID p = to; p != noneID && inRange(p) && steps < n; ++steps) {
        if (p == from) return false;
        p = s_.parent[p];
    }
    appendedOnly_ = false;
    steps = 0;
    // Only the parent links need changing one by one. The sibling links stay, and the list moves
    // as a whole when its head is set below.
    for (NodeID c = s_.firstChild[from]; c != noneID && steps < n; ++steps) {
        if (!inRange(c)) break;
        s_.parent.set(c, to);
        c = s_.nextSibling[c];
    }
    s_.firstChild.set(to, s_.firstChild[from]);
    s_.firstChild.set(from, noneID);
    return true;
}

// Reports that a folder and all below it are done, and returns the ancestors that became complete
// through it, nearest first. Say A waits for 2 folders and the root for A alone: the first report
// leaves 1 and returns nothing, the second brings A to 0, then the root, and returns both. The
// node passed in is not in the result.
std::vector<NodeID> ScanTree::completeDirectory(NodeID id)
{
    std::vector<NodeID> completed;
    if (!isLive(id)) return completed;
    const std::int64_t n = nodeCount();
    std::int64_t steps = 0;
    for (NodeID p = s_.parent[id]; p != noneID && inRange(p) && steps < n; ++steps) {
        const std::int32_t slot = slotOf(p);
        if (slot < 0) break;
        // A count already at zero stays there, and that folder is then treated as complete.
        const std::int32_t left = std::max(s_.folderOutstanding[static_cast<std::size_t>(slot)] - 1, 0);
        setOutstanding(static_cast<std::size_t>(slot), left);
        if (left > 0) break;
        completed.push_back(p);
        p = s_.parent[p];
    }
    return completed;
}

// Settles every hard link in the tree: one live link of each file carries the bytes, the others
// zero. Returns the parents whose totals no longer match their rows.
std::vector<NodeID> ScanTree::settleHardLinkOwners()
{
    if (s_.hardLinks.empty()) return {};
    std::vector<HardLinkLink> links;
    links.reserve(s_.hardLinks.size());
    s_.hardLinks.forEach([&](NodeID id, const HardLinkRecord& record) {
        if (isLive(id) && s_.type[id] == ScanNodeType::file) links.push_back({record.key(), id});
    });
    return settleLinks(links);
}

std::vector<NodeID> ScanTree::settleHardLinkOwners(const std::vector<HardLinkKey>& keys)
{
    if (s_.hardLinks.empty() || keys.empty()) return {};
    HardLinkIndex wanted;
    // The index serves as a plain set here, so the size in the record does not matter.
    for (const HardLinkKey& key : keys) wanted.insert({key.volumeIndex, key.fileID, 0});
    std::vector<HardLinkLink> links;
    s_.hardLinks.forEach([&](NodeID id, const HardLinkRecord& record) {
        if (wanted.contains(record.key()) && isLive(id) && s_.type[id] == ScanNodeType::file)
            links.push_back({record.key(), id});
    });
    return settleLinks(links);
}

// Collects the distinct hard link keys of the files at or below a node. It has to run before that
// subtree is removed, since removal changes the files' type and cuts their lists.
std::vector<HardLinkKey> ScanTree::hardLinkKeysIn(NodeID id) const
{
    std::vector<HardLinkKey> keys;
    if (s_.hardLinks.empty() || !inRange(id)) return keys;
    HardLinkIndex seen;
    const std::int64_t n = nodeCount();
    std::vector<NodeID> stack{id};
    std::int64_t visited = 0;
    // The visit count bounds the walk if damaged lists lead round in a circle.
    while (!stack.empty() && visited++ <= n) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!inRange(node)) continue;
        if (s_.type[node] == ScanNodeType::file) {
            if (const auto record = s_.hardLinks.get(node); record && seen.insert({record->volumeIndex, record->fileID, 0}))
                keys.push_back(record->key());
            continue;
        }
        std::int64_t steps = 0;
        for (NodeID c = s_.firstChild[node]; c != noneID && steps < n; ++steps) {
            if (!inRange(c)) break;
            stack.push_back(c);
            c = s_.nextSibling[c];
        }
    }
    return keys;
}

std::vector<std::pair<HardLinkKey, NodeID>> ScanTree::liveLinks(const std::vector<HardLinkKey>& keys) const
{
    std::vector<std::pair<HardLinkKey, NodeID>> out;
    if (s_.hardLinks.empty() || keys.empty()) return out;
    HardLinkIndex wanted;
    for (const HardLinkKey& key : keys) wanted.insert({key.volumeIndex, key.fileID, 0});
    s_.hardLinks.forEach([&](NodeID id, const HardLinkRecord& record) {
        if (isLive(id) && s_.type[id] == ScanNodeType::file && wanted.contains(record.key()))
            out.emplace_back(record.key(), id);
    });
    return out;
}

// Finds files without other links that have exactly this size and modification date. The index is
// just a first sieve: its entries may have gone stale, so each is compared again with the row.
std::vector<NodeID> ScanTree::singleLinkFiles(std::int64_t size, std::uint32_t modified) const
{
    std::vector<NodeID> out;
    if (size <= 0) return out;
    s_.sizeDates.forEachWithKey(SizeDateIndex::keyOf(size, modified), [&](NodeID id) {
        if (holdsOneLink(id) && s_.rawSize[id] == size && s_.modified[id] == modified) out.push_back(id);
    });
    // A file whose date changed and then changed back can have been noted twice under the same
    // key.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Gives live files a hard link record; other nodes are passed over. The records go in as one
// update instead of one by one. From then on these files no longer qualify for the size-date
// index.
void ScanTree::recordHardLinks(const std::vector<std::pair<NodeID, HardLinkRecord>>& links)
{
    std::vector<SparseNodeMap<HardLinkRecord>::Entry> sets;
    sets.reserve(links.size());
    for (const auto& [id, record] : links) {
        if (!isLive(id) || s_.type[id] != ScanNodeType::file) continue;
        sets.push_back({id, record});
        s_.hardLinkIndex.insert(record);
    }
    if (!sets.empty()) s_.hardLinks.update(std::move(sets), {});
}

// Makes the given files ordinary ones again by dropping their record and duplicate flag. Sizes are
// not touched, so a former duplicate stays at zero until its size is corrected. The keys in the
// index are a separate matter, for forgetHardLinkKeys.
void ScanTree::forgetHardLinks(const std::vector<NodeID>& files)
{
    std::vector<std::int32_t> erases;
    for (const NodeID id : files) {
        const auto record = inRange(id) ? s_.hardLinks.get(id) : std::nullopt;
        if (!record) continue;
        erases.push_back(id);
        writeFlags(id, static_cast<std::uint8_t>(s_.flags[id] & ~ScanNodeFlags::hardLinkDuplicate));
    }
    if (erases.empty()) return;
    s_.hardLinks.update({}, erases);
    // Has to follow the update: until the record is gone, holdsOneLink refuses the file and it
    // would be missing from the size-date index.
    for (const NodeID id : erases) noteSizeDate(id);
}

void ScanTree::forgetHardLinkKeys(const std::vector<HardLinkKey>& keys)
{
    // Once a key is gone, the next listing that shows this file counts it as a first link, with
    // its full size.
    for (const HardLinkKey& key : keys) s_.hardLinkIndex.erase(key);
}

// Picks one owner for each linked file and moves the bytes to it. The owner is the link with the
// smallest path in byte order, so the outcome does not depend on which folder was listed first.
// The caller passes live files only.
std::vector<NodeID> ScanTree::settleLinks(std::vector<HardLinkLink>& links)
{
    std::vector<NodeID> changedParents;
    using Link = HardLinkLink;
    // Sorting by key puts all links of one file side by side. The node as last criterion fixes
    // which link the path comparison starts with.
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) {
        if (a.key.volumeIndex != b.key.volumeIndex) return a.key.volumeIndex < b.key.volumeIndex;
        if (a.key.fileID != b.key.fileID) return a.key.fileID < b.key.fileID;
        return a.node < b.node;
    });

    std::string best;
    std::string candidate;
    for (std::size_t i = 0; i < links.size();) {
        std::size_t end = i + 1;
        while (end < links.size() && links[end].key == links[i].key) ++end;
        const std::size_t first = i;
        i = end;

        // The largest size found on links not flagged as duplicates: with 4096 on one and 8192 on
        // another, the owner gets 8192. It stays empty if all links are flagged, as when the
        // former owner was removed.
        std::optional<std::int64_t> carried;
        std::size_t carriers = 0;
        for (std::size_t k = first; k < end; ++k) {
            const NodeID id = links[k].node;
            if (ScanNodeFlags{s_.flags[id]}.contains(ScanNodeFlags::hardLinkDuplicate)) continue;
            ++carriers;
            carried = std::max(carried.value_or(0), s_.rawSize[id]);
        }
        // The common case: a file with one link in the tree that carries
        // its own bytes (its other links lie outside). Its record says the
        // bytes it carries now, as a scan's would.
        if (end - first == 1 && carriers == 1) {
            restateRecord(links[first].node, s_.rawSize[links[first].node]);
            continue;
        }

        // A single link that is flagged as a duplicate also comes here and becomes the owner.
        NodeID owner = links[first].node;
        if (end - first > 1) {
            best = path(owner, "").value_or(std::string());
            for (std::size_t k = first + 1; k < end; ++k) {
                candidate = path(links[k].node, "").value_or(std::string());
                if (candidate < best) {
                    std::swap(best, candidate);
                    owner = links[k].node;
                }
            }
        }
        // Without a carrier, the size comes from the record. If the owner with 4096 bytes was
        // removed and a flagged link with 0 remains, that link gets 4096 back and loses its flag.
        const std::int64_t bytes = carried ? *carried : s_.hardLinks.get(owner).value_or(HardLinkRecord{}).allocatedSize;
        for (std::size_t k = first; k < end; ++k) {
            const NodeID id = links[k].node;
            const bool owns = id == owner;
            const std::int64_t size = owns ? bytes : 0;
            const std::uint8_t flags = owns ? static_cast<std::uint8_t>(s_.flags[id] & ~ScanNodeFlags::hardLinkDuplicate)
                                            : static_cast<std::uint8_t>(s_.flags[id] | ScanNodeFlags::hardLinkDuplicate);
            // Done before the test for changes, so the record is brought up to date even where the
            // row already fits.
            restateRecord(id, bytes);
            if (s_.rawSize[id] == size && s_.flags[id] == flags) continue;
            s_.rawSize.set(id, size);
            noteSize(id, s_.type[id], size);
            writeFlags(id, flags);
            // Noted only for rows that changed, so settling a settled tree returns nothing and
            // costs no recomputation.
            changedParents.push_back(s_.parent[id]);
        }
    }
    std::sort(changedParents.begin(), changedParents.end());
    changedParents.erase(std::unique(changedParents.begin(), changedParents.end()), changedParents.end());
    return changedParents;
}

// Writes the size into both the node's record and the shared index, which have to agree: a later
// repeat copies its record from the index.
void ScanTree::restateRecord(NodeID id, std::int64_t bytes)
{
    const auto record = s_.hardLinks.get(id);
    if (!record || record->allocatedSize == bytes) return;
    s_.hardLinks.set(id, {record->volumeIndex, record->fileID, bytes});
    s_.hardLinkIndex.assign({record->volumeIndex, record->fileID, bytes});
}

void ScanTree::setOutstanding(std::size_t slot, std::int32_t count)
{
    const std::int32_t was = s_.folderOutstanding[slot];
    if (was == count) return;
    // waitingFolders counts the folders with a non-zero count, not the sum of the counts: 0 to 3
    // adds one, 3 to 2 changes nothing, 2 to 0 takes one away.
    s_.waitingFolders += (count != 0 ? 1 : 0) - (was != 0 ? 1 : 0);
    s_.folderOutstanding.set(slot, count);
}

void ScanTree::clearOutstanding()
{
    // With nobody waiting, the column holds zeros already and need not be written.
    if (s_.waitingFolders == 0) return;
    s_.folderOutstanding.fill(0);
    s_.waitingFolders = 0;
}

void ScanTree::clearOutstanding(const std::vector<NodeID>& folders)
{
    // Clears the folders known to wait one by one. If they were all there were, the call at the
    // end finds none waiting and does not fill the whole column.
    for (const NodeID id : folders) {
        if (!inRange(id)) continue;
        const std::int32_t slot = slotOf(id);
        if (slot >= 0) setOutstanding(static_cast<std::size_t>(slot), 0);
    }
    clearOutstanding();
}

// Overwrites the sizes of files and snapshots; other types and IDs out of range are passed over.
// Folder totals are not adjusted, so they have to be recomputed afterwards.
void ScanTree::applySizeCorrections(const std::vector<std::pair<NodeID, std::int64_t>>& sizes)
{
    appendedOnly_ = false;
    for (const auto& [id, size] : sizes)
        if (inRange(id) && isSizedItemType(s_.type[id])) {
            const bool changed = s_.rawSize[id] != size;
            s_.rawSize.set(id, size);
            noteSize(id, s_.type[id], size);
            if (changed) noteSizeDate(id);
        }
}

// Only the modification date is part of the size-date key, so a new access date needs no new
// entry. Folders' last use is not refreshed.
void ScanTree::setDates(NodeID id, std::uint32_t modified, std::uint32_t accessed)
{
    if (!inRange(id)) return;
    if (s_.modified[id] != modified) {
        s_.modified.set(id, modified);
        noteSizeDate(id);
    }
    if (s_.accessed[id] != accessed) s_.accessed.set(id, accessed);
}

void ScanTree::insertFlags(NodeID id, std::uint8_t bits)
{
    // Adds bits to those already set, while setFlags replaces them all. Both go through writeFlags
    // to keep the counts right.
    if (inRange(id)) writeFlags(id, static_cast<std::uint8_t>(s_.flags[id] | bits));
}

void ScanTree::setFlags(NodeID id, std::uint8_t bits)
{
    if (inRange(id)) writeFlags(id, bits);
}

// The vector has one entry for each node, not for each folder; entries at other nodes are ignored.
void ScanTree::replaceTotals(const std::vector<std::int64_t>& total)
{
    if (total.size() != s_.rawSize.size()) throw std::invalid_argument("total column length");
    // Called once up front, so that each uncheckedMut in the loop can write in place.
    s_.folderTotal.makeUnique();
    forEachFolder([&](NodeID id, std::size_t slot) { s_.folderTotal.uncheckedMut(slot) = total[static_cast<std::size_t>(id)]; });
}

void ScanTree::replaceLastUse(const std::vector<std::uint32_t>& lastUse)
{
    if (lastUse.size() != s_.rawSize.size()) throw std::invalid_argument("lastUse column length");
    s_.folderLastUse.makeUnique();
    forEachFolder([&](NodeID id, std::size_t slot) { s_.folderLastUse.uncheckedMut(slot) = lastUse[static_cast<std::size_t>(id)]; });
}

// Replaces the lookup by key alone; the records held at the nodes stay as they are.
void ScanTree::replaceHardLinkIndex(const std::vector<HardLinkRecord>& records)
{
    s_.hardLinkIndex.clear();
    for (const auto& r : records) s_.hardLinkIndex.insert(r);
}

void ScanTree::replaceDirectoryFileIDs(std::vector<std::pair<NodeID, DirectoryFileID>> entries)
{
    std::vector<SparseNodeMap<DirectoryFileID>::Entry> e;
    e.reserve(entries.size());
    for (const auto& [id, v] : entries) e.push_back({id, v});
    s_.directoryFileIDs = SparseNodeMap<DirectoryFileID>::fromEntries(std::move(e));
    // The volumes in use may have changed, so the next subvolume has to search for the highest
    // index again.
    nextSubvolumeIndex_ = 0;
}

void ScanTree::replacePrivateSizes(std::vector<std::pair<NodeID, std::int64_t>> entries)
{
    std::vector<SparseNodeMap<std::int64_t>::Entry> e;
    e.reserve(entries.size());
    for (const auto& [id, v] : entries) e.push_back({id, v});
    s_.privateSizes = SparseNodeMap<std::int64_t>::fromEntries(std::move(e));
}

// --- whole-tree passes ------------------------------------------------------------

void ScanTree::resetFolderSums()
{
    // Prepares the folder columns for a pass that adds children in. Last use starts from the
    // folder's own dates, so an empty folder still has one.
    s_.folderTotal.makeUnique();
    s_.folderFileCount.makeUnique();
    s_.folderLastUse.makeUnique();
    forEachFolder([&](NodeID id, std::size_t slot) {
        s_.folderTotal.uncheckedMut(slot) = 0;
        s_.folderFileCount.uncheckedMut(slot) = 0;
        s_.folderLastUse.uncheckedMut(slot) = std::max(s_.modified[id], s_.accessed[id]);
    });
}

// Says what a node adds to its parent. A folder gives its own sums, which must be finished by
// then. A file counts as one, a snapshot gives bytes but no file, and a removed node without a
// slot gives nothing.
std::optional<ScanTree::Sums> ScanTree::sumsOf(NodeID id, std::int32_t slot) const
{
    if (slot >= 0) {
        const auto at = static_cast<std::size_t>(slot);
        return Sums{s_.folderTotal[at], s_.folderFileCount[at], s_.folderLastUse[at]};
    }
    if (s_.type[id] == ScanNodeType::file) return Sums{s_.rawSize[id], 1, std::max(s_.modified[id], s_.accessed[id])};
    if (s_.type[id] == ScanNodeType::snapshot) return Sums{s_.rawSize[id], 0, std::max(s_.modified[id], s_.accessed[id])};
    return std::nullopt;
}

// Writes through uncheckedMut, so the caller must have called makeUnique on the three columns
// first.
void ScanTree::addIntoFolder(std::size_t folderSlot, const Sums& sums)
{
    std::int64_t& total = s_.folderTotal.uncheckedMut(folderSlot);
    total = saturatingAdd(total, sums.bytes);
    std::uint32_t& count = s_.folderFileCount.uncheckedMut(folderSlot);
    count = saturatingAdd(count, sums.files);
    std::uint32_t& last = s_.folderLastUse.uncheckedMut(folderSlot);
    last = std::max(last, sums.use);
}

void ScanTree::addIntoFolder(std::size_t folderSlot, NodeID child)
{
    if (const auto sums = sumsOf(child, slotOf(child))) addIntoFolder(folderSlot, *sums);
}

// Sums the tree in one pass over the rows without following any lists. It holds only while rows
// have just been appended.
void ScanTree::recomputeAppendedTotals()
{
    resetFolderSums();
    // A child's identifier is above its parent's, so going down from the
    // last node finishes every child before its parent. Going down, the
    // folders' slots come down one by one too.
    const auto n = static_cast<std::size_t>(nodeCount());
    // Starts one past the last slot and is lowered at each folder met, which replaces a lookup for
    // every folder.
    std::size_t folderSlot = s_.folderSlots.folderCount();
    // Siblings lie side by side, so the parent's slot is mostly the last one.
    NodeID lastParent = noneID;
    std::int32_t lastSlot = -1;
    std::uint64_t bits = 0;
    // Runs from n - 1 down to 1. The root is left out because it has no parent to add to.
    for (std::size_t c = n; c-- > 1;) {
        // Loads the folder bits of 64 rows at a time, at the first row visited and whenever a new
        // block is entered from above. With 130 rows, blocks are loaded at rows 129, 127 and 63.
        if (c == n - 1 || (c & 63) == 63) bits = s_.folderSlots.blockBits(c >> 6);
        std::int32_t childSlot = -1;
        // Must happen for every folder bit, before any of the skips below, or all slots further
        // down would be off by one.
        if ((bits >> (c & 63)) & 1u) childSlot = static_cast<std::int32_t>(--folderSlot);
        const auto sums = sumsOf(static_cast<NodeID>(c), childSlot);
        if (!sums) continue;
        const NodeID p = s_.parent[c];
        if (p == noneID) continue;
        if (p != lastParent) {
            lastParent = p;
            lastSlot = slotOf(p);
        }
        if (lastSlot >= 0) addIntoFolder(static_cast<std::size_t>(lastSlot), *sums);
    }
}

// Recomputes the sums of all folders reachable from the root. An appended-only tree takes the
// quick pass; any other is walked through its lists, since moves may have put children before
// their parents.
void ScanTree::recomputeTotals()
{
    if (isEmpty()) return;
    if (appendedOnly_) {
        recomputeAppendedTotals();
        return;
    }
    const std::int64_t n = nodeCount();

    // Live nodes reachable from the root in preorder, each with the node
    // through whose list it was reached. A node reached twice (only in a
    // damaged tree) is taken once, so a cycle cannot loop.
    struct Visit {
        NodeID node;
        NodeID via;
    };
    std::vector<Visit> order;
    // Holds the visiting order for the backward pass, so the lists are walked once.
    order.reserve(static_cast<std::size_t>(liveCount() > 0 ? liveCount() : 1));
    std::vector<std::uint64_t> seen(static_cast<std::size_t>((n + 63) / 64), 0);
    std::vector<Visit> stack;
    stack.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    stack.push_back({rootID, noneID});

    s_.folderTotal.makeUnique();
    s_.folderFileCount.makeUnique();
    s_.folderLastUse.makeUnique();

    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        if (!inRange(v.node)) continue;
        const std::uint8_t t = s_.type[v.node];
        if (t == ScanNodeType::removed) continue;
        auto& word = seen[static_cast<std::size_t>(v.node) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (v.node & 63);
        if (word & bit) continue;
        word |= bit;
        order.push_back(v);

        const std::int32_t slot = slotOf(v.node);
        if (slot >= 0) {
            const auto at = static_cast<std::size_t>(slot);
            s_.folderTotal.uncheckedMut(at) = 0;
            s_.folderFileCount.uncheckedMut(at) = 0;
            // Seeded like in resetFolderSums, but just for folders that are reached.
            s_.folderLastUse.uncheckedMut(at) = std::max(s_.modified[v.node], s_.accessed[v.node]);
        }
        forEachListed(v.node, [&](NodeID c) {
            if (s_.type[c] != ScanNodeType::removed) stack.push_back({c, v.node});
        });
    }

    // Children come after their parent in preorder, so walking backwards
    // finishes every child before its parent.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // Adds to the node whose list led here, not to the parent column, so each node counts in
        // exactly one folder.
        const NodeID p = it->via;
        if (p == noneID) continue;
        const std::int32_t slot = slotOf(p);
        if (slot >= 0) addIntoFolder(static_cast<std::size_t>(slot), it->node);
    }
}

// Recomputes the given folders and all their ancestors from their direct children. Subfolders
// outside that set are read as they stand, so their sums must already be right.
void ScanTree::recomputeTotals(const std::vector<NodeID>& folders)
{
    if (isEmpty() || folders.empty()) return;
    const std::int64_t n = nodeCount();
    // The folders and their ancestors, each once, with its depth. A set of
    // what was met, not a mark per node: a batch of a few folders in a map
    // of millions costs what the few and their ancestors cost.
    std::vector<std::pair<std::int64_t, NodeID>> work;
    std::unordered_set<NodeID> seen;
    seen.reserve(folders.size() * 4);
    std::vector<NodeID> chain;
    for (const NodeID start : folders) {
        chain.clear();
        std::int64_t steps = 0;
        for (NodeID p = start; p != noneID && inRange(p) && steps <= n; ++steps) {
            // A node met before had its ancestors collected at that time, so the climb can stop.
            if (!seen.insert(p).second) break;
            chain.push_back(p);
            p = s_.parent[p];
        }
        for (const NodeID p : chain) {
            // Depth is the number of nodes above, counted up to the root, which has 0.
            if (!isLive(p) || slotOf(p) < 0) continue;
            std::int64_t depth = 0;
            steps = 0;
            for (NodeID a = s_.parent[p]; a != noneID && inRange(a) && steps <= n; ++steps, a = s_.parent[a]) ++depth;
            work.emplace_back(depth, p);
        }
    }
    // Deepest first: for a folder A in B below the root, the depths are 2, 1 and 0, so A is
    // finished before B reads it, and B before the root does.
    std::sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    for (const auto& [depth, folder] : work) {
        std::int64_t total = 0;
        std::uint32_t files = 0;
        std::uint32_t use = std::max(s_.modified[folder], s_.accessed[folder]);
        // Starts from nothing and adds up the direct children, so earlier errors in these folders'
        // sums do not carry over.
        forEachListed(folder, [&](NodeID c) {
            if (s_.type[c] == ScanNodeType::removed) return;
            total = saturatingAdd(total, s_.total(c));
            files = saturatingAdd(files, s_.fileCount(c));
            use = std::max(use, s_.lastUse(c));
        });
        const auto at = static_cast<std::size_t>(slotOf(folder));
        s_.folderTotal.set(at, total);
        s_.folderFileCount.set(at, files);
        s_.folderLastUse.set(at, use);
    }
}

// Copies the live, reachable nodes into a new tree without tombstones. IDs are given out anew in
// preorder, so IDs held by a caller do not apply to the copy. Children again come after their
// parents, which lets the copy count as appended-only. Sums are copied, not recomputed.
ScanTree ScanTree::compacted() const
{
    if (isEmpty()) return ScanTree(1024);
    const std::int64_t n = nodeCount();

    // Preorder in list order; each node remembers the node whose list it
    // was reached through, which becomes its parent in the copy.
    std::vector<NodeID> newID(static_cast<std::size_t>(n), noneID);
    std::vector<NodeID> order;
    std::vector<NodeID> via;
    order.reserve(static_cast<std::size_t>(std::max<std::int64_t>(liveCount(), 1)));
    via.reserve(order.capacity());
    std::vector<std::pair<NodeID, NodeID>> stack{{rootID, noneID}};
    std::vector<NodeID> kids;
    while (!stack.empty()) {
        const auto [node, from] = stack.back();
        stack.pop_back();
        // newID also serves as the mark of a visit, so a node reached through two lists is copied
        // once.
        if (!isLive(node) || newID[node] != noneID) continue;
        newID[node] = static_cast<NodeID>(order.size());
        order.push_back(node);
        via.push_back(from);
        kids.clear();
        forEachListed(node, [&](NodeID c) {
            if (s_.type[c] != ScanNodeType::removed) kids.push_back(c);
        });
        // Pushed backwards, so that the first child in the list comes off the stack first and gets
        // the lowest ID.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, node);
    }
    if (order.empty()) return ScanTree(1024);

    ScanTree out(static_cast<std::int64_t>(order.size()));
    ScanTreeStorage& o = out.s_;
    auto emptyColumns = [&]() {
        o.rawSize.clear();
        o.parent.clear();
        o.firstChild.clear();
        o.nextSibling.clear();
        o.type.clear();
        o.flags.clear();
        o.kind.clear();
        o.modified.clear();
        o.accessed.clear();
        o.nameOffset.clear();
        o.nameBytes.clear();
        o.folderSlots.clear();
        o.folderTotal.clear();
        o.folderFileCount.clear();
        o.folderLastUse.clear();
        o.folderOutstanding.clear();
    };
    // The constructor has already written a root row; it is cleared away because the old root is
    // copied as row 0 like any other node.
    emptyColumns();
    const std::size_t count = order.size();
    for (auto* column : {&o.parent, &o.firstChild, &o.nextSibling}) column->reserve(count);
    o.folderSlots.reserve(count);
    o.nameOffset.reserve(count + 1);
    o.nameOffset.push_back(0);

    std::string scratch;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const NodeID old = order[k];
        const NodeID fresh = static_cast<NodeID>(o.rawSize.size());
        o.rawSize.push_back(s_.rawSize[old]);
        // The parent was visited earlier, so its new ID is known by now.
        o.parent.push_back(via[k] == noneID ? noneID : newID[via[k]]);
        o.firstChild.push_back(noneID);
        o.nextSibling.push_back(noneID);
        o.type.push_back(s_.type[old]);
        o.flags.push_back(s_.flags[old]);
        o.kind.push_back(s_.kind[old]);
        o.modified.push_back(s_.modified[old]);
        o.accessed.push_back(s_.accessed[old]);
        const std::string_view nm = nameView(old, scratch);
        o.nameBytes.appendSpan({reinterpret_cast<const std::uint8_t*>(nm.data()), nm.size()});
        o.nameOffset.push_back(static_cast<std::uint32_t>(o.nameBytes.size()));
        const std::int32_t slot = slotOf(old);
        // The slot map and the folder columns are filled together, so the copy's slots count just
        // the folders that were kept.
        o.folderSlots.append(1, slot >= 0);
        if (slot >= 0) {
            const auto at = static_cast<std::size_t>(slot);
            o.folderTotal.push_back(s_.folderTotal[at]);
            o.folderFileCount.push_back(s_.folderFileCount[at]);
            o.folderLastUse.push_back(s_.folderLastUse[at]);
            // Nothing is being listed in the copy, so no folder waits.
            o.folderOutstanding.push_back(0);
        }
        if (auto link = s_.hardLinks.get(old)) {
            o.hardLinks.set(fresh, *link);
            o.hardLinkIndex.insert(*link);
        }
        if (auto dir = s_.directoryFileIDs.get(old)) o.directoryFileIDs.set(fresh, *dir);
    }

    // Relink in the old list order.
    for (const NodeID old : order) {
        // Appends at the tail, since putting each child at the head would turn the order round.
        NodeID prev = noneID;
        forEachListed(old, [&](NodeID c) {
            if (s_.type[c] == ScanNodeType::removed || newID[c] == noneID) return;
            if (o.parent[newID[c]] != newID[old]) return;  // reached through another list
            if (prev == noneID) o.firstChild.set(newID[old], newID[c]);
            else o.nextSibling.set(prev, newID[c]);
            prev = newID[c];
        });
    }
    // Comes last because it needs the finished rows and hard link records. It also replaces the
    // counts left over from the constructor's root row.
    out.recountRows();
    return out;
}

// Checks that links and name offsets point inside the tree and that the root has no parent, size
// or name. It does not look for cycles or for nodes listed twice; the walks guard against those
// themselves.
bool ScanTree::isStructurallyValid() const
{
    if (isEmpty()) return false;
    const std::int64_t n = nodeCount();
    if (s_.nameOffset.size() != static_cast<std::size_t>(n) + 1) return false;
    if (s_.parent[0] != noneID || s_.rawSize[0] != 0) return false;
    if (s_.nameOffset[0] != 0 || s_.nameOffset[1] != 0) return false;
    auto linkOK = [&](NodeID v) { return v == noneID || inRange(v); };
    if (!linkOK(s_.firstChild[0]) || !linkOK(s_.nextSibling[0])) return false;
    const std::size_t nameLength = s_.nameBytes.size();
    for (NodeID i = 1; i < n; ++i) {
        if (!linkOK(s_.parent[i]) || !linkOK(s_.firstChild[i]) || !linkOK(s_.nextSibling[i])) return false;
        const std::uint32_t start = s_.nameOffset[i];
        const std::uint32_t end = s_.nameOffset[static_cast<std::size_t>(i) + 1];
        if (end < start || end > nameLength) return false;
    }
    return true;
}

// Returns one bit for each node, set if the node is live and can be reached from the root. Node 70
// is bit 6 of word 1; 130 nodes take 3 words.
std::vector<std::uint64_t> ScanTree::reachableSet() const
{
    const std::int64_t n = nodeCount();
    std::vector<std::uint64_t> bits(static_cast<std::size_t>((n + 63) / 64), 0);
    if (isEmpty()) return bits;
    std::vector<NodeID> stack;
    stack.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    stack.push_back(rootID);
    while (!stack.empty()) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!isLive(node)) continue;
        auto& word = bits[static_cast<std::size_t>(node) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (node & 63);
        // A set bit means that the node was expanded already, which also ends a walk round a
        // cycle.
        if (word & bit) continue;
        word |= bit;
        forEachListed(node, [&](NodeID c) {
            if (s_.type[c] != ScanNodeType::removed) stack.push_back(c);
        });
    }
    return bits;
}

// Visits a node before its children, and siblings in list order. When the visitor returns false,
// the whole walk ends, not just that branch. The marks are sized once at the start, so the visitor
// must not append nodes.
void ScanTree::walkPreorder(NodeID start, const std::function<bool(NodeID)>& visitor) const
{
    if (!isLive(start)) return;
    const std::int64_t n = nodeCount();
    // Visited marks keep a damaged tree (a cycle in its lists) from looping.
    std::vector<std::uint64_t> seen(static_cast<std::size_t>((n + 63) / 64), 0);
    std::vector<NodeID> stack;
    stack.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)));
    stack.push_back(start);
    std::vector<NodeID> kids;
    while (!stack.empty()) {
        const NodeID node = stack.back();
        stack.pop_back();
        if (!isLive(node)) continue;
        auto& word = seen[static_cast<std::size_t>(node) >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (node & 63);
        if (word & bit) continue;
        word |= bit;
        if (!visitor(node)) return;
        kids.clear();
        forEachListed(node, [&](NodeID c) {
            if (s_.type[c] != ScanNodeType::removed) kids.push_back(c);
        });
        // The stack hands out the last push first, hence the reverse order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
}

}  // namespace brackwyn
