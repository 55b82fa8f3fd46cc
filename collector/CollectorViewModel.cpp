/*
 * Keeps a list of staged disk items on the main thread, along with the notices, progress and
 * reclaimable figure that follow from it. List changes made by inserting, merging, removing,
 * clearing, recording a purge or settling gone items end in itemsChanged, which recomputes the
 * figure, signals, and starts a link examination for what is new. Slow work runs off the main
 * thread: path and link checks go to the global thread pool, and each staging request gets a
 * thread that streams events through a channel. Results are posted back to the model, and only
 * there do they touch its state. Each kind of background work runs one at a time, guarded by flags
 * or the running request; calls made meanwhile are queued or folded into one follow-up.
 */
#include "collector/CollectorViewModel.h"

#include "platform/BackgroundPriority.h"
#include "platform/Channel.h"
#include "platform/MainThread.h"
#include "platform/Observable.h"
#include "platform/Saturating.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <stop_token>
#include <thread>
#include <unordered_set>
#include <utility>

namespace brackwyn {

using CollectorStaging::PrepareEvent;
using Style = CollectorNotice::Style;

// One staging request: queued, then running (its worker examines the nodes
// and streams its events), then merged and over. Only the main thread
// holds it; the worker holds what it reads, never the request.
struct CollectorViewModel::StagingRequest {
    explicit StagingRequest(NodeProvider p) : provider(std::move(p)) {}
    // A request dropped while its worker runs (the model going away) stops
    // the worker and waits for it: the worker reads the model's clock.
    ~StagingRequest()
    {
        // Not joinable in two cases: the request was still queued, so no thread was started, or
        // finishRequest has already joined it.
        if (!worker.joinable()) return;
        stop.request_stop();
        worker.join();
    }

