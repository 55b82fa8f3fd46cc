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
#include <set>
#include <unordered_map>
#include <unordered_set>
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

struct Link {
    NodeID root;
    std::int32_t outer;
};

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
    struct Record {
        DiskNode node;
        CategoryMask fresh = 0;
        CategoryMask active = 0;
        std::int64_t size = 0;
        bool systemProtected = false;
        friend bool operator==(const Record&, const Record&) = default;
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
        bool personal = false;
        std::optional<Record> record;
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
        std::unordered_map<NodeID, std::optional<FreeUpCandidate>> oldReviews;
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

    std::unordered_map<NodeID, CategoryMask> masks;
    std::unordered_map<NodeID, Record> records;
    // Path order, the node's identifier only apart two of one path.
    std::set<std::pair<std::string, NodeID>> recordOrder;
    std::unordered_map<NodeID, FreeUpCandidate> reviews;
    std::set<std::pair<std::string, NodeID>> reviewOrder;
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
        const ScanTreeStorage& cols = t.columns();
        const auto row = static_cast<std::size_t>(id);
        f.type = cols.type[row];
        f.flags = cols.flags[row];
        f.folder = f.type == ScanNodeType::folder || f.type == ScanNodeType::mountPoint;
        const std::uint32_t start = cols.nameOffset[row];
        const std::uint32_t end = cols.nameOffset[row + 1];
        if (end < start || end > cols.nameBytes.size()) return f;  // with its subtree
        f.name = t.nameView(id, u.scratch);
        const std::string_view ext = nameExtension(f.name);
        f.hasExt = !ext.empty();
        f.extHash = f.hasExt ? foldedNameHash(ext) : 0;
        if (depth == 1 && rootIsSlash) {
            lowercaseInto(u.lowered, f.name);
            if (HighlightIndexer::systemRootNames().contains(u.lowered)) return f;
        }
        f.visited = true;
        return f;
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

    Judged judge(TreeBox& box, NodeID id, const Context& at, Update& u) const
    {
        Judged j;
        const ScanTree& t = box.tree();
        j.row = factsOf(t, id, at.depth, u);
        if (!j.row.visited) return j;
        const RowFacts& f = j.row;
        const ScanTreeStorage& cols = t.columns();
        const auto row = static_cast<std::size_t>(id);
        const std::int64_t size = f.folder ? cols.total(id) : cols.rawSize[row];
        // A snapshot is no candidate: its space comes back only when the
        // file system's own tools delete it, and it is no file of any kind.
        const bool candidate = isCandidate(t, id, f);
        if (candidate) {
            HighlightNodeInfo info;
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
            j.record = Record{std::move(node), fresh, at.active, size, systemProtected};
        }
        if (candidate && f.type == ScanNodeType::file && f.hasExt) j.review = incompleteDownload(box, id, size, j);
        j.personal = isPersonalContent(f, j.mask, at.active);
        j.entered = enters(f, j.mask);
        return j;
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

    using Order = std::set<std::pair<std::string, NodeID>>;
    static const DiskNode& nodeOf(const Record& r) { return r.node; }
    static const DiskNode& nodeOf(const FreeUpCandidate& c) { return c.node; }

    template <class Value>
    std::optional<Value> takeFrom(Update& u, std::unordered_map<NodeID, Value>& live, Order& order,
                                  std::unordered_map<NodeID, std::optional<Value>>& journal, NodeID id)
    {
        const auto it = live.find(id);
        if (it == live.end()) return std::nullopt;
        if (u.journaling) remember(journal, live, id);
        order.erase({std::string(nodeOf(it->second).path()), id});
        std::optional<Value> taken(std::move(it->second));
        live.erase(it);
        return taken;
    }

    template <class Value>
    void putInto(Update& u, std::unordered_map<NodeID, Value>& live, Order& order,
                 std::unordered_map<NodeID, std::optional<Value>>& journal, NodeID id, Value value)
    {
        (void)takeFrom(u, live, order, journal, id);
        if (u.journaling) remember(journal, live, id);
        order.emplace(std::string(nodeOf(value).path()), id);
        live.emplace(id, std::move(value));
    }

    void addRecord(Update& u, NodeID id, Record record)
    {
        takeRecord(u, id);
        count(record, +1);
        putInto(u, records, recordOrder, u.oldRecords, id, std::move(record));
    }

    void takeRecord(Update& u, NodeID id)
    {
        if (const std::optional<Record> taken = takeFrom(u, records, recordOrder, u.oldRecords, id)) count(*taken, -1);
    }

    void addReview(Update& u, NodeID id, FreeUpCandidate review)
    {
        putInto(u, reviews, reviewOrder, u.oldReviews, id, std::move(review));
    }

    void takeReview(Update& u, NodeID id) { (void)takeFrom(u, reviews, reviewOrder, u.oldReviews, id); }

    void setMask(Update& u, NodeID id, CategoryMask mask)
    {
        if (u.journaling && !u.oldMasks.contains(id)) {
            const auto it = masks.find(id);
            u.oldMasks.emplace(id, it == masks.end() ? 0 : it->second);
        }
        if (mask == 0) masks.erase(id);
        else masks.insert_or_assign(id, mask);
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

    void countPersonal(Update& u, const std::vector<Link>& links, std::int32_t chain, int sign)
    {
        for (std::int32_t e = chain; e >= 0; e = links[static_cast<std::size_t>(e)].outer) {
            const NodeID root = links[static_cast<std::size_t>(e)].root;
            const auto it = vetoes.find(root);
            if (it == vetoes.end()) continue;
            touchVeto(u, root);
            it->second.personal += sign;
        }
    }

    // --- where a node stands, before and after ---------------------------------------

    CategoryMask maskOf(const Update& u, NodeID id, bool old) const
    {
        if (old) {
            if (const auto it = u.oldMasks.find(id); it != u.oldMasks.end()) return it->second;
        }
        const auto it = masks.find(id);
        return it == masks.end() ? 0 : it->second;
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
    // a node and answers where its children are walked, if they are.
    // False when stopped.
    template <class Visit>
    static bool walk(const ScanTree& t, NodeID start, const Context& at, bool withStart, CategoryMask startMask,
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
        return true;
    }

    // Gives the shares of `start` (when `withStart`) and of what the walk
    // reaches below it in the tree now. False when stopped.
    bool assertWalk(Update& u, TreeBox& box, NodeID start, const Context& at, bool withStart,
                    const std::stop_token& stop)
    {
        const auto visit = [&](const Frame& f, std::vector<Link>& links) -> std::optional<Entry> {
            Context here;
            here.walked = true;
            here.depth = f.depth;
            here.parent = f.parent;
            here.grandparent = f.grandparent;
            here.active = f.active;
            Judged j = judge(box, f.node, here, u);
            if (!j.row.visited) return std::nullopt;
            std::int32_t below = f.chain;
            if (!u.journaling || u.asserted.insert(f.node).second) {
                setMask(u, f.node, j.mask);
                if (j.record) addRecord(u, f.node, std::move(*j.record));
                if (j.review) addReview(u, f.node, std::move(*j.review));
                if (j.veto != 0) {
                    touchVeto(u, f.node);
                    vetoes.insert_or_assign(f.node, Veto{box.path(f.node), j.veto, 0});
                    links.push_back({f.node, f.chain});
                    below = static_cast<std::int32_t>(links.size() - 1);
                }
                if (j.personal) countPersonal(u, links, below, +1);
            } else if (vetoes.contains(f.node)) {
                links.push_back({f.node, f.chain});
                below = static_cast<std::int32_t>(links.size() - 1);
            }
            if (j.entered && (!u.journaling || u.assertedBelow.insert(f.node).second)) return Entry{j.mask, below};
            return std::nullopt;
        };
        return walk(box.tree(), start, at, withStart, maskOf(u, start, false), stop, visit);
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
                if (isPersonalContent(facts, mask, f.active)) countPersonal(u, links, f.chain, -1);
            }
            if (enters(facts, mask) && u.retractedBelow.insert(f.node).second) return Entry{mask, f.chain};
            return std::nullopt;
        };
        return walk(t, start, at, withStart, maskOf(u, start, true), stop, visit);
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
            countPersonal(u, links, linkChain(chain, links), -1);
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
        if (now.walked) j = judge(box, id, now, u);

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
        if (j.record) addRecord(u, id, std::move(*j.record));
        if (j.review) addReview(u, id, std::move(*j.review));
        if (j.personal) {
            std::vector<Link> links;
            std::vector<NodeID> chain = now.chain;
            if (vetoes.contains(id)) chain.push_back(id);
            countPersonal(u, links, linkChain(chain, links), +1);
        }
        return true;
    }

    // --- the report ---------------------------------------------------------------------

    bool changedBy(const Update& u) const
    {
        for (const auto& [id, was] : u.oldRecords) {
            const auto it = records.find(id);
            const bool now = it != records.end();
            if (now != was.has_value() || (now && !(it->second == *was))) return true;
        }
        for (const auto& [id, was] : u.oldReviews) {
            const auto it = reviews.find(id);
            const bool now = it != reviews.end();
            if (now != was.has_value()) return true;
            if (now && (!(it->second.node == was->node) || it->second.category != was->category)) return true;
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

    bool assemble(const std::stop_token& stop, const OfferCheck& canOffer)
    {
        HighlightTally tally;
        for (const auto& [path, id] : recordOrder) {
            const Record& r = records.at(id);
            for (CategoryMask k = r.fresh; k != 0; k &= k - 1)
                tally.matches[static_cast<std::size_t>(std::countr_zero(k))].push_back(r.node);
        }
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
        for (const auto& [path, id] : reviewOrder) tally.reviewCandidates.push_back(reviews.at(id));
        HighlightReport::VetoedRoots vetoed;
        for (const auto& [id, veto] : vetoes)
            if (veto.personal > 0) vetoed[veto.path] |= veto.mask;

        std::optional<HighlightReport> assembled = HighlightIndexer::assembleReport(
            std::move(tally), std::move(vetoed), [&stop] { return stop.stop_requested(); }, *judging.clock,
            judging.places, canOffer);
        if (!assembled || stop.stop_requested()) return false;
        report = std::make_shared<const HighlightReport>(std::move(*assembled));
        return true;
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
    const ScanTree& t = *state->tree;
    if (!t.isEmpty()) {
        TreeBox box(t, state->rootPath);
        State::Update u;
        Context top;
        top.walked = true;
        top.depth = 0;
        if (!state->assertWalk(u, box, rootID, top, false, stop)) return std::nullopt;
    }
    if (!state->assemble(stop, canOffer)) return std::nullopt;
    return KeptHighlightReport(std::move(state));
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
    if (!s.assemble(stop, canOffer)) {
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
