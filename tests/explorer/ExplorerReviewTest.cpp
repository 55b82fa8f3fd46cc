// The cleanup review pipeline on a model with a hand-made highlight report:
// the review before adding with its feed and cache, the free-up preparation
// with its wait, replacement of one purpose by the other, closing, and the
// order of the signposts.

#include "ExplorerTestSupport.h"
#include "ReviewTestSupport.h"

#include <QLoggingCategory>

#include <mutex>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// Collects the signposts category's lines while alive.
class SignpostLog {
public:
    SignpostLog()
    {
        instance = this;
        QLoggingCategory::setFilterRules("com.Brackwyn.signposts.info=true");
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (!context.category || std::string_view(context.category) != "com.Brackwyn.signposts") return;
            const QStringList parts = message.split(' ');
            if (parts.size() < 2) return;
            // "event Name Words id= 3" -> "event Name Words"
            QStringList kept;
            for (const QString& part : parts) {
                if (part == "id=") break;
                kept << part;
            }
            std::lock_guard lock(instance->mutex);
            instance->lines.push_back(kept.join(' ').toStdString());
        });
    }
    ~SignpostLog()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules("");
        instance = nullptr;
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }

    static inline SignpostLog* instance = nullptr;
    std::mutex mutex;
    std::vector<std::string> lines;
    QtMessageHandler previous = nullptr;
};

class ExplorerReviewTest : public ExplorerTest {
protected:
    ExplorerViewModel& makeWithSignposts()
    {
        makeSession();
        ExplorerEnvironment e = environment();
        e.signposter = &signposts;
        e.runningAppPaths = [] { return std::unordered_set<std::string>{}; };
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                    PermissionsService{}, defaults, std::move(e));
        settle();
        return *model;
    }

    // 300 review items of one category and a safe candidate of another.
    HighlightReport report(int count = 300) const
    {
        ReportBuilder b;
        for (int i = 0; i < count; ++i) b.match(reviewCategory, node("/w/r" + std::to_string(i), i + 1, false));
        b.match(safeCategory, node("/w/cache", 1000)).safe(safeCategory, node("/w/cache", 1000));
        return b.build();
    }

    const DevBloatFilter reviewCategory = categoriesWhere(false)[0];
    const DevBloatFilter safeCategory = categoriesWhere(true)[0];
    Signposter signposts{true};
};

}  // namespace

TEST_F(ExplorerReviewTest, AReviewBeforeAddingStreamsPagesThenServesTheSameRequestFromItsCache)
{
    SignpostLog log;
    makeWithSignposts();
    model->setHighlightReport(report());
    log.take();

    model->requestStageReview({});
    EXPECT_FALSE(model->pendingStageReview().has_value());

    model->requestStageReview({reviewCategory, safeCategory});
    ASSERT_TRUE(model->pendingStageReview().has_value());
    EXPECT_TRUE(model->pendingStageReview()->isPreparing());
    EXPECT_TRUE(model->isStageReviewPresented());
    const std::shared_ptr<StageReviewFeed> feed = model->pendingStageReviewFeed();
    ASSERT_TRUE(feed);
    ASSERT_TRUE(waitFor([&] { return !feed->isPreparing(); }));
    settle();
    EXPECT_EQ(feed->pages().size(), 2u);
    EXPECT_EQ(feed->loadedCount(), 300);
    EXPECT_FALSE(feed->isOutdated());
    EXPECT_FALSE(model->stageReviewTask().has_value());
    ASSERT_TRUE(model->stageReviewCache().has_value());
    EXPECT_EQ(model->stageReviewCache()->totalCount, 300);
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "event Stage Review Requested",
                              "begin Stage Review Stream",
                              "begin Stage Review Safe Candidate Index",
                              "end Stage Review Safe Candidate Index",
                              "begin Stage Review Safe Path Index",
                              "end Stage Review Safe Path Index",
                              "begin Stage Review Category Path Index",
                              "end Stage Review Category Path Index",
                              "event Stage Review First Batch",
                              "event Stage Review Batch Published",
                              "event Stage Review Batch Published",
                              "end Stage Review Stream",
                              "event Stage Review Ready",
                          }));

    // The same set again: re-shown, not rebuilt.
    model->minimizeStageReview();
    EXPECT_TRUE(model->isMinimizedReviewReady(std::set<DevBloatFilter>{reviewCategory, safeCategory}));
    model->requestStageReview({reviewCategory, safeCategory});
    EXPECT_TRUE(model->isStageReviewPresented());
    EXPECT_EQ(model->pendingStageReviewFeed(), feed);

    // After closing, the cache fills a new feed at once.
    model->closeStageReview();
    EXPECT_FALSE(model->pendingStageReview().has_value());
    EXPECT_TRUE(model->stageReviewCache().has_value());
    log.take();
    model->requestStageReview({reviewCategory, safeCategory});
    const std::shared_ptr<StageReviewFeed> cached = model->pendingStageReviewFeed();
    EXPECT_FALSE(cached->isPreparing());
    EXPECT_EQ(cached->pages().size(), 2u);
    EXPECT_FALSE(model->stageReviewTask().has_value());
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"event Stage Review Requested", "event Stage Review Cache Reused"}));

    // A new report drops the cache and marks the pending feed outdated.
    model->setHighlightReport(report());
    EXPECT_TRUE(cached->isOutdated());
    EXPECT_FALSE(model->stageReviewCache().has_value());
    model->closeStageReview();
    model->requestStageReview({reviewCategory, safeCategory});
    EXPECT_TRUE(model->pendingStageReviewFeed()->isPreparing());
    EXPECT_TRUE(model->stageReviewTask().has_value());
    model->closeStageReview();
    settle();
}

