/*
 * Decides whether usage events may leave the process and hands them to the analytics client. The
 * consent answer lives in the user defaults, the transport mode in the gate, and the started state
 * in the manager. An agreeing answer leads to configure, which checks its conditions in turn,
 * purges old queue files, opens the gate and builds the client; track then tests all three states
 * again for each event. Withdrawing consent sinks the gate, after which this process cannot start
 * the client again.
 */
#include "config/Analytics.h"

#include "config/Log.h"
#include "config/Settings.h"
#include "platform/AnalyticsClient.h"
#include "platform/BuildInfo.h"
#include "platform/PathText.h"
#include "platform/SandboxEnvironment.h"
#include "platform/System.h"
#include "platform/UserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brackwyn {

namespace {

// The reverse lookup searches this table, so an event added to the enum must be added here too.
// One left out would still be sent by name but could not be found from that name.
constexpr BrackwynAnalyticsEvent allEvents[] = {
    BrackwynAnalyticsEvent::scanStarted,        BrackwynAnalyticsEvent::scanCompleted,
    BrackwynAnalyticsEvent::scanCancelled,      BrackwynAnalyticsEvent::viewSelected,
    BrackwynAnalyticsEvent::smartHighlightOpened, BrackwynAnalyticsEvent::searchUsed,
    BrackwynAnalyticsEvent::stageAdded,         BrackwynAnalyticsEvent::freeUpCompleted,
    BrackwynAnalyticsEvent::applicationsOpened, BrackwynAnalyticsEvent::uninstallCompleted,
    BrackwynAnalyticsEvent::advisorOpened,      BrackwynAnalyticsEvent::advisorAction,
};

// A usable identifier: not empty, and not the text that stands for one
// nobody filled in.
bool isUsableAppID(std::string_view id) { return !id.empty() && id != BrackwynAnalyticsManager::appIDPlaceholder; }

// Quotes need not come in pairs, and those inside the text stay: "abc" in double quotes gives abc.
// Text made up solely of quotes and blanks gives an empty view, which isUsableAppID refuses.
std::string_view trimQuotesAndBlanks(std::string_view text)
{
    constexpr std::string_view trimmed = "\"' \t";
    const std::size_t first = text.find_first_not_of(trimmed);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(trimmed) - first + 1);
}

}  // namespace

