#include "scan/tree/TreeFilterQuery.h"

#include "model/LowercaseText.h"
#include "scan/tree/TreeProjector.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace brackwyn {

namespace TreeFilterQuery {

namespace {

// FNV-1a over the bytes with ASCII capitals folded, the hash the highlight
// rules use for names and extensions.
constexpr std::uint64_t foldedHash(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b >= 'A' && b <= 'Z') b |= 0x20;
        hash = (hash ^ b) * 0x100000001b3ULL;
    }
    return hash;
}

using PackageHashes = std::array<std::uint64_t, DiskNode::packageExtensions.size()>;

constexpr PackageHashes packageHashes = [] {
    PackageHashes hashes{};
    for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = foldedHash(DiskNode::packageExtensions[i]);
    std::ranges::sort(hashes);
    return hashes;
}();

// A package folder by its name's bytes: the extension after the last "."
// (none when that dot starts or ends the name) is hashed first, and text is
// built only for the few names whose hash is a package extension's.
bool isPackageByName(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    if (!std::ranges::binary_search(packageHashes, foldedHash(name.substr(dot + 1)))) return false;
    return DiskNode::isPackageName(name);
}

bool isASCII(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

constexpr unsigned char foldASCII(unsigned char b) { return (b >= 'A' && b <= 'Z') ? (b | 0x20) : b; }

// `query` is lower-case ASCII; the name's bytes are compared with A-Z folded.
bool asciiFoldedContains(std::string_view name, std::string_view query)
{
    if (query.size() > name.size()) return false;
    const auto first = static_cast<unsigned char>(query.front());
    const std::size_t last = name.size() - query.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (foldASCII(static_cast<unsigned char>(name[i])) != first) continue;
        std::size_t k = 1;
        while (k < query.size() &&
               foldASCII(static_cast<unsigned char>(name[i + k])) == static_cast<unsigned char>(query[k]))
            ++k;
        if (k == query.size()) return true;
    }
    return false;
}

using platform::saturatingAdd;

std::uint32_t secondsOf(Date now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < 0) return 0;
    if (seconds > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(seconds);
}

// The bounded list of the largest matches. Its front is the worst kept
// match: the smallest, and of equal sizes the one met last, so a later match
// of the same size never displaces an earlier one.
class BestMatches {
public:
    explicit BestMatches(std::size_t limit) : limit_(limit) { entries_.reserve(std::min<std::size_t>(limit + 1, 4096)); }

    bool wants(std::int64_t size) const { return entries_.size() < limit_ || entries_.front().size < size; }

    void place(std::int64_t size, DiskNode node)
    {
        Entry entry{size, met_++, std::move(node)};
        if (entries_.size() < limit_) {
            entries_.push_back(std::move(entry));
            std::ranges::push_heap(entries_, better);
        } else {
            std::ranges::pop_heap(entries_, better);
            entries_.back() = std::move(entry);
            std::ranges::push_heap(entries_, better);
        }
    }

    // Largest first; equal sizes by path.
    std::vector<DiskNode> sorted() &&
    {
        std::ranges::sort(entries_, [](const Entry& a, const Entry& b) {
            if (a.size != b.size) return a.size > b.size;
            return a.node.path() < b.node.path();
        });
        std::vector<DiskNode> out;
        out.reserve(entries_.size());
        for (Entry& entry : entries_) out.push_back(std::move(entry.node));
        return out;
    }

private:
    struct Entry {
        std::int64_t size;
        std::uint64_t order;
        DiskNode node;
    };
    static bool better(const Entry& a, const Entry& b)
    {
        return a.size != b.size ? a.size > b.size : a.order < b.order;
    }

    std::size_t limit_;
    std::uint64_t met_ = 0;
    std::vector<Entry> entries_;
};

// Resolves many full paths of the candidate walk. ScanTree::nodeID scans
// every child list along a path, which is slow when thousands of candidates
// sit in folders of thousands of items. Here the folder part of each path is
// looked up among folders already resolved, and a wide folder searched again
// and again has its children entered in one hash table keyed by (folder,
// name hash), so each later path through it costs one probe and one name
// comparison. The tables live for one query only.
// The answers are those of ScanTree::nodeID: exact name bytes, the first live
// child of a name in list order, empty components skipped.
class PathResolver {
public:
    PathResolver(const ScanTree& tree, std::string root)
        : tree_(tree), c_(tree.columns()), root_(std::move(root)), n_(tree.nodeCount())
    {
    }

