#pragma once

// The files of a scan tree by what every hard link of a file shows alike:
// its allocated size and its modification time, which belong to the inode.
// The tree keeps no inode number for a file that had one link when it was
// read (neither in memory nor in the saved map), so when a link to it
// appears later elsewhere, its first name is found among the files of the
// same size and date, and proven by its inode on disk.
//
// An entry is one 64-bit word, a hash of size and date (the key) in the
// high half and the node in the low half. The entries sit in a few runs
// ordered by the key's first 12 bits and an unsorted tail: runs come in
// tiers four times apart in length, four runs of a tier are merged into one
// of the next, so an entry is moved O(log n) times over the tree's life
// (twice on the way to a million); a lookup is a binary search per run for
// the entries that share those bits (a few hundred in a map of a million)
// and a look along the tail, and neither walks the tree. Ordering by 12
// bits lets a map read back put each entry in its place in one counting
// pass. An entry is not taken out
// when its node changes or goes: a lookup hands out candidates that the
// tree checks against its columns, and a merge of runs drops the entries
// the tree no longer vouches for. The runs are chunked columns, so a copy
// of the tree shares them until one side merges.
//
// Memory: 8 bytes per indexed file, and for a while the entries of files
// that changed since, until the run holding them is merged.

#include "scan/tree/ChunkedColumn.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brackwyn {

class SizeDateIndex {
public:
    // Entries wait unsorted up to this many; the first tier's runs are
    // this long.
    static constexpr std::size_t tailLimit = 65536;
    // Runs of one tier merged at once.
    static constexpr std::size_t runsPerTier = 4;

    // `runLength` in place of tailLimit (a test's few entries then go
    // through every tier).
    explicit SizeDateIndex(std::size_t runLength = tailLimit) : runLength_(std::max<std::size_t>(runLength, 1)) {}

    // One multiplication: its high half depends on every bit of size and
    // date (sizes are mostly multiples of the block size, so their low bits
    // carry little).
    static std::uint32_t keyOf(std::int64_t size, std::uint32_t modified)
    {
        const std::uint64_t x =
            (static_cast<std::uint64_t>(size) ^ (std::uint64_t{modified} << 35)) * 0x9e3779b97f4a7c15ull;
        return static_cast<std::uint32_t>(x >> 32);
    }

    static std::uint64_t entry(std::uint32_t key, std::int32_t node)
    {
        return (std::uint64_t{key} << 32) | static_cast<std::uint32_t>(node);
    }
    static std::int32_t nodeOf(std::uint64_t entry) { return static_cast<std::int32_t>(entry & 0xffffffffu); }
    static std::uint32_t keyOfEntry(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }
    // What runs are ordered by: the key's first 12 bits.
    static constexpr std::size_t orders = 4096;
    static std::uint32_t orderOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 52); }

    // Adds `node` under `key`. Where entries may have gone stale (the
    // tree was edited, not only appended to), `keep(entry)` says in each
    // merge whether an entry still stands; the others are dropped there.
    // Otherwise merges only move entries, as fast as memory allows: a tree
    // being scanned appends a file at a time under its lock.
    template <class Keep>
    void add(std::uint32_t key, std::int32_t node, bool mayBeStale, Keep&& keep)
    {
        tail_.push_back(entry(key, node));
        if (tail_.size() < runLength_) return;
        std::vector<std::uint64_t> sorted = tail_.toVector();
        tail_.clear();
        sortByKey(sorted);
        Column run;
        if (!mayBeStale) {
            run.appendSpan(sorted);
        } else {
            for (const std::uint64_t e : sorted)
                if (keep(e)) run.push_back(e);
        }
        if (!run.empty()) runs_.push_back(std::move(run));
        // The last runs of one tier become one run of the next.
        while (runs_.size() >= runsPerTier) {
            const std::size_t first = runs_.size() - runsPerTier;
            const int tier = tierOf(runs_.back().size());
            bool sameTier = true;
            for (std::size_t i = first; i < runs_.size(); ++i) sameTier = sameTier && tierOf(runs_[i].size()) <= tier;
            if (!sameTier) break;
            Column merged = mergedRuns(first, mayBeStale, keep);
            runs_.resize(first);
            if (!merged.empty()) runs_.push_back(std::move(merged));
        }
    }

    // Calls fn(node) for every entry under `key`; the same node may come
    // more than once, and some may be stale.
    template <class Fn>
    void forEachWithKey(std::uint32_t key, Fn&& fn) const
    {
        const std::uint32_t order = orderOf(entry(key, 0));
        for (const auto& run : runs_) {
            std::size_t lo = 0;
            std::size_t hi = run.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (orderOf(run[mid]) < order) lo = mid + 1;
                else hi = mid;
            }
            for (std::size_t i = lo; i < run.size() && orderOf(run[i]) == order; ++i)
                if (keyOfEntry(run[i]) == key) fn(nodeOf(run[i]));
        }
        tail_.forEachSpan([&](const std::uint64_t* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (keyOfEntry(p[i]) == key) fn(nodeOf(p[i]));
        });
    }

    // Replaces the whole index by the entries `forEach(put)` hands to put,
    // in node order. It is asked twice: for their count by order, then to
    // put each in its place.
    template <class ForEach>
    void assignFrom(ForEach&& forEach)
    {
        clear();
        std::vector<std::size_t> start(orders, 0);
        std::size_t total = 0;
        forEach([&](std::uint64_t e) {
            ++start[orderOf(e)];
            ++total;
        });
        if (total == 0) return;
        std::size_t sum = 0;
        for (std::size_t& at : start) sum += std::exchange(at, sum);
        Column run;
        run.resize(total);
        run.makeUnique();
        forEach([&](std::uint64_t e) { run.uncheckedMut(start[orderOf(e)]++) = e; });
        runs_.push_back(std::move(run));
    }

    void clear()
    {
        runs_.clear();
        tail_.clear();
    }

    std::size_t entryCount() const
    {
        std::size_t n = tail_.size();
        for (const auto& run : runs_) n += run.size();
        return n;
    }

    std::size_t allocatedBytes() const
    {
        std::size_t bytes = runs_.capacity() * sizeof(Column) + tail_.allocatedBytes();
        for (const auto& run : runs_) bytes += run.allocatedBytes();
        return bytes;
    }

