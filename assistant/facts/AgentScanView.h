#pragma once

// What the assistant reads of the main window to take a snapshot of the
// scan, as a record of function objects asked on the main thread: the
// target of the map the window shows, the maps the scan session keeps for a
// target, the highlight report of the shown map, the volume list and the
// volume the window has selected. The window's form holds its model weakly
// and answers nothing for the shown target once the model is gone, which
// leaves the assistant without a snapshot.

#include "model/Date.h"
#include "model/HighlightReport.h"
#include "model/Volume.h"
#include "scan/engine/ScanTypes.h"
#include "scan/tree/ScanStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct AgentScanView {
    // The maps of one target.
    struct TargetMaps {
        std::shared_ptr<ScanStore> completeStore;
        // The map of a scan that is still running.
        std::shared_ptr<ScanStore> scanningStore;
        // When the complete map was made.
        std::optional<Date> completedAt;
    };

    // Nothing once the window's model is gone.
    std::function<std::optional<ScanTarget>()> displayedTarget;
    // Nothing for a target the session keeps no state for.
    std::function<std::optional<TargetMaps>(const ScanTarget& target)> maps;
    // The report of the shown map; shared, so that a snapshot copies no
    // match. Null counts as an empty report.
    std::function<std::shared_ptr<const HighlightReport>()> highlightReport;
    std::function<std::vector<Volume>()> volumes;
    std::function<std::string()> currentVolumeId;
};

}  // namespace brackwyn
