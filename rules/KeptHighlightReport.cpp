#include "rules/KeptHighlightReport.h"

#include "config/AppConfig.h"
#include "config/Log.h"
#include "platform/Saturating.h"
#include "rules/FoldedNameHash.h"
#include "rules/HighlightIndexer.h"
#include "rules/TextFold.h"
#include "rules/TreeBox.h"
#include "scan/tree/TreeChanges.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

namespace brackwyn {

namespace {

// Exact sums of 64-bit sizes: millions of them stay far inside its range.
using Wide = __int128;

constexpr int kCategories = HighlightTally::categories;
constexpr int kPollInterval = 128;
constexpr std::uint8_t kFlagNotEntered = 0x01;
constexpr std::uint8_t kFlagUnreadable = 0x10;
constexpr std::uint8_t kFlagPersonalRead = 0x20;
constexpr std::uint8_t kFlagSystemProtected = 0x80;

std::int64_t clamped(Wide value)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    if (value > most) return most;
    if (value < least) return least;
    return static_cast<std::int64_t>(value);
}

Date dateOf(std::uint32_t seconds) { return Date(std::chrono::seconds(seconds)); }

double secondsOf(Date date)
{
    return std::chrono::duration_cast<std::chrono::duration<double>>(date.time_since_epoch()).count();
}

// Whether one component of the path, lower-cased, is "downloads".
bool hasDownloadsComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start == 9) {
            bool same = true;
            for (std::size_t i = 0; i < 9 && same; ++i) {
                auto b = static_cast<unsigned char>(path[start + i]);
                if (b >= 'A' && b <= 'Z') b |= 0x20;
                same = b == static_cast<unsigned char>("downloads"[i]);
            }
            if (same) return true;
        }
        start = end + 1;
    }
    return false;
}

// Plain text that builds write as reports, caches and tables (test
// reports, CMakeCache.txt, benchmark results).
bool isPlainTextReport(std::uint64_t extHash)
{
    static const std::array<std::uint64_t, 3> hashes{foldedNameHash("txt"), foldedNameHash("csv"), foldedNameHash("tsv")};
    return std::find(hashes.begin(), hashes.end(), extHash) != hashes.end();
}

bool looksAtSiblings(const HighlightRuleIndex& index)
{
    return std::any_of(index.rules.begin(), index.rules.end(), [](const HighlightRule& rule) {
        return std::any_of(rule.conditions.begin(), rule.conditions.end(), [](const HighlightRule::Condition& c) {
            return std::holds_alternative<HighlightRule::Condition::SiblingAny>(c.value);
        });
    });
}

// Where a node stands in the walk: whether the walk reaches it, and what
// the frames above it hand down.
struct Context {
    bool walked = false;
    int depth = 0;
    NodeID parent = noneID;
    NodeID grandparent = noneID;
    CategoryMask active = 0;
    // The veto roots above it, outermost first.
    std::vector<NodeID> chain;
};

// One frame of a walk; the veto roots above it form a chain of links
// shared by the frames below them (an index into the walk's links).
struct Frame {
    NodeID node = noneID;
    NodeID parent = noneID;
    NodeID grandparent = noneID;
    int depth = 0;
    CategoryMask active = 0;
    std::int32_t chain = -1;
};

// A veto root above the frames of a walk, and how many of the person's
// items the walk has met below it so far: told to the root once, as the
// walk ends, rather than at each item.
struct Link {
    NodeID root;
    std::int32_t outer;
    std::int64_t personal = 0;
};

// Values by node identifier in one flat table: open addressing with linear
// probing over an array of identifiers beside the array of values, at most
// three quarters full, an entry removed by moving the ones after it back
// (no tombstones). An entry has no allocation of its own: a kept report
// holds one for each node that matched a category, of a map of millions.
template <class Value>
class NodeTable {
public:
    const Value* find(NodeID id) const
    {
        if (count_ == 0) return nullptr;
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            if (ids_[i] == id) return &values_[i];
            if (ids_[i] == noneID) return nullptr;
        }
    }
    Value* find(NodeID id) { return const_cast<Value*>(std::as_const(*this).find(id)); }
    bool contains(NodeID id) const { return find(id) != nullptr; }

    // The value of `id`, made as `Value{}` when it is not held.
    Value& operator[](NodeID id)
    {
        if ((count_ + 1) * 4 > ids_.size() * 3) grow();
        for (std::size_t i = home(id);; i = (i + 1) & mask_) {
            if (ids_[i] == id) return values_[i];
            if (ids_[i] == noneID) {
                ids_[i] = id;
                values_[i] = Value{};
                ++count_;
                return values_[i];
            }
        }
    }

    void erase(NodeID id)
    {
        if (count_ == 0) return;
        std::size_t hole = home(id);
        for (;; hole = (hole + 1) & mask_) {
            if (ids_[hole] == id) break;
            if (ids_[hole] == noneID) return;
        }
        // An entry further along the run moves into the hole unless its
        // home lies after the hole: lookups then still reach it.
        for (std::size_t j = (hole + 1) & mask_; ids_[j] != noneID; j = (j + 1) & mask_) {
            if (((j - home(ids_[j])) & mask_) >= ((j - hole) & mask_)) {
                ids_[hole] = ids_[j];
                values_[hole] = std::move(values_[j]);
                hole = j;
            }
        }
        ids_[hole] = noneID;
        values_[hole] = Value{};
        --count_;
    }

private:
    std::size_t home(NodeID id) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) *
                                         0x9e3779b97f4a7c15ULL) >> shift_);
    }

    void grow()
    {
        std::vector<NodeID> oldIDs = std::move(ids_);
        std::vector<Value> oldValues = std::move(values_);
        const std::size_t capacity = std::max<std::size_t>(16, oldIDs.size() * 2);
        ids_.assign(capacity, noneID);
        values_.assign(capacity, Value{});
        mask_ = capacity - 1;
        shift_ = 64 - std::countr_zero(capacity);
        count_ = 0;
        for (std::size_t i = 0; i < oldIDs.size(); ++i)
            if (oldIDs[i] != noneID) (*this)[oldIDs[i]] = std::move(oldValues[i]);
    }

    std::vector<NodeID> ids_;
    std::vector<Value> values_;
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t count_ = 0;
};

std::string_view pathOf(const DiskNode& item) { return item.path(); }
std::string_view pathOf(const FreeUpCandidate& candidate) { return candidate.node.path(); }

// Path order, the node's identifier only apart two of one path: the order
// of the report's lists. One comparison of the bytes per pair.
bool inPathOrder(std::string_view a, NodeID aID, std::string_view b, NodeID bID)
{
    const int bytes = a.compare(b);
    return bytes != 0 ? bytes < 0 : aID < bID;
}

// The items a follow gave to one of the report's lists (the matches, the
// review candidates), in the order given. A follow gives a node again
// only after taking it back, and the last one given stands (`at`).
template <class Item>
struct Given {
    std::vector<std::pair<NodeID, Item>> list;
    std::unordered_map<NodeID, std::size_t> at;

