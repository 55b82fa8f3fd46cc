#pragma once

// Where a removal run was started. The result texts and the confirmation
// sheet speak of apps for an uninstall and of items otherwise; the free-up
// run reads like the Collector's own except where the Collector is named.

#include <array>

namespace brackwyn {

enum class CleanupOrigin { collector, uninstall, freeUpSpace };

inline constexpr std::array<CleanupOrigin, 3> allCleanupOrigins{CleanupOrigin::collector, CleanupOrigin::uninstall,
                                                                CleanupOrigin::freeUpSpace};

}  // namespace brackwyn
