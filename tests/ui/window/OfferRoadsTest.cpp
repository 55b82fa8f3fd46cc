// Every road that offers, counts, stages or removes an item, over the
// window with a real explorer (its session on the real scan engine), a real
// Collector, the real cleanup service and a scripted owner authenticator, on
// real folder trees: what this person's own removal would not take is
// offered, counted or moved on none of them, and each road that shows it
// says why in the removal's words.
//
// The person is not the owner of every item: each test builds its tree as
// root, runs itself again in a mount namespace of its own (where it mounts
// a disk image and a small disk), and there gives root up for user
// "nobody" before the window opens. Another account's items belong to a
// real second user id.

#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "collector/CleanupProgressModel.h"
#include "collector/CollectorStaging.h"
#include "config/Formatting.h"
#include "platform/LoopDisks.h"
#include "platform/PathText.h"
#include "removal/AccessPreflight.h"
#include "removal/CleanupService.h"
#include "services/ItemDetailsReader.h"
#include "services/RealStorageScanner.h"
#include "shell/AppEnvironment.h"
#include "support/ChildProcess.h"
#include "support/DiskImage.h"
#include "support/PrivateMounts.h"
#include "support/ScriptedAuthenticator.h"
#include "support/WindowFixture.h"
#include "ui/charts/DiskListView.h"
#include "ui/charts/SunburstView.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/inspector/InspectorTexts.h"
#include "ui/inspector/QuickLookTexts.h"
#include "ui/kit/Text.h"
#include "ui/nodes/NodeContextMenu.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/ReviewList.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/window/ExplorerCanvasContent.h"

#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

constexpr uid_t otherAccount = 1001;
// Where the outer run tells the run in the namespace what it built.
constexpr const char* treeVariable = "BRACKWYN_TEST_OFFER_TREE";
constexpr const char* loopVariable = "BRACKWYN_TEST_OFFER_LOOP";

const std::string quoteOpen = "\u201C";
const std::string quoteClose = "\u201D";

void writeBytes(const std::string& path, std::size_t bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const std::string chunk(bytes, 'o');
    std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
}

void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Owner and mode of `path` and of everything below it.
void own(const std::string& path, uid_t owner, mode_t folderMode = 0755, mode_t fileMode = 0644)
{
    const auto set = [&](const std::filesystem::path& p) {
        ASSERT_EQ(::lchown(p.c_str(), owner, owner), 0) << p;
        if (std::filesystem::is_symlink(p)) return;
        ASSERT_EQ(::chmod(p.c_str(), std::filesystem::is_directory(p) ? folderMode : fileMode), 0) << p;
    };
    if (std::filesystem::is_directory(path) && !std::filesystem::is_symlink(path))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) set(entry.path());
    set(path);
}

