#pragma once

// What differs between two versions of one map, for the figures derived
// from it (the highlight report, the kind figures, ...) that follow the map
// as it changes instead of reading all of it again.
//
// Both are trees of one numbering: `after` is `before` with some rows
// written and rows appended (a live batch, a removal). The columns are
// compared chunk by chunk: a chunk both versions still share was written by
// neither (ChunkedColumn clones a shared chunk before a write), so only the
// chunks a writer cloned are compared row by row. The work is one pointer
// comparison per chunk and a row comparison per chunk that was written,
// not a pass over the map. A caller holds `before` from one change to the
// next; the chunks it shares cost nothing, those a writer has cloned since
// stay alive as long as it holds them.

#include "scan/tree/ScanTree.h"

#include <vector>

namespace brackwyn {

struct TreeChanges {
    // Whether `after` can be compared with `before` at all: false when it
    // holds fewer nodes (then it was numbered anew). A caller that knows of
    // a new numbering by other means (ScanStore::numbering) does not ask.
    bool comparable = false;
    // Nodes of `before` whose own row is another in `after`: any per-node
    // column, the range of the name, or a folder's sums (total, file count,
    // last use). Ascending, each once.
    std::vector<NodeID> rewritten;
    // The nodes appended since: [firstNew, endNew).
    NodeID firstNew = 0;
    NodeID endNew = 0;

    bool empty() const { return rewritten.empty() && firstNew == endNew; }
    bool isNew(NodeID id) const { return id >= firstNew && id < endNew; }

    static TreeChanges between(const ScanTree& before, const ScanTree& after);
};

}  // namespace brackwyn
