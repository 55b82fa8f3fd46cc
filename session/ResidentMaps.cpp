// Resident maps and memory: after a finished scan at most maxResidentTrees
// complete folder and volume maps stay besides This Computer's; under memory
// pressure every map nobody looks at or scans goes, with the search index.
// This Computer's map never goes: it is the one map that is also saved. What
// large transient work freed goes back to the system once the session is
// quiet.

#include "session/ScanSession.h"

#include <algorithm>

namespace brackwyn {

void ScanSession::installMemoryPressureHandler(std::shared_ptr<platform::MemoryPressureSource> source)
{
    if (memoryPressureSource_) memoryPressureSource_->cancel();
    QPointer<ScanSession> guard(this);
    // Warning and critical mean the same here: the maps nobody looks at go.
    source->setHandler([guard](platform::MemoryPressureSource::Level) {
        if (guard) guard->evictForMemoryPressure(guard->target_);
    });
    memoryPressureSource_ = std::move(source);
}

void ScanSession::evictResidentMaps()
{
    struct Candidate {
        ScanTarget target;
        Date lastAccess;
    };
    std::vector<Candidate> candidates;
    for (const auto& [target, state] : states_) {
        if (target.kind() == ScanTarget::Kind::thisMac) continue;
        if (state.completeStore && !state.scanningStore) candidates.push_back({target, state.lastAccess});
    }
    const auto limit = static_cast<std::size_t>(maxResidentTrees_);
    if (candidates.size() <= limit) return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.lastAccess < b.lastAccess; });
    const std::size_t excess = candidates.size() - limit;
    for (std::size_t i = 0; i < excess; ++i) removeState(candidates[i].target);
}

void ScanSession::evictForMemoryPressure(const std::optional<ScanTarget>& keep)
{
    std::vector<ScanTarget> doomed;
    for (const auto& [target, state] : states_) {
        if (target.kind() == ScanTarget::Kind::thisMac || (keep && target == *keep) || state.scanningStore) continue;
        doomed.push_back(target);
    }
    for (const ScanTarget& target : doomed) removeState(target);
    setSearchIndex(nullptr);
}

void ScanSession::returnMemoryAfterLargeWork()
{
    if (tornDown_) return;
    if (memoryReturnTask_) scheduler_.cancel(*memoryReturnTask_);
    const platform::Clock::BootTime now = continuousNow();
    if (!memoryUnreturnedSince_) memoryUnreturnedSince_ = now;
    const platform::Clock::BootTime due =
        std::min(now + memoryReturnDelay, *memoryUnreturnedSince_ + longestMemoryReturnWait);
    const auto delay =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(due - now), std::chrono::milliseconds(0));
    QPointer<ScanSession> guard(this);
    memoryReturnTask_ = scheduler_.schedule(delay, [guard] {
        ScanSession* session = guard.data();
        if (!session) return;
        session->memoryReturnTask_.reset();
        session->memoryUnreturnedSince_.reset();
        // Walking every arena takes a while on a large heap, and each
        // arena is locked while it is walked: off the main thread.
        session->pool_->start(session->returnFreeMemory_);
    });
}

}  // namespace brackwyn
