// The model's state: which assignments notify, which handlers they run,
// the report handler's order, the kind breakdown, and the derived values.

#include "ExplorerTestSupport.h"

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

using Assign = std::function<void(ExplorerViewModel&)>;

// One property of the notification table: an assignment of the stored
// value and one of another value, whether the equal one notifies, and the
// deferred operations each runs ("name@delay").
struct NotificationRow {
    // Shown by SCOPED_TRACE when a check fails, which is the only way to tell which row of the
    // shared loop broke.
    const char* name;
    // A pointer to a signal without parameters, so a single QSignalSpy construction in the loop
    // serves the whole table.
    void (ExplorerViewModel::*signal)();
    // Runs first on a fresh model and must store what that model already holds. Some rows spell
    // the starting value out, such as SidebarDestination::disk; others read it back through the
    // getter, so they hold whatever the fixture starts with.
    Assign assignEqual;
    // Runs twice in a row. The first run has to change the value; in a row with equalNotifies
    // false the second must store an equal one, so such a lambda may not produce a new value on
    // each call.
    Assign assignOther;
    // True for properties that emit their signal even when the new value equals the stored one;
    // false for those that stay silent then.
    bool equalNotifies = false;
    // Left out by most rows, and the empty default then demands that the equal assignment
    // schedules nothing at all. Only highlightReport fills it, because its handler runs even for
    // an equal report.
    std::vector<std::string> onEqual = {};
    // Operations expected from the first differing assignment, in the order they were traced. The
    // delay is part of the text, so refreshFilter@120 and refreshFilter@0 do not match.
    std::vector<std::string> onOther = {};
};

// Builds a leaf whose name is the part after the last slash: in "/a/b.txt" that slash is at index
// 2, so the name starts at 3 and is "b.txt". Without a slash, rfind gives npos, adding 1 wraps to
// 0, and the whole string becomes the name.
DiskNode file(std::string path, std::int64_t size)
{
    DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
    node.setSize(size);
    return node;
}

// Turns the trace into strings that compare directly with a row's lists, keeping order and
// repeats. The number is the raw count of the delay, without its unit.
std::vector<std::string> render(const std::vector<Traced>& trace)
{
    std::vector<std::string> out;
    for (const Traced& t : trace) out.push_back(t.operation + "@" + std::to_string(t.delay.count()));
    return out;
}

