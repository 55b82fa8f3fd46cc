// The live preview of a growing map: while a target without a complete map
// is scanned, the views are told to project it again, no more often than
// eight times what the last projection took (within the configured
// bounds), with one trailing refresh for changes that came too early, and
// not at all once the map has grown past the preview limit.

#include "session/ScanSession.h"

#include <algorithm>

namespace brackwyn {

std::chrono::nanoseconds ScanSession::previewInterval() const
{
    const std::chrono::nanoseconds scaled = 8 * projector_->lastDuration();
    return std::min<std::chrono::nanoseconds>(partialMax_, std::max<std::chrono::nanoseconds>(partialMin_, scaled));
}

namespace {

bool isPreviewing(const TargetState* state)
{
    return state && state->scanningStore && !state->completeStore && state->previewPhase == PreviewPhase::preview;
}

}  // namespace

void ScanSession::handleStoreChanged(const ScanTarget& target, std::int64_t scannedBytes)
{
    const TargetState* found = states_.find(target);
    if (!isPreviewing(found)) return;

    if (scannedBytes >= livePreviewBytes_) {
        // Large maps finish in the background; projecting them while they
        // grow would cost more than it shows.
        cancelTrailingPreview();
        TargetState state = *found;
        state.previewPhase = PreviewPhase::background;
        writeState(std::move(state));
        notifyDataChanged(target, TargetDataChange::previewFinished);
        return;
    }

    const auto now = continuousNow();
    if (now >= nextPreviewRefreshAt_) {
        cancelTrailingPreview();
        setNextPreviewRefreshAt(now + previewInterval());
        notifyDataChanged(target, TargetDataChange::preview);
        return;
    }

    // Too early: remember it, and deliver it at the end of the interval.
    setHasPendingPreviewRefresh(true);
    if (trailingPreviewTask_) return;
    setTrailingPreviewTarget(target);
    const auto deadline = nextPreviewRefreshAt_;
    QPointer<ScanSession> guard(this);
    trailingPreviewTask_ = scheduler_.schedule(std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                                               [guard, target] {
                                                   if (guard) guard->runTrailingPreview(target);
                                               });
}

void ScanSession::cancelTrailingPreview()
{
    if (trailingPreviewTask_) scheduler_.cancel(*trailingPreviewTask_);
    trailingPreviewTask_.reset();
    setTrailingPreviewTarget(std::nullopt);
    setHasPendingPreviewRefresh(false);
}

void ScanSession::runTrailingPreview(const ScanTarget& target)
{
    trailingPreviewTask_.reset();
    setTrailingPreviewTarget(std::nullopt);
    if (!hasPendingPreviewRefresh_) return;
    setHasPendingPreviewRefresh(false);
    if (!isPreviewing(states_.find(target))) return;
    setNextPreviewRefreshAt(continuousNow() + previewInterval());
    notifyDataChanged(target, TargetDataChange::preview);
}

}  // namespace brackwyn
