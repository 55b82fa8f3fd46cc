// Usage analytics: the buckets, the events, the consent flows of the
// manager with the gate, the app identifier lookup, the stale-queue purge,
// and the client's queue.

#include "FakeNetwork.h"
#include "TelemetryTestSupport.h"

#include "config/Analytics.h"
#include "platform/AnalyticsClient.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace brackwyn;
namespace bt = brackwyn::testing;
using Mode = BrackwynAnalyticsTransportGate::Mode;
using bt::ForwardLog;
using bt::TempDir;

// ---------------------------------------------------------------------------
// Buckets and events

TEST(BrackwynAnalyticsBuckets, Size)
{
    // Limits are powers of 1024 and belong to the upper bucket: 10 x 1024 x 1024 = 10'485'760 is
    // already 10-100MB, one byte less is still <10MB. Negative sizes, down to the smallest 64-bit
    // value, land in the lowest bucket.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-1, "<10MB"},
        {0, "<10MB"},
        {10'485'759, "<10MB"},
        {10'485'760, "10-100MB"},
        {104'857'599, "10-100MB"},
        {104'857'600, "100MB-1GB"},
        {1'073'741'824, "1-10GB"},
        {10'737'418'240, "10-50GB"},
        {53'687'091'200, "50-100GB"},
        {107'374'182'400, "100-500GB"},
        {536'870'911'999, "100-500GB"},
        {536'870'912'000, ">500GB"},
        {std::numeric_limits<std::int64_t>::max(), ">500GB"},
        {std::numeric_limits<std::int64_t>::min(), "<10MB"},
    };
    for (const auto& [bytes, label] : cases) EXPECT_EQ(BrackwynAnalyticsBuckets::size(bytes), label) << bytes;
}

TEST(BrackwynAnalyticsBuckets, CountAndDuration)
{
    // Unlike sizes, counts include their upper limit: 10 is still 1-10 and 11 starts the next
    // bucket. Zero has a bucket of its own, which negative counts share.
    const std::pair<std::int64_t, const char*> counts[] = {
        {-3, "0"},         {0, "0"},          {1, "1-10"},        {10, "1-10"},          {11, "11-50"},
        {50, "11-50"},     {51, "51-200"},    {200, "51-200"},    {201, "201-1000"},     {1000, "201-1000"},
        {1001, "1001-10000"}, {10000, "1001-10000"}, {10001, ">10000"},
    };
    for (const auto& [n, label] : counts) EXPECT_EQ(BrackwynAnalyticsBuckets::count(n), label) << n;
    // Here a limit belongs to the upper bucket again, so 5 seconds is 5-15s and exactly 900 is
    // already >15m. NaN must end in the last bucket together with infinity, although it compares
    // false with every limit.
    const std::pair<double, const char*> durations[] = {
        {-1, "<1s"},    {0.999, "<1s"},   {1, "1-5s"},     {4.99, "1-5s"},   {5, "5-15s"},  {15, "15-30s"},
        {30, "30-60s"}, {60, "1-5m"},     {299.9, "1-5m"}, {300, "5-15m"},   {899.9, "5-15m"}, {900, ">15m"},
        {std::numeric_limits<double>::quiet_NaN(), ">15m"},  {INFINITY, ">15m"},
    };
    for (const auto& [seconds, label] : durations) EXPECT_EQ(BrackwynAnalyticsBuckets::duration(seconds), label) << seconds;
}

TEST(BrackwynAnalyticsEvent, RawValuesAreExact)
{
    const std::pair<BrackwynAnalyticsEvent, const char*> cases[] = {
        {BrackwynAnalyticsEvent::scanStarted, "scan_started"},
        {BrackwynAnalyticsEvent::scanCompleted, "scan_completed"},
        {BrackwynAnalyticsEvent::scanCancelled, "scan_cancelled"},
        {BrackwynAnalyticsEvent::viewSelected, "view_selected"},
        {BrackwynAnalyticsEvent::smartHighlightOpened, "smart_highlight_opened"},
        {BrackwynAnalyticsEvent::searchUsed, "search_used"},
        {BrackwynAnalyticsEvent::stageAdded, "stage_added"},
        {BrackwynAnalyticsEvent::freeUpCompleted, "free_up_completed"},
        {BrackwynAnalyticsEvent::applicationsOpened, "applications_opened"},
        {BrackwynAnalyticsEvent::uninstallCompleted, "uninstall_completed"},
        {BrackwynAnalyticsEvent::advisorOpened, "advisor_opened"},
        {BrackwynAnalyticsEvent::advisorAction, "advisor_action"},
    };
    // Each name must survive the trip both ways, since the raw text is what the service receives
    // as the event type.
    for (const auto& [event, raw] : cases) {
        EXPECT_EQ(rawValue(event), raw);
        EXPECT_EQ(brackwynAnalyticsEventFromRaw(raw), event);
    }
    // Lookup is exact: neither letter case nor a trailing space is forgiven. The client's own
    // session-start name is not one of the app's events either.
    EXPECT_FALSE(brackwynAnalyticsEventFromRaw("Scan_started"));
    EXPECT_FALSE(brackwynAnalyticsEventFromRaw("scan_started "));
    EXPECT_FALSE(brackwynAnalyticsEventFromRaw("newSessionBegan"));
}

// ---------------------------------------------------------------------------
// The manager

namespace {

// The events of every batch that reached the fake forwarding session.
std::vector<QJsonObject> sentEvents(const ForwardLog& log)
{
    // Flattens the batches in the order they were sent, so an index in the result is the position
    // in the whole stream and not within one request. An event sent twice appears twice.
    std::vector<QJsonObject> events;
    for (const auto& body : log.bodies)
        for (const auto& item : QJsonDocument::fromJson(body).array()) events.push_back(item.toObject());
    return events;
}

// Each test gets its own folder, defaults, clock, gate and forwarding log. Managers made within
// one test share them, so consent stored by one is seen by the next, and a gate once sunk stays
// sunk for both. tmp must stay declared before defaults, whose initializer asks it for a path.
class AnalyticsManagerTest : public ::testing::Test {
protected:
    // A 202 counts as delivered, so a sent event leaves the queue and isn't repeated in the next
    // batch. The tests that count events rely on this.
    AnalyticsManagerTest() { forward->answerStatus = 202; }

    BrackwynAnalyticsManager::Environment environment(std::string appID = "app-123")
    {
        // The settings file and the cache folder are only names inside tmp here; a test that needs
        // them to exist writes them itself.
        BrackwynAnalyticsManager::Environment env;
        env.buildAppID = std::move(appID);
        env.settingsFile = tmp.file("Brackwyn.env");
        env.cachesFolder = tmp.file("cache");
        env.serviceHost = "analytics.example.org";
        // The lambda holds its own shared pointer to the log, and each session it makes records
        // into that same log. A test can thus count sessions and requests whichever session
        // handled them.
        env.forwardingSession = [log = forward] { return new bt::FakeSession(log); };
        env.scheduler = &scheduler;
        return env;
    }

    // A missing key and a stored false look the same through this helper. A test that must tell
    // them apart asks the defaults directly with has_value().
    bool key(const char* name) { return defaults.boolean(name).value_or(false); }

    // Lets queued answers arrive.
    void settle() { QTest::qWait(0); QCoreApplication::processEvents(); }

    TempDir tmp;
    platform::UserDefaults defaults{QString::fromStdString(tmp.file("defaults.json"))};
    platform::ManualScheduler scheduler;
    BrackwynAnalyticsTransportGate gate;
    std::shared_ptr<ForwardLog> forward = std::make_shared<ForwardLog>();
};

}  // namespace

TEST_F(AnalyticsManagerTest, AFreshInstallationSendsNothing)
{
    BrackwynAnalyticsManager manager(defaults, environment(), gate);
    manager.configure();
    manager.track(BrackwynAnalyticsEvent::scanStarted, {{"scan_type", "this_mac"}});
    // Time moves only when the test moves it, so this runs whatever would have been due within
    // five minutes, without waiting.
    scheduler.advance(std::chrono::minutes(5));
    settle();
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_FALSE(manager.hasConsent());
    EXPECT_EQ(gate.mode(), Mode::uninitialized);
    // Not even a forwarding session may be made, which is stricter than finding no request.
    EXPECT_EQ(forward->sessions, 0);
}

TEST_F(AnalyticsManagerTest, AnsweringNoWritesBothKeysAndStartsNothing)
{
    BrackwynAnalyticsManager manager(defaults, environment(), gate);
    manager.setConsent(false);
    EXPECT_TRUE(key(BrackwynAnalyticsManager::promptAnsweredKey));
    // The refusal must be stored as an explicit false; key() alone would also pass if nothing had
    // been written.
    EXPECT_TRUE(defaults.boolean(BrackwynAnalyticsManager::consentGrantedKey).has_value());
    EXPECT_FALSE(key(BrackwynAnalyticsManager::consentGrantedKey));
    EXPECT_TRUE(manager.isPromptAnswered());
    EXPECT_EQ(gate.mode(), Mode::uninitialized);
    EXPECT_FALSE(manager.isInitialized());

    // A granted key without an answered prompt is no consent.
    defaults.setBool(BrackwynAnalyticsManager::consentGrantedKey, true);
    defaults.remove(BrackwynAnalyticsManager::promptAnsweredKey);
    EXPECT_FALSE(manager.hasConsent());
    // Marks the prompt as answered without touching the granted key. The true stored above is
    // still there, so the two together now amount to consent.
    manager.markPromptAnswered();
    EXPECT_TRUE(manager.hasConsent());
}

TEST_F(AnalyticsManagerTest, AnsweringYesStartsAtOnceAndEventsCarryTheEdition)
{
    bt::CapturedLog log;
    BrackwynAnalyticsManager manager(defaults, environment(), gate);
    // Must be created before consent is given, because a signal spy records only what is emitted
    // after it is connected.
    QSignalSpy changed(&manager, &BrackwynAnalyticsManager::isInitializedChanged);
    manager.setConsent(true);
    // No call to configure was needed: granting consent starts the client by itself, before
    // setConsent returns.
    EXPECT_TRUE(manager.isInitialized());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(gate.mode(), Mode::live);
    EXPECT_EQ(log.count("Analytics started in live mode"), 1);
    // The client's own session-start event goes out at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentEvents(*forward).size() == 1; }, 10000));
    // Lets the 202 be handled before the next batch, so the session-start event can leave the
    // queue. The later total is then 3: that event and the two tracked below.
    settle();

    manager.track(BrackwynAnalyticsEvent::viewSelected, {{"view_name", "treemap"}});
    // Passes an edition of its own to show which side wins: the event's value stays, and the
    // default is filled in only where the event has none.
    manager.track(BrackwynAnalyticsEvent::stageAdded, {{"item_count_bucket", "1-10"}, {"edition", "other"}});
    // Tracked events wait for the batch time. Without this step on the manual clock they would
    // stay queued and the wait below would run out.
    scheduler.advance(platform::AnalyticsClient::batchDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentEvents(*forward).size() == 3; }, 10000));
    const auto events = sentEvents(*forward);
    EXPECT_EQ(events[0].value("type").toString(), "newSessionBegan");
    EXPECT_EQ(events[1].value("type").toString(), "view_selected");
    EXPECT_EQ(events[1].value("appID").toString(), "app-123");
    EXPECT_EQ(events[1].value("payload").toObject(),
              (QJsonObject{{"view_name", "treemap"}, {"edition", "direct"}}));
    EXPECT_EQ(events[2].value("payload").toObject().value("edition").toString(), "other");
    // Everything went through the interceptor's forwarding, to the service.
    for (const auto& request : forward->requests) {
        EXPECT_EQ(request.url().host(), "analytics.example.org");
        EXPECT_TRUE(request.url().path().startsWith("/v2/"));
    }

    // A second configure does nothing.
    manager.configure();
    EXPECT_EQ(log.count("Analytics started in live mode"), 1);
}

TEST_F(AnalyticsManagerTest, WithdrawingAfterTheStartStopsEverythingForThisProcess)
{
    BrackwynAnalyticsManager manager(defaults, environment(), gate);
    manager.setConsent(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return forward->requests.size() == 1; }, 10000));
    settle();
    // The baseline is the one request carrying the session start. After the withdrawal the number
    // must not grow, though an event is tracked and the clock moves on five minutes.
    const std::size_t before = forward->requests.size();

    manager.setConsent(false);
    EXPECT_FALSE(manager.isInitialized());
    // Withdrawal after a start can't be undone in this process: the gate has no way back from this
    // mode, which the later grant and configure calls confirm.
    EXPECT_EQ(gate.mode(), Mode::permanentlySunk);
    manager.track(BrackwynAnalyticsEvent::searchUsed, {{"filter_applied", "false"}});
    scheduler.advance(std::chrono::minutes(5));
    settle();
    EXPECT_EQ(forward->requests.size(), before);

    // Granting again waits for the next launch.
    EXPECT_FALSE(manager.isPendingRelaunch());
    manager.setConsent(true);
    // The flag is raised by the new grant and not by the withdrawal, as the check just before
    // shows. It tells that consent is stored but can't take effect yet.
    EXPECT_TRUE(manager.isPendingRelaunch());
    EXPECT_EQ(gate.mode(), Mode::permanentlySunk);
    EXPECT_FALSE(manager.isInitialized());
    // Consent is granted in the defaults by now, so it is the sunk gate that must keep configure
    // from starting a second client.
    manager.configure();
    EXPECT_FALSE(manager.isInitialized());
}

TEST_F(AnalyticsManagerTest, WithdrawingWhenNothingStartedChangesOnlyTheKeys)
{
    // An empty build identifier, and no settings file to supply one, so the grant is stored
    // without a start.
    BrackwynAnalyticsManager manager(defaults, environment(""), gate);
    manager.setConsent(true);  // no identifier: nothing starts
    EXPECT_FALSE(manager.isInitialized());
    manager.setConsent(false);
    // Compare with the withdrawal after a start, which sinks the gate. Here nothing ran, so the
    // gate stays uninitialized and a later grant isn't held back until a relaunch.
    EXPECT_EQ(gate.mode(), Mode::uninitialized);
    EXPECT_FALSE(manager.isPendingRelaunch());
    EXPECT_TRUE(key(BrackwynAnalyticsManager::promptAnsweredKey));
    EXPECT_FALSE(key(BrackwynAnalyticsManager::consentGrantedKey));
}

TEST_F(AnalyticsManagerTest, NoClientWithoutAnIdentifierOrAService)
{
    {
        // Each block has its own log capture, so a message from one block can't add to the count
        // in the other.
        bt::CapturedLog log;
        BrackwynAnalyticsManager manager(defaults, environment(""), gate);
        manager.setConsent(true);
        EXPECT_FALSE(manager.isInitialized());
        EXPECT_EQ(gate.mode(), Mode::uninitialized);
        EXPECT_EQ(log.count("Analytics app identifier is not configured; skipping analytics initialization"), 1);
    }
    {
        bt::CapturedLog log;
        auto env = environment();
        // The identifier is present this time, so the missing host is the only reason left to
        // stop. Consent from the first block is still in the shared defaults, which is why
        // configure is enough here.
        env.serviceHost.clear();
        BrackwynAnalyticsManager manager(defaults, std::move(env), gate);
        manager.configure();
        EXPECT_FALSE(manager.isInitialized());
        EXPECT_EQ(gate.mode(), Mode::uninitialized);
        EXPECT_EQ(log.count("Analytics service host is not configured; skipping analytics initialization"), 1);
    }
    EXPECT_EQ(forward->sessions, 0);
}

TEST_F(AnalyticsManagerTest, AppIdentifierFromTheBuildElseTheSettingsFile)
{
    // No value in file means that no settings file exists, which differs from a file without the
    // key. No value in expected means that no identifier was found.
    struct Case {
        const char* build;
        std::optional<std::string> file;
        std::optional<std::string> expected;
    };
    // The placeholder YOUR_ANALYTICS_APP_ID counts as no identifier, in the build and in the file
    // alike. In the file, empty values are passed over and the first usable one wins: of an empty
    // value, a quoted empty one and 'later', the result is later. Spaces, tabs and a carriage
    // return around the line or value are dropped, then the quotes. A space before the equals sign
    // makes it a different key, and a file that isn't UTF-8 gives nothing.
    const Case cases[] = {
        {"from-build", "BRACKWYN_ANALYTICS_APP_ID=from-file\n", "from-build"},
        {"YOUR_ANALYTICS_APP_ID", "BRACKWYN_ANALYTICS_APP_ID=from-file\n", "from-file"},
        {"", std::nullopt, std::nullopt},
        {"", "OTHER=1\n", std::nullopt},
        {"", "BRACKWYN_ANALYTICS_APP_ID=\nBRACKWYN_ANALYTICS_APP_ID=\"\"\nBRACKWYN_ANALYTICS_APP_ID='later'\n", "later"},
        {"", " \t BRACKWYN_ANALYTICS_APP_ID= \"quoted id\" \t\r\nBRACKWYN_ANALYTICS_APP_ID=second\n", "quoted id"},
        {"", "# BRACKWYN_ANALYTICS_APP_ID=commented\n", std::nullopt},
        {"", "BRACKWYN_ANALYTICS_APP_ID = spaced\n", std::nullopt},
        {"", "BRACKWYN_ANALYTICS_APP_ID=YOUR_ANALYTICS_APP_ID\nBRACKWYN_ANALYTICS_APP_ID=real", "real"},
        {"", std::string("BRACKWYN_ANALYTICS_APP_ID=bad\xff\n"), std::nullopt},  // not UTF-8
    };
    // The settings file is deleted at the start of each round; otherwise a row without a file
    // would read what the row before it wrote.
    for (const auto& c : cases) {
        ::unlink(tmp.file("Brackwyn.env").c_str());
        if (c.file) tmp.write("Brackwyn.env", *c.file);
        BrackwynAnalyticsManager manager(defaults, environment(c.build), gate);
        EXPECT_EQ(manager.analyticsAppIdentifier(), c.expected) << c.build << " | " << c.file.value_or("(none)");
    }
}

TEST_F(AnalyticsManagerTest, StaleQueueFilesArePurgedBeforeTheClientStarts)
{
    // The flag picks one of two places: true the top of the caches folder, false the app's own
    // folder inside it. The purge has to clear both.
    const std::string top = platform::AnalyticsClient::queueFilePath(tmp.file("cache"), true);
    const std::string ours = platform::AnalyticsClient::queueFilePath(tmp.file("cache"), false);
    EXPECT_EQ(ours, tmp.file("cache/Brackwyn/analytics-queue.json"));
    tmp.write("cache/analytics-queue.json", "[{\"type\":\"stale\"}]");
    tmp.write("cache/Brackwyn/analytics-queue.json", "[{\"type\":\"stale\"}]");

    BrackwynAnalyticsManager manager(defaults, environment(), gate);
    EXPECT_TRUE(manager.purgeStaleSignalCache());
    struct stat st {};
    // lstat doesn't follow links, so a failure means that no entry of that name is left, not
    // merely that a link points nowhere.
    EXPECT_NE(::lstat(top.c_str(), &st), 0);
    EXPECT_NE(::lstat(ours.c_str(), &st), 0);
    EXPECT_TRUE(manager.purgeStaleSignalCache());  // nothing left is fine

    auto noCaches = environment();
    noCaches.cachesFolder.clear();
    // Without a caches folder there is nothing to purge, and that counts as success; a failure
    // here would block the start.
    EXPECT_TRUE(BrackwynAnalyticsManager(defaults, std::move(noCaches), gate).purgeStaleSignalCache());

    // One that cannot be deleted stops the start.
    tmp.write("cache/analytics-queue.json/inside", "x");
    // The write above turned the queue path into a folder with a file inside, so removing it as a
    // file fails. Capturing begins after the successful purges, so the lines below belong to the
    // failing ones.
    bt::CapturedLog log;
    // Consent and the identifier are both in order, so the failed purge is what keeps the client
    // from starting and the gate from going live.
    manager.setConsent(true);
    EXPECT_FALSE(manager.purgeStaleSignalCache());
    EXPECT_FALSE(manager.isInitialized());
    EXPECT_EQ(gate.mode(), Mode::uninitialized);
    // A lower bound, because the purge was tried twice: once inside setConsent and once by the
    // direct call.
    EXPECT_GE(log.count("Stale analytics cache could not be verified or purged. Aborting analytics initialization."), 1);
    bool reported = false;
    for (const auto& line : log.all()) reported = reported || line.contains("Failed to remove stale cache file at " + QString::fromStdString(top));
    EXPECT_TRUE(reported);
}

// ---------------------------------------------------------------------------
// The client

TEST(AnalyticsClient, QueueIsMirroredAndKeptUntilDelivered)
{
    TempDir tmp;
    platform::ManualScheduler scheduler;
    auto forward = std::make_shared<ForwardLog>();
    // The service refuses the first batch, so the queue has to survive it. The status is changed
    // to 200 before the second client sends.
    forward->answerStatus = 500;
    bt::FakeSession session(forward);
    const std::string queue = tmp.file("cache/Brackwyn/analytics-queue.json");

    platform::AnalyticsClient::Configuration configuration("app-1", "analytics.example.org");
    // The configuration holds a plain pointer, so session must outlive both clients. They share
    // it, which is why the second client's batch is found at index 1 of the log.
    configuration.session = &session;
    configuration.queueFilePath = queue;
    configuration.scheduler = &scheduler;
    configuration.defaultParameters = [] { return platform::AnalyticsClient::Parameters{{"edition", "direct"}}; };
    {
        // This client lives only in the inner block. Once it is gone, the second one can know of
        // the two events only through the queue file.
        platform::AnalyticsClient client(configuration);
        client.send("first", {{"k", "v"}});
        client.send("second");
        EXPECT_EQ(client.queuedCount(), 2u);
        // The file is written as part of sending to the queue, before any request goes out, so
        // events aren't lost if the process ends before the batch time.
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(bt::readText(queue))).array().size(), 2);
        EXPECT_TRUE(forward->requests.empty());  // waits for the batch time

        scheduler.advance(platform::AnalyticsClient::batchDelay);
        // One request for both events: the queue goes out as a single batch.
        ASSERT_EQ(forward->requests.size(), 1u);
        EXPECT_EQ(forward->requests[0].url().toString(), "https://analytics.example.org/v2/events");
        // A reply that has already been deleted reads as null here and counts as finished;
        // checking isFinished alone would dereference it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !forward->replies.back() || forward->replies.back()->isFinished(); }, 10000));
        // Gives the client a chance to react to the refusal, so the count below is taken after the
        // answer and not while it is still pending.
        QCoreApplication::processEvents();
        EXPECT_EQ(client.queuedCount(), 2u);  // refused: kept
    }
    // A new client picks the queue up again and delivers it.
    forward->answerStatus = 200;
    platform::AnalyticsClient client(configuration);
    EXPECT_EQ(client.queuedCount(), 2u);
    // Sends without waiting for the batch time: the clock isn't moved, and the request is already
    // in the log on the next line.
    client.requestSendNow();
    ASSERT_EQ(forward->requests.size(), 2u);
    const auto batch = QJsonDocument::fromJson(forward->bodies[1]).array();
    ASSERT_EQ(batch.size(), 2);
    EXPECT_EQ(batch[0].toObject().value("type").toString(), "first");
    // The default parameter is merged with the event's own, and order is kept across the restart:
    // first is still ahead of second.
    EXPECT_EQ(batch[0].toObject().value("payload").toObject(), (QJsonObject{{"k", "v"}, {"edition", "direct"}}));
    EXPECT_EQ(batch[0].toObject().value("clientUser"), batch[1].toObject().value("clientUser"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.queuedCount() == 0; }, 10000));
    // The mirror must be emptied along with the queue, or the next client would load the delivered
    // events and send them again.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(bt::readText(queue))).array().size(), 0);
}
