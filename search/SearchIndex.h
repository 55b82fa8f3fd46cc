#pragma once

// Every name of one scan in the form the search compares: folded names laid
// end to end in one byte blob, each followed by a 0 byte, with parallel
// arrays of entry boundaries, node identifiers and zones. A query sweeps the
// blob with a substring search and maps each hit back to its entry; no
// per-name object exists. An entry costs its folded name, one terminator and
// nine bytes. An index never changes after it is built.

#include "platform/SearchPlaces.h"
#include "scan/tree/ScanStore.h"
#include "scan/tree/ScanTree.h"
#include "search/SearchProvider.h"
#include "search/SearchZone.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// Always held by a std::shared_ptr (build and empty give one): a search
// keeps the index alive while it runs.
class SearchIndex final : public SearchIndexProviding, public std::enable_shared_from_this<SearchIndex> {
public:
    // Bytes the blob may hold, terminators included (offsets are 32-bit).
    static constexpr std::uint64_t maxBlobBytes = 4'294'967'295ull;

    // A zones array whose length differs from nodeIDs is dropped: every
    // entry then reads as shared. `numbering` is the store's numbering the
    // node identifiers belong to.
    SearchIndex(std::vector<std::uint8_t> foldedBlob, std::vector<std::uint32_t> offsets,
                std::vector<std::int32_t> nodeIDs, std::vector<std::uint8_t> zones, std::uint64_t generation,
                std::optional<ScanTree> treeSnapshot, std::shared_ptr<ScanStore> store, std::uint64_t numbering = 0);

    // The shared empty index.
    static const std::shared_ptr<const SearchIndex>& empty();

    // Indexes every live node of `tree`. A tree with no nodes gives the
    // shared empty index. Nodes with an inconsistent name range are left
    // out. A tree whose folded names would pass the blob limit is indexed
    // up to the last entry that fits.
    static std::shared_ptr<const SearchIndex> build(const ScanTree& tree, std::uint64_t generation,
                                                    std::string_view rootPath,
                                                    const std::optional<std::string>& home,
                                                    platform::SearchPlaces::Layout layout =
                                                        platform::SearchPlaces::nativeLayout);
    // Copies the store's tree (and its version, under the tree lock), reads
    // its root path, and builds with the real home folder.
    static std::shared_ptr<const SearchIndex> build(const std::shared_ptr<ScanStore>& store, bool keepSnapshot);
    // The same on a new thread. The build runs to its end whatever the
    // caller does meanwhile (the future's destructor waits for it).
    static std::future<std::shared_ptr<const SearchIndex>> buildAsync(std::shared_ptr<ScanStore> store,
                                                                      bool keepSnapshot);

    const std::vector<std::uint8_t>& foldedBlob() const { return foldedBlob_; }
    const std::vector<std::uint32_t>& offsets() const { return offsets_; }
    const std::vector<std::int32_t>& nodeIDs() const { return nodeIDs_; }
    const std::vector<std::uint8_t>& zones() const { return zones_; }
    std::uint64_t generation() const { return generation_; }
    std::uint64_t numbering() const { return numbering_; }
    // Whether the node identifiers are still those of the store's tree: a
    // compacted map numbers its nodes anew.
    bool matchesNumbering() const { return !store_ || store_->numbering() == numbering_; }
    std::int64_t count() const { return static_cast<std::int64_t>(nodeIDs_.size()); }
    const std::optional<ScanTree>& treeSnapshot() const { return treeSnapshot_; }
    const std::shared_ptr<ScanStore>& store() const { return store_; }

    // zones[i] as a zone; shared when out of range or not a zone.
    SearchZone zone(std::int64_t entry) const;
    std::optional<std::int64_t> entryIndex(std::int32_t node) const;
    // The entry whose name covers a blob position; nothing for a terminator
    // or a position outside the blob. A stale hint only costs a search.
    std::optional<std::int64_t> entryIndex(std::int64_t position, std::int64_t hint) const;
    // The folded name of an entry (0 <= entry < count), terminator excluded.
    std::string_view name(std::int64_t entry) const;
    template <typename Fn>
    decltype(auto) withName(std::int64_t entry, Fn&& fn) const
    {
        return std::forward<Fn>(fn)(name(entry));
    }

    // Bytes held by the four arrays.
    std::size_t allocatedBytes() const;

    // As a provider: ready when it has entries, never indexing, searched by
    // the executor.
    bool isReady() const override { return count() > 0; }
    bool isIndexing() const override { return false; }
    std::int64_t indexedCount() const override { return count(); }
    std::optional<Date> lastUpdated() const override { return std::chrono::system_clock::now(); }
    // Runs the executor as one task of the application's thread pool.
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop, QObject* context,
                SearchCompletion completion) const override;
    using SearchIndexProviding::search;
    SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope,
                              std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                              std::int64_t limit) const override;

private:
    std::vector<std::uint8_t> foldedBlob_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::int32_t> nodeIDs_;
    std::vector<std::uint8_t> zones_;
    std::uint64_t generation_ = 0;
    std::uint64_t numbering_ = 0;
    std::optional<ScanTree> treeSnapshot_;
    std::shared_ptr<ScanStore> store_;
};

}  // namespace brackwyn
