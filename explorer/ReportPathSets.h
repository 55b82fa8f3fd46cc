#pragma once

// The two path sets the filter query takes from a highlight report: the
// preselectable safe candidates (for "safe to delete") and the developer
// group's matches (for the developer lens). They are built at most once per
// report, on the first query that needs them, and shared by every later
// query over the same report, so typing a search with the lens on does not
// rebuild hundreds of paths per keystroke. The highlight task builds them
// with the report, off the main thread, so no query waits for them.

#include "model/HighlightReport.h"
#include "scan/tree/TreeFilterQuery.h"

#include <memory>
#include <mutex>

namespace brackwyn {

class ReportPathSets {
public:
    // Builds both sets now.
    explicit ReportPathSets(const HighlightReport& report);
    // Builds them on the first call that needs one.
    explicit ReportPathSets(std::shared_ptr<const HighlightReport> report);
    ReportPathSets(const ReportPathSets&) = delete;
    ReportPathSets& operator=(const ReportPathSets&) = delete;

    // Safe from any thread; the first caller builds both sets.
    const TreeFilterQuery::PathSet& safePaths() const;
    const TreeFilterQuery::PathSet& developerPaths() const;

private:
    void build() const;
    void fill(const HighlightReport& report) const;

    mutable std::once_flag once_;
    // Released once the sets are built.
    mutable std::shared_ptr<const HighlightReport> report_;
    mutable TreeFilterQuery::PathSet safePaths_;
    mutable TreeFilterQuery::PathSet developerPaths_;
};

}  // namespace brackwyn