TEST_F(ExplorerReviewTest, ABuildFinishingAfterANewReportIsOutdatedAndStoresNoCache)
{
    makeWithSignposts();
    model->setHighlightReport(report(10));
    {
        // Hold the pool so the new report lands before the build runs.
        pool.setMaxThreadCount(1);
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        pool.start([open] { open.wait(); });
        model->requestStageReview({reviewCategory});
        model->setHighlightReport(report(10));
        EXPECT_TRUE(model->pendingStageReviewFeed()->isOutdated());
        gate.set_value();
    }
    const std::shared_ptr<StageReviewFeed> feed = model->pendingStageReviewFeed();
    ASSERT_TRUE(waitFor([&] { return !feed->isPreparing(); }));
    EXPECT_EQ(feed->loadedCount(), 10);
    EXPECT_FALSE(model->stageReviewCache().has_value());

    // No item: no page, the feed finishes empty.
    model->closeStageReview();
    model->setHighlightReport(ReportBuilder().build());
    model->requestStageReview({reviewCategory});
    const std::shared_ptr<StageReviewFeed> empty = model->pendingStageReviewFeed();
    ASSERT_TRUE(waitFor([&] { return !empty->isPreparing(); }));
    EXPECT_TRUE(empty->pages().empty());
}

TEST_F(ExplorerReviewTest, FreeUpWaitsForHighlightsAndReplacesAReviewBeforeAdding)
{
    SignpostLog log;
    makeWithSignposts();
    model->setVolumes({volume("mac", VolumeRole::startup)});
    model->requestStageReview({reviewCategory});
    ASSERT_TRUE(model->stageReviewTask().has_value() || !model->pendingStageReviewFeed()->isPreparing());

    model->setIsComputingHighlights(true);  // a pass runs and has found nothing yet
    model->prepareFreeUpSpace();
    EXPECT_FALSE(model->pendingStageReviewFeed());
    EXPECT_FALSE(model->stageReviewTask().has_value());
    ASSERT_TRUE(model->pendingStageReview().has_value());
    const StageReview& first = *model->pendingStageReview();
    EXPECT_FALSE(first.isPreparing());
    EXPECT_TRUE(std::get<StageReview::FreeUpSpace>(first.purpose()).isSearching);
    EXPECT_TRUE(model->isPreparingFreeUpSpace());
    scheduler.advance(250ms);
    settle();
    EXPECT_FALSE(model->pendingStageReview()->isPreparing());

    // A new report is found: the next check builds.
    model->setHighlightReport(report(3));
    scheduler.advance(250ms);
    EXPECT_TRUE(model->pendingStageReview()->isPreparing());
    EXPECT_FALSE(std::get<StageReview::FreeUpSpace>(model->pendingStageReview()->purpose()).isSearching);
    settle();
    EXPECT_FALSE(model->isPreparingFreeUpSpace());
    ASSERT_TRUE(model->pendingStageReview().has_value());
    EXPECT_FALSE(model->pendingStageReview()->isPreparing());
    EXPECT_EQ(model->pendingStageReview()->items().size(), 1u);  // the safe candidate
    EXPECT_EQ(std::get<StageReview::FreeUpSpace>(model->pendingStageReview()->purpose()).purgeableBytes, 0);

    // A new report leaves a free-up review alone; asking again restores it.
    model->minimizeStageReview();
    EXPECT_TRUE(model->canRestoreMinimizedReview());
    model->setHighlightReport(report(3));
    model->prepareFreeUpSpace();
    EXPECT_TRUE(model->isStageReviewPresented());
    EXPECT_FALSE(model->isPreparingFreeUpSpace());

    // A review before adding cancels a running preparation.
    model->closeStageReview();
    model->prepareFreeUpSpace();
    EXPECT_TRUE(model->isPreparingFreeUpSpace());
    model->requestStageReview({reviewCategory});
    EXPECT_FALSE(model->isPreparingFreeUpSpace());
    EXPECT_FALSE(model->freeUpPreparationID().has_value());
    const QUuid reviewID = model->pendingStageReview()->id();
    // The stream waits for the main thread to take each page: no settle().
    ASSERT_TRUE(waitFor([&] { return !model->pendingStageReviewFeed()->isPreparing(); }));
    EXPECT_EQ(model->pendingStageReview()->id(), reviewID);
    EXPECT_TRUE(std::holds_alternative<StageReview::ReviewBeforeStaging>(model->pendingStageReview()->purpose()));

    // Free up emits no signpost of its own.
    for (const std::string& line : log.take()) EXPECT_EQ(line.find("Free"), std::string::npos);
    model->closeStageReview();
}

