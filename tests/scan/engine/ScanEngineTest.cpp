#include "scan/engine/ScanEngine.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace brackwyn;
using brackwyn::testing::TempDir;

namespace {

// Short intervals so that a test scan sees periodic events; set before the
// configuration is first read.
const bool kFastIntervals = [] {
    ::setenv("BRACKWYN_PROGRESS_INTERVAL_MS", "10", 1);
    ::setenv("BRACKWYN_PARTIAL_MIN_MS", "50", 1);
    return true;
}();

std::vector<ScanEvent> drain(const ScanStream& stream)
{
    std::vector<ScanEvent> events;
    while (auto e = stream->receive()) events.push_back(std::move(*e));
    return events;
}

}  // namespace

TEST(ScanEngine, EventsComeInOrderAndEndWithASummary)
{
    ASSERT_TRUE(kFastIntervals);
    TempDir dir;
    dir.write("a", std::string(10000, 'a'));
    dir.write("sub/b", std::string(20000, 'b'));
    dir.mkdir("sub/empty");

    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const auto target = ScanTarget::folder(dir.path() + "/");
    const auto stream = engine.scan(target);
    const auto events = drain(stream);

    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(events.front().is<ScanEvent::Started>());
    EXPECT_EQ(events.front().get<ScanEvent::Started>()->target, target);
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto& beforeLast = events[events.size() - 2];
    ASSERT_TRUE(beforeLast.is<ScanEvent::Progress>());
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_TRUE(events[i].is<ScanEvent::Progress>() || events[i].is<ScanEvent::StoreChanged>()) << i;
    }

    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    const auto& finalProgress = beforeLast.get<ScanEvent::Progress>()->progress;
    EXPECT_EQ(finalProgress.filesCount, 2);
    EXPECT_EQ(finalProgress.directoriesCount, 2);
    EXPECT_FALSE(finalProgress.fractionCompleted.has_value());
    ASSERT_TRUE(summary.store);
    EXPECT_TRUE(summary.store->isComplete());
    EXPECT_EQ(summary.store->rootPath(), dir.path());
    EXPECT_EQ(summary.fileCount, 2);
    EXPECT_EQ(summary.directoryCount, 3);  // the root and two folders
    EXPECT_EQ(summary.totalBytes, summary.store->rootTotalBytes());
    EXPECT_GE(summary.totalBytes, 30000);
    EXPECT_EQ(summary.unreadableCount, 0);
    EXPECT_GT(summary.elapsedSeconds, 0.0);
    ASSERT_TRUE(summary.coverage);
    EXPECT_EQ(summary.coverage->measuredBytes, summary.totalBytes);
    EXPECT_EQ(summary.coverage->measuredItemCount, 5);
    EXPECT_TRUE(summary.coverage->isComplete());
    EXPECT_EQ(summary.rootNode.size(), summary.totalBytes);
    EXPECT_EQ(summary.store->inspectTree([](const ScanTree& t) {
        std::int32_t outstanding = 0;
        for (NodeID i = 0; i < t.nodeCount(); ++i) outstanding += t.outstanding(i);
        return outstanding;
    }), 0);
}

TEST(ScanEngine, TheEventIDPredatesChangesMadeDuringTheScan)
{
    TempDir dir;
    dir.write("a", "a");
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const auto events = drain(engine.scan(ScanTarget::folder(dir.path())));
    struct stat st {};
    dir.write("later", "b");
    ASSERT_EQ(::stat(dir.file("later").c_str(), &st), 0);
    const auto id = events.back().get<ScanEvent::Finished>()->summary.eventID;
    const std::uint64_t changed = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + st.st_mtim.tv_nsec;
    EXPECT_LE(id, changed + 10'000'000ULL);  // file times are coarser than the clock
    EXPECT_GT(id, 0u);
}

TEST(ScanEngine, StoreChangedFollowsTheStoreVersion)
{
    TempDir dir;
    for (int i = 0; i < 400; ++i) dir.write("d" + std::to_string(i % 40) + "/e" + std::to_string(i) + "/f", "x");
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    engine.overrideWorkerCount(1);
    auto store = std::make_shared<ScanStore>(ScanTree(1024), 0, "/", false);
    const auto events = drain(engine.scan(ScanTarget::folder(dir.path()), store));
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    std::int64_t lastBytes = 0;
    for (const auto& e : events) {
        if (const auto* changed = e.get<ScanEvent::StoreChanged>()) {
            EXPECT_GE(changed->scannedBytes, lastBytes);  // the ticker only grows
            lastBytes = changed->scannedBytes;
        }
    }
}

TEST(ScanEngine, CancellingEndsTheStreamWithoutASummary)
{
    TempDir dir;
    for (int i = 0; i < 200; ++i) dir.write("d" + std::to_string(i) + "/f", "x");
    auto store = std::make_shared<ScanStore>(ScanTree(1024), 0, "/", false);
    {
        ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
        const auto stream = engine.scan(ScanTarget::folder(dir.path()), store);
        const auto first = stream->receive();
        ASSERT_TRUE(first && first->is<ScanEvent::Started>());
        stream->cancel();
        EXPECT_FALSE(stream->receive().has_value());
    }  // the engine waits for its threads
    // Either the scan had finished before the cancellation or it stopped
    // without marking the store complete; both keep what was merged.
    EXPECT_GE(store->nodeCount(), 1);

    // A consumer that goes away early does not hang the engine.
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    auto stream = engine.scan(ScanTarget::folder(dir.path()));
    stream->cancel();
    stream.reset();
}

TEST(ScanEngine, AnUnreadableTargetFinishesWithTheTargetSkipped)
{
    TempDir dir;
    ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    const auto events = drain(engine.scan(ScanTarget::folder(dir.file("missing"))));
    ASSERT_TRUE(events.back().is<ScanEvent::Finished>());
    const auto& summary = events.back().get<ScanEvent::Finished>()->summary;
    EXPECT_EQ(summary.fileCount, 0);
    EXPECT_EQ(summary.totalBytes, 0);
    // A missing folder is not a permission refusal: nothing is recorded.
    EXPECT_TRUE(summary.coverage->skippedItems.empty());
    EXPECT_FALSE(summary.targetWasSkipped());
}
