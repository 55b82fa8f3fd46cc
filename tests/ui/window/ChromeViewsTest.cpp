// The main window's chrome on the real models: an explorer over a real
// session (the real scan engine on temporary folders, or the scripted one
// where a scan must stay running), the real Collector.

#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerTestSupport.h"
#include "platform/PathText.h"
#include "scan/engine/ScanCoverage.h"
#include "scan/engine/ScanEngine.h"
#include "support/ChildProcess.h"
#include "support/LayoutAudit.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/nodes/NodeActions.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/ExplorerStatusBar.h"
#include "ui/window/ExplorerToolbar.h"
#include "ui/sheets/UnreadableFoldersBanner.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/window/ScanBanners.h"
#include "ui/window/SearchFiltersPopoverView.h"
#include "ui/settings/PermissionsSettingsTab.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

class ChromeTest : public ExplorerTest {
protected:
    ChromeTest() { host.resize(1000, 300); }

    // A scan of `target` on the scripted engine that stays running.
    const FakeScanService::Run& startScripted(const ScanTarget& target)
    {
        session->startScan(target);
        settle();
        return fake->last();
    }

    void useScriptedEngine(std::int64_t livePreviewBytes = 10'000'000'000)
    {
        fake = std::make_shared<FakeScanService>();
        makeSession(fake, livePreviewBytes);
    }

    // The toolbar in a shown window, where its popover can open.
    ExplorerToolbar* shownToolbar()
    {
        auto* toolbar = new ExplorerToolbar(*model, 0, &window);
        window.addToolBar(toolbar);
        window.resize(1200, 500);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return toolbar;
    }

    // Where the banners sit: they hide themselves inside it.
    QWidget host;
    QMainWindow window;
    std::shared_ptr<FakeScanService> fake;
};

TargetState stateWith(bool complete, PreviewPhase phase)
{
    TargetState state(ScanTarget::folder("/data/a"), Date());
    if (complete) state.completeStore = std::make_shared<ScanStore>(ScanTree(16), 0, "/data/a", true);
    state.previewPhase = phase;
    return state;
}

}  // namespace

// --- Scan progress header -------------------------------------------------------

TEST(ScanProgressHeader, TheNoteFollowsTheFirstRuleThatHolds)
{
    const std::vector<ScanTarget> running{ScanTarget::folder("/data/a")};
    const TargetState complete = stateWith(true, PreviewPhase::background);
    const TargetState growing = stateWith(false, PreviewPhase::background);
    const TargetState preview = stateWith(false, PreviewPhase::preview);
    const QString stalled = QString::fromUtf8("Waiting for the file system \u2014 a folder is slow to answer.");

    struct Row {
        bool stalled;
        bool anyRunning;
        const TargetState* state;
        std::optional<QString> note;
    };
    const Row rows[] = {
        // Stalled wins over everything, even with nothing running.
        {true, true, &complete, stalled},
        {true, false, nullptr, stalled},
        // Nothing running: no note, whatever the target's state.
        {false, false, &complete, std::nullopt},
        {false, true, &complete, ScanProgressHeader::rescanningNote()},
        {false, true, &growing, ScanProgressHeader::previewNote()},
        {false, true, &preview, std::nullopt},
        {false, true, nullptr, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScanProgressHeader::note(row.stalled, row.anyRunning ? running : std::vector<ScanTarget>{}, row.state),
                  row.note);
    EXPECT_EQ(ScanProgressHeader::rescanningNote(),
              QString::fromUtf8(
                  "Showing your last complete scan \u00b7 rescanning - the map updates when the scan finishes."));
    EXPECT_EQ(ScanProgressHeader::previewNote(),
              QString::fromUtf8("Preview \u2014 scanning continues \u00b7 the map updates when the scan finishes."));
}

TEST_F(ChromeTest, TheHeaderShowsTheRunningScan)
{
    useScriptedEngine();
    make();
    int toggles = 0, cancels = 0;
    auto* header = new ScanProgressHeader(*session, false, [&] { ++toggles; }, [&] { ++cancels; }, &host,
                                          {[] { return std::optional<std::string>("/data"); }});
    host.show();
    ScanProgressView* card = header->card();
    EXPECT_EQ(card->itemsLabel()->text(), "0 items");

    const ScanTarget target = ScanTarget::folder("/data/a");
    const FakeScanService::Run& run = startScripted(target);
    run.progress(10, 2, 1.0);
    settle();
    EXPECT_EQ(card->itemsLabel()->text(), "12 items");
    // A first scan still in its live preview: no note.
    EXPECT_EQ(card->noteLabel(), nullptr);

    session->progressModel().setIsStalled(true);
    ASSERT_NE(card->noteLabel(), nullptr);
    EXPECT_EQ(card->noteLabel()->text(), ScanProgressHeader::stalledNote());
    session->progressModel().setIsStalled(false);
    EXPECT_EQ(card->noteLabel(), nullptr);

    // The collapse flag and both actions are the caller's.
    header->setIsCollapsed(true);
    EXPECT_TRUE(card->inputs().isCollapsed);
    QTest::mouseClick(card->toggle(), Qt::LeftButton);
    QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(cancels, 1);

    // A rescan of a target with a complete map says the map on screen is
    // the last one.
    run.finish();
    settle();
    EXPECT_EQ(card->inputs().note, std::nullopt);
    startScripted(target);
    EXPECT_EQ(card->inputs().note, ScanProgressHeader::rescanningNote());
}

TEST_F(ChromeTest, TheHeaderSaysWhenThePreviewStoppedRefreshing)
{
    // The live preview ends beyond 1,000 bytes.
    useScriptedEngine(1000);
    make();
    ScanProgressHeader header(*session, false, [] {}, [] {});
    const FakeScanService::Run& run = startScripted(ScanTarget::folder("/data/b"));
    run.storeChanged(500);
    settle();
    EXPECT_EQ(header.card()->inputs().note, std::nullopt);
    run.storeChanged(5000);
    settle();
    ASSERT_EQ(session->previewPhase(ScanTarget::folder("/data/b")), PreviewPhase::background);
    EXPECT_EQ(header.card()->inputs().note, ScanProgressHeader::previewNote());
}

// --- Needs-scan banner ------------------------------------------------------------

TEST_F(ChromeTest, TheNeedsScanBanner)
{
    useScriptedEngine();
    make();
    std::vector<ScanTarget> asked;
    auto* banner = new NeedsScanBanner(*session, [&](const ScanTarget& t) { asked.push_back(t); }, &host);
    host.show();
    EXPECT_FALSE(banner->isPresent());
    EXPECT_FALSE(banner->isVisible());

    const ScanTarget target = ScanTarget::folder("/data/projects");
    session->markOutOfDate(std::string("The folder changed while Brackwyn was closed."), target, true, Date());
    ASSERT_TRUE(banner->isPresent());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "A scan is needed for projects.");
    EXPECT_EQ(banner->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(banner->reasonLabel()->isVisible());
    EXPECT_EQ(banner->reasonLabel()->fullText(), "The folder changed while Brackwyn was closed.");
    EXPECT_EQ(banner->reasonLabel()->maxLines(), 2);
    EXPECT_EQ(banner->scanNowButton()->objectName(), "needsScan.scanNow");
    EXPECT_EQ(banner->notNowButton()->toolTip(), "Hide this until something else needs a rescan");

    // "Scan Now" asks for the banner's target and leaves the notice to the
    // scan.
    QTest::mouseClick(banner->scanNowButton(), Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<ScanTarget>{target});
    EXPECT_TRUE(session->needsUserScan());

    // Empty while that target scans.
    const FakeScanService::Run& run = startScripted(target);
    EXPECT_FALSE(banner->isVisible());
    run.finish();
    settle();

    // A target with a complete map may be out of date; no reason, one line.
    session->markOutOfDate(std::nullopt, target, true, Date());
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "The map for projects may be out of date.");
    EXPECT_FALSE(banner->reasonLabel()->isVisible());

    // "Not Now" hides it until the session raises a new notice.
    QTest::mouseClick(banner->notNowButton(), Qt::LeftButton);
    EXPECT_FALSE(session->needsUserScan());
    EXPECT_FALSE(banner->isVisible());
    session->markOutOfDate(std::nullopt, ScanTarget::thisMac(), true, Date());
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->titleLabel()->text(), "A scan is needed for This Computer.");
}

