#pragma once

// The list query's options in the order the tests think of them: the lens
// first, then what narrows it.

#include "scan/tree/TreeQueryOptions.h"

#include <cstdint>
#include <string>
#include <utility>

namespace brackwyn::testing {

inline TreeQueryOptions options(SmartLens lens, std::string query = "", std::int64_t minimum = 0,
                                bool dormantOnly = false, bool safeOnly = false, std::int64_t limit = 200)
{
    return TreeQueryOptions(lens, minimum, dormantOnly, safeOnly, std::move(query), limit);
}

}  // namespace brackwyn::testing
