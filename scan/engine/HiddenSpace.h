#pragma once

// Explaining the space a volume reports as used beyond what a scan found:
// the rows of the hidden-space sheet, the probe of the volume, and the detail
// record the sheet shows.
//
// On Linux there are no sibling system volumes of the root file system, no
// local snapshot tool to ask, and no purgeable space: the probe answers with
// an empty volume list, an absent snapshot count and 0, and the explanation
// shows what is left (unreadable folders and system-managed space).

#include "scan/tree/HiddenSpaceBreakdown.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct HiddenSpaceExplanation {
    std::string id;                  // made when the row is made
    std::string title;
    std::string detail;
    std::optional<std::int64_t> bytes;

    // Rows compare by their contents, not their identity.
    friend bool operator==(const HiddenSpaceExplanation& a, const HiddenSpaceExplanation& b)
    {
        return a.title == b.title && a.detail == b.detail && a.bytes == b.bytes;
    }
};

// The rows of a breakdown, in order, each only when its number is at least 1.
std::vector<HiddenSpaceExplanation> hiddenSpaceExplanations(const HiddenSpaceBreakdown& breakdown);

namespace HiddenSpaceProbe {

struct SystemVolume {
    std::string mountPoint;
    std::int64_t usedBytes = 0;
    const std::string& id() const { return mountPoint; }
    friend bool operator==(const SystemVolume&, const SystemVolume&) = default;
};

// The other mounted system volumes of the root file system's container,
// largest first. Linux has none.
std::vector<SystemVolume> systemVolumes();

// The name the sheet shows for a system volume's mount point.
std::string friendlyName(std::string_view mountPoint);

// The number of local snapshots of "/": absent, as Linux has no snapshot
// tool to ask.
std::optional<std::int64_t> localSnapshotCount();

// The space the file system holding `path` reports as used (all blocks minus
// free blocks); nothing when it cannot be examined.
std::optional<std::int64_t> occupiedBytes(const std::string& path);

}  // namespace HiddenSpaceProbe

struct HiddenSpaceDetail {
    HiddenSpaceBreakdown breakdown;
    std::vector<HiddenSpaceProbe::SystemVolume> volumes;
    std::optional<std::int64_t> snapshotCount;
    std::vector<std::string> unreadablePaths;
    std::int64_t unreadableTotal = 0;

    static HiddenSpaceDetail assemble(const HiddenSpaceBreakdown& base,
                                      std::vector<HiddenSpaceProbe::SystemVolume> volumes,
                                      std::optional<std::int64_t> snapshotCount,
                                      std::vector<std::string> unreadablePaths, std::int64_t unreadableTotal);

    friend bool operator==(const HiddenSpaceDetail&, const HiddenSpaceDetail&) = default;
};

}  // namespace brackwyn