// --- the unreadable-folders banner's container ---------------------------------------------

namespace {

// The coverage of a real scan of `folder` run as "nobody" in a child, as
// the engine records it; nothing when the child could not run.
std::optional<ScanCoverage> coverageScannedAsNobody(const std::string& folder)
{
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    const ChildResult result = runInChild(
        [&]() -> std::string {
            ::close(pipe[0]);
            ScanEngine engine(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
            const ScanStream stream = engine.scan(ScanTarget::folder(folder));
            std::optional<ScanSummary> summary;
            while (auto event = stream->receive())
                if (const auto* finished = event->get<ScanEvent::Finished>()) summary = finished->summary;
            if (!summary || !summary->coverage) return "no summary";
            const QByteArray json = QJsonDocument(CoverageCoding::encode(*summary->coverage)).toJson();
            if (::write(pipe[1], json.constData(), static_cast<std::size_t>(json.size())) != json.size())
                return "short write";
            return {};
        },
        true);
    ::close(pipe[1]);
    QByteArray json;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) json.append(buffer, n);
    ::close(pipe[0]);
    if (!result.ran || result.exitCode != 0) return std::nullopt;
    return CoverageCoding::decodeCoverage(QJsonDocument::fromJson(json).object());
}

}  // namespace

TEST_F(ChromeTest, TheBannerCountsTheFoldersARealScanCouldNotRead)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to give up root to meet a refusal";
    // Two folders of root that nobody may read, one it may.
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    tree.write("private/secret", std::string(4096, 's'));
    tree.write("system/cache/blob", std::string(4096, 'b'));
    tree.write("open/readme", "r");
    ASSERT_EQ(::chmod(tree.file("private").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(tree.file("system").c_str(), 0700), 0);
    const std::optional<ScanCoverage> coverage = coverageScannedAsNobody(tree.path());
    if (!coverage) GTEST_SKIP() << "no child could scan as nobody";
    ASSERT_EQ(coverage->skippedItems.size(), 2u);
    for (const SkippedItem& item : coverage->skippedItems)
        EXPECT_EQ(item.reason, PermissionDenialReason::posixDenied) << item.path;

    useScriptedEngine();
    make();
    int shown = 0;
    auto* container = new UnreadableBannerContainer(*model, &host, [&] { ++shown; });
    host.show();
    EXPECT_FALSE(container->bannerInputs().has_value());
    EXPECT_FALSE(container->isVisible());

    const ScanTarget target = ScanTarget::folder(tree.path());
    completeWithCoverage(*fake, target, *coverage);
    model->selectTarget(target, tree.path());
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::denied);
    const auto inputs = container->bannerInputs();
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->count, 2);
    EXPECT_TRUE(container->isVisible());
    UnreadableFoldersBanner* banner = container->banner();
    EXPECT_EQ(banner->objectName(), "banner.unreadable");
    EXPECT_EQ(banner->messageLabel()->text(), "2 folders couldn't be read with your account's permissions.");
    EXPECT_EQ(banner->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->showButton()->text(), QString::fromUtf8("Show Folders\u2026"));
    banner->showButton()->click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(container->isVisible());  // the list alone does not hide it

    // Dismissed for the run: it stays hidden whatever the map shows next.
    banner->dismissButton()->click();
    EXPECT_TRUE(model->isFullDiskAccessBannerDismissed());
    EXPECT_FALSE(container->bannerInputs().has_value());
    EXPECT_FALSE(container->isVisible());
    model->selectTarget(target, tree.path());
    EXPECT_FALSE(container->isVisible());

    // A new explorer (the next run) shows it again; without an action of
    // its own the container asks the explorer for the folders' sheet.
    delete container;
    model.reset();
    make();
    container = new UnreadableBannerContainer(*model, &host);
    model->selectTarget(target, tree.path());
    EXPECT_TRUE(container->isVisible());
    container->banner()->showButton()->click();
    EXPECT_TRUE(model->showFullDiskAccessSheet());

    // A map on display that read everything hides it.
    const ScanTarget clean = ScanTarget::folder(tree.file("open"));
    completeWithCoverage(*fake, clean, ScanCoverage{});
    model->selectTarget(clean, clean.path());
    EXPECT_FALSE(container->isVisible());
}

