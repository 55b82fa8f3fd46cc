// Crash-report events and failures, and the filter every outgoing report and
// breadcrumb passes: fixed names, allow-listed values and bucketed figures
// only.

#include "config/CrashReporting.h"

#include "platform/BuildInfo.h"
#include "platform/CrashReporter.h"

#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <cmath>

namespace brackwyn {

namespace {

// The serial queue "com.brackwyn.telemetry": breadcrumbs reach the reporter
// in the order they were recorded, off the caller's thread. Never destroyed,
// so that an event recorded during exit finds it.
QThreadPool& telemetryQueue()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setObjectName("com.brackwyn.telemetry");
        // With one thread at most, breadcrumbs queued at equal priority run in the order they were
        // started.
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);  // background utility work
        return p;
    }();
    return *pool;
}

// Searched by crashReportFailureFromRaw(). A failure missing here could still be recorded, but the
// filter would drop its "failure" tag and rename its exception type to NativeError.
constexpr CrashReportFailure allFailures[] = {
    CrashReportFailure::commitFailed,      CrashReportFailure::dataDirectoryUnavailable,
    CrashReportFailure::restoreCrashLoop,  CrashReportFailure::treeCorrupted,
    CrashReportFailure::treeUnreadable,    CrashReportFailure::treeUnreconciled,
    CrashReportFailure::databaseRecreated, CrashReportFailure::databaseMigrationFailed,
    CrashReportFailure::scanEngineFailed,  CrashReportFailure::updaterUnavailable,
};

// Joined with a failure's raw text when recording and cut off again in scrubEvent():
// "Brackwyn.database.recreated" gives back "database.recreated".
constexpr std::string_view failurePrefix = "Brackwyn.";
constexpr std::string_view nativeErrorType = "NativeError";
constexpr std::string_view redacted = "<redacted>";

// The context patterns, matched by hand: each is anchored at both ends.

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes between `least` and `most` digits from the front of `text`.
bool takeDigits(std::string_view& text, std::size_t least, std::size_t most)
{
    // Digits past `most` stay in `text` for the caller to judge: with most = 3, "1234" leaves "4".
    std::size_t n = 0;
    while (n < text.size() && n < most && isDigit(text[n])) ++n;
    // Too few digits leave `text` untouched, since nothing has been removed yet.
    if (n < least) return false;
    text.remove_prefix(n);
    return true;
}

// ^(Mac|MacBookPro|MacBookAir|MacBook|MacPro|Macmini|iMacPro|iMac)[0-9]{1,3},[0-9]{1,3}$
bool isMachineModel(std::string_view text)
{
    // "Mac" also begins longer names, so a failed match moves on to the next family instead of
    // returning. For "MacBookPro18,3", "Mac" leaves "BookPro18,3", which has no leading digit;
    // "MacBookPro" then leaves "18,3" and matches.
    for (std::string_view family : {"Mac", "MacBookPro", "MacBookAir", "MacBook", "MacPro", "Macmini", "iMacPro", "iMac"}) {
        if (!text.starts_with(family)) continue;
        std::string_view rest = text.substr(family.size());
        // The comma operator drops the "," and then yields the result of the second takeDigits().
        if (takeDigits(rest, 1, 3) && rest.starts_with(',') && (rest.remove_prefix(1), takeDigits(rest, 1, 3)) &&
            rest.empty())
            return true;
    }
    return false;
}

// ^[0-9]{1,3}(\.[0-9]{1,4}){0,3}$
bool isVersion(std::string_view text)
{
    if (!takeDigits(text, 1, 3)) return false;
    for (int part = 0; part < 3 && text.starts_with('.'); ++part) {
        text.remove_prefix(1);
        if (!takeDigits(text, 1, 4)) return false;
    }
    return text.empty();
}

// ^[0-9]{1,6}[A-Z]?[0-9]{0,6}[a-z]?$
bool isBuild(std::string_view text)
{
    // "24F74" is taken as "24", "F", "74". As the capital letter is optional, the second run of
    // digits can continue the first, so a plain number of up to 12 digits passes too.
    if (!takeDigits(text, 1, 6)) return false;
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') text.remove_prefix(1);
    // A minimum of zero cannot fail, so the result is not checked.
    takeDigits(text, 0, 6);
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') text.remove_prefix(1);
    return text.empty();
}

