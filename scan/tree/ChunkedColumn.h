#pragma once

// Column storage for the scan tree: a growable array of trivially copyable
// values kept in fixed-size chunks that copies share.
//
// A tree holds millions of rows and is copied for every long reader (search,
// highlights, queries), so a copy must not duplicate the columns. Copying a
// column copies its list of chunk references (O(chunks)); the first write to
// a chunk that another copy still references clones that chunk only. Every
// chunk but the last is full, so an index maps to (chunk, slot) with a shift
// and a mask. The first chunk starts small and doubles up to the chunk size,
// later chunks are allocated whole: a column never reallocates its whole
// contents, which keeps the peak memory of a growing tree near its final size.
//
// Thread safety is that of a value: one writer per copy. Distinct copies may
// be used from different threads at the same time, because a shared chunk is
// never written in place.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace brackwyn {

namespace detail {

constexpr unsigned chunkShiftFor(std::size_t elementSize)
{
    unsigned log = 0;
    while ((std::size_t{1} << (log + 1)) <= elementSize) ++log;
    // About 64 KiB per chunk whatever the element width.
    return 16 - log;
}

// Maps the whole pages of a block about to be filled in one call instead of
// one page fault per page as the writes reach them: a growing tree touches a
// new page every few dozen rows, and each fault costs far more than the
// rows' own stores. A kernel without the call simply faults as before.
inline void prefaultForWriting(void* block, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed)) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    if (end <= start) return;
    // A caller may still be looking at errno from its own last call.
    const int savedErrno = errno;
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0 &&
        (errno == EINVAL || errno == ENOSYS || errno == EPERM))
        unsupported.store(true, std::memory_order_relaxed);
    errno = savedErrno;
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace detail

template <class T, unsigned Shift = detail::chunkShiftFor(sizeof(T))>
class ChunkedColumn {
    static_assert(std::is_trivially_copyable_v<T>, "columns hold plain values");
    static_assert(alignof(T) <= 8, "chunk payloads are 8-byte aligned");

public:
    static constexpr std::size_t kChunkSize = std::size_t{1} << Shift;
    static constexpr std::size_t kMask = kChunkSize - 1;
    static constexpr unsigned kShift = Shift;