// A new property belongs here as one row: its signal, an assignment of the starting value and one
// of another value. The trailing fields are needed only when equal assignments notify or when a
// handler schedules work.
std::vector<NotificationRow> notificationTable()
{
    using M = ExplorerViewModel;
    // Built once and captured by value, so a row that assigns it twice assigns equal nodes and the
    // second assignment can be expected to stay silent.
    const DiskNode node = file("/a/b.txt", 10);
    // The filter run without delay. The search text and the minimum size write their own strings,
    // since they wait 120 and 30 before the filter runs.
    const std::string filter0 = "refreshFilter@0";
    const std::string select = "recomputeHighlightSelection@0";
    return {
        {"volumes", &M::volumesChanged, [](M& m) { m.setVolumes(m.volumes()); },
         [](M& m) { m.setVolumes({volume("x", VolumeRole::externalDisk)}); }},
        {"currentVolumeId", &M::currentVolumeIdChanged, [](M& m) { m.setCurrentVolumeId(m.currentVolumeId()); },
         [](M& m) { m.setCurrentVolumeId("other"); }},
        {"selectedNode", &M::selectedNodeChanged, [](M& m) { m.setSelectedNode(std::nullopt); },
         [node](M& m) { m.setSelectedNode(node); }},
        {"destination", &M::destinationChanged, [](M& m) { m.setDestination(SidebarDestination::disk); },
         [](M& m) { m.setDestination(SidebarDestination::applications); }},
        {"visualizationMode", &M::visualizationModeChanged,
         [](M& m) { m.setVisualizationMode(VisualizationMode::treemap); },
         [](M& m) { m.setVisualizationMode(VisualizationMode::list); }},
        {"isSidebarVisible", &M::isSidebarVisibleChanged, [](M& m) { m.setIsSidebarVisible(true); },
         [](M& m) { m.setIsSidebarVisible(false); }},
        {"isInspectorVisible", &M::isInspectorVisibleChanged, [](M& m) { m.setIsInspectorVisible(false); },
         [](M& m) { m.setIsInspectorVisible(true); }},
        {"inspectorTab", &M::inspectorTabChanged, [](M& m) { m.setInspectorTab(InspectorTab::info); },
         [](M& m) { m.setInspectorTab(InspectorTab::advisor); }},
        {"isCollectorVisible", &M::isCollectorVisibleChanged, [](M& m) { m.setIsCollectorVisible(false); },
         [](M& m) { m.setIsCollectorVisible(true); }},
        {"isQuickLookPresented", &M::isQuickLookPresentedChanged, [](M& m) { m.setIsQuickLookPresented(false); },
         [](M& m) { m.setIsQuickLookPresented(true); }},
        {"quickLookNode", &M::quickLookNodeChanged, [](M& m) { m.setQuickLookNode(std::nullopt); },
         [node](M& m) { m.setQuickLookNode(node); }},
        {"syntheticDetail", &M::syntheticDetailChanged, [](M& m) { m.setSyntheticDetail(std::nullopt); },
         [](M& m) { m.setSyntheticDetail(SyntheticDetail::hiddenSpace(DiskNode("::hidden", "Hidden", "::hidden"))); }},
        {"isFinderPresented", &M::isFinderPresentedChanged, [](M& m) { m.setIsFinderPresented(false); },
         [](M& m) { m.setIsFinderPresented(true); }},
        {"isFilterPopoverPresented", &M::isFilterPopoverPresentedChanged,
         [](M& m) { m.setIsFilterPopoverPresented(false); }, [](M& m) { m.setIsFilterPopoverPresented(true); }},
        {"isTrashSheetPresented", &M::isTrashSheetPresentedChanged, [](M& m) { m.setIsTrashSheetPresented(false); },
         [](M& m) { m.setIsTrashSheetPresented(true); }},
        {"rescanNotice", &M::rescanNoticeChanged, [](M& m) { m.setRescanNotice(std::nullopt); },
         [](M& m) { m.setRescanNotice("Updated"); }},
        {"scanErrorMessage", &M::scanErrorMessageChanged, [](M& m) { m.setScanErrorMessage(std::nullopt); },
         [](M& m) { m.setScanErrorMessage("Failed"); }},
        {"displayedTarget", &M::displayedTargetChanged, [](M& m) { m.setDisplayedTarget(ScanTarget::thisMac()); },
         [](M& m) { m.setDisplayedTarget(ScanTarget::folder("/data")); }, false, {}, {filter0}},
        {"activeLocation", &M::activeLocationChanged, [](M& m) { m.setActiveLocation(ScanLocation::thisMac()); },
         [](M& m) { m.setActiveLocation(ScanLocation::home()); }},
        {"requiresThisMacScanForHome", &M::requiresThisMacScanForHomeChanged,
         [](M& m) { m.setRequiresThisMacScanForHome(false); }, [](M& m) { m.setRequiresThisMacScanForHome(true); }},
        {"currentPath", &M::currentPathChanged, [](M& m) { m.setCurrentPath("/"); },
         [](M& m) { m.setCurrentPath("/Users"); }, false, {}, {filter0}},
        {"loadState", &M::loadStateChanged, [](M& m) { m.setLoadState(m.loadState()); },
         [](M& m) { m.setLoadState(FolderLoadState::slow); }},
        {"snapshot", &M::snapshotChanged, [](M& m) { m.setSnapshot(m.snapshot()); },
         [](M& m) { m.setSnapshot(snapshotOf("/elsewhere")); }},
        {"history", &M::historyChanged, [](M& m) { m.setHistory(m.history()); },
         [](M& m) { m.setHistory({NavigationLocation(ScanTarget::thisMac(), "/x")}); }},
        {"historyIndex", &M::historyIndexChanged, [](M& m) { m.setHistoryIndex(0); },
         [](M& m) { m.setHistoryIndex(1); }},
        {"activeLens", &M::activeLensChanged, [](M& m) { m.setActiveLens(SmartLens::all); },
         [](M& m) { m.setActiveLens(SmartLens::large); }, false, {}, {filter0}},
        {"localSnapshots", &M::localSnapshotsChanged, [](M& m) { m.setLocalSnapshots({}); },
         [node](M& m) { m.setLocalSnapshots({node}); }},
        {"snapshotLensState", &M::snapshotLensStateChanged,
         [](M& m) { m.setSnapshotLensState(SnapshotLensState::idle); },
         [](M& m) { m.setSnapshotLensState(SnapshotLensState::loading); }},
        {"searchQuery", &M::searchQueryChanged, [](M& m) { m.setSearchQuery(""); },
         [](M& m) { m.setSearchQuery("cache"); }, false, {}, {"refreshFilter@120"}},
        {"filterMinimumSizeGB", &M::filterMinimumSizeGBChanged, [](M& m) { m.setFilterMinimumSizeGB(0); },
         [](M& m) { m.setFilterMinimumSizeGB(1.5); }, false, {}, {"refreshFilter@30"}},
        {"filterDormantOnly", &M::filterDormantOnlyChanged, [](M& m) { m.setFilterDormantOnly(false); },
         [](M& m) { m.setFilterDormantOnly(true); }, false, {}, {filter0}},
        {"filterSafeOnly", &M::filterSafeOnlyChanged, [](M& m) { m.setFilterSafeOnly(false); },
         [](M& m) { m.setFilterSafeOnly(true); }, false, {}, {filter0}},
        {"filterResult", &M::filterResultChanged, [](M& m) { m.setFilterResult(std::nullopt); },
         [](M& m) { m.setFilterResult(M::FilterResult{}); }, true},
        {"isFiltering", &M::isFilteringChanged, [](M& m) { m.setIsFiltering(false); },
         [](M& m) { m.setIsFiltering(true); }},
        {"devBloatFilters", &M::devBloatFiltersChanged, [](M& m) { m.setDevBloatFilters({}); },
         [](M& m) { m.setDevBloatFilters({DevBloatFilter::nodeJS}); }, false, {}, {select}},
        {"highlightedKinds", &M::highlightedKindsChanged, [](M& m) { m.setHighlightedKinds({}); },
         [](M& m) { m.setHighlightedKinds({FileKind::video}); }, false, {}, {select}},
        {"highlightReport", &M::highlightReportChanged, [](M& m) { m.setHighlightReport(HighlightReport()); },
         [](M& m) { m.setHighlightReport(HighlightReport()); }, true, {select}, {select}},
        {"highlightSelection", &M::highlightSelectionChanged,
         [](M& m) { m.setHighlightSelection(HighlightSelection()); },
         [](M& m) { HighlightSelection selection;
             // Makes the selection differ from the default one. The row expects a signal even for
             // an equal selection, so this only keeps the two assignments distinct.
             selection.reviewCount = 2;
             m.setHighlightSelection(selection); }, true},
        {"resolvedHighlightProjection", &M::resolvedHighlightProjectionChanged,
         [](M& m) { m.setResolvedHighlightProjection(std::nullopt); },
         [](M& m) { m.setResolvedHighlightProjection(M::ResolvedHighlightProjection{}); }, true},
        {"isComputingHighlights", &M::isComputingHighlightsChanged, [](M& m) { m.setIsComputingHighlights(false); },
         [](M& m) { m.setIsComputingHighlights(true); }},
        {"pendingStageReview", &M::pendingStageReviewChanged, [](M& m) { m.setPendingStageReview(std::nullopt); },
         [](M& m) {
             // A new id on each call means the repeated assignment stores a different review. That
             // does no harm here, as the row expects a signal for the repeat in either case.
             m.setPendingStageReview(StageReview::placeholder(QUuid::createUuid(), StageReview::ReviewBeforeStaging{}));
         },
         true},
        {"pendingStageReviewFeed", &M::pendingStageReviewFeedChanged,
         [](M& m) { m.setPendingStageReviewFeed(nullptr); },
         [](M& m) { m.setPendingStageReviewFeed(std::make_shared<StageReviewFeed>(QUuid::createUuid())); }, true},
        {"isStageReviewPresented", &M::isStageReviewPresentedChanged,
         [](M& m) { m.setIsStageReviewPresented(false); }, [](M& m) { m.setIsStageReviewPresented(true); }},
        {"isStageReviewMinimized", &M::isStageReviewMinimizedChanged,
         [](M& m) { m.setIsStageReviewMinimized(false); }, [](M& m) { m.setIsStageReviewMinimized(true); }},
        {"isPreparingFreeUpSpace", &M::isPreparingFreeUpSpaceChanged,
         [](M& m) { m.setIsPreparingFreeUpSpace(false); }, [](M& m) { m.setIsPreparingFreeUpSpace(true); }},
        {"pendingFreeUp", &M::pendingFreeUpChanged, [](M& m) { m.setPendingFreeUp(std::nullopt); },
         [node](M& m) { m.setPendingFreeUp(FreeUpRequest({node})); }, true},
        {"fullDiskAccessStatus", &M::fullDiskAccessStatusChanged,
         [](M& m) { m.setFullDiskAccessStatus(m.fullDiskAccessStatus()); },
         [](M& m) { m.setFullDiskAccessStatus(std::nullopt); }},
        {"isFullDiskAccessBannerDismissed", &M::isFullDiskAccessBannerDismissedChanged,
         [](M& m) { m.setIsFullDiskAccessBannerDismissed(false); },
         [](M& m) { m.setIsFullDiskAccessBannerDismissed(true); }},
        {"showFullDiskAccessSheet", &M::showFullDiskAccessSheetChanged,
         [](M& m) { m.setShowFullDiskAccessSheet(false); }, [](M& m) { m.setShowFullDiskAccessSheet(true); }},
        {"hasCompletedScan", &M::hasCompletedScanChanged, [](M& m) { m.setHasCompletedScan(false); },
         [](M& m) { m.setHasCompletedScan(true); }},
    };
}

}  // namespace