    std::optional<NodeID> resolve(std::string_view path)
    {
        if (path.empty()) return rootID;
        std::string_view relative = path;
        if (path.front() == '/') {
            // ScanTree::normalizePath without the copy.
            std::string_view normalized = path;
            while (normalized.size() >= 2 && normalized.back() == '/') normalized.remove_suffix(1);
            if (normalized == root_) return rootID;
            if (root_ == "/") {
                relative = normalized.substr(1);
            } else {
                if (normalized.size() <= root_.size() || !normalized.starts_with(root_) ||
                    normalized[root_.size()] != '/')
                    return std::nullopt;
                relative = normalized.substr(root_.size() + 1);
            }
        }
        // Trailing separators end the walk without naming anything.
        while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);

        const std::size_t slash = relative.rfind('/');
        if (slash == std::string_view::npos) {
            if (relative.empty()) return rootID;
            return childNamed(rootID, relative);
        }
        const std::string_view folderPart = relative.substr(0, slash);
        const std::uint64_t hash = foldedHash(folderPart) | 1;  // 0 marks an empty slot
        std::size_t i = hash & folderMask_;
        if (!folderSlots_.empty()) {
            for (; folderSlots_[i].hash != 0; i = (i + 1) & folderMask_) {
                const FolderSlot& slot = folderSlots_[i];
                if (slot.hash == hash && std::string_view(folderText_).substr(slot.offset, slot.length) == folderPart)
                    break;
            }
        }
        NodeID folder = noneID;
        if (!folderSlots_.empty() && folderSlots_[i].hash != 0) {
            folder = folderSlots_[i].folder;
        } else {
            // Unknown folders are remembered too: their candidates all miss.
            folder = walk(folderPart).value_or(noneID);
            rememberFolder(hash, folderPart, folder);
        }
        if (folder == noneID) return std::nullopt;
        return childNamed(folder, relative.substr(slash + 1));
    }

