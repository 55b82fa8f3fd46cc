#pragma once

// Crash reports, sent only with the person's consent. CrashReportingManager
// wraps the crash reporter (platform/CrashReporter): it starts it at most
// once per process with the build's configuration, stops it and deletes
// everything it cached as soon as reporting is turned off, records milestone
// events as breadcrumbs and a fixed list of support failures as reports,
// and filters every report and breadcrumb before the reporter keeps or sends
// it, so that only fixed names, allow-listed values and bucketed figures
// leave the machine: never a path, a user name, a function name or free
// text.
//
// No service address is built in: it is the setting BRACKWYN_CRASH_REPORT_DSN,
// empty by default, so that reporting is honestly off until one is set.

#include "config/Settings.h"
#include "platform/CrashReport.h"

#include <QLoggingCategory>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brackwyn {

namespace platform {
class UserDefaults;
}

// ---------------------------------------------------------------------------
// Errors as crash reporting judges them.

// The domains the rest of the system reports errors in.
namespace ErrorDomain {
inline constexpr std::string_view posix = "posix";        // errno values
inline constexpr std::string_view network = "network";    // QNetworkReply::NetworkError codes
inline constexpr std::string_view sqlite = "SQLite";      // SQLite result codes
inline constexpr std::string_view metadataStore = "Brackwyn.MetadataStore";
inline constexpr std::string_view treeFile = "Brackwyn.TreeFile";
inline constexpr std::string_view updater = "Brackwyn.Updater";
inline constexpr std::string_view brackwyn = "BrackwynError";
// The marker of work that was cancelled: never a failure.
inline constexpr std::string_view cancellation = "Brackwyn.Cancellation";
}  // namespace ErrorDomain

// An error: its domain, its code and the error it was caused by, if any.
struct ReportedError {
    std::string domain;
    std::int64_t code = 0;
    std::shared_ptr<const ReportedError> underlying;

    static ReportedError posix(int errnoValue) { return {std::string(ErrorDomain::posix), errnoValue, nullptr}; }
    static ReportedError cancellation() { return {std::string(ErrorDomain::cancellation), 0, nullptr}; }
    // This error with `cause` as the error it was caused by.
    ReportedError causedBy(ReportedError cause) const
    {
        ReportedError copy = *this;
        copy.underlying = std::make_shared<const ReportedError>(std::move(cause));
        return copy;
    }
};

// ---------------------------------------------------------------------------
// The build's configuration.

struct TelemetryConfiguration {
    enum class Environment { development, staging, production };

    // The application facts a configuration is made from; absent values are
    // missing from the build's information.
    struct Bundle {
        std::optional<std::string> shortVersion;
        std::optional<std::string> version;
        std::optional<std::string> identifier;
        // This build's information.
        static Bundle main();
    };

    static constexpr std::string_view dsnSettingKey = "BRACKWYN_CRASH_REPORT_DSN";

    bool isEnabled = false;
    // Kept only when it passes validatedDSN.
    std::optional<std::string> dsn;
    Environment environment = Environment::production;
    std::string releaseName;  // "Brackwyn@<version>+<build>"
    std::string build;
    std::optional<std::string> bundleIdentifier;

    TelemetryConfiguration(bool isEnabled, std::string_view address, std::string_view environmentText,
                           const Bundle& bundle = Bundle::main());

    // The address, trimmed, when it is an https address with a user part
    // (the service's public key), no password, a host, a path of at least
    // two characters and neither query nor fragment.
    static std::optional<std::string> validatedDSN(std::string_view text);

    // The build's service address: the setting, empty when unset.
    static std::string buildServiceAddress(const SettingsSources& sources = SettingsSources::current());
    // What the start-up and the Privacy settings make: enabled, the build's
    // address, "production" and this build's information.
    static TelemetryConfiguration forThisBuild();

    bool operator==(const TelemetryConfiguration&) const = default;
};

std::string_view rawValue(TelemetryConfiguration::Environment environment);

// ---------------------------------------------------------------------------
// Events and failures.

enum class ScanRootType { startupDisk, home, selectedFolder, volume };
std::string_view rawValue(ScanRootType type);

// A milestone kept as a breadcrumb: its name and bucketed properties.
struct CrashReportEvent {
    enum class Kind {
        appLaunch,
        scanStarted,
        scanCancelled,
        scanFailed,
        scanCompleted,
        searchIndexStarted,
        searchIndexCompleted,
        persistenceRestoreStarted,
        persistenceRestoreFailed,
        databaseMigrationFailed,
        updateCheckFailed,
    };

    // The update component's short name, as the update-check event names it.
    static constexpr std::string_view updaterShortName = "Updater";

    Kind kind = Kind::appLaunch;
    ScanRootType rootType = ScanRootType::startupDisk;
    double durationSeconds = 0;
    std::int64_t fileCount = 0;
    bool offline = false;