// A disk attached from a file for as long as the object lives (loop
// devices are the whole machine's: it is always let go of).
class AttachedImage {
public:
    explicit AttachedImage(const std::string& image)
    {
        if (!runProgram({"losetup", "-f", image}).empty()) return;
        struct stat st {};
        if (::stat(image.c_str(), &st) != 0) return;
        for (const platform::LoopDisks::Disk& disk : platform::LoopDisks::attached())
            if (disk.fileInode == st.st_ino && disk.fileDevice == st.st_dev) device_ = disk.device;
    }
    ~AttachedImage()
    {
        if (!device_.empty()) runProgram({"losetup", "-d", device_});
    }
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

// The person's tree, built as root by the outer run:
//   home/                        the person's (nobody's) home folder
//     Downloads/mine.iso         theirs to remove
//     Downloads/theirs.iso       another account's file
//     Downloads/system/root.iso  in a folder only root may change
//     Downloads/attached.img     the file of a disk attached now
//     Downloads/mounted.img      the file of a disk mounted at home/mnt
//     mnt/                       where that disk is mounted
//     usr                        a link to /usr
//     proj/build/                the person's build output
//     .local/share/Trash/files/  the home Trash: old.iso, olddir/setup.iso
//   other/proj/build/            another account's build output
// and, made inside: the tree as the top of a volume, with the volume
// Trash .Trash-<uid>/files/vol.iso.
struct Scenario {
    std::string root;
    std::string home() const { return root + "/home"; }
    std::string at(const std::string& relative) const { return root + "/" + relative; }
};

void buildScenario(const TempDir& tree)
{
    const Scenario s{tree.path()};
    writeBytes(s.at("home/Downloads/mine.iso"), 40'000);
    writeBytes(s.at("home/Downloads/theirs.iso"), 30'000);
    writeBytes(s.at("home/Downloads/system/root.iso"), 20'000);
    writeBytes(s.at("home/proj/package.json"), 10);
    writeBytes(s.at("home/proj/build/out.js"), 12'000);
    writeBytes(s.at("home/.local/share/Trash/files/old.iso"), 15'000);
    writeBytes(s.at("home/.local/share/Trash/files/olddir/setup.iso"), 14'000);
    // Each with its record of where it was, as the Trash keeps them.
    for (const char* name : {"old.iso", "olddir"})
        tree.write(std::string("home/.local/share/Trash/info/") + name + ".trashinfo",
                   "[Trash Info]\nPath=" + s.at("home/Downloads/") + name + "\nDeletionDate=2023-01-01T10:00:00\n");
    tree.mkdir("home/mnt");
    ASSERT_EQ(::symlink("/usr", s.at("home/usr").c_str()), 0);
    writeBytes(s.at("other/proj/package.json"), 10);
    writeBytes(s.at("other/proj/build/out.js"), 11'000);
    // The disk images: a plain file to attach, an ext4 disk to mount.
    writeBytes(s.at("home/Downloads/attached.img"), 1 << 20);
    ASSERT_EQ(makeFileSystemImage(s.at("home/Downloads/mounted.img"), "ext4", 4 << 20), "");

    // Build output left for months (the window's clock reads 2023).
    for (const char* path : {"home/proj/build/out.js", "home/proj/build", "other/proj/build/out.js", "other/proj/build"}) {
        const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, s.at(path).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
    }
    own(tree.path(), 0);
    own(s.home(), kNobody);
    own(s.at("home/Downloads/theirs.iso"), otherAccount);
    own(s.at("home/Downloads/system"), 0);
    own(s.at("other"), otherAccount);
}

// A test that runs in the namespace; skipped where none can be had.
#define IN_PRIVATE_MOUNTS()                                                  \
    if (!insidePrivateMounts()) {                                            \
        const PrivateMountsRun run = runInPrivateMounts();                   \
        if (!run.ran) GTEST_SKIP() << run.output;                            \
        EXPECT_TRUE(run.passed) << run.output;                               \
        return;                                                              \
    }

class OfferRoadsTest : public WindowFixture {
protected:
    ~OfferRoadsTest() override
    {
        view.reset();
        window.reset();
        batchPool.waitForDone();
    }

    // Outer run: builds the tree, attaches its disk image, and runs the
    // test again in the namespace. False when the test is done here.
    bool prepareOrRunInside()
    {
        if (insidePrivateMounts()) return true;
        if (::geteuid() != 0) {
            skipReason = "building another account's items needs root";
            return false;
        }
        buildScenario(tree);
        if (::testing::Test::HasFatalFailure()) return false;
        const AttachedImage attached(tree.file("home/Downloads/attached.img"));
        if (attached.device().empty()) {
            skipReason = "no loop device can be attached here";
            return false;
        }
        ::setenv(treeVariable, tree.path().c_str(), 1);
        ::setenv(loopVariable, attached.device().c_str(), 1);
        const PrivateMountsRun run = runInPrivateMounts();
        ::unsetenv(treeVariable);
        ::unsetenv(loopVariable);
        if (!run.ran) {
            skipReason = run.output;
            return false;
        }
        EXPECT_TRUE(run.passed) << run.output;
        return false;
    }

    // Inside: mounts the disks, gives root up (what the fixture made is
    // handed to "nobody" first) and opens the window on the scanned tree.
    // `asRoot` keeps root (the Trash needs no second account).
    MainExplorerView& enter(bool asRoot = false)
    {
        scenario.root = std::getenv(treeVariable);
        loopDevice = std::getenv(loopVariable);
        // The tree is the top of a volume of its own (so its volume Trash
        // is one), with the disk image mounted in it.
        EXPECT_EQ(::mount(scenario.root.c_str(), scenario.root.c_str(), nullptr, MS_BIND, nullptr), 0);
        if (const std::string problem = loopMount(scenario.at("home/Downloads/mounted.img"), scenario.at("home/mnt"));
            !problem.empty())
            ADD_FAILURE() << "mounting the disk image: " << problem;
        const uid_t person = asRoot ? 0 : kNobody;
        const std::string volumeTrash = scenario.at(".Trash-" + std::to_string(person));
        writeBytes(volumeTrash + "/files/vol.iso", 13'000);
        writeText(volumeTrash + "/info/vol.iso.trashinfo", "[Trash Info]\nPath=vol.iso\nDeletionDate=2023-01-01T10:00:00\n");
        own(volumeTrash, person);
        own(scenario.at("home/mnt"), person);
        own(scenario.at("home/.local"), person);
        // A volume's Trash is closed to others, or it is not used.
        EXPECT_EQ(::chmod(volumeTrash.c_str(), 0700), 0);
        ::setenv("XDG_DATA_HOME", scenario.at("home/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", data.mkdir("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", data.mkdir("cache").c_str(), 1);
        trash = scenario.at("home/.local/share/Trash");
        home = scenario.home();
        if (beforeGivingUp) beforeGivingUp();
        if (!asRoot) {
            own(data.path(), kNobody, 0700, 0600);
            own(tree.path(), kNobody, 0700, 0600);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ADD_FAILURE() << "giving root up failed";
        }
        if (!model) make();
        CleanupService::Environment removal;
        removal.clock = &clock;
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(removal), nullptr,
                                                    PermissionsService{}, volumes, *persistence);
        return openAndScan(scenario.root, services.get(), preflight.get());
    }

    // The map's node at `relative`.
    DiskNode node(const std::string& relative) { return mappedNode(scenario.root, scenario.at(relative)); }

    QMessageBox* alert()
    {
        settleView();
        return view->alert();
    }
    StageReviewSheet* reviewSheet() { return qobject_cast<StageReviewSheet*>(view->presentedDialog()); }

    // The review "Review & Add All to Collector…" of Installers & Disk
    // Images opens, once its items are all listed; null when it does not.
    StageReviewSheet* installersReview()
    {
        HighlightRow* row = view->sidebarView()->highlights()->row(DevBloatFilter::diskImages);
        if (!row || !run(row->menuEntries(), QString::fromUtf8("Review & Add All to Collector\u2026"))) return nullptr;
        // The stream waits for the main thread to take each page: no
        // settling of the pool until it has ended.
        if (!waitFor([&] {
                return model->pendingStageReviewFeed() && !model->pendingStageReviewFeed()->isPreparing();
            }))
            return nullptr;
        settleView();
        return reviewSheet();
    }

    // Runs the entry titled `title` of a menu.
    static bool run(const std::vector<NodeContextMenu::Entry>& entries, const QString& title)
    {
        for (const NodeContextMenu::Entry& entry : entries)
            if (entry.title == title && entry.trigger && entry.isEnabled) {
                entry.trigger();
                return true;
            }
        return false;
    }
    static bool run(const std::vector<HighlightRow::MenuEntry>& entries, const QString& title)
    {
        for (const HighlightRow::MenuEntry& entry : entries)
            if (entry.title == title && entry.trigger && entry.enabled) {
                entry.trigger();
                return true;
            }
        return false;
    }

    // The free-up confirmation sheet of `nodes` once it has measured them
    // (as a Free Up review, or "Move to Trash…", hands them on).
    PurgeConfirmationSheet* measuredSheet(std::vector<DiskNode> nodes)
    {
        model->setPendingFreeUp(FreeUpRequest(std::move(nodes)));
        PurgeConfirmationSheet* s = WindowFixture::sheet();
        const bool measured = s && waitFor([&] {
            settleView();
            return s->model().totalBytes().has_value();
        });
        return measured ? s : nullptr;
    }

    // "Move to Trash…" from the menu `actions` make for `item`: the alert
    // that refuses it, else null.
    QMessageBox* moveToTrash(const DiskNode& item, const NodeActions& actions)
    {
        if (!run(NodeContextMenu::entries(item, actions), QString::fromUtf8("Move to Trash\u2026"))) {
            ADD_FAILURE() << "no Move to Trash for " << item.path();
            return nullptr;
        }
        settleView();
        if (QMessageBox* box = alert(); box && !model->pendingFreeUp()) return box;
        return nullptr;
    }

    // What the desktop lists in the home Trash: what it held from the
    // start and the items at `moved`, each with where it was.
    std::map<std::string, std::string> trashHolding(const std::vector<std::string>& moved) const
    {
        std::map<std::string, std::string> held;
        for (std::string relative : {"home/Downloads/old.iso", "home/Downloads/olddir"})
            held[platform::PathText::lastPathComponent(relative)] = scenario.at(relative);
        for (const std::string& relative : moved)
            held[platform::PathText::lastPathComponent(relative)] = scenario.at(relative);
        return held;
    }

    void waitForStaging()
    {
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return !collector.isStaging();
        }));
    }
    // Confirms the presented confirmation sheet and authenticates.
    void confirmAndAuthenticate(PurgeConfirmationSheet* s)
    {
        WindowFixture::confirmAndAuthenticate(s, authenticator);
        collector.setLastPurgeSummary(std::nullopt);
        settleView();
    }

    // What ItemDetailsReader gives the inspector, Quick Look and the search
    // preview of an item, read now (nothing cached).
    static ItemDetails detailsOf(const DiskNode& item)
    {
        ItemDetailsEnvironment environment = ItemDetailsEnvironment::running();
        environment.cache = nullptr;
        platform::Channel<ItemDetails> stream;
        ItemDetailsReader::readDetails(ItemDetailsReader::initialValues(item, environment.apps.layout), stream, {},
                                       environment);
        ItemDetails last;
        while (std::optional<ItemDetails> next = stream.tryReceive()) last = std::move(*next);
        return last;
    }

    // The review of the categories on (as "Stage Selected" opens it), once
    // its items are all listed; null when it does not.
    StageReviewSheet* selectionReview(const std::set<DevBloatFilter>& categories)
    {
        model->requestStageReview(categories);
        // The stream waits for the main thread to take each page: no
        // settling of the pool until it has ended.
        if (!waitFor([&] {
                return model->pendingStageReviewFeed() && !model->pendingStageReviewFeed()->isPreparing();
            }))
            return nullptr;
        settleView();
        return reviewSheet();
    }

    // The review selects `count` items of `bytes`, and adding them stages
    // exactly `paths`; the Collector is emptied again.
    void expectReviewAdds(StageReviewSheet* review, std::int64_t count, std::int64_t bytes,
                          const std::set<std::string>& paths)
    {
        EXPECT_EQ(review->model().selectedItemCount(), count);
        EXPECT_EQ(review->model().selectedItemBytes(), bytes);
        review->confirmButton()->click();
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return !model->pendingStageReview() && !collector.isStaging() && collector.count() > 0;
        }));
        EXPECT_EQ(stagedPaths(), paths);
        collector.clearAll();
    }

    // Run in the namespace as root just before root is given up.
    std::function<void()> beforeGivingUp;
    std::string skipReason;
    Scenario scenario;
    std::string loopDevice;
    std::string trash;
    platform::ManualClock clock;
    ScriptedAuthenticator authenticator;
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    std::unique_ptr<AppEnvironment> services;
};

// One item of a table: where it is, and why this person's removal would
// not take it (nothing: it would).
struct Row {
    std::string relative;
    std::optional<std::string> refusal;
};

QString text(const std::string& s) { return displayText(s); }

const std::string parentRefusal = "Modifying parent folder requires administrator privileges.";

// The installers in the person's Downloads, and why the removal would not
// take each that it refuses.
std::vector<Row> installerRows(const Scenario& scenario, const std::string& loopDevice)
{
    return {
        {"home/Downloads/mine.iso", std::nullopt},
        {"home/Downloads/theirs.iso", "Item is owned by another user."},
        {"home/Downloads/system/root.iso", parentRefusal},
        {"home/Downloads/attached.img",
         "It's the image of the disk " + loopDevice + ", which is in use. Detach that disk, then try again."},
        {"home/Downloads/mounted.img", "It's the image of the disk mounted at " + quoteOpen +
                                           scenario.at("home/mnt") + quoteClose +
                                           ". Unmount that disk, then try again."},
    };
}

// What the desktop's own reading of the Trash (`gio trash --list`, through
// gvfs on a session bus of its own) lists: each item's original path by its
// name in the Trash. Nothing where gio or gvfs cannot be had.
std::optional<std::map<std::string, std::string>> trashListed()
{
    const char* const daemon = "/usr/libexec/gvfsd";
    if (::access(daemon, X_OK) != 0) return std::nullopt;
    QProcess gio;
    // gvfs takes a moment to answer on a new bus: asked again until it does.
    gio.start(QStringLiteral("dbus-run-session"),
              {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("\"$0\" >/dev/null 2>&1 & for i in $(seq 100); do "
                              "gio trash --list 2>/dev/null && exit 0; sleep 0.1; done; exit 1"),
               QString::fromUtf8(daemon)});
    if (!gio.waitForFinished(60'000) || gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0)
        return std::nullopt;
    std::map<std::string, std::string> listed;
    for (const QByteArray& line : gio.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0) continue;
        const QString uri = QString::fromUtf8(line.left(tab));
        listed[uri.section(QLatin1Char('/'), -1).toStdString()] = line.mid(tab + 1).toStdString();
    }
    return listed;
}

}  // namespace

// Installers & Disk Images once listed another account's download, a file
// in a folder only root may change and two disk images behind disks in use,
// all checked: "Add 5 to Collector" staged them, the Collector called them
// reclaimable and the confirmation sheet "Safely recoverable from the
// Trash". Another account's build output was counted on the Build Output
// row. Every road now offers and counts only what this person's removal
// takes, and each that shows the rest says why, in the removal's words.
TEST_F(OfferRoadsTest, WhatThisPersonCannotRemoveIsOfferedAndCountedOnNoRoad)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    MainExplorerView& v = enter();
    ASSERT_EQ(::geteuid(), kNobody);
    const std::vector<Row> installers = installerRows(scenario, loopDevice);
    const std::vector<Row> builds{
        {"home/proj/build", std::nullopt},
        {"other/proj/build", parentRefusal},
    };
    std::vector<Row> all = installers;
    all.insert(all.end(), builds.begin(), builds.end());
    std::set<std::string> offered;
    std::int64_t offeredBytes = 0;
    std::vector<DiskNode> nodes;
    for (const Row& row : all) {
        nodes.push_back(node(row.relative));
        if (!row.refusal) {
            offered.insert(scenario.at(row.relative));
            offeredBytes += nodes.back().size();
        }
    }
    HighlightsPanel* panel = v.sidebarView()->highlights();
    ASSERT_NE(panel, nullptr);

    // 1. "Review & Add All to Collector…" of Installers & Disk Images: each
    //    row listed, the refused unchecked, unable to be ticked, with the
    //    removal's reason; selecting all and adding stages what is offered.
    StageReviewSheet* review = installersReview();
    ASSERT_NE(review, nullptr);
    std::map<std::string, int> rowOf;
    for (int r = 0; r < review->listModel()->rowCount(); ++r)
        if (const StageReview::Item* item = review->listModel()->itemAt(r)) rowOf[std::string(item->node.path())] = r;
    EXPECT_EQ(rowOf.size(), installers.size());
    for (const Row& row : installers) {
        const auto found = rowOf.find(scenario.at(row.relative));
        ASSERT_NE(found, rowOf.end()) << row.relative;
        const QModelIndex index = review->listModel()->index(found->second);
        const StageReview::Item* item = review->listModel()->itemAt(found->second);
        EXPECT_EQ(item->refusal, row.refusal) << row.relative;
        EXPECT_EQ(item->isPreselected, !row.refusal) << row.relative;
        EXPECT_EQ(index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked, !row.refusal) << row.relative;
        EXPECT_EQ(bool(index.flags() & Qt::ItemIsUserCheckable), !row.refusal) << row.relative;
        if (row.refusal) {
            EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), text(*row.refusal)) << row.relative;
            // A click cannot tick it.
            review->listModel()->setData(index, Qt::Checked, Qt::CheckStateRole);
            EXPECT_EQ(index.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked) << row.relative;
        }
    }
    review->selectVisibleButton()->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !review->model().applyingVisibleSelection();
    }));
    const std::int64_t mineBytes = nodes.front().size();
    expectReviewAdds(review, 1, mineBytes, {scenario.at("home/Downloads/mine.iso")});

    // 2. The Build Output row: its figure and "Add Safe Items" are the
    //    person's own build output alone.
    HighlightRow* buildRow = panel->row(DevBloatFilter::buildArtifacts);
    ASSERT_NE(buildRow, nullptr);
    EXPECT_TRUE(buildRow->isSafeMarkShown());
    EXPECT_EQ(buildRow->shownBytes(), node("home/proj/build").size());
    ASSERT_TRUE(run(buildRow->menuEntries(), QStringLiteral("Add Safe Items to Collector")));
    waitForStaging();
    EXPECT_EQ(stagedPaths(), std::set<std::string>{scenario.at("home/proj/build")});
    collector.clearAll();

    // 2b. With no category on, "Stage" and the sidebar's "Free Up" count
    //     the person's own build output alone; "Stage Selected" counts what
    //     its review preselects, with one category on and with every one.
    QPushButton* stageButton = panel->summary()->stageButton();
    const std::int64_t buildBytes = node("home/proj/build").size();
    EXPECT_EQ(stageButton->text().toStdString(), text("Stage " + ByteFormatter::format(buildBytes)).toStdString());
    FreeUpButton* freeUpButton = v.sidebarView()->storage()->shownFreeUpButton();
    ASSERT_NE(freeUpButton, nullptr);
    EXPECT_EQ(freeUpButton->text().toStdString(), text("Free Up " + ByteFormatter::format(buildBytes)).toStdString());
    const auto stageFigure = [&](std::int64_t bytes) {
        return text("Stage Selected \u00B7 " + ByteFormatter::format(bytes));
    };
    model->setDevBloatFilters({DevBloatFilter::diskImages});
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return stageButton->text() == stageFigure(mineBytes);
    })) << stageButton->text().toStdString();
    model->setAllHighlights(true);
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return stageButton->text() == stageFigure(mineBytes + buildBytes);
    })) << stageButton->text().toStdString();
    model->setAllHighlights(false);
    settleView();

    // 3. Free Up: its review lists the person's own rebuildable output.
    model->prepareFreeUpSpace();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->isPreparingFreeUpSpace() && model->pendingStageReview() &&
               !model->pendingStageReview()->isPreparing();
    }));
    std::set<std::string> freeUp;
    for (const StageReview::Item& item : model->pendingStageReview()->items()) freeUp.emplace(item.node.path());
    EXPECT_EQ(freeUp, std::set<std::string>{scenario.at("home/proj/build")});
    model->closeStageReview();
    settleView();

    // 4. "Add to Collector" on each item, and Quick Look's word for it.
    const NodeActions actions = v.makeNodeActions();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = all[i];
        actions.stage(nodes[i]);
        settleView();
        EXPECT_EQ(collector.contains(nodes[i].id()), !row.refusal) << row.relative;
        EXPECT_EQ(collector.refusalReason(nodes[i]), row.refusal) << row.relative;
        if (row.refusal) {
            ASSERT_TRUE(collector.notice()) << row.relative;
            EXPECT_EQ(collector.notice()->message, *row.refusal) << row.relative;
        }
    }

    // 5. Many at once (a drop, a selection): the offered are added, the rest
    //    counted as not added; the drawer's figure is what a cleanup frees.
    collector.clearAll();
    actions.stageMany([nodes] { return nodes; });
    waitForStaging();
    EXPECT_EQ(stagedPaths(), offered);
    ASSERT_TRUE(collector.notice());
    EXPECT_EQ(collector.notice()->message, "Added 2 items \u00B7 5 can't be added");
    EXPECT_EQ(collector.totalBytes(), offeredBytes);
    CollectorSummaryPanel* summary = v.collectorDrawer()->summary();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->totalLabel()->text(), text(ByteFormatter::format(offeredBytes)));
    EXPECT_EQ(summary->subtitleLabel()->text(), "reclaimable from 2 items");
    collector.clearAll();

    // 5b. The inspector, Quick Look and the search preview read each item's
    //     details: their verdict, their "Frees if deleted" and Quick Look's
    //     protection row are the removal's. A disk image behind a disk in
    //     use was "Review Recommended" and freed its size there.
    struct Judged {
        const char* badge;
        bool frees;
        const char* protection;
    };
    const std::map<std::string, Judged> judged{
        {"home/Downloads/mine.iso", {"Review Recommended", true, "Standard"}},
        {"home/Downloads/theirs.iso", {"Needs Admin", true, "Standard"}},
        {"home/Downloads/system/root.iso", {"Needs Admin", true, "Standard"}},
        {"home/Downloads/attached.img", {"Disk in Use", false, "Its disk is in use"}},
        {"home/Downloads/mounted.img", {"Disk in Use", false, "Its disk is in use"}},
    };
    for (std::size_t i = 0; i < installers.size(); ++i) {
        const Row& row = installers[i];
        const Judged& expected = judged.at(row.relative);
        const ItemDetails details = detailsOf(nodes[i]);
        ASSERT_GE(details.tier, 2) << row.relative;
        EXPECT_EQ(details.removalCapability.reason(), row.refusal) << row.relative;
        EXPECT_EQ(InspectorTexts::safetyBadge(nodes[i], &details).title, QString(expected.badge)) << row.relative;
        EXPECT_EQ(InspectorTexts::freesIfDeletedText(nodes[i], &details).has_value(), expected.frees) << row.relative;
        QuickLookTexts::GridInputs inputs;
        inputs.node = &nodes[i];
        inputs.details = &details;
        QString protection;
        for (const QuickLookTexts::GridRow& grid : QuickLookTexts::gridRows(inputs))
            if (grid.title == QStringLiteral("Protection")) protection = grid.value;
        EXPECT_EQ(protection, QString(expected.protection)) << row.relative;
        EXPECT_EQ(QuickLookTexts::safetyPill(nodes[i], &details).title, QString(expected.badge)) << row.relative;
        // The assistant reads the same details: its fact card is headed by
        // the same verdict, and nothing of it says the system protects the
        // person's own image.
        const ItemFacts facts = LiveAgentDataSource::buildFacts(
            AgentSubject(std::string(nodes[i].path()), std::string(nodes[i].name()), AgentSubject::Kind::file),
            nullptr, &details, {platform::ItemPlaces::running(), &OwnerAppLookup::none});
        const bool diskInUse = std::string_view(expected.badge) == "Disk in Use";
        EXPECT_EQ(facts.isProtected, diskInUse) << row.relative;
        if (diskInUse) {
            EXPECT_EQ(facts.category, std::string(expected.badge)) << row.relative;
            EXPECT_EQ(facts.protection, SafetyVerdict::Kind::diskInUse) << row.relative;
            ASSERT_TRUE(AdvisorSuggestion::suggest(facts, Date{})) << row.relative;
            EXPECT_EQ(AdvisorSuggestion::suggest(facts, Date{})->reason,
                      "It's kept while its disk is in use, so it stays for now")
                << row.relative;
            EXPECT_NE(facts.promptText(2000, Date{}).find("PROTECTED: yes, while its disk is in use"),
                      std::string::npos)
                << row.relative;
        }
    }

    // 6. The confirmation sheet of all of them (as a Free Up review would
    //    hand them on): it counts and moves what the removal takes and says
    //    what stays; the rest is where it was.
    PurgeConfirmationSheet* sheet = measuredSheet(nodes);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->summaryLabel()->text(), text("2 items \u00B7 " + ByteFormatter::format(offeredBytes)));
    EXPECT_EQ(sheet->model().refused().size(), 5u);
    EXPECT_TRUE(sheet->explanationLabel()->text().contains(
        text(quoteOpen + "theirs.iso" + quoteClose + " and 4 other items stay where they are: " + *all[1].refusal)))
        << sheet->explanationLabel()->text().toStdString();
    EXPECT_TRUE(sheet->confirmButton()->isEnabled());
    confirmAndAuthenticate(sheet);
    for (const Row& row : all) EXPECT_EQ(exists(scenario.at(row.relative)), row.refusal.has_value()) << row.relative;
    EXPECT_TRUE(exists(trash + "/files/mine.iso"));
    EXPECT_EQ(trashListed(), trashHolding({"home/Downloads/mine.iso", "home/proj/build"}));
}