// Clears names, variables and source lines from each frame. Frame fields not named here pass on
// unchanged, so a new field that can hold free text has to be cleared here as well.
void scrubFrames(std::optional<platform::CrashStackTrace>& trace)
{
    if (!trace) return;
    for (auto& frame : trace->frames) {
        frame.package.reset();
        frame.fileName.reset();
        frame.function.reset();
        frame.module.reset();
        frame.vars.clear();
        frame.preContext.clear();
        frame.contextLine.reset();
        frame.postContext.clear();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Events

std::string_view rawValue(ScanRootType type)
{
    switch (type) {
    case ScanRootType::startupDisk: return "startup_disk";
    case ScanRootType::home: return "home";
    case ScanRootType::selectedFolder: return "selected_folder";
    case ScanRootType::volume: return "volume";
    }
    // Reached by a value outside the enum; the answer is still one that the root_type allow-list
    // accepts.
    return "volume";
}

// Upper bounds are exclusive: 59.9 gives "10s_1m" and 60 gives "1m_5m". Negative values land in
// "lt_1s". The texts must match the durations set in allowedEventProperties(), or
// scrubBreadcrumb() drops the property.
std::string_view CrashReportEvent::durationBucket(double seconds)
{
    if (seconds < 1) return "lt_1s";
    if (seconds < 10) return "1s_10s";
    if (seconds < 60) return "10s_1m";
    if (seconds < 300) return "1m_5m";
    if (seconds < 900) return "5m_15m";
    return "gt_15m";  // a value that is not a number fails every comparison above
}

// 999 gives "lt_1k" and 1000 gives "1k_10k"; a negative count falls into the first bucket. The
// texts must match the counts set in allowedEventProperties().
std::string_view CrashReportEvent::fileCountBucket(std::int64_t count)
{
    if (count < 1000) return "lt_1k";
    if (count < 10000) return "1k_10k";
    if (count < 100000) return "10k_100k";
    if (count < 1000000) return "100k_1m";
    return "gt_1m";
}

// The name serves as breadcrumb category and message, and as the key under which
// allowedEventProperties() files the event, so a rename here reaches the allow-list by itself.
std::string CrashReportEvent::name() const
{
    switch (kind) {
    case Kind::appLaunch: return "brackwyn.app.launch";
    case Kind::scanStarted: return "brackwyn.scan.started";
    case Kind::scanCancelled: return "brackwyn.scan.cancelled";
    case Kind::scanFailed: return "brackwyn.scan.failed";
    case Kind::scanCompleted: return "brackwyn.scan.completed";
    case Kind::searchIndexStarted: return "brackwyn.search.index.started";
    case Kind::searchIndexCompleted: return "brackwyn.search.index.completed";
    case Kind::persistenceRestoreStarted: return "brackwyn.persistence.restore.started";
    case Kind::persistenceRestoreFailed: return "brackwyn.persistence.restore.failed";
    case Kind::databaseMigrationFailed: return "brackwyn.database.migration.failed";
    case Kind::updateCheckFailed: return "brackwyn." + SettingsText::lowercased(updaterShortName) + ".check.failed";
    }
    return {};
}

// Puts fixed words and buckets in place of exact figures. Key and value must both be listed in
// allowedEventProperties(), since scrubBreadcrumb() removes what is not.
std::map<std::string, std::string> CrashReportEvent::properties() const
{
    const std::string root(rawValue(rootType));
    switch (kind) {
    case Kind::scanStarted:
    case Kind::scanCancelled:
    case Kind::scanFailed: return {{"root_type", root}};
    case Kind::scanCompleted:
        return {{"root_type", root},
                {"duration_bucket", std::string(durationBucket(durationSeconds))},
                {"file_count_bucket", std::string(fileCountBucket(fileCount))}};
    case Kind::searchIndexCompleted: return {{"duration_bucket", std::string(durationBucket(durationSeconds))}};
    case Kind::updateCheckFailed: return {{"reason", offline ? "offline" : "other"}};
    default: return {};
    }
}

// ---------------------------------------------------------------------------
// Failures

std::string_view rawValue(CrashReportFailure failure)
{
    // These texts travel as the "failure" tag and inside the exception type, and
    // crashReportFailureFromRaw() compares against them, so each must stay unique.
    switch (failure) {
    case CrashReportFailure::commitFailed: return "persistence.commit_failed";
    case CrashReportFailure::dataDirectoryUnavailable: return "persistence.data_directory_unavailable";
    case CrashReportFailure::restoreCrashLoop: return "persistence.restore_crash_loop";
    case CrashReportFailure::treeCorrupted: return "persistence.tree_corrupted";
    case CrashReportFailure::treeUnreadable: return "persistence.tree_unreadable";
    case CrashReportFailure::treeUnreconciled: return "persistence.tree_unreconciled";
    case CrashReportFailure::databaseRecreated: return "database.recreated";
    case CrashReportFailure::databaseMigrationFailed: return "database.migration_failed";
    case CrashReportFailure::scanEngineFailed: return "scan.engine_failed";
    case CrashReportFailure::updaterUnavailable: return "updater.unavailable";
    }
    return {};
}

std::optional<CrashReportFailure> crashReportFailureFromRaw(std::string_view raw)
{
    // Compares the exact text with each listed failure in turn; an unknown text gives nullopt,
    // which the filter treats as not allowed.
    for (auto failure : allFailures)
        if (rawValue(failure) == raw) return failure;
    return std::nullopt;
}

// The default answer is false, so a new failure that comes with an error has to be added to the
// cases below.
bool hasUnderlyingError(CrashReportFailure failure)
{
    switch (failure) {
    case CrashReportFailure::commitFailed:
    case CrashReportFailure::dataDirectoryUnavailable:
    case CrashReportFailure::treeUnreadable:
    case CrashReportFailure::scanEngineFailed:
    case CrashReportFailure::updaterUnavailable: return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Allow-lists, built once.

const std::map<std::string, std::map<std::string, CrashReportingManager::NameSet>, std::less<>>&
CrashReportingManager::allowedEventProperties()
{
    // Built on first use through the events' own factories. The arguments do not matter, as name()
    // chooses by kind and does not read them.
    static const auto table = [] {
        // These sets repeat the texts of rawValue(ScanRootType), durationBucket() and
        // fileCountBucket(); a new text there must be added here too, or its property is dropped.
        const NameSet roots{"startup_disk", "home", "selected_folder", "volume"};
        const NameSet durations{"lt_1s", "1s_10s", "10s_1m", "1m_5m", "5m_15m", "gt_15m"};
        const NameSet counts{"lt_1k", "1k_10k", "10k_100k", "100k_1m", "gt_1m"};
        std::map<std::string, std::map<std::string, NameSet>, std::less<>> t;
        // An empty map keeps the breadcrumb but lets none of its data through; an event with no
        // entry at all loses the whole breadcrumb.
        t[CrashReportEvent::appLaunch().name()] = {};
        t[CrashReportEvent::scanStarted({}).name()] = {{"root_type", roots}};
        t[CrashReportEvent::scanCancelled({}).name()] = {{"root_type", roots}};
        t[CrashReportEvent::scanFailed({}).name()] = {{"root_type", roots}};
        t[CrashReportEvent::scanCompleted({}, 0, 0).name()] = {
            {"root_type", roots}, {"duration_bucket", durations}, {"file_count_bucket", counts}};
        t[CrashReportEvent::searchIndexStarted().name()] = {};
        t[CrashReportEvent::searchIndexCompleted(0).name()] = {{"duration_bucket", durations}};
        t[CrashReportEvent::persistenceRestoreStarted().name()] = {};
        t[CrashReportEvent::persistenceRestoreFailed().name()] = {};
        t[CrashReportEvent::databaseMigrationFailed().name()] = {};
        t[CrashReportEvent::updateCheckFailed(false).name()] = {{"reason", NameSet{"offline", "other"}}};
        return t;
    }();
    return table;
}

// Consulted twice: recordError() adds the domain tag if the domain is listed, and isAllowedTag()
// checks it again on the outgoing report. An unlisted domain costs the tag, not the report.
const CrashReportingManager::NameSet& CrashReportingManager::allowedErrorDomains()
{
    // The domains this system's errors come in; there is no platform error
    // framework or database toolkit with domains of their own here.
    static const NameSet domains{std::string(ErrorDomain::posix),         std::string(ErrorDomain::network),
                                 std::string(ErrorDomain::metadataStore), std::string(ErrorDomain::treeFile),
                                 std::string(ErrorDomain::updater),       std::string(ErrorDomain::sqlite),
                                 std::string(ErrorDomain::brackwyn)};
    return domains;
}

const std::map<std::string, CrashReportingManager::NameSet, std::less<>>& CrashReportingManager::allowedContextKeys()
{
    // First of two checks: a key listed here still needs a rule in isAllowedContextValue(), which
    // refuses keys it does not know.
    static const std::map<std::string, NameSet, std::less<>> keys{
        {"os", {"name", "version", "build"}},
        {"device", {"model", "arch"}},
        {"app", {"app_identifier", "app_version", "app_build"}},
        {"runtime", {"name", "version"}},
    };
    return keys;
}

const CrashReportingManager::NameSet& CrashReportingManager::allowedExceptionTypes()
{
    // Compared whole, so a listed name with extra text around it becomes NativeError. Types that
    // start with failurePrefix are recognised separately in scrubEvent().
    static const NameSet types{
        "NSException",       "NSInvalidArgumentException", "NSInternalInconsistencyException",
        "NSRangeException",  "NSMallocException",          "NSGenericException",
        std::string(platform::CrashReporter::uncaughtExceptionType),
        "EXC_BAD_ACCESS",    "EXC_BAD_INSTRUCTION",        "EXC_ARITHMETIC",
        "EXC_SOFTWARE",      "EXC_BREAKPOINT",             "EXC_CRASH",
        "EXC_RESOURCE",      "EXC_GUARD",                  "SIGABRT",
        "SIGSEGV",           "SIGBUS",                     "SIGILL",
        "SIGFPE",            "SIGTRAP",
    };
    return types;
}

const CrashReportingManager::NameSet& CrashReportingManager::allowedExceptionValues()
{
    // An exception text must equal one of these in full; the same words with a detail appended are
    // replaced by the redacted marker.
    static const NameSet values{
        // The reporter's text for std::out_of_range; the C++ runtime has no
        // fatal-error prefix of its own, so one text serves.
        std::string(platform::CrashReporter::indexOutOfRangeValue),
        // libstdc++'s own words for reading an optional that holds nothing.
        "bad optional access",
        "NSInvalidArgumentException: unrecognized selector",
        std::string(platform::CrashReporter::unknownExceptionValue),
    };
    return values;
}

// ---------------------------------------------------------------------------
// Recording

void CrashReportingManager::recordEvent(const CrashReportEvent& event)
{
    if (!isStarted()) return;
    // The texts are made on the caller's thread and moved into the task, so the task does not
    // refer to `event`, which may be gone when it runs.
    std::string name = event.name();
    std::map<std::string, std::string> properties = event.properties();
    telemetryQueue().start([name = std::move(name), properties = std::move(properties)] {
        // Asked again because stopAndPurge() may have run while this task was waiting.
        if (!isStarted()) return;
        platform::CrashBreadcrumb breadcrumb;
        breadcrumb.level = platform::CrashLevel::info;
        breadcrumb.category = name;
        breadcrumb.message = name;
        for (const auto& [key, value] : properties) breadcrumb.data.emplace(key, value);
        platform::CrashReporter::addBreadcrumb(std::move(breadcrumb));
    });
}

// Blocks until the queue has no tasks left. A task on that queue must not call it, as it would
// wait for itself.
void CrashReportingManager::waitForTelemetryQueue() { telemetryQueue().waitForDone(); }

// Drops expected errors first. From the others the report takes the code and, if it is listed, the
// domain; the remaining fields of `error` are not passed on.
void CrashReportingManager::recordError(CrashReportFailure failure, const ReportedError& error)
{
    if (!isStarted()) return;
    if (isExpectedError(error)) return;
    std::optional<std::string> underlyingDomain;
    if (allowedErrorDomains().contains(error.domain)) underlyingDomain = error.domain;
    const Tags tags = failureTags(failure, underlyingDomain);
    platform::CrashReporter::captureError(std::string(failurePrefix) + std::string(rawValue(failure)), error.code,
                                          [&](platform::CrashScope& scope) { applyTags(scope, tags); });
}

// Counterpart of recordError() for failures without an error: code 0, no domain tag and no
// isExpectedError() check.
void CrashReportingManager::recordFailure(CrashReportFailure failure)
{
    if (!isStarted()) return;
    const Tags tags = failureTags(failure, std::nullopt);
    platform::CrashReporter::captureError(std::string(failurePrefix) + std::string(rawValue(failure)), 0,
                                          [&](platform::CrashScope& scope) { applyTags(scope, tags); });
}

// Decides by domain first and otherwise follows `underlying`. An error in the brackwyn domain that
// wraps posix ENOENT is expected; one that wraps EIO is not.
bool CrashReportingManager::isExpectedError(const ReportedError& error)
{
    if (error.domain == ErrorDomain::cancellation) return true;
    if (error.domain == ErrorDomain::posix) {
        // A posix error is settled by its code alone, without looking at what it wraps.
        switch (error.code) {
        case EACCES:
        case EPERM:
        case ENOENT:
        case ENOSPC:
        case EROFS:
        case ECANCELED:
        case ENOTDIR: return true;
        default: return false;
        }
    }
    // Network failures are part of daily use (offline, a captive portal).
    if (error.domain == ErrorDomain::network) return true;
    // The address check keeps an error that refers to itself from recursing without end.
    if (error.underlying && error.underlying.get() != &error) return isExpectedError(*error.underlying);
    return false;
}

// ---------------------------------------------------------------------------
// The filter

CrashReportingManager::Tags CrashReportingManager::failureTags(CrashReportFailure failure,
                                                               const std::optional<std::string>& underlyingDomain)
{
    // The keys must be ones that isAllowedTag() knows, or the filter removes the tags again before
    // sending.
    Tags tags{{"failure", std::string(rawValue(failure))}};
    if (underlyingDomain) tags.emplace("underlying_domain", *underlyingDomain);
    return tags;
}

void CrashReportingManager::applyTags(platform::CrashScope& scope, const Tags& tags)
{
    for (const auto& [key, value] : tags) scope.setTag(key, value);
}

// Judges key and value together: "failure" with "scan.engine_failed" passes, "failure" with an
// unknown text does not. scrubEvent() erases the tags refused here, whoever set them.
bool CrashReportingManager::isAllowedTag(std::string_view key, std::string_view value)
{
    if (key == "failure") return crashReportFailureFromRaw(value).has_value();
    if (key == "underlying_domain") return allowedErrorDomains().contains(value);
    return false;
}

bool CrashReportingManager::isAllowedContextValue(std::string_view key, const platform::CrashValue& value)
{
    const auto* text = std::get_if<std::string>(&value);
    // Values that are not text fail here, as do texts over 80 bytes, before a pattern is tried.
    if (!text || text->size() > 80) return false;
    if (key == "arch") {
        static const NameSet arches{"arm64", "arm64e", "x86_64", "i386", "aarch64"};
        return arches.contains(*text);
    }
    if (key == "model") return isMachineModel(*text);
    // Accepts this build's identifier alone; a report with another identifier loses the key but is
    // still sent.
    if (key == "app_identifier") return *text == platform::BuildInfo::identifier;
    // The context's own name is not passed in, so "os" and "runtime" share this one set of names.
    if (key == "name") {
        static const NameSet names = [] {
            NameSet n{"macOS", "Mac OS X", "Darwin", std::string(platform::CrashReporter::osName)};
            for (auto runtime : platform::CrashReporter::runtimeNames) n.emplace(runtime);
            return n;
        }();
        return names.contains(*text);
    }
    if (key == "version" || key == "app_version") return isVersion(*text);
    if (key == "build" || key == "app_build") return isBuild(*text);
    return false;
}

// Filters a whole report for the beforeSend hook that start() installs. It edits its own copy and
// returns it; parts are removed or replaced, but the report itself is never refused.
platform::CrashReport CrashReportingManager::scrubEvent(platform::CrashReport report)
{
    // 1. Parts that may hold anything.
    report.user.clear();
    report.request.clear();
    report.serverName.reset();
    report.extra.clear();
    report.modules.clear();
    report.transaction.reset();
    report.error.reset();
    report.message.reset();
    report.fingerprint.clear();
    report.logger.reset();

    // 2. Tags.
    std::erase_if(report.tags, [](const auto& tag) { return !isAllowedTag(tag.first, tag.second); });

    // 3. Contexts.
    std::map<std::string, platform::CrashValueMap> contexts;
    // Walks the allow-list, not the report, and copies matches into a new map, so contexts that
    // are not listed disappear without having to be named.
    for (const auto& [name, allowedKeys] : allowedContextKeys()) {
        const auto found = report.contexts.find(name);
        if (found == report.contexts.end()) continue;
        platform::CrashValueMap kept;
        for (const auto& [key, value] : found->second)
            if (allowedKeys.contains(key) && isAllowedContextValue(key, value)) kept.emplace(key, value);
        if (!kept.empty()) contexts.emplace(name, std::move(kept));
    }
    report.contexts = std::move(contexts);

    // 4. Exceptions.
    for (auto& exception : report.exceptions) {
        // "Brackwyn.scan.engine_failed" is cut to "scan.engine_failed" and found, so it stays;
        // "Brackwyn.other" is not found and becomes NativeError, as does a missing type.
        const std::string type = exception.type.value_or("");
        const bool isFailureType = type.starts_with(failurePrefix) &&
                                   crashReportFailureFromRaw(std::string_view(type).substr(failurePrefix.size()));
        if (!exception.type || !(isFailureType || allowedExceptionTypes().contains(type)))
            exception.type = std::string(nativeErrorType);
        // A missing or empty value is left as it is, so the redacted marker shows that there was a
        // text.
        if (exception.value && !exception.value->empty()) {
            if (exception.value->size() > 128 || !allowedExceptionValues().contains(*exception.value))
                exception.value = std::string(redacted);
        }
        exception.module.reset();
        // An existing mechanism is kept in neutral form; none is created where there was none.
        if (exception.mechanism) {
            exception.mechanism->type = "generic";
            exception.mechanism->description.reset();
            exception.mechanism->data.clear();
            exception.mechanism->helpLink.reset();
            exception.mechanism->meta.clear();
        }
        scrubFrames(exception.stacktrace);
    }

    // 5, 6. Threads and the report's own stack trace.
    for (auto& thread : report.threads) {
        // Thread names are free text with no list to check against, so they are removed outright.
        thread.name.reset();
        scrubFrames(thread.stacktrace);
    }
    scrubFrames(report.stacktrace);

    // 8. Loaded images keep their addresses, not their paths.
    for (auto& image : report.debugImages) image.codeFile.reset();

    // 9. Breadcrumbs.
    if (report.breadcrumbs) {
        // The beforeBreadcrumb hook applies the same check when a breadcrumb is added; here it
        // runs on whatever the report holds. Refused breadcrumbs are left out, and if none remain
        // the list is empty but still present.
        std::vector<platform::CrashBreadcrumb> kept;
        for (auto& breadcrumb : *report.breadcrumbs)
            if (auto scrubbed = scrubBreadcrumb(std::move(breadcrumb))) kept.push_back(std::move(*scrubbed));
        report.breadcrumbs = std::move(kept);
    }
    return report;
}

// The category decides: one that is not in the table gives nullopt, which tells the caller to drop
// the breadcrumb. A second pass over an accepted breadcrumb changes nothing more.
std::optional<platform::CrashBreadcrumb> CrashReportingManager::scrubBreadcrumb(platform::CrashBreadcrumb breadcrumb)
{
    const auto& table = allowedEventProperties();
    const auto event = table.find(breadcrumb.category);
    if (event == table.end()) return std::nullopt;
    // Overwrites the message, so free text placed there by another source does not go out.
    breadcrumb.message = breadcrumb.category;
    // An entry stays if it is text and both key and value are listed for this event. For
    // brackwyn.scan.started, root_type "home" stays, while root_type "Documents" or a key "path"
    // goes.
    std::erase_if(breadcrumb.data, [&](const auto& entry) {
        const auto* text = std::get_if<std::string>(&entry.second);
        if (!text) return true;
        const auto allowed = event->second.find(entry.first);
        return allowed == event->second.end() || !allowed->second.contains(*text);
    });
    breadcrumb.type.reset();
    return breadcrumb;
}

}  // namespace brackwyn