    NodeProvider provider;
    std::stop_source stop;
    // Null while the request is queued; startNextRequest creates it just before the worker starts.
    std::shared_ptr<platform::Channel<PrepareEvent>> events;
    std::thread worker;
    // Set while a drain is on its way to the main thread.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
    // Stays empty when the worker ended without a result, as after a provider that threw;
    // finishRequest then merges an empty batch.
    std::optional<PrepareEvent::Done> done;
    bool cancelled = false;
    // Ends the loop in drain, so a drain posted late cannot finish the same request twice.
    bool finished = false;
};

namespace {

// Runs inside the constructor's initialiser list and writes to the model's ownScheduler_. That
// works because ownScheduler_ is declared before scheduler_ and so is already constructed;
// swapping the two declarations would break it.
platform::Scheduler& chooseScheduler(platform::Scheduler* given, std::unique_ptr<platform::Scheduler>& own,
                                     QObject* context)
{
    if (given) return *given;
    own = std::make_unique<platform::QtScheduler>(context);
    return *own;
}

}  // namespace

CollectorViewModel::CollectorViewModel(std::shared_ptr<const CleanupServiceProtocol> cleanupService,
                                       Environment environment, QObject* parent)
    : QObject(parent),
      cleanupService_(std::move(cleanupService)),
      scheduler_(chooseScheduler(environment.scheduler, ownScheduler_, this)),
      track_(std::move(environment.track)),
      signposter_(environment.signposter ? *environment.signposter : Signposter::shared()),
      mapLinks_(std::move(environment.mapLinks))
{
    // Filled in once here so that track can call track_ without testing it; calling an empty
    // std::function would throw.
    if (!track_) {
        track_ = [](BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) {
            BrackwynAnalyticsManager::shared().track(event, std::move(parameters));
        };
    }
}

CollectorViewModel::~CollectorViewModel()
{
    // A pool task examining links is not waited for: it sees this stop at its next check and
    // returns. The staging worker, by contrast, is joined below, because it holds references to
    // the scheduler's clock and the signposter.
    linksStop_.request_stop();
    if (noticeTask_) scheduler_.cancel(*noticeTask_);
    // Queued requests go first, so none is left to start; dropping the running one then stops its
    // worker and blocks until it has returned.
    stagingChain_.clear();
    stagingWorker_.reset();
}

// --- setters ---------------------------------------------------------------

void CollectorViewModel::setIsPurgeSheetPresented(bool value)
{
    // Setting the value it already has ends here, so a repeated true neither signals nor starts
    // another examination.
    if (!platform::assignIfChanged(isPurgeSheetPresented_, value)) return;
    emit isPurgeSheetPresentedChanged();
    // The sheet asks the removal again: so does the figure beside it.
    if (value) refreshFreedSpace();
}

void CollectorViewModel::setLastReclaimedBytes(std::int64_t value)
{
    if (platform::assignIfChanged(lastReclaimedBytes_, value)) emit lastReclaimedBytesChanged();
}

void CollectorViewModel::setLastPurgeSummary(std::optional<PurgeSummary> value)
{
    if (platform::assignIfChanged(lastPurgeSummary_, std::move(value))) emit lastPurgeSummaryChanged();
}

void CollectorViewModel::setLastPurgeOrigin(CleanupOrigin value)
{
    if (platform::assignIfChanged(lastPurgeOrigin_, value)) emit lastPurgeOriginChanged();
}

void CollectorViewModel::setNotice(std::optional<CollectorNotice> value)
{
    if (platform::assignIfChanged(notice_, std::move(value))) emit noticeChanged();
}

void CollectorViewModel::setStagingProgress(std::optional<StagingProgress> value)
{
    if (platform::assignIfChanged(stagingProgress_, value)) emit stagingProgressChanged();
}

void CollectorViewModel::track(BrackwynAnalyticsEvent event, BrackwynAnalyticsManager::Parameters parameters) const
{
    track_(event, std::move(parameters));
}

// --- derived values ----------------------------------------------------------

bool CollectorViewModel::contains(std::string_view id) const
{
    return std::ranges::any_of(stagedItems_, [&](const StagedItem& item) { return item.id() == id; });
}

// Adds up the nodes' own sizes with no deduction for hard links, so the sum over the kinds can
// exceed totalBytes. The addition saturates, so huge sizes stop at the limit instead of
// overflowing.
std::map<FileKind, std::int64_t> CollectorViewModel::composition() const
{
    std::map<FileKind, std::int64_t> bytes;
    for (const StagedItem& item : stagedItems_) {
        std::int64_t& kind = bytes[item.node.fileKind()];
        kind = platform::saturatingAdd(kind, item.node.size());
    }
    return bytes;
}

std::optional<StagedItem> CollectorViewModel::stagedFolder(std::string_view path) const
{
    const std::string key = CollectorStaging::key(path);
    for (const StagedItem& item : stagedItems_) {
        if (item.node.isDirectory() && CollectorStaging::isInside(key, item.standardizedPath)) return item;
    }
    return std::nullopt;
}

// The identifier is tested first: a node that is staged itself is reported as staged, and only
// otherwise is a folder around it looked for by path.
FinderStagingState CollectorViewModel::containerName(const DiskNode& node) const
{
    if (contains(node.id())) return FinderStagingState::staged();
    if (const auto folder = stagedFolder(node.path()))
        return FinderStagingState::insideStagedFolder(std::string(folder->node.name()));
    return FinderStagingState::notStaged();
}

// --- single items ----------------------------------------------------------------

// Only what this person's removal takes is staged, so that the Collector's
// figure is what a cleanup frees. A refusal is said in the words the
// removal would use: nothing about a mount point, a disk image or another
// account's file looks protected.
std::optional<CollectorStaging::Refusal> CollectorViewModel::stagingRefusal(const DiskNode& node) const
{
    return CollectorStaging::refusal(node, [this](const DiskNode& n) { return cleanupService_->validate(n); });
}

std::optional<std::string> CollectorViewModel::removalRefusal(const DiskNode& node) const
{
    std::optional<CollectorStaging::Refusal> refusal = stagingRefusal(node);
    if (!refusal) return std::nullopt;
    return std::move(refusal->reason);
}

CollectorViewModel::RemovalCheck CollectorViewModel::removalCheck() const
{
    // Captures the shared service and not the model, so the check stays usable on a worker after
    // the model is gone. stagingRefusal gives the same verdict but reads the model's member.
    return [service = cleanupService_](const DiskNode& node) -> std::optional<std::string> {
        std::optional<CollectorStaging::Refusal> refusal =
            CollectorStaging::refusal(node, [&](const DiskNode& n) { return service->validate(n); });
        if (!refusal) return std::nullopt;
        return std::move(refusal->reason);
    };
}

bool CollectorViewModel::isAccepted(const DiskNode& node) const { return !stagingRefusal(node); }

// The refusal check must come first, since insertAccepted does not ask the service again.
bool CollectorViewModel::insert(const DiskNode& node) { return isAccepted(node) && insertAccepted(node); }

// Tests in the order insert does: the service's refusal first, as a warning, then the list, as
// information. refusalReason relies on that difference in style to tell the two apart.
std::optional<CollectorNotice> CollectorViewModel::refusalNotice(const DiskNode& node) const
{
    using Style = CollectorNotice::Style;
    if (std::optional<CollectorStaging::Refusal> refusal = stagingRefusal(node))
        return CollectorNotice::make(std::move(refusal->words), Style::warning);
    const std::string key = CollectorStaging::key(node.path());
    for (const StagedItem& staged : stagedItems_) {
        if (staged.standardizedPath == key)
            return CollectorNotice::make(std::string(CollectorStaging::alreadyStagedText), Style::info);
        if (staged.node.isDirectory() && CollectorStaging::isInside(key, staged.standardizedPath))
            return CollectorNotice::make(std::string(CollectorStaging::alreadyStagedText) + " as part of \u201C" +
                                             std::string(staged.node.name()) + "\u201D",
                                         Style::info);
    }
    return std::nullopt;
}

std::optional<std::string> CollectorViewModel::refusalReason(const DiskNode& node) const
{
    // Staged nodes are filtered here by identifier. A node with another identifier but a staged
    // path gets past this, and is dropped below because its notice is informational, not a
    // warning.
    if (containerName(node).kind != FinderStagingState::Kind::notStaged) return std::nullopt;
    const std::optional<CollectorNotice> notice = refusalNotice(node);
    if (!notice || notice->style != CollectorNotice::Style::warning) return std::nullopt;
    return notice->message;
}

bool CollectorViewModel::insertAccepted(const DiskNode& node)
{
    StagedItem item(node, scheduler_.clock().now());
    // A view into item's own string, so it may be used only until item is moved into the list
    // below.
    const std::string_view key = item.standardizedPath;
    for (const StagedItem& staged : stagedItems_) {
        if (staged.standardizedPath == key) return false;
        // Inside a staged file is no containment: the file is no folder.
        if (staged.node.isDirectory() && CollectorStaging::isInside(key, staged.standardizedPath)) return false;
    }
    // What the name holds now is what the person is choosing.
    item.identity = ItemIdentity::examine(node.path());
    // With /a/b/x and /a/c staged, inserting the folder /a/b removes /a/b/x and leaves /a/c, /a/b.
    // Without this the same bytes would be counted twice, once in the folder and once in the item.
    if (node.isDirectory()) {
        std::erase_if(stagedItems_,
                      [&](const StagedItem& staged) { return CollectorStaging::isInside(staged.standardizedPath, key); });
    }
    stagedItems_.push_back(std::move(item));
    itemsChanged();
    track(BrackwynAnalyticsEvent::stageAdded,
          {{"item_count_bucket", std::string(BrackwynAnalyticsBuckets::count(1))}});
    return true;
}

void CollectorViewModel::remove(std::string_view id)
{
    // Signals only when something was erased, so an unknown identifier changes nothing and starts
    // no examination.
    if (std::erase_if(stagedItems_, [&](const StagedItem& item) { return item.id() == id; }) > 0)
        itemsChanged();
}

// Returns false both when the node was taken out and when insert turned it down, so false means it
// was not added, not that it had been staged.
bool CollectorViewModel::toggle(const DiskNode& node)
{
    if (contains(node.id())) {
        remove(node.id());
        return false;
    }
    return insert(node);
}

void CollectorViewModel::stage(std::vector<DiskNode> nodes)
{
    if (nodes.empty()) return;
    if (nodes.size() > 1) {
        // The nodes are moved into the provider and handed out on the worker, so a large selection
        // is not examined on the main thread. The notice comes later, from finishRequest.
        stageMany([nodes = std::move(nodes)] { return nodes; });
        return;
    }
    const DiskNode& node = nodes.front();
    // Asks for the refusal itself and then calls insertAccepted, so the service judges the node
    // once and its words are at hand for the notice.
    if (std::optional<CollectorStaging::Refusal> refusal = stagingRefusal(node)) {
        show(CollectorNotice::make(std::move(refusal->words), Style::warning));
        return;
    }
    if (insertAccepted(node)) {
        show(CollectorNotice::make(std::string(CollectorStaging::addedOneText), Style::success));
    } else {
        show(CollectorNotice::make(std::string(CollectorStaging::alreadyStagedText), Style::info));
    }
}

void CollectorViewModel::clearAll()
{
    if (stagedItems_.empty()) return;
    stagedItems_.clear();
    itemsChanged();
}

// Works in two passes: it first picks the batch indices to keep while nothing moves, then changes
// the list. The key sets hold views into the strings of both lists, so the sets must not be
// consulted once the strings they point to have been erased or moved.
std::int64_t CollectorViewModel::merge(std::vector<StagedItem> batch)
{
    if (batch.empty()) return 0;
    std::unordered_set<std::string_view> stagedKeys;
    std::unordered_set<std::string_view> folderKeys;
    stagedKeys.reserve(stagedItems_.size());
    for (const StagedItem& item : stagedItems_) {
        stagedKeys.insert(item.standardizedPath);
        if (item.node.isDirectory()) folderKeys.insert(item.standardizedPath);
    }
    const auto inFolder = [](const std::unordered_set<std::string_view>& folders, std::string_view key) {
        return !folders.empty() &&
               CollectorStaging::anyAncestorKey(key, [&](std::string_view a) { return folders.contains(a); });
    };

    std::vector<std::size_t> selected;
    std::unordered_set<std::string_view> selectedFolderKeys;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string_view key = batch[i].standardizedPath;
        // Compares with the staged list only, not with the rest of the batch, which is why the
        // batch must arrive without duplicates or nested items. Hashed keys make the cost per item
        // depend on its path depth, not on the length of the list.
        if (stagedKeys.contains(key) || inFolder(folderKeys, key)) continue;
        selected.push_back(i);
        if (batch[i].node.isDirectory()) selectedFolderKeys.insert(key);
    }
    if (selected.empty()) return 0;

