// One scan of a real folder tree through the real engine, followed by the
// session on the Qt event loop with its real timers.

#include "SessionTestSupport.h"

#include "platform/MountInfo.h"
#include "scan/engine/VolumePlan.h"
#include "services/VolumeCapacity.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

#include <QProcess>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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

namespace {

// Runs `command` and answers whether it exited with 0; what it printed goes
// into `output`.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) return false;
    process.waitForFinished(120'000);
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// df's used space of the file system holding `path`: all blocks minus the
// free ones.
std::int64_t dfUsed(const std::string& path)
{
    struct statvfs figures {};
    if (::statvfs(path.c_str(), &figures) != 0) return -1;
    return static_cast<std::int64_t>((figures.f_blocks - figures.f_bfree) * figures.f_frsize);
}

}  // namespace

// This computer with a separate /home, the commonest Linux layout: "/" is a
// small tmpfs and "/home" a loop-mounted ext4 below it, made in a mount
// namespace of this test's own (the test runs itself again under
// `unshare --mount`). A scan of this computer enters both; the used space
// its hidden space is measured against is both disks' together, so the
// hidden space is what neither map shows, and the map's root with it reads
// the used space the storage card shows.
TEST(RealScan, ThisComputerOnTwoDisksMeasuresHiddenSpaceAgainstBoth)
{
    if (!insidePrivateMounts()) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the administrator";
        const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
        QProcess child;
        child.setProcessEnvironment(oneTestInPrivateMountsEnvironment());
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", {"--mount", "--propagation", "private", self,
                                "--gtest_filter=RealScan.ThisComputerOnTwoDisksMeasuresHiddenSpaceAgainstBoth"});
        if (!child.waitForStarted(10'000)) GTEST_SKIP() << "unshare could not be started";
        ASSERT_TRUE(child.waitForFinished(180'000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (child.exitCode() != 0 && output.contains("unshare:"))
            GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
        if (output.contains("[  SKIPPED ]")) GTEST_SKIP() << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    TempDir dir;
    const std::string root = dir.mkdir("computer");
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=16m") != 0)
        GTEST_SKIP() << "mounting a tmpfs: " << std::strerror(errno);
    const std::string home = root + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    // An ext4 image on a loop device; where loop devices cannot be had, a
    // second tmpfs is the other disk.
    const std::string image = dir.file("home.img");
    {
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
    }
    QString why;
    const bool loop = run("mkfs.ext4", {"-q", "-F", QString::fromStdString(image)}, &why) &&
                      run("mount", {"-o", "loop", QString::fromStdString(image), QString::fromStdString(home)}, &why);
    if (!loop) {
        std::printf("no loop-mounted ext4 (%s); a tmpfs is the second disk\n", why.toStdString().c_str());
        if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "mounting a second disk: " << std::strerror(errno);
    }
    const auto write = [](const std::string& path, std::size_t bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << std::string(bytes, 'x');
    };
    write(root + "/etc/a.conf", 300'000);
    write(root + "/b.txt", 5'000);
    write(home + "/ann/big.bin", 3'000'000);
    write(home + "/ann/doc.txt", 20'000);
    ::sync();

    // The scan of this computer: the root's pass and a graft pass into
    // /home, as the live mount table gives them for "/".
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    ScanEngine::Topology topology;
    topology.wholeComputerPath = root;
    topology.plan = [root, home](const std::string& passRoot) {
        VolumePlan plan;
        plan.targetPath = passRoot;
        struct stat st {};
        if (::stat(passRoot.c_str(), &st) == 0) plan.allowedDevices.insert(static_cast<std::uint64_t>(st.st_dev));
        if (passRoot == root) plan.graftPaths = {home};
        return plan;
    };
    engine->setTopology(topology);
    // The disks the scan covers, found in this namespace's mount table by
    // the rule the application applies to "/".
    const std::vector<std::string> disks =
        VolumeTopology::coveredDisks(root, {home}, platform::MountInfo::current());
    ASSERT_EQ(disks, (std::vector<std::string>{root, home}));
    auto capacity = std::make_shared<VolumeCapacityCache>(
        root, [disks](const std::string&) { return VolumeCapacity::combined(disks); }, 60.0);

    TelemetryLog telemetry;
    ScanSessionEnvironment environment;
    environment.activity = std::make_shared<FakeActivity>();
    environment.telemetry = telemetry.sink();
    environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
    auto monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-live"),
                                                       std::vector<std::string>{});
    ScanSession session(engine, nullptr, monitor, capacity, 10'000'000'000, 3, 30, true, 30s, nullptr,
                        [] { return true; }, environment);
    const ScanTarget thisComputer = ScanTarget::thisMac();
    session.startScan(thisComputer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.stage().is<ScanStage::Scanning>(); }, 60'000));
    ASSERT_TRUE(session.stage().is<ScanStage::Completed>());
    const auto store = session.store(thisComputer);
    ASSERT_TRUE(store);
    EXPECT_EQ(session.summary()->fileCount, 4) << "both disks were scanned";

    (void)session.hiddenSpaceBreakdown(thisComputer, store, root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return capacity->cached().has_value(); }, 10'000));
    const std::optional<HiddenSpaceBreakdown> breakdown = session.hiddenSpaceBreakdown(thisComputer, store, root);
    ASSERT_TRUE(breakdown);

    // Used space is both disks' together; what the scan found is on both.
    const std::int64_t used = dfUsed(root) + dfUsed(home);
    EXPECT_EQ(breakdown->occupiedBytes, used);
    EXPECT_EQ(breakdown->representedBytes, store->rootTotalBytes());
    EXPECT_GT(store->rootTotalBytes(), dfUsed(root)) << "the root's disk alone holds less than the map";
    // So there is hidden space (the ext4 disk's folders and records), and
    // the root with it reads the used space of the two disks, as the storage
    // card does.
    ASSERT_GT(breakdown->hiddenBytes(), 0);
    EXPECT_EQ(breakdown->hiddenBytes(), used - store->rootTotalBytes());
    EXPECT_EQ(capacity->cached()->used, used);

    bool answered = false;
    std::optional<FolderSnapshot> shown;
    session.requestProjection(thisComputer, root, ProjectionBudget::treemap(), [&](std::optional<FolderSnapshot> s) {
        shown = std::move(s);
        answered = true;
        return true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10'000));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(HiddenSpaceBreakdown::sizeWithHiddenSpace(shown->root), used);

    // Measured against the root's disk alone, as before, the map holds more
    // than the disk uses and the hidden space vanished.
    const HiddenSpaceBreakdown rootDiskAlone(VolumeCapacity::read(root)->occupied, store->rootTotalBytes(), 0, 0, 0, 0, 0);
    EXPECT_TRUE(rootDiskAlone.isEmpty());
}
