#include "scan/tree/TreeFilterQuery.h"

#include "model/LowercaseText.h"
#include "scan/tree/TreeProjector.h"
#include "platform/ProtectedPlaces.h"
#include "platform/Saturating.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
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

// Path hashes built name by name: the hash of a path is its parent's hash
// combined with the hash of its last name, so a walk down the tree makes
// each node's from its parent's with one name's bytes. Names are hashed
// eight bytes at a time.
inline std::uint64_t nameHash(std::string_view name)
{
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        hash = (hash ^ word) * 0xbf58476d1ce4e5b9ULL;
        hash ^= hash >> 31;
    }
    if (i < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, name.size() - i);
        hash = (hash ^ word) * 0x94d049bb133111ebULL;
        hash ^= hash >> 29;
    }
    return hash;
}

inline std::uint64_t childHash(std::uint64_t parent, std::string_view name)
{
    std::uint64_t x = parent * 0x9e3779b97f4a7c15ULL + nameHash(name);
    x ^= x >> 32;
    x *= 0xd6e8feb86659fd93ULL;
    x ^= x >> 32;
    return x;
}

// The hash of the root's path; every path below it is hashed from there.
inline constexpr std::uint64_t rootPathHash = 0x2545f4914f6cdd1dULL;

// The candidate paths of one query, for a walk that meets them from the
// scope down instead of looking each one up from the root: with a tenth of
// a million-file scan in the set, one lookup per path reads the child lists
// and name bytes of scattered folders over and over, while the walk reads
// each folder that holds candidates once, and its candidates together.
// Each path is brought to the form ScanTree::path gives (absolute, no empty
// component, no trailing separator), as ScanTree::nodeID reads it, and
// hashed. A table keyed by the hashes of folder paths holds every folder on
// the way to a candidate, and for the folders that hold candidates the range
// of them, sorted by hash, in one array grouped by folder. A hash only points
// the way: a node is a candidate when its path's bytes equal the
// candidate's, and each candidate is taken once.
class CandidatePaths {
public:
    // The candidates held by one folder: a range of the array.
    struct Group {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    // `expected`: about how many paths will be added.
    CandidatePaths(std::string_view root, std::size_t expected) : base_(root == "/" ? std::string_view() : root)
    {
        candidates_.reserve(expected);
        folders_.assign(tableSize(expected / 8), Folder{});
    }

    // Adds one path of the set. Paths that can name no node below the root
    // (the root itself, paths outside it) are left out.
    void add(std::string_view path)
    {
        if (candidates_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
        // Most paths are in form already: one pass over their names checks
        // that and hashes them. Others are brought to form first.
        if (path.size() > base_.size() + 1 && path.starts_with(base_) && path[base_.size()] == '/' &&
            add(path, true))
            return;
        if (const std::optional<std::string_view> form = canonical(path)) add(*form, false);
    }

    bool empty() const { return candidates_.empty(); }

    // The hash of a path below the base (the scope's path), from its names.
    std::uint64_t pathHash(std::string_view path) const
    {
        std::uint64_t hash = rootPathHash;
        if (path.size() <= base_.size()) return hash;
        std::size_t pos = base_.size() + 1;
        while (pos <= path.size()) {
            std::size_t slash = path.find('/', pos);
            if (slash == std::string_view::npos) slash = path.size();
            if (slash > pos) hash = childHash(hash, path.substr(pos, slash - pos));
            pos = slash + 1;
        }
        return hash;
    }

    // Groups the candidates by folder. Asks `cancelled` now and then; false
    // when it answered true.
    bool group(const std::function<bool()>& cancelled)
    {
        auto polled = [&](std::size_t i) { return i % 8192 == 8191 && cancelled(); };
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (polled(i)) return false;
            ++folders_[slotOfFolder(candidates_[i].folder)].group.count;
        }
        std::uint32_t next = 0;
        for (Folder& folder : folders_) {
            folder.group.first = next;
            next += folder.group.count;
            folder.group.count = 0;
        }
        std::vector<Candidate> grouped(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (polled(i)) return false;
            Group& g = folders_[slotOfFolder(candidates_[i].folder)].group;
            grouped[g.first + g.count++] = candidates_[i];
        }
        candidates_ = std::move(grouped);
        std::size_t sorted = 0;
        for (const Folder& folder : folders_) {
            if (folder.group.count < 2) continue;
            const auto begin = candidates_.begin() + folder.group.first;
            const auto end = begin + folder.group.count;
            std::sort(begin, end, [](const Candidate& x, const Candidate& y) { return x.hash < y.hash; });
            sorted += folder.group.count;
            if (sorted >= 8192) {
                sorted = 0;
                if (cancelled()) return false;
            }
        }
        return true;
    }

