// Crash-report configuration, consent, start and stop, and the purge of the
// reporter's cache.

#include "config/CrashReporting.h"

#include "config/Locks.h"
#include "config/Log.h"
#include "platform/BuildInfo.h"
#include "platform/CrashReporter.h"
#include "platform/PathText.h"
#include "platform/SandboxEnvironment.h"
#include "platform/System.h"
#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"
#include "platform/UserDefaults.h"

#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace brackwyn {

namespace {

// One flag for the process, read by isStarted() and swapped by start() and stopAndPurge(). As a
// function-local static it is created on first use, whichever caller comes first.
Locked<bool>& startedFlag()
{
    static Locked<bool> flag(false);
    return flag;
}

// Remembers the identifier given to start(), so that stopAndPurge() clears the same cache folder
// the reporter was given.
Locked<std::optional<std::string>>& startedBundleIdentifier()
{
    static Locked<std::optional<std::string>> identifier;
    return identifier;
}

std::string trimmedInfo(const std::optional<std::string>& value)
{
    // Missing, empty and blank values become "0", so the release name has both parts, at worst
    // "Brackwyn@0+0".
    if (!value) return "0";
    const std::string_view trimmed = SettingsText::trimWhitespaceAndNewlines(*value);
    return trimmed.empty() ? "0" : std::string(trimmed);
}

// The folder a bundle keeps its caches in: ours is "Brackwyn", like every
// other folder of the application; another identifier names its own.
std::string cacheFolderName(const std::optional<std::string>& bundleIdentifier)
{
    const auto main = TelemetryConfiguration::Bundle::main().identifier;
    const std::optional<std::string> identifier =
        bundleIdentifier && !bundleIdentifier->empty() ? bundleIdentifier : main;
    // An empty identifier was replaced by this build's own above, so it also ends in "Brackwyn".
    if (!identifier || identifier == main) return "Brackwyn";
    return *identifier;
}

// Deletes `name` below the folder `parent` without following a link: a
// folder is opened relative to its parent, checked to be the entry that was
// looked at, emptied the same way and then removed. Failures are ignored.
void removeEntryAt(int parent, const char* name, int depth)
{
    struct stat seen {};
    if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
    // With AT_SYMLINK_NOFOLLOW a symbolic link counts as a non-folder here, so the link goes and
    // its target stays.
    if (!S_ISDIR(seen.st_mode)) {
        ::unlinkat(parent, name, 0);
        return;
    }
    // Each level keeps a descriptor open while it recurses, so the depth is bounded. A folder at
    // depth 33 stays, and so do its parents, which cannot be removed while they are not empty.
    if (depth > 32) return;
    {
        platform::UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return;
        struct stat opened {};
        // Device and inode must match the earlier look; a different folder put under the same name
        // in between is not emptied.
        if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) return;
        for (const std::string& child : platform::entryNames(folder.get())) removeEntryAt(folder.get(), child.c_str(), depth + 1);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

// ---------------------------------------------------------------------------

TelemetryConfiguration::Bundle TelemetryConfiguration::Bundle::main()
{
    return {std::string(platform::BuildInfo::version), std::string(platform::BuildInfo::build),
            std::string(platform::BuildInfo::identifier)};
}

TelemetryConfiguration::TelemetryConfiguration(bool isEnabled, std::string_view address,
                                               std::string_view environmentText, const Bundle& bundle)
    : isEnabled(isEnabled), dsn(validatedDSN(address))
{
    // Compared in lower case, so "Production" matches; a text that matches none leaves environment
    // at its default.
    const std::string lowered = SettingsText::lowercased(environmentText);
    for (auto candidate : {Environment::development, Environment::staging, Environment::production})
        if (rawValue(candidate) == lowered) environment = candidate;
    const std::string version = trimmedInfo(bundle.shortVersion);
    build = trimmedInfo(bundle.version);
    releaseName = "Brackwyn@" + version + "+" + build;
    bundleIdentifier = bundle.identifier;
}

// Each failed check returns nullopt, which start() treats as reporting being off in this build.
// QUrl judges the overall form, while the user part is examined in the raw text.
std::optional<std::string> TelemetryConfiguration::validatedDSN(std::string_view text)
{
    const std::string_view trimmed = SettingsText::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    const QString qtext = QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
    // StrictMode refuses a malformed text where the default tolerant mode would try to repair it.
    const QUrl url(qtext, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // Letter for letter: the URL parser lower-cases the scheme it reports.
    if (!trimmed.starts_with("https:")) return std::nullopt;
    // The parts as written, so that an empty password ("key:@host") still
    // counts as a password.
    const std::string_view rest = trimmed.substr(6);
    if (!rest.starts_with("//")) return std::nullopt;
    const std::string_view afterSlashes = rest.substr(2);
    // With no delimiter this is npos, and substr() takes the rest.
    const std::size_t authorityEnd = afterSlashes.find_first_of("/?#");
    const std::string_view authority = afterSlashes.substr(0, authorityEnd);
    // The last @ ends the user part: "key@host" gives "key", and without an @ there is no key.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view userInfo = authority.substr(0, at);
    if (userInfo.empty() || userInfo.find(':') != std::string_view::npos) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    // A path of "/" has length 1 and fails; "/7" has length 2 and passes.
    if (url.path().size() < 2) return std::nullopt;
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    return std::string(trimmed);
}

std::string TelemetryConfiguration::buildServiceAddress(const SettingsSources& sources)
{
    return SettingsReader::lookup(dsnSettingKey, sources).value_or("");
}

TelemetryConfiguration TelemetryConfiguration::forThisBuild()
{
    // The enabled flag is fixed to true, so whether reporting can start depends on the address
    // passing validatedDSN(), and on consent.
    return TelemetryConfiguration(true, buildServiceAddress(), "production", Bundle::main());
}

std::string_view rawValue(TelemetryConfiguration::Environment environment)
{
    switch (environment) {
    case TelemetryConfiguration::Environment::development: return "development";
    case TelemetryConfiguration::Environment::staging: return "staging";
    case TelemetryConfiguration::Environment::production: return "production";
    }
    return "production";
}

// ---------------------------------------------------------------------------

const QLoggingCategory& CrashReportingManager::logger() { return Log::category("telemetry"); }

bool CrashReportingManager::isStarted()
{
    return startedFlag().withLock([](bool started) { return started; });
}

bool CrashReportingManager::hasConsent(const platform::UserDefaults& defaults)
{
    // Each of the three keys must be stored as true; a key that was never set counts as false.
    for (const char* key : {answeredConsentKey, explicitConsentKey, sendCrashReportsKey})
        if (!defaults.boolean(QString::fromLatin1(key)).value_or(false)) return false;
    return true;
}

// Without a usable configuration or consent it purges cached reports and starts nothing; otherwise
// it starts the reporter once, with the filter hooks in place.
void CrashReportingManager::start(const TelemetryConfiguration& configuration, bool consent)
{
    if (!configuration.isEnabled || !configuration.dsn) {
        qCInfo(logger(), "Crash reporting is off in this build; purging cached reports");
        purgeCachedReports(std::nullopt, configuration.bundleIdentifier);
        return;
    }
    if (!consent) {
        qCInfo(logger(), "Crash reporting is turned off in Settings; purging cached reports");
        purgeCachedReports(std::nullopt, configuration.bundleIdentifier);
        return;
    }
    // Testing and setting under one lock lets a single caller through when two start at the same
    // time.
    const bool alreadyStarted = startedFlag().withLock([](bool& started) { return std::exchange(started, true); });
    if (alreadyStarted) return;
    startedBundleIdentifier().withLock([&](auto& identifier) { identifier = configuration.bundleIdentifier; });

    platform::CrashReporterOptions options;
    options.dsn = *configuration.dsn;
    options.releaseName = configuration.releaseName;
    options.dist = configuration.build;
    options.environment = std::string(rawValue(configuration.environment));
    // Built from the same identifier that stopAndPurge() later uses, so what the reporter stores
    // here is what gets deleted.
    options.cacheDirectory = cacheDirectory(std::nullopt, configuration.bundleIdentifier);
    options.enableCrashHandler = true;
    options.enableUncaughtExceptionReporting = true;
    options.maxBreadcrumbs = maxBreadcrumbs;
    options.maxCachedReports = maxCachedReports;
    options.beforeSend = [](platform::CrashReport report) -> std::optional<platform::CrashReport> {
        // Read at sending time, so a report still under way after stopAndPurge() cleared the flag
        // is discarded.
        if (!isStarted()) return std::nullopt;
        return scrubEvent(std::move(report));
    };
    options.beforeBreadcrumb = [](platform::CrashBreadcrumb breadcrumb) -> std::optional<platform::CrashBreadcrumb> {
        if (!isStarted()) return std::nullopt;
        return scrubBreadcrumb(std::move(breadcrumb));
    };
    platform::CrashReporter::start(std::move(options));
    // data() can go to %s because rawValue() returns string literals, which end in a null
    // character.
    qCInfo(logger(), "Crash reporting started (%s)", rawValue(configuration.environment).data());
}

void CrashReportingManager::stopAndPurge()
{
    // Cleared first, so recording calls and hooks refuse new data while the reporter closes; a
    // second call returns below.
    const bool wasStarted = startedFlag().withLock([](bool& started) { return std::exchange(started, false); });
    if (!wasStarted) return;
    // Closed before the purge, or it could write into the folder again afterwards.
    platform::CrashReporter::close();
    std::optional<std::string> identifier =
        startedBundleIdentifier().withLock([](auto& stored) { return std::exchange(stored, std::nullopt); });
    if (!identifier) identifier = TelemetryConfiguration(true, "", "production").bundleIdentifier;
    purgeCachedReports(std::nullopt, identifier);
    qCInfo(logger(), "Crash reporting stopped and cache purged");
}

std::string CrashReportingManager::cacheDirectory(const std::optional<std::string>& base,
                                                  const std::optional<std::string>& bundleIdentifier)
{
    return cacheDirectory(base, bundleIdentifier,
                          platform::SandboxEnvironment::shared().state == platform::SandboxState::enabled);
}

// An explicit base replaces the user's cache home. An empty folder gives an empty result, on which
// purgeCachedReports() does nothing.
std::string CrashReportingManager::cacheDirectory(const std::optional<std::string>& base,
                                                  const std::optional<std::string>& bundleIdentifier, bool sandboxed)
{
    const std::string folder = base ? *base : platform::xdgCacheHome();
    if (folder.empty()) return {};
    // Inside a sandbox the caches folder is already the application's own.
    if (sandboxed) return folder;
    return platform::PathText::appendingPathComponent(folder, cacheFolderName(bundleIdentifier));
}

void CrashReportingManager::purgeCachedReports(const std::optional<std::string>& folder,
                                               const std::optional<std::string>& bundleIdentifier)
{
    // An empty `folder` counts as not given and falls back to the reporter's usual directory.
    const std::string path = folder && !folder->empty() ? *folder : cacheDirectory(std::nullopt, bundleIdentifier);
    if (path.empty()) return;
    // O_NOFOLLOW makes open() fail if the last path component is a link, and the purge then stops.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return;
    // The folder that was opened must still be the one at the path: a
    // folder swapped for another while being opened is left alone.
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(path.c_str(), &named) != 0) return;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return;

    const std::string reporterFolder(platform::CrashReporter::folderName);
    // Just the reporter's folder and the installation file below are removed; other entries in
    // this directory remain. Depth 0 starts the count that removeEntryAt() limits.
    removeEntryAt(fd.get(), reporterFolder.c_str(), 0);
    const std::string installation(platform::CrashReporter::installationFileName);
    struct stat entry {};
    // A folder of that name is left alone.
    if (::fstatat(fd.get(), installation.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(entry.st_mode))
        ::unlinkat(fd.get(), installation.c_str(), 0);
}

}  // namespace brackwyn
