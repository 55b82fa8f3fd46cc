// One scan of a real folder tree through the real engine, followed by the
// session on the Qt event loop with its real timers.

#include "SessionTestSupport.h"

#include "support/TempDir.h"

using namespace brackwyn;
using namespace brackwyn::testing;

TEST(RealScan, AFolderScanEndsCompletedWithAnIndexThatAnswers)
{
    TempDir dir;
    dir.write("docs/quarterly-report.pdf", std::string(10'000, 'r'));
    dir.write("docs/notes.txt", "notes");
    dir.write("media/holiday.jpg", std::string(50'000, 'j'));
    for (int i = 0; i < 40; ++i) dir.write("many/file" + std::to_string(i) + ".dat", "x");

    TelemetryLog telemetry;
    auto activity = std::make_shared<FakeActivity>();
    ScanSessionEnvironment environment;
    environment.activity = activity;
    environment.telemetry = telemetry.sink();
    // The machine's own memory pressure is not this test's input: on a
    // loaded machine it is reported every few seconds, and each report
    // lets the index go (by design), which made the wait for the index
    // below depend on what else the machine was doing.
    auto pressure = std::make_shared<platform::SimulatedMemoryPressure>();
    environment.memoryPressure = pressure;
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-live"),
                                                       std::vector<std::string>{});
    ScanSession session(engine, nullptr, monitor, nullptr, 10'000'000'000, 3, 30, true, 30s, nullptr,
                        [] { return true; }, environment);
    std::vector<TargetDataChange> changes;
    session.setOnDataChanged([&](const ScanTarget&, TargetDataChange c) { changes.push_back(c); });

    const ScanTarget target = ScanTarget::folder(dir.path());
    session.startScan(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.stage().is<ScanStage::Scanning>(); }, 60'000));
    ASSERT_TRUE(session.stage().is<ScanStage::Completed>()) << (session.stage().is<ScanStage::Failed>()
                                                                     ? session.stage().get<ScanStage::Failed>()->message
                                                                     : "idle");
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), TargetDataChange::completed);
    ASSERT_TRUE(session.summary());
    EXPECT_EQ(session.summary()->fileCount, 43);
    const auto store = session.store(target);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->isComplete());
    EXPECT_EQ(store->appliedEventID(), session.summary()->eventID);
    EXPECT_EQ(session.previewPhase(target), PreviewPhase::complete);
    EXPECT_TRUE(session.runningTargets().empty());
    EXPECT_TRUE(activity->allEndedOnce());

    ASSERT_TRUE(QTest::qWaitFor([&] { return session.searchIndex() != nullptr; }, 60'000));
    EXPECT_FALSE(session.isIndexing());
    const auto answer = answerOf(session, "quarterly");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->files.size(), 1u);
    EXPECT_EQ(answer->files[0].name(), "quarterly-report.pdf");
    EXPECT_EQ(answer->files[0].directory(), dir.path() + "/docs");
    EXPECT_FALSE(answer->isScanInProgress);
    EXPECT_TRUE(answer->isComplete);

    // Memory pressure lets the index go with the map still shown; the
    // search asking for it (the overlay opening) builds it again at once.
    pressure->simulate(platform::MemoryPressureSource::Level::warning);
    ASSERT_EQ(session.searchIndex(), nullptr);
    EXPECT_FALSE(session.isIndexing());
    EXPECT_TRUE(session.isReady());
    EXPECT_EQ(session.indexedCount(), 43);
    session.prepareIndex();
    EXPECT_TRUE(session.isIndexing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.searchIndex() != nullptr; }, 60'000));
    const auto again = answerOf(session, "holiday");
    ASSERT_TRUE(again);
    ASSERT_EQ(again->files.size(), 1u);
    EXPECT_EQ(again->files[0].name(), "holiday.jpg");
}