// Takes each row through three assignments on one model: the starting value, another value, and
// that other value again. Signals and scheduled operations are checked after each, so a setter
// that forgets its comparison fails on the first or the third.
TEST_F(ExplorerTest, EveryPropertyNotifiesAndRunsItsHandlersAsItsRowSays)
{
    for (const NotificationRow& row : notificationTable()) {
        SCOPED_TRACE(row.name);
        // A new model per row, so no row sees values left by another. The first trace check below
        // has no clear before it and thus also relies on make() leaving the trace empty.
        make();
        QSignalSpy spy(model.get(), row.signal);

        row.assignEqual(*model);
        EXPECT_EQ(spy.count(), row.equalNotifies ? 1 : 0);
        // Checked right after the assignment, without settling or advancing the scheduler: an
        // operation is traced when it is scheduled, not when its delay has passed.
        EXPECT_EQ(render(trace), row.onEqual);

        spy.clear();
        trace.clear();
        row.assignOther(*model);
        // Holds for both sorts of rows: a changed value gives exactly one signal, not a second one
        // from the property's own handler.
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(render(trace), row.onOther);

        // Assigning the new value again is silent unless the row always
        // notifies.
        spy.clear();
        trace.clear();
        row.assignOther(*model);
        EXPECT_EQ(spy.count(), row.equalNotifies ? 1 : 0);
        // Rows that notify on equal values are left out, because their handlers may run again too:
        // a repeated highlightReport schedules recomputeHighlightSelection once more.
        if (!row.equalNotifies) {
            EXPECT_TRUE(trace.empty());
        }
        model.reset();
    }
}