    // One change of the list: staged items inside a new folder go, the new
    // items follow the others.
    if (!selectedFolderKeys.empty()) {
        // With /p/a and /q staged and a batch holding the folder /p and the file /q, /q is dropped
        // as staged, /p/a goes because it lies in /p, and the list becomes /q, /p. The return
        // value is 1.
        std::erase_if(stagedItems_,
                      [&](const StagedItem& item) { return inFolder(selectedFolderKeys, item.standardizedPath); });
    }
    // Grown geometrically, so that many merges do not each move the list.
    const std::size_t needed = stagedItems_.size() + selected.size();
    // Reserving exactly what is needed would reallocate on each merge. With a capacity of 8, a
    // need of 10 reserves 16, while a need of 40 reserves 40.
    if (needed > stagedItems_.capacity()) stagedItems_.reserve(std::max(needed, 2 * stagedItems_.capacity()));
    for (const std::size_t i : selected) stagedItems_.push_back(std::move(batch[i]));
    // Called once for the whole batch, so views see one change and the figure is recomputed once,
    // however many items joined.
    itemsChanged();

    const auto added = static_cast<std::int64_t>(selected.size());
    track(BrackwynAnalyticsEvent::stageAdded,
          {{"item_count_bucket", std::string(BrackwynAnalyticsBuckets::count(added))}});
    return added;
}