    void give(NodeID id, Item item)
    {
        at.insert_or_assign(id, list.size());
        list.emplace_back(id, std::move(item));
    }
    void withdraw(NodeID id) { at.erase(id); }
    const Item* find(NodeID id) const
    {
        const auto it = at.find(id);
        return it == at.end() ? nullptr : &list[it->second].second;
    }
    // The positions of the items that stand, in path order (the node's
    // identifier only apart two of one path). `held(id)`: the node still
    // gives the list an item.
    template <class Held>
    std::vector<std::size_t> standing(Held&& held) const
    {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const NodeID id = list[i].first;
            const auto it = at.find(id);
            if (it != at.end() && it->second == i && held(id)) out.push_back(i);
        }
        std::sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            return inPathOrder(pathOf(list[a].second), list[a].first, pathOf(list[b].second), list[b].first);
        });
        return out;
    }
};

// A list of the report in path order with the node of each item beside it
// (`ids`): the item of `id`, found by the path the node had when it was
// given, or nothing.
template <class Item>
const Item* listedItem(const std::vector<Item>& items, const std::vector<NodeID>& ids, NodeID id,
                       std::string_view path)
{
    if (items.size() != ids.size()) return nullptr;
    std::size_t low = 0;
    std::size_t high = items.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (inPathOrder(pathOf(items[mid]), ids[mid], path, id)) low = mid + 1;
        else high = mid;
    }
    if (low == items.size() || ids[low] != id || pathOf(items[low]) != path) return nullptr;
    return &items[low];
}

// The list as an update leaves it: the items listed before (`items`, may
// be none) whose nodes the update did not touch, and the items at `fresh`
// of `given` (in path order), merged in path order into `out` and
// `outIDs`. `take(i)` gives the item at `i` of `given` (moved or copied).
template <class Item, class Touched, class Take>
void mergeInPathOrder(const std::vector<Item>* items, const std::vector<NodeID>& ids, Touched&& touched,
                      const Given<Item>& given, const std::vector<std::size_t>& fresh, Take&& take,
                      std::vector<Item>& out, std::vector<NodeID>& outIDs)
{
    std::size_t old = 0;
    const std::size_t oldEnd = items && items->size() == ids.size() ? items->size() : 0;
    // At most the old items and the new: the list is made once, not grown.
    out.reserve(oldEnd + fresh.size());
    outIDs.reserve(oldEnd + fresh.size());
    const auto keepUpTo = [&](const std::pair<NodeID, Item>* next) {
        for (; old < oldEnd; ++old) {
            const Item& item = (*items)[old];
            const NodeID id = ids[old];
            if (next && inPathOrder(pathOf(next->second), next->first, pathOf(item), id)) break;
            if (touched(id)) continue;
            out.push_back(item);
            outIDs.push_back(id);
        }
    };
    for (const std::size_t i : fresh) {
        keepUpTo(&given.list[i]);
        out.push_back(take(i));
        outIDs.push_back(given.list[i].first);
    }
    keepUpTo(nullptr);
}

// Puts `items` (with `ids`, the node of each) in path order in place.
// Every path begins with the same `shared` bytes (the map's root), which
// the comparisons pass over.
template <class Item>
void sortInPathOrder(std::vector<Item>& items, std::vector<NodeID>& ids, std::size_t shared)
{
    // The keys side by side, so that sorting reads them and their bytes
    // rather than the items.
    struct Key {
        std::string_view path;
        NodeID id;
        std::uint32_t at;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.push_back({pathOf(items[i]).substr(std::min(shared, pathOf(items[i]).size())), ids[i],
                        static_cast<std::uint32_t>(i)});
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b) { return inPathOrder(a.path, a.id, b.path, b.id); });
    // Position k takes the item at keys[k].at, each cycle of moves once
    // (the keys' paths are not read again: the items move).
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].at == k) continue;
        Item item = std::move(items[k]);
        const NodeID id = ids[k];
        std::size_t at = k;
        for (std::size_t from = keys[at].at; from != k; from = keys[at].at) {
            items[at] = std::move(items[from]);
            ids[at] = ids[from];
            keys[at].at = static_cast<std::uint32_t>(at);
            at = from;
        }
        items[at] = std::move(item);
        ids[at] = id;
        keys[at].at = static_cast<std::uint32_t>(at);
    }
}

// The facts of a node's own row the walk decides by.
struct RowFacts {
    // The walk looks at the node at all: a sound name, and not one of the
    // system's top folders of "/".
    bool visited = false;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    bool folder = false;
    bool hasExt = false;
    std::uint64_t extHash = 0;
    std::string_view name;
};

}  // namespace

struct KeptHighlightReport::State {
    // What a node that newly matched categories gives the report's sums;
    // its item itself stands in the report's lists (matchIDs). The flag
    // lies in a bit no category uses.
    struct Record {
        CategoryMask fresh : 63 = 0;
        CategoryMask systemProtected : 1 = 0;
        CategoryMask active = 0;
        std::int64_t size = 0;
        friend bool operator==(const Record&, const Record&) = default;
    };
    // A node that matched a category: its mask, and its record when it
    // matched one newly (else a record of no categories).
    struct Share {
        CategoryMask mask = 0;
        Record record;
    };
    struct Veto {
        std::string path;
        CategoryMask mask = 0;
        // Walked items at or below the root that are the person's own.
        std::int64_t personal = 0;
    };
    // The judgement of one node as the walk makes it.
    struct Judged {
        RowFacts row;
        CategoryMask mask = 0;
        CategoryMask veto = 0;
        bool entered = false;
        std::optional<Record> record;
        // The item the report lists for the record.
        std::optional<DiskNode> item;
        std::optional<FreeUpCandidate> review;
    };

    // What one follow changed, to take back exactly what was given and to
    // tell whether the report changed.
    struct Update {
        const ScanTree* before = nullptr;
        // A follow keeps what it changed; a pass over the whole map, which
        // meets every node once, keeps nothing of the kind.
        bool journaling = false;
        // Values as they were before this update, of the entries it wrote.
        std::unordered_map<NodeID, CategoryMask> oldMasks;
        std::unordered_map<NodeID, std::optional<Veto>> oldVetoes;
        std::unordered_map<NodeID, std::optional<Record>> oldRecords;
        // Whether the node had a review candidate.
        std::unordered_map<NodeID, bool> oldReviews;
        // The items of the records and the review candidates a follow
        // gave.
        Given<DiskNode> items;
        Given<FreeUpCandidate> reviews;
        // A pass over the whole map lists the items of its records by
        // category, and its review candidates, as it gives them, and puts
        // each list in path order once.
        std::array<std::vector<DiskNode>, kCategories> passItems;
        std::array<std::vector<NodeID>, kCategories> passIDs;
        std::vector<FreeUpCandidate> passReviews;
        std::vector<NodeID> passReviewIDs;
        // Nodes whose own share was taken back / given, and those whose
        // subtree was walked for it.
        std::unordered_set<NodeID> retracted;
        std::unordered_set<NodeID> retractedBelow;
        std::unordered_set<NodeID> asserted;
        std::unordered_set<NodeID> assertedBelow;
        // What the frames hand down to the children of a folder, per tree.
        std::unordered_map<NodeID, Context> oldChildContexts;
        std::unordered_map<NodeID, Context> newChildContexts;
        std::string scratch;
        std::string lowered;
        HighlightNodeInfo info;
    };