// The one lens whose handler acts even when nothing changed. Choosing it again reloads the
// listing, while the signal and the filter run still depend on a real change.
TEST_F(ExplorerTest, TheSnapshotsLensReloadsItsListingOnEveryAssignmentButFiltersOnlyWhenItChanged)
{
    make();
    QSignalSpy spy(model.get(), &ExplorerViewModel::activeLensChanged);
    model->setActiveLens(SmartLens::snapshots);
    // The order counts: the listing load is scheduled before the filter run.
    EXPECT_EQ(render(trace), (std::vector<std::string>{"loadLocalSnapshots@0", "refreshFilter@0"}));
    trace.clear();
    model->setActiveLens(SmartLens::snapshots);
    // The spy was not cleared, so this 1 covers both assignments: the first emitted, the repeat
    // did not.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(render(trace), std::vector<std::string>{"loadLocalSnapshots@0"});
}

// Unlike the setters, which drop an equal value, the modify functions emit after every edit.
// Whether the highlight selection is recomputed still depends on the set being different after the
// closure.
TEST_F(ExplorerTest, InPlaceChangesAlwaysNotifyButRecomputeOnlyWhenTheSetChanged)
{
    make();
    // Puts nodeJS in the set so that inserting it again below changes nothing. The recompute this
    // setter schedules is cleared from the trace before the checks.
    model->setDevBloatFilters({DevBloatFilter::nodeJS});
    trace.clear();
    QSignalSpy filters(model.get(), &ExplorerViewModel::devBloatFiltersChanged);
    model->modifyDevBloatFilters([](auto& set) { set.insert(DevBloatFilter::nodeJS); });
    EXPECT_EQ(filters.count(), 1);
    EXPECT_TRUE(trace.empty());
    model->modifyDevBloatFilters([](auto& set) { set.insert(DevBloatFilter::python); });
    // The spy keeps counting: one signal for the insert without effect and one for python, but
    // only python leads to a recompute.
    EXPECT_EQ(filters.count(), 2);
    EXPECT_EQ(traced(), std::vector<std::string>{"recomputeHighlightSelection"});

    trace.clear();
    QSignalSpy kinds(model.get(), &ExplorerViewModel::highlightedKindsChanged);
    // A closure that does nothing still emits, so observers of this signal can't take it as proof
    // of a change.
    model->modifyHighlightedKinds([](auto&) {});
    EXPECT_EQ(kinds.count(), 1);
    EXPECT_TRUE(trace.empty());

    QSignalSpy history(model.get(), &ExplorerViewModel::historyChanged);
    model->modifyHistory([](auto&) {});
    EXPECT_EQ(history.count(), 1);
}