TEST(UnreadableFoldersBanner, TheCountIsGroupedAndAgreesWithTheVerb)
{
    const std::vector<std::pair<std::int64_t, QString>> cases{
        {1, "1 folder couldn't be read with your account's permissions."},
        {0, "0 folders couldn't be read with your account's permissions."},
        {2, "2 folders couldn't be read with your account's permissions."},
        {1204, "1,204 folders couldn't be read with your account's permissions."},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(UnreadableFoldersBanner::message(count), text) << count;
    int dismissed = 0;
    UnreadableFoldersBanner banner(3, {}, [&] { ++dismissed; });
    EXPECT_EQ(banner.dismissButton()->toolTip().contains("Hide this until Brackwyn is opened again"), true);
    banner.showButton()->click();  // no action given: nothing happens
    banner.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ChromeTest, WithoutAMapThatSkippedFoldersTheContainerStaysEmpty)
{
    make();
    UnreadableBannerContainer container(*model);
    EXPECT_EQ(model->fullDiskAccessStatus(), PermissionStatus::granted);
    EXPECT_FALSE(container.bannerInputs().has_value());
}

// --- Explorer status bar -------------------------------------------------------------

TEST_F(ChromeTest, TheStatusBarFollowsTheExplorer)
{
    tree.write("docs/a.txt", std::string(5000, 'a'));
    tree.write("docs/sub/b.txt", "b");
    tree.write("c.txt", "c");
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);
    model->selectTarget(target, tree.path());
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    Volume disk = volume("mac", VolumeRole::startup);
    disk.availableCapacity = 2'000'000'000;
    model->setVolumes({disk});
    model->setCurrentVolumeId("mac");

    const DiskNode root = model->canvasRoot();
    auto* status = new ExplorerStatusBar(*model, root, &host);
    host.show();
    StatusBarView* bar = status->bar();
    const std::string folderName = platform::PathText::lastPathComponent(tree.path());
    ASSERT_EQ(bar->segments().size(), 1u);
    EXPECT_EQ(bar->segments()[0]->text(), QString::fromStdString(folderName));
    EXPECT_EQ(bar->inputs().usedBytes, root.size());
    EXPECT_EQ(bar->inputs().availableBytes, 2'000'000'000);
    EXPECT_EQ(bar->inputs().itemCount, root.totalFileCount());
    EXPECT_EQ(bar->inputs().itemCount, 3);
    EXPECT_EQ(bar->itemCountLabel()->text(), "3 items");
    EXPECT_TRUE(bar->inputs().sizeIsKnown);
    EXPECT_EQ(bar->unreadableLabel(), nullptr);

    // Into a folder and back by its first segment.
    const DiskNode* docs = nullptr;
    for (const DiskNode& child : *root.children())
        if (child.name() == "docs") docs = &child;
    ASSERT_NE(docs, nullptr);
    model->open(*docs);
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    status->setRoot(model->canvasRoot());
    ASSERT_EQ(bar->segments().size(), 2u);
    EXPECT_EQ(bar->segments()[1]->text(), "docs");
    EXPECT_EQ(bar->inputs().itemCount, 2);
    QTest::mouseClick(bar->segments()[0], Qt::LeftButton);
    EXPECT_EQ(model->currentPath(), tree.path());
    ASSERT_TRUE(waitFor([&] { return model->loadState() == FolderLoadState::ready; }));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar->segments().size(), 1u);

    // No volume with the window's identifier: nothing available.
    model->setCurrentVolumeId("elsewhere");
    EXPECT_EQ(bar->inputs().availableBytes, 0);
}

TEST_F(ChromeTest, TheStatusBarCountsSnapshotsUnderTheirLens)
{
    // The disk's listing is still under way (the test never answers it):
    // the bar speaks of snapshots, and says nothing of their count or
    // sizes yet. The system's own listing would answer on its own thread,
    // sooner or later than the bar is built.
    make(std::make_shared<ScriptedSnapshots>());
    model->setActiveLens(SmartLens::snapshots);
    settle();
    ASSERT_EQ(model->snapshotLensState(), SnapshotLensState::loading);
    const DiskNode root = model->canvasRoot();
    ExplorerStatusBar status(*model, root);
    EXPECT_EQ(status.bar()->inputs().itemCount, std::nullopt);
    EXPECT_EQ(status.bar()->inputs().itemCountLabel, "snapshots");
    EXPECT_TRUE(status.bar()->itemCountLabel()->text().isEmpty());
    EXPECT_TRUE(status.bar()->spaceLabel()->text().isEmpty());

    // A stored file count is taken as it stands.
    DiskNode counted = DiskNode::item("/data/x", "x");
    counted.setIsDirectory(true).setFileCount(41);
    model->setActiveLens(SmartLens::all);
    status.setRoot(counted);
    EXPECT_EQ(status.bar()->inputs().itemCount, 41);
    EXPECT_EQ(status.bar()->inputs().itemCountLabel, "items");
}

TEST_F(ChromeTest, TheStatusBarCountsUnreadableFoldersOfTheDisplayedTarget)
{
    useScriptedEngine();
    make();
    const ScanTarget target = ScanTarget::folder("/data/a");
    model->selectTarget(target, "/data/a");
    ExplorerStatusBar status(*model, model->canvasRoot());
    const FakeScanService::Run& run = startScripted(target);
    run.progress(10, 2, 1.0, 3);
    settle();
    EXPECT_EQ(status.bar()->inputs().unreadableCount, 3);
    ASSERT_NE(status.bar()->unreadableLabel(), nullptr);
    EXPECT_EQ(status.bar()->unreadableLabel()->text(), QString::fromUtf8("\u00b7 3 unreadable"));
}

