// What a removal is said to free, on every road that says it, over the
// window with a real explorer (its session on the real scan engine), a real
// Collector, the real cleanup service and a scripted owner authenticator,
// on a real tree with real hard links: the inspector's and Quick Look's
// "Frees if deleted", the Collector's figure, its words and its cards, the
// confirmation sheet's figure, explanation and rows, and the result of a
// removal for good. A file whose links are not all in what is removed
// frees nothing and each road says why; a file removed by both its links
// frees its bytes once; once the other link is gone (outside, or removed
// here), the figures are the file's size. And the roads that tell what
// a removal frees from the highlights and the Trash: the Free Up button,
// the highlights' Stage figure and the Free Up review's totals count a
// build output file whose other link lies outside as freeing nothing; the
// assistant's plan for the project says what removing the build output
// frees and why; the result of a move to the Trash, the Trash sheet's
// "… will be freed" and the result of emptying it say what stays and why.

#include "app/AppModels.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "assistant/logic/CleanupPlans.h"
#include "collector/CleanupProgressModel.h"
#include "collector/CollectorViewModel.h"
#include "collector/PurgeResultText.h"
#include "config/Formatting.h"
#include "removal/AccessPreflight.h"
#include "removal/CleanupService.h"
#include "scan/tree/ScanStore.h"
#include "services/FreedSpace.h"
#include "services/RealStorageScanner.h"
#include "shell/AppEnvironment.h"
#include "support/AllocatedBytes.h"
#include "support/Await.h"
#include "support/ScriptedAuthenticator.h"
#include "support/WindowFixture.h"
#include "ui/collector/CollectorDrawer.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "ui/kit/Text.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorageSummaryView.h"
#include "ui/sidebar/TrashSheet.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
QString bytes(std::int64_t n) { return text(ByteFormatter::format(n)); }

// What the inspector and Quick Look say of one item.
struct Told {
    // "Frees if deleted" shows.
    bool shown = false;
    // Its value: exactly "Nothing", else a text holding this size.
    std::optional<std::int64_t> frees;
    // The sentence under the storage facts, Quick Look's tooltip.
    std::optional<std::string> why;
    // Quick Look's words beside the value.
    std::optional<QString> caption;
};

class HardLinkRoadsTest : public WindowFixture {
protected:
    ~HardLinkRoadsTest() override
    {
        view.reset();
        window.reset();
        batchPool.waitForDone();
    }