private:
    struct Slot {
        std::uint64_t key = 0;  // 0: empty
        NodeID node = noneID;
    };
    // A resolved folder part of a path; its text lies in folderText_, so
    // the whole cache is three allocations however many folders it holds.
    struct FolderSlot {
        std::uint64_t hash = 0;  // 0: empty
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        NodeID folder = noneID;
    };

    void rememberFolder(std::uint64_t hash, std::string_view text, NodeID folder)
    {
        if ((folderCount_ + 1) * 2 > folderSlots_.size()) {
            std::vector<FolderSlot> old = std::move(folderSlots_);
            folderSlots_.assign(std::max<std::size_t>(256, old.size() * 2), FolderSlot{});
            folderMask_ = folderSlots_.size() - 1;
            for (const FolderSlot& slot : old) {
                if (slot.hash == 0) continue;
                std::size_t i = slot.hash & folderMask_;
                while (folderSlots_[i].hash != 0) i = (i + 1) & folderMask_;
                folderSlots_[i] = slot;
            }
        }
        if (folderText_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) return;  // not cached
        std::size_t i = hash & folderMask_;
        while (folderSlots_[i].hash != 0) i = (i + 1) & folderMask_;
        folderSlots_[i] = {hash, static_cast<std::uint32_t>(folderText_.size()), static_cast<std::uint32_t>(text.size()),
                           folder};
        folderText_.append(text);
        ++folderCount_;
    }

    // Folders with this many children or fewer are always scanned.
    static constexpr std::int64_t narrowFolder = 32;
    static constexpr std::uint8_t lookupsBeforeIndex = 8;
    static constexpr std::uint8_t indexed = 254;
    static constexpr std::uint8_t narrow = 255;

    static std::uint64_t keyOf(NodeID folder, std::uint64_t nameHash)
    {
        std::uint64_t x = nameHash ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(folder)) * 0x9e3779b97f4a7c15ULL);
        x ^= x >> 29;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 32;
        return x == 0 ? 1 : x;
    }

    std::optional<NodeID> walk(std::string_view relative)
    {
        NodeID current = rootID;
        std::size_t pos = 0;
        while (pos <= relative.size()) {
            const std::size_t slash = relative.find('/', pos);
            const std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
            const std::string_view component = relative.substr(pos, end - pos);
            pos = end + 1;
            if (!component.empty()) {
                const auto child = childNamed(current, component);
                if (!child) return std::nullopt;
                current = *child;
            }
            if (slash == std::string_view::npos) break;
        }
        return current;
    }

    std::optional<NodeID> childNamed(NodeID folder, std::string_view name)
    {
        if (lookups_.empty()) lookups_.assign(static_cast<std::size_t>(n_), 0);
        std::uint8_t& seen = lookups_[static_cast<std::size_t>(folder)];
        // Scanning a child list a few times costs less than entering it in
        // the table, so a folder is entered only on its 8th lookup.
        if (seen < lookupsBeforeIndex) {
            if (++seen == lookupsBeforeIndex) seen = index(folder) ? indexed : narrow;
        }
        if (seen == indexed) {
            const std::uint64_t key = keyOf(folder, foldedHash(name));
            for (std::size_t i = key & mask_;; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.key == 0) return std::nullopt;
                if (slot.key == key && c_.parent[slot.node] == folder && tree_.nameView(slot.node, scratch_) == name)
                    return slot.node;
            }
        }
        const auto length = static_cast<std::uint32_t>(name.size());
        const std::size_t nameLimit = c_.nameBytes.size();
        std::int64_t steps = 0;
        for (NodeID c = c_.firstChild[folder]; c != noneID && steps < n_; ++steps) {
            if (c < 0 || c >= n_) return std::nullopt;
            // The length from the offsets first: names of another length are
            // passed without touching their bytes.
            const std::uint32_t start = c_.nameOffset[c];
            const std::uint32_t end = c_.nameOffset[static_cast<std::size_t>(c) + 1];
            if (end >= start && end - start == length && end <= nameLimit &&
                c_.type[c] != ScanNodeType::removed) {
                const auto bytes = c_.nameBytes.contiguous(start, length);
                if (bytes.size() == length) {
                    // Names of one folder mostly differ at their ends
                    // (numbers, extensions): look there before the rest.
                    if (length >= 8) {
                        std::uint64_t a = 0;
                        std::uint64_t b = 0;
                        std::memcpy(&a, bytes.data() + length - 8, 8);
                        std::memcpy(&b, name.data() + length - 8, 8);
                        if (a != b) {
                            c = c_.nextSibling[c];
                            continue;
                        }
                    }
                    if (std::memcmp(bytes.data(), name.data(), length) == 0) return c;
                } else if (tree_.nameView(c, scratch_) == name) {
                    return c;
                }
            }
            c = c_.nextSibling[c];
        }
        return std::nullopt;
    }

    // Enters a folder's live children in the table. False for a narrow
    // folder, which stays scanned.
    bool index(NodeID folder)
    {
        std::int64_t length = 0;
        for (NodeID c = c_.firstChild[folder]; c != noneID && length <= narrowFolder && c >= 0 && c < n_;
             c = c_.nextSibling[c])
            ++length;
        if (length <= narrowFolder) return false;
        std::int64_t steps = 0;
        for (NodeID c = c_.firstChild[folder]; c != noneID && steps < n_; ++steps) {
            if (c < 0 || c >= n_) break;
            if (c_.type[c] != ScanNodeType::removed) insert(folder, c);
            c = c_.nextSibling[c];
        }
        return true;
    }

    // One entry per name of a folder: of two live children with the same
    // name (only a damaged tree has them) the first in list order stays, as
    // in a linear lookup.
    void insert(NodeID folder, NodeID node)
    {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const std::string name(tree_.nameView(node, scratch_));
        const std::uint64_t key = keyOf(folder, foldedHash(name));
        std::size_t i = key & mask_;
        for (; slots_[i].key != 0; i = (i + 1) & mask_) {
            if (slots_[i].key == key && c_.parent[slots_[i].node] == folder &&
                tree_.nameView(slots_[i].node, scratch_) == name)
                return;
        }
        slots_[i] = {key, node};
        ++used_;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(1024, old.size() * 2), Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key == 0) continue;
            std::size_t i = slot.key & mask_;
            while (slots_[i].key != 0) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    const ScanTree& tree_;
    const ScanTreeStorage& c_;
    std::string root_;
    std::int64_t n_;
    std::string scratch_;
    std::vector<FolderSlot> folderSlots_;
    std::size_t folderMask_ = 0;
    std::size_t folderCount_ = 0;
    std::string folderText_;
    std::vector<std::uint8_t> lookups_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
};

