// The session as the search overlay's search provider: which map is
// searched, which name index answers, when an index is built, and what a
// query gets while there is none yet. While a scan runs without a complete
// map to search, a live index over the growing map answers, rebuilt on
// demand at most once every ten seconds. A complete map's index keeps
// answering while the map changes in place, the search reading sizes,
// dates and removals from the map itself; the names the map gained come
// with a new index, built on demand at most once every ten seconds.

#include "search/SearchExecutor.h"
#include "session/ScanSession.h"

#include "platform/MainThread.h"

#include <QThreadPool>

namespace brackwyn {

std::shared_ptr<ScanStore> ScanSession::searchStore() const
{
    if (const TargetState* thisMac = states_.find(ScanTarget::thisMac())) {
        if (thisMac->completeStore) return thisMac->completeStore;
        if (thisMac->scanningStore) return thisMac->scanningStore;
    }
    if (const TargetState* shown = states_.find(target_)) return shown->store();
    return nullptr;
}

std::shared_ptr<const SearchIndex> ScanSession::currentSearchIndex()
{
    if (searchIndex_) {
        // The map it was built from moved on (a cleanup, the live monitor):
        // it still answers, reading sizes, dates and what was removed from
        // the map itself, while an index with the new names is built. The
        // index of a map numbered anew (compacted) names other nodes: the
        // query waits for the new one, as for a first index.
        const std::shared_ptr<ScanStore>& store = searchIndex_->store();
        if (store && !searchIndex_->matchesNumbering()) {
            scheduleSearchIndexRefresh(store);
            return nullptr;
        }
        if (store && store->version() != searchIndex_->generation() &&
            (!searchIndexBuiltAt_ || scheduler_.clock().monotonicNow() - *searchIndexBuiltAt_ >= liveIndexSpacing))
            scheduleSearchIndexRefresh(store);
        return searchIndex_;
    }
    const std::shared_ptr<ScanStore> store = searchStore();
    if (!store || (store->version() == 0 && store->rootTotalBytes() < 1)) {
        liveSearchIndex_.reset();
        return nullptr;
    }
    if (store->isComplete()) {
        if (!isBuildingIndex_) buildSearchIndex(store);
        return nullptr;
    }
    if (liveSearchIndex_ && liveSearchIndex_->store() == store) {
        if (!liveIndexBuiltAt_) return liveSearchIndex_;
        if (scheduler_.clock().monotonicNow() - *liveIndexBuiltAt_ < liveIndexSpacing) return liveSearchIndex_;
        // Old enough: rebuilt when the map moved on, answered from the old
        // one meanwhile.
        if (liveSearchIndex_->generation() != store->version()) scheduleLiveIndexBuild(store);
        return liveSearchIndex_;
    }
    liveSearchIndex_.reset();
    scheduleLiveIndexBuild(store);
    return nullptr;
}

void ScanSession::scheduleLiveIndexBuild(const std::shared_ptr<ScanStore>& store)
{
    if (liveIndexTask_) return;
    liveIndexTask_ = std::make_shared<BackgroundTask>();
    buildIndexInBackground(store, liveIndexTask_, &ScanSession::installLiveIndex);
}

void ScanSession::buildIndexInBackground(std::shared_ptr<ScanStore> store, std::shared_ptr<BackgroundTask> task,
                                         InstallIndex install)
{
    QPointer<ScanSession> guard(this);
    pool_->start([guard, task = std::move(task), store = std::move(store), install]() mutable {
        // The map may change under the build (a growing one, or one the
        // live monitor patches); the index keeps no copy of the tree, only
        // the names and the version it saw, and the search reads the map
        // itself once it moved on.
        std::shared_ptr<const SearchIndex> index = SearchIndex::build(store, false);
        postToObject(std::move(guard), [task = std::move(task), store = std::move(store), index = std::move(index),
                                        install](ScanSession& session) mutable {
            (session.*install)(task, store, std::move(index));
        });
    });
}

void ScanSession::installLiveIndex(const std::shared_ptr<BackgroundTask>& task, const std::shared_ptr<ScanStore>& store,
                                   std::shared_ptr<const SearchIndex> index)
{
    // Only this build's own handle is cleared: a build cancelled by a full
    // index must not clear a newer one's.
    if (liveIndexTask_ == task) liveIndexTask_.reset();
    if (task->isCancelled()) return;
    if (searchIndex_ || searchStore() != store) return;
    liveSearchIndex_ = std::move(index);
    liveIndexBuiltAt_ = scheduler_.clock().monotonicNow();
}

void ScanSession::scheduleSearchIndexRefresh(const std::shared_ptr<ScanStore>& store)
{
    if (indexRefreshTask_ || isBuildingIndex_) return;
    indexRefreshTask_ = std::make_shared<BackgroundTask>();
    buildIndexInBackground(store, indexRefreshTask_, &ScanSession::installRefreshedIndex);
}

void ScanSession::refreshSearchIndexIfRenumbered(const std::shared_ptr<ScanStore>& store)
{
    // The index of a compacted map names nodes it no longer has, and any
    // tree the index kept holds the map's memory from before: a new one is
    // built at once, not when the next query comes.
    if (searchIndex_ && searchIndex_->store() == store && !searchIndex_->matchesNumbering())
        scheduleSearchIndexRefresh(store);
}

void ScanSession::installRefreshedIndex(const std::shared_ptr<BackgroundTask>& task,
                                        const std::shared_ptr<ScanStore>& store,
                                        std::shared_ptr<const SearchIndex> index)
{
    if (indexRefreshTask_ == task) indexRefreshTask_.reset();
    // A new map's index, or none after memory pressure, wins over a
    // refresh of the old one.
    if (task->isCancelled() || !searchIndex_ || searchIndex_->store() != store) return;
    setSearchIndex(std::move(index));
    searchIndexBuiltAt_ = scheduler_.clock().monotonicNow();
    emit searchedMapChanged();
}

std::optional<DiskNode> ScanSession::searchedNode(const std::string& path, int childLimit) const
{
    const auto lookUp = [&](const std::shared_ptr<ScanStore>& store) -> std::optional<DiskNode> {
        if (!store) return std::nullopt;
        const std::string root = store->rootPath();
        return store->inspectTree([&](const ScanTree& tree) -> std::optional<DiskNode> {
            const std::optional<NodeID> id = tree.nodeID(path, root);
            if (!id || !tree.isLive(*id)) return std::nullopt;
            return tree.diskNode(*id, root, 1, childLimit);
        });
    };
    if (auto node = lookUp(searchIndex_ ? searchIndex_->store() : searchStore())) return node;
    if (const std::optional<MapEntry> map = mapContaining(path)) return lookUp(map->second);
    return std::nullopt;
}

bool ScanSession::isSearched(const ScanTarget& target) const
{
    const TargetState* state = states_.find(target);
    if (!state) return false;
    const std::shared_ptr<ScanStore> searched = searchIndex_ ? searchIndex_->store() : searchStore();
    return searched && (state->completeStore == searched || state->scanningStore == searched);
}

ScanSession::SearchChoice ScanSession::chooseForQuery()
{
    SearchChoice choice;
    const bool scanning = !runningTargets_.empty();
    choice.index = currentSearchIndex();
    if (choice.index) {
        choice.isScanInProgress = scanning && choice.index != searchIndex_;
    } else {
        choice.answerWithoutIndex = searchStore() ? SearchResults::preparing(scanning) : SearchResults::empty();
    }
    return choice;
}

bool ScanSession::isReady() const
{
    return searchIndex_ != nullptr || searchStore() != nullptr;
}

bool ScanSession::isIndexing() const
{
    return isBuildingIndex_ || liveIndexTask_ != nullptr;
}

std::int64_t ScanSession::indexedCount() const
{
    if (searchIndex_) return searchIndex_->count();
    if (liveSearchIndex_) return liveSearchIndex_->count();
    if (const auto store = searchStore()) return store->rootFileCount();
    return 0;
}

std::optional<Date> ScanSession::lastUpdated() const
{
    if (const auto* completed = stage_.get<ScanStage::Completed>()) return completed->date;
    return std::nullopt;
}

void ScanSession::observeReadiness(QObject* context, std::function<void()> changed) const
{
    for (auto signal : {&ScanSession::searchIndexChanged, &ScanSession::isBuildingIndexChanged,
                        &ScanSession::stageChanged, &ScanSession::statesChanged, &ScanSession::targetChanged,
                        &ScanSession::runningTargetsChanged})
        connect(this, signal, context, changed);
}

void ScanSession::prepareIndex() const
{
    (void)const_cast<ScanSession*>(this)->currentSearchIndex();
}

// The search interface is const for the indexes, which never change; the
// session's answer may start an index build, which is the session's own
// state, on the main thread.

SearchStream ScanSession::searchStream(const FinderSearchQuery& query, FinderSearchScope scope,
                                       std::optional<SearchKind> kind, std::optional<std::string> folderPath,
                                       std::int64_t limit) const
{
    SearchChoice choice = const_cast<ScanSession*>(this)->chooseForQuery();
    if (choice.index) {
        return SearchQueryExecutor::stream(std::move(choice.index), query, scope, kind, std::move(folderPath), limit,
                                           choice.isScanInProgress);
    }
    auto channel = std::make_shared<platform::Channel<SearchResults>>(platform::BufferingPolicy::unbounded);
    channel->send(std::move(choice.answerWithoutIndex));
    channel->finish();
    return channel;
}

void ScanSession::search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                         std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop,
                         QObject* context, SearchCompletion completion) const
{
    SearchChoice choice = const_cast<ScanSession*>(this)->chooseForQuery();
    if (choice.index) {
        choice.index->search(query, scope, kind, std::move(folderPath), limit, std::move(stop), context,
                             [flag = choice.isScanInProgress, completion = std::move(completion)](SearchResults results) {
                                 completion(SearchResults::withScanInProgress(flag, std::move(results)));
                             });
        return;
    }
    // Answered later on the main thread, as an index would answer, and only
    // while the requester is still there.
    if (!QCoreApplication::instance()) return;
    platform::replyOnMain(context, std::move(completion))(std::move(choice.answerWithoutIndex));
}

}  // namespace brackwyn