    ChunkedColumn() = default;
    ChunkedColumn(const ChunkedColumn&) = default;
    ChunkedColumn& operator=(const ChunkedColumn&) = default;
    ChunkedColumn(ChunkedColumn&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
    ChunkedColumn& operator=(ChunkedColumn&& other) noexcept
    {
        chunks_ = std::move(other.chunks_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    ChunkedColumn(std::size_t count, T value) { resize(count, value); }

    static ChunkedColumn fromSpan(std::span<const T> values)
    {
        ChunkedColumn column;
        column.appendSpan(values);
        return column;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Room for `count` elements without allocating. Only the first chunk is
    // grown ahead of need; later chunks are allocated whole when reached.
    std::size_t capacity() const
    {
        if (chunks_.empty()) return 0;
        return (chunks_.size() - 1) * kChunkSize + chunks_.back().capacity();
    }

    T operator[](std::size_t i) const
    {
        assert(i < size_);
        return chunks_[i >> Shift].data()[i & kMask];
    }

    // Mutable access; clones the chunk first when a copy still shares it.
    T& mut(std::size_t i)
    {
        assert(i < size_);
        return uniqueChunk(i >> Shift)[i & kMask];
    }

    void set(std::size_t i, T value)
    {
        T* slot = &chunks_[i >> Shift].data()[i & kMask];
        if (*slot == value) return;  // no clone for a write that changes nothing
        mut(i) = value;
    }

    T back() const { return (*this)[size_ - 1]; }

    void push_back(T value)
    {
        ensureSlotForAppend();
        Chunk& last = chunks_.back();
        last.data()[size_ & kMask] = value;
        ++size_;
    }

    void appendSpan(std::span<const T> values)
    {
        std::size_t done = 0;
        while (done < values.size()) {
            ensureSlotForAppend();
            Chunk& last = chunks_.back();
            const std::size_t slot = size_ & kMask;
            const std::size_t room = last.capacity() - slot;
            const std::size_t take = std::min(room, values.size() - done);
            std::memcpy(last.data() + slot, values.data() + done, take * sizeof(T));
            size_ += take;
            done += take;
        }
    }

    // Appends `count` elements that `fill(out, first, n)` writes: elements
    // [first, first + n) of the run go to out[0...n). It is called once per
    // chunk the run touches, so a caller appending many rows writes each
    // column as a few contiguous spans instead of one checked push a row.
    template <class Fn>
    void appendGenerated(std::size_t count, Fn&& fill)
    {
        std::size_t done = 0;
        while (done < count) {
            ensureSlotForAppend();
            Chunk& last = chunks_.back();
            const std::size_t slot = size_ & kMask;
            const std::size_t take = std::min(last.capacity() - slot, count - done);
            fill(last.data() + slot, done, take);
            size_ += take;
            done += take;
        }
    }

    void resize(std::size_t count, T value = T{})
    {
        if (count < size_) {
            truncate(count);
            return;
        }
        reserve(count);
        while (size_ < count) {
            ensureSlotForAppend();
            Chunk& last = chunks_.back();
            const std::size_t slot = size_ & kMask;
            const std::size_t take = std::min(last.capacity() - slot, count - size_);
            std::fill_n(last.data() + slot, take, value);
            size_ += take;
        }
    }

    void truncate(std::size_t count)
    {
        if (count >= size_) return;
        size_ = count;
        const std::size_t needed = (count + kMask) >> Shift;
        chunks_.resize(needed);
    }

    void clear()
    {
        chunks_.clear();
        size_ = 0;
    }

    // Makes room for `count` elements in total. Within the first chunk this
    // allocates; beyond it only the chunk list is reserved.
    void reserve(std::size_t count)
    {
        if (count <= kChunkSize) {
            if (chunks_.empty()) {
                chunks_.emplace_back(Chunk::allocate(std::max<std::size_t>(count, 16)));
            } else if (chunks_.size() == 1 && chunks_.front().capacity() < count) {
                regrowFirst(count);
            }
        } else {
            chunks_.reserve((count + kMask) >> Shift);
        }
    }

    // Sets every element to `value`; chunks that already hold only `value`
    // are neither written nor cloned.
    void fill(T value)
    {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const std::size_t n = chunkLength(c);
            const T* data = chunks_[c].data();
            bool same = true;
            for (std::size_t i = 0; i < n && same; ++i) same = data[i] == value;
            if (same) continue;
            std::fill_n(uniqueChunk(c), n, value);
        }
    }

    // Calls fn(pointer, count) for each stored run of elements, in order.
    template <class Fn>
    void forEachSpan(Fn&& fn) const
    {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            const std::size_t n = chunkLength(c);
            if (n != 0) fn(static_cast<const T*>(chunks_[c].data()), n);
        }
    }

    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(size_);
        forEachSpan([&](const T* p, std::size_t n) { out.insert(out.end(), p, p + n); });
        return out;
    }

    // Copies elements [from, from + count) into `out`.
    void copyOut(std::size_t from, std::size_t count, T* out) const
    {
        while (count > 0) {
            const std::size_t c = from >> Shift;
            const std::size_t slot = from & kMask;
            const std::size_t take = std::min(kChunkSize - slot, count);
            std::memcpy(out, chunks_[c].data() + slot, take * sizeof(T));
            out += take;
            from += take;
            count -= take;
        }
    }

    // A contiguous view of [from, from + count) when it lies inside one
    // chunk, else an empty span (the caller copies out instead).
    std::span<const T> contiguous(std::size_t from, std::size_t count) const
    {
        if (count == 0) return {};
        const std::size_t c = from >> Shift;
        const std::size_t slot = from & kMask;
        if (slot + count > kChunkSize) return {};
        return {chunks_[c].data() + slot, count};
    }

    // For whole-column passes: clones every shared chunk once, after which
    // uncheckedMut may be used until the next copy of the column is taken.
    void makeUnique()
    {
        for (std::size_t c = 0; c < chunks_.size(); ++c) uniqueChunk(c);
    }
    T& uncheckedMut(std::size_t i) { return chunks_[i >> Shift].data()[i & kMask]; }

    // Bytes of element storage this column holds (shared chunks included).
    std::size_t allocatedBytes() const
    {
        std::size_t bytes = chunks_.capacity() * sizeof(Chunk);
        for (const auto& chunk : chunks_) bytes += Chunk::headerBytes + chunk.capacity() * sizeof(T);
        return bytes;
    }

    std::size_t chunkCount() const { return chunks_.size(); }

    // Whether chunk `c` of this column is the very chunk of `other` (a copy
    // taken before, or after): then neither wrote to it since, and the
    // elements the two hold there are the same.
    bool sharesChunkWith(const ChunkedColumn& other, std::size_t c) const
    {
        return c < chunks_.size() && c < other.chunks_.size() && chunks_[c].data() == other.chunks_[c].data();
    }

    // Whether chunk `c` is shared with another copy (for tests of isolation).
    bool chunkIsShared(std::size_t c) const { return !chunks_[c].isUnique(); }

private:
    // An intrusively counted block: an 8-byte header then the payload.
    class Chunk {
    public:
        static constexpr std::size_t headerBytes = 8;

        Chunk() = default;
        static Chunk allocate(std::size_t capacity)
        {
            void* raw = std::malloc(headerBytes + capacity * sizeof(T));
            if (raw == nullptr) throw std::bad_alloc();
            auto* header = static_cast<Header*>(raw);
            new (&header->refs) std::atomic<std::uint32_t>(1);
            header->capacity = static_cast<std::uint32_t>(capacity);
            Chunk chunk;
            chunk.header_ = header;
            return chunk;
        }
        Chunk(const Chunk& other) : header_(other.header_)
        {
            if (header_ != nullptr) header_->refs.fetch_add(1, std::memory_order_relaxed);
        }
        Chunk(Chunk&& other) noexcept : header_(std::exchange(other.header_, nullptr)) {}
        Chunk& operator=(Chunk other) noexcept
        {
            std::swap(header_, other.header_);
            return *this;
        }
        ~Chunk() { release(); }

        T* data() const { return reinterpret_cast<T*>(reinterpret_cast<char*>(header_) + headerBytes); }
        std::size_t capacity() const { return header_ == nullptr ? 0 : header_->capacity; }
        // Acquire pairs with the release of a copy dropping its reference,
        // so that its last reads happen before our writes.
        bool isUnique() const { return header_->refs.load(std::memory_order_acquire) == 1; }

    private:
        struct Header {
            std::atomic<std::uint32_t> refs;
            std::uint32_t capacity;
        };
        static_assert(sizeof(Header) == headerBytes);

        void release()
        {
            if (header_ != nullptr && header_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                header_->refs.~atomic();
                std::free(header_);
            }
            header_ = nullptr;
        }

        Header* header_ = nullptr;
    };

    std::size_t chunkLength(std::size_t c) const
    {
        const std::size_t start = c << Shift;
        return std::min(kChunkSize, size_ - start);
    }

    T* uniqueChunk(std::size_t c)
    {
        Chunk& chunk = chunks_[c];
        if (!chunk.isUnique()) {
            Chunk copy = Chunk::allocate(chunk.capacity());
            std::memcpy(copy.data(), chunk.data(), chunkLength(c) * sizeof(T));
            chunk = std::move(copy);
        }
        return chunk.data();
    }

    void regrowFirst(std::size_t capacity)
    {
        Chunk grown = Chunk::allocate(capacity);
        std::memcpy(grown.data(), chunks_.front().data(), size_ * sizeof(T));
        chunks_.front() = std::move(grown);
    }

    // Afterwards the slot at index size_ exists and its chunk is ours alone.
    void ensureSlotForAppend()
    {
        if (chunks_.empty()) {
            chunks_.emplace_back(Chunk::allocate(16));
            return;
        }
        const std::size_t c = size_ >> Shift;
        if (c == chunks_.size()) {
            chunks_.emplace_back(Chunk::allocate(kChunkSize));
            detail::prefaultForWriting(chunks_.back().data(), kChunkSize * sizeof(T));
            return;
        }
        Chunk& last = chunks_.back();
        const std::size_t slot = size_ & kMask;
        if (slot == last.capacity()) {
            // Only the first chunk is ever partial in capacity.
            regrowFirst(std::min(kChunkSize, std::max<std::size_t>(16, last.capacity() * 2)));
        } else {
            uniqueChunk(c);
        }
    }

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

// How a SparseNodeMap stores one entry. The plain form puts the value after
// the node identifier; a value type whose own padding would waste room
// specialises this with a tighter row (DirectoryFileID, HardLinkRecord).
// Every form has a `node` member.
template <class V>
struct SparseEntryStorage {
    struct Stored {
        std::int32_t node;
        V value;
    };
    static Stored pack(std::int32_t node, const V& value) { return {node, value}; }
    static V unpack(const Stored& stored) { return stored.value; }
};

// A map from node identifier to a value, for the tree's sparse per-node
// facts (hard links, folder identities, private sizes). Entries are kept
// sorted by identifier in a chunked column, so the common case, appending
// entries for new nodes, is a push and a copy of the tree shares the entries.
template <class V>
class SparseNodeMap {
    using Storage = SparseEntryStorage<V>;
    using Stored = typename Storage::Stored;

public:
    struct Entry {
        std::int32_t node;
        V value;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    std::optional<V> get(std::int32_t node) const
    {
        const std::size_t i = lowerBound(node);
        if (i < entries_.size()) {
            const Stored e = entries_[i];
            if (e.node == node) return Storage::unpack(e);
        }
        return std::nullopt;
    }

    bool contains(std::int32_t node) const { return get(node).has_value(); }

    // Inserts or replaces. Appending above the largest key is O(1); any
    // other insert moves the entries after it.
    void set(std::int32_t node, V value)
    {
        if (entries_.empty() || entries_.back().node < node) {
            entries_.push_back(Storage::pack(node, value));
            return;
        }
        const std::size_t i = lowerBound(node);
        if (i < entries_.size() && entries_[i].node == node) {
            entries_.mut(i) = Storage::pack(node, value);
            return;
        }
        // Rare: rebuild with the new entry in place.
        std::vector<Stored> all = entries_.toVector();
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(i), Storage::pack(node, value));
        entries_ = ChunkedColumn<Stored>::fromSpan(all);
    }

    void clear() { entries_.clear(); }

    // Sets `sets` (a later entry for one node wins) and removes `erases` in
    // one step: entries above the largest key are appended, anything else
    // costs one pass over the map, however many entries change.
    void update(std::vector<Entry> sets, std::vector<std::int32_t> erases)
    {
        std::stable_sort(sets.begin(), sets.end(), [](const Entry& a, const Entry& b) { return a.node < b.node; });
        std::sort(erases.begin(), erases.end());
        const bool appendOnly =
            erases.empty() && (sets.empty() || entries_.empty() || entries_.back().node < sets.front().node);
        if (appendOnly) {
            for (std::size_t i = 0; i < sets.size(); ++i) {
                if (i + 1 < sets.size() && sets[i + 1].node == sets[i].node) continue;
                entries_.push_back(Storage::pack(sets[i].node, sets[i].value));
            }
            return;
        }
        std::vector<Stored> merged;
        merged.reserve(entries_.size() + sets.size());
        std::size_t s = 0, e = 0;
        auto erased = [&](std::int32_t node) {
            while (e < erases.size() && erases[e] < node) ++e;
            return e < erases.size() && erases[e] == node;
        };
        auto put = [&](std::int32_t node, const Stored& stored) {
            if (erased(node)) return;
            if (!merged.empty() && merged.back().node == node) merged.back() = stored;
            else merged.push_back(stored);
        };
        entries_.forEachSpan([&](const Stored* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
                while (s < sets.size() && sets[s].node < p[i].node) {
                    put(sets[s].node, Storage::pack(sets[s].node, sets[s].value));
                    ++s;
                }
                if (s < sets.size() && sets[s].node == p[i].node) continue;  // replaced below
                put(p[i].node, p[i]);
            }
        });
        for (; s < sets.size(); ++s) put(sets[s].node, Storage::pack(sets[s].node, sets[s].value));
        entries_ = ChunkedColumn<Stored>::fromSpan(merged);
    }

    template <class Fn>
    void forEach(Fn&& fn) const
    {
        entries_.forEachSpan([&](const Stored* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) fn(p[i].node, Storage::unpack(p[i]));
        });
    }