// With "Installers & Disk Images" on, "Stage Selected" counted the
// person's installers; with a second category on that matched a folder
// holding one of them (~/Downloads, "Downloads"), it lost that one: the
// folder, which this person cannot remove as a whole, covered every match
// inside it, and the review listed the folder alone, unchecked. A folder
// the removal refuses covers nothing now: the button's figure, the
// review's rows and what it adds are the same with the second category on.
TEST_F(OfferRoadsTest, AFolderRefusedAsAWholeKeepsWhatAnotherCategoryOffersInside)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    // A folder of the Simulators category that the person cannot move from
    // its folder (root's), holding a disk image of theirs.
    beforeGivingUp = [&] {
        writeBytes(scenario.at("home/Developer/CoreSimulator/runtime.iso"), 25'000);
        own(scenario.at("home/Developer"), 0);
        own(scenario.at("home/Developer/CoreSimulator"), kNobody);
    };
    MainExplorerView& v = enter();
    std::vector<Row> rows{
        {"home/Developer/CoreSimulator", parentRefusal},
        {"home/Developer/CoreSimulator/runtime.iso", std::nullopt},
    };
    for (const Row& row : installerRows(scenario, loopDevice)) rows.push_back(row);
    const std::int64_t offeredBytes =
        node("home/Downloads/mine.iso").size() + node("home/Developer/CoreSimulator/runtime.iso").size();
    const std::set<std::string> offered{scenario.at("home/Downloads/mine.iso"),
                                        scenario.at("home/Developer/CoreSimulator/runtime.iso")};
    QPushButton* stageButton = v.sidebarView()->highlights()->summary()->stageButton();
    const QString figure = text("Stage Selected \u00B7 " + ByteFormatter::format(offeredBytes));

    for (const std::set<DevBloatFilter>& categories :
         {std::set<DevBloatFilter>{DevBloatFilter::diskImages},
          std::set<DevBloatFilter>{DevBloatFilter::diskImages, DevBloatFilter::simulators}}) {
        const bool both = categories.size() == 2;
        SCOPED_TRACE(both ? "both categories" : "installers alone");
        model->setDevBloatFilters(categories);
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return stageButton->text() == figure;
        })) << stageButton->text().toStdString();

        // The review lists each item once, the refused unchecked with the
        // removal's reason, and adds what its figure counted.
        StageReviewSheet* review = selectionReview(categories);
        ASSERT_NE(review, nullptr);
        std::map<std::string, const StageReview::Item*> listed;
        for (int r = 0; r < review->listModel()->rowCount(); ++r)
            if (const StageReview::Item* item = review->listModel()->itemAt(r)) listed[std::string(item->node.path())] = item;
        for (const Row& row : rows) {
            const bool folder = row.relative == "home/Developer/CoreSimulator";
            const auto found = listed.find(scenario.at(row.relative));
            if (folder && !both) {
                EXPECT_EQ(found, listed.end());
                continue;
            }
            ASSERT_NE(found, listed.end()) << row.relative;
            EXPECT_EQ(found->second->refusal, row.refusal) << row.relative;
            EXPECT_EQ(found->second->isPreselected, !row.refusal) << row.relative;
        }
        EXPECT_EQ(listed.size(), rows.size() - (both ? 0 : 1));
        expectReviewAdds(review, 2, offeredBytes, offered);
        settleView();
    }
}

