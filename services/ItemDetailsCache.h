#pragma once

// The complete item-details records already read, so that showing the same
// unchanged item again costs one lookup. A record is filed under the item's
// path, modification time and allocated size as the scan knew them: an
// item that changed since misses and is read again. The cache drops
// nothing for going stale; the reader removes the record of an item it
// finds gone.
//
// At most `countLimit` records are kept; beyond that the least recently
// used goes first, so a lookup may always miss. One mutex guards the
// entries, so any thread may look up and store; the reader does both on its
// worker.

#include "model/Date.h"
#include "services/ItemDetails.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brackwyn {

class ItemDetailsCache {
public:
    // A limit of 0 or below keeps every record.
    explicit ItemDetailsCache(std::int64_t countLimit);
    ItemDetailsCache(const ItemDetailsCache&) = delete;
    ItemDetailsCache& operator=(const ItemDetailsCache&) = delete;

    // The one cache of the process, made on first use, with room for 500.
    static ItemDetailsCache& shared();

    std::optional<ItemDetails> lookup(std::string_view path, Date modified, std::int64_t size);
    // Replaces a record under an equal key.
    void store(const ItemDetails& record, std::string_view path, Date modified, std::int64_t size);
    void remove(std::string_view path, Date modified, std::int64_t size);
    void removeAll();

private:
    struct CacheKey {
        std::string path;
        // Seconds since 1970; +0 and -0 are one key.
        double modifiedTime = 0;
        std::int64_t size = 0;
        CacheKey(std::string_view path, Date modified, std::int64_t size);
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const CacheKey& key) const noexcept;
    };
    using Entries = std::list<std::pair<CacheKey, ItemDetails>>;

    const std::int64_t countLimit_;
    mutable std::mutex mutex_;
    // Most recently used first.
    Entries entries_;
    std::unordered_map<CacheKey, Entries::iterator, KeyHash> index_;
};

}  // namespace brackwyn