    std::vector<Entry> toVector() const
    {
        std::vector<Entry> out;
        out.reserve(entries_.size());
        forEach([&](std::int32_t node, const V& value) { out.push_back(Entry{node, value}); });
        return out;
    }

    // Builds from entries in any order; a later entry for the same node wins.
    static SparseNodeMap fromEntries(std::vector<Entry> entries)
    {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.node < b.node; });
        std::vector<Stored> unique;
        unique.reserve(entries.size());
        for (const Entry& e : entries) {
            if (!unique.empty() && unique.back().node == e.node) unique.back() = Storage::pack(e.node, e.value);
            else unique.push_back(Storage::pack(e.node, e.value));
        }
        SparseNodeMap map;
        map.entries_ = ChunkedColumn<Stored>::fromSpan(unique);
        return map;
    }

    std::size_t allocatedBytes() const { return entries_.allocatedBytes(); }

    friend bool operator==(const SparseNodeMap& a, const SparseNodeMap& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const Stored x = a.entries_[i];
            const Stored y = b.entries_[i];
            if (x.node != y.node || !(Storage::unpack(x) == Storage::unpack(y))) return false;
        }
        return true;
    }

private:
    std::size_t lowerBound(std::int32_t node) const
    {
        std::size_t lo = 0;
        std::size_t hi = entries_.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (entries_[mid].node < node) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    ChunkedColumn<Stored> entries_;
};

