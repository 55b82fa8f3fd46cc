// Without a sink of its own, a persistence failure goes to the log and,
// while crash reporting runs, to the crash reporter: identifier, allow-listed
// domain and code, never the detail.

#include "persistence/FailureRecord.h"

#include "config/TelemetryTestSupport.h"
#include "persistence/MetadataStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace brackwyn;
namespace bt = brackwyn::testing;

namespace {

// Runs the real crash reporter around each test. SetUp() starts it, recorded failures become
// report files under home, and reportsByFailure() reads those back. TearDown() stops it and
// purges, so one test's reports don't reach the next.
class FailureReporting : public ::testing::Test {
protected:
    void SetUp() override
    {
        CrashReportingManager::start(TelemetryConfiguration(true, bt::unreachableDSN, "production"), true);
        ASSERT_TRUE(CrashReportingManager::isStarted());
    }
    void TearDown() override { CrashReportingManager::stopAndPurge(); }

    std::map<std::string, platform::CrashReport> reportsByFailure()
    {
        std::map<std::string, platform::CrashReport> reports;
        // Keyed by the failure tag, so two reports of the same failure would collapse into the
        // later one; the map's size counts distinct failures.
        for (auto& report : bt::cachedReports(home.reporting())) reports[report.tags["failure"]] = report;
        return reports;
    }

    // A member, so it is in place before SetUp() starts the reporter and goes only after
    // TearDown() has stopped it.
    bt::ScopedCacheHome home;
};

}  // namespace

TEST_F(FailureReporting, FailuresReachTheReporterWithoutTheirDetail)
{
    FailureRecord::recordFailure({"persistence.tree_unreadable", "posix", EIO, "/home/me/secret: I/O error"});
    FailureRecord::recordFailure({"persistence.tree_corrupted", "posix", EIO, "/home/me/secret"});
    // Normal in daily use: not reported.
    FailureRecord::recordFailure({"persistence.data_directory_unavailable", "posix", EACCES, "/home/me"});
    // Not a failure the reporter knows.
    FailureRecord::recordFailure({"persistence.something_else", std::nullopt, 0, "x"});

    const auto reports = reportsByFailure();
    // Four failures were recorded and two may pass: the unavailable folder and the unknown
    // identifier are dropped.
    ASSERT_EQ(reports.size(), 2u);
    const auto& unreadable = reports.at("persistence.tree_unreadable");
    EXPECT_EQ(unreadable.tags.at("underlying_domain"), "posix");
    EXPECT_EQ(unreadable.exceptions.at(0).type, "Brackwyn.persistence.tree_unreadable");
    // A failure without an underlying error is reported alone.
    EXPECT_FALSE(reports.at("persistence.tree_corrupted").tags.contains("underlying_domain"));
    // Searches the raw text of each report file, so a path that slipped into some field not
    // checked above is found as well.
    for (const auto& name : bt::filesIn(platform::CrashReporter::reportsPath(home.reporting())))
        EXPECT_EQ(bt::readText(platform::CrashReporter::reportsPath(home.reporting()) + "/" + name).find("/home/me"),
                  std::string::npos);
}

TEST_F(FailureReporting, AFailedMigrationLeavesItsBreadcrumbAndReport)
{
    bt::TempDir tmp;
    const std::string path = tmp.file("brackwyn.sqlite");
    { std::ofstream(path) << std::string(4096, 'x'); }
    // The file is 4096 bytes of x, with no SQLite header. Depending on the SQLite in use, that
    // shows at open or once the migration runs, and this test is about the second.
    const auto store = MetadataStore::create(path);
    ASSERT_FALSE(store.has_value());
    if (store.error().kind != MetadataStore::StoreError::Kind::migrationFailed)
        GTEST_SKIP() << "this SQLite refuses the file at open: " << store.error().description();
    CrashReportingManager::waitForTelemetryQueue();
    // The breadcrumb rides along with the next report.
    FailureRecord::recordFailure({"persistence.restore_crash_loop", std::nullopt, 0, {}});

    const auto reports = reportsByFailure();
    ASSERT_TRUE(reports.contains("database.migration_failed"));
    const auto& loop = reports.at("persistence.restore_crash_loop");
    ASSERT_TRUE(loop.breadcrumbs.has_value());
    ASSERT_EQ(loop.breadcrumbs->size(), 1u);
    EXPECT_EQ(loop.breadcrumbs->front().category, "brackwyn.database.migration.failed");
}
