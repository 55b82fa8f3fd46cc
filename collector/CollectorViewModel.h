#pragma once

// The Collector: the items a person has gathered for one guarded cleanup,
// the rules that decide what may join them, the short notices that report
// each staging action, the totals and composition the drawer shows, and
// the record of the last cleanup run. One model lives for the whole
// process, on the main thread; the drawer, the main window and the
// assistant's bridge share it.
//
// The staged list keeps three rules: no two items with the same key, no
// item inside a staged folder, and staging order (new items at the end,
// removals keep the order of the rest). Keys are the paths standardised
// but not lower-cased (CollectorStaging.h says why); `contains`, `remove`,
// `toggle` and `containerName` compare node identifiers; `recordPurge`
// compares paths as the run reported them. Synthetic nodes never enter:
// the cleanup service refuses them, and they are reported as protected.
//
// One node is judged at once on the main thread. A selection of several
// nodes is a staging request: requests run one after another, each on a
// worker thread of its own at background priority that examines the nodes
// and streams its progress and its batch back; the batch is merged on the
// main thread when the worker ends. Refusals are results and notices,
// never errors.

#include "collector/CleanupOrigin.h"
#include "collector/CollectorNotice.h"
#include "collector/CollectorStaging.h"
#include "collector/FinderStagingState.h"
#include "config/Analytics.h"
#include "config/Log.h"
#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "model/StagedItem.h"
#include "platform/Clock.h"
#include "removal/CleanupService.h"
#include "removal/PurgeRecords.h"
#include "services/FreedSpace.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brackwyn {

// What the Collector reaches outside itself; empty members take the real
// ones.
struct CollectorEnvironment {
    // Where usage events go.
    using Track = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    // The notice timer and the dates of staged items; null: Qt timers on
    // the model and the system clock. Must outlive the model.
    platform::Scheduler* scheduler = nullptr;
    // Empty: the process's usage-event wrapper.
    Track track;
    // The workers' interval; null: the shared one, which follows the
    // signposts setting.
    Signposter* signposter = nullptr;
    // The hard links the maps in memory know, asked on the main thread
    // when the staged items are examined; empty: no maps.
    std::function<FreedSpace::MapLinks()> mapLinks;
};

class CollectorViewModel final : public QObject {
    Q_OBJECT

public:
    // How long a notice stays.
    static constexpr std::chrono::seconds noticeDuration{3};

    struct StagingProgress {
        std::int64_t completed = 0;
        std::int64_t total = 0;
        friend bool operator==(const StagingProgress&, const StagingProgress&) = default;
    };

    // Gives the nodes of a staging request; called once, on the request's
    // worker thread, so it must be safe there.
    using NodeProvider = std::function<std::vector<DiskNode>()>;
    using Track = CollectorEnvironment::Track;
    using Environment = CollectorEnvironment;

    explicit CollectorViewModel(std::shared_ptr<const CleanupServiceProtocol> cleanupService =
                                    std::make_shared<CleanupService>(),
                                Environment environment = {}, QObject* parent = nullptr);
    // Stops the running worker and waits for it; queued requests and the
    // running one's results are dropped.
    ~CollectorViewModel() override;

    // --- observable state ------------------------------------------------

    const std::vector<StagedItem>& stagedItems() const { return stagedItems_; }
    bool isPurgeSheetPresented() const { return isPurgeSheetPresented_; }
    void setIsPurgeSheetPresented(bool value);
    std::int64_t lastReclaimedBytes() const { return lastReclaimedBytes_; }
    const std::optional<PurgeSummary>& lastPurgeSummary() const { return lastPurgeSummary_; }
    // The main window clears it when its result is dismissed.
    void setLastPurgeSummary(std::optional<PurgeSummary> value);
    CleanupOrigin lastPurgeOrigin() const { return lastPurgeOrigin_; }
    const std::optional<CollectorNotice>& notice() const { return notice_; }
    const std::optional<StagingProgress>& stagingProgress() const { return stagingProgress_; }
    // Requests queued or running; never below 0.
    std::int64_t pendingStagingRequests() const { return pendingStagingRequests_; }
    const CleanupServiceProtocol& cleanupService() const { return *cleanupService_; }