// Which nodes of a tree are folders, and each folder's place in the tree's
// folder-indexed columns. Folders get their places in the order they are
// appended, so the place of a folder is the number of folders before it:
// one bit per node in blocks of 64, each block with the count of folders
// before it, answers that with one popcount. 16 bytes per 64 nodes, a
// quarter of a byte per node; a copy shares the blocks like any column.
class FolderSlots {
public:
    std::size_t nodeCount() const { return nodes_; }
    std::size_t folderCount() const { return folders_; }

    // The folder's place, or -1 for a node that is not a folder.
    std::int32_t slot(std::size_t node) const
    {
        const Block b = blocks_[node >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (node & 63);
        if ((b.bits & bit) == 0) return -1;
        return static_cast<std::int32_t>(b.before + static_cast<std::uint32_t>(std::popcount(b.bits & (bit - 1))));
    }
    bool isFolder(std::size_t node) const { return ((blocks_[node >> 6].bits >> (node & 63)) & 1u) != 0; }
    // The folder at a place (below folderCount()): slot() the other way.
    std::size_t nodeOfSlot(std::size_t slot) const
    {
        // The last block with at most `slot` folders before it holds it.
        std::size_t lo = 0;
        std::size_t hi = blocks_.size();
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (blocks_[mid].before <= slot) lo = mid;
            else hi = mid;
        }
        const Block b = blocks_[lo];
        std::uint64_t bits = b.bits;
        for (std::size_t skip = slot - b.before; skip > 0; --skip) bits &= bits - 1;
        return lo * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    }
    // The folder bits of nodes [64 * block, 64 * block + 64), lowest first.
    std::uint64_t blockBits(std::size_t block) const { return blocks_[block].bits; }

