// Highlight report, selection and projection of the displayed map. The
// computations come with the highlight work; until then a request is only
// traced.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::refreshHighlights()
{
    traceDeferred("refreshHighlights");
}

void ExplorerViewModel::scheduleHighlightRefresh(std::chrono::milliseconds delay)
{
    traceDeferred("scheduleHighlightRefresh", delay);
}

void ExplorerViewModel::recomputeHighlightSelection()
{
    traceDeferred("recomputeHighlightSelection");
}

}  // namespace brackwyn