    std::shared_ptr<const ScanTree> tree;
    std::string rootPath;
    bool rootIsSlash = false;
    Judging judging;
    FoldedHashSet packageHashes = FoldedHashSet(HighlightIndexer::foldedNameHashes(DiskNode::packageExtensions));
    CategoryMask vetoMask = HighlightIndexer::vetoCategoryMask();
    CategoryMask safeMask = HighlightIndexer::safeReclaimableMask();
    CategoryMask trashMask = CategoryMask{1} << caseIndex(DevBloatFilter::trash);
    // The veto categories whose folders a tool fills whole, and the build's.
    CategoryMask toolFolderMask = (CategoryMask{1} << caseIndex(DevBloatFilter::nodeJS)) |
                                  (CategoryMask{1} << caseIndex(DevBloatFilter::python));
    CategoryMask buildFolderMask = CategoryMask{1} << caseIndex(DevBloatFilter::buildArtifacts);
    std::array<bool, kCategories> safeCategory{};
    bool siblingRules = false;
    // Whether the shares by node are kept to follow the map. A pass whose
    // report alone is wanted needs none of them: its sums, lists and veto
    // roots are made as it walks.
    bool follows = true;

    // The nodes that matched a category. Every other node gives the report
    // nothing and is not held.
    NodeTable<Share> shares;
    // Per category, the node of each item of the report's list of matches,
    // in its order: the report holds the items themselves, in path order,
    // the node's identifier only apart two of one path.
    std::array<std::vector<NodeID>, kCategories> matchIDs;
    // The nodes that give a review candidate, and the node of each
    // candidate of the report's list, in its order.
    NodeTable<std::uint8_t> reviewed;
    std::vector<NodeID> reviewIDs;
    std::unordered_map<NodeID, Veto> vetoes;
    std::array<Wide, kCategories> bytes{};
    std::array<Wide, kCategories> reclaimable{};
    std::array<Wide, static_cast<std::size_t>(kCategories * kCategories)> overlap{};
    Wide unique = 0;
    std::shared_ptr<const HighlightReport> report;

    State(std::shared_ptr<const ScanTree> t, std::string_view root, Judging j)
        : tree(std::move(t)), rootPath(ScanTree::normalizePath(root)), rootIsSlash(rootPath == "/"),
          judging(std::move(j)), siblingRules(looksAtSiblings(*judging.index))
    {
        for (int c = 0; c < kCategories; ++c) safeCategory[static_cast<std::size_t>(c)] = ((safeMask >> c) & 1) != 0;
    }

    const HighlightRuleIndex& index() const { return *judging.index; }

    // --- the facts of a row --------------------------------------------------------

    RowFacts factsOf(const ScanTree& t, NodeID id, int depth, Update& u) const
    {
        RowFacts f;
        readFacts(t, id, depth, u, f);
        return f;
    }

    // The same into `f` where it stands: a walk reads the facts of every
    // node, and a copy of them per node costs it more than reading them.
    void readFacts(const ScanTree& t, NodeID id, int depth, Update& u, RowFacts& f) const
    {
        f = RowFacts{};
        const ScanTreeStorage& cols = t.columns();
        const auto row = static_cast<std::size_t>(id);
        f.type = cols.type[row];
        f.flags = cols.flags[row];
        f.folder = f.type == ScanNodeType::folder || f.type == ScanNodeType::mountPoint;
        const std::uint32_t start = cols.nameOffset[row];
        const std::uint32_t end = cols.nameOffset[row + 1];
        if (end < start || end > cols.nameBytes.size()) return;  // with its subtree
        f.name = t.nameView(id, u.scratch);
        const std::string_view ext = nameExtension(f.name);
        f.hasExt = !ext.empty();
        f.extHash = f.hasExt ? foldedNameHash(ext) : 0;
        if (depth == 1 && rootIsSlash) {
            lowercaseInto(u.lowered, f.name);
            if (HighlightIndexer::systemRootNames().contains(u.lowered)) return;
        }
        f.visited = true;
    }

    bool enters(const RowFacts& f, CategoryMask mask) const
    {
        // What lies in a Trash belongs to the Trash row alone: no other
        // category lists or counts it (emptying the Trash is what frees it).
        return f.visited && (f.flags & kFlagNotEntered) == 0 && f.folder &&
               !(f.hasExt && packageHashes.contains(f.extHash)) && (mask & trashMask) == 0;
    }

    // Whether a walked node is the person's own, which holds back every
    // veto root it lies in; `above` is what the folders above it matched.
    //
    // What a package manager or Python's tools keep in their folders (the
    // packages in node_modules with their READMEs, licences and pictures,
    // a virtual environment, pip's and npm's caches, whose entries have
    // hashed names without an extension) is theirs whatever it is called:
    // nothing below such a match is the person's. Below a build folder the
    // build's output (objects, executables and fingerprints without an
    // extension, libraries, plain-text reports) is told from what the
    // person keeps there by kind: their documents, notes, pictures, sound
    // and video. Elsewhere, and for the matched folder itself, whatever is
    // not known to be generated counts.
    bool isPersonalContent(const RowFacts& f, CategoryMask mask, CategoryMask above) const
    {
        if ((f.flags & (kFlagUnreadable | kFlagPersonalRead)) != 0) return true;
        if ((above & toolFolderMask) != 0) return false;
        const bool personalKind = f.hasExt && HighlightIndexer::personalExtensionHashes().contains(f.extHash);
        if ((above & buildFolderMask) != 0) return personalKind && !isPlainTextReport(f.extHash);
        if (personalKind) return true;
        const bool otherMatch = (mask & ~vetoMask) != 0;
        if (f.folder) return otherMatch;
        if (!f.hasExt) return true;
        if (HighlightIndexer::buildOutputExtensionHashes().contains(f.extHash)) return otherMatch;
        return true;  // an extension in neither list
    }

    // Whether a rule lists the node by its name or extension, or by its
    // size: only such a node can match anything.
    bool isCandidate(const ScanTree& t, NodeID id, const RowFacts& f) const
    {
        if (!f.visited || f.type == ScanNodeType::snapshot) return false;
        const HighlightRuleIndex& ix = index();
        return ix.nameHashes.contains(foldedNameHash(f.name)) || (f.hasExt && ix.extensionHashes.contains(f.extHash)) ||
               (!f.folder && t.columns().rawSize[static_cast<std::size_t>(id)] >= ix.minimumSizeTrigger);
    }

    // --- judging a node of the current tree --------------------------------------