    // Appends `count` nodes, all of them folders or none.
    void append(std::size_t count, bool folders)
    {
        while (count > 0) {
            const std::size_t offset = nodes_ & 63;
            if (offset == 0) blocks_.push_back(Block{0, static_cast<std::uint32_t>(folders_), 0});
            const std::size_t take = std::min<std::size_t>(64 - offset, count);
            if (folders) {
                const std::uint64_t run = take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
                blocks_.mut(blocks_.size() - 1).bits |= run << offset;
                folders_ += take;
            }
            nodes_ += take;
            count -= take;
        }
    }

    // Calls fn(node, slot) for every folder, in order.
    template <class Fn>
    void forEachFolder(Fn&& fn) const
    {
        std::size_t block = 0;
        blocks_.forEachSpan([&](const Block* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i, ++block) {
                std::size_t slot = p[i].before;
                for (std::uint64_t bits = p[i].bits; bits != 0; bits &= bits - 1)
                    fn(block * 64 + static_cast<std::size_t>(std::countr_zero(bits)), slot++);
            }
        });
    }

    void reserve(std::size_t nodes) { blocks_.reserve((nodes + 63) / 64); }
    void clear()
    {
        blocks_.clear();
        nodes_ = folders_ = 0;
    }
    std::size_t allocatedBytes() const { return blocks_.allocatedBytes(); }

private:
    struct Block {
        std::uint64_t bits;
        std::uint32_t before;
        std::uint32_t unused;
    };

    ChunkedColumn<Block> blocks_;
    std::size_t nodes_ = 0;
    std::size_t folders_ = 0;
};

}  // namespace brackwyn