void CollectorViewModel::show(CollectorNotice notice)
{
    setNotice(std::move(notice));
    // Without this the older timer would clear the newer notice: one shown at 0 s and replaced at
    // 2 s would vanish at 3 s instead of 5 s.
    if (noticeTask_) scheduler_.cancel(*noticeTask_);
    QPointer<CollectorViewModel> guard(this);
    noticeTask_ = scheduler_.schedule(noticeDuration, [guard] {
        if (!guard) return;
        // The task has run, so its identifier is forgotten before the signal goes out; a listener
        // that calls show then does not cancel a finished task.
        guard->noticeTask_.reset();
        guard->setNotice(std::nullopt);
    });
}

void CollectorViewModel::recordPurge(PurgeSummary summary, CleanupOrigin origin)
{
    {
        // The set views the strings in summary. The enclosing block ends its life before summary
        // is moved further down.
        const std::unordered_set<std::string_view> removed(summary.successfulPaths.begin(),
                                                           summary.successfulPaths.end());
        if (std::erase_if(stagedItems_, [&](const StagedItem& item) { return removed.contains(item.node.path()); }) > 0)
            itemsChanged();
    }
    // Adds to the earlier value: runs that reclaim 2 GB and then 1 GB leave 3 GB here, not 1 GB.
    setLastReclaimedBytes(platform::saturatingAdd(lastReclaimedBytes_, summary.bytesReclaimed));
    // What was reclaimed without going to the Trash. 500 bytes reclaimed with 300 moved gives 200;
    // 100 reclaimed with 300 moved would be negative and is held at 0.
    const std::int64_t deletedBytes =
        std::max<std::int64_t>(platform::saturatingSubtract(summary.bytesReclaimed, summary.bytesMovedToTrash), 0);
    // Built before summary is moved into the model, because it reads the byte counts and the
    // number of paths.
    BrackwynAnalyticsManager::Parameters parameters{
        {"bytes_moved_to_trash_bucket", std::string(BrackwynAnalyticsBuckets::size(summary.bytesMovedToTrash))},
        {"bytes_permanently_deleted_bucket", std::string(BrackwynAnalyticsBuckets::size(deletedBytes))},
        {"items_count_bucket",
         std::string(BrackwynAnalyticsBuckets::count(static_cast<std::int64_t>(summary.successfulPaths.size())))},
    };
    // Set before the summary, so a listener to lastPurgeSummaryChanged already reads the origin
    // and the reclaimed bytes that belong to it.
    setLastPurgeOrigin(origin);
    setLastPurgeSummary(std::move(summary));
    track(BrackwynAnalyticsEvent::freeUpCompleted, std::move(parameters));
}

