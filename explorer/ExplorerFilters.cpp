// Filters, search and smart lenses over the displayed map. The filter run
// itself comes with the filter work; until then a request is only traced.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::refreshFilter(std::chrono::milliseconds delay)
{
    traceDeferred("refreshFilter", delay);
}

void ExplorerViewModel::loadLocalSnapshots()
{
    traceDeferred("loadLocalSnapshots");
}

}  // namespace brackwyn
