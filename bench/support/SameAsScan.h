#pragma once

// Whether a live map says what a fresh scan of its folder says (see
// tests/support/SameAsScan.h), for the drivers that keep a map live while
// its folder changes; where they part goes to standard error.

#include "bench/support/BenchScan.h"
#include "tests/support/SameAsScan.h"

#include <cstdio>
#include <optional>
#include <string>

namespace brackwyn::bench {

// Scans `map`'s folder again and compares; says on standard error where
// they part.
inline bool sameAsFreshScan(const ScanStore& map)
{
    const std::string root = map.rootPath();
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> scanned = runScan(engine, ScanTarget::folder(root));
    if (!scanned || !scanned->store) return false;
    const std::string difference = testing::differenceFromScan(map, *scanned->store);
    if (!difference.empty()) std::fputs(difference.c_str(), stderr);
    return difference.empty();
}

}  // namespace brackwyn::bench
