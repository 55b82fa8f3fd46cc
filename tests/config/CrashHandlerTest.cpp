// The crash handler in a real child process: it dies by its signal, leaves
// a crash record, and the next start with consent turns the records into
// filtered reports, keeping at most ten.

#include "TelemetryTestSupport.h"

#include "config/CrashReporting.h"
#include "platform/CrashReporter.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

using namespace brackwyn;
namespace bt = brackwyn::testing;

namespace {

// Runs the crash child and returns its wait status.
int runChild(const std::string& mode, const std::string& cacheHome)
{
    // Owns the bytes that envp points into. It must be complete before the pointers are taken,
    // because growing the vector moves its strings.
    std::vector<std::string> environment;
    // Drops an inherited cache setting, so the child finds one entry for it and writes below the
    // test's directory.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("XDG_CACHE_HOME=", 0) != 0) environment.emplace_back(*e);
    environment.push_back("XDG_CACHE_HOME=" + cacheHome);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    std::string path = BRACKWYN_CRASH_CHILD;
    std::string dsn = bt::unreachableDSN;
    // The child needs the mode and the address after its own path; with fewer arguments it returns
    // 2 without starting anything.
    char* argv[] = {path.data(), const_cast<char*>(mode.c_str()), dsn.data(), nullptr};
    pid_t pid = 0;
    // The value -1 does not read as death by a signal, so the callers' first assertion also
    // catches a child that never started.
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status, not an exit code; callers must decode it with WIFSIGNALED and
    // WTERMSIG.
    return status;
}

class CrashHandler : public ::testing::Test {
protected:
    // The reporter started by a test runs in the test process itself. The fixture's members are
    // destroyed after TearDown, so the purge happens while `home` still exists.
    void TearDown() override { CrashReportingManager::stopAndPurge(); }
    bt::ScopedCacheHome home;
};

}  // namespace

TEST_F(CrashHandler, AFaultEndsTheChildByItsSignalAndTheNextStartKeepsTenReports)
{
    const int status = runChild("fault", home.dir.path());
    // WTERMSIG has meaning only after a death by signal. A child that survives the fault returns 3
    // and stops the test here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string cache = home.reporting();
    const std::string pending = platform::CrashReporter::pendingPath(cache);
    const auto records = bt::filesIn(pending);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].ends_with(".crash")) << records[0];

    // The record as the handler wrote it.
    const std::string text = bt::readText(pending + "/" + records[0]);
    // The record has to be read before the next start, which consumes it.
    const auto raw = platform::CrashReporter::parseCrashRecord(text);
    ASSERT_TRUE(raw.has_value()) << text;
    ASSERT_EQ(raw->exceptions.size(), 1u);
    EXPECT_EQ(raw->exceptions[0].type, "SIGSEGV");
    ASSERT_TRUE(raw->breadcrumbs.has_value());
    // The child recorded a launch and then a scan of 5000 files, which falls in the 1k_10k bucket.
    ASSERT_EQ(raw->breadcrumbs->size(), 2u);
    EXPECT_EQ((*raw->breadcrumbs)[0].category, "brackwyn.app.launch");
    EXPECT_EQ((*raw->breadcrumbs)[1].data.at("file_count_bucket"), platform::CrashValue(std::string("1k_10k")));
    ASSERT_EQ(raw->threads.size(), 1u);
    EXPECT_TRUE(raw->threads[0].crashed);
    EXPECT_GE(raw->threads[0].stacktrace->frames.size(), 2u);
    EXPECT_FALSE(raw->debugImages.empty());
    for (const auto& image : raw->debugImages) EXPECT_FALSE(image.codeFile.has_value());
    // The frame that faulted lies in a loaded image.
    EXPECT_TRUE(raw->threads[0].stacktrace->frames.back().imageAddress.has_value());

    // Eleven records wait; the next start keeps ten reports.
    for (int i = 0; i < 10; ++i)
        std::filesystem::copy_file(pending + "/" + records[0], pending + "/copy-" + std::to_string(i) + ".crash");
    // The original and ten copies make eleven. The conversion is done when start returns, since
    // the checks below don't wait.
    CrashReportingManager::start(TelemetryConfiguration(true, bt::unreachableDSN, "production"), true);
    EXPECT_TRUE(bt::filesIn(pending, ".crash").empty());
    const auto reports = bt::cachedReports(cache);
    ASSERT_EQ(reports.size(), 10u);

    const platform::CrashReport& report = reports.front();
    EXPECT_EQ(report.level, platform::CrashLevel::fatal);
    ASSERT_EQ(report.exceptions.size(), 1u);
    EXPECT_EQ(report.exceptions[0].type, "SIGSEGV");
    EXPECT_FALSE(report.exceptions[0].value.has_value());
    // Reports made from records have passed the filter, which puts this word in place of the
    // mechanism's own type.
    EXPECT_EQ(report.exceptions[0].mechanism->type, "generic");
    EXPECT_TRUE(report.exceptions[0].mechanism->data.empty());  // the fault address stays here
    EXPECT_TRUE(report.user.empty());
    EXPECT_EQ(report.contexts.at("os").at("name"), platform::CrashValue(std::string("Linux")));
    EXPECT_FALSE(report.contexts.at("os").contains("build"));  // the kernel's release text is no version
    EXPECT_EQ(report.contexts.at("runtime").at("name"),
              platform::CrashValue(std::string(platform::CrashReporter::runtimeName())));
    ASSERT_TRUE(report.breadcrumbs.has_value());
    EXPECT_EQ(report.breadcrumbs->size(), 2u);
}

TEST_F(CrashHandler, AnUncaughtExceptionIsReportedByItsType)
{
    const int status = runChild("uncaught", home.dir.path());
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // Reading the empty optional throws; with no handler the runtime calls std::terminate, which
    // aborts. The report is still named after the exception case and not after SIGABRT.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    CrashReportingManager::start(TelemetryConfiguration(true, bt::unreachableDSN, "production"), true);
    const auto reports = bt::cachedReports(home.reporting());
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].exceptions.size(), 1u);
    EXPECT_EQ(reports[0].exceptions[0].type, std::string(platform::CrashReporter::uncaughtExceptionType));
    // libstdc++'s own words for an empty optional pass the filter.
    EXPECT_EQ(reports[0].exceptions[0].value, "bad optional access");
}

TEST_F(CrashHandler, WithoutConsentTheRecordsAreDeletedUnread)
{
    const int status = runChild("fault", home.dir.path());
    ASSERT_TRUE(WIFSIGNALED(status));
    // The last argument is the consent. The child ran with consent, so a record was written; only
    // this start lacks it.
    CrashReportingManager::start(TelemetryConfiguration(true, bt::unreachableDSN, "production"), false);
    EXPECT_TRUE(bt::filesIn(home.reporting()).empty());
}
