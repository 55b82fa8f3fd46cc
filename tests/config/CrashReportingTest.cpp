// The crash-report configuration, consent, start and stop, and the purge of
// the reporter's cache on real folders.

#include "TelemetryTestSupport.h"

#include "config/CrashReporting.h"
#include "platform/BuildInfo.h"
#include "platform/CrashReporter.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace brackwyn;
namespace bt = brackwyn::testing;
using brackwyn::testing::TempDir;

namespace {

using brackwyn::testing::exists;

// A cache folder as the reporter leaves it: its folder with reports and a
// pending record, its installation file, and a file of someone else's.
void fillCache(const TempDir& tmp, const std::string& relative)
{
    tmp.write(relative + "/crash-reporter/reports/0001-a.json", "{}");
    tmp.write(relative + "/crash-reporter/pending/1-x.crash", "brackwyn-crash 1\n");
    tmp.write(relative + "/INSTALLATION", "id");
    tmp.write(relative + "/keep.txt", "not the reporter's");
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration

TEST(TelemetryConfiguration, ServiceAddressIsKeptOnlyInItsSafeForm)
{
    struct Case {
        const char* address;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {"https://key@errors.example.org/42", "https://key@errors.example.org/42"},
        {"  https://key@errors.example.org:8443/api/42\n", "https://key@errors.example.org:8443/api/42"},
        {"HTTPS://key@errors.example.org/42", std::nullopt},           // the scheme letter for letter
        {"http://key@errors.example.org/42", std::nullopt},            // not https
        {"ftp://key@errors.example.org/42", std::nullopt},
        {"https://key:secret@errors.example.org/42", std::nullopt},    // a password
        {"https://key:@errors.example.org/42", std::nullopt},          // an empty password is still one
        {"https://errors.example.org/42", std::nullopt},               // no user part
        {"https://@errors.example.org/42", std::nullopt},              // an empty one
        {"https://key@errors.example.org", std::nullopt},              // no path
        {"https://key@errors.example.org/", std::nullopt},             // a path of one character
        {"https://key@errors.example.org/42?x=1", std::nullopt},       // a query
        {"https://key@errors.example.org/42#top", std::nullopt},       // a fragment
        {"https://key@/42", std::nullopt},                             // no host
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TelemetryConfiguration::validatedDSN(c.address), c.kept) << c.address;
}

TEST(TelemetryConfiguration, ReleaseNameAndEnvironmentFromTheBundle)
{
    const TelemetryConfiguration bare(true, "", "production", TelemetryConfiguration::Bundle{});
    EXPECT_EQ(bare.releaseName, "Brackwyn@0+0");
    EXPECT_EQ(bare.build, "0");
    EXPECT_FALSE(bare.dsn.has_value());

    const TelemetryConfiguration trimmed(true, "https://k@h.example/1", "production",
                                         {" 2.4.1\n", "\t317 ", "com.example.App"});
    EXPECT_EQ(trimmed.releaseName, "Brackwyn@2.4.1+317");
    EXPECT_EQ(trimmed.bundleIdentifier, "com.example.App");
    EXPECT_EQ(TelemetryConfiguration(true, "", "p", {"  ", "", std::nullopt}).releaseName, "Brackwyn@0+0");

    const std::pair<const char*, TelemetryConfiguration::Environment> environments[] = {
        {"development", TelemetryConfiguration::Environment::development},
        {"Staging", TelemetryConfiguration::Environment::staging},
        {"PRODUCTION", TelemetryConfiguration::Environment::production},
        {"dev", TelemetryConfiguration::Environment::production},
        {"", TelemetryConfiguration::Environment::production},
    };
    for (const auto& [text, expected] : environments)
        EXPECT_EQ(TelemetryConfiguration(true, "", text).environment, expected) << text;

    // This build: the identifier and version of the build, no address unless
    // a setting names one.
    const auto ours = TelemetryConfiguration(true, "", "production");
    EXPECT_EQ(ours.bundleIdentifier, std::string(platform::BuildInfo::identifier));
    EXPECT_EQ(ours.releaseName, "Brackwyn@" + std::string(platform::BuildInfo::version) + "+" +
                                    std::string(platform::BuildInfo::build));
    EXPECT_EQ(TelemetryConfiguration::buildServiceAddress(SettingsSources::make({}, nullptr, std::nullopt)), "");
    EXPECT_EQ(TelemetryConfiguration::buildServiceAddress(
                  SettingsSources::make({{"BRACKWYN_CRASH_REPORT_DSN", "https://k@h.example/7"}}, nullptr, std::nullopt)),
              "https://k@h.example/7");
}

TEST(CrashReportingManager, ConsentNeedsAllThreeKeys)
{
    TempDir tmp;
    platform::UserDefaults defaults(QString::fromStdString(tmp.file("defaults.json")));
    const char* keys[] = {CrashReportingManager::answeredConsentKey, CrashReportingManager::explicitConsentKey,
                          CrashReportingManager::sendCrashReportsKey};
    // Every combination of absent, false and true.
    for (int combination = 0; combination < 27; ++combination) {
        int rest = combination;
        bool allTrue = true;
        for (const char* key : keys) {
            const int state = rest % 3;
            rest /= 3;
            if (state == 0) defaults.remove(key);
            if (state == 1) defaults.setBool(key, false);
            if (state == 2) defaults.setBool(key, true);
            allTrue = allTrue && state == 2;
        }
        EXPECT_EQ(CrashReportingManager::hasConsent(defaults), allTrue) << combination;
    }
}

TEST(CrashReportingManager, CacheDirectory)
{
    const std::string ours(platform::BuildInfo::identifier);
    EXPECT_EQ(CrashReportingManager::cacheDirectory("/c", std::nullopt, false), "/c/Brackwyn");
    EXPECT_EQ(CrashReportingManager::cacheDirectory("/c", ours, false), "/c/Brackwyn");
    EXPECT_EQ(CrashReportingManager::cacheDirectory("/c", "com.example.Other", false), "/c/com.example.Other");
    EXPECT_EQ(CrashReportingManager::cacheDirectory("/c", ours, true), "/c");
    EXPECT_EQ(CrashReportingManager::cacheDirectory("", ours, false), "");

    bt::ScopedCacheHome home;
    EXPECT_EQ(CrashReportingManager::cacheDirectory(std::nullopt, std::nullopt, false), home.dir.path() + "/Brackwyn");
}

// ---------------------------------------------------------------------------
// Start and stop

TEST(CrashReportingManager, StartWithoutAddressOrConsentPurgesAndNeverStarts)
{
    struct Case {
        bool enabled;
        const char* address;
        bool consent;
        const char* logged;
    };
    const Case cases[] = {
        {false, bt::unreachableDSN, true, "Crash reporting is off in this build; purging cached reports"},
        {true, "", true, "Crash reporting is off in this build; purging cached reports"},
        {true, "http://key@127.0.0.1/42", true, "Crash reporting is off in this build; purging cached reports"},
        {true, bt::unreachableDSN, false, "Crash reporting is turned off in Settings; purging cached reports"},
    };
    for (const auto& c : cases) {
        bt::ScopedCacheHome home;
        fillCache(home.dir, "Brackwyn");
        bt::CapturedLog log;
        CrashReportingManager::start(TelemetryConfiguration(c.enabled, c.address, "production"), c.consent);
        EXPECT_FALSE(CrashReportingManager::isStarted());
        EXPECT_FALSE(platform::CrashReporter::isEnabled());
        EXPECT_EQ(log.count(c.logged), 1) << c.address;
        EXPECT_FALSE(exists(home.dir.file("Brackwyn/crash-reporter")));
        EXPECT_FALSE(exists(home.dir.file("Brackwyn/INSTALLATION")));
        EXPECT_TRUE(exists(home.dir.file("Brackwyn/keep.txt")));
    }
}

TEST(CrashReportingManager, StartsOnceAndStopPurges)
{
    bt::ScopedCacheHome home;
    const std::string cache = home.reporting();
    bt::CapturedLog log;
    const TelemetryConfiguration configuration(true, bt::unreachableDSN, "Staging");

    CrashReportingManager::start(configuration, true);
    CrashReportingManager::start(configuration, true);
    EXPECT_TRUE(CrashReportingManager::isStarted());
    EXPECT_TRUE(platform::CrashReporter::isEnabled());
    EXPECT_EQ(log.count("Crash reporting started (staging)"), 1);
    // The reporter keeps its cache in its folder and installation file.
    EXPECT_TRUE(exists(cache + "/crash-reporter/reports"));
    EXPECT_TRUE(exists(cache + "/INSTALLATION"));
    home.dir.write("Brackwyn/keep.txt", "x");

    CrashReportingManager::stopAndPurge();
    EXPECT_FALSE(CrashReportingManager::isStarted());
    EXPECT_FALSE(platform::CrashReporter::isEnabled());
    EXPECT_EQ(log.count("Crash reporting stopped and cache purged"), 1);
    EXPECT_FALSE(exists(cache + "/crash-reporter"));
    EXPECT_FALSE(exists(cache + "/INSTALLATION"));
    EXPECT_TRUE(exists(cache + "/keep.txt"));

    // A second stop does nothing; a later start starts again.
    CrashReportingManager::stopAndPurge();
    EXPECT_EQ(log.count("Crash reporting stopped and cache purged"), 1);
    CrashReportingManager::start(configuration, true);
    EXPECT_TRUE(platform::CrashReporter::isEnabled());
    CrashReportingManager::stopAndPurge();
}

TEST(CrashReportingManager, StopWithoutStartDeletesNothing)
{
    bt::ScopedCacheHome home;
    fillCache(home.dir, "Brackwyn");
    bt::CapturedLog log;
    CrashReportingManager::stopAndPurge();
    EXPECT_TRUE(exists(home.dir.file("Brackwyn/crash-reporter/reports/0001-a.json")));
    EXPECT_TRUE(exists(home.dir.file("Brackwyn/INSTALLATION")));
    EXPECT_EQ(log.count("Crash reporting stopped and cache purged"), 0);
}

// ---------------------------------------------------------------------------
// The purge

TEST(CrashReportingManager, PurgeRemovesOnlyTheReportersEntries)
{
    TempDir tmp;
    fillCache(tmp, "cache");
    tmp.write("cache/crash-reporter/reports/deep/er/file", "x");
    CrashReportingManager::purgeCachedReports(tmp.file("cache"));
    EXPECT_FALSE(exists(tmp.file("cache/crash-reporter")));
    EXPECT_FALSE(exists(tmp.file("cache/INSTALLATION")));
    EXPECT_TRUE(exists(tmp.file("cache/keep.txt")));

    // An "INSTALLATION" that is a folder is not the reporter's file.
    tmp.mkdir("cache/INSTALLATION/inside");
    CrashReportingManager::purgeCachedReports(tmp.file("cache"));
    EXPECT_TRUE(exists(tmp.file("cache/INSTALLATION/inside")));

    // A folder that is not there is nothing to do.
    CrashReportingManager::purgeCachedReports(tmp.file("absent"));
}

TEST(CrashReportingManager, PurgeNeverFollowsALink)
{
    TempDir tmp;
    fillCache(tmp, "target");
    // The cache folder itself is a link.
    ASSERT_EQ(::symlink(tmp.file("target").c_str(), tmp.file("cache").c_str()), 0);
    CrashReportingManager::purgeCachedReports(tmp.file("cache"));
    EXPECT_TRUE(exists(tmp.file("target/crash-reporter/reports/0001-a.json")));
    EXPECT_TRUE(exists(tmp.file("target/INSTALLATION")));

    // The reporter's folder and file inside a real cache folder are links:
    // the links go, their targets stay.
    tmp.mkdir("real");
    ASSERT_EQ(::symlink(tmp.file("target/crash-reporter").c_str(), tmp.file("real/crash-reporter").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.file("target/INSTALLATION").c_str(), tmp.file("real/INSTALLATION").c_str()), 0);
    CrashReportingManager::purgeCachedReports(tmp.file("real"));
    EXPECT_FALSE(exists(tmp.file("real/crash-reporter")));
    EXPECT_FALSE(exists(tmp.file("real/INSTALLATION")));

    // A link deep inside the reporter's folder goes; what it names stays.
    tmp.write("other/crash-reporter/reports/a.json", "{}");
    ASSERT_EQ(::symlink(tmp.file("target").c_str(), tmp.file("other/crash-reporter/reports/escape").c_str()), 0);
    CrashReportingManager::purgeCachedReports(tmp.file("other"));
    EXPECT_FALSE(exists(tmp.file("other/crash-reporter")));

    EXPECT_TRUE(exists(tmp.file("target/crash-reporter/pending/1-x.crash")));
    EXPECT_TRUE(exists(tmp.file("target/INSTALLATION")));
    EXPECT_TRUE(exists(tmp.file("target/keep.txt")));
}
