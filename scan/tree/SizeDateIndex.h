#pragma once

// The files of a scan tree by what every hard link of a file shows alike:
// its allocated size and its modification time, which belong to the inode.
// The tree keeps no inode number for a file that had one link when it was
// read (neither in memory nor in the saved map), so when a link to it
// appears later elsewhere, its first name is found among the files of the
// same size and date, and proven by its inode on disk.
//
// An entry is one 64-bit word, a hash of size and date (the key) in the
// high half and the node in the low half. The entries sit in a few sorted
// runs of roughly doubling length and a short unsorted tail: an append
// moves an entry O(log n) times over the tree's life, a lookup is a binary
// search per run, and neither walks the tree. An entry is not taken out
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
#include <utility>
#include <vector>

namespace brackwyn {

class SizeDateIndex {
public:
    // Entries wait unsorted up to this many.
    static constexpr std::size_t tailLimit = 4096;

    static std::uint32_t keyOf(std::int64_t size, std::uint32_t modified)
    {
        std::uint64_t x = static_cast<std::uint64_t>(size) * 0x9e3779b97f4a7c15ull + modified;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return static_cast<std::uint32_t>(x ^ (x >> 31));
    }

    static std::uint64_t entry(std::uint32_t key, std::int32_t node)
    {
        return (std::uint64_t{key} << 32) | static_cast<std::uint32_t>(node);
    }
    static std::int32_t nodeOf(std::uint64_t entry) { return static_cast<std::int32_t>(entry & 0xffffffffu); }
    static std::uint32_t keyOfEntry(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }

    // Adds `node` under `key`. `keep(entry)` says whether an entry met in a
    // merge still stands; the others are dropped there.
    template <class Keep>
    void add(std::uint32_t key, std::int32_t node, Keep&& keep)
    {
        tail_.push_back(entry(key, node));
        if (tail_.size() < tailLimit) return;
        std::vector<std::uint64_t> sorted = tail_.toVector();
        tail_.clear();
        std::sort(sorted.begin(), sorted.end());
        ChunkedColumn<std::uint64_t> run;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            if ((i == 0 || sorted[i] != sorted[i - 1]) && keep(sorted[i])) run.push_back(sorted[i]);
        // Like a binary counter: a run is merged into the one before it
        // while that one is no more than twice as long.
        while (!runs_.empty() && runs_.back().size() <= 2 * run.size()) {
            run = merged(runs_.back(), run, keep);
            runs_.pop_back();
        }
        if (!run.empty()) runs_.push_back(std::move(run));
    }

    // Calls fn(node) for every entry under `key`; the same node may come
    // more than once, and some may be stale.
    template <class Fn>
    void forEachWithKey(std::uint32_t key, Fn&& fn) const
    {
        const std::uint64_t low = entry(key, 0) & ~std::uint64_t{0xffffffffu};
        for (const auto& run : runs_) {
            std::size_t lo = 0;
            std::size_t hi = run.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (run[mid] < low) lo = mid + 1;
                else hi = mid;
            }
            for (std::size_t i = lo; i < run.size() && keyOfEntry(run[i]) == key; ++i) fn(nodeOf(run[i]));
        }
        tail_.forEachSpan([&](const std::uint64_t* p, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                if (keyOfEntry(p[i]) == key) fn(nodeOf(p[i]));
        });
    }

    // Replaces the whole index by these entries, given in ascending node
    // order (as a pass over a tree's rows meets them).
    void assign(std::vector<std::uint64_t> entries)
    {
        clear();
        if (entries.empty()) return;
        sortByKeyKeepingOrder(entries);
        runs_.push_back(ChunkedColumn<std::uint64_t>::fromSpan(entries));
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
        std::size_t bytes = runs_.capacity() * sizeof(ChunkedColumn<std::uint64_t>) + tail_.allocatedBytes();
        for (const auto& run : runs_) bytes += run.allocatedBytes();
        return bytes;
    }

private:
    template <class Keep>
    static ChunkedColumn<std::uint64_t> merged(const ChunkedColumn<std::uint64_t>& a,
                                               const ChunkedColumn<std::uint64_t>& b, Keep&& keep)
    {
        ChunkedColumn<std::uint64_t> out;
        out.reserve(a.size() + b.size());
        std::size_t i = 0, j = 0;
        std::uint64_t last = 0;
        bool any = false;
        auto put = [&](std::uint64_t e) {
            if ((any && e == last) || !keep(e)) return;
            out.push_back(e);
            last = e;
            any = true;
        };
        while (i < a.size() && j < b.size()) put(a[i] <= b[j] ? a[i++] : b[j++]);
        while (i < a.size()) put(a[i++]);
        while (j < b.size()) put(b[j++]);
        return out;
    }

    // Into (key, node) order. Entries come in node order, so a stable sort
    // by the key half alone does: two passes of 16 bits, for the millions of
    // files a map read back holds; a few are simply sorted.
    static void sortByKeyKeepingOrder(std::vector<std::uint64_t>& entries)
    {
        if (entries.size() < (std::size_t{1} << 16)) {
            std::sort(entries.begin(), entries.end());
            return;
        }
        std::vector<std::uint64_t> scratch(entries.size());
        for (const unsigned shift : {32u, 48u}) {
            std::vector<std::size_t> start(65537, 0);
            for (const std::uint64_t e : entries) ++start[((e >> shift) & 0xffffu) + 1];
            for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
            for (const std::uint64_t e : entries) scratch[start[(e >> shift) & 0xffffu]++] = e;
            entries.swap(scratch);
        }
    }

    std::vector<ChunkedColumn<std::uint64_t>> runs_;
    ChunkedColumn<std::uint64_t> tail_;
};

}  // namespace brackwyn