// --- gone items --------------------------------------------------------------------

void CollectorViewModel::releaseGoneItems()
{
    if (isCheckingGone_) {
        checkGoneAgain_ = true;
        return;
    }
    // Returns before the flag is set; with no task started, nothing would ever clear it.
    if (stagedItems_.empty()) return;
    isCheckingGone_ = true;
    // The worker gets copies of the paths, since the list may change on the main thread while it
    // reads the disk.
    std::vector<std::string> paths;
    paths.reserve(stagedItems_.size());
    for (const StagedItem& item : stagedItems_) paths.emplace_back(item.node.path());
    QThreadPool::globalInstance()->start([guard = QPointer<CollectorViewModel>(this), paths = std::move(paths)] {
        std::vector<std::string> gone;
        for (const std::string& path : paths)
            if (!ItemIdentity::examine(path).exists()) gone.push_back(path);
        platform::postToObject(guard, [gone = std::move(gone)](CollectorViewModel& model) {
            model.settleGoneItems(gone);
        });
    });
}

void CollectorViewModel::settleGoneItems(const std::vector<std::string>& gone)
{
    // Cleared before anything else, so that the follow-up call at the end, or one from a listener,
    // can start a new check.
    isCheckingGone_ = false;
    // Looked at once more here: only what is still gone leaves.
    std::unordered_set<std::string_view> stillGone;
    for (const std::string& path : gone)
        if (!ItemIdentity::examine(path).exists()) stillGone.insert(path);
    const auto left = static_cast<std::int64_t>(
        std::erase_if(stagedItems_, [&](const StagedItem& item) { return stillGone.contains(item.node.path()); }));
    if (left > 0) {
        itemsChanged();
        show(CollectorNotice::make(CollectorStaging::goneText(left), Style::info));
    }
    // However many calls came in during the check, they lead to one more, which reads the list as
    // it is then.
    if (std::exchange(checkGoneAgain_, false)) releaseGoneItems();
}

// --- what a cleanup frees ---------------------------------------------------------