// The banner, the status bar and the Permissions tab show one count of the
// folders this account may not read: the map's as it holds them now. Not
// the scan's own tally, which counts a folder the file system failed to
// list too, nor the list the scan kept once the map has changed since.
TEST_F(ChromeTest, TheBannerTheStatusBarAndThePermissionsTabShowOneCount)
{
    useScriptedEngine();
    make();
    const ScanTarget target = ScanTarget::folder(tree.path());
    model->selectTarget(target, tree.path());
    auto* banner = new UnreadableBannerContainer(*model, &host, [] {});
    PermissionsSettingsTab permissions(PermissionsService{}, defaults, nullptr, {model.get(), std::nullopt, {}});
    const auto shown = [&] {
        const auto inputs = banner->bannerInputs();
        return std::vector<std::int64_t>{inputs ? inputs->count : -1,
                                         ExplorerStatusBar::inputsFor(*model, model->canvasRoot()).unreadableCount,
                                         permissions.unreadableCount()};
    };
    const auto explanation = [&] {
        auto* label = permissions.findChild<QLabel*>("settings.permissions.explanation.fullDiskAccess");
        return label ? label->text() : QString();
    };
    const auto finish = [&](std::int64_t tally, std::optional<std::int64_t> refused) {
        session->startScan(target);
        settle();
        ScanSummary summary = fake->last().finish();
        summary.unreadableCount = tally;
        summary.refusedCount = refused;
        summary.coverage = ScanCoverage{};
        summary.coverage->skippedItems = {
            SkippedItem{tree.file("a"), PermissionDenialReason::posixDenied, Date()},
            SkippedItem{tree.file("b"), PermissionDenialReason::posixDenied, Date()},
            SkippedItem{tree.file("c"), PermissionDenialReason::readFailed, Date()}};
        session->startScan(target);
        fake->last().stream->send(ScanEvent{ScanEvent::Finished{summary}});
        fake->last().stream->finish();
        settle();
    };

    // Three folders unread: two refused, one the file system failed to list.
    finish(3, 2);
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_TRUE(explanation().startsWith("The last scan couldn't read 2 folders")) << explanation().toStdString();
    // The map took in a change: one refused folder is gone, the list the
    // scan kept still names it.
    finish(3, 1);
    EXPECT_EQ(shown(), (std::vector<std::int64_t>{1, 1, 1}));
    EXPECT_TRUE(explanation().startsWith("The last scan couldn't read 1 folder ")) << explanation().toStdString();
}

