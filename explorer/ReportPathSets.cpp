/*
 * Gathers two path sets from a highlight report, once per object: at construction when given a
 * reference, or on the first getter call when given a shared pointer.
 */
#include "explorer/ReportPathSets.h"

#include "rules/CleanupEligibility.h"

#include <utility>

namespace brackwyn {

ReportPathSets::ReportPathSets(const HighlightReport& report)
{
    // Spends the flag, so that a later build() leaves the sets alone.
    std::call_once(once_, [&] { fill(report); });
}

ReportPathSets::ReportPathSets(std::shared_ptr<const HighlightReport> report) : report_(std::move(report)) {}

const TreeFilterQuery::PathSet& ReportPathSets::safePaths() const
{
    build();
    return safePaths_;
}

const TreeFilterQuery::PathSet& ReportPathSets::developerPaths() const
{
    build();
    return developerPaths_;
}

void ReportPathSets::build() const
{
    std::call_once(once_, [this] {
        // Without a report both sets stay empty for good.
        if (!report_) return;
        fill(*report_);
        // Comes after fill(): if that throws, the flag stays unset and the next call still has the
        // report to try again.
        report_.reset();
    });
}

void ReportPathSets::fill(const HighlightReport& report) const
{
    // The filter does not know the running applications; the review
    // withholds their items later.
    const CleanupEligibilityEvaluator::PathSet noRunningApps;
    for (const FreeUpCandidate& candidate : report.cleanupAnalysis().tierACandidates)
        if (CleanupEligibilityEvaluator::isPreselectable(candidate, noRunningApps))
            safePaths_.emplace(candidate.node.path());
    for (const DevBloatFilter filter : allDevBloatFilters())
        if (group(filter) == HighlightGroup::developer)
            for (const DiskNode& node : report.stat(filter).matches) developerPaths_.emplace(node.path());
}

}  // namespace brackwyn