void CollectorViewModel::itemsChanged()
{
    // Comes before the signal so that a view redrawing on stagedItemsChanged reads a total and
    // shares that match the new list.
    recomputeFreedSpace();
    emit stagedItemsChanged();
    // What the list gained is examined; what it held is as it was.
    examineLinks(false);
}

void CollectorViewModel::recomputeFreedSpace()
{
    // Most lists hold no file with several links, no item shown at another
    // path and nothing refused: the figure is the sizes, found without
    // copying the items.
    if (unplainExamined_ == 0) {
        FreedSpace::Figure figure;
        // One entry per staged item in list order, as readers of the shares expect. A negative
        // size counts as 0 here.
        figure.itemBytes.reserve(stagedItems_.size());
        for (const StagedItem& staged : stagedItems_) {
            const std::int64_t size = std::max<std::int64_t>(staged.node.size(), 0);
            figure.itemBytes.push_back(size);
            figure.bytes = platform::saturatingAdd(figure.bytes, size);
        }
        setFreedSpace(std::move(figure));
        return;
    }
    std::vector<FreedSpace::Item> items;
    items.reserve(stagedItems_.size());
    for (const StagedItem& staged : stagedItems_) {
        // An examination of the item as staged now, else its size alone.
        const DiskNode& node = staged.node;
        if (const FreedSpace::Item* known = examinedAsStaged(node))
            items.push_back(*known);
        else
            items.push_back(FreedSpace::Item{std::string(node.path()), node.size(), node.isDirectory(), {}, {}, false});
    }
    setFreedSpace(FreedSpace::figure(items));
}

void CollectorViewModel::setFreedSpace(FreedSpace::Figure figure)
{
    if (platform::assignIfChanged(freedSpace_, std::move(figure))) emit freedSpaceChanged();
}

// An entry counts only while path, size and type all agree. If a 4096-byte file was examined and
// the path is staged again at 8192 bytes, the old entry is ignored and the item is examined as
// new. The pointer leads into examined_, so use it before that map changes.
const FreedSpace::Item* CollectorViewModel::examinedAsStaged(const DiskNode& node) const
{
    const auto known = examined_.find(node.path());
    if (known == examined_.end() || known->second.size != node.size() || known->second.isDirectory != node.isDirectory())
        return nullptr;
    return &known->second;
}

void CollectorViewModel::setMapLinks(std::function<FreedSpace::MapLinks()> mapLinks)
{
    mapLinks_ = std::move(mapLinks);
    // What was examined without the maps is asked of them now.
    examined_.clear();
    unplainExamined_ = 0;
    examineLinks(true);
}

void CollectorViewModel::refreshFreedSpace() { examineLinks(true); }

void CollectorViewModel::examineLinks(bool again)
{
    // Requests made during a run fold into one, and a full one is not weakened by a later partial
    // one: calls with false, true, false lead to a single follow-up with true.
    if (isExaminingLinks_) {
        examineLinksAgain_ = true;
        examineAllAgain_ = examineAllAgain_ || again;
        return;
    }
    if (stagedItems_.empty()) {
        examined_.clear();
        unplainExamined_ = 0;
        return;
    }
    // A new item asks the maps once; examined again, an item costs a status
    // read per staged item and per link known, and the removal's verdict on
    // it, never a walk of a staged folder again. A new item was judged as
    // it was staged.
    struct Work {
        FreedSpace::Item item;
        DiskNode node;
        bool known = false;
    };
    std::vector<Work> work;
    for (const StagedItem& staged : stagedItems_) {
        const DiskNode& node = staged.node;
        if (const FreedSpace::Item* known = examinedAsStaged(node)) {
            // An item already examined is skipped in a partial run, so adding one item to a long
            // list costs one examination.
            if (again) work.push_back({*known, node, true});
        } else if (!node.isSynthetic()) {
            work.push_back(
                {FreedSpace::Item{std::string(node.path()), node.size(), node.isDirectory(), {}, {}, false}, node, false});
        }
    }
    // Must come before the flag is set: with no task started, settleFreedSpace would not run and
    // later examinations would wait for ever.
    if (work.empty()) return;
    isExaminingLinks_ = true;
    // mapLinks_ is called here on the main thread; the worker gets only the result, which it owns.
    FreedSpace::MapLinks links = mapLinks_ ? mapLinks_() : FreedSpace::MapLinks{};
    QThreadPool::globalInstance()->start([guard = QPointer<CollectorViewModel>(this), work = std::move(work),
                                          links = std::move(links), refusal = removalCheck(),
                                          stop = linksStop_.get_token(), again]() mutable {
        std::vector<FreedSpace::Item> examined;
        examined.reserve(work.size());
        for (Work& w : work) {
            // The model is gone: nobody waits for the rest.
            if (examined.size() % 256 == 0 && stop.stop_requested()) return;
            if (w.known) {
                FreedSpace::reexamine(w.item);
                examined.push_back(std::move(w.item));
            } else {
                examined.push_back(FreedSpace::examine(std::move(w.item.path), w.item.size, w.item.isDirectory, links));
            }
            // The one rule that refuses an item at the confirmation sheet
            // takes it out of the figure.
            if (again) examined.back().refused = refusal(w.node).has_value();
        }
        platform::postToObject(guard, [examined = std::move(examined), again](CollectorViewModel& model) mutable {
            model.settleFreedSpace(std::move(examined), again);
        });
    });
}

