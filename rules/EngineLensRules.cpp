/*
 * Packs the matcher's mask function, the developer group's category bits and the age grouping into
 * one value whose callbacks capture nothing.
 */
#include "rules/EngineLensRules.h"

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "rules/HighlightMatcher.h"

namespace brackwyn {

TreeLensRules engineTreeLensRules()
{
    TreeLensRules rules;
    // Only a path is given, so rules that need siblings or children stay unmatched here.
    rules.matchMask = [](const DiskNode& node, std::string_view path) { return HighlightIndexer::matchMask(node, path); };
    for (const DevBloatFilter filter : allDevBloatFilters())
        if (group(filter) == HighlightGroup::developer) rules.developerGroupMask |= HighlightIndexer::categoryBit(filter);
    rules.ageGroup = [](Date date, Date at) { return ageGroupForDate(date, at); };
    return rules;
}

}  // namespace brackwyn