// Signals and traced operations go into one log, which makes their order relative to each other
// visible. Separate spies would show only that each step happened.
TEST_F(ExplorerTest, TheReportHandlerRunsItsStepsInOrder)
{
    make();
    std::vector<std::string> log;
    // Lambdas connected without a context object run directly inside the emit, so the log holds
    // the order in which the handler emits.
    QObject::connect(model.get(), &ExplorerViewModel::highlightReportChanged, [&] { log.push_back("report"); });
    QObject::connect(model.get(), &ExplorerViewModel::highlightReportRevisionChanged, [&] { log.push_back("revision"); });
    QObject::connect(model.get(), &ExplorerViewModel::resolvedHighlightProjectionChanged,
                     [&] { log.push_back("projection"); });
    // Gives the handler a projection to drop; without one, the check that it is gone afterwards
    // would prove nothing.
    model->setResolvedHighlightProjection(ExplorerViewModel::ResolvedHighlightProjection{});
    model->setPendingStageReview(StageReview::placeholder(QUuid::createUuid(), StageReview::ReviewBeforeStaging{}));
    auto feed = std::make_shared<StageReviewFeed>(QUuid::createUuid());
    model->setPendingStageReviewFeed(feed);
    QObject::connect(feed.get(), &StageReviewFeed::isOutdatedChanged, [&] { log.push_back("outdated"); });
    // With safe-only on, a new report can change what passes the filter, so the handler ends with
    // a filter run. This is set before the log is cleared because the setter schedules a run of
    // its own.
    model->setFilterSafeOnly(true);
    const std::uint64_t revision = model->highlightReportRevision();
    log.clear();
    // Hooked up after the setup, so only operations from here on reach the log. The lambda refers
    // to the local log and has to be removed before the test returns.
    onTrace = [&](const std::string& op) { log.push_back(op); };

    // Equal to the current report, and still every step runs.
    model->setHighlightReport(HighlightReport());
    // The revision moves before the feed is marked outdated and the projection is dropped, and
    // both precede the scheduled work. Code that reacts to those later signals therefore already
    // reads the new revision.
    EXPECT_EQ(log, (std::vector<std::string>{"report", "revision", "outdated", "projection",
                                             "recomputeHighlightSelection", "refreshFilter"}));
    EXPECT_EQ(model->highlightReportRevision(), revision + 1);
    EXPECT_FALSE(model->resolvedHighlightProjection());
    EXPECT_TRUE(feed->isOutdated());

    // Without the safe-only filter or the developer lens, no filter run.
    model->setFilterSafeOnly(false);
    log.clear();
    model->setHighlightReport(HighlightReport());
    // "outdated" is missing because the first report already marked the feed, and its signal comes
    // only with a change. "projection" comes again although it is already empty, as that property
    // notifies on equal values.
    EXPECT_EQ(log, (std::vector<std::string>{"report", "revision", "projection", "recomputeHighlightSelection"}));
    // The second condition by itself: safe-only is off now, so the filter run at the end can come
    // only from the developer lens. The lens setter's own run is cleared with the log.
    model->setActiveLens(SmartLens::developer);
    log.clear();
    model->setHighlightReport(HighlightReport());
    EXPECT_EQ(log.back(), "refreshFilter");
    // Drops the hook while the log it writes to still exists; teardown may trace further
    // operations.
    onTrace = nullptr;
}