void CollectorViewModel::settleFreedSpace(std::vector<FreedSpace::Item> examined, bool all)
{
    // Cleared first, because the examineLinks call at the end would otherwise only note another
    // request and return.
    isExaminingLinks_ = false;
    // Examined all: what left the list meanwhile goes with the old entries.
    if (all) examined_.clear();
    for (FreedSpace::Item& item : examined) {
        // Copied out beforehand, since item is moved into the map in the same call that needs its
        // path as the key.
        std::string path = item.path;
        examined_.insert_or_assign(std::move(path), std::move(item));
    }
    unplainExamined_ = std::ranges::count_if(examined_, [](const auto& entry) { return !entry.second.isPlain(); });
    recomputeFreedSpace();
    // Both flags are reset before examineLinks runs, so requests noted during the new run are not
    // mixed up with those it is serving.
    if (std::exchange(examineLinksAgain_, false)) examineLinks(std::exchange(examineAllAgain_, false));
}

// --- staging requests ------------------------------------------------------------

void CollectorViewModel::stageMany(NodeProvider provider)
{
    ++pendingStagingRequests_;
    // A progress of 0 of 0 makes isStaging true at once, before a worker has reported. When a
    // request is already running, its figures stay.
    if (!stagingProgress_) setStagingProgress(StagingProgress{0, 0});
    stagingChain_.push_back(std::make_shared<StagingRequest>(std::move(provider)));
    startNextRequest();
}

// Only asks the worker to stop and returns. The request ends later through drain, when the stream
// has ended.
void CollectorViewModel::cancelStaging()
{
    if (stagingWorker_) stagingWorker_->stop.request_stop();
}

void CollectorViewModel::startNextRequest()
{
    // One worker at a time, and none during finishRequest. Both stageMany and finishRequest call
    // this, so a queued request starts as soon as the one before it is over.
    if (stagingWorker_ || isFinishingRequest_ || stagingChain_.empty()) return;
    std::shared_ptr<StagingRequest> request = std::move(stagingChain_.front());
    stagingChain_.pop_front();
    stagingWorker_ = request;

    // Unbounded: the worker never waits for the main thread.
    request->events = std::make_shared<platform::Channel<PrepareEvent>>(platform::BufferingPolicy::unbounded);
    // The request is held weakly: it owns the channel and the channel owns this callback, so a
    // strong pointer would form a cycle and the request would never be freed.
    request->events->onReady([posted = request->drainPosted, weak = std::weak_ptr<StagingRequest>(request),
                              guard = QPointer<CollectorViewModel>(this)] {
        // Lets only the first event of a burst post a drain; the rest are picked up by that drain.
        // A thousand quick progress events need not put a thousand calls in the main thread's
        // queue.
        if (posted->exchange(true)) return;
        platform::postToObject(guard, [posted, weak](CollectorViewModel& model) {
            // Lowered before draining. If it were lowered afterwards, an event arriving just after
            // the last receive would post nothing and could lie unread.
            posted->store(false);
            if (const std::shared_ptr<StagingRequest> strong = weak.lock()) model.drain(strong);
        });
    });
    // The clock and the signposter are captured by reference, which holds because the thread is
    // joined before the request is destroyed. The service is shared, and events and provider are
    // copies, so the worker never touches the request.
    request->worker = std::thread([events = request->events, provider = request->provider, service = cleanupService_,
                                   stop = request->stop.get_token(), &clock = scheduler_.clock(),
                                   &signposter = signposter_] {
        platform::BackgroundPriority::lowerCurrentThread();
        try {
            CollectorStaging::prepare(
                provider(), *service, [&](PrepareEvent event) { events->send(std::move(event)); }, stop, clock,
                signposter);
        } catch (...) {
            // A provider that fails gave nothing to stage: the request ends
            // as one that examined no node.
        }
        // Reached after an exception too. drain finishes a request only when its stream has ended,
        // so without this the request would stay current and block those queued behind it.
        events->finish();
    });
}