    // The developer's home of the report, small:
    //   Projects/video-edit/media/drone-footage.mov   one file with two links,
    //   Videos/raw/drone-footage.mov                  across two folders
    //   Projects/video-edit/project.txt, Videos/raw/clip.mp4, Music/song.mp3
    //   Pair/a.bin, Pair/b.bin                        two links in one folder
    //   Archive/take.mov, Backup/take.mov             two links, for a removal
    void build()
    {
        tree.write(drone, std::string(600'000, 'd'));
        tree.write("Projects/video-edit/project.txt", std::string(30'000, 'p'));
        tree.write("Videos/raw/clip.mp4", std::string(200'000, 'c'));
        tree.write("Music/song.mp3", std::string(50'000, 's'));
        tree.write("Pair/a.bin", std::string(100'000, 'a'));
        tree.write("Archive/take.mov", std::string(300'000, 't'));
        tree.mkdir("Videos/raw");
        tree.mkdir("Backup");
        ASSERT_EQ(::link(tree.file(drone).c_str(), tree.file(droneToo).c_str()), 0);
        ASSERT_EQ(::link(tree.file("Pair/a.bin").c_str(), tree.file("Pair/b.bin").c_str()), 0);
        ASSERT_EQ(::link(tree.file("Archive/take.mov").c_str(), tree.file("Backup/take.mov").c_str()), 0);
    }

    // A project's build output left for months, Free Up's to offer (the
    // window's clock reads 2023), whose bundle has a second link outside:
    //   Code/web/package.json, Code/web/build/out.js
    //   Code/web/build/bundle.js, Kept/bundle.js     one file, two links
    void buildOffered()
    {
        tree.write("Code/web/package.json", "{}");
        tree.write(bundle, std::string(80'000, 'b'));
        tree.write("Code/web/build/out.js", std::string(12'000, 'o'));
        tree.mkdir("Kept");
        ASSERT_EQ(::link(tree.file(bundle).c_str(), tree.file(bundleToo).c_str()), 0);
        for (const char* path : {"Code/web/build/bundle.js", "Code/web/build/out.js", "Code/web/build"}) {
            const timespec old[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, tree.file(path).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
        }
    }

    // Confirms the presented confirmation sheet in `mode` and authenticates;
    // the run's summary.
    std::optional<PurgeSummary> confirmSheet(PurgeMode mode)
    {
        PurgeConfirmationSheet* s = measuredSheet();
        if (!s) return std::nullopt;
        s->model().setMode(mode);
        if (!waitFor([&] {
                settleView();
                return s->confirmButton()->isEnabled();
            }))
            return std::nullopt;
        s->confirmButton()->click();
        // An authentication a moment ago is remembered: no second prompt.
        if (!waitFor([&] {
                settleView();
                if (!authenticator.pending.empty()) authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
                return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
            }))
            return std::nullopt;
        std::optional<PurgeSummary> done = collector.lastPurgeSummary();
        collector.setLastPurgeSummary(std::nullopt);
        settleView();
        return done;
    }

    // The Trash sheet once it lists the Trash.
    TrashSheet* trashSheet()
    {
        model->setIsTrashSheetPresented(true);
        settleView();
        auto* sheet = qobject_cast<TrashSheet*>(view->presentedDialog());
        const bool listed = sheet && waitFor([&] {
            settleView();
            return sheet->page() == TrashSheet::Page::list && !sheet->model().isLoadRunning();
        });
        return listed ? sheet : nullptr;
    }
    void closeTrashSheet()
    {
        model->setIsTrashSheetPresented(false);
        settleView();
    }

    MainExplorerView& open()
    {
        if (!model) make();
        CleanupService::Environment removal;
        removal.clock = &clock;
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(removal), nullptr,
                                                    PermissionsService{}, volumes, *persistence);
        window = std::make_unique<QWidget>();
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr,
                                                  windowEnvironment(services.get(), preflight.get()), window.get());
        view->resize(1400, 800);
        window->resize(1400, 800);
        window->show();
        model->setIsInspectorVisible(true);
        model->setIsCollectorVisible(true);
        settleView();
        scanOntoCanvas(tree.path());
        return *view;
    }

    // The map's node at `relative`.
    DiskNode node(const std::string& relative)
    {
        const std::string path = tree.file(relative);
        const TargetState* state = session->states().find(ScanTarget::folder(tree.path()));
        if (!state || !state->completeStore) {
            ADD_FAILURE() << "no map";
            return DiskNode::item(path, relative);
        }
        const ScanStore& store = *state->completeStore;
        const std::optional<NodeID> id = store.tree().nodeID(path, store.rootPath());
        if (!id) {
            ADD_FAILURE() << "not on the map: " << path;
            return DiskNode::item(path, relative);
        }
        return store.tree().diskNode(*id, store.rootPath(), 0, 0);
    }

    // Stages the items as "Add to Collector" does and waits until their
    // links are examined.
    void stage(const std::vector<std::string>& relatives)
    {
        collector.clearAll();
        const NodeActions actions = view->makeNodeActions();
        for (const std::string& relative : relatives) actions.stage(node(relative));
        settleView();
        ASSERT_EQ(collector.count(), static_cast<std::int64_t>(relatives.size()));
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return !collector.isExaminingFreedSpace();
        }));
        settleView();
    }

    // The Collector's confirmation sheet once it has measured.
    PurgeConfirmationSheet* measuredSheet()
    {
        collector.setIsPurgeSheetPresented(true);
        PurgeConfirmationSheet* s = sheet();
        if (!s) return nullptr;
        const bool measured = waitFor([&] {
            settleView();
            return s->model().totalBytes().has_value();
        });
        return measured ? s : nullptr;
    }
    void closeSheet()
    {
        collector.setIsPurgeSheetPresented(false);
        settleView();
    }

    // The inspector's details of `item` once complete.
    NodeMetadataSection* inspect(const DiskNode& item)
    {
        model->setSelectedNode(item);
        settleView();
        NodeMetadataSection* details = view->inspectorView() ? view->inspectorView()->details() : nullptr;
        if (!details) return nullptr;
        const bool read = waitFor([&] {
            settleView();
            return details->details() && details->details()->tier == 3 && details->details()->path == item.path();
        });
        return read ? details : nullptr;
    }
    // The "Frees if deleted" row of Quick Look for `item` once its details
    // are complete; Quick Look stays open.
    QuickLookPreviewSheet* quickLook(const DiskNode& item)
    {
        model->quickLook(item);
        settleView();
        auto* ql = qobject_cast<QuickLookPreviewSheet*>(view->presentedDialog());
        if (!ql) return nullptr;
        const bool read = waitFor([&] {
            settleView();
            for (const QuickLookTexts::GridRow& row : ql->gridRows())
                if (row.title == "Permissions" && row.value != QString::fromUtf8("\u2026")) return true;
            return false;
        });
        return read ? ql : nullptr;
    }
    static std::optional<QuickLookTexts::GridRow> freesRow(const QuickLookPreviewSheet* ql)
    {
        for (const QuickLookTexts::GridRow& row : ql->gridRows())
            if (row.title == "Frees if deleted") return row;
        return std::nullopt;
    }
    void closeQuickLook()
    {
        model->setIsQuickLookPresented(false);
        settleView();
    }

    // What the inspector and Quick Look say of `item` is `told`.
    void expectTold(const DiskNode& item, const Told& told, const std::string& name)
    {
        SCOPED_TRACE(name);
        NodeMetadataSection* details = inspect(item);
        ASSERT_NE(details, nullptr);
        const std::optional<QString> value = details->value("STORAGE", "Frees if deleted");
        EXPECT_EQ(value.has_value(), told.shown);
        const QStringList shown = details->shownFactTexts();
        if (told.shown && value) {
            if (told.frees) {
                EXPECT_TRUE(value->contains(bytes(*told.frees))) << value->toStdString();
            } else {
                EXPECT_EQ(*value, "Nothing");
            }
        }
        if (told.why) {
            EXPECT_TRUE(shown.contains(text(*told.why))) << shown.join(" | ").toStdString();
        }
        for (const QString& line : shown) EXPECT_FALSE(!told.why && line.contains("hard link")) << line.toStdString();

        QuickLookPreviewSheet* ql = quickLook(item);
        ASSERT_NE(ql, nullptr);
        const std::optional<QuickLookTexts::GridRow> row = freesRow(ql);
        EXPECT_EQ(row.has_value(), told.shown);
        if (row && value) {
            EXPECT_EQ(row->value, *value) << "Quick Look and the inspector say the same";
            EXPECT_EQ(row->caption, told.caption);
            EXPECT_EQ(row->toolTip, told.why ? text(*told.why) : QString());
        }
        closeQuickLook();
    }

    const std::string bundle = "Code/web/build/bundle.js";
    const std::string bundleToo = "Kept/bundle.js";
    const std::string drone = "Projects/video-edit/media/drone-footage.mov";
    const std::string droneToo = "Videos/raw/drone-footage.mov";
    platform::ManualClock clock;
    ScriptedAuthenticator authenticator;
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    std::unique_ptr<AppEnvironment> services;
};

}  // namespace

TEST_F(HardLinkRoadsTest, EveryRoadCountsAFileOnlyWithAllItsLinksAndOnce)
{
    build();
    MainExplorerView& v = open();
    const std::int64_t D = blocksOf(tree.file(drone));
    const std::int64_t N = blocksOf(tree.file("Projects/video-edit/project.txt"));
    const std::int64_t C = blocksOf(tree.file("Videos/raw/clip.mp4"));
    const std::int64_t S = blocksOf(tree.file("Music/song.mp3"));
    const std::int64_t P = blocksOf(tree.file("Pair/a.bin"));
    // The map gives a shared file's bytes to the link whose path sorts
    // first: "Projects/…" before "Videos/…", "Pair/a.bin" before "b.bin".
    ASSERT_EQ(node(drone).size(), D);
    ASSERT_EQ(node(droneToo).size(), 0);
    ASSERT_EQ(node("Projects").size(), D + N);

    const std::string keepsDrone = "Another hard link keeps this file's " + ByteFormatter::format(D) + " on disk.";
    const std::string keepsPair = "Another hard link keeps this file's " + ByteFormatter::format(P) + " on disk.";
    const auto kept = [&](std::int64_t keptBytes, std::string_view outside) {
        return FreedSpace::keptSentence({1, keptBytes}, outside);
    };
    struct Row {
        const char* name;
        std::vector<std::string> staged;
        std::int64_t frees;
        // The kept file's bytes, when one is kept.
        std::optional<std::int64_t> keptBytes;
        // Each card's "frees" where it differs from the card's size.
        std::vector<std::optional<std::int64_t>> cards;
        // For one item: what the inspector and Quick Look say.
        std::optional<Told> told;
    };
    const std::vector<Row> rows{
        {"one link staged, the other in another folder", {drone}, 0, D, {0},
         Told{true, std::nullopt, keepsDrone, "(kept by another hard link)"}},
        {"the other link staged: it counted nothing", {droneToo}, 0, D, {std::nullopt},
         Told{true, std::nullopt, keepsDrone, "(kept by another hard link)"}},
        {"both links staged: two paths, counted once", {drone, droneToo}, D, std::nullopt, {std::nullopt, std::nullopt},
         std::nullopt},
        {"one link staged, the other in the same folder", {"Pair/a.bin"}, 0, P, {0},
         Told{true, std::nullopt, keepsPair, "(kept by another hard link)"}},
        {"both links in one folder staged", {"Pair/a.bin", "Pair/b.bin"}, P, std::nullopt, {std::nullopt, std::nullopt},
         std::nullopt},
        {"a folder holding one link, the other outside", {"Projects"}, N, D, {N},
         Told{true, N, *kept(D, "this folder"), "(1 file kept by a hard link outside)"}},
        {"a folder holding both links", {"Pair"}, P, std::nullopt, {std::nullopt}, Told{}},
        {"the linked file among others", {drone, "Music/song.mp3", "Videos/raw/clip.mp4"}, S + C, D,
         {0, std::nullopt, std::nullopt}, std::nullopt},
        {"two folders holding both links", {"Projects", "Videos"}, D + N + C, std::nullopt,
         {std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stage(row.staged);
        ASSERT_NE(v.collectorDrawer(), nullptr);
        CollectorSummaryPanel* summary = v.collectorDrawer()->summary();
        CollectorItemsGrid* grid = v.collectorDrawer()->grid();
        // The Collector: its figure, its words and its cards.
        EXPECT_EQ(collector.totalBytes(), row.frees);
        EXPECT_EQ(summary->totalLabel()->text(), bytes(row.frees));
        const std::optional<std::string> collectorWhy =
            row.keptBytes ? kept(*row.keptBytes, "the Collector") : std::nullopt;
        EXPECT_EQ(summary->keptLabel()->isVisibleTo(summary), collectorWhy.has_value());
        if (collectorWhy) {
            EXPECT_EQ(summary->keptLabel()->fullText(), text(*collectorWhy));
        }
        for (std::size_t i = 0; i < row.cards.size(); ++i) EXPECT_EQ(grid->freesOf(i), row.cards[i]) << "card " << i;

        // The confirmation sheet measures the same, says the same and marks
        // the same rows.
        PurgeConfirmationSheet* s = measuredSheet();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->model().totalBytes(), row.frees);
        const std::size_t n = row.staged.size();
        EXPECT_EQ(s->summaryLabel()->text(),
                  QString::number(n) + (n == 1 ? " item \u00B7 " : " items \u00B7 ") + bytes(row.frees));
        const std::optional<std::string> sheetWhy = row.keptBytes ? kept(*row.keptBytes, "these items") : std::nullopt;
        EXPECT_EQ(s->explanationLabel()->text().contains("hard link"), sheetWhy.has_value());
        if (sheetWhy) {
            EXPECT_TRUE(s->explanationLabel()->text().contains(text(*sheetWhy)));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const DiskNode item = node(row.staged[i]);
            const QString size = s->list()->model()->index(static_cast<int>(i), 0).data(PurgeItemListModel::sizeTextRole).toString();
            QString expected = bytes(item.size());
            if (row.cards[i])
                expected += QString::fromUtf8(" \u00B7 frees ") + (*row.cards[i] == 0 ? QString("nothing") : bytes(*row.cards[i]));
            EXPECT_EQ(size, expected) << "row " << i;
        }
        closeSheet();

        // One item: the inspector and Quick Look.
        if (row.told) expectTold(node(row.staged.front()), *row.told, row.name);
    }
    collector.clearAll();
}

// After the other link goes, outside the application (a live change the
// map takes in) or by its own removal for good, every road counts the file
// at its size; the removal of the one link says it freed nothing, and why.
TEST_F(HardLinkRoadsTest, TheFiguresFollowTheOtherLinkAway)
{
    build();
    MainExplorerView& v = open();
    const std::int64_t D = blocksOf(tree.file(drone));
    const std::int64_t T = blocksOf(tree.file("Archive/take.mov"));

    // 1. Removed outside: the map takes the change in live.
    stage({drone});
    ASSERT_EQ(collector.totalBytes(), 0);
    NodeMetadataSection* details = inspect(node(drone));
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->value("STORAGE", "Frees if deleted"), "Nothing");
    ASSERT_EQ(::unlink(tree.file(droneToo).c_str()), 0);
    applyLiveBatch(ScanTarget::folder(tree.path()), tree.file("Videos/raw"));
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return !collector.isExaminingFreedSpace() && collector.totalBytes() == D;
    }));
    EXPECT_EQ(v.collectorDrawer()->summary()->totalLabel()->text(), bytes(D));
    EXPECT_FALSE(v.collectorDrawer()->summary()->keptLabel()->isVisibleTo(v.collectorDrawer()->summary()));
    EXPECT_EQ(v.collectorDrawer()->grid()->freesOf(0), std::nullopt);
    // The inspector shown all along reads the item again.
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return details->details() && details->details()->hardLinkCount == 1;
    }));
    EXPECT_NE(details->value("STORAGE", "Frees if deleted"), "Nothing");
    for (const QString& line : details->shownFactTexts()) EXPECT_FALSE(line.contains("hard link")) << line.toStdString();
    PurgeConfirmationSheet* s = measuredSheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->model().totalBytes(), D);
    EXPECT_FALSE(s->explanationLabel()->text().contains("hard link"));
    closeSheet();

    // 2. Removed for good here: one link of take.mov. Its removal frees
    //    nothing and says why; then the other link frees the file.
    stage({"Backup/take.mov"});
    ASSERT_EQ(collector.totalBytes(), 0);
    s = measuredSheet();
    ASSERT_NE(s, nullptr);
    s->model().setMode(PurgeMode::permanent);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return s->confirmButton()->isEnabled();
    }));
    confirmAndAuthenticate(s, authenticator);
    const PurgeSummary done = *collector.lastPurgeSummary();
    EXPECT_FALSE(exists(tree.file("Backup/take.mov")));
    EXPECT_EQ(done.bytesReclaimed, 0);
    EXPECT_EQ(resultMessage(done, CleanupOrigin::collector),
              "Deleted 1 item immediately, freeing 0 bytes.\n1 file also has a hard link outside what was deleted, "
              "which keeps its " + ByteFormatter::format(T) + " on disk.");
    collector.setLastPurgeSummary(std::nullopt);
    settleView();
    EXPECT_TRUE(waitFor([&] {
        settleView();
        return !mapped(tree.path(), tree.file("Backup/take.mov"));
    }));
    stage({"Archive/take.mov"});
    EXPECT_EQ(collector.totalBytes(), T);
    s = measuredSheet();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->model().totalBytes(), T);
    closeSheet();
    NodeMetadataSection* archived = inspect(node("Archive/take.mov"));
    ASSERT_NE(archived, nullptr);
    EXPECT_NE(archived->value("STORAGE", "Frees if deleted"), "Nothing");
}