// "Move to Trash…" on a mount point once opened the sheet, "Safely
// recoverable from the Trash" with "Authorize & Move to Trash" enabled,
// and said it could not only after the person authorized. Now the
// treemap's, the sunburst's and the list's menus alike refuse what the
// removal would refuse before any sheet, in its words, and a sheet that is
// given such an item anyway calls nothing safe and offers nothing.
TEST_F(OfferRoadsTest, MoveToTrashRefusesInWordsBeforeItsSheet)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    // Besides the tree: a second disk at /mnt/data (a folder that holds
    // other data), another account's home, and ~/Videos mounted again at
    // ~/shown; /mnt and /home are this namespace's own.
    std::string problem;
    beforeGivingUp = [&] {
        const std::string image = data.file("second.img");
        for (const char* folder : {"/mnt", "/home"})
            if (::mount("tmpfs", folder, "tmpfs", 0, "mode=0755") != 0) problem = std::string("no tmpfs at ") + folder;
        std::filesystem::create_directories("/mnt/data");
        std::filesystem::create_directories("/home/other");
        own("/home/other", otherAccount);
        if (problem.empty()) problem = makeFileSystemImage(image, "ext4", 4 << 20);
        if (problem.empty()) problem = loopMount(image, "/mnt/data");
        writeBytes(scenario.at("home/Videos/film.mkv"), 9'000);
        std::filesystem::create_directories(scenario.at("home/shown"));
        own(scenario.at("home/Videos"), kNobody);
        own(scenario.at("home/shown"), kNobody);
        if (problem.empty() && ::mount(scenario.at("home/Videos").c_str(), scenario.at("home/shown").c_str(), nullptr,
                                       MS_BIND, nullptr) != 0)
            problem = "no bind mount";
    };
    MainExplorerView& v = enter();
    ASSERT_EQ(problem, "");
    const std::string trashFiles = scenario.at("home/.local/share/Trash/files");
    const std::vector<Row> rows{
        // What is mounted there by what the person knows it by: the volume
        // list's name for the disk (its label, else its mount point's
        // name), the folder a bind mount shows; not the device.
        {"home/mnt", "It's where the volume " + quoteOpen + "mnt" + quoteClose +
                         " is mounted. Unmount that volume, then try again."},
        {"home/shown", "It's where the folder " + quoteOpen + scenario.at("home/Videos") + quoteClose +
                           " is mounted again (a bind mount). Unmount it here, then try again."},
        // A Trash folder: nothing inside is removed one by one.
        {"home/.local/share/Trash/files", quoteOpen + trashFiles + quoteClose +
                                              " is a folder of the Trash and can't be removed. Emptying the Trash is "
                                              "what frees its space."},
        {"home/Downloads/theirs.iso", "Item is owned by another user."},
        {"home/usr", quoteOpen + scenario.at("home/usr") + quoteClose + " is a link to a protected location (/usr)."},
        {"home/.local/share/Trash/files/old.iso", "It's already in the Trash. Emptying the Trash is what frees its space."},
        {"home/Downloads/attached.img",
         "It's the image of the disk " + loopDevice + ", which is in use. Detach that disk, then try again."},
        {"home/Downloads/mine.iso", std::nullopt},
    };
    for (const VisualizationMode mode : allVisualizationModes) {
        model->setVisualizationMode(mode);
        settleView();
        ExplorerCanvasContent* canvas = v.canvas();
        const NodeActions* actions = nullptr;
        if (mode == VisualizationMode::treemap && canvas->treemap()) actions = &canvas->treemap()->actions();
        if (mode == VisualizationMode::sunburst && canvas->sunburst()) actions = &canvas->sunburst()->actions();
        if (mode == VisualizationMode::list && canvas->list()) actions = &canvas->list()->actions();
        ASSERT_NE(actions, nullptr) << rawValue(mode);
        for (const Row& row : rows) {
            const DiskNode item = node(row.relative);
            QMessageBox* box = moveToTrash(item, *actions);
            if (!row.refusal) {
                EXPECT_EQ(box, nullptr);
                EXPECT_TRUE(model->pendingFreeUp()) << rawValue(mode);
                model->setPendingFreeUp(std::nullopt);
                settleView();
                continue;
            }
            ASSERT_NE(box, nullptr) << row.relative << " in the " << rawValue(mode);
            EXPECT_EQ(box->text(), text(quoteOpen + std::string(item.name()) + quoteClose +
                                        " can't be moved to the Trash"));
            EXPECT_TRUE(box->informativeText().startsWith(text(*row.refusal)))
                << row.relative << ": " << box->informativeText().toStdString();
            box->reject();
            settleView();
        }
    }
    EXPECT_TRUE(exists(scenario.at("home/Downloads/mine.iso")));

    // Every road that takes any item says the same: the Collector, Move to
    // Trash, and the details the inspector, Quick Look and the search
    // preview show. Off the map too: the folder of a disk at /mnt/data
    // (the search preview called it a folder holding other data, "Remove
    // items inside it instead"), and another account's home, where this
    // person can remove nothing inside.
    std::vector<std::pair<DiskNode, std::optional<std::string>>> items;
    for (const Row& row : rows)
        if (row.relative == "home/mnt" || row.relative == "home/shown" ||
            row.relative == "home/.local/share/Trash/files" || !row.refusal)
            items.emplace_back(node(row.relative), row.refusal);
    items.emplace_back(DiskNode::item("/mnt/data", "data").setIsDirectory(true),
                       "It's where the volume " + quoteOpen + "data" + quoteClose +
                           " is mounted. Unmount that volume, then try again.");
    items.emplace_back(DiskNode::item("/home/other", "other").setIsDirectory(true),
                       quoteOpen + "/home/other" + quoteClose + " contains other data and can't be removed as a whole.");
    const NodeActions actions = v.makeNodeActions();
    for (const auto& [item, refusal] : items) {
        SCOPED_TRACE(item.path());
        const ItemDetails details = detailsOf(item);
        if (!refusal) {
            EXPECT_EQ(collector.refusalReason(item), std::nullopt);
            EXPECT_TRUE(details.removalCapability.canMoveToTrash());
            continue;
        }
        EXPECT_EQ(collector.refusalReason(item), refusal);
        EXPECT_EQ(details.removalCapability.reason(), refusal);
        QMessageBox* box = moveToTrash(item, actions);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->informativeText().toStdString(), *refusal);
        box->reject();
        settleView();
    }

    // Given to the sheet anyway, each refused item is neither called safe
    // nor offered.
    for (const Row& row : rows) {
        if (!row.refusal) continue;
        PurgeConfirmationSheet* sheet = measuredSheet({node(row.relative)});
        ASSERT_NE(sheet, nullptr) << row.relative;
        EXPECT_FALSE(sheet->explanationLabel()->text().contains("Safely recoverable")) << row.relative;
        EXPECT_TRUE(sheet->explanationLabel()->text().contains(text(*row.refusal))) << row.relative;
        EXPECT_FALSE(sheet->confirmButton()->isEnabled()) << row.relative;
        EXPECT_EQ(sheet->summaryLabel()->text(), text("0 items \u00B7 " + ByteFormatter::format(0))) << row.relative;
        model->setPendingFreeUp(std::nullopt);
        settleView();
    }
}