    // Into `j`, which a walk keeps for all its nodes: a judgement is large
    // (the item, the review), and clearing a fresh one per node would cost
    // the walk more than judging most nodes does.
    void judge(TreeBox& box, NodeID id, const Context& at, Update& u, Judged& j) const
    {
        j.mask = 0;
        j.veto = 0;
        j.entered = false;
        j.record.reset();
        j.item.reset();
        j.review.reset();
        const ScanTree& t = box.tree();
        readFacts(t, id, at.depth, u, j.row);
        if (!j.row.visited) return;
        const RowFacts& f = j.row;
        const ScanTreeStorage& cols = t.columns();
        const auto row = static_cast<std::size_t>(id);
        const std::int64_t size = f.folder ? cols.total(id) : cols.rawSize[row];
        // A snapshot is no candidate: its space comes back only when the
        // file system's own tools delete it, and it is no file of any kind.
        const bool candidate = isCandidate(t, id, f);
        if (candidate) {
            HighlightNodeInfo& info = u.info;
            lowercaseInto(info.name, f.name);
            info.ext.assign(nameExtension(info.name));
            info.isDirectory = f.folder;
            info.size = size;
            info.modified = cols.modified[row];
            info.kind = cols.kind[row];
            j.mask = HighlightIndexer::treeMatchMask(info, box, id, at.parent, at.grandparent, index(),
                                                     *judging.clock);
        }
        if (f.folder) j.veto = j.mask & vetoMask & ~at.active;
        const CategoryMask fresh = j.mask & ~at.active;
        if (fresh != 0) {
            const std::string path = box.path(id);
            const bool systemProtected = (f.flags & kFlagSystemProtected) != 0;
            DiskNode node(path, f.name, path);
            node.setSize(size)
                .setSizeIsKnown(true)
                .setCategory(HighlightIndexer::storageCategory(fresh))
                .setIsDirectory(f.folder)
                // The item's own dates, so that age rules (logs older than 30
                // days) and age groups judge the item, not the moment of the
                // pass.
                .setModifiedDate(dateOf(cols.modified[row]))
                .setAccessedDate(dateOf(cols.accessed[row]))
                .setIsSafeToDelete((fresh & safeMask) != 0)
                .setIsSIPProtected(systemProtected);
            j.record = Record{fresh, systemProtected, at.active, size};
            j.item = std::move(node);
        }
        if (candidate && f.type == ScanNodeType::file && f.hasExt) j.review = incompleteDownload(box, id, size, j);
        j.entered = enters(f, j.mask);
    }

    std::optional<FreeUpCandidate> incompleteDownload(TreeBox& box, NodeID id, std::int64_t size,
                                                      const Judged& j) const
    {
        if (!HighlightIndexer::incompleteDownloadExtensionHashes().contains(j.row.extHash)) return std::nullopt;
        const ScanTreeStorage& cols = box.tree().columns();
        const auto row = static_cast<std::size_t>(id);
        const std::uint32_t modified = cols.modified[row];
        if (secondsOf(judging.clock->now()) - static_cast<double>(modified) < 604800.0) return std::nullopt;
        const std::string path = box.path(id);
        if (!hasDownloadsComponent(path)) return std::nullopt;
        if ((j.row.flags & (kFlagUnreadable | kFlagPersonalRead | kFlagSystemProtected)) != 0 || size <= 0)
            return std::nullopt;
        if (CleanupEligibilityEvaluator::containsPersonalContent(path, judging.places) ||
            CleanupEligibilityEvaluator::isInsideProtectedRoot(path, judging.places))
            return std::nullopt;

        DiskNode node(path, j.row.name, path);
        node.setSize(size)
            .setSizeIsKnown(true)
            .setCategory(HighlightIndexer::storageCategory(j.mask))
            .setIsDirectory(false)
            .setModifiedDate(dateOf(modified))
            .setAccessedDate(dateOf(cols.accessed[row]))
            .setIsSafeToDelete(false)
            .setIsSIPProtected(false);
        CleanupRuleMetadata metadata{CleanupDataRole::verifiablyRedownloadable,
                                     CleanupTier::b,
                                     CleanupConfidence::medium,
                                     CleanupDeletionUnit::file,
                                     7,
                                     false,
                                     {"The file has an incomplete-download extension and is at least seven days old."},
                                     {"Confirm it is no longer downloading and that you do not need the partial data."},
                                     "Review before moving to Trash"};
        return FreeUpCandidate{std::move(node), DevBloatFilter::downloads, std::move(metadata)};
    }

    // --- the shares ----------------------------------------------------------------------

    void count(const Record& r, int sign)
    {
        const Wide size = static_cast<Wide>(r.size) * sign;
        if (r.active == 0) unique += size;
        for (CategoryMask k = r.fresh; k != 0; k &= k - 1) {
            const int c = std::countr_zero(k);
            const auto ci = static_cast<std::size_t>(c);
            bytes[ci] += size;
            if (!r.systemProtected && safeCategory[ci]) reclaimable[ci] += size;
            auto cell = [&](int d) -> Wide& { return overlap[static_cast<std::size_t>(c * kCategories + d)]; };
            for (CategoryMask a = r.active; a != 0; a &= a - 1) cell(std::countr_zero(a)) += size;
            for (CategoryMask d = k & (k - 1); d != 0; d &= d - 1) cell(std::countr_zero(d)) += size;
        }
    }

    template <class Map, class Value>
    static void remember(std::unordered_map<NodeID, std::optional<Value>>& journal, const Map& live, NodeID id)
    {
        if (journal.contains(id)) return;
        const auto it = live.find(id);
        journal.emplace(id, it == live.end() ? std::nullopt : std::optional<Value>(it->second));
    }

    const Record* recordOf(NodeID id) const
    {
        const Share* share = shares.find(id);
        return share && share->record.fresh != 0 ? &share->record : nullptr;
    }

    // The item of a record goes to the report's lists when it is next
    // assembled; the record itself keeps only what the sums need.
    void addRecord(Update& u, NodeID id, Record record, DiskNode item)
    {
        takeRecord(u, id);
        if (u.journaling) u.oldRecords.try_emplace(id, std::nullopt);
        count(record, +1);
        if (follows) shares[id].record = record;
        if (u.journaling) {
            u.items.give(id, std::move(item));
            return;
        }
        // The item's last category takes it; the others a copy.
        for (CategoryMask k = record.fresh; k != 0; k &= k - 1) {
            const auto c = static_cast<std::size_t>(std::countr_zero(k));
            if ((k & (k - 1)) == 0) u.passItems[c].push_back(std::move(item));
            else u.passItems[c].push_back(item);
            u.passIDs[c].push_back(id);
        }
    }

    void takeRecord(Update& u, NodeID id)
    {
        Share* share = shares.find(id);
        if (!share || share->record.fresh == 0) return;
        if (u.journaling) {
            u.oldRecords.try_emplace(id, share->record);
            u.items.withdraw(id);
        }
        count(share->record, -1);
        share->record = Record{};
        if (share->mask == 0) shares.erase(id);
    }