// The breakdown is computed away from the assignment, so results are read only after settle(). An
// equal root skips the signal but not the computation, and a later root makes an earlier result
// void.
TEST_F(ExplorerTest, AnEqualRootStartsABreakdownAndOnlyTheNewestBreakdownApplies)
{
    make();
    DiskNode root = ExplorerViewModel::initialDiskRoot(Date{});
    root.setChildren(DiskNode::Children{file("/movie.mp4", 4000), file("/photo.jpg", 300)});
    model->setDiskRoot(root);
    settle();
    // The 4000 of movie.mp4 count as video and the 300 of photo.jpg as image, both told by their
    // extension.
    const ExplorerViewModel::KindBreakdown expected{{FileKind::video, 4000}, {FileKind::image, 300}};
    EXPECT_EQ(model->kindBreakdown(), expected);

    // Spoil the breakdown: an equal root is stored silently but computes again.
    model->setKindBreakdown({});
    // Both spies start after the breakdown was emptied, so the single kind signal counted below
    // comes from the recomputation and not from that reset.
    QSignalSpy rootSpy(model.get(), &ExplorerViewModel::diskRootChanged);
    QSignalSpy kindSpy(model.get(), &ExplorerViewModel::kindBreakdownChanged);
    model->setDiskRoot(root);
    EXPECT_EQ(rootSpy.count(), 0);
    settle();
    EXPECT_EQ(model->kindBreakdown(), expected);
    EXPECT_EQ(kindSpy.count(), 1);

    // Two roots one after the other: the first result, though it ends
    // first, is dropped, so observers hear of the newest one only.
    DiskNode other = root;
    other.setChildren(DiskNode::Children{file("/archive.zip", 70)});
    kindSpy.clear();
    {
        // Both roots are assigned within the gate's scope, so the second request is made before
        // settle() lets any result be looked at.
        PoolGate gate(pool);
        // Changes root itself; other was copied beforehand and keeps its archive.
        model->setDiskRoot(root.setChildren(DiskNode::Children{file("/song.txt", 1)}));
        model->setDiskRoot(other);
    }
    settle();
    // A result applied for song.txt would have made this 2, even if the archive's had replaced it
    // afterwards.
    EXPECT_EQ(kindSpy.count(), 1);
    EXPECT_EQ(model->kindBreakdown(), (ExplorerViewModel::KindBreakdown{{FileKind::archive, 70}}));
}