    // The folder of this hash when it is on the way to a candidate.
    const Group* folder(std::uint64_t hash) const
    {
        const std::uint64_t key = hash | 1;  // 0 marks an empty slot
        for (std::size_t i = slotOf(key, folders_.size());; i = (i + 1) & (folders_.size() - 1)) {
            if (folders_[i].key == key) return &folders_[i].group;
            if (folders_[i].key == 0) return nullptr;
        }
    }

    // The candidate of the folder's group whose hash this is and whose path
    // `matches` confirms, unless it was taken already; marks it taken.
    template <class Matches>
    bool take(const Group& group, std::uint64_t hash, const Matches& matches)
    {
        const auto begin = candidates_.begin() + group.first;
        const auto end = begin + group.count;
        for (auto it = std::partition_point(begin, end, [&](const Candidate& c) { return c.hash < hash; });
             it != end && it->hash == hash; ++it) {
            if (!it->taken && matches(it->path())) {
                it->taken = true;
                return true;
            }
        }
        return false;
    }

private:
    struct Candidate {
        std::uint64_t hash;
        std::uint64_t folder;  // the hash of its folder's path
        const char* bytes;
        std::uint32_t length;
        bool taken;
        std::string_view path() const { return {bytes, length}; }
    };
    struct Folder {
        std::uint64_t key = 0;  // the hash with its low bit set; 0: empty
        Group group;
    };

    static std::size_t tableSize(std::size_t count)
    {
        std::size_t size = 1024;
        while (size < count * 2) size *= 2;
        return size;
    }

    static std::size_t slotOf(std::uint64_t key, std::size_t size)
    {
        key ^= key >> 29;
        key *= 0xbf58476d1ce4e5b9ULL;
        key ^= key >> 32;
        return key & (size - 1);
    }

    std::size_t slotOfFolder(std::uint64_t hash) const
    {
        const std::uint64_t key = hash | 1;
        std::size_t i = slotOf(key, folders_.size());
        while (folders_[i].key != key) i = (i + 1) & (folders_.size() - 1);
        return i;
    }

    // Adds a path that starts with the base and a separator. With
    // `checking`, gives up (false) on an empty name (a doubled or trailing
    // separator), which only a path not yet in form has.
    bool add(std::string_view form, bool checking)
    {
        std::uint64_t hash = rootPathHash;
        std::uint64_t folder = hash;
        std::size_t pos = base_.size() + 1;
        while (true) {
            const std::size_t slash = form.find('/', pos);
            const std::size_t end = slash == std::string_view::npos ? form.size() : slash;
            if (end == pos) {
                if (checking) return false;
            } else {
                // Each prefix before a name is a folder on the way.
                addFolder(hash);
                folder = hash;
                hash = childHash(hash, form.substr(pos, end - pos));
            }
            if (slash == std::string_view::npos) break;
            pos = slash + 1;
        }
        candidates_.push_back({hash, folder, form.data(), static_cast<std::uint32_t>(form.size()), false});
        return true;
    }

    void addFolder(std::uint64_t hash)
    {
        const std::uint64_t key = hash | 1;
        std::size_t i = slotOf(key, folders_.size());
        for (; folders_[i].key != 0; i = (i + 1) & (folders_.size() - 1))
            if (folders_[i].key == key) return;
        folders_[i].key = key;
        if (++folderCount_ * 2 <= folders_.size()) return;
        std::vector<Folder> old = std::exchange(folders_, std::vector<Folder>(folders_.size() * 2));
        for (const Folder& folder : old) {
            if (folder.key == 0) continue;
            std::size_t j = slotOf(folder.key, folders_.size());
            while (folders_[j].key != 0) j = (j + 1) & (folders_.size() - 1);
            folders_[j] = folder;
        }
    }

    // ScanTree::nodeID's reading of a path under the root: absolute paths
    // must lie below the root, others are relative to it; trailing and
    // repeated separators name nothing.
    std::optional<std::string_view> canonical(std::string_view path)
    {
        std::string_view relative = path;
        if (!path.empty() && path.front() == '/') {
            std::string_view normalized = path;
            while (normalized.size() >= 2 && normalized.back() == '/') normalized.remove_suffix(1);
            if (normalized.size() <= base_.size() || !normalized.starts_with(base_) || normalized[base_.size()] != '/')
                return std::nullopt;
            relative = normalized.substr(base_.size() + 1);
        }
        std::string& form = owned_.emplace_back(base_);
        std::size_t pos = 0;
        while (pos < relative.size()) {
            std::size_t slash = relative.find('/', pos);
            if (slash == std::string_view::npos) slash = relative.size();
            if (slash > pos) form.append("/").append(relative.substr(pos, slash - pos));
            pos = slash + 1;
        }
        if (form.size() == base_.size()) {  // the root itself
            owned_.pop_back();
            return std::nullopt;
        }
        return std::string_view(form);
    }

