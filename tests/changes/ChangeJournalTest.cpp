/*
 * Drives a change journal with a scripted history and a hand-moved timer, and checks which outcome
 * each replay ends with. start opens a replay, deliver feeds events to it through the journal's
 * own serial queue, and settle waits until that queue is idle, so the tests can look at the result
 * without sleeping. A replay ends in success with its sets of changed folders, or with a reason
 * for a full scan. Many tests also check that the stream and the time-out are gone afterwards. The
 * last test runs without the fake, on the system's own history.
 */
#include "changes/ChangeJournal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>

using namespace brackwyn;
using namespace std::chrono_literals;
using platform::ChangeHistory::EventBatch;
using Outcome = ChangeJournal::ReplayOutcome;
using Batch = ChangeJournal::ReplayBatch;
namespace Flags = platform::ChangeHistory::EventFlags;

namespace {

// A history that can be opened and then says what a test tells it to.
class FakeHistory final : public platform::ChangeHistory::ReplaySource {
public:
    // The arguments of one create call, kept for the test to compare.
    struct Opened {
        std::vector<std::string> paths;
        std::uint64_t since = 0;
        double latency = 0;
        std::uint32_t flags = 0;
    };

    // Counts itself in and out of its owner, so a test can tell whether the journal let go of it.
    // The owner must outlive the stream.
    class Stream final : public platform::ChangeHistory::ReplayStream {
    public:
        Stream(FakeHistory& owner) : owner_(owner) { ++owner_.liveStreams; }
        ~Stream() override { --owner_.liveStreams; }
        bool start() override { return !owner_.failStart; }

    private:
        FakeHistory& owner_;
    };

    std::unique_ptr<platform::ChangeHistory::ReplayStream> create(const std::vector<std::string>& paths,
                                                                  std::uint64_t since, double latency,
                                                                  std::uint32_t flags, Deliver deliver) override
    {
        // Noted before the failure check, so an attempt that fails is listed too.
        opened.push_back({paths, since, latency, flags});
        if (failCreate) return nullptr;
        // The parameter hides the member of the same name, hence this->. The callback stays here
        // after its stream is gone, which lets a test send events that come too late.
        this->deliver = std::move(deliver);
        return std::make_unique<Stream>(*this);
    }

    bool failCreate = false;
    // Unlike failCreate, this hands out a stream that then refuses to start, so the journal has
    // something to release.
    bool failStart = false;
    std::vector<Opened> opened;
    Deliver deliver;
    // Atomic, because streams may come and go on the queue while the test thread reads the count.
    std::atomic<int> liveStreams{0};
};

// Builds a well-formed batch in which the count, the paths and the flags agree. Tests of broken
// batches start from it or fill in the fields themselves.
EventBatch batchOf(const std::vector<std::pair<std::string, std::uint32_t>>& events)
{
    EventBatch b;
    b.count = events.size();
    // Makes the list present even when there are no events; an absent list means something else to
    // the journal.
    b.paths.emplace();
    for (const auto& [path, flags] : events) {
        b.paths->push_back(path);
        b.flags.push_back(flags);
    }
    return b;
}

// The order of the members matters. The journal's initialiser already uses the queue, the history
// and the timers, and since members are destroyed in reverse, the journal goes first while the
// timers it points to still exist.
struct JournalTest : ::testing::Test {
    std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("test.journal");
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    platform::ManualScheduler timers;
    std::unique_ptr<ChangeJournal> journal = makeJournal(ChangeJournal::defaultMaxChangedDirs);

    std::unique_ptr<ChangeJournal> makeJournal(std::int64_t cap)
    {
        // The classic desktop layout is set by hand, so the path rules of that system can be
        // tested on any other.
        return std::make_unique<ChangeJournal>(
            queue, cap, ChangeJournal::Environment{history, &timers, platform::ChangeHistory::Layout::classicDesktop});
    }

    // The queue runs one piece of work at a time in order, so when this empty one returns,
    // whatever was queued before it is done.
    void settle() { queue->sync([] {}); }

