// Resident maps and memory pressure: after a finished scan at most
// maxResidentTrees complete folder and volume maps stay besides This
// Computer's; under memory pressure every map nobody looks at or scans goes,
// with the search index. This Computer's map never goes: it is the one map
// that is also saved.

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

}  // namespace brackwyn
