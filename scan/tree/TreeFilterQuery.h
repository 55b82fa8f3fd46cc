#pragma once

// The explorer's and the assistant's list query over a whole scan: which
// items below a folder satisfy a TreeQueryOptions, largest first, at most
// `limit` of them, with the count and bytes of every match.
//
// It runs over the raw columns of a private copy of the tree (taken under the
// store's lock, run after releasing it; the copy shares the column chunks),
// so millions of nodes are tested without building a DiskNode for each: a
// node becomes a DiskNode only when it enters the bounded list of the
// largest matches. The walk prunes every folder smaller than the size floor,
// recognises package folders from a hash of their extension, matches ASCII
// search text on the stored name bytes, and polls for cancellation every
// 1,024 candidates or 4,096 nodes; a cancelled query answers the empty
// result, never a partial one.
//
// The developer and safe-to-delete lenses take their items from path sets
// the caller derives from its highlight report.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "scan/tree/ScanTree.h"
#include "scan/tree/TreeQueryOptions.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brackwyn {

namespace TreeFilterQuery {

// Items unused for longer than this are dormant (180 days of 86,400 s).
inline constexpr std::int64_t dormantDays = 180;
inline constexpr std::uint32_t dormantSeconds = 15'552'000;
// The `large` lens takes items strictly larger than this.
inline constexpr std::int64_t largeItemBytes = 1'000'000'000;
// Last-use times before 1 January 1990 count as never recorded.
inline constexpr std::uint32_t earliestUseTime = 631'152'000;

struct Result {
    // The kept matches, largest first (equal sizes by path), each without
    // children.
    std::vector<DiskNode> nodes;
    // Every match, also those beyond the limit.
    std::int64_t totalCount = 0;
    // The sizes of every match added up. A folder that matches and an item
    // inside it that matches both count, so this is a measure of the
    // matches, not space that removing them would free.
    std::int64_t totalBytes = 0;

    // No nodes, both totals 0: the answer of every early exit and of a
    // cancelled query.
    static const Result& empty();

    // Equal totals and the same node identifiers in the same order; no other
    // node field is compared.
    friend bool operator==(const Result& a, const Result& b);
};

using PathSet = std::unordered_set<std::string>;

// Top-level folders of "/" that the lenses neither list nor search: the
// system's own places and Linux's, which the removal gate refuses anyway.
const std::unordered_set<std::string>& systemRootNames();

// The query. `rootPath` is the path of the tree's root node, `scopePath` the
// folder whose contents are searched; `safePaths` and `developerPaths` are
// full paths; ages are measured from `now`. `isCancelled` is asked only at
// the polling points (an empty function never stops).
Result run(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
           const TreeQueryOptions& options, const PathSet& safePaths, const PathSet& developerPaths, Date now,
           const std::function<bool()>& isCancelled);

}  // namespace TreeFilterQuery

namespace TreeQuery {

// The explorer's entry: stops once the task's stop token is requested.
TreeFilterQuery::Result run(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
                            const TreeQueryOptions& options, const TreeFilterQuery::PathSet& safePaths,
                            const TreeFilterQuery::PathSet& developerPaths, Date now, std::stop_token stop);

// The assistant's entry: never stops early.
TreeFilterQuery::Result agentQuery(const ScanTree& tree, std::string_view rootPath, std::string_view scopePath,
                                   const TreeQueryOptions& options, const TreeFilterQuery::PathSet& safePaths,
                                   const TreeFilterQuery::PathSet& developerPaths, Date now);

}  // namespace TreeQuery

}  // namespace brackwyn