    std::string_view base_;
    std::vector<Candidate> candidates_;
    std::vector<Folder> folders_;
    std::size_t folderCount_ = 0;
    // Forms that differ from the set's bytes; a deque keeps them in place.
    std::deque<std::string> owned_;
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

    // Over a set of candidate paths; nothing below a candidate is visited
    // on its account. `forEachPath` offers every path it examines with
    // whether it is a candidate, and stops when the visitor answers false
    // (cancelled); the poll counts examined paths, so a large set with few
    // candidates in it still answers a cancellation quickly. The candidates
    // are then met by a walk down from the scope through the folders that
    // hold them (see CandidatePaths), polled like the tree walk.
    template <class Paths>
    bool candidateWalk(std::size_t expected, const Paths& forEachPath)
    {
        CandidatePaths candidates(root_, expected);
        std::int64_t seen = 0;
        bool stopped = false;
        forEachPath([&](const std::string& path, bool isCandidate) -> bool {
            if (seen++ % 1024 == 0 && cancelled()) {
                stopped = true;
                return false;
            }
            if (isCandidate) candidates.add(path);
            return true;
        });
        if (stopped) return false;
        if (candidates.empty()) return true;
        if (!candidates.group(isCancelled_ ? isCancelled_ : never())) return false;

        // The scope's own path is where the walk's hashes start.
        std::string scopePath;
        if (scope_ != rootID) {
            scopePath = tree_.path(scope_, root_).value_or(std::string());
        } else if (root_ != "/") {
            scopePath = root_;
        }
        struct Pending {
            NodeID node;
            CandidatePaths::Group group;  // the candidates of its folder
            std::uint64_t parentHash;
        };
        std::vector<Pending> stack;
        // The children of a folder on the way, with the folder's candidates.
        auto pushChildren = [&](NodeID parent, std::uint64_t hash) {
            const CandidatePaths::Group* group = candidates.folder(hash);
            if (!group) return;
            forEachLiveChild(parent, [&](NodeID c) { stack.push_back({c, *group, hash}); });
        };
        pushChildren(scope_, candidates.pathHash(scopePath));

        std::string scratch;
        std::string upScratch;
        return drain(stack, [&](const Pending& pending) {
            const NodeID node = pending.node;
            const std::uint8_t t = c_.type[node];
            const bool isFolder = t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
            if (pending.group.count == 0 && !isFolder) return;
            const std::string_view name = tree_.nameView(node, scratch);
            // A nameless node is passed over by every path lookup.
            if (name.empty()) return;
            const std::uint64_t hash = childHash(pending.parentHash, name);
            if (pending.group.count != 0 && candidates.take(pending.group, hash, [&](std::string_view path) {
                    return pathIs(node, name, path, scopePath, upScratch);
                })) {
                const std::int64_t size = isFolder ? c_.total(node) : c_.rawSize[node];
                const bool isPackage =
                    isFolder && ((c_.flags[node] & ScanNodeFlags::package) != 0 || DiskNode::isPackageName(name));
                if (itemTest(node, isFolder, size, isPackage, [&] { return TreeQueryText::nameContains(name, query_); }))
                    record(node, isFolder, size, name);
            }
            if (isFolder) pushChildren(node, hash);
        });
    }

    // Depth first below the scope. Returns false when cancelled.
    bool treeWalk()
    {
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
            forEachLiveChild(parent, [&](NodeID c) { stack.push_back({c, depth}); });
        };
        pushChildren(scope_, 1);

