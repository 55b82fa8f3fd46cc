// Removing deleted items from the maps: after a cleanup batch the removed
// items are cut out of every map in memory (a growing one too), the changed
// complete maps get new summaries, the views are told once per target, and
// This Computer's map takes its new total as the baseline of the map-loss
// check before its save is scheduled, so the removal is not counted as loss.

#include "changes/ChangeJournal.h"
#include "platform/PathText.h"
#include "scan/tree/LinkedFiles.h"
#include "session/ScanSession.h"

#include <QThreadPool>

#include <algorithm>

namespace brackwyn {

std::vector<ScanSession::MapEntry> ScanSession::affectedTargets(const std::vector<std::string>& paths,
                                                                 const std::vector<MapEntry>& pairs,
                                                                 platform::ChangeHistory::Layout layout)
{
    std::vector<MapEntry> affected;
    for (const auto& [target, store] : pairs) {
        if (paths.empty() || !store) continue;
        const std::string root = store->rootPath();
        const std::string below = root == "/" ? root : root + "/";
        bool removedAny = false;
        for (const std::string& path : paths) {
            const std::string q = ChangeJournal::normalizedEventPath(path, layout);
            // Only absolute paths without a step up, strictly inside the map:
            // a path naming the map's own root never removes it.
            if (!q.starts_with('/') || q.find("..") != std::string::npos) continue;
            if (!q.starts_with(below)) continue;
            if (store->removeSubtreeAtPath(q)) removedAny = true;
        }
        if (removedAny) affected.emplace_back(target, store);
    }
    return affected;
}

platform::Task<Done> ScanSession::applyRemovals(std::vector<std::string> paths)
{
    platform::Task<Done> done;
    if (paths.empty()) {
        done.fulfil(Done{});
        return done;
    }
    std::vector<MapEntry> work;
    for (const auto& [target, state] : states_) {
        if (state.completeStore) work.emplace_back(target, state.completeStore);
        if (state.scanningStore) work.emplace_back(target, state.scanningStore);
    }
    QPointer<ScanSession> guard(this);
    pool_->start([guard, paths = std::move(paths), work = std::move(work), done]() mutable {
        std::vector<MapEntry> affected = affectedTargets(paths, work);
        // A large removal can leave a complete map mostly removed nodes.
        for (const auto& entry : affected) (void)entry.second->compactIfSparse(AppConfig::shared().compactTombstoneRatio);
        postToObject(guard, [affected = std::move(affected), done](ScanSession& session) {
            session.settleRemovals(affected, done);
        });
    });
    return done;
}

FreedSpace::MapLinks ScanSession::mapLinks() const
{
    std::vector<std::pair<std::string, std::shared_ptr<ScanStore>>> maps;
    for (const auto& [target, state] : states_)
        if (state.completeStore) maps.emplace_back(state.completeStore->rootPath(), state.completeStore);
    if (maps.empty()) return {};
    // The deepest root first: a folder's own map knows it as it is now.
    std::ranges::sort(maps, [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return [maps = std::move(maps)](std::string_view path) -> std::optional<std::vector<LinkedFile>> {
        for (const auto& [root, store] : maps)
            if (platform::PathText::isSameOrInside(path, root))
                if (std::optional<std::vector<LinkedFile>> found = linkedFilesAt(*store, path)) return found;
        return std::nullopt;
    };
}

void ScanSession::settleRemovals(const std::vector<MapEntry>& affected, platform::Task<Done> done)
{
    const ScanTarget thisMac = ScanTarget::thisMac();
    std::vector<ScanTarget> targets;
    bool touchedThisComputer = false;
    const TargetState* thisMacState = states_.find(thisMac);
    for (const auto& [target, store] : affected) {
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
        if (target == thisMac && thisMacState && thisMacState->completeStore == store) touchedThisComputer = true;
        refreshSearchIndexIfRenumbered(store);
    }

    // The summaries of the changed complete maps, all of them before the
    // views are told.
    std::vector<std::pair<ScanTarget, std::shared_ptr<ScanStore>>> refreshes;
    for (const ScanTarget& target : targets) {
        const TargetState* state = states_.find(target);
        if (!state || !state->completeStore) continue;
        for (const auto& [t, store] : affected)
            if (store == state->completeStore) refreshes.emplace_back(target, store);
    }
    auto finish = [this, targets, touchedThisComputer, done] {
        for (const ScanTarget& target : targets) notifyDataChanged(target, TargetDataChange::removed);
        if (touchedThisComputer) {
            if (const TargetState* state = states_.find(ScanTarget::thisMac()); state && state->completeStore)
                recordMapBaseline(state->completeStore->rootTotalBytes());
            scheduleDebouncedCommit(SaveCause::ownChange);
        }
        done.fulfil(Done{});
    };
    if (refreshes.empty()) {
        finish();
        return;
    }
    auto left = std::make_shared<std::size_t>(refreshes.size());
    for (const auto& [target, store] : refreshes) {
        refreshSummary(target, store, store->appliedEventID(), now()).then(this, [left, finish](Done) {
            if (--*left == 0) finish();
        });
    }
}

}  // namespace brackwyn
