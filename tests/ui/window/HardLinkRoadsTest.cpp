// What a removal is said to free, on every road that says it, over the
// window with a real explorer (its session on the real scan engine), a real
// Collector, the real cleanup service and a scripted owner authenticator,
// on a real tree with real hard links: the inspector's and Quick Look's
// "Frees if deleted", the Collector's figure, its words and its cards, the
// confirmation sheet's figure, explanation and rows, and the result of a
// removal for good. A file whose links are not all in what is removed
// frees nothing and each road says why; a file removed by both its links
// frees its bytes once; once the other link is gone (outside, or removed
// here), the figures are the file's size.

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

#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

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
    s->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !authenticator.pending.empty();
    }));
    authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
    }));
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