    // --- derived values --------------------------------------------------

    std::int64_t count() const { return static_cast<std::int64_t>(stagedItems_.size()); }
    bool contains(std::string_view id) const;
    // What a cleanup of the staged items would reclaim: their sizes, less
    // what hard links outside the Collector keep on disk (a file frees its
    // blocks only with the last of its links, and once however many of its
    // links are staged). The links of items the list gains are examined on
    // a worker, all the staged items' again on `refreshFreedSpace`; until
    // an item's links are examined it counts its size.
    std::int64_t totalBytes() const { return freedSpace_.bytes; }
    // The same with each staged item's share (in list order) and what links
    // outside keep, with the words of FreedSpace::keptSentence.
    const FreedSpace::Figure& freedSpace() const { return freedSpace_; }
    static constexpr std::string_view outsideWords = "the Collector";
    // The staged items' links are being examined now.
    bool isExaminingFreedSpace() const { return isExaminingLinks_; }
    bool isStaging() const { return stagingProgress_.has_value(); }
    // Staged bytes per kind (DiskNode::fileKind); kinds with no item absent.
    std::map<FileKind, std::int64_t> composition() const;
    // The first staged folder, in list order, that holds `path`.
    std::optional<StagedItem> stagedFolder(std::string_view path) const;
    FinderStagingState containerName(const DiskNode& node) const;

    // --- operations ------------------------------------------------------

    // Stages one node now; false when refused, already staged or inside a
    // staged folder. A folder swallows the staged items inside it.
    bool insert(const DiskNode& node);
    // Why insert would refuse the node, as the notice that says so: a
    // protected item, one already staged, one inside a staged folder
    // (named). Nothing when insert would take it.
    std::optional<CollectorNotice> refusalNotice(const DiskNode& node) const;
    // The words of a refusal the node meets when it is in no way staged
    // yet (a protected item, a mounted volume): what a view that offered
    // to stage it says when nothing was added. Nothing otherwise.
    std::optional<std::string> refusalReason(const DiskNode& node) const;
    // Why this person's removal would not take the node, in the removal's
    // own sentence (CollectorStaging::refusal): what staging refuses, and
    // what a view that offers to move the node to the Trash says instead
    // of offering. Nothing when it would, or when nothing is at its path.
    std::optional<std::string> removalRefusal(const DiskNode& node) const;
    // The same as a check that may run on any thread (the confirmation
    // sheet's measuring), holding the cleanup service.
    using RemovalCheck = std::function<std::optional<std::string>(const DiskNode& node)>;
    RemovalCheck removalCheck() const;
    // Removes the items whose node has this identifier.
    void remove(std::string_view id);
    // Removes the node's item (false), else inserts it.
    bool toggle(const DiskNode& node);
    // Stages what the person picked: one node at once with a notice,
    // several as a staging request.
    void stage(std::vector<DiskNode> nodes);
    // Empties the list; nothing on disk, no notice, no event.
    void clearAll();
    // Adds a prepared batch (distinct keys, none inside a folder of the
    // batch): what is staged already or inside a staged folder is dropped,
    // staged items inside a new folder go. Returns how many were added.
    std::int64_t merge(std::vector<StagedItem> batch);
    // Shows a notice for three seconds; a newer one replaces it at once.
    void show(CollectorNotice notice);
    // Records a finished cleanup run of any origin: its removed items leave
    // the list, failed ones stay.
    void recordPurge(PurgeSummary summary, CleanupOrigin origin);

    // Lets go of the staged items that are gone (nothing is at their path
    // any more: removed outside, or staged from a map that had not learned
    // of it yet), with a notice of how many left. The paths are examined
    // on a worker; an item staged or removed meanwhile stays as it is. A
    // call while a check runs asks for one more after it.
    void releaseGoneItems();

