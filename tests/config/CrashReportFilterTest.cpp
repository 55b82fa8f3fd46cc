// Crash-report events, failures and the filter that every outgoing report
// and breadcrumb passes; then recording with the reporter running, up to the
// upload to a local service.

#include "LocalServer.h"
#include "TelemetryTestSupport.h"

#include "config/CrashReporting.h"
#include "platform/BuildInfo.h"
#include "platform/CrashReporter.h"

#include <QJsonArray>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

using namespace brackwyn;
namespace bt = brackwyn::testing;
using platform::CrashBreadcrumb;
using platform::CrashReport;
using platform::CrashValue;

// ---------------------------------------------------------------------------
// Events

TEST(CrashReportEvent, NamesAndBucketedProperties)
{
    using Props = std::map<std::string, std::string>;
    // An event with the exact name and text properties it must produce.
    struct Case {
        CrashReportEvent event;
        std::string name;
        Props properties;
    };
    // Several durations and counts sit on either side of a bucket edge: 59.9 seconds is still
    // 10s_1m while 60 is 1m_5m, and 999 files are lt_1k while 1000 are 1k_10k.
    const Case cases[] = {
        {CrashReportEvent::appLaunch(), "brackwyn.app.launch", {}},
        {CrashReportEvent::scanStarted(ScanRootType::startupDisk), "brackwyn.scan.started", {{"root_type", "startup_disk"}}},
        {CrashReportEvent::scanCancelled(ScanRootType::home), "brackwyn.scan.cancelled", {{"root_type", "home"}}},
        {CrashReportEvent::scanFailed(ScanRootType::selectedFolder), "brackwyn.scan.failed", {{"root_type", "selected_folder"}}},
        {CrashReportEvent::scanCompleted(ScanRootType::volume, 59.9, 999), "brackwyn.scan.completed",
         {{"root_type", "volume"}, {"duration_bucket", "10s_1m"}, {"file_count_bucket", "lt_1k"}}},
        {CrashReportEvent::scanCompleted(ScanRootType::home, 60, 1000), "brackwyn.scan.completed",
         {{"root_type", "home"}, {"duration_bucket", "1m_5m"}, {"file_count_bucket", "1k_10k"}}},
        {CrashReportEvent::scanCompleted(ScanRootType::home, 0, 1000000), "brackwyn.scan.completed",
         {{"root_type", "home"}, {"duration_bucket", "lt_1s"}, {"file_count_bucket", "gt_1m"}}},
        {CrashReportEvent::searchIndexStarted(), "brackwyn.search.index.started", {}},
        {CrashReportEvent::searchIndexCompleted(899.9), "brackwyn.search.index.completed", {{"duration_bucket", "5m_15m"}}},
        {CrashReportEvent::persistenceRestoreStarted(), "brackwyn.persistence.restore.started", {}},
        {CrashReportEvent::persistenceRestoreFailed(), "brackwyn.persistence.restore.failed", {}},
        {CrashReportEvent::databaseMigrationFailed(), "brackwyn.database.migration.failed", {}},
        {CrashReportEvent::updateCheckFailed(true), "brackwyn.updater.check.failed", {{"reason", "offline"}}},
        {CrashReportEvent::updateCheckFailed(false), "brackwyn.updater.check.failed", {{"reason", "other"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.name(), c.name);
        EXPECT_EQ(c.event.properties(), c.properties) << c.name;
        // Every property an event carries passes the filter's allow-list.
        CrashBreadcrumb crumb;
        // The filter finds the event by the breadcrumb's category, so the name goes there.
        crumb.category = c.name;
        for (const auto& [k, v] : c.properties) crumb.data.emplace(k, v);
        const auto kept = CrashReportingManager::scrubBreadcrumb(crumb);
        ASSERT_TRUE(kept.has_value()) << c.name;
        // The filter drops refused properties one by one, so an equal count means that none was
        // lost.
        EXPECT_EQ(kept->data.size(), c.properties.size()) << c.name;
    }
    // The cases above hold eleven distinct names, since scanCompleted and updateCheckFailed appear
    // more than once. A new event needs a case above and a new number here.
    EXPECT_EQ(CrashReportingManager::allowedEventProperties().size(), 11u);
}

TEST(CrashReportEvent, BucketEdges)
{
    // A bucket includes its lower edge and excludes its upper one: 9.99 is 1s_10s and 10 is
    // 10s_1m. Negative durations fall in the first bucket. NaN compares false with every edge and
    // lands in the last, together with infinity.
    const std::pair<double, const char*> durations[] = {
        {-1, "lt_1s"},     {0.999, "lt_1s"},   {1, "1s_10s"},     {9.99, "1s_10s"}, {10, "10s_1m"},
        {60, "1m_5m"},     {299.9, "1m_5m"},   {300, "5m_15m"},   {900, "gt_15m"},
        {std::numeric_limits<double>::quiet_NaN(), "gt_15m"},      {INFINITY, "gt_15m"},
    };
    for (const auto& [seconds, label] : durations) EXPECT_EQ(CrashReportEvent::durationBucket(seconds), label) << seconds;
    // Same edge rule for counts, so exactly one million is already gt_1m.
    const std::pair<std::int64_t, const char*> counts[] = {
        {-5, "lt_1k"},       {999, "lt_1k"},        {1000, "1k_10k"},  {9999, "1k_10k"}, {10000, "10k_100k"},
        {100000, "100k_1m"}, {999999, "100k_1m"},   {1000000, "gt_1m"},
    };
    for (const auto& [n, label] : counts) EXPECT_EQ(CrashReportEvent::fileCountBucket(n), label) << n;
}

TEST(CrashReportFailure, RawValuesRoundTripExactly)
{
    const char* raws[] = {"persistence.commit_failed",     "persistence.data_directory_unavailable",
                          "persistence.restore_crash_loop", "persistence.tree_corrupted",
                          "persistence.tree_unreadable",    "persistence.tree_unreconciled",
                          "database.recreated",             "database.migration_failed",
                          "scan.engine_failed",             "updater.unavailable"};
    for (const char* raw : raws) {
        // Going from text to value and back must give the same text, so two failures can't share a
        // name and none can be misspelt in just one direction.
        const auto failure = crashReportFailureFromRaw(raw);
        ASSERT_TRUE(failure.has_value()) << raw;
        EXPECT_EQ(rawValue(*failure), raw);
    }
    // Matching is exact: different case, a trailing space and empty text are all refused instead
    // of being tidied up.
    EXPECT_FALSE(crashReportFailureFromRaw("Persistence.commit_failed"));
    EXPECT_FALSE(crashReportFailureFromRaw("persistence.commit_failed "));
    EXPECT_FALSE(crashReportFailureFromRaw(""));
}

// ---------------------------------------------------------------------------
// The filter

TEST(CrashReportFilter, ExpectedErrorsIncludingUnderlyingOnes)
{
    const auto posix = [](int code) { return ReportedError::posix(code); };
    // Constant and used in several cases: causedBy gives a new error with a cause attached and
    // leaves this one without.
    const ReportedError sqlite{"SQLite", 11, nullptr};
    // `what` appears only in the failure message, to tell apart cases that share an error code.
    struct Case {
        ReportedError error;
        bool expected;
        const char* what;
    };
    // Expected errors come from the user's system or actions, such as a missing file or a full
    // disk, and are not worth a report. A domain such as "network" is expected whatever its code.
    // Other errors are judged by following their causes to any depth, as the database error under
    // a tree file error shows.
    const Case cases[] = {
        {posix(ENOENT), true, "no such entry"},
        {posix(EACCES), true, "permission denied"},
        {posix(EPERM), true, "not permitted"},
        {posix(ENOSPC), true, "no space"},
        {posix(EROFS), true, "read-only"},
        {posix(ECANCELED), true, "cancelled"},
        {posix(ENOTDIR), true, "not a directory"},
        {posix(EIO), false, "input/output"},
        {posix(89), false, "89 is not a cancellation here"},
        {ReportedError::cancellation(), true, "our cancellation"},
        {{"network", 99, nullptr}, true, "any network error"},
        {sqlite, false, "a database error"},
        {sqlite.causedBy(posix(ENOENT)), true, "caused by a missing file"},
        {sqlite.causedBy(posix(EIO)), false, "caused by an I/O error"},
        {ReportedError{"Brackwyn.TreeFile", 3, nullptr}.causedBy(sqlite.causedBy(ReportedError::cancellation())), true,
         "two levels down"},
        // A posix error is judged by its own code, not by what it wraps.
        {posix(EIO).causedBy(posix(ENOENT)), false, "posix wrapping posix"},
    };
    for (const auto& c : cases) EXPECT_EQ(CrashReportingManager::isExpectedError(c.error), c.expected) << c.what;
}

TEST(CrashReportFilter, TagsAndContextValues)
{
    // A tag passes only if its key is known and its value is allowed for that key. The key "user"
    // fails even with a value that is fine elsewhere.
    EXPECT_TRUE(CrashReportingManager::isAllowedTag("failure", "persistence.commit_failed"));
    EXPECT_FALSE(CrashReportingManager::isAllowedTag("failure", "persistence.commit"));
    EXPECT_TRUE(CrashReportingManager::isAllowedTag("underlying_domain", "posix"));
    EXPECT_TRUE(CrashReportingManager::isAllowedTag("underlying_domain", "Brackwyn.TreeFile"));
    EXPECT_FALSE(CrashReportingManager::isAllowedTag("underlying_domain", "/home/me"));
    EXPECT_FALSE(CrashReportingManager::isAllowedTag("user", "posix"));
    EXPECT_EQ(CrashReportingManager::failureTags(CrashReportFailure::treeUnreadable, "posix"),
              (CrashReportingManager::Tags{{"failure", "persistence.tree_unreadable"}, {"underlying_domain", "posix"}}));
    // Without a domain the tag is left out, not sent empty.
    EXPECT_EQ(CrashReportingManager::failureTags(CrashReportFailure::restoreCrashLoop, std::nullopt),
              (CrashReportingManager::Tags{{"failure", "persistence.restore_crash_loop"}}));

    struct Case {
        const char* key;
        CrashValue value;
        bool allowed;
    };
    const Case cases[] = {
        {"arch", std::string("x86_64"), true},
        {"arch", std::string("aarch64"), true},
        {"arch", std::string("riscv64"), false},
        {"model", std::string("MacBookPro18,3"), true},
        {"model", std::string("ThinkPad X1"), false},
        {"app_identifier", std::string(platform::BuildInfo::identifier), true},
        {"app_identifier", std::string("com.example.other"), false},
        {"name", std::string("Linux"), true},
        {"name", std::string("libstdc++"), true},
        {"name", std::string("Debian GNU/Linux"), false},
        {"version", std::string("12"), true},
        {"version", std::string("22.04"), true},
        {"version", std::string("1.2.3.4.5"), false},
        {"version", std::string("12\n"), false},
        {"app_version", std::string("0.1.0"), true},
        {"build", std::string("6.1.0-18-amd64"), false},
        {"build", std::string("23A344"), true},
        {"app_build", std::string("317"), true},
        {"model", std::string("iMac21,1"), true},
        {"model", std::string("Macmini9,1"), true},
        {"model", std::string("MacBook10,1x"), false},
        {"model", std::string("MacBookPro1234,1"), false},
        {"version", std::string("1.2.3.4"), true},
        {"version", std::string("1234"), false},
        {"version", std::string("1."), false},
        {"version", std::string("1.23456"), false},
        {"build", std::string("1234567"), true},
        {"build", std::string("1234567890123"), false},
        {"build", std::string("12A3b"), true},
        {"build", std::string("A1"), false},
        {"build", std::string("12ab"), false},
        {"version", std::int64_t{12}, false},  // not text
        {"name", std::string(81, 'a'), false},
        {"hostname", std::string("Linux"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashReportingManager::isAllowedContextValue(c.key, c.value), c.allowed) << c.key;
}

TEST(CrashReportFilter, BreadcrumbsKeepOnlyKnownEventsAndValues)
{
    CrashBreadcrumb unknown;
    unknown.category = "ui.click";
    // An unknown category discards the whole breadcrumb, whereas a bad property below costs only
    // that property.
    EXPECT_FALSE(CrashReportingManager::scrubBreadcrumb(unknown).has_value());

    CrashBreadcrumb crumb;
    crumb.level = platform::CrashLevel::warning;
    crumb.timestamp = 1234.5;
    crumb.category = "brackwyn.scan.completed";
    // Free text may hold a path, so the filter replaces it with the event's name instead of trying
    // to clean it.
    crumb.message = "scanned /home/me/Secret";
    crumb.type = "navigation";
    crumb.data = {{"root_type", std::string("home")},
                  {"duration_bucket", std::string("3.2 seconds")},  // not a bucket
                  {"file_count_bucket", std::int64_t{1000}},        // not text
                  {"path", std::string("/home/me")}};               // not a property of the event
    // Of the four properties only root_type has both a known name and an allowed value. Level and
    // time carry nothing personal and stay.
    const auto kept = CrashReportingManager::scrubBreadcrumb(crumb);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->message, "brackwyn.scan.completed");
    EXPECT_EQ(kept->data, (platform::CrashValueMap{{"root_type", std::string("home")}}));
    EXPECT_FALSE(kept->type.has_value());
    EXPECT_EQ(kept->level, platform::CrashLevel::warning);
    EXPECT_EQ(kept->timestamp, 1234.5);
}

namespace {

// A report with something personal in every part the filter looks at.
CrashReport fixtureReport()
{
    // Allowed and forbidden values are mixed on purpose, so the test can tell selective filtering
    // from removing everything. The JSON test uses the same report because nearly every field is
    // filled.
    CrashReport r;
    r.eventID = "0123456789abcdef0123456789abcdef";
    r.timestamp = 1700000000;
    r.release = "Brackwyn@1.0+1";
    r.user = {{"id", "installation"}, {"username", "me"}};
    r.request = {{"url", "https://example.org/?q=me"}};
    r.serverName = "my-laptop";
    r.extra = {{"path", std::string("/home/me")}};
    r.modules = {{"libfoo", "1.0"}};
    r.transaction = "open /home/me";
    r.error = platform::CrashErrorRecord{"posix", 2};
    r.message = "could not open /home/me/file";
    r.fingerprint = {"/home/me"};
    r.logger = "me";
    // The first two tags are allowed. "release" is refused as a tag even though the report's own
    // release field is kept.
    r.tags = {{"failure", "persistence.commit_failed"},
              {"underlying_domain", "posix"},
              {"path", "/home/me"},
              {"release", "x"}};
    // The first four contexts are known and are filtered value by value. "culture" and "gpu" are
    // dropped whole, even though the gpu name "Linux" would be an allowed value elsewhere.
    r.contexts = {
        {"os", {{"name", std::string("Linux")}, {"version", std::string("12")}, {"build", std::string("6.1.0-18-amd64")}}},
        {"device", {{"model", std::string("ThinkPad")}, {"arch", std::string("x86_64")}, {"hostname", std::string("me")}}},
        {"app", {{"app_identifier", std::string(platform::BuildInfo::identifier)}, {"app_build", std::string("7")}}},
        {"runtime", {{"name", std::string("libstdc++")}, {"version", std::string("12")}}},
        {"culture", {{"locale", std::string("de_DE")}}},
        {"gpu", {{"name", std::string("Linux")}}},
    };

    platform::CrashFrame frame;
    // The instruction and image addresses are the only frame fields that outlive the filter;
    // together they allow a later lookup of the code without any names or paths.
    frame.instructionAddress = 0x401000;
    frame.imageAddress = 0x400000;
    frame.package = "/home/me/app";
    frame.fileName = "/home/me/src/main.cpp";
    frame.function = "openSecretFile";
    frame.module = "main";
    frame.vars = {{"path", std::string("/home/me")}};
    frame.preContext = {"a"};
    frame.contextLine = "b";
    frame.postContext = {"c"};
    const platform::CrashStackTrace trace{{frame}};

    platform::CrashMechanism mechanism;
    mechanism.type = "signal";
    mechanism.description = "at /home/me";
    mechanism.data = {{"relevant_address", std::string("0x0")}};
    mechanism.helpLink = "https://example.org";
    mechanism.meta = {{"signal", std::int64_t{11}}};
    // An explicit false, unlike an absent value, says that the program did not handle the error.
    // It has to pass the filter unchanged.
    mechanism.handled = false;

    // Builds an exception with the shared mechanism and trace, so that only type and value differ.
    // Both may be absent, which is a case of its own.
    const auto exception = [&](std::optional<std::string> type, std::optional<std::string> value) {
        platform::CrashException e;
        e.type = std::move(type);
        e.value = std::move(value);
        e.module = "main";
        e.mechanism = mechanism;
        e.stacktrace = trace;
        return e;
    };
    // The order matters: the scrubbing test compares these by index with its `expected` table, so
    // an added or moved entry must be matched there.
    r.exceptions = {
        exception("SIGSEGV", std::nullopt),
        exception("Brackwyn.scan.engine_failed", ""),
        exception("Brackwyn.scan.exploded", "bad optional access"),
        exception("std::runtime_error", "/home/me/short"),
        exception(std::nullopt, "/" + std::string(200, 'p')),
        exception("CppException", "Index out of range"),
    };
    platform::CrashThread thread;
    thread.id = 7;
    thread.name = "worker for /home/me";
    thread.crashed = true;
    thread.stacktrace = trace;
    r.threads = {thread};
    // The same trace sits in the exceptions, the thread and the report itself, because the filter
    // has to clean it in each place.
    r.stacktrace = trace;
    r.debugImages = {{"elf", 0x400000, 0x1000, "/home/me/app", "abcd"}};

    CrashBreadcrumb launch;
    launch.category = "brackwyn.app.launch";
    CrashBreadcrumb other;
    other.category = "http";
    CrashBreadcrumb scan;
    scan.category = "brackwyn.scan.started";
    scan.data = {{"root_type", std::string("/home/me")}};
    // The middle breadcrumb has an unknown category and should vanish. The last is a known event
    // with a refused value and should stay without data.
    r.breadcrumbs = std::vector{launch, other, scan};
    return r;
}

}  // namespace

TEST(CrashReportFilter, ScrubbedReportKeepsOnlyAllowListedParts)
{
    const CrashReport r = CrashReportingManager::scrubEvent(fixtureReport());

    EXPECT_TRUE(r.user.empty());
    EXPECT_TRUE(r.request.empty());
    // Each of these is optional and counts as true when set, so a single survivor makes the
    // expression true and fails the check.
    EXPECT_FALSE(r.serverName || r.transaction || r.error || r.message || r.logger);
    EXPECT_TRUE(r.extra.empty());
    EXPECT_TRUE(r.modules.empty());
    EXPECT_TRUE(r.fingerprint.empty());
    // The release names the program and not the user, so it stays.
    EXPECT_EQ(r.release, "Brackwyn@1.0+1");

    EXPECT_EQ(r.tags, (std::map<std::string, std::string>{{"failure", "persistence.commit_failed"},
                                                          {"underlying_domain", "posix"}}));
    using Map = platform::CrashValueMap;
    // Comparing the whole map also catches unexpected leftovers. os loses its build, device keeps
    // only its arch, and app and runtime pass in full.
    EXPECT_EQ(r.contexts, (std::map<std::string, Map>{
                              {"os", {{"name", std::string("Linux")}, {"version", std::string("12")}}},
                              {"device", {{"arch", std::string("x86_64")}}},
                              {"app", {{"app_identifier", std::string(platform::BuildInfo::identifier)},
                                       {"app_build", std::string("7")}}},
                              {"runtime", {{"name", std::string("libstdc++")}, {"version", std::string("12")}}},
                          }));

    struct Expected {
        const char* type;
        std::optional<std::string> value;
    };
    // Type and value are judged separately. An unknown or absent type becomes "NativeError", even
    // when the value is allowed. A value that is not on the list becomes "<redacted>", while an
    // absent or empty one stays as it is.
    const Expected expected[] = {
        {"SIGSEGV", std::nullopt},
        {"Brackwyn.scan.engine_failed", ""},
        {"NativeError", "bad optional access"},
        {"NativeError", "<redacted>"},  // a short path is no allowed message either
        {"NativeError", "<redacted>"},  // absent type; a long value
        {"CppException", "Index out of range"},
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(r.exceptions.size(), std::size(expected));
    for (std::size_t i = 0; i < r.exceptions.size(); ++i) {
        const auto& e = r.exceptions[i];
        EXPECT_EQ(e.type, expected[i].type) << i;
        EXPECT_EQ(e.value, expected[i].value) << i;
        EXPECT_FALSE(e.module.has_value());
        ASSERT_TRUE(e.mechanism.has_value());
        // The fixture said "signal", so this shows that the type is replaced and not merely kept.
        EXPECT_EQ(e.mechanism->type, "generic");
        EXPECT_FALSE(e.mechanism->description || e.mechanism->helpLink);
        EXPECT_TRUE(e.mechanism->data.empty() && e.mechanism->meta.empty());
        EXPECT_EQ(e.mechanism->handled, false);
    }

    // Frames keep their addresses and image references only.
    platform::CrashFrame bare;
    // A frame with nothing but the two addresses. Comparing whole traces with it fails if any
    // other frame field survives, including one added later that takes part in the comparison.
    bare.instructionAddress = 0x401000;
    bare.imageAddress = 0x400000;
    const platform::CrashStackTrace bareTrace{{bare}};
    EXPECT_EQ(r.exceptions[0].stacktrace, bareTrace);
    ASSERT_EQ(r.threads.size(), 1u);
    EXPECT_FALSE(r.threads[0].name.has_value());
    EXPECT_TRUE(r.threads[0].crashed);
    EXPECT_EQ(r.threads[0].stacktrace, bareTrace);
    EXPECT_EQ(r.stacktrace, bareTrace);
    ASSERT_EQ(r.debugImages.size(), 1u);
    // The image loses its file path but keeps its address and identifier, which are needed to
    // match frames to the right binary.
    EXPECT_FALSE(r.debugImages[0].codeFile.has_value());
    EXPECT_EQ(r.debugImages[0].imageAddress, 0x400000u);
    EXPECT_EQ(r.debugImages[0].codeID, "abcd");

    ASSERT_TRUE(r.breadcrumbs.has_value());
    ASSERT_EQ(r.breadcrumbs->size(), 2u);
    EXPECT_EQ((*r.breadcrumbs)[0].category, "brackwyn.app.launch");
    EXPECT_EQ((*r.breadcrumbs)[1].category, "brackwyn.scan.started");
    // The event is still worth knowing without its refused root_type.
    EXPECT_TRUE((*r.breadcrumbs)[1].data.empty());

    // No breadcrumbs stays no breadcrumbs.
    CrashReport none = fixtureReport();
    // An absent list must not turn into an empty one; the two are different values in a report.
    none.breadcrumbs.reset();
    EXPECT_FALSE(CrashReportingManager::scrubEvent(none).breadcrumbs.has_value());
}

TEST(CrashReportFilter, ReportsSurviveTheirJSONForm)
{
    const CrashReport original = fixtureReport();
    // Uses the unfiltered report, so a field forgotten in either direction shows up as a
    // difference. Value types count too: the signal number must come back as an integer and not as
    // text.
    const auto back = CrashReport::fromJson(original.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, original);
}

// ---------------------------------------------------------------------------
// Recording while reporting runs

class CrashRecording : public ::testing::Test {
protected:
    // The upload test talks to a local service over https, which would fail if its certificate
    // were not trusted.
    void SetUp() override { bt::LocalServer::trustTestCertificate(); }
    // Reporting is process-wide state, so it must be off again before the next test; the first
    // test of this fixture relies on that.
    void TearDown() override { CrashReportingManager::stopAndPurge(); }

    // A failed assertion here leaves only this helper and not the calling test. Callers therefore
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void startWith(const std::string& dsn)
    {
        CrashReportingManager::start(TelemetryConfiguration(true, dsn, "production"), true);
        ASSERT_TRUE(platform::CrashReporter::isEnabled());
    }

    bt::ScopedCacheHome home;
};

TEST_F(CrashRecording, NothingIsRecordedWhileReportingIsOff)
{
    CrashReportingManager::recordEvent(CrashReportEvent::appLaunch());
    CrashReportingManager::recordFailure(CrashReportFailure::restoreCrashLoop);
    CrashReportingManager::recordError(CrashReportFailure::treeUnreadable, ReportedError::posix(EIO));
    // Lets work already queued finish, so that a write made by mistake would be on disk before the
    // check.
    CrashReportingManager::waitForTelemetryQueue();
    // Looks at the whole cache home, because files outside the reporting directory would be just
    // as wrong.
    EXPECT_TRUE(bt::filesIn(home.dir.path()).empty());
}

TEST_F(CrashRecording, FailuresBecomeFilteredReportsWithTheEventsBeforeThem)
{
    ASSERT_NO_FATAL_FAILURE(startWith(bt::unreachableDSN));
    const std::string cache = home.reporting();
    CrashReportingManager::recordEvent(CrashReportEvent::appLaunch());
    CrashReportingManager::recordEvent(CrashReportEvent::scanCompleted(ScanRootType::home, 42, 12345));
    // Events pass through a queue. Waiting here makes sure that both are recorded before the first
    // error, whose report must contain them.
    CrashReportingManager::waitForTelemetryQueue();

    // An input/output error is not among the expected ones, so it is reported.
    CrashReportingManager::recordError(CrashReportFailure::treeUnreadable, ReportedError::posix(EIO));
    CrashReportingManager::recordError(CrashReportFailure::commitFailed, ReportedError{"Made.Up", 5, nullptr});
    // Expected errors are never reported.
    CrashReportingManager::recordError(CrashReportFailure::commitFailed, ReportedError::posix(ENOSPC));
    // The database error alone would be reported; the cancellation beneath it makes it expected.
    CrashReportingManager::recordError(CrashReportFailure::scanEngineFailed,
                                       ReportedError{"SQLite", 10, nullptr}.causedBy(ReportedError::cancellation()));
    CrashReportingManager::recordFailure(CrashReportFailure::restoreCrashLoop);

    const auto reports = bt::cachedReports(cache);
    // Five calls were made and two of them carried expected errors, which leaves three reports.
    ASSERT_EQ(reports.size(), 3u);
    // Looks reports up by type, so their order in the cache doesn't matter. The pointers refer
    // into `reports`, which must stay unchanged while they are in use.
    std::map<std::string, const CrashReport*> byType;
    for (const auto& r : reports) byType[r.exceptions.at(0).type.value_or("")] = &r;

    const CrashReport* unreadable = byType["Brackwyn.persistence.tree_unreadable"];
    // Looking up a missing type in the map yields a null pointer, so this is the check that the
    // report exists.
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(unreadable->tags, (std::map<std::string, std::string>{{"failure", "persistence.tree_unreadable"},
                                                                   {"underlying_domain", "posix"}}));
    EXPECT_TRUE(unreadable->user.empty());
    EXPECT_FALSE(unreadable->error.has_value());
    ASSERT_TRUE(unreadable->breadcrumbs.has_value());
    ASSERT_EQ(unreadable->breadcrumbs->size(), 2u);
    // 42 seconds and 12345 files appear only as buckets; the exact numbers never reach the report.
    EXPECT_EQ((*unreadable->breadcrumbs)[1].data,
              (platform::CrashValueMap{{"root_type", std::string("home")},
                                       {"duration_bucket", std::string("10s_1m")},
                                       {"file_count_bucket", std::string("10k_100k")}}));
    EXPECT_EQ(unreadable->contexts.at("os").at("name"), CrashValue(std::string("Linux")));
    EXPECT_EQ(unreadable->contexts.at("app").at("app_identifier"), CrashValue(std::string(platform::BuildInfo::identifier)));
    ASSERT_EQ(unreadable->threads.size(), 1u);
    ASSERT_TRUE(unreadable->threads[0].stacktrace.has_value());
    EXPECT_FALSE(unreadable->threads[0].stacktrace->frames.empty());
    // Names of functions are removed although the trace was taken in this very process; the
    // addresses remain.
    for (const auto& frame : unreadable->threads[0].stacktrace->frames) EXPECT_FALSE(frame.function.has_value());

    // An unknown domain is reported without it.
    const CrashReport* commit = byType["Brackwyn.persistence.commit_failed"];
    ASSERT_NE(commit, nullptr);
    // The domain "Made.Up" is not on the list. Only its tag is dropped; the failure itself is
    // still reported.
    EXPECT_EQ(commit->tags, (std::map<std::string, std::string>{{"failure", "persistence.commit_failed"}}));

    const CrashReport* loop = byType["Brackwyn.persistence.restore_crash_loop"];
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->tags, (std::map<std::string, std::string>{{"failure", "persistence.restore_crash_loop"}}));
}

TEST_F(CrashRecording, ReportsGoToTheServiceAndLeaveTheCache)
{
    bt::LocalServer service(true);
    // The address holds the key before the @ and the project number at the end of the path; both
    // reappear in the request checked below.
    ASSERT_NO_FATAL_FAILURE(startWith("https://publickey@127.0.0.1:" + std::to_string(service.port()) + "/42"));
    const std::string cache = home.reporting();
    CrashReportingManager::recordFailure(CrashReportFailure::databaseRecreated);
    // The wait keeps Qt's event loop running, which a plain sleep would not, and gives up after
    // ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests.empty(); }, 10000));
    const auto& request = service.requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/store/");
    EXPECT_TRUE(request.headers.value("x-sentry-auth").contains("sentry_key=publickey"));
    // Parses what really went over the wire, so the checks cover the filtered form and not just
    // the cached copy.
    const auto sent = CrashReport::fromJson(QJsonDocument::fromJson(request.body).object());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->exceptions.at(0).type, "Brackwyn.database.recreated");
    EXPECT_EQ(sent->tags, (std::map<std::string, std::string>{{"failure", "database.recreated"}}));
    // The report can leave the cache only some time after the request arrives, so this waits again
    // instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bt::cachedReports(cache).empty(); }, 10000));
}

TEST(CrashReporterStore, UploadAddressFromTheServiceAddress)
{
    // The last path part is the project and moves behind "/api/". The key is left out of the
    // upload address, as it travels in a header.
    EXPECT_EQ(platform::CrashReporter::storeURL("https://key@errors.example.org/42"),
              "https://errors.example.org/api/42/store/");
    // A port is kept, and path parts before the project stay in front of "/api/".
    EXPECT_EQ(platform::CrashReporter::storeURL("https://key@errors.example.org:8443/prefix/42"),
              "https://errors.example.org:8443/prefix/api/42/store/");
    // Without a project or without a key there is no upload address at all, rather than a partial
    // one.
    EXPECT_FALSE(platform::CrashReporter::storeURL("https://key@errors.example.org/").has_value());
    EXPECT_FALSE(platform::CrashReporter::storeURL("https://errors.example.org/42").has_value());
}