// Everything one run needs, prepared once.
class Query {
public:
    Query(const ScanTree& tree, std::string root, NodeID scope, const TreeQueryOptions& options,
          const PathSet& safePaths, Date now, const std::function<bool()>& isCancelled)
        : tree_(tree),
          c_(tree.columns()),
          root_(std::move(root)),
          scope_(scope),
          options_(options),
          safePaths_(safePaths),
          isCancelled_(isCancelled),
          query_(TreeQueryText::prepared(options.searchQuery())),
          asciiQuery_(isASCII(query_)),
          nowSeconds_(secondsOf(now)),
          dormantTest_(options.filterDormantOnly() || options.lens() == SmartLens::dormant),
          best_(static_cast<std::size_t>(std::max<std::int64_t>(options.limit(), 1)))
    {
    }

    // Over a set of candidate paths; nothing below a candidate is visited.
    // `forEachPath` offers every path it examines with whether it is a
    // candidate, and stops when the visitor answers false (cancelled). The
    // poll counts examined paths, so a large set with few candidates in it
    // still answers a cancellation quickly.
    template <class Paths>
    bool candidateWalk(const Paths& forEachPath)
    {
        PathResolver resolver(tree_, root_);
        const std::int64_t n = tree_.nodeCount();
        std::int64_t seen = 0;
        bool stopped = false;
        forEachPath([&](const std::string& path, bool isCandidate) -> bool {
            if (seen++ % 1024 == 0 && cancelled()) {
                stopped = true;
                return false;
            }
            if (!isCandidate) return true;
            const auto found = resolver.resolve(path);
            if (!found) return true;
            const NodeID node = *found;
            if (node < 0 || node >= n || node == scope_ || c_.type[node] == ScanNodeType::removed) return true;
            if (scope_ != rootID && !isBelowScope(node)) return true;
            const std::uint8_t t = c_.type[node];
            const bool isFolder = t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
            const std::int64_t size = isFolder ? c_.total[node] : c_.rawSize[node];
            std::string scratch;
            const std::string_view name = tree_.nameView(node, scratch);
            const bool isPackage =
                isFolder && ((c_.flags[node] & ScanNodeFlags::package) != 0 || DiskNode::isPackageName(name));
            if (itemTest(node, isFolder, size, isPackage, [&] { return TreeQueryText::nameContains(name, query_); }))
                record(node, isFolder, size, name);
            return true;
        });
        return !stopped;
    }

    // Depth first below the scope. Returns false when cancelled.
    bool treeWalk()
    {
        const std::int64_t n = tree_.nodeCount();
        const SmartLens lens = options_.lens();
        const std::int64_t minimum = options_.minimumSizeBytes();
        const std::int64_t sizeFloor = std::max<std::int64_t>(minimum, lens == SmartLens::large ? largeItemBytes + 1 : 0);
        const bool skipSystemTop = scope_ == rootID && root_ == "/" && (dormantTest_ || lens != SmartLens::all);
        // Only a minimum size is asked: list the deepest large items rather
        // than every folder above them.
        const bool deepestOnly = !dormantTest_ && lens == SmartLens::all && query_.empty() && minimum > 0;

        struct Pair {
            NodeID node;
            std::int32_t depth;
        };
        std::vector<Pair> stack;
        stack.reserve(4096);
        auto pushChildren = [&](NodeID parent, std::int32_t depth) {
            std::int64_t steps = 0;
            for (NodeID c = c_.firstChild[parent]; c != noneID && steps < n; ++steps) {
                if (c < 0 || c >= n) break;
                if (c_.type[c] != ScanNodeType::removed) stack.push_back({c, depth});
                c = c_.nextSibling[c];
            }
        };
        pushChildren(scope_, 1);

        const auto nameLimit = static_cast<std::uint32_t>(c_.nameBytes.size());
        std::string scratch;
        std::string lowered;
        std::int64_t taken = 0;
        while (!stack.empty()) {
            const Pair pair = stack.back();
            stack.pop_back();
            if (++taken % 4096 == 0 && cancelled()) return false;
            // A sound tree hands out each node once; more pairs than nodes
            // means a cycle in a damaged tree, which must not hang the walk.
            if (taken > n) break;

            const NodeID node = pair.node;
            const std::uint8_t t = c_.type[node];
            const bool isFolder = t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
            const std::int64_t size = isFolder ? c_.total[node] : c_.rawSize[node];
            // Nothing inside a folder is larger than the folder.
            if (size < sizeFloor) continue;

            const std::uint32_t nameStart = c_.nameOffset[node];
            const std::uint32_t nameEnd = c_.nameOffset[static_cast<std::size_t>(node) + 1];
            if (nameEnd < nameStart || nameEnd > nameLimit) continue;
            std::string_view name;
            bool haveName = false;
            auto nameBytes = [&]() -> std::string_view {
                if (!haveName) {
                    name = tree_.nameView(node, scratch);
                    haveName = true;
                }
                return name;
            };

            if (pair.depth == 1 && skipSystemTop) {
                const std::string_view raw = nameBytes();
                lowered = isASCII(raw) ? std::string(raw) : lowercasedText(raw);
                for (char& ch : lowered) ch = static_cast<char>(foldASCII(static_cast<unsigned char>(ch)));
                if (systemRootNames().contains(lowered)) continue;
            }

            const bool isPackage =
                isFolder && ((c_.flags[node] & ScanNodeFlags::package) != 0 || isPackageByName(nameBytes()));
            const bool matched = itemTest(node, isFolder, size, isPackage, [&] {
                const std::string_view raw = nameBytes();
                return asciiQuery_ ? asciiFoldedContains(raw, query_) : TreeQueryText::nameContains(raw, query_);
            });

            if (!matched) {
                if (isFolder && !isPackage) pushChildren(node, pair.depth + 1);
                continue;
            }
            if (deepestOnly && isFolder && !isPackage && hasChildOfAtLeast(node, sizeFloor)) {
                pushChildren(node, pair.depth + 1);
                continue;
            }
            record(node, isFolder, size, nameBytes());
            if (isFolder && !isPackage && !deepestOnly && !dormantTest_) pushChildren(node, pair.depth + 1);
        }
        return true;
    }

