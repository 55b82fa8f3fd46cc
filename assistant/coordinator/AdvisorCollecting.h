#pragma once

// The assistant's only way to the Collector. The application installs one
// implementation on the coordinator right after building it; every call
// happens on the main thread. The assistant never removes anything itself:
// staging is its strongest step.

#include "assistant/facts/ItemFacts.h"
#include "assistant/logic/CollectorCommand.h"

#include <string>

namespace brackwyn {

class AdvisorCollecting {
public:
    virtual ~AdvisorCollecting() = default;

    // `staged` for the path itself, `insideStagedFolder` when a staged
    // folder holds it, else (and without a Collector) `notStaged`.
    virtual AdvisorStagingState stagingState(const std::string& path) = 0;
    // Stages the item the facts describe; `staged` also when it already was.
    virtual AdvisorStagingState stage(const ItemFacts& facts) = 0;
    // True when a staged entry with that path was removed.
    virtual bool unstage(const std::string& path) = 0;
    // Shows the Collector drawer when it is hidden.
    virtual void openCollector() = 0;
    virtual int stagedCount() = 0;
};

}  // namespace brackwyn