    void addReview(Update& u, NodeID id, FreeUpCandidate review)
    {
        takeReview(u, id);
        if (u.journaling) u.oldReviews.try_emplace(id, false);
        if (follows) reviewed[id] = 1;
        if (u.journaling) {
            u.reviews.give(id, std::move(review));
        } else {
            u.passReviews.push_back(std::move(review));
            u.passReviewIDs.push_back(id);
        }
    }

    void takeReview(Update& u, NodeID id)
    {
        if (!reviewed.contains(id)) return;
        if (u.journaling) {
            u.oldReviews.try_emplace(id, true);
            u.reviews.withdraw(id);
        }
        reviewed.erase(id);
    }

    void setMask(Update& u, NodeID id, CategoryMask mask)
    {
        if (u.journaling && !u.oldMasks.contains(id)) {
            u.oldMasks.emplace(id, maskOf(u, id, false));
        }
        if (mask != 0) {
            if (follows) shares[id].mask = mask;
        } else if (u.journaling) {
            // (A pass over the whole map meets each node once, into an
            // empty table: nothing to take out.)
            if (Share* share = shares.find(id)) {
                share->mask = 0;
                if (share->record.fresh == 0) shares.erase(id);
            }
        }
    }

    void touchVeto(Update& u, NodeID id)
    {
        if (u.journaling) remember(u.oldVetoes, vetoes, id);
    }

    void eraseVeto(Update& u, NodeID id)
    {
        if (!vetoes.contains(id)) return;
        touchVeto(u, id);
        vetoes.erase(id);
    }

    // One of the person's items counted (or taken back) at each veto root
    // of the chain; the roots hear of it from tellPersonal.
    static void countPersonal(std::vector<Link>& links, std::int32_t chain, int sign)
    {
        for (std::int32_t e = chain; e >= 0; e = links[static_cast<std::size_t>(e)].outer)
            links[static_cast<std::size_t>(e)].personal += sign;
    }

    void tellPersonal(Update& u, std::vector<Link>& links)
    {
        for (Link& link : links) {
            if (link.personal == 0) continue;
            const auto it = vetoes.find(link.root);
            if (it != vetoes.end()) {
                touchVeto(u, link.root);
                it->second.personal += link.personal;
            }
            link.personal = 0;
        }
    }

    // --- where a node stands, before and after ---------------------------------------

    CategoryMask maskOf(const Update& u, NodeID id, bool old) const
    {
        if (old) {
            if (const auto it = u.oldMasks.find(id); it != u.oldMasks.end()) return it->second;
        }
        const Share* share = shares.find(id);
        return share ? share->mask : 0;
    }

    std::optional<CategoryMask> vetoOf(const Update& u, NodeID id, bool old) const
    {
        if (old) {
            if (const auto it = u.oldVetoes.find(id); it != u.oldVetoes.end()) {
                if (!it->second) return std::nullopt;
                return it->second->mask;
            }
        }
        const auto it = vetoes.find(id);
        if (it == vetoes.end()) return std::nullopt;
        return it->second.mask;
    }

    // What the walk hands to the children of `folder` in `t` (the tree
    // before the update with `old`, else the tree now).
    const Context& childContext(Update& u, const ScanTree& t, NodeID folder, bool old)
    {
        auto& memo = old ? u.oldChildContexts : u.newChildContexts;
        if (const auto it = memo.find(folder); it != memo.end()) return it->second;
        // The folders up to one already known, or the root.
        std::vector<NodeID> up;
        const std::int64_t n = t.nodeCount();
        NodeID at = folder;
        for (std::int64_t steps = 0; steps <= n; ++steps) {
            if (memo.contains(at)) break;
            up.push_back(at);
            if (at == rootID || !t.inRange(at)) break;
            at = t.parent(at);
            if (at == noneID) break;
        }
        for (auto it = up.rbegin(); it != up.rend(); ++it) {
            const NodeID f = *it;
            Context c;
            if (f == rootID) {
                // The root itself is never judged; its children start the walk.
                c.walked = true;
                c.depth = 1;
                c.parent = rootID;
                c.grandparent = noneID;
            } else {
                const NodeID p = t.inRange(f) ? t.parent(f) : noneID;
                const auto above = p == noneID ? memo.end() : memo.find(p);
                if (above != memo.end() && above->second.walked && t.isLive(f)) {
                    const Context& a = above->second;
                    const CategoryMask mask = maskOf(u, f, old);
                    const RowFacts facts = factsOf(t, f, a.depth, u);
                    c.walked = enters(facts, mask);
                    c.depth = a.depth + 1;
                    c.parent = f;
                    c.grandparent = a.parent;
                    c.active = a.active | mask;
                    c.chain = a.chain;
                    if (vetoOf(u, f, old)) c.chain.push_back(f);
                }
            }
            memo.insert_or_assign(f, std::move(c));
        }
        return memo[folder];
    }

    Context contextOf(Update& u, const ScanTree& t, NodeID id, bool old)
    {
        if (id == rootID || !t.isLive(id)) return {};
        const NodeID p = t.parent(id);
        if (!t.inRange(p)) return {};
        return childContext(u, t, p, old);
    }

    // --- the walks -------------------------------------------------------------------------

    static std::int32_t linkChain(const std::vector<NodeID>& chain, std::vector<Link>& links)
    {
        std::int32_t top = -1;
        for (const NodeID root : chain) {
            links.push_back({root, top});
            top = static_cast<std::int32_t>(links.size() - 1);
        }
        return top;
    }

