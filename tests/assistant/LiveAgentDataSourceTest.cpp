#include "assistant/facts/LiveAgentDataSource.h"

#include "FactsTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brackwyn {
namespace {

using Source = LiveAgentDataSource;
using testing::await;
using testing::FakeWindow;
using testing::TempDir;
using namespace std::chrono_literals;

// Two maps of one tree: This Computer's over the whole folder, and a
// folder map of "shown" inside it.
class DataSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("shown/a.txt", std::string(5000, 'a'));
        // A cache's own file: a document of the person's would never be
        // called safe, whatever the rules say of its folder.
        dir.write("shown/sub/b.cache", std::string(9000, 'b'));
        dir.write("shown/sub/kept.pdf", std::string(3000, 'p'));
        dir.write("other/c.txt", std::string(7000, 'c'));
        dir.write("other/real/d.txt", "d");
        ASSERT_EQ(::symlink(dir.file("other/real").c_str(), dir.file("shown/link").c_str()), 0);
        whole = testing::scanFolder(dir.path());
        folder = testing::scanFolder(dir.file("shown"));
        ASSERT_TRUE(whole && folder);
        shownReport = testing::reportWith({{DevBloatFilter::appCaches, testing::matched(dir.file("shown/sub"), 1)}});
        window.report = shownReport;
        window.volumes = {testing::volumeOf("other", 5), testing::volumeOf("startup", 1'000'000)};
        window.setMaps(ScanTarget::thisMac(), {whole, nullptr, Date(std::chrono::seconds(1'700'000'000))});
        window.displayed = ScanTarget::folder(dir.file("shown"));
        window.setMaps(*window.displayed, {folder, nullptr, std::nullopt});
    }

    Source make(std::function<ItemDetailsStream(const DiskNode&)> reader = nullptr)
    {
        return Source(testing::environmentOf(window, scheduler, std::move(reader)));
    }

    TempDir dir;
    std::shared_ptr<ScanStore> whole;
    std::shared_ptr<ScanStore> folder;
    std::shared_ptr<const HighlightReport> shownReport;
    FakeWindow window;
    platform::ManualScheduler scheduler;
};

TEST_F(DataSource, TheSnapshotTakesTheShownMapElseThisComputers)
{
    const Source source = make();
    // No path: the shown map, with its report and the selected volume.
    auto s = source.snapshot(std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->root, dir.file("shown"));
    EXPECT_EQ(s->report, shownReport);
    EXPECT_EQ(s->diskTotal, 1'000'000);
    EXPECT_EQ(s->scan, (ScanReference{std::nullopt, folder->appliedEventID(), true}));
    EXPECT_EQ(source.snapshot(dir.file("shown/sub/b.cache"))->root, dir.file("shown"));

    // A path outside the shown folder: This Computer's map, without the
    // shown map's labels.
    s = source.snapshot(dir.file("other/c.txt"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->root, dir.path());
    EXPECT_TRUE(s->report->stats().empty());
    EXPECT_EQ(s->scan.scannedAt, Date(std::chrono::seconds(1'700'000'000)));
    EXPECT_FALSE(source.snapshot("/elsewhere/x"));

    // This computer over several disks: a share of the disk is of the disk
    // the item is on, never of the sum, and a folder reached through a
    // bind mount is on the disk that mount shows.
    Volume computer = testing::volumeOf("startup", 1'000'000);
    computer.mountPoint = "/";
    computer.disks = {VolumeDisk{"System", "/", 900'000},
                      VolumeDisk{"Data", dir.file("other"), 100'000}};
    Volume videos = testing::volumeOf("videos", 40'000);
    videos.mountPoint = "/media/videos";
    videos.otherMountPoints = {dir.file("shown/sub")};
    window.volumes = {computer, videos};
    EXPECT_EQ(source.snapshot(dir.file("other/c.txt"))->diskTotal, 100'000);
    EXPECT_EQ(source.snapshot(dir.file("shown/a.txt"))->diskTotal, 900'000);
    EXPECT_EQ(source.snapshot(dir.file("shown/sub/b.cache"))->diskTotal, 40'000);

    // No volume holds the path nor is selected: no disk total.
    window.volumes = {testing::volumeOf("other", 5), testing::volumeOf("startup", 1'000'000)};
    window.currentVolumeId = "gone";
    EXPECT_FALSE(source.snapshot(std::nullopt)->diskTotal);

    // The window's model is gone: no snapshot at all.
    window.gone = true;
    EXPECT_FALSE(source.snapshot(std::nullopt));
}

TEST_F(DataSource, TheFirstScanIsReadWhileItRuns)
{
    // This Computer shown while its first scan runs: the growing map.
    window.maps.clear();
    window.displayed = ScanTarget::thisMac();
    window.setMaps(ScanTarget::thisMac(), {nullptr, folder, std::nullopt});
    const Source source = make();
    auto s = source.snapshot(std::nullopt);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->root, dir.file("shown"));
    EXPECT_FALSE(s->scan.scannedAt);
    EXPECT_EQ(s->report, shownReport);

    // Once a complete map exists it is used, also while a newer scan runs.
    window.setMaps(ScanTarget::thisMac(), {whole, folder, Date(std::chrono::seconds(5))});
    s = source.snapshot(std::nullopt);
    EXPECT_EQ(s->root, dir.path());
    EXPECT_EQ(s->scan.scannedAt, Date(std::chrono::seconds(5)));

    // A target without maps is skipped.
    window.maps.clear();
    window.setMaps(ScanTarget::thisMac(), {nullptr, nullptr, std::nullopt});
    EXPECT_FALSE(source.snapshot(std::nullopt));
}

TEST_F(DataSource, ALaterChangeOfTheMapDoesNotReachASnapshot)
{
    const Source source = make();
    const auto before = source.snapshot(std::nullopt);
    ASSERT_TRUE(before);
    const std::int64_t nodes = before->tree.nodeCount();
    ASSERT_TRUE(folder->removeSubtreeAtPath(dir.file("shown/sub")));
    EXPECT_EQ(before->tree.nodeCount(), nodes);
    EXPECT_TRUE(Source::nodeOf(*before, dir.file("shown/sub/b.cache")));
    EXPECT_FALSE(Source::nodeOf(*source.snapshot(std::nullopt), dir.file("shown/sub/b.cache")));
}

TEST_F(DataSource, ToolsWithoutAScanAndOutsideTheShownMap)
{
    window.gone = true;
    Source source = make();
    const std::string refusal(agentPathRefusal);
    EXPECT_EQ(await(source.listChildren(dir.path(), 8)), refusal);
    EXPECT_EQ(await(source.itemDetails(dir.path())), refusal);
    EXPECT_EQ(await(source.classifyPath(dir.path())), refusal);
    EXPECT_EQ(await(source.findInScan("a", std::nullopt, dir.path(), 8)), refusal);
    EXPECT_EQ(await(source.recentChanges(dir.path(), 30)), refusal);
    const ItemFacts facts = await(source.facts(AgentSubject(dir.file("other/c.txt"), "c.txt", AgentSubject::Kind::file)));
    EXPECT_FALSE(facts.inScan);
    EXPECT_FALSE(facts.scan);

    window.gone = false;
    // In This Computer's map but not in the shown one: tools use the shown
    // map and refuse it.
    EXPECT_EQ(await(source.classifyPath(dir.file("other/c.txt"))), refusal);
    EXPECT_EQ(await(source.listChildren("relative", 8)), refusal);
    // Through a link: refused, though the link's far side is in a map.
    EXPECT_EQ(await(source.classifyPath(dir.file("shown/link/d.txt"))), refusal);
    EXPECT_EQ(await(source.itemDetails(dir.file("shown/link/d.txt"))), refusal);
    EXPECT_EQ(await(source.findInScan("d", std::nullopt, dir.file("shown/link"), 8)),
              "Nothing in " + dir.file("shown/link") + " matches.");

    // Inside the shown map: answers.
    EXPECT_TRUE(await(source.listChildren(dir.file("shown"), 8)).starts_with("Largest in "));
    EXPECT_TRUE(await(source.classifyPath(dir.file("shown/sub/b.cache"))).starts_with("Safe: App Caches"));
    EXPECT_TRUE(await(source.classifyPath(dir.file("shown/sub/kept.pdf"))).starts_with("Review first: App Caches"));
    EXPECT_NE(await(source.findInScan(std::nullopt, 1, dir.file("shown"), 8)).find(" matches in " + dir.file("shown")),
              std::string::npos);
    EXPECT_NE(await(source.recentChanges(dir.file("shown"), 30)).find(" files changed in the last 30 days ("),
              std::string::npos);
    // A file made since the scan, in a folder the scan listed.
    dir.write("shown/new.txt", "n");
    const std::string details = await(source.itemDetails(dir.file("shown/new.txt")));
    EXPECT_TRUE(details.starts_with("ITEM: new.txt (file) \u00B7 ")) << details;
    EXPECT_NE(details.find("NOTE: not in the current scan; facts may be incomplete"), std::string::npos) << details;
}

TEST_F(DataSource, FactsComeFromTheMapThatHoldsTheSubject)
{
    Source source = make();
    // In the shown map: its labels.
    const ItemFacts inside =
        await(source.facts(AgentSubject(dir.file("shown/sub/b.cache"), "b.cache", AgentSubject::Kind::file)));
    EXPECT_TRUE(inside.inScan);
    EXPECT_EQ(inside.label, SafetyLabel::safe);
    EXPECT_EQ(inside.shareOfDisk, double(inside.sizeOnDisk) / 1e6);
    // Outside it: This Computer's map, without labels.
    const ItemFacts outside =
        await(source.facts(AgentSubject(dir.file("other/c.txt"), "c.txt", AgentSubject::Kind::file)));
    EXPECT_TRUE(outside.inScan);
    EXPECT_EQ(outside.label, SafetyLabel::unlabelled);
    EXPECT_TRUE(outside.categories.empty());
    EXPECT_EQ(outside.scan->scannedAt, Date(std::chrono::seconds(1'700'000'000)));
}

TEST_F(DataSource, ANeverFinishingDetailsReadGivesWayAfterTwoSeconds)
{
    std::shared_ptr<platform::Channel<ItemDetails>> stream;
    std::atomic<bool> stopped = false;
    Source source = make([&](const DiskNode& node) {
        EXPECT_EQ(node.path(), dir.file("shown/a.txt"));
        stream = std::make_shared<platform::Channel<ItemDetails>>();
        stream->onTermination([&] { stopped = true; });
        ItemDetails early;
        early.ownerName = "early";
        stream->send(early);  // a first record, but the read never ends
        return stream;
    });
    QFuture<ItemFacts> future =
        source.facts(AgentSubject(dir.file("shown/a.txt"), "a.txt", AgentSubject::Kind::file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream != nullptr; }, 10'000));
    ASSERT_EQ(scheduler.pendingCount(), 1u);
    scheduler.advance(1999ms);
    QTest::qWait(20);
    EXPECT_FALSE(future.isFinished());
    scheduler.advance(1ms);
    const ItemFacts facts = await(future);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(stream->isEnded());
    // Details that did not finish in time count as none.
    EXPECT_FALSE(facts.owner);
    EXPECT_TRUE(facts.inScan);
}

TEST_F(DataSource, AFinishedDetailsReadWinsAndStopsTheClock)
{
    Source source = make([&](const DiskNode& node) {
        auto stream = std::make_shared<platform::Channel<ItemDetails>>();
        EXPECT_TRUE(node.isDirectory());
        EXPECT_TRUE(node.fileCount());
        std::thread([stream] {
            ItemDetails first;
            first.ownerName = "first";
            stream->send(first);
            ItemDetails last = first;
            last.ownerName = "ann";
            last.userAccess = UserAccess::readOnly;
            stream->send(last);
            stream->finish();
        }).detach();
        return stream;
    });
    const ItemFacts facts = await(source.facts(AgentSubject(dir.file("shown"), "shown", AgentSubject::Kind::folder)));
    EXPECT_EQ(facts.owner, "ann");
    EXPECT_EQ(facts.access, "read only");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.pendingCount() == 0; }, 10'000));
}

TEST_F(DataSource, TheNodeTheDetailsReaderIsAskedAbout)
{
    const auto s = testing::snapshotOf(*folder);
    const Date now = Date(std::chrono::seconds(1'800'000'000));
    const DiskNode inTree = Source::makeDetailsNode(
        AgentSubject(dir.file("shown/sub"), "sub", AgentSubject::Kind::folder), &s, now);
    EXPECT_EQ(inTree.id(), dir.file("shown/sub"));
    EXPECT_EQ(inTree.size(), testing::sizeAt(s, dir.file("shown/sub")));
    EXPECT_TRUE(inTree.isDirectory());
    EXPECT_EQ(inTree.fileCount(), 2);
    EXPECT_EQ(inTree.accessedDate(), now);
    const DiskNode missing = Source::makeDetailsNode(
        AgentSubject(dir.file("shown/none.app"), "none.app", AgentSubject::Kind::app), &s, now);
    EXPECT_EQ(missing.size(), 0);
    EXPECT_TRUE(missing.isDirectory());
    EXPECT_EQ(missing.modifiedDate(), now);
    EXPECT_FALSE(missing.fileCount());
    EXPECT_FALSE(Source::makeDetailsNode(AgentSubject("/x", "x", AgentSubject::Kind::file), nullptr, now).isDirectory());
}

}  // namespace
}  // namespace brackwyn
