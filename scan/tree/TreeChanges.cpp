#include "scan/tree/TreeChanges.h"

#include <algorithm>
#include <cstring>

namespace brackwyn {

namespace {

// Calls `differs(row)` for each row below `rows` whose value in `after` is
// another than in `before`, looking only into the chunks the two do not
// share.
template <class T, unsigned Shift, class Fn>
void forEachRewrittenRow(const ChunkedColumn<T, Shift>& before, const ChunkedColumn<T, Shift>& after,
                         std::size_t rows, Fn&& differs)
{
    using Column = ChunkedColumn<T, Shift>;
    rows = std::min({rows, before.size(), after.size()});
    const std::size_t chunks = (rows + Column::kMask) >> Column::kShift;
    for (std::size_t c = 0; c < chunks; ++c) {
        if (after.sharesChunkWith(before, c)) continue;
        const std::size_t first = c << Column::kShift;
        const std::size_t count = std::min(first + Column::kChunkSize, rows) - first;
        const std::span<const T> was = before.contiguous(first, count);
        const std::span<const T> now = after.contiguous(first, count);
        // A cloned chunk mostly holds what it held: one comparison of the
        // whole block first.
        if (std::memcmp(was.data(), now.data(), count * sizeof(T)) == 0) continue;
        for (std::size_t i = 0; i < count; ++i)
            if (was[i] != now[i]) differs(first + i);
    }
}

}  // namespace

TreeChanges TreeChanges::between(const ScanTree& before, const ScanTree& after)
{
    TreeChanges out;
    const std::int64_t count = before.nodeCount();
    if (after.nodeCount() < count) return out;
    out.comparable = true;
    out.firstNew = static_cast<NodeID>(count);
    out.endNew = static_cast<NodeID>(after.nodeCount());

    const ScanTreeStorage& was = before.columns();
    const ScanTreeStorage& now = after.columns();
    const auto rows = static_cast<std::size_t>(count);
    std::vector<NodeID>& rewritten = out.rewritten;
    const auto mark = [&](std::size_t row) { rewritten.push_back(static_cast<NodeID>(row)); };
    forEachRewrittenRow(was.rawSize, now.rawSize, rows, mark);
    forEachRewrittenRow(was.parent, now.parent, rows, mark);
    forEachRewrittenRow(was.firstChild, now.firstChild, rows, mark);
    forEachRewrittenRow(was.nextSibling, now.nextSibling, rows, mark);
    forEachRewrittenRow(was.type, now.type, rows, mark);
    forEachRewrittenRow(was.flags, now.flags, rows, mark);
    forEachRewrittenRow(was.kind, now.kind, rows, mark);
    forEachRewrittenRow(was.modified, now.modified, rows, mark);
    forEachRewrittenRow(was.accessed, now.accessed, rows, mark);
    // Offset k ends the name of node k - 1 and starts that of node k.
    forEachRewrittenRow(was.nameOffset, now.nameOffset, rows + 1, [&](std::size_t k) {
        if (k > 0) mark(k - 1);
        if (k < rows) mark(k);
    });
    // The folders of `before` keep their places in `after`.
    const std::size_t folders = was.folderSlots.folderCount();
    const auto markFolder = [&](std::size_t slot) { mark(now.folderSlots.nodeOfSlot(slot)); };
    forEachRewrittenRow(was.folderTotal, now.folderTotal, folders, markFolder);
    forEachRewrittenRow(was.folderFileCount, now.folderFileCount, folders, markFolder);
    forEachRewrittenRow(was.folderLastUse, now.folderLastUse, folders, markFolder);

    std::sort(rewritten.begin(), rewritten.end());
    rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
    return out;
}

}  // namespace brackwyn
