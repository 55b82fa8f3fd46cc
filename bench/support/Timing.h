#pragma once

// Milliseconds since a moment, and a percentile of a sample (the value at
// p of the sorted values, p from 0 to 1).

#include <algorithm>
#include <chrono>
#include <vector>

namespace brackwyn::bench {

using SteadyClock = std::chrono::steady_clock;

inline double msSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

}  // namespace brackwyn::bench