TEST_F(HardLinkRoadsTest, TheHighlightAndTrashRoadsCountAFileOnlyWithAllItsLinks)
{
    build();
    buildOffered();
    MainExplorerView& v = open();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->isComputingHighlights() && !model->highlightReport().found().empty();
    }));
    const std::int64_t B = blocksOf(tree.file(bundle));
    const std::int64_t O = blocksOf(tree.file("Code/web/build/out.js"));
    const std::int64_t D = blocksOf(tree.file(drone));
    // The map gives the bundle's bytes to its link in the build output.
    ASSERT_EQ(node("Code/web/build").size(), B + O);
    FreeUpButton* freeUp = v.sidebarView()->storage()->shownFreeUpButton();
    ASSERT_NE(freeUp, nullptr);
    QPushButton* stageButton = v.sidebarView()->highlights()->summary()->stageButton();
    ASSERT_NE(stageButton, nullptr);

    // 1. The roads of the highlights, while the bundle's other link stays
    //    and once it has gone (removed outside, taken in live).
    struct Road {
        const char* name;
        std::function<QString()> says;
        // What it says of `frees`, with what links keep (`kept`, 0: none).
        std::function<QString(std::int64_t frees, std::int64_t kept)> saying;
        // The saying is part of what it says.
        bool within = false;
    };
    // The assistant's plan for the project, from its facts of the live map.
    platform::QtScheduler agentScheduler(nullptr);
    LiveAgentDataSource source(LiveAgentDataSource::liveEnvironment(agentScanView(model.get()), agentScheduler));
    const auto planSays = [&] {
        const ItemFacts facts =
            await(source.facts(AgentSubject(tree.file("Code/web"), "web", AgentSubject::Kind::folder)));
        const std::optional<AdvisorAnswer> plan = CleanupPlanner::planAnswer(facts, false);
        return plan ? QString::fromStdString(plan->answer) : QString();
    };
    // The Free Up review, opened as the button opens it: its selection and
    // its "Continue" figure.
    const auto reviewSays = [&] {
        model->prepareFreeUpSpace();
        QString said;
        if (waitFor([&] {
                settleView();
                return !model->isPreparingFreeUpSpace() && model->pendingStageReview() &&
                       !model->pendingStageReview()->isPreparing();
            }))
            if (auto* review = qobject_cast<StageReviewSheet*>(view->presentedDialog()))
                said = review->confirmButton()->text();
        model->closeStageReview();
        settleView();
        return said;
    };
    const std::vector<Road> roads{
        {"the Free Up button", [&] { return freeUp->text(); },
         [](std::int64_t n, std::int64_t) { return displayText("Free Up " + ByteFormatter::format(n)); }},
        {"the highlights' Stage button", [&] { return stageButton->text(); },
         [](std::int64_t n, std::int64_t) { return displayText("Stage " + ByteFormatter::format(n)); }},
        {"the Free Up review", reviewSays,
         [](std::int64_t n, std::int64_t) {
             return displayText("Continue \u00B7 1 item \u00B7 " + ByteFormatter::format(n));
         }},
        {"the assistant's plan", planSays,
         [](std::int64_t n, std::int64_t kept) {
             std::string said = "build comes back by itself, so removing it frees " + ByteFormatter::format(n) + ".";
             if (kept > 0) said += " " + *FreedSpace::keptSentence({1, kept}, "it");
             return QString::fromStdString(said);
         },
         true},
    };
    struct State {
        const char* name;
        std::int64_t frees;
    };
    for (const State& state : {State{"the other link outside", O}, State{"the other link gone", B + O}}) {
        SCOPED_TRACE(state.name);
        if (state.frees != O) {
            ASSERT_EQ(::unlink(tree.file(bundleToo).c_str()), 0);
            applyLiveBatch(ScanTarget::folder(tree.path()), tree.file("Kept"));
        }
        // The highlights follow a live change at their pace.
        EXPECT_TRUE(waitFor([&] {
            scheduler.advance(std::chrono::seconds(1));
            settleView();
            return model->freeUpBytes() == state.frees;
        })) << model->freeUpBytes();
        const std::int64_t kept = state.frees == O ? B : 0;
        for (const Road& road : roads) {
            const QString saying = road.saying(state.frees, kept);
            QString said;
            waitFor([&] {
                scheduler.advance(std::chrono::seconds(1));
                settleView();
                said = road.says();
                return road.within ? said.contains(saying) : said == saying;
            });
            EXPECT_EQ(said.toStdString(), road.within && said.contains(saying) ? said.toStdString() : saying.toStdString())
                << road.name;
        }
    }

    // 2. One link of the drone footage moved to the Trash: the result says
    //    emptying frees nothing of it, and the Trash sheet says so.
    stage({drone});
    std::optional<PurgeSummary> moved = confirmSheet(PurgeMode::trash);
    ASSERT_TRUE(moved);
    const std::string keptOnDisk = ByteFormatter::format(D) + " on disk.";
    EXPECT_EQ(resultMessage(*moved, CleanupOrigin::collector),
              "Moved 1 item to the Trash (" + ByteFormatter::format(D) +
                  "). You can put it back until you empty the Trash; the space is freed then.\n1 file also has a hard "
                  "link outside what was moved, which keeps its " + keptOnDisk);
    TrashSheet* trash = trashSheet();
    ASSERT_NE(trash, nullptr);
    ASSERT_EQ(trash->model().items().size(), 1u);
    EXPECT_EQ(TrashSheet::confirmationMessage(trash->model()),
              "0 bytes will be freed. 1 file also has a hard link outside the Trash, which keeps its " + keptOnDisk +
                  " This can't be undone.");
    closeTrashSheet();

    // 3. The other link follows it: emptying the Trash frees the file once.
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !mapped(tree.path(), tree.file(drone));
    }));
    stage({droneToo});
    ASSERT_TRUE(confirmSheet(PurgeMode::trash));
    trash = trashSheet();
    ASSERT_NE(trash, nullptr);
    ASSERT_EQ(trash->model().items().size(), 2u);
    EXPECT_EQ(TrashSheet::confirmationMessage(trash->model()),
              ByteFormatter::format(D) + " will be freed. This can't be undone.");
    trash->model().deleteSelected();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        if (!authenticator.pending.empty()) authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
        return trash->model().outcome().has_value();
    }));
    EXPECT_EQ(*trash->model().outcome(), "Deleted 2 items, freeing " + ByteFormatter::format(D) + ".");
    closeTrashSheet();
}