private:
    using Column = ChunkedColumn<std::uint64_t>;

    // Reads a column's stored runs in order.
    class Reader {
    public:
        explicit Reader(const Column& column)
        {
            column.forEachSpan([&](const std::uint64_t* p, std::size_t n) { spans_.emplace_back(p, p + n); });
            if (!spans_.empty()) at_ = spans_.front().first;
        }
        bool done() const { return span_ == spans_.size(); }
        std::uint64_t peek() const { return *at_; }
        std::uint64_t take()
        {
            const std::uint64_t value = *at_++;
            if (at_ == spans_[span_].second && ++span_ < spans_.size()) at_ = spans_[span_].first;
            return value;
        }

    private:
        std::vector<std::pair<const std::uint64_t*, const std::uint64_t*>> spans_;
        std::size_t span_ = 0;
        const std::uint64_t* at_ = nullptr;
    };

    // Which tier a run of `length` entries is in: 0 up to the run length,
    // then one more for every factor of runsPerTier.
    int tierOf(std::size_t length) const
    {
        int tier = 0;
        for (std::size_t bound = runLength_; length > bound && tier < 30; bound *= runsPerTier) ++tier;
        return tier;
    }

    // The runs from `first` on, merged in key order.
    template <class Keep>
    Column mergedRuns(std::size_t first, bool mayBeStale, Keep&& keep) const
    {
        std::vector<Reader> readers;
        std::size_t total = 0;
        for (std::size_t i = first; i < runs_.size(); ++i) {
            readers.emplace_back(runs_[i]);
            total += runs_[i].size();
        }
        const auto next = [&]() -> std::uint64_t {
            Reader* least = nullptr;
            for (Reader& r : readers)
                if (!r.done() && (!least || orderOf(r.peek()) < orderOf(least->peek()))) least = &r;
            return least->take();
        };
        Column out;
        if (!mayBeStale) {
            out.reserve(total);
            out.appendGenerated(total, [&](std::uint64_t* o, std::size_t, std::size_t k) {
                for (std::size_t i = 0; i < k; ++i) o[i] = next();
            });
            return out;
        }
        for (std::size_t i = 0; i < total; ++i) {
            const std::uint64_t e = next();
            if (keep(e)) out.push_back(e);
        }
        return out;
    }

    // In the runs' order, entries of one order in the order given: one
    // counting pass.
    static void sortByKey(std::vector<std::uint64_t>& entries)
    {
        std::vector<std::size_t> start(orders, 0);
        for (const std::uint64_t e : entries) ++start[orderOf(e)];
        std::size_t sum = 0;
        for (std::size_t& at : start) sum += std::exchange(at, sum);
        std::vector<std::uint64_t> sorted(entries.size());
        for (const std::uint64_t e : entries) sorted[start[orderOf(e)]++] = e;
        entries.swap(sorted);
    }

    std::size_t runLength_;
    std::vector<Column> runs_;
    Column tail_;
};

}  // namespace brackwyn