    static void pushChildren(const ScanTree& t, const Frame& from, CategoryMask mask, std::int32_t chain,
                             std::vector<Frame>& stack)
    {
        const std::int64_t n = t.nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = t.firstChild(from.node); c != noneID && steps < n; ++steps) {
            if (!t.inRange(c)) break;
            if (t.type(c) != ScanNodeType::removed)
                stack.push_back(Frame{c, from.node, from.parent, from.depth + 1, from.active | mask, chain});
            c = t.nextSibling(c);
        }
    }

    static Frame frameAt(NodeID id, const Context& at)
    {
        return Frame{id, at.parent, at.grandparent, at.depth, at.active, -1};
    }

    // Where a walk enters a node: the mask and the veto roots its children
    // take.
    struct Entry {
        CategoryMask mask;
        std::int32_t chain;
    };

    // The walk from `start` (itself when `withStart`, else its children,
    // which take `startMask` from it) in `t`: `visit(frame, links)` handles
    // a node and answers where its children are walked, if they are. The
    // veto roots hear of the person's items counted as the walk ends.
    // False when stopped.
    template <class Visit>
    bool walk(Update& u, const ScanTree& t, NodeID start, const Context& at, bool withStart, CategoryMask startMask,
              const std::stop_token& stop, Visit&& visit)
    {
        std::vector<Link> links;
        std::vector<Frame> stack;
        Frame first = frameAt(start, at);
        first.chain = linkChain(at.chain, links);
        if (withStart) stack.push_back(first);
        else pushChildren(t, first, startMask, first.chain, stack);
        std::uint64_t pops = 0;
        while (!stack.empty()) {
            const Frame f = stack.back();
            stack.pop_back();
            if (++pops % kPollInterval == 0 && stop.stop_requested()) return false;
            if (const std::optional<Entry> entry = visit(f, links)) pushChildren(t, f, entry->mask, entry->chain, stack);
        }
        tellPersonal(u, links);
        return true;
    }

    // Gives the shares of `start` (when `withStart`) and of what the walk
    // reaches below it in the tree now. False when stopped.
    bool assertWalk(Update& u, TreeBox& box, NodeID start, const Context& at, bool withStart,
                    const std::stop_token& stop)
    {
        // One context for every node: the walk hands down no veto chain
        // through it (the frames carry theirs).
        Context here;
        here.walked = true;
        Judged j;
        const auto visit = [&](const Frame& f, std::vector<Link>& links) -> std::optional<Entry> {
            here.depth = f.depth;
            here.parent = f.parent;
            here.grandparent = f.grandparent;
            here.active = f.active;
            judge(box, f.node, here, u, j);
            if (!j.row.visited) return std::nullopt;
            std::int32_t below = f.chain;
            if (!u.journaling || u.asserted.insert(f.node).second) {
                if (j.mask != 0 || u.journaling) setMask(u, f.node, j.mask);
                if (j.record) addRecord(u, f.node, *j.record, std::move(*j.item));
                if (j.review) addReview(u, f.node, std::move(*j.review));
                if (j.veto != 0) {
                    touchVeto(u, f.node);
                    vetoes.insert_or_assign(f.node, Veto{box.path(f.node), j.veto, 0});
                    links.push_back({f.node, f.chain});
                    below = static_cast<std::int32_t>(links.size() - 1);
                }
                // Only a veto root counts the person's items.
                if (below >= 0 && isPersonalContent(j.row, j.mask, f.active)) countPersonal(links, below, +1);
            } else if (vetoes.contains(f.node)) {
                links.push_back({f.node, f.chain});
                below = static_cast<std::int32_t>(links.size() - 1);
            }
            if (j.entered && (!u.journaling || u.assertedBelow.insert(f.node).second)) return Entry{j.mask, below};
            return std::nullopt;
        };
        return walk(u, box.tree(), start, at, withStart, maskOf(u, start, false), stop, visit);
    }

    // Takes back the shares of `start` (when `withStart`) and of what the
    // walk reached below it in the tree before, as they were recorded. Veto
    // roots met below `start` go with it; only those above it are told of
    // the person's items taken back. False when stopped.
    bool retractWalk(Update& u, NodeID start, const Context& at, bool withStart, const std::stop_token& stop)
    {
        const ScanTree& t = *u.before;
        const auto visit = [&](const Frame& f, std::vector<Link>& links) -> std::optional<Entry> {
            const RowFacts facts = factsOf(t, f.node, f.depth, u);
            if (!facts.visited) return std::nullopt;
            const CategoryMask mask = maskOf(u, f.node, true);
            if (u.retracted.insert(f.node).second) {
                takeRecord(u, f.node);
                takeReview(u, f.node);
                setMask(u, f.node, 0);
                eraseVeto(u, f.node);
                // Only the roots above the walk's start are in the links.
                if (f.chain >= 0 && isPersonalContent(facts, mask, f.active)) countPersonal(links, f.chain, -1);
            }
            if (enters(facts, mask) && u.retractedBelow.insert(f.node).second) return Entry{mask, f.chain};
            return std::nullopt;
        };
        return walk(u, t, start, at, withStart, maskOf(u, start, true), stop, visit);
    }

    // Takes back the own share of a node judged again alone: its veto root
    // stays, and so does everything below it.
    void retractOwn(Update& u, NodeID id)
    {
        if (u.retracted.contains(id)) return;
        const Context at = contextOf(u, *u.before, id, true);
        if (!at.walked) return;
        const RowFacts facts = factsOf(*u.before, id, at.depth, u);
        if (!facts.visited) return;
        u.retracted.insert(id);
        takeRecord(u, id);
        takeReview(u, id);
        if (isPersonalContent(facts, maskOf(u, id, true), at.active)) {
            std::vector<Link> links;
            std::vector<NodeID> chain = at.chain;
            if (vetoes.contains(id)) chain.push_back(id);
            countPersonal(links, linkChain(chain, links), -1);
            tellPersonal(u, links);
        }
    }

    // Judges a node again alone, or with everything below it when what it
    // hands down changed. False when stopped.
    bool reassert(Update& u, TreeBox& box, NodeID id, const std::stop_token& stop)
    {
        if (u.asserted.contains(id)) return true;
        const ScanTree& t = box.tree();
        const Context now = contextOf(u, t, id, false);
        Judged j;
        if (now.walked) judge(box, id, now, u, j);

        const Context was = u.before->isLive(id) ? contextOf(u, *u.before, id, true) : Context{};
        RowFacts wasFacts;
        if (was.walked) wasFacts = factsOf(*u.before, id, was.depth, u);
        const CategoryMask wasMask = maskOf(u, id, true);
        const std::optional<CategoryMask> wasVeto = vetoOf(u, id, true);
        const bool same = wasFacts.visited == j.row.visited &&
                          (!j.row.visited ||
                           (wasMask == j.mask && enters(wasFacts, wasMask) == j.entered && was.active == now.active &&
                            wasVeto.value_or(0) == j.veto && was.chain == now.chain));
        if (!same) {
            // Everything below takes its share from this node: all of it again.
            if (wasFacts.visited && enters(wasFacts, wasMask) && !u.retractedBelow.contains(id)) {
                u.retractedBelow.insert(id);
                if (!retractWalk(u, id, was, false, stop)) return false;
            }
            eraseVeto(u, id);
            setMask(u, id, 0);
            if (!j.row.visited) return true;
            return assertWalk(u, box, id, now, true, stop);
        }
        if (!j.row.visited) return true;
        u.asserted.insert(id);
        setMask(u, id, j.mask);
        if (j.record) addRecord(u, id, *j.record, std::move(*j.item));
        if (j.review) addReview(u, id, std::move(*j.review));
        if (isPersonalContent(j.row, j.mask, now.active)) {
            std::vector<Link> links;
            std::vector<NodeID> chain = now.chain;
            if (vetoes.contains(id)) chain.push_back(id);
            countPersonal(links, linkChain(chain, links), +1);
            tellPersonal(u, links);
        }
        return true;
    }

    // --- the report ---------------------------------------------------------------------

    bool changedBy(const Update& u) const
    {
        std::optional<TreeBox> before;
        for (const auto& [id, was] : u.oldRecords) {
            const Record* now = recordOf(id);
            if ((now != nullptr) != was.has_value()) return true;
            if (!now) continue;
            if (!(*now == *was)) return true;
            // The same sums; the item may still be another (its path, name,
            // dates): the one listed is found where the node stood.
            if (!before) before.emplace(*u.before, rootPath);
            const auto c = static_cast<std::size_t>(std::countr_zero(CategoryMask{was->fresh}));
            const DiskNode* item = u.items.find(id);
            const DiskNode* listed =
                report ? listedItem(report->stat(static_cast<DevBloatFilter>(c)).matches, matchIDs[c], id,
                                    before->path(id))
                       : nullptr;
            if (!item || !listed || !(*item == *listed)) return true;
        }
        for (const auto& [id, was] : u.oldReviews) {
            const bool now = reviewed.contains(id);
            if (now != was) return true;
            if (!now) continue;
            if (!before) before.emplace(*u.before, rootPath);
            const FreeUpCandidate* review = u.reviews.find(id);
            const FreeUpCandidate* listed =
                report ? listedItem(report->reviewCandidates(), reviewIDs, id, before->path(id)) : nullptr;
            if (!review || !listed || !(review->node == listed->node) || review->category != listed->category)
                return true;
        }
        for (const auto& [id, was] : u.oldVetoes) {
            const auto it = vetoes.find(id);
            const bool vetoedNow = it != vetoes.end() && it->second.personal > 0;
            const bool vetoedThen = was && was->personal > 0;
            if (vetoedNow != vetoedThen) return true;
            if (vetoedNow && (it->second.path != was->path || it->second.mask != was->mask)) return true;
        }
        return false;
    }

    // The report's lists as the update leaves them: the items listed
    // before whose nodes the update did not touch, and the items it gave.
    void listMatches(Update& u, HighlightTally& tally, std::array<std::vector<NodeID>, kCategories>& ids,
                     std::vector<NodeID>& reviewOut) const
    {
        for (std::size_t c = 0; c < static_cast<std::size_t>(kCategories); ++c) {
            sortInPathOrder(u.passItems[c], u.passIDs[c], rootPath.size());
            tally.matches[c] = std::move(u.passItems[c]);
            ids[c] = std::move(u.passIDs[c]);
        }
        sortInPathOrder(u.passReviews, u.passReviewIDs, rootPath.size());
        tally.reviewCandidates = std::move(u.passReviews);
        reviewOut = std::move(u.passReviewIDs);
        // The items a follow gave, by category, each in path order.
        std::array<std::vector<std::size_t>, kCategories> fresh;
        for (const std::size_t i : u.items.standing([&](NodeID id) { return recordOf(id) != nullptr; }))
            for (CategoryMask k = recordOf(u.items.list[i].first)->fresh; k != 0; k &= k - 1)
                fresh[static_cast<std::size_t>(std::countr_zero(k))].push_back(i);
        const auto touched = [&](NodeID id) {
            const auto it = u.oldRecords.find(id);
            return it != u.oldRecords.end() && it->second.has_value();
        };
        for (std::size_t c = 0; c < static_cast<std::size_t>(kCategories); ++c) {
            // The item's last category takes it; the others a copy.
            const auto take = [&](std::size_t i) -> DiskNode {
                auto& [id, item] = u.items.list[i];
                if ((recordOf(id)->fresh >> c) == 1) return std::move(item);
                return item;
            };
            mergeInPathOrder(report ? &report->stat(static_cast<DevBloatFilter>(c)).matches : nullptr, matchIDs[c],
                             touched, u.items, fresh[c], take, tally.matches[c], ids[c]);
        }
        const std::vector<std::size_t> reviews = u.reviews.standing([&](NodeID id) { return reviewed.contains(id); });
        mergeInPathOrder(
            report ? &report->reviewCandidates() : nullptr, reviewIDs,
            [&](NodeID id) {
                const auto it = u.oldReviews.find(id);
                return it != u.oldReviews.end() && it->second;
            },
            u.reviews, reviews, [&](std::size_t i) { return std::move(u.reviews.list[i].second); }, tally.reviewCandidates, reviewOut);
    }

    // The report of the shares as they are; nothing when stopped.
    std::optional<HighlightReport> assembled(Update& u, const std::stop_token& stop, const OfferCheck& canOffer)
    {
        HighlightTally tally;
        std::array<std::vector<NodeID>, kCategories> ids;
        std::vector<NodeID> reviewOut;
        listMatches(u, tally, ids, reviewOut);
        for (std::size_t c = 0; c < static_cast<std::size_t>(kCategories); ++c) {
            tally.bytes[c] = clamped(bytes[c]);
            tally.reclaimableBytes[c] = clamped(reclaimable[c]);
        }
        // Both directions of a pair in one cell, so the report's sum of the
        // two cannot pass the limit.
        for (int c = 0; c < kCategories; ++c)
            for (int d = c + 1; d < kCategories; ++d)
                tally.overlap(c, d) = clamped(overlap[static_cast<std::size_t>(c * kCategories + d)] +
                                              overlap[static_cast<std::size_t>(d * kCategories + c)]);
        tally.uniqueBytes = clamped(unique);
        HighlightReport::VetoedRoots vetoed;
        for (const auto& [id, veto] : vetoes)
            if (veto.personal > 0) vetoed[veto.path] |= veto.mask;

        std::optional<HighlightReport> made = HighlightIndexer::assembleReport(
            std::move(tally), std::move(vetoed), [&stop] { return stop.stop_requested(); }, *judging.clock,
            judging.places, canOffer);
        if (!made || stop.stop_requested()) return std::nullopt;
        matchIDs = std::move(ids);
        reviewIDs = std::move(reviewOut);
        return made;
    }

    bool assemble(Update& u, const std::stop_token& stop, const OfferCheck& canOffer)
    {
        std::optional<HighlightReport> made = assembled(u, stop, canOffer);
        if (!made) return false;
        report = std::make_shared<const HighlightReport>(std::move(*made));
        return true;
    }

    // Gives the shares of every node of the map. False when stopped.
    bool walkWhole(Update& u, const std::stop_token& stop)
    {
        if (tree->isEmpty()) return true;
        TreeBox box(*tree, rootPath);
        Context top;
        top.walked = true;
        top.depth = 0;
        return assertWalk(u, box, rootID, top, false, stop);
    }
};

