// The Trash sheet's model without a window: over the real Trash service on
// a Trash of the test's own (info files, sizes from a measuring function of
// the test) with a scripted authentication, and over a scripted service
// only where the real one cannot be made to throw or to interleave.

#include "platform/PathText.h"
#include "removal/TrashService.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "TrashTestSupport.h"

#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace brackwyn {
namespace {

using Phase = TrashViewModel::Phase;

// Fixture for both kinds of service. Over the real one, trashed() puts files in a temporary Trash
// and realTrash() answers their sizes from a map; over the scripted one, the test queues listings
// and a deletion result. In both cases model() wires in the scripted authentication, the list of
// reported deletions and the fixture's own thread pool, and loaded() and settled() run the event
// loop until the model is done.
class TrashModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.mkdir("Trash/files");
        dir.mkdir("Trash/info");
    }

    // An entry of the Trash with its info file; its size is what the
    // measuring function will answer for it.
    std::string trashed(const std::string& name, std::optional<std::int64_t> size)
    {
        // The file holds a few bytes only; the size the model sees comes from the map. The
        // returned path is also the item's url, which the tests use to select and compare.
        const std::string path = dir.write("Trash/files/" + name, "content");
        dir.write("Trash/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=/home/ann/" + name + "\nDeletionDate=2023-11-14T22:13:20\n");
        // Without a size no entry is made, and the measuring function then answers that the size
        // is unknown.
        if (size) sizes[name] = *size;
        return path;
    }
    // A given url takes the place of the fixture's files folder. The measuring function holds a
    // pointer to the fixture and reads the map without a lock, so the service must not outlive the
    // fixture, and entries are added only while no listing runs.
    std::shared_ptr<TrashService> realTrash(std::optional<std::string> url = std::nullopt) const
    {
        // Read when measured: entries trashed after the model was made count.
        TrashService::Measure measure = [this](const std::string& path,
                                               const platform::IsCancelled&) -> std::optional<std::int64_t> {
            const auto found = sizes.find(platform::PathText::lastPathComponent(path));
            if (found == sizes.end()) return std::nullopt;
            return found->second;
        };
        return std::make_shared<TrashService>(url ? url : files, std::move(measure));
    }
    // The callbacks and the pool belong to the fixture, so the model must be gone before it. The
    // tests keep the model in a local, which sees to that.
    std::unique_ptr<TrashViewModel> model(std::shared_ptr<const TrashServicing> service)
    {
        return std::make_unique<TrashViewModel>(
            std::move(service), authorize.function(),
            [this](std::vector<std::string> paths) { deleted.push_back(std::move(paths)); },
            TrashViewModel::Environment{&pool});
    }
    // Starts a load and waits up to ten seconds. The wait runs the event loop, so results posted
    // from the pool can reach the model. A failed assertion here leaves only this helper, not the
    // calling test.
    static void loaded(TrashViewModel& m)
    {
        m.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isLoadRunning(); }, 10000));
    }
    // Waits for the deletion alone; a listing may still be running when this returns.
    static void settled(TrashViewModel& m)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isDeleting(); }, 10000));
    }

    // Declared before the path below, which is built from it.
    testing::TempDir dir;
    std::string files = dir.file("Trash/files");
    std::map<std::string, std::int64_t> sizes;
    ScriptedAuthorize authorize;
    // One inner list for each report from the model, so its size tells how often a deletion was
    // reported.
    std::vector<std::vector<std::string>> deleted;
    // Declared last and so destroyed first: its destructor waits for running tasks while the map
    // and the callbacks they may use still exist.
    QThreadPool pool;
};

