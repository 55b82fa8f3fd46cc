// The cleanup review pipeline. Its builds come with the review work; until
// then closing a review is only traced.

#include "explorer/ExplorerViewModel.h"

namespace brackwyn {

void ExplorerViewModel::closeStageReview()
{
    traceDeferred("closeStageReview");
}

}  // namespace brackwyn