    // Examines the staged items' hard links again (a link made or removed
    // outside since): the known links of each item are read again, and a
    // newly staged folder's are asked of the maps. A call while one runs
    // asks for one more after it.
    void refreshFreedSpace();
    // Where the maps' hard links come from from now on (the window's
    // session); examines the staged items again.
    void setMapLinks(std::function<FreedSpace::MapLinks()> mapLinks);

    // Queues a staging request behind the others and returns at once.
    void stageMany(NodeProvider provider);
    // Cancels the running request's worker; queued requests stay.
    void cancelStaging();

signals:
    void stagedItemsChanged();
    void isPurgeSheetPresentedChanged();
    void lastReclaimedBytesChanged();
    void lastPurgeSummaryChanged();
    void lastPurgeOriginChanged();
    void noticeChanged();
    void stagingProgressChanged();
    // The reclaimable figure or its shares changed.
    void freedSpaceChanged();

private:
    struct StagingRequest;

    void setLastReclaimedBytes(std::int64_t value);
    void setLastPurgeOrigin(CleanupOrigin value);
    void setNotice(std::optional<CollectorNotice> value);
    void setStagingProgress(std::optional<StagingProgress> value);
    void track(BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) const;

    bool isAccepted(const DiskNode& node) const;
    std::optional<CollectorStaging::Refusal> stagingRefusal(const DiskNode& node) const;
    // Steps 2 to 7 of an insert, for a node the service accepted.
    bool insertAccepted(const DiskNode& node);

    void settleGoneItems(const std::vector<std::string>& gone);
    // The list changed: the figure from what is examined, the signal, and
    // an examination of what is new.
    void itemsChanged();
    void recomputeFreedSpace();
    void setFreedSpace(FreedSpace::Figure figure);
    // The examination of the staged node's item, while it is of the item as
    // staged (its size and type); nothing otherwise.
    const FreedSpace::Item* examinedAsStaged(const DiskNode& node) const;
    // Examines the staged items not examined yet, and with `again` the
    // others too.
    void examineLinks(bool again);
    void settleFreedSpace(std::vector<FreedSpace::Item> examined, bool all);

    void startNextRequest();
    void drain(const std::shared_ptr<StagingRequest>& request);
    void finishRequest(const std::shared_ptr<StagingRequest>& request);

    std::shared_ptr<const CleanupServiceProtocol> cleanupService_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    platform::Scheduler& scheduler_;
    Track track_;
    Signposter& signposter_;

    std::vector<StagedItem> stagedItems_;
    bool isPurgeSheetPresented_ = false;
    std::int64_t lastReclaimedBytes_ = 0;
    std::optional<PurgeSummary> lastPurgeSummary_;
    CleanupOrigin lastPurgeOrigin_ = CleanupOrigin::collector;
    std::optional<CollectorNotice> notice_;
    std::optional<StagingProgress> stagingProgress_;

    // The pending task that clears the notice.
    std::optional<platform::Scheduler::TaskId> noticeTask_;
    // Requests waiting for the one before them, oldest first.
    std::deque<std::shared_ptr<StagingRequest>> stagingChain_;
    // The request whose worker runs now.
    std::shared_ptr<StagingRequest> stagingWorker_;
    std::int64_t pendingStagingRequests_ = 0;
    bool isFinishingRequest_ = false;
    // A check for gone items runs; another was asked for meanwhile.
    bool isCheckingGone_ = false;
    bool checkGoneAgain_ = false;

    std::function<FreedSpace::MapLinks()> mapLinks_;
    // The staged items' links as last examined, by path.
    // Looked up by a node's path without copying it.
    struct PathHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
    };
    std::unordered_map<std::string, FreedSpace::Item, PathHash, std::equal_to<>> examined_;
    // Of them, those with links.
    std::ptrdiff_t linkedExamined_ = 0;
    FreedSpace::Figure freedSpace_;
    bool isExaminingLinks_ = false;
    // Stops an examination still running when the model goes.
    std::stop_source linksStop_;
    bool examineLinksAgain_ = false;
    bool examineAllAgain_ = false;
};

}  // namespace brackwyn