    // Returns once the replay has been set up, so the opened history and the armed time-out can be
    // checked at once.
    platform::Task<Outcome> start(std::uint32_t fullScanMs = 0, std::stop_token stop = {})
    {
        auto task = journal->replay({"/"}, 1234, fullScanMs, std::move(stop));
        settle();
        return task;
    }

    // Needs an earlier start that opened the history, since create is what stores the callback.
    // The events run on the journal's queue, and their effect is complete when this returns.
    void deliver(EventBatch batch)
    {
        queue->async([d = history->deliver, batch = std::move(batch)] { d(batch); });
        settle();
    }
    void deliver(const std::vector<std::pair<std::string, std::uint32_t>>& events) { deliver(batchOf(events)); }
};

}  // namespace

TEST_F(JournalTest, OpensTheHistoryWithTheReplaySettings)
{
    // Read before the start, as the lower bound for the event number the replay captures. A second
    // reading after the outcome gives the upper bound.
    const std::uint64_t before = platform::ChangeHistory::currentEventID();
    auto task = start();
    ASSERT_EQ(history->opened.size(), 1u);
    EXPECT_EQ(history->opened[0].paths, std::vector<std::string>{"/"});
    EXPECT_EQ(history->opened[0].since, 1234u);
    EXPECT_DOUBLE_EQ(history->opened[0].latency, 0.05);
    EXPECT_EQ(history->opened[0].flags, 0x81u);
    // An opened history alone decides nothing; one time-out is waiting in case no events come.
    EXPECT_FALSE(task.isReady());
    EXPECT_EQ(timers.pendingCount(), 1u);

    deliver({{"/Users/a", 0}, {"/", Flags::historyDone}});
    ASSERT_TRUE(task.isReady());
    const Outcome outcome = task.get();
    ASSERT_TRUE(outcome.isSuccess());
    // The event that ends the history carries the path "/", which must not turn up as a changed
    // folder.
    EXPECT_EQ(outcome.batch()->changedDirectories, PathSet{"/Users/a"});
    EXPECT_GE(outcome.batch()->capturedEventID, before);
    EXPECT_LE(outcome.batch()->capturedEventID, platform::ChangeHistory::currentEventID());
    // The outcome released the stream and the pending time-out.
    EXPECT_EQ(history->liveStreams.load(), 0);
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST_F(JournalTest, EventsDecideTheOutcome)
{
    // One list of events with the outcome it must lead to. The two sets matter only where outdated
    // is empty.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> events;
        std::optional<FullScanReason> outdated;  // else success with these sets
        PathSet changed;
        PathSet recursive;
    };
    // The rows show which flag wins. A drop beats the end of the history, even in the same event.
    // The end of the history beats a must-scan, whose path is then left out. A must-scan for the
    // data volume's root becomes "/" after normalising, and as that means everything, it asks for
    // a full scan; a plain change of "/" is just one more folder. A must-scan below it, such as
    // /System/Volumes/Data/Users/b/, becomes /Users/b and lands in both sets.
    const Case cases[] = {
        {"history done with a drop", {{"/Users/a", Flags::historyDone | Flags::kernelDropped}},
         FullScanReason::historyUnavailable, {}, {}},
        {"a user-side drop", {{"/Users/a", 0}, {"/Users/b", Flags::userDropped}}, FullScanReason::historyUnavailable,
         {}, {}},
        {"history done with must-scan adds nothing", {{"/Users/a", Flags::historyDone | Flags::mustScanSubDirs}},
         std::nullopt, {}, {}},
        {"root of the data volume must be scanned", {{"/System/Volumes/Data", Flags::mustScanSubDirs}},
         FullScanReason::tooManyChanges, {}, {}},
        {"ids wrapped", {{"/a", Flags::eventIdsWrapped}}, FullScanReason::volumeChanged, {}, {}},
        {"root changed", {{"/a", Flags::rootChanged}}, FullScanReason::volumeChanged, {}, {}},
        {"must-scan folder is changed and recursive",
         {{"/System/Volumes/Data/Users/b/", Flags::mustScanSubDirs}, {"/", Flags::historyDone}}, std::nullopt,
         {"/Users/b"}, {"/Users/b"}},
        {"excluded prefixes, whole components only",
         {{"/private/var/folders/xy/T", Flags::mustScanSubDirs},
          {"/private/tmp", 0},
          {"/private/tmpfiles", 0},
          {"/private/var/db/x", 0},
          {"/", Flags::historyDone}},
         std::nullopt, {"/private/tmpfiles"}, {}},
        {"paths normalised", {{"/Users/a/", 0}, {"//", 0}, {"/Users/a", 0}, {"/", Flags::historyDone}}, std::nullopt,
         {"/Users/a", "/"}, {}},
        {"a drop stops even after history done was due", {{"/a", Flags::kernelDropped}, {"/", Flags::historyDone}},
         FullScanReason::historyUnavailable, {}, {}},
    };
    // The same journal serves all the rows, so each replay must also leave nothing behind that
    // would change the next.
    for (const auto& c : cases) {
        auto task = start();
        deliver(c.events);
        ASSERT_TRUE(task.isReady()) << c.name;
        const Outcome outcome = task.get();
        if (c.outdated) {
            EXPECT_EQ(outcome.reason(), c.outdated) << c.name;
        } else {
            ASSERT_TRUE(outcome.isSuccess()) << c.name;
            EXPECT_EQ(outcome.batch()->changedDirectories, c.changed) << c.name;
            EXPECT_EQ(outcome.batch()->recursiveDirectories, c.recursive) << c.name;
        }
        EXPECT_EQ(history->liveStreams.load(), 0) << c.name;
    }
}