KeptHighlightReport::KeptHighlightReport(std::unique_ptr<State> state) : state_(std::move(state)) {}
KeptHighlightReport::KeptHighlightReport(KeptHighlightReport&&) noexcept = default;
KeptHighlightReport& KeptHighlightReport::operator=(KeptHighlightReport&&) noexcept = default;
KeptHighlightReport::~KeptHighlightReport() = default;

std::optional<KeptHighlightReport> KeptHighlightReport::build(std::shared_ptr<const ScanTree> tree,
                                                              std::string_view rootPath, Judging judging,
                                                              std::stop_token stop, const OfferCheck& canOffer)
{
    if (!tree) return std::nullopt;
    auto state = std::make_unique<State>(std::move(tree), rootPath, std::move(judging));
    State::Update u;
    if (!state->walkWhole(u, stop) || !state->assemble(u, stop, canOffer)) return std::nullopt;
    return KeptHighlightReport(std::move(state));
}

std::optional<HighlightReport> KeptHighlightReport::pass(const ScanTree& tree, std::string_view rootPath,
                                                         Judging judging, std::stop_token stop,
                                                         const OfferCheck& canOffer)
{
    // A copy shares the tree's chunks: it costs a reference per chunk.
    State state(std::make_shared<const ScanTree>(tree), rootPath, std::move(judging));
    state.follows = false;
    State::Update u;
    if (!state.walkWhole(u, stop)) return std::nullopt;
    return state.assembled(u, stop, canOffer);
}