TEST_F(TrashModelTest, FreshModelLoadAndSelectAll)
{
    auto m = model(realTrash());
    // A new model already says it is loading, although no load has been started yet.
    EXPECT_EQ(m->phase(), Phase::loading());
    EXPECT_TRUE(m->items().empty());
    EXPECT_TRUE(m->selection().empty());
    EXPECT_FALSE(m->allSelected());
    EXPECT_EQ(m->selectedSizeText(), "0 bytes");
    EXPECT_EQ(m->totalSizeText(), "0 bytes");

    // An empty Trash: select all selects nothing.
    loaded(*m);
    EXPECT_EQ(m->phase(), Phase::loaded());
    m->toggleSelectAll();
    EXPECT_TRUE(m->selection().empty());
    EXPECT_FALSE(m->allSelected());

    // Every item starts selected; select all clears, and fills again.
    trashed("a.txt", 120'000);
    trashed("b.txt", 2'000);
    loaded(*m);
    ASSERT_EQ(m->items().size(), 2u);
    EXPECT_EQ(m->items()[0].name, "a.txt");
    EXPECT_TRUE(m->allSelected());
    // 120'000 and 2'000 make 122'000 bytes, and a KB counts as 1'000 bytes here.
    EXPECT_EQ(m->totalSizeText(), "122 KB");
    m->toggleSelectAll();
    EXPECT_TRUE(m->selection().empty());
    EXPECT_EQ(m->selectedSizeText(), "0 bytes");
    m->toggleSelectAll();
    EXPECT_TRUE(m->allSelected());
    EXPECT_EQ(m->selectedItems().size(), 2u);
}

TEST_F(TrashModelTest, SizeTextsOfKnownAndUnknownSizes)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::vector<std::optional<std::int64_t>> sizes;
        std::string total;
        std::string selected;
    };
    // "At least" needs a known sum above zero: 2'400'000'000 with an unknown size gives "At least
    // 2.4 GB", while 0 with an unknown size says only that some are unknown.
    const Row rows[] = {
        {{120'000}, "120 KB", "120 KB"},
        {{std::nullopt, std::nullopt}, "Some sizes are unknown", "Some selected sizes are unknown"},
        {{2'400'000'000, std::nullopt}, "At least 2.4 GB; some sizes are unknown",
         "At least 2.4 GB; some sizes are unknown"},
        {{0, std::nullopt}, "Some sizes are unknown", "Some selected sizes are unknown"},
        // Sums saturate rather than wrap.
        {{kMax, kMax}, ByteFormatter::format(kMax), ByteFormatter::format(kMax)},
    };
    for (const Row& row : rows) {
        auto service = std::make_shared<ScriptedTrash>();
        std::vector<TrashItem> items;
        for (std::size_t i = 0; i < row.sizes.size(); ++i)
            items.push_back(item("/t/" + std::to_string(i), row.sizes[i]));
        // The queued function runs later on a pool thread, so it carries its own copy of the
        // items.
        service->queueListing([items] { return items; });
        auto m = model(service);
        loaded(*m);
        EXPECT_EQ(m->totalSizeText(), row.total);
        EXPECT_EQ(m->selectedSizeText(), row.selected);
        // A first load selects all the items, so both questions look at the same set.
        EXPECT_EQ(m->hasUnknownSizes(), m->selectionHasUnknownSizes());
    }
}

TEST_F(TrashModelTest, ListingFailuresBecomePhasesAndKeepTheItems)
{
    auto service = std::make_shared<ScriptedTrash>();
    // Each load takes one listing from the front of the queue, so this order is the order of the
    // loads below.
    service->queueListing([] { return std::vector<TrashItem>{item("/t/a", 1), item("/t/b", 2)}; });
    service->queueListing([] { return std::unexpected(TrashListError::needsFullDiskAccess()); });
    service->queueListing([] { return std::unexpected(TrashListError::unreadable("It broke.")); });
    // The return type is spelled out because a body that only throws would be taken to return
    // nothing, which does not fit the listing type.
    service->queueListing([]() -> std::expected<std::vector<TrashItem>, TrashListError> {
        throw std::runtime_error("Input/output error");
    });
    auto m = model(service);
    loaded(*m);
    // One item is deselected so that a kept selection can be told from a new load's, which would
    // hold both items.
    m->setSelected("/t/a", false);
    const Phase expected[] = {Phase::needsFullDiskAccess(), Phase::failed("It broke."),
                              Phase::failed("Input/output error")};
    for (const Phase& phase : expected) {
        m->load();
        // The phase turns to loading within the call itself, also after a failure. The items and
        // the selection stay as they were throughout.
        EXPECT_EQ(m->phase(), Phase::loading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m->isLoadRunning(); }, 10000));
        // For the listing that throws, the text of the exception becomes the text of the failed
        // phase.
        EXPECT_EQ(m->phase(), phase);
        EXPECT_EQ(m->items().size(), 2u);
        EXPECT_EQ(m->selection(), TrashViewModel::Selection{"/t/b"});
    }

    // A Trash that is a file.
    const std::string file = dir.write("NotAFolder", "x");
    auto real = model(realTrash(file));
    loaded(*real);
    EXPECT_EQ(real->phase(), Phase::failed("The Trash isn't a folder."));
}

TEST_F(TrashModelTest, DeletingAfterAuthenticationOverTheRealTrash)
{
    const std::string a = trashed("a.txt", 120'000);
    const std::string b = trashed("b.txt", 1'000);
    auto m = model(realTrash());
    loaded(*m);

    // Nothing selected: nothing asked, nothing changed.
    m->toggleSelectAll();
    m->deleteSelected();
    EXPECT_TRUE(authorize.reasons.empty());
    EXPECT_FALSE(m->isDeleting());

    m->setSelected(a, true);
    m->deleteSelected();
    EXPECT_TRUE(m->isDeleting());
    // A second request while the first waits is refused.
    m->deleteSelected();
    // One reason after two calls shows that the second never reached the authentication. The size
    // in it covers the selected item only, not the 1'000 bytes of the other.
    ASSERT_EQ(authorize.reasons, std::vector<std::string>{"Permanently delete 1 item from the Trash (120 KB)"});
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    EXPECT_EQ(m->outcome(), "Deleted 1 item, freeing 120 KB.");
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_TRUE(std::filesystem::exists(b));
    ASSERT_EQ(m->items().size(), 1u);
    EXPECT_EQ(m->items()[0].url, b);
    EXPECT_TRUE(m->selection().empty());
    // The model reports the deleted path once, in a list of its own.
    EXPECT_EQ(deleted, std::vector<std::vector<std::string>>{{a}});
    EXPECT_EQ(m->phase(), Phase::loaded());

    // Refused and unavailable: nothing deleted, the last outcome kept.
    m->toggleSelectAll();
    m->deleteSelected();
    authorize.answer(AuthorizationResult::denied());
    // A refusal ends the attempt inside the answer, so there is nothing to wait for.
    EXPECT_FALSE(m->isDeleting());
    EXPECT_EQ(m->authorizationProblem(), "Authentication was cancelled. Nothing was deleted.");
    EXPECT_EQ(m->outcome(), "Deleted 1 item, freeing 120 KB.");
    // The selection survives the refusal, so the same item can be asked for again without
    // selecting it anew.
    m->deleteSelected();
    // The next attempt clears the problem while it runs.
    EXPECT_EQ(m->authorizationProblem(), std::nullopt);
    authorize.answer(AuthorizationResult::unavailable("No agent."));
    EXPECT_EQ(m->authorizationProblem(), "No agent. Nothing was deleted.");
    EXPECT_TRUE(std::filesystem::exists(b));
    EXPECT_EQ(m->items().size(), 1u);
    EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(TrashModelTest, OutcomeSentences)
{
    struct Row {
        TrashDeletionResult result;
        std::string text;
    };
    // Each result holds the deleted paths, the bytes freed and the failures. With several failures
    // the sentence counts them all but names one: a.txt in the fourth row, although b.txt was
    // listed before it.
    const Row rows[] = {
        {{{"/t/a"}, 120'000, {}}, "Deleted 1 item, freeing 120 KB."},
        {{{}, 0, {}}, "Deleted 0 items, freeing 0 bytes."},
        {{{"/t/x", "/t/y"}, 2'000'000, {}}, "Deleted 2 items, freeing 2 MB."},
        {{{}, 0, {{"/t/b.txt", "It's in use."}, {"/t/a.txt", "It's locked."}, {"/t/c.txt", "Gone."}}},
         "Deleted 0 items, freeing 0 bytes. 3 couldn't be deleted (a.txt: It's locked.)."},
        {{{"/t/x"}, 1, {{"/t/q.txt", "It's in use."}}},
         "Deleted 1 item, freeing 1 byte. 1 couldn't be deleted (q.txt: It's in use.)."},
    };
    for (const Row& row : rows) EXPECT_EQ(TrashViewModel::outcomeText(row.result), row.text);
    EXPECT_EQ(TrashViewModel::reasonText(3, "2 MB"), "Permanently delete 3 items from the Trash (2 MB)");
}

TEST_F(TrashModelTest, DeletedPathsLeaveOnceAndFailuresStaySelected)
{
    auto service = std::make_shared<ScriptedTrash>();
    service->queueListing([] { return std::vector<TrashItem>{item("/t/a", 5), item("/t/b", 6), item("/t/c", 7)}; });
    // The service reports a twice and fails on b.
    service->setDeletion({{"/t/a", "/t/a"}, 10, {{"/t/b", "It's in use."}}});
    auto m = model(service);
    loaded(*m);
    m->deleteSelected();
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    // The sentence counts the service's list as given, so the repeated path makes 2 items, while
    // the report below holds that path once.
    EXPECT_EQ(m->outcome(), "Deleted 2 items, freeing 10 bytes. 1 couldn't be deleted (b: It's in use.).");
    EXPECT_EQ(deleted, std::vector<std::vector<std::string>>{{"/t/a"}});
    ASSERT_EQ(m->items().size(), 2u);
    EXPECT_EQ(m->items()[0].url, "/t/b");
    // The third item was neither deleted nor reported as failed, and it stays selected along with
    // the one that failed.
    EXPECT_EQ(m->selection(), (TrashViewModel::Selection{"/t/b", "/t/c"}));

    // Nothing deleted: an outcome, no report.
    service->setDeletion({{}, 0, {{"/t/b", "It's in use."}}});
    // No new selection is needed, since the two remaining items are still selected.
    m->deleteSelected();
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    EXPECT_EQ(deleted.size(), 1u);
    EXPECT_EQ(m->outcome(), "Deleted 0 items, freeing 0 bytes. 1 couldn't be deleted (b: It's in use.).");
}

// An item the listing could not examine is not deleted blind: once the
// deletion has reported, the Trash is listed again so it can be examined.
TEST_F(TrashModelTest, AnItemTheListingCouldNotExamineIsListedAgain)
{
    auto service = std::make_shared<ScriptedTrash>();
    // The second item carries no identity, and that is what leads to the new listing after the
    // deletion.
    service->queueListing([] { return std::vector<TrashItem>{item("/t/a", 5), item("/t/b", 6, false)}; });
    service->setDeletion({{"/t/a"}, 5, {{"/t/b", "It wasn't deleted."}}});
    // Queued before the deletion starts, because the model asks for this listing by itself.
    service->queueListing([] { return std::vector<TrashItem>{item("/t/b", 6)}; });
    auto m = model(service);
    loaded(*m);
    m->deleteSelected();
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    // The end of the deletion does not mean the new listing has landed, so both the load and the
    // phase are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->isLoadRunning() && m->phase() == TrashViewModel::Phase::loaded(); },
                                10000));
    ASSERT_EQ(m->items().size(), 1u);
    // The test's items take their identity from a hash of the url, so two made from the same url
    // and size compare equal.
    EXPECT_EQ(m->items()[0], item("/t/b", 6));
    EXPECT_TRUE(m->items()[0].listedIdentity);
    EXPECT_EQ(m->outcome(), "Deleted 1 item, freeing 5 bytes. 1 couldn't be deleted (b: It wasn't deleted.).");

    // Examined items alone: no second listing.
    service->setDeletion({{"/t/b"}, 6, {}});
    m->deleteSelected();
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    // Checked besides the items because the scripted queue is empty by now and would answer a
    // further listing with no items, leaving the same empty list.
    EXPECT_FALSE(m->isLoadRunning());
    EXPECT_TRUE(m->items().empty());
}

TEST_F(TrashModelTest, TheLatestLoadWinsAndAnOverlappingListingKeepsDeletedItemsOut)
{
    auto service = std::make_shared<ScriptedTrash>();
    testing::Gate gate(false);
    service->queueListing([] { return std::vector<TrashItem>{item("/t/old", 1)}; }, &gate);
    service->queueListing([] { return std::vector<TrashItem>{item("/t/new", 1)}; });
    auto m = model(service);
    m->load();
    // The first load must have taken its listing from the queue and be held at the gate before the
    // second starts; otherwise the two could swap listings.
    gate.waitForArrivals(1);
    loaded(*m);
    gate.open();
    // Waiting for the pool does not run the event loop, so events are processed as well. Only then
    // has the late listing had its chance to replace the newer items.
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(m->items().size(), 1u);
    EXPECT_EQ(m->items()[0].url, "/t/new");

    // A listing taken before a deletion ended does not bring its items back.
    testing::Gate held(false);
    service->queueListing([] { return std::vector<TrashItem>{item("/t/new", 1), item("/t/more", 2)}; }, &held);
    service->setDeletion({{"/t/new"}, 1, {}});
    m->deleteSelected();
    // This listing starts while the authentication is still unanswered and is held until the
    // deletion has ended. Its result still names /t/new, which the model has to leave out, so only
    // /t/more remains.
    m->load();
    held.waitForArrivals(1);
    authorize.answer(AuthorizationResult::authorized());
    settled(*m);
    held.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->isLoadRunning(); }, 10000));
    ASSERT_EQ(m->items().size(), 1u);
    EXPECT_EQ(m->items()[0].url, "/t/more");
}

TEST_F(TrashModelTest, ReleasedModelFinishesItsDeletionFirst)
{
    auto service = std::make_shared<ScriptedTrash>();
    service->queueListing([] { return std::vector<TrashItem>{item("/t/a", 5)}; });
    service->setDeletion({{"/t/a"}, 5, {}});
    // A plain pointer, because the model destroys itself once released; an owning pointer would
    // destroy it a second time.
    auto* m = new TrashViewModel(
        service, authorize.function(),
        [this](std::vector<std::string> paths) { deleted.push_back(std::move(paths)); },
        TrashViewModel::Environment{&pool});
    // Turns null when the model is destroyed, which lets the test watch for that without touching
    // a dead object.
    QPointer<TrashViewModel> guard(m);
    loaded(*m);
    m->deleteSelected();
    m->releaseWhenIdle();
    QCoreApplication::processEvents();
    // The request is still unanswered, so the release has to wait and the model is still there.
    ASSERT_TRUE(guard);
    authorize.answer(AuthorizationResult::authorized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
    // The report came through before the model went, so a released model still tells its owner
    // what was deleted.
    EXPECT_EQ(deleted, std::vector<std::vector<std::string>>{{"/t/a"}});

    // Idle: it goes at once.
    auto* idle = new TrashViewModel(service, authorize.function(), {}, TrashViewModel::Environment{&pool});
    QPointer<TrashViewModel> idleGuard(idle);
    idle->releaseWhenIdle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleGuard.isNull(); }, 10000));
}

}  // namespace
}  // namespace brackwyn
