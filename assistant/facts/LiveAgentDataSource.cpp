// The data source's snapshot, its six operations and the details race.
// Fact building and the tool texts live in FactBuilding.cpp and
// ToolAnswers.cpp.

#include "assistant/facts/LiveAgentDataSource.h"

#include "config/AppConfig.h"
#include "platform/MainThread.h"
#include "platform/PathText.h"

#include <QPromise>
#include <QThreadPool>

#include <mutex>

namespace brackwyn {

namespace {

// Hands over the single value of a request and ends it. Each way through an operation has to lead
// here once, refusals included: a promise dropped before it is finished cancels its future, and
// the caller gets no value.
template <typename T>
void fulfil(QPromise<T>& promise, T value)
{
    promise.addResult(std::move(value));
    promise.finish();
}

// The promise is shared because QPromise can only be moved, while the callbacks that carry it,
// such as the race's std::function, must be copyable. It is started here so that the future counts
// as running before any value arrives.
template <typename T>
std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// Work given to the pool captures no pointer to the data source directly. It owns its snapshot
// through a shared pointer and returns to the main thread through a wrapped reply, so it must not
// start reading environment_.
template <typename Work>
void onPool(Work work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

// One shared report stands in wherever a map has none, which keeps Snapshot::report non-null
// without an allocation per request.
const std::shared_ptr<const HighlightReport>& emptyReport()
{
    static const std::shared_ptr<const HighlightReport> report = std::make_shared<const HighlightReport>();
    return report;
}

// A comparison of text by whole components. Under the root "/home" the path "/home/a" is held,
// since the character at index 5 is "/", while "/homework" is not, since it has "w" there.
bool holds(std::string_view root, std::string_view path)
{
    if (root == "/" || path == root) return true;
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// The first of a details read and the limit decides; the other is then
// dropped. The read's records arrive on its own thread, the limit on the
// scheduler's.
struct DetailsRace {
    // Guards the three fields below, which the reader's thread and the scheduler's thread both
    // touch.
    std::mutex mutex;
    bool decided = false;
    // The newest record received so far. It is handed on only after the stream has ended; if the
    // limit wins, the partial record is dropped and the result is empty.
    std::optional<ItemDetails> last;
    std::function<void(std::optional<ItemDetails>)> finish;

    // Whether this call decided the race.
    bool decide(std::optional<ItemDetails> details)
    {
        // The callback is moved out under the lock and called after it is released. Finishing the
        // promise can run a continuation at once on this thread, and that must not happen while
        // the mutex is held.
        std::function<void(std::optional<ItemDetails>)> f;
        {
            std::lock_guard lock(mutex);
            if (decided) return false;
            decided = true;
            f = std::move(finish);
        }
        f(std::move(details));
        return true;
    }

    // Takes what the stream holds; the last record once it has ended.
    std::optional<std::optional<ItemDetails>> drain(platform::Channel<ItemDetails>& stream)
    {
        std::lock_guard lock(mutex);
        if (decided) return std::nullopt;
        while (auto value = stream.tryReceive()) last = std::move(*value);
        // The end is tested between two loops on purpose: a record may arrive after the first loop
        // found the stream empty and before the end was marked. Without the second loop that last
        // record would be lost.
        if (!stream.isEnded()) return std::nullopt;
        // Nothing is sent after the end; what came just before it is here.
        while (auto value = stream.tryReceive()) last = std::move(*value);
        // The two levels mean different things. An empty outer value says there is nothing to
        // decide yet, or no longer; a filled outer value around an empty inner one says the read
        // ended without giving a record.
        return std::optional<std::optional<ItemDetails>>(std::in_place, last);
    }
};

}  // namespace

LiveAgentDataSource::Environment LiveAgentDataSource::liveEnvironment(AgentScanView view,
                                                                     platform::Scheduler& scheduler)
{
    Environment environment;
    environment.view = std::move(view);
    // Only the address is kept, so the scheduler has to outlive the data source and the timers it
    // sets.
    environment.scheduler = &scheduler;
    environment.readDetails = [](const DiskNode& node) { return ItemDetailsReader::details(node); };
    environment.sources.places = platform::ItemPlaces::running();
    environment.sources.owners = &OwnerAppLookup::live;
    // Copied once: a data source keeps reporting the switch as it stood when its environment was
    // made.
    environment.liveMonitorEnabled = AppConfig::shared().liveMonitorEnabled;
    return environment;
}

LiveAgentDataSource::LiveAgentDataSource(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

// ---------------------------------------------------------------------------
// Snapshot

std::optional<LiveAgentDataSource::Snapshot> LiveAgentDataSource::snapshot(
    const std::optional<std::string>& forPath) const
{
    const AgentScanView& view = environment_.view;
    // A view without these callbacks is treated like a window without a map, so callers get an
    // empty result and not a call through an empty function.
    if (!view.displayedTarget || !view.maps) return std::nullopt;
    const std::optional<ScanTarget> displayed = view.displayedTarget();
    if (!displayed) return std::nullopt;

    // The shown map has precedence and the other is the fallback, for instance when the path lies
    // outside the shown folder. If both are the same target, the second round merely repeats the
    // first one's outcome.
    for (const ScanTarget& target : {*displayed, ScanTarget::thisMac()}) {
        const std::optional<AgentScanView::TargetMaps> maps = view.maps(target);
        if (!maps) continue;
        // A map still being scanned is used only when no complete one exists for the target. The
        // reference points into maps, which lives until the end of this round.
        const std::shared_ptr<ScanStore>& store = maps->completeStore ? maps->completeStore : maps->scanningStore;
        if (!store) continue;
        std::string root = store->rootPath();
        if (forPath && !holds(root, *forPath)) continue;

        Snapshot s{store->tree(), std::move(root), emptyReport(), std::nullopt,
                   ScanReference{maps->completedAt, store->appliedEventID(), environment_.liveMonitorEnabled}};
        // The report describes the shown map only, so a snapshot of the fallback map keeps the
        // empty one. A null report from the view is ignored for the same reason: readers
        // dereference it without a check.
        if (target == *displayed && view.highlightReport)
            if (auto report = view.highlightReport()) s.report = std::move(report);
        // A share "of your disk" is of the disk the item is on: the volume on
        // screen may sum several disks, and a folder reached through a bind
        // mount lies on its own disk.
        if (view.volumes) {
            const std::vector<Volume> volumes = view.volumes();
            std::optional<Volume> disk = volumeHolding(volumes, forPath ? std::string_view(*forPath) : s.root);
            // When no volume holds the path, the one selected in the window is used. If that is
            // not in the list either, diskTotal stays empty and no total is claimed.
            if (!disk && view.currentVolumeId) {
                const std::string current = view.currentVolumeId();
                for (const Volume& volume : volumes)
                    if (volume.id == current) {
                        disk = volume;
                        break;
                    }
            }
            if (disk) s.diskTotal = disk->totalCapacity;
        }
        return s;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Paths and nodes

std::optional<NodeID> LiveAgentDataSource::nodeOf(const Snapshot& snapshot, std::string_view path)
{
    // The tree walks a relative path from its root; only absolute paths
    // name what they say.
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::optional<NodeID> id = snapshot.tree.nodeID(path, snapshot.root);
    // The tree can still find an id for a node that is no longer live; such a node is treated as
    // missing.
    if (!id || !snapshot.tree.isLive(*id)) return std::nullopt;
    return id;
}

// Example: the tree has the folder "/r/a" but not "/r/a/new/x". The walk tries "/r/a/new", then
// "/r/a", finds a folder and accepts the path. Were "/r/a" a file, the path would be refused. The
// nearest ancestor found decides, and nothing above it is looked at.
std::optional<std::string> LiveAgentDataSource::resolveToolPath(std::string_view path, const Snapshot& snapshot)
{
    std::optional<std::string> resolved = AgentPaths::resolve(path, snapshot.root);
    // This returns both clear cases: an empty value if the path was already refused, and the path
    // itself if the tree has it.
    if (!resolved || nodeOf(snapshot, *resolved)) return resolved;
    // Not in the tree: fine below a folder the scan listed (an item made
    // since), refused below a file or a link, whose far side the scan never
    // entered.
    std::string up = platform::PathText::deletingLastPathComponent(*resolved);
    while (true) {
        if (const std::optional<NodeID> ancestor = nodeOf(snapshot, up)) {
            if (!snapshot.tree.isFolder(*ancestor)) return std::nullopt;
            return resolved;
        }
        // Checked after the lookup, so that "/" itself gets its turn as an ancestor before the
        // walk gives up. It also ends the loop, as "/" has no parent to go on to.
        if (up == "/" || up.empty()) return std::nullopt;
        up = platform::PathText::deletingLastPathComponent(up);
    }
}

std::string LiveAgentDataSource::childPath(std::string_view parent, std::string_view name)
{
    // A stored name never holds a "/", and "/" is the only parent that
    // ends with one.
    return platform::PathText::appendingPathComponent(parent, name);
}

// Values come from the tree where it has the path. With a null snapshot or an unknown path the
// node falls back to size 0, the subject's own idea of being a container, and now as its
// modification date. The file count is set for folders only.
DiskNode LiveAgentDataSource::makeDetailsNode(const AgentSubject& subject, const Snapshot* snapshot, Date now)
{
    DiskNode node = DiskNode::item(subject.path, subject.name);
    node.setSizeIsKnown(true).setCategory(StorageCategory::other).setAccessedDate(now);
    node.setIsSafeToDelete(false).setIsSIPProtected(false);
    const std::optional<NodeID> id = snapshot ? nodeOf(*snapshot, subject.path) : std::nullopt;
    if (id) {
        const ScanTree& tree = snapshot->tree;
        const bool folder = tree.isFolder(*id);
        node.setSize(tree.effectiveSize(*id));
        node.setIsDirectory(folder);
        node.setModifiedDate(Date(std::chrono::seconds(tree.modified(*id))));
        if (folder) node.setFileCount(static_cast<std::int64_t>(tree.fileCount(*id)));
    } else {
        node.setSize(0).setIsDirectory(subject.isContainer()).setModifiedDate(now);
    }
    return node;
}

// ---------------------------------------------------------------------------
// The operations

QFuture<std::string> LiveAgentDataSource::toolAnswer(std::function<std::string(const Snapshot&, Date)> build)
{
    // The way of the four simple tools: the snapshot is taken on the main thread, then the text is
    // built on the pool. Having no map is answered with the refusal text, not with a failed
    // future.
    auto promise = startedPromise<std::string>();
    QFuture<std::string> future = promise->future();
    platform::postTo(this, [this, promise, build = std::move(build)]() mutable {
        std::optional<Snapshot> taken = snapshot(std::nullopt);
        if (!taken) return fulfil(*promise, std::string(agentPathRefusal));
        // Read here because the scheduler belongs to the main thread; the whole answer then uses
        // this one moment.
        const Date now = environment_.scheduler->clock().now();
        auto shared = std::make_shared<const Snapshot>(std::move(*taken));
        onPool([promise, shared, now, build = std::move(build)] { fulfil(*promise, build(*shared, now)); });
    });
    return future;
}

QFuture<std::string> LiveAgentDataSource::listChildren(std::string path, std::int64_t limit)
{
    return toolAnswer([path = std::move(path), limit](const Snapshot& s, Date) {
        // Resolving happens on the pool against the same snapshot the text is built from, so a
        // path accepted here cannot disappear before it is listed.
        const auto resolved = resolveToolPath(path, s);
        return resolved ? listChildrenText(*resolved, limit, s) : std::string(agentPathRefusal);
    });
}

QFuture<std::string> LiveAgentDataSource::classifyPath(std::string path)
{
    return toolAnswer([path = std::move(path)](const Snapshot& s, Date) {
        const auto resolved = resolveToolPath(path, s);
        return resolved ? classifyText(*resolved, s) : std::string(agentPathRefusal);
    });
}

QFuture<std::string> LiveAgentDataSource::findInScan(std::optional<std::string> name,
                                                     std::optional<std::int64_t> minimumBytes, std::string path,
                                                     std::int64_t limit)
{
    return toolAnswer([name = std::move(name), minimumBytes, path = std::move(path), limit](const Snapshot& s,
                                                                                           Date now) {
        const auto resolved = resolveToolPath(path, s);
        return resolved ? findText(name, minimumBytes, *resolved, limit, s, now) : std::string(agentPathRefusal);
    });
}

QFuture<std::string> LiveAgentDataSource::recentChanges(std::string path, std::int64_t days)
{
    return toolAnswer([path = std::move(path), days](const Snapshot& s, Date now) {
        const auto resolved = resolveToolPath(path, s);
        return resolved ? recentChangesText(*resolved, days, s, now) : std::string(agentPathRefusal);
    });
}

QFuture<ItemFacts> LiveAgentDataSource::facts(AgentSubject subject)
{
    auto promise = startedPromise<ItemFacts>();
    QFuture<ItemFacts> future = promise->future();
    platform::postTo(this, [this, promise, subject = std::move(subject)]() mutable {
        // Unlike the tools, this asks for the map that holds the subject. Having none is no
        // refusal: the sheet is then built with a null snapshot.
        std::optional<Snapshot> taken = snapshot(subject.path);
        SharedSnapshot shared = taken ? std::make_shared<const Snapshot>(std::move(*taken)) : nullptr;
        factsFor(std::move(subject), std::move(shared), [promise](ItemFacts f) { fulfil(*promise, std::move(f)); });
    });
    return future;
}

// Goes from the main thread to the pool and back before the facts are built. The first snapshot
// serves to resolve the path; the second is chosen by the resolved path, which may pick another
// map.
QFuture<std::string> LiveAgentDataSource::itemDetails(std::string path)
{
    auto promise = startedPromise<std::string>();
    QFuture<std::string> future = promise->future();
    platform::postTo(this, [this, promise, path = std::move(path)]() mutable {
        std::optional<Snapshot> taken = snapshot(std::nullopt);
        if (!taken) return fulfil(*promise, std::string(agentPathRefusal));
        auto shared = std::make_shared<const Snapshot>(std::move(*taken));

        // Back on the main thread with the subject: a second snapshot, the
        // one that holds the subject's path, and its facts.
        auto withSubject = platform::replyOnMain(this, [this, promise](std::optional<AgentSubject> subject) {
            if (!subject) return fulfil(*promise, std::string(agentPathRefusal));
            std::optional<Snapshot> second = snapshot(subject->path);
            SharedSnapshot forSubject = second ? std::make_shared<const Snapshot>(std::move(*second)) : nullptr;
            const Date now = environment_.scheduler->clock().now();
            factsFor(std::move(*subject), std::move(forSubject), [promise, now](ItemFacts f) {
                fulfil(*promise, f.promptText(itemDetailsTokens, now));
            });
        });
        onPool([shared, path = std::move(path), withSubject = std::move(withSubject)]() mutable {
            const std::optional<std::string> resolved = resolveToolPath(path, *shared);
            if (!resolved) return withSubject(std::optional<AgentSubject>());
            const std::optional<NodeID> id = nodeOf(*shared, *resolved);
            // A path accepted without a node, such as an item made since the scan, is passed on as
            // not a folder.
            const bool folder = id && shared->tree.isFolder(*id);
            withSubject(std::optional<AgentSubject>(
                AgentSubject::forPath(*resolved, platform::PathText::lastPathComponent(*resolved), folder)));
        });
    });
    return future;
}

// ---------------------------------------------------------------------------
// The details race

QFuture<std::optional<ItemDetails>> LiveAgentDataSource::loadDetails(AgentSubject subject, SharedSnapshot snapshot)
{
    auto promise = startedPromise<std::optional<ItemDetails>>();
    QFuture<std::optional<ItemDetails>> future = promise->future();
    // Taken before leaving the main thread, for use by the node built on the pool.
    const Date now = environment_.scheduler->clock().now();
    auto race = std::make_shared<DetailsRace>();
    race->finish = [promise](std::optional<ItemDetails> details) { fulfil(*promise, std::move(details)); };

    // The node is found off the main thread; the read is asked for and
    // timed on it.
    auto startRead = platform::replyOnMain(this, [this, race](DiskNode node) {
        ItemDetailsStream stream = environment_.readDetails ? environment_.readDetails(node) : nullptr;
        // With no reader or no stream there is nothing to wait for, so the race ends at once and
        // no timer is set.
        if (!stream) {
            race->decide(std::nullopt);
            return;
        }
        platform::Scheduler* scheduler = environment_.scheduler;
        // The limit counts from the start of the read, not from the request, so time spent waiting
        // for the pool is not charged to it. The timer's callback holds the stream.
        const platform::Scheduler::TaskId timer = scheduler->schedule(detailsLimit, [race, stream] {
            // Only a limit that won stops the read; if the read decided first, it has already
            // ended.
            if (race->decide(std::nullopt)) stream->cancel();
        });
        // The stream reports on its own thread but the scheduler is used on the main one, so
        // cancelling the timer is sent there as a reply.
        auto stopTimer = std::make_shared<std::function<void()>>(
            platform::replyOnMain(this, [scheduler, timer] { scheduler->cancel(timer); }));
        // The stream keeps this callback; it holds the stream only weakly.
        stream->onReady([race, weak = std::weak_ptr<platform::Channel<ItemDetails>>(stream), stopTimer] {
            const auto stream = weak.lock();
            if (!stream) return;
            if (auto last = race->drain(*stream))
                if (race->decide(std::move(*last))) (*stopTimer)();
        });
    });
    onPool([subject = std::move(subject), snapshot = std::move(snapshot), now,
            startRead = std::move(startRead)]() mutable { startRead(makeDetailsNode(subject, snapshot.get(), now)); });
    return future;
}

// Runs in two stages, details first and then the sheet. A read that failed or timed out reaches
// buildFacts as a null pointer, so the sheet is still built.
void LiveAgentDataSource::factsFor(AgentSubject subject, SharedSnapshot snapshot, std::function<void(ItemFacts)> done)
{
    QFuture<std::optional<ItemDetails>> details = loadDetails(subject, snapshot);
    // The continuation runs on whichever thread finished the race, possibly the main one, so it
    // does no more than pass the work to the pool. The sources are copied now, while still on the
    // main thread, so that later stages need no access to this object.
    details.then(QtFuture::Launch::Sync, [subject = std::move(subject), snapshot = std::move(snapshot),
                                          sources = environment_.sources,
                                          done = std::move(done)](std::optional<ItemDetails> read) mutable {
        onPool([subject = std::move(subject), snapshot = std::move(snapshot), sources = std::move(sources),
                done = std::move(done), read = std::move(read)] {
            done(buildFacts(subject, snapshot.get(), read ? &*read : nullptr, sources));
        });
    });
}

}  // namespace brackwyn
