#pragma once

// The lenses of the node query (TreeQuery::filterNodes) backed by the rule
// engine: the developer lens asks the highlight rules' match mask for the
// developer group's categories, and dormancy uses the age groups. The scan
// tree library cannot reach the rules, so every caller that filters a
// projected tree (the explorer over a partial map, the assistant) takes its
// rules from here.

#include "scan/tree/TreeQueryOptions.h"

namespace brackwyn {

// The built-in rule index behind every lens; ages measured from the `now`
// the query passes.
TreeLensRules engineTreeLensRules();

}  // namespace brackwyn
