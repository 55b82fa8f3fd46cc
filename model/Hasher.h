#pragma once

// A streaming hasher for values that hash several fields in order. Each field
// is mixed in separately (texts with their length), so that ("ab", "c") and
// ("a", "bc") give different hashes.

#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace brackwyn {

class Hasher {
public:
    void combine(std::uint64_t value)
    {
        // 64-bit mix in the style of splitmix64, folded into the running state.
        std::uint64_t z = value + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        state_ ^= z ^ (z >> 31);
    }
    void combine(std::int64_t value) { combine(static_cast<std::uint64_t>(value)); }
    void combine(bool value) { combine(static_cast<std::uint64_t>(value ? 1 : 0)); }
    void combine(double value)
    {
        if (value == 0) value = 0;  // +0 and -0 compare equal, so they hash equally
        combine(std::bit_cast<std::uint64_t>(value));
    }
    void combine(std::string_view text)
    {
        combine(static_cast<std::uint64_t>(text.size()));
        combine(static_cast<std::uint64_t>(std::hash<std::string_view>{}(text)));
    }
    template <class Clock, class Duration>
    void combine(std::chrono::time_point<Clock, Duration> date)
    {
        combine(static_cast<std::int64_t>(date.time_since_epoch().count()));
    }

    std::size_t finalize() const { return static_cast<std::size_t>(state_); }

private:
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

}  // namespace brackwyn
