#pragma once

// Where the scan session sends its crash-report milestones, its failure
// reports and its usage events. Empty members take the process's real
// crash reporter and usage-event wrapper, which decide consent themselves;
// tests record what would have been sent.

#include "config/Analytics.h"
#include "config/CrashReporting.h"

#include <functional>
#include <map>
#include <string>

namespace brackwyn {

struct ScanTelemetry {
    using Parameters = std::map<std::string, std::string>;

    std::function<void(const CrashReportEvent&)> recordEvent;
    std::function<void(CrashReportFailure, const ReportedError&)> recordError;
    std::function<void(BrackwynAnalyticsEvent, Parameters)> track;

    // This record with every empty member filled with the real one.
    ScanTelemetry completed() const;
};

}  // namespace brackwyn
