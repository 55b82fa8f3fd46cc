#pragma once

// Sums of sizes and counts stop at the type's limits instead of wrapping:
// real figures never get there, but a damaged size must not turn a total
// negative (and signed overflow is undefined behaviour).

#include <concepts>
#include <limits>
#include <type_traits>

namespace brackwyn::platform {

template <std::integral T>
constexpr T saturatingAdd(T a, T b)
{
    T out{};
    if (!__builtin_add_overflow(a, b, &out)) return out;
    if constexpr (std::is_signed_v<T>)
        return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return std::numeric_limits<T>::max();
}

template <std::integral T>
constexpr T saturatingSubtract(T a, T b)
{
    T out{};
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    if constexpr (std::is_signed_v<T>)
        return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return std::numeric_limits<T>::min();
}

}  // namespace brackwyn::platform
