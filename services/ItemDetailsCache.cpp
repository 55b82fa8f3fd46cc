/*
 * Keeps item records in memory by path, modification time and size, so an item whose time or size
 * changed misses its old record. A list holds the records, most recently used first, and an index
 * maps each key to its list node; both change together under one mutex. A lookup or store moves
 * its record to the front.
 */
#include "services/ItemDetailsCache.h"

#include "model/Hasher.h"

#include <chrono>

namespace brackwyn {

ItemDetailsCache::CacheKey::CacheKey(std::string_view p, Date modified, std::int64_t s)
    : path(p), modifiedTime(std::chrono::duration<double>(modified.time_since_epoch()).count()), size(s)
{
    // The two zeros compare equal but differ in their bits, so equal keys could otherwise hash
    // apart.
    if (modifiedTime == 0) modifiedTime = 0;  // -0 becomes +0
}

std::size_t ItemDetailsCache::KeyHash::operator()(const CacheKey& key) const noexcept
{
    Hasher hasher;
    hasher.combine(std::string_view(key.path));
    hasher.combine(key.modifiedTime);
    hasher.combine(key.size);
    return hasher.finalize();
}

ItemDetailsCache::ItemDetailsCache(std::int64_t countLimit) : countLimit_(countLimit) {}

ItemDetailsCache& ItemDetailsCache::shared()
{
    static ItemDetailsCache cache(500);
    return cache;
}

std::optional<ItemDetails> ItemDetailsCache::lookup(std::string_view path, Date modified, std::int64_t size)
{
    const CacheKey key(path, modified, size);
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Splicing relinks the node without copying it, so the iterator held in the index stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
}

void ItemDetailsCache::store(const ItemDetails& record, std::string_view path, Date modified, std::int64_t size)
{
    CacheKey key(path, modified, size);
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        found->second->second = record;
        entries_.splice(entries_.begin(), entries_, found->second);
        return;
    }
    entries_.emplace_front(key, record);
    index_.emplace(std::move(key), entries_.begin());
    // With a limit of 500, the 501st record pushes out the last one; zero or less never evicts.
    if (countLimit_ > 0 && entries_.size() > static_cast<std::size_t>(countLimit_)) {
        // Must precede pop_back, which destroys the key read here.
        index_.erase(entries_.back().first);
        entries_.pop_back();
    }
}

void ItemDetailsCache::remove(std::string_view path, Date modified, std::int64_t size)
{
    const CacheKey key(path, modified, size);
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        entries_.erase(found->second);
        index_.erase(found);
    }
}

void ItemDetailsCache::removeAll()
{
    std::lock_guard lock(mutex_);
    index_.clear();
    entries_.clear();
}

}  // namespace brackwyn
