#pragma once

// The fixed "now" of the search tests, and a query written the short way.

#include "search/FinderSearchQuery.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::testing {

inline constexpr std::uint32_t kNowSeconds = 1'700'000'000;
inline const SearchDate kNow = SearchDate(std::chrono::seconds(kNowSeconds));

// Terms, filters (none excluded) and alternatives, in that order.
inline FinderSearchQuery query(std::vector<std::string> terms, std::vector<FinderSearchQuery::Filter::Value> filters = {},
                               std::vector<std::vector<std::string>> alternatives = {})
{
    FinderSearchQuery q;
    q.terms = std::move(terms);
    q.alternatives = std::move(alternatives);
    for (auto& v : filters) q.filters.push_back(FinderSearchQuery::Filter{std::move(v), {}});
    return q;
}

}  // namespace brackwyn::testing
