#pragma once

// The title and message of the one alert that ends every removal run: what
// went, what stayed and why, worded for the run's origin. Pure functions of
// the run's summary; counts are plain digits, sizes decimal.

#include "collector/CleanupOrigin.h"
#include "removal/PurgeRecords.h"

#include <string>

namespace brackwyn {

// "Cleanup Complete", "Uninstall Stopped", "Nothing Was Removed", ...
std::string resultTitle(const PurgeSummary& summary, CleanupOrigin origin);

// Lines joined by a line feed, possibly none: the stop, what succeeded,
// what failed, and the first three failures by path with their reasons.
std::string resultMessage(const PurgeSummary& summary, CleanupOrigin origin);

}  // namespace brackwyn
