#pragma once

// Sorting and filling long vectors on several threads: a header click on a
// folder of 100,000 items should answer within a frame or two, and the
// name compare (collator keys) is too slow for one core to do that.
//
// `parallelSort` needs a comparator that orders every pair (ties broken by
// an index, say): chunks sorted apart and merged give exactly what one
// std::sort would. Short vectors sort on the calling thread.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace brackwyn::ParallelWork {

// Below this many elements the threads cost more than they save.
inline constexpr std::size_t minimumParallelCount = 16384;

// Threads worth using for `count` elements: 1 for short work, else the
// machine's cores (at most 8).
inline std::size_t threadsFor(std::size_t count)
{
    if (count < minimumParallelCount) return 1;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(std::min(cores, count / (minimumParallelCount / 2)), 1, 8);
}

// Calls `work(part, begin, end)` for `parts` consecutive ranges covering
// [0, count), each on its own thread (the first on the calling one), and
// returns when every call has returned.
template <typename Work>
void forEachPart(std::size_t count, std::size_t parts, Work&& work)
{
    parts = std::max<std::size_t>(1, std::min(parts, count));
    if (parts <= 1) {
        work(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    std::vector<std::jthread> threads;
    threads.reserve(parts - 1);
    for (std::size_t p = 1; p < parts; ++p)
        threads.emplace_back([&work, p, count, parts] { work(p, count * p / parts, count * (p + 1) / parts); });
    work(std::size_t{0}, std::size_t{0}, count / parts);
}

template <typename T, typename Compare>
void parallelSort(std::vector<T>& values, Compare compare)
{
    const std::size_t n = values.size();
    const std::size_t parts = threadsFor(n);
    if (parts <= 1) {
        std::sort(values.begin(), values.end(), compare);
        return;
    }
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t p = 0; p <= parts; ++p) bounds[p] = n * p / parts;
    forEachPart(n, parts, [&](std::size_t p, std::size_t, std::size_t) {
        std::sort(values.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                  values.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), compare);
    });
    // Merge neighbouring runs pairwise, each round's merges in parallel.
    std::vector<T> buffer(n);
    std::vector<T>* from = &values;
    std::vector<T>* to = &buffer;
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        const std::size_t merges = (runs + 1) / 2;
        forEachPart(merges, merges, [&](std::size_t m, std::size_t, std::size_t) {
            const std::size_t a = bounds[2 * m];
            const std::size_t b = bounds[std::min(2 * m + 1, runs)];
            const std::size_t c = bounds[std::min(2 * m + 2, runs)];
            auto first = from->begin();
            std::merge(std::make_move_iterator(first + static_cast<std::ptrdiff_t>(a)),
                       std::make_move_iterator(first + static_cast<std::ptrdiff_t>(b)),
                       std::make_move_iterator(first + static_cast<std::ptrdiff_t>(b)),
                       std::make_move_iterator(first + static_cast<std::ptrdiff_t>(c)),
                       to->begin() + static_cast<std::ptrdiff_t>(a), compare);
        });
        std::vector<std::size_t> next;
        for (std::size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
        if (next.back() != n) next.push_back(n);
        bounds = std::move(next);
        std::swap(from, to);
    }
    if (from != &values) values = std::move(*from);
}

}  // namespace brackwyn::ParallelWork