TEST_F(JournalTest, UnusablePathListsEndTheReplay)
{
    auto task = start();
    // A batch that says it holds nothing and holds nothing is harmless, and the replay goes on
    // waiting.
    deliver(EventBatch{0, std::vector<std::string>{}, {}});  // nothing to do
    EXPECT_FALSE(task.isReady());
    EventBatch mismatched = batchOf({{"/a", 0}, {"/b", 0}});
    // Three events announced, two paths given: the missing one cannot be known, so the whole
    // history counts as unusable.
    mismatched.count = 3;
    deliver(mismatched);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(task.get().reason(), FullScanReason::historyUnavailable);

    auto second = start();
    // One event announced but no list of paths at all ends the replay in the same way.
    deliver(EventBatch{1, std::nullopt, {0}});
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(second.get().reason(), FullScanReason::historyUnavailable);
}

TEST_F(JournalTest, ChangedFolderCap)
{
    // Replaces the fixture's journal by one whose cap is known to the test.
    journal = makeJournal(40000);
    auto atCap = start();
    std::vector<std::pair<std::string, std::uint32_t>> events;
    for (int i = 0; i < 40000; ++i) events.emplace_back("/d/" + std::to_string(i), 0);
    events.emplace_back("/d/7", 0);  // a repeat counts once
    // Already in the changed set, so it does not raise the count; it only marks the folder as
    // recursive as well.
    events.emplace_back("/d/9", Flags::mustScanSubDirs);
    deliver(events);
    // Exactly 40,000 different folders are still allowed, so the replay waits for the end of the
    // history.
    EXPECT_FALSE(atCap.isReady());
    deliver({{"/", Flags::historyDone}});
    ASSERT_TRUE(atCap.isReady());
    const Outcome full = atCap.get();
    ASSERT_TRUE(full.isSuccess());
    EXPECT_EQ(full.batch()->changedDirectories.size(), 40000u);
    EXPECT_EQ(full.batch()->recursiveDirectories, PathSet{"/d/9"});

    auto overCap = start();
    events.emplace_back("/d/40000", Flags::mustScanSubDirs);  // recursive folders count too
    deliver(events);
    // The 40,001st folder ends the replay at once; no event for the end of the history was sent.
    ASSERT_TRUE(overCap.isReady());
    EXPECT_EQ(overCap.get().reason(), FullScanReason::tooManyChanges);
}