// These words go to the service as they are, so changing one starts a new event there instead of
// continuing the old one.
std::string_view rawValue(BrackwynAnalyticsEvent event)
{
    switch (event) {
    case BrackwynAnalyticsEvent::scanStarted: return "scan_started";
    case BrackwynAnalyticsEvent::scanCompleted: return "scan_completed";
    case BrackwynAnalyticsEvent::scanCancelled: return "scan_cancelled";
    case BrackwynAnalyticsEvent::viewSelected: return "view_selected";
    case BrackwynAnalyticsEvent::smartHighlightOpened: return "smart_highlight_opened";
    case BrackwynAnalyticsEvent::searchUsed: return "search_used";
    case BrackwynAnalyticsEvent::stageAdded: return "stage_added";
    case BrackwynAnalyticsEvent::freeUpCompleted: return "free_up_completed";
    case BrackwynAnalyticsEvent::applicationsOpened: return "applications_opened";
    case BrackwynAnalyticsEvent::uninstallCompleted: return "uninstall_completed";
    case BrackwynAnalyticsEvent::advisorOpened: return "advisor_opened";
    case BrackwynAnalyticsEvent::advisorAction: return "advisor_action";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

// The match is exact, including case. An empty text finds nothing, since each event in the table
// has a name.
std::optional<BrackwynAnalyticsEvent> brackwynAnalyticsEventFromRaw(std::string_view raw)
{
    for (auto event : allEvents)
        if (rawValue(event) == raw) return event;
    return std::nullopt;
}

namespace BrackwynAnalyticsBuckets {

// Each upper limit is exclusive and binary: 10,485,759 bytes is "<10MB", 10,485,760 is "10-100MB".
// Exactly 500 * gib already falls into the last label, and negative sizes into the first.
std::string_view size(std::int64_t bytes)
{
    constexpr std::int64_t mib = 1LL << 20;
    constexpr std::int64_t gib = 1LL << 30;
    if (bytes < 10 * mib) return "<10MB";
    if (bytes < 100 * mib) return "10-100MB";
    if (bytes < gib) return "100MB-1GB";
    if (bytes < 10 * gib) return "1-10GB";
    if (bytes < 50 * gib) return "10-50GB";
    if (bytes < 100 * gib) return "50-100GB";
    if (bytes < 500 * gib) return "100-500GB";
    return ">500GB";
}

// Unlike the sizes, the upper limits here are inclusive: 10 gives "1-10" and 11 gives "11-50". A
// negative count reads as "0".
std::string_view count(std::int64_t n)
{
    if (n <= 0) return "0";
    if (n <= 10) return "1-10";
    if (n <= 50) return "11-50";
    if (n <= 200) return "51-200";
    if (n <= 1000) return "201-1000";
    if (n <= 10000) return "1001-10000";
    return ">10000";
}

// A limit belongs to the label above it, so 59.9 gives "30-60s" and 60 gives "1-5m".
std::string_view duration(double seconds)
{
    if (seconds < 1) return "<1s";
    if (seconds < 5) return "1-5s";
    if (seconds < 15) return "5-15s";
    if (seconds < 30) return "15-30s";
    if (seconds < 60) return "30-60s";
    if (seconds < 300) return "1-5m";
    if (seconds < 900) return "5-15m";
    return ">15m";  // a value that is not a number fails every comparison above
}

}  // namespace BrackwynAnalyticsBuckets

// ---------------------------------------------------------------------------

BrackwynAnalyticsManager::Environment BrackwynAnalyticsManager::Environment::current()
{
    Environment environment;
    environment.buildAppID = std::string(platform::BuildInfo::analyticsAppID);
    environment.settingsFile = platform::settingsFilePath();
    environment.cachesFolder = platform::xdgCacheHome();
    environment.sandboxed = platform::SandboxEnvironment::shared().state == platform::SandboxState::enabled;
    // A host that is not set becomes an empty string, which configure and isConfigured both take
    // as missing.
    environment.serviceHost = SettingsReader::lookup(serviceHostSettingKey, SettingsSources::current()).value_or("");
    return environment;
}

// Stores its arguments and starts nothing; that waits for configure. The defaults and the gate are
// held by reference and must outlive the manager.
BrackwynAnalyticsManager::BrackwynAnalyticsManager(platform::UserDefaults& defaults, Environment environment,
                                                   BrackwynAnalyticsTransportGate& gate, QObject* parent)
    : QObject(parent), defaults_(defaults), environment_(std::move(environment)), gate_(gate)
{
}

// Defined here because the header only declares AnalyticsClient, and the unique_ptr needs the full
// type to delete it. Members go before the QObject base deletes its children, so the client is
// destroyed while the session it was given still exists.
BrackwynAnalyticsManager::~BrackwynAnalyticsManager() = default;

BrackwynAnalyticsManager& BrackwynAnalyticsManager::shared()
{
    // Never destroyed: events may still be tracked while the program exits.
    static auto* manager = new BrackwynAnalyticsManager(platform::UserDefaults::standard());
    return *manager;
}

const QLoggingCategory& BrackwynAnalyticsManager::logger() { return Log::category("analytics"); }

// Both keys must hold true. A missing key counts as no, so nothing is sent before the person has
// answered.
bool BrackwynAnalyticsManager::hasConsent() const
{
    return isPromptAnswered() && defaults_.boolean(QString::fromLatin1(consentGrantedKey)).value_or(false);
}

bool BrackwynAnalyticsManager::isPromptAnswered() const
{
    return defaults_.boolean(QString::fromLatin1(promptAnsweredKey)).value_or(false);
}

void BrackwynAnalyticsManager::markPromptAnswered() { defaults_.setBool(QString::fromLatin1(promptAnsweredKey), true); }

void BrackwynAnalyticsManager::setInitialized(bool value)
{
    // The signal marks a real change, and the flag is set before it goes out, so a slot that reads
    // isInitialized gets the new value.
    if (isInitialized_ == value) return;
    isInitialized_ = value;
    emit isInitializedChanged(value);
}

void BrackwynAnalyticsManager::configure()
{
    // These early returns make repeated calls harmless: without consent, or once started, nothing
    // happens.
    if (!hasConsent()) return;
    if (isInitialized_) return;
    // Never a second client in one process, nor one after consent was
    // withdrawn in it: that waits for the next launch.
    if (gate_.mode() == BrackwynAnalyticsTransportGate::Mode::permanentlySunk) {
        gate_.setPendingRelaunch(true);
        return;
    }
    const auto appID = analyticsAppIdentifier();
    if (!appID) {
        qCInfo(logger(), "Analytics app identifier is not configured; skipping analytics initialization");
        return;
    }
    if (environment_.serviceHost.empty()) {
        qCInfo(logger(), "Analytics service host is not configured; skipping analytics initialization");
        return;
    }
    // Runs while the gate is still closed and before a client exists. A failure leaves the gate
    // uninitialized, so a later call can try again.
    if (!purgeStaleSignalCache()) {
        qCCritical(logger(), "Stale analytics cache could not be verified or purged. Aborting analytics initialization.");
        return;
    }
    // Must come before the first send, because the gate refuses to register an upload in any mode
    // but live.
    gate_.markLive();
    session_ = new BrackwynAnalyticsNetworkAccessManager(environment_.serviceHost, gate_, environment_.forwardingSession,
                                                         this);

    platform::AnalyticsClient::Configuration configuration(*appID, environment_.serviceHost);
    configuration.session = session_;
    configuration.defaultParameters = [] { return platform::AnalyticsClient::Parameters{{"edition", "direct"}}; };
    configuration.defaultUser = std::nullopt;
    configuration.sendNewSessionBeganSignal = true;
    configuration.queueFilePath =
        platform::AnalyticsClient::queueFilePath(environment_.cachesFolder, environment_.sandboxed);
    configuration.scheduler = environment_.scheduler;
    client_ = std::make_unique<platform::AnalyticsClient>(std::move(configuration));

    // Comes after the client is in place, because track needs both and a slot on the signal may
    // already send an event.
    setInitialized(true);
    client_->requestSendNow();
    qCInfo(logger(), "Analytics started in live mode");
}

void BrackwynAnalyticsManager::track(BrackwynAnalyticsEvent event, Parameters parameters)
{
    if (!isInitialized_ || !client_) return;
    // Consent is read from the defaults again for each event, so an answer changed there counts
    // without a restart.
    if (!hasConsent()) return;
    if (gate_.mode() != BrackwynAnalyticsTransportGate::Mode::live) return;
    // An "edition" passed by the caller is kept; the value is filled in only when the key is
    // absent.
    parameters.try_emplace("edition", "direct");
    client_->send(std::string(rawValue(event)), std::move(parameters));
}

void BrackwynAnalyticsManager::setConsent(bool granted)
{
    // Both keys are written before anything acts on the answer, because configure asks hasConsent,
    // which reads them.
    defaults_.setBool(QString::fromLatin1(consentGrantedKey), granted);
    defaults_.setBool(QString::fromLatin1(promptAnsweredKey), true);
    if (granted) {
        // The mode is read and the lock let go before configure, which reads
        // it again.
        switch (gate_.mode()) {
        case BrackwynAnalyticsTransportGate::Mode::permanentlySunk: gate_.setPendingRelaunch(true); break;
        case BrackwynAnalyticsTransportGate::Mode::uninitialized: configure(); break;
        case BrackwynAnalyticsTransportGate::Mode::live: break;
        }
        return;
    }
    // If nothing was ever started the gate stays uninitialized, so declining first and agreeing
    // later still starts the client in this process. Agreeing, declining and agreeing again finds
    // the gate sunk and waits for a relaunch.
    if (gate_.isLive() || isInitialized_) {
        gate_.sinkPermanently();
        setInitialized(false);
    }
}

bool BrackwynAnalyticsManager::purgeStaleSignalCache()
{
    if (environment_.cachesFolder.empty()) return true;
    // Both the sandboxed and the unsandboxed location are tried, whichever one this run uses.
    const std::string candidates[] = {
        platform::AnalyticsClient::queueFilePath(environment_.cachesFolder, true),
        platform::AnalyticsClient::queueFilePath(environment_.cachesFolder, false),
    };
    for (const std::string& path : candidates) {
        if (::unlink(path.c_str()) == 0) {
            qCDebug(logger(), "Purged stale analytics cache file at %s", path.c_str());
            continue;
        }
        // A file that is not there is the wanted result. Any other error ends the purge at once,
        // so a later candidate is left untried.
        if (errno == ENOENT) continue;
        qCCritical(logger(), "Failed to remove stale cache file at %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool BrackwynAnalyticsManager::isConfigured() const
{
    return !environment_.serviceHost.empty() && analyticsAppIdentifier().has_value();
}

std::optional<std::string> BrackwynAnalyticsManager::analyticsAppIdentifier() const
{
    // The build's identifier wins, and the settings file is not read then.
    if (isUsableAppID(environment_.buildAppID)) return environment_.buildAppID;
    const auto text = AppConfigParser::readFile(environment_.settingsFile);
    if (!text) return std::nullopt;
    const std::string prefix = std::string(appIDSettingKey) + "=";
    std::optional<std::string> found;
    SettingsText::forEachLine(*text, [&](std::string_view line) {
        // The first usable line wins, and the remaining lines are passed over. A placeholder or
        // empty value does not end the search. The prefix includes the equals sign, so a line with
        // a blank before that sign does not match.
        if (found) return;
        line = SettingsText::trimSpacesAndTabs(line);
        if (!line.starts_with(prefix)) return;
        const std::string_view value = trimQuotesAndBlanks(line.substr(prefix.size()));
        // Copied, because the view points into the file's text, which goes when this function
        // returns.
        if (isUsableAppID(value)) found = std::string(value);
    });
    return found;
}

}  // namespace brackwyn

#include "moc_Analytics.cpp"
