#pragma once

// Hard-link identities of a scan tree: the key of a link target and the
// record of its first sighting, and the index from one to the other.

#include "scan/tree/ChunkedColumn.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace brackwyn {

struct HardLinkKey {
    std::uint16_t volumeIndex = 0;
    std::uint64_t fileID = 0;

    friend bool operator==(const HardLinkKey&, const HardLinkKey&) = default;
};

struct HardLinkRecord {
    std::uint16_t volumeIndex = 0;
    std::uint64_t fileID = 0;
    std::int64_t allocatedSize = 0;

    HardLinkKey key() const { return {volumeIndex, fileID}; }
    friend bool operator==(const HardLinkRecord&, const HardLinkRecord&) = default;
};

// A link's entry in the tree's map keeps the volume beside the node
// identifier: 24 bytes a link instead of 32.
template <>
struct SparseEntryStorage<HardLinkRecord> {
    struct Stored {
        std::int32_t node;
        std::uint16_t volumeIndex;
        std::uint64_t fileID;
        std::int64_t allocatedSize;
    };
    static Stored pack(std::int32_t node, const HardLinkRecord& r) { return {node, r.volumeIndex, r.fileID, r.allocatedSize}; }
    static HardLinkRecord unpack(const Stored& s) { return {s.volumeIndex, s.fileID, s.allocatedSize}; }
};
static_assert(sizeof(SparseEntryStorage<HardLinkRecord>::Stored) == 24);

inline std::size_t hashHardLinkKey(const HardLinkKey& key)
{
    // splitmix64 finaliser over the file identifier, then the volume folded in.
    std::uint64_t x = key.fileID + 0x9e3779b97f4a7c15ull * (std::uint64_t{key.volumeIndex} + 1);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::size_t>(x ^ (x >> 31));
}

// One entry per distinct link target. An open-addressing table stored in a
// chunked column: compact (24 bytes a slot at most half full), and a copy of
// the tree shares it until one side inserts.
class HardLinkIndex {
public:
    HardLinkIndex() = default;
    HardLinkIndex(const HardLinkIndex&) = default;
    HardLinkIndex& operator=(const HardLinkIndex&) = default;
    HardLinkIndex(HardLinkIndex&& other) noexcept
        : slots_(std::move(other.slots_)), count_(std::exchange(other.count_, 0)) {}
    HardLinkIndex& operator=(HardLinkIndex&& other) noexcept
    {
        slots_ = std::move(other.slots_);
        count_ = std::exchange(other.count_, 0);
        return *this;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    std::optional<HardLinkRecord> find(const HardLinkKey& key) const
    {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashHardLinkKey(key) & mask;; i = (i + 1) & mask) {
            const Slot s = slots_[i];
            if (!s.used) return std::nullopt;
            if (s.fileID == key.fileID && s.volume == key.volumeIndex)
                return HardLinkRecord{s.volume, s.fileID, s.size};
        }
    }

    bool contains(const HardLinkKey& key) const { return find(key).has_value(); }

    // Stores the record under its key unless the key is already present;
    // returns whether it was stored.
    bool insert(const HardLinkRecord& record)
    {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashHardLinkKey(record.key()) & mask;; i = (i + 1) & mask) {
            const Slot s = slots_[i];
            if (!s.used) {
                slots_.mut(i) = Slot{record.fileID, record.allocatedSize, record.volumeIndex, 1};
                ++count_;
                return true;
            }
            if (s.fileID == record.fileID && s.volume == record.volumeIndex) return false;
        }
    }

    // Sets the size a present key's record holds; returns whether the key
    // was present.
    bool assign(const HardLinkRecord& record)
    {
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashHardLinkKey(record.key()) & mask;; i = (i + 1) & mask) {
            const Slot s = slots_[i];
            if (!s.used) return false;
            if (s.fileID == record.fileID && s.volume == record.volumeIndex) {
                if (s.size != record.allocatedSize) slots_.mut(i).size = record.allocatedSize;
                return true;
            }
        }
    }

    // Removes a key (its file has no link left in the tree); returns whether
    // it was present. The entries after it in its probe run move back, so
    // every key stays reachable from its home slot.
    bool erase(const HardLinkKey& key)
    {
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        std::size_t hole = hashHardLinkKey(key) & mask;
        for (;; hole = (hole + 1) & mask) {
            const Slot s = slots_[hole];
            if (!s.used) return false;
            if (s.fileID == key.fileID && s.volume == key.volumeIndex) break;
        }
        for (std::size_t j = (hole + 1) & mask;; j = (j + 1) & mask) {
            const Slot s = slots_[j];
            if (!s.used) break;
            const std::size_t home = hashHardLinkKey({s.volume, s.fileID}) & mask;
            // The entry may stay when its home lies after the hole, up to
            // its own slot (cyclically).
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays) continue;
            slots_.mut(hole) = s;
            hole = j;
        }
        slots_.mut(hole) = Slot{0, 0, 0, 0};
        --count_;
        return true;
    }

    void clear()
    {
        slots_.clear();
        count_ = 0;
    }

    template <class Fn>
    void forEach(Fn&& fn) const
    {
        slots_.forEachSpan([&](const auto* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (p[i].used) fn(HardLinkRecord{p[i].volume, p[i].fileID, p[i].size});
        });
    }

    std::size_t allocatedBytes() const { return slots_.allocatedBytes(); }

    friend bool operator==(const HardLinkIndex& a, const HardLinkIndex& b)
    {
        if (a.count_ != b.count_) return false;
        bool same = true;
        a.forEach([&](const HardLinkRecord& r) {
            if (same) {
                const auto other = b.find(r.key());
                same = other.has_value() && *other == r;
            }
        });
        return same;
    }

private:
    struct Slot {
        std::uint64_t fileID;
        std::int64_t size;
        std::uint16_t volume;
        std::uint8_t used;
    };

    void grow()
    {
        const std::size_t newSize = slots_.empty() ? 16 : slots_.size() * 2;
        ChunkedColumn<Slot> old = std::move(slots_);
        slots_ = ChunkedColumn<Slot>(newSize, Slot{0, 0, 0, 0});
        const std::size_t mask = newSize - 1;
        old.forEachSpan([&](const Slot* p, std::size_t n) {
            for (std::size_t k = 0; k < n; ++k) {
                if (!p[k].used) continue;
                std::size_t i = hashHardLinkKey({p[k].volume, p[k].fileID}) & mask;
                while (slots_[i].used) i = (i + 1) & mask;
                slots_.uncheckedMut(i) = p[k];
            }
        });
    }

    ChunkedColumn<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::HardLinkKey> {
    std::size_t operator()(const brackwyn::HardLinkKey& key) const noexcept
    {
        return brackwyn::hashHardLinkKey(key);
    }
};