TEST_F(ExplorerReviewTest, ClosingCancelsEverythingAndKeepsTheCache)
{
    makeWithSignposts();
    model->setHighlightReport(report(5));
    model->requestStageReview({reviewCategory});
    const std::shared_ptr<StageReviewFeed> feed = model->pendingStageReviewFeed();
    ASSERT_TRUE(waitFor([&] { return !feed->isPreparing(); }));
    settle();
    ASSERT_TRUE(model->stageReviewCache().has_value());
    model->closeStageReview();

    model->requestStageReview({safeCategory, reviewCategory});  // another set: a build
    const std::shared_ptr<StageReviewFeed> building = model->pendingStageReviewFeed();
    model->closeStageReview();  // before its pages arrive
    EXPECT_FALSE(building->isPreparing());
    settle();
    EXPECT_TRUE(building->pages().empty());
    EXPECT_FALSE(model->pendingStageReview().has_value());
    EXPECT_FALSE(model->isStageReviewPresented());
    EXPECT_FALSE(model->isStageReviewMinimized());
    EXPECT_FALSE(model->pendingFreeUp().has_value());
    EXPECT_EQ(model->stageReviewCache()->filters, (std::set<DevBloatFilter>{reviewCategory}));

    // Free up closed while it waits: nothing reaches the model afterwards.
    model->setHighlightReport(ReportBuilder().build());
    model->setIsComputingHighlights(true);
    model->prepareFreeUpSpace();
    model->closeStageReview();
    model->setIsComputingHighlights(false);
    scheduler.advance(1000ms);
    settle();
    EXPECT_FALSE(model->pendingStageReview().has_value());
    EXPECT_FALSE(model->isPreparingFreeUpSpace());
}

TEST_F(ExplorerReviewTest, APageStillOnItsWayWhenTheModelGoesLetsTheWorkerGo)
{
    makeWithSignposts();
    model->setHighlightReport(report(2000));
    model->requestStageReview({reviewCategory});
    // The worker now waits for its first page to be taken; the model ends
    // without the page ever running.
    QTest::qWait(20);
    model.reset();
    pool.waitForDone();  // returns: the stream was let go
    QCoreApplication::sendPostedEvents();
    SUCCEED();
}