    static CrashReportEvent appLaunch() { return {Kind::appLaunch}; }
    static CrashReportEvent scanStarted(ScanRootType root) { return {Kind::scanStarted, root}; }
    static CrashReportEvent scanCancelled(ScanRootType root) { return {Kind::scanCancelled, root}; }
    static CrashReportEvent scanFailed(ScanRootType root) { return {Kind::scanFailed, root}; }
    static CrashReportEvent scanCompleted(ScanRootType root, double seconds, std::int64_t files)
    {
        return {Kind::scanCompleted, root, seconds, files};
    }
    static CrashReportEvent searchIndexStarted() { return {Kind::searchIndexStarted}; }
    static CrashReportEvent searchIndexCompleted(double seconds)
    {
        return {Kind::searchIndexCompleted, ScanRootType::startupDisk, seconds};
    }
    static CrashReportEvent persistenceRestoreStarted() { return {Kind::persistenceRestoreStarted}; }
    static CrashReportEvent persistenceRestoreFailed() { return {Kind::persistenceRestoreFailed}; }
    static CrashReportEvent databaseMigrationFailed() { return {Kind::databaseMigrationFailed}; }
    static CrashReportEvent updateCheckFailed(bool offline)
    {
        return {Kind::updateCheckFailed, ScanRootType::startupDisk, 0, 0, offline};
    }

    std::string name() const;
    std::map<std::string, std::string> properties() const;

    static std::string_view durationBucket(double seconds);
    static std::string_view fileCountBucket(std::int64_t count);
};

enum class CrashReportFailure {
    commitFailed,
    dataDirectoryUnavailable,
    restoreCrashLoop,
    treeCorrupted,
    treeUnreadable,
    treeUnreconciled,
    databaseRecreated,
    databaseMigrationFailed,
    scanEngineFailed,
    updaterUnavailable,
};

std::string_view rawValue(CrashReportFailure failure);
std::optional<CrashReportFailure> crashReportFailureFromRaw(std::string_view raw);
// Whether the failure is recorded with the error that caused it
// (recordError) or alone (recordFailure).
bool hasUnderlyingError(CrashReportFailure failure);

// ---------------------------------------------------------------------------

class CrashReportingManager {
public:
    CrashReportingManager() = delete;

    using Tags = std::map<std::string, std::string>;
    using NameSet = std::set<std::string, std::less<>>;

    static constexpr const char* answeredConsentKey = "hasAnsweredCrashReportingConsent";
    static constexpr const char* explicitConsentKey = "hasExplicitCrashReportingConsent";
    static constexpr const char* sendCrashReportsKey = "sendCrashReports";
    static constexpr int maxBreadcrumbs = 20;
    static constexpr int maxCachedReports = 10;

    // Consent and lifecycle (main thread).
    static bool hasConsent(const platform::UserDefaults& defaults);
    static void start(const TelemetryConfiguration& configuration, bool consent);
    static void stopAndPurge();
    static void purgeCachedReports(const std::optional<std::string>& folder = std::nullopt,
                                  const std::optional<std::string>& bundleIdentifier = std::nullopt);
    static std::string cacheDirectory(const std::optional<std::string>& base = std::nullopt,
                                      const std::optional<std::string>& bundleIdentifier = std::nullopt);
    // The same with the sandbox state given instead of read.
    static std::string cacheDirectory(const std::optional<std::string>& base,
                                      const std::optional<std::string>& bundleIdentifier, bool sandboxed);
    static bool isStarted();
    static bool isRunning() { return isStarted(); }
    static const QLoggingCategory& logger();

    // Recording (any thread); nothing happens while reporting is off.
    static void recordEvent(const CrashReportEvent& event);
    static void recordError(CrashReportFailure failure, const ReportedError& error);
    static void recordFailure(CrashReportFailure failure);
    // Waits until the events recorded so far have reached the reporter.
    static void waitForTelemetryQueue();

    // The filter.
    static bool isExpectedError(const ReportedError& error);
    static Tags failureTags(CrashReportFailure failure, const std::optional<std::string>& underlyingDomain);
    static void applyTags(platform::CrashScope& scope, const Tags& tags);
    static bool isAllowedTag(std::string_view key, std::string_view value);
    static bool isAllowedContextValue(std::string_view key, const platform::CrashValue& value);
    static platform::CrashReport scrubEvent(platform::CrashReport report);
    static std::optional<platform::CrashBreadcrumb> scrubBreadcrumb(platform::CrashBreadcrumb breadcrumb);

    static const std::map<std::string, std::map<std::string, NameSet>, std::less<>>& allowedEventProperties();
    static const NameSet& allowedErrorDomains();
    static const std::map<std::string, NameSet, std::less<>>& allowedContextKeys();
    static const NameSet& allowedExceptionTypes();
    static const NameSet& allowedExceptionValues();
};

}  // namespace brackwyn