KeptHighlightReport::Followed KeptHighlightReport::follow(std::shared_ptr<const ScanTree> now, std::stop_token stop,
                                                          const OfferCheck& canOffer)
{
    if (!state_ || !now) return Followed::passNeeded;
    State& s = *state_;
    const ScanTree& before = *s.tree;
    const ScanTree& after = *now;
    if (before.isEmpty() || after.isEmpty()) return Followed::passNeeded;
    const TreeChanges changes = TreeChanges::between(before, after);
    if (!changes.comparable) {
        state_.reset();
        return Followed::passNeeded;
    }
    // Changes to most of the map: one pass over it costs less.
    const std::int64_t touched =
        static_cast<std::int64_t>(changes.rewritten.size()) + (changes.endNew - changes.firstNew);
    if (touched > 4096 && touched > after.nodeCount() / 4) {
        state_.reset();
        return Followed::passNeeded;
    }
    if (changes.empty()) {
        s.tree = std::move(now);
        return Followed::unchanged;
    }

    State::Update u;
    u.before = &before;
    u.journaling = true;

    // Which nodes are judged again: alone, or with everything below them.
    std::vector<NodeID> alone;
    std::vector<NodeID> whole;
    const auto moved = [&](NodeID id) {
        return before.isLive(id) != after.isLive(id) || before.parent(id) != after.parent(id) ||
               before.type(id) != after.type(id) ||
               before.columns().nameOffset[static_cast<std::size_t>(id)] !=
                   after.columns().nameOffset[static_cast<std::size_t>(id)] ||
               before.columns().nameOffset[static_cast<std::size_t>(id) + 1] !=
                   after.columns().nameOffset[static_cast<std::size_t>(id) + 1];
    };
    std::unordered_set<NodeID> parents;
    for (const NodeID id : changes.rewritten) {
        if (id == rootID) continue;
        if (moved(id)) {
            whole.push_back(id);
            parents.insert(before.parent(id));
            parents.insert(after.parent(id));
        } else {
            alone.push_back(id);
        }
    }
    for (NodeID id = changes.firstNew; id < changes.endNew; ++id) {
        whole.push_back(id);
        parents.insert(after.parent(id));
    }
    // A rule may look at an item's children and at its siblings.
    for (const NodeID p : parents) {
        if (!after.isLive(p)) continue;
        alone.push_back(p);
        if (!s.siblingRules) continue;
        const std::int64_t n = after.nodeCount();
        std::int64_t steps = 0;
        for (NodeID c = after.firstChild(p); c != noneID && steps < n; ++steps) {
            if (!after.inRange(c)) break;
            if (c < changes.firstNew && after.type(c) != ScanNodeType::removed) {
                const RowFacts facts = s.factsOf(after, c, 2, u);
                if (s.isCandidate(after, c, facts)) alone.push_back(c);
            }
            c = after.nextSibling(c);
        }
    }
    std::erase(alone, rootID);

    // Everything taken back first, as the tree before holds it, shallowest
    // first, so that a walk below a node takes back what lies in it once.
    struct Start {
        int depth;
        NodeID id;
        bool withSubtree;
    };
    std::vector<Start> back;
    // How deep a node lies, by its parents alone.
    const auto depthIn = [](const ScanTree& t, NodeID id, bool) {
        int depth = 0;
        const std::int64_t n = t.nodeCount();
        for (NodeID p = t.parent(id); p != noneID && t.inRange(p) && depth <= n; p = t.parent(p)) ++depth;
        return depth;
    };
    for (const NodeID id : whole)
        if (id < changes.firstNew && before.isLive(id)) back.push_back({depthIn(before, id, true), id, true});
    for (const NodeID id : alone)
        if (before.isLive(id)) back.push_back({depthIn(before, id, true), id, false});
    std::sort(back.begin(), back.end(), [](const Start& a, const Start& b) {
        return a.depth != b.depth ? a.depth < b.depth : (a.withSubtree != b.withSubtree ? a.withSubtree : a.id < b.id);
    });
    for (const Start& start : back) {
        if (!start.withSubtree) {
            s.retractOwn(u, start.id);
            continue;
        }
        if (u.retractedBelow.contains(start.id)) continue;
        const Context at = s.contextOf(u, before, start.id, true);
        if (!at.walked) continue;
        if (!s.retractWalk(u, start.id, at, true, stop)) {
            state_.reset();
            return Followed::passNeeded;
        }
    }

    // Then everything given again, as the tree now holds it, shallowest
    // first, so that a node's ancestors are judged before it.
    TreeBox box(after, s.rootPath);
    std::vector<Start> forth;
    for (const NodeID id : whole)
        if (after.isLive(id)) forth.push_back({depthIn(after, id, false), id, true});
    for (const NodeID id : alone)
        if (after.isLive(id)) forth.push_back({depthIn(after, id, false), id, false});
    std::sort(forth.begin(), forth.end(), [](const Start& a, const Start& b) {
        return a.depth != b.depth ? a.depth < b.depth : (a.withSubtree != b.withSubtree ? a.withSubtree : a.id < b.id);
    });
    for (const Start& start : forth) {
        bool ok = true;
        if (start.withSubtree) {
            if (u.asserted.contains(start.id)) continue;
            const Context at = s.contextOf(u, after, start.id, false);
            if (at.walked) ok = s.assertWalk(u, box, start.id, at, true, stop);
            // Not reached by the walk now: nothing of it counts.
        } else {
            ok = s.reassert(u, box, start.id, stop);
        }
        if (!ok) {
            state_.reset();
            return Followed::passNeeded;
        }
    }

    // Masks of nodes taken back and not given again go with them.
    const bool changed = s.changedBy(u);
    s.tree = std::move(now);
    if (!changed) return Followed::unchanged;
    if (!s.assemble(u, stop, canOffer)) {
        state_.reset();
        return Followed::passNeeded;
    }
    return Followed::changed;
}

std::shared_ptr<const HighlightReport> KeptHighlightReport::report() const
{
    return state_ ? state_->report : nullptr;
}

const std::shared_ptr<const ScanTree>& KeptHighlightReport::tree() const
{
    static const std::shared_ptr<const ScanTree> none;
    return state_ ? state_->tree : none;
}

}  // namespace brackwyn