void CollectorViewModel::drain(const std::shared_ptr<StagingRequest>& request)
{
    // The first test turns away a drain for a request that is no longer current.
    while (request == stagingWorker_ && !request->finished) {
        // Read before taking: an ended stream that then holds no value has
        // nothing more to come.
        const bool ended = request->events->isEnded();
        std::optional<PrepareEvent> event = request->events->tryReceive();
        // In the other order, the worker could send its last event and end the stream between an
        // empty receive and the check, and that event, possibly the whole batch, would be lost.
        if (!event) {
            if (ended) finishRequest(request);
            return;
        }
        if (const auto* progress = std::get_if<PrepareEvent::Progress>(&event->value)) {
            setStagingProgress(StagingProgress{progress->completed, progress->total});
        } else if (auto* done = std::get_if<PrepareEvent::Done>(&event->value)) {
            // Only kept here; the merge waits for the end of the stream, when it is certain that
            // no further event follows.
            request->done = std::move(*done);
        } else {
            request->cancelled = true;
        }
    }
}

void CollectorViewModel::finishRequest(const std::shared_ptr<StagingRequest>& request)
{
    request->finished = true;
    // The next request starts only once this one has merged and noticed,
    // also when a view reacts to the merge by queueing another.
    isFinishingRequest_ = true;
    // The worker has sent its last event and ended the stream: it is
    // returning, so this wait is over at once.
    if (request->worker.joinable()) request->worker.join();
    // The request lives on through the pointer held by the caller of drain, so it can still be
    // read below. With no current worker, isFinishingRequest_ alone now holds back the next
    // request.
    stagingWorker_.reset();

    if (request->cancelled) {
        pendingStagingRequests_ = 0;
        setStagingProgress(std::nullopt);
        show(CollectorNotice::make(std::string(CollectorStaging::cancelledText), Style::info));
    } else {
        std::vector<StagedItem> accepted = request->done ? std::move(request->done->accepted) : std::vector<StagedItem>{};
        const std::int64_t refused = request->done ? request->done->refused : 0;
        const std::int64_t otherRefused = request->done ? request->done->otherRefused : 0;
        const std::string otherRefusal = request->done ? request->done->otherRefusal : std::string();
        // Counted before accepted is moved into merge. With 5 accepted, 2 refused and 1 refused
        // otherwise it is 8, while added may be only 3 if two of the five were staged in the
        // meantime.
        const auto examined = static_cast<std::int64_t>(accepted.size()) + refused + otherRefused;
        const std::int64_t added = merge(std::move(accepted));
        // Held at 0 because a cancelled request sets the count to 0 while others may still be
        // queued; each of those then ends at 0, not at -1.
        pendingStagingRequests_ = std::max<std::int64_t>(pendingStagingRequests_ - 1, 0);
        if (pendingStagingRequests_ == 0) setStagingProgress(std::nullopt);
        if (auto notice = CollectorStaging::endNotice(added, refused, examined, otherRefused, otherRefusal))
            show(std::move(*notice));
    }
    isFinishingRequest_ = false;
    // Called after the flag is lowered, so it also picks up requests that listeners queued during
    // the merge or the notice.
    startNextRequest();
}

}  // namespace brackwyn

#include "moc_CollectorViewModel.cpp"
