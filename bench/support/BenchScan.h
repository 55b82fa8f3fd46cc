#pragma once

// Shared by the benchmark drivers that need a real scan first.

#include "bench/support/ProcessFigures.h"
#include "bench/support/Programs.h"
#include "scan/engine/ScanEngine.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace brackwyn::bench {

// Runs one scan to its end and returns its summary; says why on standard
// error and returns nothing when it fails.
inline std::optional<ScanSummary> runScan(ScanEngine& engine, const ScanTarget& target)
{
    auto stream = engine.scan(target);
    std::optional<ScanSummary> summary;
    while (auto event = stream->receive()) {
        if (auto* finished = event->get<ScanEvent::Finished>()) summary = finished->summary;
        if (auto* failed = event->get<ScanEvent::Failed>()) {
            std::fprintf(stderr, "scan failed: %s\n", failed->error.description.c_str());
            return std::nullopt;
        }
    }
    if (!summary) std::fprintf(stderr, "scan ended without a summary\n");
    return summary;
}

}  // namespace brackwyn::bench
