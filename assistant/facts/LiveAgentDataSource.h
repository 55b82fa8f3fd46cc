#pragma once

// The assistant's data source over the live scan: the map the window shows
// (or the This Computer map), its highlight report, the volume list and the
// item details service.
//
// Every request starts with a snapshot taken on the main thread: the
// chosen map's tree (a copy that shares the store's column chunks, taken
// under the tree lock), its root, the report, the volume's capacity and
// which map it is. Everything after that reads only the snapshot, on the
// shared thread pool, without locks; a map that changes meanwhile does not
// change an answer being built. The main thread never waits: the item
// details race their 2-second limit on the injected scheduler, and the
// loser is cancelled (a details read that loses sees its stop).
//
// Tool paths pass AgentPaths::resolve against the snapshot's root. A path
// inside the root that the tree lacks, and whose nearest ancestor in the
// tree is not a folder (so it leads through a link or a file), is refused
// like a path outside the map: the model cannot make the data source read
// what lies beyond a link. Nothing here stages, removes or writes.

#include "assistant/facts/AgentDataSource.h"
#include "assistant/facts/AgentScanView.h"
#include "assistant/facts/LabelIndex.h"
#include "assistant/facts/OwnerAppLookup.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "platform/ItemPlaces.h"
#include "scan/tree/ScanTree.h"
#include "services/ItemDetails.h"
#include "services/ItemDetailsReader.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class LiveAgentDataSource final : public QObject, public AgentDataSource {
public:
    // The details race: a read that takes longer is left out.
    static constexpr std::chrono::milliseconds detailsLimit{2000};
    // The contents walk of a folder's fact sheet stops after this many
    // entries and reports the part it read.
    static constexpr std::int64_t contentsBudget = 300'000;
    // recentChanges examines at most this many nodes.
    static constexpr std::int64_t recentChangesBudget = 2'000'000;
    static constexpr std::int64_t itemDetailsTokens = 300;

    // One map as a request reads it; immutable once taken.
    struct Snapshot {
        ScanTree tree;
        std::string root;
        // The window's report when this is the shown map, else empty; never
        // null.
        std::shared_ptr<const HighlightReport> report;
        // The capacity of the volume the window has selected.
        std::optional<std::int64_t> diskTotal;
        ScanReference scan;
    };

    // What fact building reads besides the snapshot and the details.
    struct FactSources {
        platform::ItemPlaces::Places places;
        // A fresh lookup per fact sheet, so that what it reads lazily is
        // never older than the question.
        std::function<OwnerAppLookup()> owners;
    };

    struct Environment {
        AgentScanView view;
        // The main thread's scheduler: the details limit and "now".
        platform::Scheduler* scheduler = nullptr;
        // Starts a details read of a node (called on the main thread).
        std::function<ItemDetailsStream(const DiskNode&)> readDetails;
        FactSources sources;
        bool liveMonitorEnabled = true;
    };

    // The live services: the details reader, the running person's places
    // and applications, and the configuration's live-monitor switch.
    static Environment liveEnvironment(AgentScanView view, platform::Scheduler& scheduler);

    // Made on the main thread.
    explicit LiveAgentDataSource(Environment environment, QObject* parent = nullptr);

    // --- snapshot (main thread) --------------------------------------------

    // The shown map, else This Computer's, whichever holds `forPath` (any
    // path without one); nothing without a window or a map.
    std::optional<Snapshot> snapshot(const std::optional<std::string>& forPath) const;

    // --- AgentDataSource ------------------------------------------------------

    QFuture<ItemFacts> facts(AgentSubject subject) override;
    QFuture<std::string> listChildren(std::string path, std::int64_t limit) override;
    QFuture<std::string> itemDetails(std::string path) override;
    QFuture<std::string> classifyPath(std::string path) override;
    QFuture<std::string> findInScan(std::optional<std::string> name, std::optional<std::int64_t> minimumBytes,
                                    std::string path, std::int64_t limit) override;
    QFuture<std::string> recentChanges(std::string path, std::int64_t days) override;

    using SharedSnapshot = std::shared_ptr<const Snapshot>;

    // The details of a subject, read for at most detailsLimit: nothing when
    // the read gives none or takes longer (it is then stopped). Called on
    // the main thread, which it never holds up; the future may finish on
    // any thread.
    QFuture<std::optional<ItemDetails>> loadDetails(AgentSubject subject, SharedSnapshot snapshot);

    // --- the pieces, pure over a snapshot (any thread) ------------------------

    // The node of an absolute path in the snapshot's tree; nothing for a
    // relative path, one outside the root or one the tree lacks.
    static std::optional<NodeID> nodeOf(const Snapshot& snapshot, std::string_view path);
    // A tool's path resolved inside the snapshot, or nothing (refused).
    static std::optional<std::string> resolveToolPath(std::string_view path, const Snapshot& snapshot);
    // The node the details reader is asked about.
    static DiskNode makeDetailsNode(const AgentSubject& subject, const Snapshot* snapshot, Date now);
    // The path of a child: "/" + name under the root "/", else parent/name.
    static std::string childPath(std::string_view parent, std::string_view name);

    // The fact sheet of a subject from what is at hand (each source
    // optional); never fails.
    static ItemFacts buildFacts(const AgentSubject& subject, const Snapshot* snapshot, const ItemDetails* details,
                                const FactSources& sources);

    struct ContentsBreakdown {
        // Folders below the item; absent when the walk stopped early.
        std::optional<std::int64_t> folderCount;
        std::vector<KindShare> madeOf;
        std::vector<ChildFact> biggestFiles;
        bool partial = false;
    };
    // The walk of a folder's whole subtree, at most `budget` entries.
    static ContentsBreakdown contentsBreakdown(NodeID id, const ScanTree& tree, std::string_view root,
                                               std::string_view itemPath, std::int64_t budget);

    // The owner application of an item, by the rows of application data of
    // the places.
    static std::optional<OwnerApp> ownerApp(std::string_view path, const ItemDetails* details,
                                            const OwnerAppLookup& lookup, const platform::ItemPlaces::Places& places);

    // The tool texts; `path` has passed resolveToolPath.
    static std::string listChildrenText(std::string_view path, std::int64_t limit, const Snapshot& snapshot);
    static std::string classifyText(std::string_view path, const Snapshot& snapshot);
    static std::string findText(const std::optional<std::string>& name, std::optional<std::int64_t> minimumBytes,
                                std::string_view path, std::int64_t limit, const Snapshot& snapshot, Date now);
    static std::string recentChangesText(std::string_view path, std::int64_t days, const Snapshot& snapshot,
                                         Date now);

private:
    // A tool answer: the snapshot on the main thread, `build` on the pool.
    QFuture<std::string> toolAnswer(std::function<std::string(const Snapshot&, Date now)> build);
    // The details of a subject, then its sheet; `done` runs on a pool
    // thread. Starts on the main thread.
    void factsFor(AgentSubject subject, SharedSnapshot snapshot, std::function<void(ItemFacts)> done);

    Environment environment_;
};

}  // namespace brackwyn
