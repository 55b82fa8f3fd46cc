#pragma once

// Stored enumerations of the assistant's records: each case has one raw
// name, written as it stands and matched exactly (letter case included) on
// reading. A table of pairs per enumeration serves both directions.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace brackwyn::RawNames {

template <typename E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

template <typename E, std::size_t N>
constexpr std::string_view nameOf(const Table<E, N>& table, E value)
{
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return table.front().second;
}

template <typename E, std::size_t N>
constexpr std::optional<E> valueOf(const Table<E, N>& table, std::string_view raw)
{
    for (const auto& [v, name] : table)
        if (name == raw) return v;
    return std::nullopt;
}

}  // namespace brackwyn::RawNames