// The status bar's used space is the storage card's wherever both speak of
// the whole disk: before any map (with nothing counted) and at the root of
// this computer's map. Inside it, or with a lens on, it is what the canvas
// shows.
TEST_F(ChromeTest, TheStatusBarsUsedSpaceIsTheStorageCardsForTheWholeDisk)
{
    useScriptedEngine();
    Volume disk = volume("startup", VolumeRole::startup, 61'370'000'000);
    disk.availableCapacity = 2'000'000'000;
    volumes->current = {disk};
    make();
    model->setVolumes({disk});
    model->setCurrentVolumeId("startup");
    const ScanTarget computer = ScanTarget::thisMac();
    model->selectTarget(computer, "/");
    const auto inputs = [&] { return ExplorerStatusBar::inputsFor(*model, model->canvasRoot()); };
    ExplorerStatusBar status(*model, model->canvasRoot());
    EXPECT_EQ(inputs().usedBytes, 61'370'000'000);
    EXPECT_FALSE(inputs().itemCount.has_value());
    EXPECT_EQ(status.bar()->spaceLabel()->text(), QString::fromUtf8("61.37 GB used \u00b7 2 GB available"));
    EXPECT_TRUE(status.bar()->itemCountLabel()->text().isEmpty());

    session->startScan(computer);
    settle();
    fake->last().finish(1, 4096);
    settle();
    ASSERT_TRUE(waitFor([&] { return model->hasCompleteMap() && model->loadState() == FolderLoadState::ready; }));
    EXPECT_EQ(inputs().usedBytes, 61'370'000'000);
    EXPECT_EQ(inputs().itemCount, 1);

    // A lens: what the canvas shows.
    model->setActiveLens(SmartLens::large);
    settle();
    EXPECT_EQ(inputs().usedBytes, model->canvasRoot().size());
    // Without a volume list there is no figure before any map.
    model->setActiveLens(SmartLens::all);
    volumes->current.clear();
    model->setVolumes({});
    model->selectTarget(ScanTarget::folder(tree.path()), tree.path());
    EXPECT_FALSE(inputs().usedBytes.has_value());
}

// The status bar's free space is that of the disk holding the folder on
// screen, whichever volume the window selected, and it names that disk
// where it is not the computer's own. The sidebar's storage card, whose
// kinds count the folder on screen, names and measures the same disk (it
// read "File System … of 61.37 GB" above a second disk's kinds). A folder
// reached through a bind mount is on the disk the mount shows, and where
// this computer spans several disks the free space is never their sum.
TEST_F(ChromeTest, TheStatusBarsFreeSpaceIsTheOpenFoldersDisks)
{
    useScriptedEngine();
    // This computer over two disks, the root's and the home's (nearly
    // full): its used space is both disks', its free space no one's.
    const std::string homeDisk = tree.mkdir("home");
    Volume system = volume("startup", VolumeRole::startup, 61'370'000'000);
    system.name = "This Computer";
    system.mountPoint = "/";
    system.availableCapacity = 3'490'000'000;
    system.disks = {{"File System", "/", 50'000'000'000, 40'000'000'000, 2'000'000'000, 0, false},
                    {"Home", homeDisk, 23'000'000'000, 21'370'000'000, 1'490'000'000, 0, true}};
    Volume data = volume("data", VolumeRole::internalDisk, 5'000'000'000);
    data.name = "Data";
    data.mountPoint = tree.mkdir("data");
    data.availableCapacity = 700'000'000;
    const std::string photos = tree.mkdir("data/photos");
    // The data disk's videos mounted again in the home (a bind mount).
    const std::string videos = tree.mkdir("home/Videos");
    data.otherMountPoints = {videos};
    volumes->current = {system, data};
    make();
    model->setVolumes({system, data});
    model->setCurrentVolumeId("startup");
    struct Row {
        const char* what;
        ScanTarget target;
        std::string path;
        QString space;
        QString card;  // the storage card's volume
    };
    const Row rows[] = {
        {"this computer", ScanTarget::thisMac(), "/", QString::fromUtf8("61.37 GB used \u00b7 2 GB available"),
         "This Computer"},
        {"a folder on the home's disk", ScanTarget::folder(homeDisk), homeDisk,
         QString::fromUtf8("21.37 GB used \u00b7 1.49 GB available"), "Home"},
        {"a folder reached through a bind mount", ScanTarget::folder(videos), videos,
         QString::fromUtf8("5 GB used \u00b7 700 MB available on Data"), "Data"},
        {"a folder on the second disk", ScanTarget::folder(photos), photos,
         QString::fromUtf8("5 GB used \u00b7 700 MB available on Data"), "Data"},
        {"the second disk's own folder", ScanTarget::folder(data.mountPoint), data.mountPoint,
         QString::fromUtf8("5 GB used \u00b7 700 MB available on Data"), "Data"},
        {"a folder on the computer's disk", ScanTarget::folder(tree.path()), tree.path(),
         QString::fromUtf8("40 GB used \u00b7 2 GB available"), "File System"},
    };
    SidebarView sidebar(*model, NodeActions::inert(), [] {}, SidebarView::Environment{&scheduler, home});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        model->selectTarget(row.target, row.path);
        ExplorerStatusBar status(*model, model->canvasRoot());
        EXPECT_EQ(status.bar()->spaceLabel()->text().toStdString(), row.space.toStdString());
        settle();
        auto* name = qobject_cast<LineLimitedLabel*>(sidebar.storage()->volumeLabel());
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->fullText(), row.card);
        // Over several disks the card lists each, the home's first.
        const auto& disks = sidebar.storage()->shownDiskRows();
        EXPECT_EQ(disks.size(), row.target == ScanTarget::thisMac() ? 2u : 0u);
        if (!disks.empty()) EXPECT_EQ(disks.front().name, "Home");
    }
}

namespace {

SnapshotListing unlisted(SnapshotListing::Why why, std::string fileSystem)
{
    SnapshotListing listing;
    listing.why = why;
    listing.fileSystem = std::move(fileSystem);
    return listing;
}

DiskNode snapshot(const std::string& name, std::optional<std::int64_t> bytes)
{
    DiskNode node("snapshot:" + name, name, name);
    node.setSize(bytes.value_or(0)).setSizeIsKnown(bytes.has_value()).setCategory(StorageCategory::system);
    return node;
}

}  // namespace

// The snapshots lens says what the disk's file system told: why there is
// no listing, offering to ask again only where asking again can differ;
// the snapshots with their sizes where the file system counts them; and
// that a listing is partial where this account sees only some.
TEST_F(ChromeTest, TheSnapshotsLensSaysWhatTheFileSystemTold)
{
    makeSession();
    auto held = std::make_shared<ScriptedSnapshots>();
    make(held);
    // A map on display: without one the canvas asks for a scan first.
    tree.write("a.txt", "a");
    const ScanTarget folder = ScanTarget::folder(tree.path());
    scanAndWait(folder);
    model->selectTarget(folder, tree.path());
    auto* canvas = new ExplorerCanvasContent(*model, [] { return NodeActions::inert(); }, [] {}, &host);
    host.show();
    SnapshotListing partialNone = SnapshotListing::available({});
    partialNone.partial = true;
    SnapshotListing sized = SnapshotListing::available({snapshot("/.snapshots/1/snapshot", 1'000'000)});
    sized.fileSystem = "btrfs";
    SnapshotListing unsized = SnapshotListing::available({snapshot("/.snapshots/1/snapshot", std::nullopt)});
    unsized.partial = true;
    struct Case {
        const char* what;
        SnapshotListing listing;
        const char* view;
        QString text;  // the description, or the listing's heading
        bool tryAgain;
        // The status bar's figures: the start of its space text (empty:
        // none; "folder": the folder's own, as without the lens) and its
        // count (empty: none).
        QString space;
        QString count;
    };
    const Case cases[] = {
        {"ext4", unlisted(SnapshotListing::Why::keepsNone, "ext4"), "explorer.snapshots.notKept",
         "This disk's file system, ext4, doesn't keep snapshots.", false, "folder", "1 item"},
        {"a network disk", unlisted(SnapshotListing::Why::notListable, "nfs4"), "explorer.snapshots.notListable",
         "Brackwyn can't tell whether this disk's file system, nfs4, keeps snapshots.", false, "folder", "1 item"},
        {"a listing that failed", unlisted(SnapshotListing::Why::failed, "btrfs"), "explorer.snapshots.unavailable",
         "The file system didn't return a valid snapshot listing. Brackwyn can't tell whether snapshots are present.",
         true, "folder", "1 item"},
        {"none within reach", partialNone, "explorer.snapshots.none",
         "None were found where your account can look on this disk. Listing all of its snapshots needs the "
         "administrator.",
         false, "", "0 snapshots"},
        {"sizes counted", sized, "explorer.snapshots.listing", "Each size is the space the snapshot alone holds",
         false, "1 MB used", "1 snapshot"},
        {"no sizes, partial", unsized, "explorer.snapshots.listing",
         "Snapshot sizes aren't reported by the file system", false, "Individual sizes unavailable", "1 snapshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held->answer = c.listing;
        model->setActiveLens(SmartLens::snapshots);
        ASSERT_TRUE(waitFor([&] {
            settle();
            auto* view = canvas->findChild<QWidget*>(c.view);
            return view && view->isVisible();
        }));
        auto* view = canvas->findChild<QWidget*>(c.view);
        if (auto* unavailable = qobject_cast<ContentUnavailableView*>(view)) {
            EXPECT_EQ(unavailable->descriptionLabel()->text(), c.text);
            EXPECT_EQ(unavailable->actionButton() != nullptr, c.tryAgain);
        } else {
            EXPECT_EQ(view->findChild<QLabel*>("snapshotsHeading")->text(), c.text);
            const QString note = view->findChild<QLabel*>("snapshotsNote")->text();
            EXPECT_EQ(note.contains("Only the snapshots within your account's reach are listed"), c.listing.partial);
            const auto sizes = view->findChildren<QLabel*>("snapshotSize");
            EXPECT_EQ(sizes.size(), c.listing.nodes->front().sizeIsKnown() ? 1 : 0);
            if (!sizes.isEmpty()) {
                EXPECT_EQ(sizes.front()->text(), "1 MB");
            }
        }
        // The status bar counts the snapshots listed and gives their sizes
        // only when the file system told them; of none listed, no size.
        // Where the file system lists none (ext4), the bar keeps the
        // folder's own figures and count, its free space with them (it once
        // lost them all).
        const StatusBarView bar(ExplorerStatusBar::inputsFor(*model, model->canvasRoot()));
        EXPECT_EQ(bar.itemCountLabel()->text(), c.count);
        if (c.space == "folder") {
            EXPECT_EQ(bar.spaceLabel()->text(),
                      StatusBarView::spaceText(true, model->currentFolderNode().size(),
                                               model->openFolderVolume() ? model->openFolderVolume()->availableCapacity : 0,
                                               {}));
            EXPECT_TRUE(bar.spaceLabel()->text().contains(QStringLiteral(" available"))) << bar.spaceLabel()->text().toStdString();
        } else if (c.space.isEmpty()) {
            EXPECT_TRUE(bar.spaceLabel()->text().isEmpty()) << bar.spaceLabel()->text().toStdString();
        } else {
            EXPECT_TRUE(bar.spaceLabel()->text().startsWith(c.space)) << bar.spaceLabel()->text().toStdString();
        }
    }
}

// The width of the path's first crumb, its symbol and name.
int firstCrumb(StatusBarView& bar)
{
    return bar.breadcrumb()->widget()->layout()->itemAt(0)->widget()->sizeHint().width();
}

// The width of the path's last crumb, the folder on screen, which the path
// shows whole or not at all.
int lastCrumb(StatusBarView& bar)
{
    return bar.segments().back()->sizeHint().width();
}

TEST(StatusBarView, ANarrowBarGivesUpThePathThenTheCountsAndCutsNoFigure)
{
    StatusBarView::Inputs inputs;
    for (const char* name : {"/", "home", "ann", "Videos from the summer holiday by the sea"})
        inputs.path.push_back(DiskNode::item(name, name).setIsDirectory(true));
    inputs.usedBytes = 999'994'000'000;
    inputs.availableBytes = 988'884'000'000;
    inputs.itemCount = 1'234'567;
    inputs.unreadableCount = 12'345;
    inputs.itemCountLabel = "items";
    // Placed as the canvas column places it: given its width, whatever it
    // would ask for.
    QWidget column;
    StatusBarView& bar = *new StatusBarView(inputs, &column);
    column.resize(2000, 100);
    column.show();
    const int space = bar.spaceLabel()->sizeHint().width();
    const int count = bar.itemCountLabel()->sizeHint().width();
    const int unreadable = bar.unreadableLabel()->sizeHint().width();
    const int all = 14 + 12 + space + 12 + count + 12 + unreadable + 14;  // the path's gap first
    struct Case {
        int width;
        bool count;
        bool unreadable;
    };
    // The canvas at the smallest window is 420 wide.
    for (const Case& c : {Case{all + 200, true, true}, Case{all, true, true}, Case{all - 1, false, true},
                          Case{420, false, true}, Case{14 + 12 + space + 14 + 5, false, false}}) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, 26);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.itemCountLabel()->isVisible(), c.count);
        EXPECT_EQ(bar.unreadableLabel()->isVisible(), c.unreadable);
        // The path takes what the figures leave, when that holds the
        // folder on screen, its last crumb, whole.
        const int left = c.width - all + (c.count ? 0 : 12 + count) + (c.unreadable ? 0 : 12 + unreadable);
        EXPECT_EQ(bar.breadcrumb()->isVisible(), left >= lastCrumb(bar));
        for (const std::string& problem : layoutProblems(bar)) ADD_FAILURE() << problem;
        // What steps aside is still there to read.
        EXPECT_EQ(bar.spaceLabel()->toolTip().contains("1,234,567 items"), !c.count);
        EXPECT_EQ(bar.spaceLabel()->toolTip().contains("12,345 unreadable"), !c.unreadable);
    }
}

// A folder's map: the path is its one crumb, shown whole or not at all,
// never its symbol with a letter beside it.
TEST(StatusBarView, ThePathShowsItsFirstCrumbWholeOrNotAtAll)
{
    StatusBarView::Inputs inputs;
    inputs.path.push_back(DiskNode::item("/tmp/Sample", "Sample").setIsDirectory(true));
    inputs.usedBytes = 598'460'000;
    inputs.availableBytes = 40'290'000'000;
    QWidget column;
    StatusBarView& bar = *new StatusBarView(inputs, &column);
    column.resize(2000, 100);
    column.show();
    const int space = bar.spaceLabel()->sizeHint().width();
    const int count = bar.itemCountLabel()->sizeHint().width();
    const int crumb = firstCrumb(bar);
    ASSERT_GT(crumb, 18 + 8);  // wider than the symbol alone
    const int whole = 14 + crumb + 12 + space + 12 + count + 14;
    for (const auto& [width, shown] : {std::pair{whole, true}, std::pair{whole - 1, false},
                                       std::pair{whole - crumb + 20, false}}) {
        SCOPED_TRACE(width);
        bar.resize(width, 26);
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar.itemCountLabel()->isVisible());
        EXPECT_EQ(bar.breadcrumb()->isVisible(), shown);
    }
}

// --- Toolbar ----------------------------------------------------------------------------

TEST_F(ChromeTest, TheToolbarsButtonsFlipTheExplorersFlags)
{
    make();
    ExplorerToolbar toolbar(*model, 0);
    EXPECT_TRUE(model->isSidebarVisible());
    EXPECT_EQ(toolbar.sidebarToggle()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(toolbar.sidebarToggle()->symbol(), "sidebar.leading");
    EXPECT_EQ(toolbar.sidebarToggle()->toolTip(), ExplorerToolbar::sidebarHelp(true));
    EXPECT_TRUE(toolbar.sidebarToggle()->toolTip().startsWith("Hide Sidebar ("));
    QTest::mouseClick(toolbar.sidebarToggle(), Qt::LeftButton);
    EXPECT_FALSE(model->isSidebarVisible());
    EXPECT_TRUE(toolbar.sidebarToggle()->toolTip().startsWith("Show Sidebar ("));

    EXPECT_EQ(toolbar.inspectorButton()->symbol(), "sidebar.trailing");
    EXPECT_EQ(toolbar.inspectorButton()->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(toolbar.inspectorButton()->toolTip().startsWith("Show Inspector ("));
    QTest::mouseClick(toolbar.inspectorButton(), Qt::LeftButton);
    EXPECT_TRUE(model->isInspectorVisible());
    EXPECT_TRUE(toolbar.inspectorButton()->toolTip().startsWith("Hide Inspector ("));

    // The help texts name the menu's keys in this desktop's words.
    EXPECT_EQ(ExplorerToolbar::sidebarHelp(true),
              "Hide Sidebar (" + QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText) + ")");
    EXPECT_EQ(ExplorerToolbar::inspectorHelp(false), "Show Inspector (Ctrl+Alt+I)");
    EXPECT_EQ(ExplorerToolbar::collectorHelp(),
              QString::fromUtf8("Show Collector (Ctrl+Alt+C) \u2014 or drop items here to stage them"));
    EXPECT_EQ(toolbar.titleItem()->accessibleName(), "Brackwyn");
}

TEST_F(ChromeTest, TheCollectorButtonShowsTheStagedCount)
{
    make();
    CollectorViewModel collector;
    ExplorerToolbar toolbar(*model, 0);
    toolbar.followCollector(collector);
    EXPECT_EQ(toolbar.collectorButton()->symbol(), "archivebox");
    EXPECT_EQ(toolbar.collectorButton()->badge(), 0);
    EXPECT_EQ(ToolbarSymbolButton::badgeText(0), "");
    EXPECT_EQ(toolbar.collectorButton()->toolTip(), ExplorerToolbar::collectorHelp(false));
    EXPECT_EQ(toolbar.collectorButton()->accessibleName(), "Collector");

    const std::string file = tree.write("staged.bin", "x");
    ASSERT_TRUE(collector.insert(DiskNode::item(file, "staged.bin")));
    EXPECT_EQ(toolbar.collectorCount(), 1);
    EXPECT_EQ(toolbar.collectorButton()->symbol(), "archivebox.fill");
    EXPECT_EQ(ToolbarSymbolButton::badgeText(toolbar.collectorButton()->badge()), "1");
    // Heard with its count, and checked while the drawer is open, its help
    // saying what a press does then.
    EXPECT_EQ(toolbar.collectorButton()->accessibleName(), "Collector, 1 item");
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(toolbar.collectorButton());
    ASSERT_NE(heard, nullptr);
    EXPECT_FALSE(heard->state().checked);

    QTest::mouseClick(toolbar.collectorButton(), Qt::LeftButton);
    EXPECT_TRUE(model->isCollectorVisible());
    EXPECT_EQ(toolbar.collectorButton()->toolTip(), ExplorerToolbar::collectorHelp(true));
    EXPECT_TRUE(toolbar.collectorButton()->toolTip().startsWith("Hide Collector ("));
    EXPECT_TRUE(heard->state().checked);
    EXPECT_TRUE(heard->state().checkable);
    QTest::mouseClick(toolbar.collectorButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isCollectorVisible());
    EXPECT_TRUE(toolbar.collectorButton()->toolTip().startsWith("Show Collector ("));
    EXPECT_FALSE(heard->state().checked);
    ASSERT_TRUE(collector.insert(DiskNode::item(tree.write("second.bin", "y"), "second.bin")));
    EXPECT_EQ(toolbar.collectorButton()->accessibleName(), "Collector, 2 items");

    collector.clearAll();
    EXPECT_EQ(toolbar.collectorButton()->symbol(), "archivebox");
    EXPECT_EQ(toolbar.collectorButton()->badge(), 0);
}

// The count sits on the Collector's symbol, inside its button: a badge at
// the button's far end reads as the Inspector's.
TEST_F(ChromeTest, TheCollectorsCountSitsOnItsSymbol)
{
    make();
    CollectorViewModel collector;
    ExplorerToolbar* toolbar = shownToolbar();
    toolbar->followCollector(collector);
    // The count, of one digit and of three, stays clear of the title: its
    // red ends left of the title's first letter, found as the first column
    // right of the symbol with ink other than the count's.
    ToolbarSymbolButton* button = toolbar->collectorButton();
    const QColor countRed = ThemeColors::red();
    const auto isRed = [&countRed](const QColor& c) {
        return std::abs(c.red() - countRed.red()) + std::abs(c.green() - countRed.green()) +
                   std::abs(c.blue() - countRed.blue()) <
               60;
    };
    // The button without a count: right of the count, the counted button
    // draws exactly this, moved along by the room the count took (the
    // symbol and the title go with the count, whole).
    button->setBadge(0);
    toolbar->layout()->activate();
    QCoreApplication::processEvents();
    const QImage plain = button->grab().toImage();
    for (const std::int64_t count : {1, 12, 123, 128, 1234}) {
        SCOPED_TRACE(count);
        button->setBadge(count);
        toolbar->layout()->activate();
        QCoreApplication::processEvents();
        const QImage counted = button->grab().toImage();
        ASSERT_EQ(button->width(), button->sizeHint().width()) << "the toolbar did not give the button its width";
        QRect capsule;
        for (int y = 0; y < counted.height(); ++y)
            for (int x = 0; x < counted.width(); ++x)
                if (isRed(counted.pixelColor(x, y))) capsule |= QRect(x, y, 1, 1);
        ASSERT_TRUE(capsule.isValid());
        const QColor background = counted.pixelColor(counted.width() - 2, counted.height() / 2);
        int titleLeft = counted.width();
        for (int x = button->symbolRect().right() + 1; x < counted.width() && titleLeft == counted.width(); ++x)
            for (int y = capsule.bottom() + 1; y < counted.height(); ++y)
                if (counted.pixelColor(x, y) != background) {
                    titleLeft = x;
                    break;
                }
        ASSERT_LT(titleLeft, counted.width()) << "no title drawn";
        EXPECT_LT(capsule.right(), titleLeft) << "the count covers the title's first letter";
        const int shift = counted.width() - plain.width();
        int differing = 0;
        for (int x = capsule.right() + 2; x < counted.width(); ++x)
            for (int y = 0; y < counted.height(); ++y)
                if (x - shift >= 0 && counted.pixel(x, y) != plain.pixel(x - shift, y)) ++differing;
        EXPECT_EQ(differing, 0) << "the symbol or the title did not move along with the count (" << shift << " px)";
    }
    button->setBadge(0);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(collector.insert(DiskNode::item(tree.write("staged" + std::to_string(i), "x"), "staged")));
    QCoreApplication::processEvents();
    const QImage shot = toolbar->grab().toImage();
    // The badge's red, wherever it was drawn.
    const QColor red = ThemeColors::red();
    QRect badge;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - red.red()) + std::abs(c.green() - red.green()) + std::abs(c.blue() - red.blue()) < 30)
                badge |= QRect(x, y, 1, 1);
        }
    ASSERT_TRUE(badge.isValid()) << "no badge drawn";
    const QRect collectorButton = toolbar->collectorButton()->geometry();
    const QRect inspectorButton = toolbar->inspectorButton()->geometry();
    EXPECT_TRUE(collectorButton.contains(badge));
    // Nearer the Collector's symbol (at its button's left) than the
    // Inspector's.
    const int centre = badge.center().x();
    EXPECT_LT(std::abs(centre - collectorButton.left()), std::abs(inspectorButton.left() - centre));
    const QRect symbol = toolbar->collectorButton()->symbolRect().translated(collectorButton.topLeft());
    EXPECT_TRUE(badge.intersects(symbol.adjusted(-2, -8, 8, 2))) << "the badge is not on the symbol";
}

TEST_F(ChromeTest, TheFiltersSymbolFillsWhileAFilterIsOn)
{
    make();
    ExplorerToolbar toolbar(*model, 0);
    const std::string open = "line.3.horizontal.decrease.circle";
    const std::string filled = "line.3.horizontal.decrease.circle.fill";
    EXPECT_EQ(toolbar.filtersButton()->symbol(), open);
    EXPECT_EQ(toolbar.filtersButton()->objectName(), "toolbar.filters");
    EXPECT_EQ(toolbar.filtersButton()->toolTip(), "Search filters and smart lenses");

    struct Row {
        SmartLens lens;
        double minimum;
        bool dormant;
        bool safe;
        bool active;
    };
    const Row rows[] = {
        {SmartLens::all, 0, false, false, false},      {SmartLens::all, 0.5, false, false, true},
        {SmartLens::all, 0, true, false, true},        {SmartLens::all, 0, false, true, true},
        {SmartLens::large, 0, false, false, true},     {SmartLens::duplicates, 0, false, false, true},
    };
    for (const Row& row : rows) {
        model->setActiveLens(row.lens);
        model->setFilterMinimumSizeGB(row.minimum);
        model->setFilterDormantOnly(row.dormant);
        model->setFilterSafeOnly(row.safe);
        EXPECT_EQ(ExplorerToolbar::filtersActive(*model), row.active);
        EXPECT_EQ(toolbar.filtersButton()->symbol(), row.active ? filled : open);
    }

    // On the Applications screen the explorer's lens does not count, and
    // without the Applications model its filters read as clear.
    model->setActiveLens(SmartLens::large);
    model->setDestination(SidebarDestination::applications);
    EXPECT_EQ(toolbar.filtersButton()->symbol(), open);
    EXPECT_EQ(toolbar.filtersButton()->toolTip(), "Filter apps by size and recent use");
}

TEST_F(ChromeTest, TheSearchLauncherOpensTheSearch)
{
    make();
    ExplorerToolbar toolbar(*model, 0);
    FinderLauncherButton* launcher = toolbar.launcher();
    EXPECT_EQ(launcher->objectName(), "finder.launcher");
    EXPECT_EQ(launcher->accessibleName(), "Search files and folders");
    EXPECT_EQ(launcher->size(), QSize(440, 30));
    EXPECT_EQ(launcher->toolTip(), "Search your whole computer (Ctrl+F)");
    EXPECT_EQ(ExplorerToolbar::launcherKeyText(), "Ctrl+F");
    EXPECT_TRUE(launcher->isEnabled());

    // A click opens the search; a second one changes nothing.
    QSignalSpy presented(model.get(), &ExplorerViewModel::isFinderPresentedChanged);
    QTest::mouseClick(launcher, Qt::LeftButton);
    QTest::mouseClick(launcher, Qt::LeftButton);
    EXPECT_TRUE(model->isFinderPresented());
    EXPECT_EQ(presented.count(), 1);

    EXPECT_EQ(launcher->borderColor(), ThemeColors::cardBorder());
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(launcher, &enter);
    EXPECT_TRUE(launcher->isHovered());
    EXPECT_EQ(launcher->borderColor(), ThemeColors::withOpacity(ThemeColors::accent(), 0.6));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(launcher, &leave);
    EXPECT_FALSE(launcher->isHovered());
}

TEST_F(ChromeTest, TheFiltersPopover)
{
    make();
    ExplorerToolbar* toolbar = shownToolbar();

    // The button opens it below itself.
    QTest::mouseClick(toolbar->filtersButton(), Qt::LeftButton);
    EXPECT_TRUE(model->isFilterPopoverPresented());
    QFrame* popover = toolbar->filtersPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_GE(popover->y(), toolbar->filtersButton()->mapToGlobal(QPoint(0, toolbar->filtersButton()->height())).y());
    SearchFiltersPopoverView* content = toolbar->filtersPopoverContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->values(), (SearchFiltersPopoverView::Values{SmartLens::all, 0, false, false}));

    // Both ways: the controls write the explorer, the explorer's changes
    // show in the controls.
    content->safeToggle()->setChecked(true);
    EXPECT_TRUE(model->filterSafeOnly());
    EXPECT_EQ(toolbar->filtersButton()->symbol(), "line.3.horizontal.decrease.circle.fill");
    model->setActiveLens(SmartLens::dormant);
    EXPECT_EQ(content->values().lens, SmartLens::dormant);
    EXPECT_EQ(content->lensPicker()->currentText(), "Dormant Files");

    // Closing it (a click outside) clears the flag; what was set stays.
    popover->close();
    QApplication::processEvents();
    EXPECT_FALSE(model->isFilterPopoverPresented());
    EXPECT_EQ(toolbar->filtersPopover(), nullptr);
    EXPECT_TRUE(model->filterSafeOnly());

    // The flag opens and closes it as well.
    model->setIsFilterPopoverPresented(true);
    ASSERT_NE(toolbar->filtersPopover(), nullptr);
    EXPECT_TRUE(toolbar->filtersPopover()->isVisible());
    model->setIsFilterPopoverPresented(false);
    QApplication::processEvents();
    EXPECT_EQ(toolbar->filtersPopover(), nullptr);

    // A click on the button while it is open only closes it.
    QTest::mouseClick(toolbar->filtersButton(), Qt::LeftButton);
    ASSERT_NE(toolbar->filtersPopover(), nullptr);
    QTest::mouseClick(toolbar->filtersButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(model->isFilterPopoverPresented());
    EXPECT_EQ(toolbar->filtersPopover(), nullptr);
}

TEST_F(ChromeTest, AClickOnTheFiltersButtonThroughTheOpenPopoverOnlyClosesIt)
{
    make();
    ExplorerToolbar* toolbar = shownToolbar();
    model->setIsFilterPopoverPresented(true);
    QFrame* popover = toolbar->filtersPopover();
    ASSERT_NE(popover, nullptr);
    // The press lands on the open popover, outside it, over the button.
    const QPoint overButton =
        popover->mapFromGlobal(toolbar->filtersButton()->mapToGlobal(toolbar->filtersButton()->rect().center()));
    QTest::mousePress(popover, Qt::LeftButton, {}, overButton);
    QApplication::processEvents();
    EXPECT_FALSE(model->isFilterPopoverPresented());
    EXPECT_EQ(toolbar->filtersPopover(), nullptr);
}

TEST_F(ChromeTest, OnTheApplicationsScreenTheFiltersButtonOpensNoPopoverYet)
{
    make();
    model->setDestination(SidebarDestination::applications);
    ExplorerToolbar toolbar(*model, 0);
    model->setIsFilterPopoverPresented(true);
    EXPECT_EQ(toolbar.filtersPopover(), nullptr);
}