// Two installers moved to the Trash stayed listed under Installers & Disk
// Images, its review offered to move them to the Trash again, and staging
// them was accepted. What lies in any Trash (the home's, a volume's) now
// belongs to the Trash row alone: no other category lists or counts it,
// no road stages it or moves it to the Trash, and each says why.
TEST_F(OfferRoadsTest, WhatIsInATrashBelongsToTheTrashRowAlone)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    MainExplorerView& v = enter(true);
    const std::string inTrash = "It's already in the Trash. Emptying the Trash is what frees its space.";
    const std::vector<Row> rows{
        {"home/.local/share/Trash/files/old.iso", inTrash},
        {"home/.local/share/Trash/files/olddir/setup.iso", inTrash},
        {"home/.local/share/Trash/files/olddir", inTrash},
        {".Trash-0/files/vol.iso", inTrash},
        {"home/Downloads/mine.iso", std::nullopt},
    };
    std::vector<DiskNode> nodes;
    std::set<std::string> offered;
    for (const Row& row : rows) {
        nodes.push_back(node(row.relative));
        if (!row.refusal) offered.insert(scenario.at(row.relative));
    }

    // 1. The categories: the Trash row holds the two Trash folders; no
    //    other category lists or counts what is in them.
    const HighlightReport& report = model->highlightReport();
    std::set<std::string> trashRow;
    for (const DiskNode& match : report.stat(DevBloatFilter::trash).matches) trashRow.emplace(match.path());
    EXPECT_EQ(trashRow, (std::set<std::string>{trash, scenario.at(".Trash-0")}));
    for (const DevBloatFilter filter : report.found()) {
        if (filter == DevBloatFilter::trash) continue;
        for (const DiskNode& match : report.stat(filter).matches)
            EXPECT_EQ(match.path().find("Trash"), std::string_view::npos) << rawValue(filter) << ": " << match.path();
        EXPECT_FALSE(report.stat(filter).overlaps.contains(DevBloatFilter::trash)) << rawValue(filter);
    }
    std::set<std::string> installers;
    for (const DiskNode& match : report.stat(DevBloatFilter::diskImages).matches) installers.emplace(match.path());
    EXPECT_TRUE(installers.contains(scenario.at("home/Downloads/mine.iso")));

    // 2. Its review lists no item in a Trash.
    StageReviewSheet* review = installersReview();
    ASSERT_NE(review, nullptr);
    std::set<std::string> reviewed;
    for (int r = 0; r < review->listModel()->rowCount(); ++r)
        if (const StageReview::Item* item = review->listModel()->itemAt(r)) reviewed.emplace(item->node.path());
    EXPECT_EQ(reviewed, installers);
    model->closeStageReview();
    settleView();

    // 3. "Add to Collector" and Quick Look's word, one by one; then all at
    //    once.
    const NodeActions actions = v.makeNodeActions();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        actions.stage(nodes[i]);
        settleView();
        EXPECT_EQ(collector.contains(nodes[i].id()), !rows[i].refusal) << rows[i].relative;
        EXPECT_EQ(collector.refusalReason(nodes[i]), rows[i].refusal) << rows[i].relative;
        if (rows[i].refusal) {
            ASSERT_TRUE(collector.notice());
            EXPECT_EQ(collector.notice()->message, *rows[i].refusal) << rows[i].relative;
        }
    }
    collector.clearAll();
    actions.stageMany([nodes] { return nodes; });
    waitForStaging();
    EXPECT_EQ(stagedPaths(), offered);

    // 4. "Move to Trash…" says why before any sheet.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].refusal) continue;
        QMessageBox* box = moveToTrash(nodes[i], actions);
        ASSERT_NE(box, nullptr) << rows[i].relative;
        EXPECT_EQ(box->informativeText(), text(*rows[i].refusal));
        box->reject();
        settleView();
    }

    // 5. The confirmation sheet of all of them: it leaves the Trash's items
    //    out, the move takes the rest, and the Trash keeps what it had.
    collector.clearAll();
    PurgeConfirmationSheet* sheet = measuredSheet(nodes);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->model().refused().size(), 4u);
    EXPECT_EQ(sheet->summaryLabel()->text(), text("1 item \u00B7 " + ByteFormatter::format(nodes[4].size())));
    confirmAndAuthenticate(sheet);
    for (const Row& row : rows) EXPECT_EQ(exists(scenario.at(row.relative)), row.refusal.has_value()) << row.relative;
    EXPECT_TRUE(exists(trash + "/files/mine.iso"));
    EXPECT_EQ(trashListed(), trashHolding({"home/Downloads/mine.iso"}));
    EXPECT_FALSE(exists(trash + "/files/old 2.iso"));
    EXPECT_FALSE(exists(trash + "/files/setup.iso"));
}