        const auto nameLimit = static_cast<std::uint32_t>(c_.nameBytes.size());
        std::string scratch;
        std::string lowered;
        return drain(stack, [&](const Pair& pair) {
            const NodeID node = pair.node;
            const std::uint8_t t = c_.type[node];
            const bool isFolder = t == ScanNodeType::folder || t == ScanNodeType::mountPoint;
            const std::int64_t size = isFolder ? c_.total(node) : c_.rawSize[node];
            // Nothing inside a folder is larger than the folder.
            if (size < sizeFloor) return;

            const std::uint32_t nameStart = c_.nameOffset[node];
            const std::uint32_t nameEnd = c_.nameOffset[static_cast<std::size_t>(node) + 1];
            if (nameEnd < nameStart || nameEnd > nameLimit) return;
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
                if (systemRootNames().contains(lowered)) return;
            }

            const bool isPackage =
                isFolder && ((c_.flags[node] & ScanNodeFlags::package) != 0 || isPackageByName(nameBytes()));
            const bool matched = itemTest(node, isFolder, size, isPackage, [&] {
                const std::string_view raw = nameBytes();
                return asciiQuery_ ? asciiFoldedContains(raw, query_) : TreeQueryText::nameContains(raw, query_);
            });

            if (!matched) {
                if (isFolder && !isPackage) pushChildren(node, pair.depth + 1);
                return;
            }
            if (deepestOnly && isFolder && !isPackage && hasChildOfAtLeast(node, sizeFloor)) {
                pushChildren(node, pair.depth + 1);
                return;
            }
            record(node, isFolder, size, nameBytes());
            if (isFolder && !isPackage && !deepestOnly && !dormantTest_) pushChildren(node, pair.depth + 1);
        });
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

    // Calls `fn` with each child of `parent` that is not removed, in list
    // order, following at most as many links as there are nodes.
    template <class Fn>
    void forEachLiveChild(NodeID parent, const Fn& fn) const
    {
        const std::int64_t n = tree_.nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = c_.firstChild[parent]; c != noneID && steps < n; ++steps) {
            if (c < 0 || c >= n) break;
            if (c_.type[c] != ScanNodeType::removed) fn(c);
            c = c_.nextSibling[c];
        }
    }

    // Takes entries from the end of `stack` (which `visit` may push onto)
    // until it is empty, asking for cancellation on every 4,096th; false when
    // cancelled. A sound tree hands out each node once, so more entries than
    // nodes means a cycle in a damaged tree, which must not hang the walk.
    template <class Entry, class Visit>
    bool drain(std::vector<Entry>& stack, const Visit& visit) const
    {
        const std::int64_t n = tree_.nodeCount();
        std::int64_t taken = 0;
        while (!stack.empty()) {
            const Entry entry = stack.back();
            stack.pop_back();
            if (++taken % 4096 == 0 && cancelled()) return false;
            if (taken > n) break;
            visit(entry);
        }
        return true;
    }
    static const std::function<bool()>& never()
    {
        static const std::function<bool()> answer = [] { return false; };
        return answer;
    }

    // Whether `path` is the path of `node` (named `name`) below the scope,
    // whose path is `scopePath`: compared name by name up the parent links.
    bool pathIs(NodeID node, std::string_view name, std::string_view path, std::string_view scopePath,
                std::string& scratch) const
    {
        const std::int64_t n = tree_.nodeCount();
        std::string_view rest = path;
        NodeID current = node;
        for (std::int64_t steps = 0; current != scope_; ++steps) {
            if (current <= rootID || current >= n || steps >= n) return false;
            const std::string_view part = current == node ? name : tree_.nameView(current, scratch);
            if (part.empty() || !rest.ends_with(part)) return false;
            rest.remove_suffix(part.size());
            if (!rest.ends_with('/')) return false;
            rest.remove_suffix(1);
            current = c_.parent[current];
        }
        return rest == scopePath;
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
                if ((isFolder ? c_.total(c) : c_.rawSize[c]) >= floor) return true;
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
            const std::uint32_t lastUse = c_.lastUse(node);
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
            .setAccessedDate(Date(std::chrono::seconds(c_.lastUse(node))))
            .setIsSafeToDelete(safePaths_.contains(*path))
            .setIsSIPProtected((c_.flags[node] & ScanNodeFlags::systemProtected) != 0)
            .setIsSnapshot(c_.type[node] == ScanNodeType::snapshot);
        if (isFolder) out.setFileCount(static_cast<std::int64_t>(c_.fileCount(node)));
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

const std::unordered_set<std::string>& systemRootNames() { return platform::ProtectedPlaces::systemRootNames(); }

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
        finished = query.candidateWalk(small.size(), [&](auto&& visit) {
            for (const std::string& path : small)
                if (!visit(path, large.contains(path))) return;
        });
    } else if (options.filterSafeOnly() || lens == SmartLens::developer) {
        const PathSet& candidates = options.filterSafeOnly() ? safePaths : developerPaths;
        finished = query.candidateWalk(candidates.size(), [&](auto&& visit) {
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