    Result result() &&
    {
        Result out;
        out.totalCount = totalCount_;
        out.totalBytes = totalBytes_;
        out.nodes = std::move(best_).sorted();
        return out;
    }

private:
    bool cancelled() const { return isCancelled_ && isCancelled_(); }

    bool isBelowScope(NodeID node) const
    {
        const std::int64_t n = tree_.nodeCount();
        NodeID current = c_.parent[node];
        for (std::int64_t steps = 0; steps < n; ++steps) {
            if (current == scope_) return true;
            if (current <= rootID || current >= n) return false;
            current = c_.parent[current];
        }
        return false;
    }

    bool hasChildOfAtLeast(NodeID folder, std::int64_t floor) const
    {
        const std::int64_t n = tree_.nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = c_.firstChild[folder]; c != noneID && steps < n; ++steps) {
            if (c < 0 || c >= n) break;
            const std::uint8_t t = c_.type[c];
            if (t != ScanNodeType::removed) {
                const bool isFolder = t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
                if ((isFolder ? c_.total[c] : c_.rawSize[c]) >= floor) return true;
            }
            c = c_.nextSibling[c];
        }
        return false;
    }

    // The tests every walk applies, in order; the name test runs last and
    // only when there is search text.
    template <class NameTest>
    bool itemTest(NodeID node, bool isFolder, std::int64_t size, bool isPackage, const NameTest& nameMatches) const
    {
        const std::int64_t minimum = options_.minimumSizeBytes();
        if (minimum >= 1 && size < minimum) return false;
        switch (options_.lens()) {
        case SmartLens::archives:
            if (isFolder || c_.kind[node] != ItemKind::archive.rawValue) return false;
            break;
        case SmartLens::large:
            if (!((!isFolder || isPackage) && size > largeItemBytes)) return false;
            break;
        default: break;
        }
        if (dormantTest_) {
            const std::uint32_t lastUse = c_.lastUse[node];
            if (lastUse < earliestUseTime || lastUse >= nowSeconds_ || nowSeconds_ - lastUse <= dormantSeconds)
                return false;
        }
        if (!query_.empty() && !nameMatches()) return false;
        return true;
    }

    void record(NodeID node, bool isFolder, std::int64_t size, std::string_view name)
    {
        ++totalCount_;
        totalBytes_ = saturatingAdd(totalBytes_, size);
        if (!best_.wants(size)) return;
        const auto path = tree_.path(node, root_);
        if (!path) return;
        DiskNode out(*path, name, *path);
        out.setSize(size)
            .setSizeIsKnown(true)
            .setCategory(TreeProjector::category(node, name, tree_))
            .setIsDirectory(isFolder)
            .setModifiedDate(Date(std::chrono::seconds(c_.modified[node])))
            .setAccessedDate(Date(std::chrono::seconds(c_.lastUse[node])))
            .setIsSafeToDelete(safePaths_.contains(*path))
            .setIsSIPProtected((c_.flags[node] & ScanNodeFlags::systemProtected) != 0);
        if (isFolder) out.setFileCount(static_cast<std::int64_t>(c_.fileCount[node]));
        best_.place(size, std::move(out));
    }

    const ScanTree& tree_;
    const ScanTreeStorage& c_;
    std::string root_;
    NodeID scope_;
    const TreeQueryOptions& options_;
    const PathSet& safePaths_;
    const std::function<bool()>& isCancelled_;
    std::string query_;
    bool asciiQuery_;
    std::uint32_t nowSeconds_;
    bool dormantTest_;
    BestMatches best_;
    std::int64_t totalCount_ = 0;
    std::int64_t totalBytes_ = 0;
};

}  // namespace

