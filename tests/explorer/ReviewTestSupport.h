/*
 * Builds nodes and highlight reports by hand, so a test needs no scan. Calls to match and safe
 * chain on a ReportBuilder and gather entries in its public fields, which a test may also fill
 * directly. The build call copies those fields into a report and leaves the builder as it was, so
 * more entries and another build may follow.
 */
#pragma once

// Hand-made highlight reports for the review and highlight tests: matches
// per category and tier-A candidates that pass the preselection test.

#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"

#include <string>
#include <vector>

namespace brackwyn::testing {

inline const Date longAgo = Date(std::chrono::seconds(946'684'800));  // 2000

inline DiskNode node(const std::string& path, std::int64_t size, bool dir = true)
{
    // For a path without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path
    // becomes the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    DiskNode n = DiskNode::item(path, name);
    n.setSize(size).setIsDirectory(dir).setModifiedDate(longAgo).setAccessedDate(longAgo);
    return n;
}

// The categories in declaration order that are, or are not, safe to reclaim.
inline std::vector<DevBloatFilter> categoriesWhere(bool safe)
{
    std::vector<DevBloatFilter> out;
    for (const DevBloatFilter f : allDevBloatFilters())
        if (cleanupMetadata(f).isSafeReclaimable() == safe) out.push_back(f);
    return out;
}

struct ReportBuilder {
    HighlightReport::Stats stats;
    std::vector<FreeUpCandidate> candidates;
    std::vector<FreeUpCandidate> tierA;
    std::vector<FreeUpCandidate> tierB;
    std::int64_t uniqueBytes = 0;
    std::int64_t uniqueReclaimableBytes = 0;

    ReportBuilder& match(DevBloatFilter f, DiskNode n)
    {
        // The size has to be read before the next line moves the node away.
        stats[f].bytes += n.size();
        stats[f].matches.push_back(std::move(n));
        return *this;
    }
    ReportBuilder& safe(DevBloatFilter f, DiskNode n)
    {
        FreeUpCandidate c{std::move(n), f, cleanupMetadata(f)};
        c.metadata.minimumAgeDays = 0;
        // A safe candidate enters both candidate lists but not stats; a test that also wants it as
        // a match calls match as well.
        tierA.push_back(c);
        candidates.push_back(c);
        return *this;
    }
    HighlightReport build() const
    {
        CleanupCandidateAnalysis analysis;
        analysis.candidates = candidates;
        analysis.tierACandidates = tierA;
        analysis.tierBCandidates = tierB;
        return HighlightReport(stats, uniqueBytes, uniqueReclaimableBytes, {}, {}, analysis);
    }
};

}  // namespace brackwyn::testing
