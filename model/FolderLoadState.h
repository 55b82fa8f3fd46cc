#pragma once

// The state of the folder the canvas loads: nothing asked yet, its map
// being prepared (and still, after a wait), ready, empty, not reached yet by
// the running scan, or no map to load from.

#include <cstdint>

namespace brackwyn {

enum class FolderLoadState : std::uint8_t { idle, loading, slow, ready, empty, notScannedYet, noData };

}  // namespace brackwyn