const Result& Result::empty()
{
    static const Result value;
    return value;
}

bool operator==(const Result& a, const Result& b)
{
    return a.totalCount == b.totalCount && a.totalBytes == b.totalBytes &&
           std::ranges::equal(a.nodes, b.nodes, [](const DiskNode& x, const DiskNode& y) { return x.id() == y.id(); });
}

const std::unordered_set<std::string>& systemRootNames()
{
    static const std::unordered_set<std::string> names{
        "system", "usr", "bin", "sbin", "cores", "dev", "private", "volumes",
        // Linux's own top level; the removal gate refuses all of these.
        "proc", "sys", "run", "boot", "etc", "lib", "lib32", "lib64", "libx32", "snap", "var", "root"};
    return names;
}

Result run(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
           const TreeQueryOptions& options, const PathSet& safePaths, const PathSet& developerPaths, Date now,
           const std::function<bool()>& isCancelled)
{
    std::string root = ScanTree::normalizePath(rootPath);
    if (tree.isEmpty()) return Result::empty();
    const auto scope = tree.nodeID(scopePath, root);
    if (!scope || *scope < 0 || *scope >= tree.nodeCount() || tree.type(*scope) == ScanNodeType::removed)
        return Result::empty();
    const SmartLens lens = options.lens();
    if (lens == SmartLens::leftovers || lens == SmartLens::snapshots || lens == SmartLens::duplicates)
        return Result::empty();

    Query query(tree, std::move(root), *scope, options, safePaths, now, isCancelled);
    bool finished = false;
    if (options.filterSafeOnly() && lens == SmartLens::developer) {
        // The paths in both sets, found by going through the smaller one.
        const PathSet& small = safePaths.size() <= developerPaths.size() ? safePaths : developerPaths;
        const PathSet& large = &small == &safePaths ? developerPaths : safePaths;
        finished = query.candidateWalk([&](auto&& visit) {
            for (const std::string& path : small)
                if (!visit(path, large.contains(path))) return;
        });
    } else if (options.filterSafeOnly() || lens == SmartLens::developer) {
        const PathSet& candidates = options.filterSafeOnly() ? safePaths : developerPaths;
        finished = query.candidateWalk([&](auto&& visit) {
            for (const std::string& path : candidates)
                if (!visit(path, true)) return;
        });
    } else {
        finished = query.treeWalk();
    }
    if (!finished) return Result::empty();
    return std::move(query).result();
}

}  // namespace TreeFilterQuery

namespace TreeQuery {

TreeFilterQuery::Result run(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
                            const TreeQueryOptions& options, const TreeFilterQuery::PathSet& safePaths,
                            const TreeFilterQuery::PathSet& developerPaths, Date now, std::stop_token stop)
{
    const std::function<bool()> isCancelled = [&stop] { return stop.stop_requested(); };
    return TreeFilterQuery::run(tree, rootPath, scopePath, options, safePaths, developerPaths, now, isCancelled);
}

TreeFilterQuery::Result agentQuery(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
                                   const TreeQueryOptions& options, const TreeFilterQuery::PathSet& safePaths,
                                   const TreeFilterQuery::PathSet& developerPaths, Date now)
{
    const std::function<bool()> never = [] { return false; };
    return TreeFilterQuery::run(tree, rootPath, scopePath, options, safePaths, developerPaths, now, never);
}

}  // namespace TreeQuery

}  // namespace brackwyn
