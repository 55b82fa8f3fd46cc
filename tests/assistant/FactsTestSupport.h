#pragma once

// Real maps for the assistant's fact and tool tests: folders written in a
// temporary directory, scanned by the engine, labelled by the highlight
// indexer, and wrapped in the snapshot and window view the data source
// reads.

#include "assistant/facts/LiveAgentDataSource.h"
#include "rules/HighlightIndexer.h"
#include "scan/engine/ScanEngine.h"
#include "support/Await.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace brackwyn::testing {

// The store of one complete scan of `path`; null when the scan failed.
inline std::shared_ptr<ScanStore> scanFolder(const std::string& path)
{
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const auto stream = engine.scan(ScanTarget::folder(path));
    std::shared_ptr<ScanStore> store;
    while (auto event = stream->receive())
        if (const auto* finished = event->get<ScanEvent::Finished>()) store = finished->summary.store;
    return store;
}

inline std::shared_ptr<const HighlightReport> reportOf(const ScanStore& store)
{
    return std::make_shared<const HighlightReport>(HighlightIndexer::buildReport(store.tree(), store.rootPath()));
}

// A report whose categories matched the given nodes, for the label cases
// the built-in rules do not make on a small tree.
inline std::shared_ptr<const HighlightReport> reportWith(
    const std::vector<std::pair<DevBloatFilter, DiskNode>>& matches, HighlightReport::VetoedRoots vetoed = {})
{
    HighlightReport::Stats stats;
    for (const auto& [filter, node] : matches) stats[filter].matches.push_back(node);
    return std::make_shared<const HighlightReport>(std::move(stats), 0, 0, std::vector<FreeUpCandidate>{},
                                                   std::move(vetoed), CleanupCandidateAnalysis{});
}

inline DiskNode matched(const std::string& path, std::int64_t size)
{
    const auto slash = path.rfind('/');
    return DiskNode::item(path, path.substr(slash + 1)).setSize(size);
}

inline LiveAgentDataSource::Snapshot snapshotOf(const ScanStore& store,
                                                std::shared_ptr<const HighlightReport> report = nullptr,
                                                std::optional<std::int64_t> diskTotal = std::nullopt)
{
    if (!report) report = std::make_shared<const HighlightReport>();
    return LiveAgentDataSource::Snapshot{store.tree(), store.rootPath(), std::move(report), diskTotal,
                                         ScanReference{std::nullopt, store.appliedEventID(), true}};
}

inline NodeID nodeAt(const LiveAgentDataSource::Snapshot& s, const std::string& path)
{
    const auto id = LiveAgentDataSource::nodeOf(s, path);
    EXPECT_TRUE(id) << path;
    return id.value_or(noneID);
}

inline std::int64_t sizeAt(const LiveAgentDataSource::Snapshot& s, const std::string& path)
{
    return s.tree.effectiveSize(nodeAt(s, path));
}

// The window as the data source sees it, with maps a test sets.
struct FakeWindow {
    std::optional<ScanTarget> displayed = ScanTarget::thisMac();
    std::vector<std::pair<ScanTarget, AgentScanView::TargetMaps>> maps;
    std::shared_ptr<const HighlightReport> report;
    std::vector<Volume> volumes;
    std::string currentVolumeId = "startup";
    bool gone = false;

    void setMaps(const ScanTarget& target, AgentScanView::TargetMaps value)
    {
        for (auto& [t, m] : maps)
            if (t == target) {
                m = std::move(value);
                return;
            }
        maps.emplace_back(target, std::move(value));
    }

    AgentScanView view()
    {
        AgentScanView v;
        v.displayedTarget = [this]() -> std::optional<ScanTarget> {
            if (gone) return std::nullopt;
            return displayed;
        };
        v.maps = [this](const ScanTarget& target) -> std::optional<AgentScanView::TargetMaps> {
            for (const auto& [t, m] : maps)
                if (t == target) return m;
            return std::nullopt;
        };
        v.highlightReport = [this] { return report; };
        v.volumes = [this] { return volumes; };
        v.currentVolumeId = [this] { return currentVolumeId; };
        return v;
    }
};

inline Volume volumeOf(std::string id, std::int64_t total)
{
    Volume v;
    v.id = std::move(id);
    v.totalCapacity = total;
    return v;
}

// A data source over a fake window, with no applications and the given
// details reader.
inline LiveAgentDataSource::Environment environmentOf(
    FakeWindow& window, platform::Scheduler& scheduler,
    std::function<ItemDetailsStream(const DiskNode&)> readDetails = nullptr,
    const std::string& home = "/home/nobody-here")
{
    LiveAgentDataSource::Environment e;
    e.view = window.view();
    e.scheduler = &scheduler;
    e.readDetails = std::move(readDetails);
    e.sources.places = platform::ItemPlaces::places(platform::ItemPlaces::Layout::linuxDesktop, home, "",
                                                    home + "/.local/share");
    e.sources.owners = &OwnerAppLookup::none;
    e.liveMonitorEnabled = true;
    return e;
}

}  // namespace brackwyn::testing