// Half of the last scan's duration, kept between 60 and 180 seconds. 200,000 ms is 200 s and gives
// 100; 120,000 and 360,000 ms land exactly on the two limits; 500,000 ms would give 250 and is
// held at 180.
TEST(ChangeJournal, TimeOutFollowsTheLastScan)
{
    EXPECT_EQ(ChangeJournal::replayTimeout(0), 60);
    EXPECT_EQ(ChangeJournal::replayTimeout(120'000), 60);
    EXPECT_EQ(ChangeJournal::replayTimeout(200'000), 100);
    EXPECT_EQ(ChangeJournal::replayTimeout(360'000), 180);
    EXPECT_EQ(ChangeJournal::replayTimeout(500'000), 180);
}

TEST_F(JournalTest, TimeOutEndsASlowReplayOnly)
{
    for (const auto& [ms, seconds] : {std::pair{0u, 60}, std::pair{200'000u, 100}, std::pair{500'000u, 180}}) {
        auto task = start(ms);
        // One millisecond short of the limit. With the next step this pins the time-out to the
        // exact millisecond.
        timers.advance(std::chrono::milliseconds(seconds * 1000 - 1));
        settle();
        EXPECT_FALSE(task.isReady()) << seconds;
        timers.advance(1ms);
        // Lets whatever the timer put on the queue finish before the task is looked at.
        settle();
        ASSERT_TRUE(task.isReady()) << seconds;
        EXPECT_EQ(task.get().reason(), FullScanReason::historyReadTooSlow);
        EXPECT_EQ(history->liveStreams.load(), 0);
    }

    // A replay that finished first keeps its outcome; events after it are
    // ignored.
    auto done = start(0);
    deliver({{"/a", Flags::historyDone}});
    // Goes through the callback kept by the fake, after the replay has ended. Taken seriously,
    // this drop would turn the success into a failure.
    deliver({{"/b", Flags::kernelDropped}});
    // Longer than the highest limit of 180 seconds, so a time-out left behind would fire here.
    timers.advance(200s);
    settle();
    ASSERT_TRUE(done.isReady());
    EXPECT_TRUE(done.get().isSuccess());
}

TEST_F(JournalTest, CancellationEndsARunningReplayOnce)
{
    auto task = start();
    journal->cancelReplay();
    // The outcome is looked at only after the queue has run dry, as the cancellation may be
    // handled there.
    settle();
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(task.get().reason(), FullScanReason::historyUnavailable);
    EXPECT_EQ(history->liveStreams.load(), 0);
    // A time-out still pending after a cancellation could hit the next replay.
    EXPECT_EQ(timers.pendingCount(), 0u);

    // After an outcome a cancellation changes nothing.
    auto finished = start();
    deliver({{"/x", 0}, {"/", Flags::historyDone}});
    journal->cancelReplay();
    settle();
    EXPECT_TRUE(finished.get().isSuccess());

    // The caller's own stop token does the same.
    std::stop_source stop;
    // The token is handed to the replay itself, so the caller can end it without reaching the
    // journal.
    auto stopped = start(0, stop.get_token());
    EXPECT_FALSE(stopped.isReady());
    stop.request_stop();
    settle();
    ASSERT_TRUE(stopped.isReady());
    EXPECT_EQ(stopped.get().reason(), FullScanReason::historyUnavailable);

    // A token stopped before the replay ends it right after it started.
    std::stop_source early;
    early.request_stop();
    auto never = start(0, early.get_token());
    // Ready without events, time-out or a further call: a stop requested beforehand is noticed
    // although no request comes later.
    ASSERT_TRUE(never.isReady());
    EXPECT_EQ(never.get().reason(), FullScanReason::historyUnavailable);
}

TEST_F(JournalTest, HistoryThatCannotOpenOrStart)
{
    history->failCreate = true;
    // A long last scan would give a time-out of 100 seconds. The replay has to fail at once
    // instead of sitting it out.
    auto noStream = start(200'000);
    ASSERT_TRUE(noStream.isReady());
    EXPECT_EQ(noStream.get().reason(), FullScanReason::historyUnavailable);
    EXPECT_EQ(timers.pendingCount(), 0u);

    history->failCreate = false;
    history->failStart = true;
    auto noStart = start(200'000);
    ASSERT_TRUE(noStart.isReady());
    EXPECT_EQ(noStart.get().reason(), FullScanReason::historyUnavailable);
    // This stream did exist, so the journal has to release it after the failed start.
    EXPECT_EQ(history->liveStreams.load(), 0);
    EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST_F(JournalTest, ReleasingTheJournalResumesTheCaller)
{
    auto task = start();
    // There is no settle after this: the outcome must be there by the time the journal's
    // destructor returns. A caller still waiting for the task would otherwise never go on.
    journal.reset();
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(task.get().reason(), FullScanReason::historyUnavailable);
    EXPECT_EQ(history->liveStreams.load(), 0);
}

// Without a layout argument the rules of the running system apply; the later call names the
// classic desktop layout and gets a different answer for the same path.
TEST(ChangeJournal, PathRulesOfThisSystem)
{
    EXPECT_EQ(ChangeJournal::normalizedEventPath("/home/a/"), "/home/a");
    EXPECT_EQ(ChangeJournal::normalizedEventPath("/"), "/");
    // Slashes at the end are removed, but the root keeps one and never becomes an empty path.
    EXPECT_EQ(ChangeJournal::normalizedEventPath("//"), "/");
    // No data volume is joined here: such a folder keeps its path.
    EXPECT_EQ(ChangeJournal::normalizedEventPath("/System/Volumes/Data/x"), "/System/Volumes/Data/x");
    EXPECT_EQ(ChangeJournal::normalizedEventPath("/System/Volumes/Data/x",
                                                 platform::ChangeHistory::Layout::classicDesktop),
              "/x");
    EXPECT_TRUE(ChangeJournal::isExcludedPath("/proc"));
    EXPECT_TRUE(ChangeJournal::isExcludedPath("/sys/kernel"));
    EXPECT_TRUE(ChangeJournal::isExcludedPath("/run/user/1000"));
    EXPECT_TRUE(ChangeJournal::isExcludedPath("/dev/shm"));
    // Shares its first letters with /run but is a different folder, so only whole components may
    // match.
    EXPECT_FALSE(ChangeJournal::isExcludedPath("/running"));
    // The excluded names count only at the top of the path, not deeper inside it.
    EXPECT_FALSE(ChangeJournal::isExcludedPath("/home/proc"));
}

TEST(ChangeJournal, LinuxKeepsNoHistory)
{
    // The launch road on this system: the saved history identity stands in,
    // the map is judged fresh, and the replay finds no history.
    TreeFileHeader header;
    // A made-up identity is enough, because it is passed straight back in as the saved one on the
    // next step but one.
    header.fseventsDatabaseUUID = QUuid::createUuid();
    // Saved and current event numbers are read right after each other, so the map does not look
    // outdated on their account.
    header.lastFSEventID = platform::ChangeHistory::currentEventID();
    const QUuid current = FreshnessCheck::historyUUIDForRoot("/", header.fseventsDatabaseUUID);
    const Date now = std::chrono::system_clock::now();
    ASSERT_TRUE(FreshnessCheck::decide(header, current, platform::ChangeHistory::currentEventID(), "", now, now, 30)
                    .isFresh());

    auto queue = std::make_shared<platform::SerialQueue>(ChangeJournal::queueLabel);
    // No environment is passed, so the journal uses its defaults and not the fake history.
    ChangeJournal journal(queue, ChangeJournal::defaultMaxChangedDirs);
    auto task = journal.replay({"/"}, header.lastFSEventID, 500'000);
    // There is no fixture here to settle the queue; the outcome is taken straight from the task.
    const Outcome outcome = task.get();
    // Must hold before the next line, which dereferences the reason.
    ASSERT_EQ(outcome.reason(), FullScanReason::historyUnavailable);
    EXPECT_EQ(FreshnessCheck::message(*outcome.reason()),
              "Brackwyn couldn't check which folders changed since the last scan.");
}