// The same file staged by two paths (through a bind mount and at its
// source) counted twice in the Collector and the confirmation sheet, and a
// staged disk image that was attached as a disk since was refused by the
// sheet but still counted, the Collector keeping its old total. Each staged
// place counts once, and both figures follow the removal's verdict as it
// is when the sheet opens.
TEST_F(OfferRoadsTest, WhatIsFreedCountsEachPlaceOnceAndFollowsTheVerdictNow)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    // The image to attach later, the person's own.
    beforeGivingUp = [&] { writeBytes(scenario.at("home/Downloads/later.img"), 256 * 1024); };
    MainExplorerView& v = enter(true);
    model->setIsCollectorVisible(true);
    settleView();
    // home/again shows home/Downloads again, mounted after the scan.
    const std::string again = scenario.at("home/again");
    ASSERT_EQ(::mkdir(again.c_str(), 0755), 0);
    ASSERT_EQ(::mount(scenario.at("home/Downloads").c_str(), again.c_str(), nullptr, MS_BIND, nullptr), 0);
    const auto shownAgain = [&](const std::string& relative) {
        const DiskNode source = node("home/Downloads/" + relative);
        return DiskNode::item(again + "/" + relative, source.name()).setSize(source.size()).setIsDirectory(source.isDirectory());
    };
    const DiskNode mine = node("home/Downloads/mine.iso");
    const DiskNode system = node("home/Downloads/system");
    const DiskNode later = node("home/Downloads/later.img");
    const std::int64_t M = mine.size(), S = system.size(), L = later.size();

    struct Case {
        const char* name;
        std::vector<DiskNode> staged;
        std::int64_t frees;
    };
    const std::vector<Case> cases{
        {"one file by its two paths", {mine, shownAgain("mine.iso")}, M},
        {"one folder by its two paths", {system, shownAgain("system")}, S},
        {"a folder and a file in it by the other path", {shownAgain("system"), node("home/Downloads/system/root.iso")}, S},
        {"two files, one by each path", {mine, shownAgain("system/root.iso")}, M + S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collector.clearAll();
        for (const DiskNode& item : c.staged) ASSERT_TRUE(collector.insert(item)) << item.path();
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return !collector.isExaminingFreedSpace() && collector.totalBytes() == c.frees;
        })) << collector.totalBytes();
        collector.setIsPurgeSheetPresented(true);
        PurgeConfirmationSheet* s = sheet();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return s->model().totalBytes().has_value();
        }));
        EXPECT_EQ(s->model().totalBytes(), c.frees);
        EXPECT_EQ(collector.totalBytes(), c.frees);
        collector.setIsPurgeSheetPresented(false);
        settleView();
    }
    ASSERT_EQ(::umount(again.c_str()), 0);

    // The image staged beside mine.iso, then attached as a disk: the sheet
    // refuses it, and neither it nor the Collector counts it; let go of,
    // it counts again.
    collector.clearAll();
    ASSERT_TRUE(collector.insert(mine));
    ASSERT_TRUE(collector.insert(later));
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !collector.isExaminingFreedSpace() && collector.totalBytes() == M + L;
    }));
    {
        const AttachedImage attached(scenario.at("home/Downloads/later.img"));
        if (attached.device().empty()) GTEST_SKIP() << "no loop device can be attached here";
        collector.setIsPurgeSheetPresented(true);
        PurgeConfirmationSheet* s = sheet();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return s->model().totalBytes().has_value() && !collector.isExaminingFreedSpace();
        }));
        ASSERT_EQ(s->model().refused().size(), 1u);
        EXPECT_EQ(s->model().refused().front().reason,
                  "It's the image of the disk " + attached.device() + ", which is in use. Detach that disk, then try again.");
        EXPECT_EQ(s->model().totalBytes(), M);
        EXPECT_EQ(collector.totalBytes(), M);
        EXPECT_EQ(collector.freedSpace().itemBytes, (std::vector<std::int64_t>{M, 0}));
        ASSERT_NE(v.collectorDrawer(), nullptr);
        EXPECT_EQ(v.collectorDrawer()->summary()->totalLabel()->text(), text(ByteFormatter::format(M)));
        collector.setIsPurgeSheetPresented(false);
        settleView();
    }
    collector.refreshFreedSpace();
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return !collector.isExaminingFreedSpace() && collector.totalBytes() == M + L;
    })) << collector.totalBytes();
    collector.clearAll();
}
