/*
 * Turns a scan tree into the blob and its parallel arrays, and answers lookups on them. A build
 * walks the nodes in identifier order, so node identifiers and offsets both come out ascending,
 * which the binary searches by node and by blob position depend on. Building from a store copies
 * the tree under its lock and then works on the copy alone. A search passes the executor a shared
 * pointer to the index, so the arrays outlive the task that reads them.
 */
#include "search/SearchIndex.h"

#include "platform/MainThread.h"
#include "platform/System.h"
#include "search/SearchExecutor.h"
#include "search/SearchFolding.h"

#include <QThreadPool>

#include <tuple>

namespace brackwyn {

SearchIndex::SearchIndex(std::vector<std::uint8_t> foldedBlob, std::vector<std::uint32_t> offsets,
                         std::vector<std::int32_t> nodeIDs, std::vector<std::uint8_t> zones,
                         std::uint64_t generation, std::optional<ScanTree> treeSnapshot,
                         std::shared_ptr<ScanStore> store, std::uint64_t numbering)
    : foldedBlob_(std::move(foldedBlob)), offsets_(std::move(offsets)), nodeIDs_(std::move(nodeIDs)),
      zones_(std::move(zones)), generation_(generation), numbering_(numbering),
      treeSnapshot_(std::move(treeSnapshot)), store_(std::move(store))
{
    if (zones_.size() != nodeIDs_.size()) zones_.clear();
    // An index of n entries has n + 1 offsets, so one without entries still holds the single 0.
    if (offsets_.empty()) offsets_.push_back(0);
}

const std::shared_ptr<const SearchIndex>& SearchIndex::empty()
{
    // Built at the first call, which the language makes thread-safe; later calls return the same
    // pointer.
    static const std::shared_ptr<const SearchIndex> index =
        std::make_shared<SearchIndex>(std::vector<std::uint8_t>{}, std::vector<std::uint32_t>{0},
                                      std::vector<std::int32_t>{}, std::vector<std::uint8_t>{}, 0, std::nullopt,
                                      nullptr);
    return index;
}

namespace {

struct BuiltArrays {
    std::vector<std::uint8_t> blob;
    std::vector<std::uint32_t> offsets;
    std::vector<std::int32_t> nodeIDs;
    std::vector<std::uint8_t> zones;
};

// Entry k owns the blob bytes from offsets[k] up to offsets[k + 1], the last of them its
// terminator. The names "Ab" and "c" give the blob "ab", 0, "c", 0 and the offsets 0, 3, 5: entry
// 1 starts at 3 and its terminator sits at 4.
BuiltArrays buildArrays(const ScanTree& tree, std::string_view rootPath, const std::optional<std::string>& home,
                        platform::SearchPlaces::Layout layout)
{
    const std::int64_t n = tree.nodeCount();
    const auto& columns = tree.columns();
    BuiltArrays out;
    // Name bytes plus one terminator per node. This is an estimate, not a bound: an invalid byte
    // folds to U+FFFD, which takes three bytes in UTF-8.
    out.blob.reserve(static_cast<std::size_t>(tree.nameByteCount() + n));
    out.offsets.reserve(static_cast<std::size_t>(n) + 1);
    out.offsets.push_back(0);
    out.nodeIDs.reserve(static_cast<std::size_t>(n));
    out.zones.reserve(static_cast<std::size_t>(n));

    const std::vector<std::uint8_t> zones = SearchZones::zones(tree, ScanTree::normalizePath(rootPath), home, layout);
    const auto nameBytes = static_cast<std::uint64_t>(tree.nameByteCount());
    std::string scratch;
    for (std::int64_t i = 0; i < n; ++i) {
        if (i > std::numeric_limits<std::int32_t>::max()) break;  // identifiers are 32-bit
        const auto id = static_cast<NodeID>(i);
        if (columns.type[id] == ScanNodeType::removed) continue;
        const std::uint32_t s = columns.nameOffset[id];
        const std::uint32_t e = columns.nameOffset[id + 1];
        // Leaves the node out before its name is read when the range runs backwards or past the
        // stored name bytes.
        if (e < s || e > nameBytes) continue;
        const std::size_t before = out.blob.size();
        NameFolding::appendFolded(tree.nameView(id, scratch), out.blob);
        // The added 1 is the terminator still to come. A blob of 4,294,967,294 bytes passes, and
        // its end offset is then 4,294,967,295, the largest value 32 bits hold.
        if (out.blob.size() + 1 > SearchIndex::maxBlobBytes) {
            // The offsets cannot address more: keep what fits.
            out.blob.resize(before);
            break;
        }
        // The terminator keeps a match from running across two names: in "ab", 0, "c", 0 the word
        // "bc" is not found.
        out.blob.push_back(0);
        out.offsets.push_back(static_cast<std::uint32_t>(out.blob.size()));
        out.nodeIDs.push_back(id);
        // The zones computed above are indexed by node, the output arrays by entry. The two
        // numberings part after the first node left out, so i must be used here and not the entry
        // number.
        out.zones.push_back(zones[static_cast<std::size_t>(i)]);
    }
    // Composing decomposed names (and removed nodes) can leave the blob
    // shorter than reserved; an index lives long, so give the slack back.
    if (out.blob.capacity() > out.blob.size()) out.blob.shrink_to_fit();
    if (out.offsets.capacity() > out.offsets.size()) {
        out.offsets.shrink_to_fit();
        out.nodeIDs.shrink_to_fit();
        out.zones.shrink_to_fit();
    }
    return out;
}

}  // namespace

// Keeps a copy of the tree as the snapshot and has no store, so matchesNumbering stays true for
// the life of this index.
std::shared_ptr<const SearchIndex> SearchIndex::build(const ScanTree& tree, std::uint64_t generation,
                                                      std::string_view rootPath,
                                                      const std::optional<std::string>& home,
                                                      platform::SearchPlaces::Layout layout)
{
    if (tree.nodeCount() == 0) return empty();
    BuiltArrays arrays = buildArrays(tree, rootPath, home, layout);
    return std::make_shared<SearchIndex>(std::move(arrays.blob), std::move(arrays.offsets),
                                         std::move(arrays.nodeIDs), std::move(arrays.zones), generation, tree,
                                         nullptr);
}

std::shared_ptr<const SearchIndex> SearchIndex::build(const std::shared_ptr<ScanStore>& store, bool keepSnapshot)
{
    // The version and the numbering are read while the tree lock is held,
    // so they name exactly the tree copied.
    auto [tree, version, numbering] = store->inspectTree([&](const ScanTree& live) {
        return std::tuple<ScanTree, std::uint64_t, std::uint64_t>(live, store->version(), store->numbering());
    });
    const std::string rootPath = store->rootPath();
    // The shared empty index carries neither this store nor its version: its generation is 0
    // whatever version was just read.
    if (tree.nodeCount() == 0) return empty();
    BuiltArrays arrays = buildArrays(tree, rootPath, platform::userDatabaseHomePath(),
                                     platform::SearchPlaces::nativeLayout);
    std::optional<ScanTree> snapshot;
    // Moved only after buildArrays has finished reading the tree. Without a snapshot the copy is
    // freed on return and the index holds just the store.
    if (keepSnapshot) snapshot = std::move(tree);
    return std::make_shared<SearchIndex>(std::move(arrays.blob), std::move(arrays.offsets),
                                         std::move(arrays.nodeIDs), std::move(arrays.zones), version,
                                         std::move(snapshot), store, numbering);
}

// The task owns a share of the store, so the store lives until the build ends even if the caller
// lets go of it. An exception from the build surfaces in the future's get().
std::future<std::shared_ptr<const SearchIndex>> SearchIndex::buildAsync(std::shared_ptr<ScanStore> store,
                                                                        bool keepSnapshot)
{
    return std::async(std::launch::async, [store = std::move(store), keepSnapshot] {
        return build(store, keepSnapshot);
    });
}

SearchZone SearchIndex::zone(std::int64_t entry) const
{
    // Tested against the zones array, not count(): when the constructor has dropped the zones,
    // every entry takes this branch.
    if (entry < 0 || entry >= static_cast<std::int64_t>(zones_.size())) return SearchZone::shared;
    return searchZoneFromRaw(zones_[static_cast<std::size_t>(entry)]).value_or(SearchZone::shared);
}

// Needs nodeIDs in ascending order. Nodes left out of the build have no entry: with identifiers 0,
// 2, 5 a lookup of 3 lands on 5, differs, and gives nothing.
std::optional<std::int64_t> SearchIndex::entryIndex(std::int32_t node) const
{
    const auto it = std::lower_bound(nodeIDs_.begin(), nodeIDs_.end(), node);
    if (it == nodeIDs_.end() || *it != node) return std::nullopt;
    return static_cast<std::int64_t>(it - nodeIDs_.begin());
}

std::optional<std::int64_t> SearchIndex::entryIndex(std::int64_t position, std::int64_t hint) const
{
    const std::int64_t n = count();
    if (position < 0 || position >= static_cast<std::int64_t>(foldedBlob_.size()) || n == 0) return std::nullopt;
    // The hint is bounds-checked before use. The - 1 excludes the terminator, so a position on a 0
    // byte falls through to the search below, which returns nothing for it.
    if (hint >= 0 && hint < n && offsets_[hint] <= position && position < std::int64_t(offsets_[hint + 1]) - 1)
        return hint;
    // With offsets 0, 3, 5, position 3 first tries entry 0, moves up because 3 is its end, and
    // returns entry 1. Position 2 lies in entry 0 but is its terminator, so the answer is nothing.
    std::int64_t low = 0;
    std::int64_t high = n - 1;
    while (low <= high) {
        const std::int64_t middle = (low + high) / 2;
        if (position >= offsets_[middle] && position < offsets_[middle + 1]) {
            if (position == std::int64_t(offsets_[middle + 1]) - 1) return std::nullopt;
            return middle;
        }
        if (position >= offsets_[middle + 1])
            low = middle + 1;
        else
            high = middle - 1;
    }
    return std::nullopt;
}

// The view points into the blob and is valid only while the index lives. The entry number is not
// checked here.
std::string_view SearchIndex::name(std::int64_t entry) const
{
    const std::uint32_t s = offsets_[static_cast<std::size_t>(entry)];
    const std::uint32_t e = offsets_[static_cast<std::size_t>(entry) + 1] - 1;
    return {reinterpret_cast<const char*>(foldedBlob_.data()) + s, e - s};
}

// Counts reserved capacity rather than used size. A kept tree snapshot is not part of the sum.
std::size_t SearchIndex::allocatedBytes() const
{
    return foldedBlob_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
           nodeIDs_.capacity() * sizeof(std::int32_t) + zones_.capacity();
}

// The index must already be owned by a shared pointer, or shared_from_this throws
// std::bad_weak_ptr. The null progress function means one answer and no partial results; after a
// stop request the executor's early, incomplete result is still passed to the completion wrapper.
void SearchIndex::search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                         std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop,
                         QObject* context, SearchCompletion completion) const
{
    auto answer = platform::replyOnMain(context, std::move(completion));
    QThreadPool::globalInstance()->start([self = shared_from_this(), query, scope, kind,
                                          folderPath = std::move(folderPath), limit, stop = std::move(stop),
                                          answer = std::move(answer)]() mutable {
        answer(SearchQueryExecutor::execute(self, query, scope, kind, folderPath, limit, nullptr, stop));
    });
}

// The false is isScanInProgress, so the results of this stream report no running scan.
SearchStream SearchIndex::searchStream(const FinderSearchQuery& query, FinderSearchScope scope,
                                       std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                                       std::int64_t limit) const
{
    return SearchQueryExecutor::stream(shared_from_this(), query, scope, kind, folderPath, limit, false);
}

}  // namespace brackwyn
