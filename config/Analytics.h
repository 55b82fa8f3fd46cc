#pragma once

// Anonymous usage statistics, sent only with the person's consent. Every
// event passes through BrackwynAnalyticsManager, which owns the consent,
// starts the analytics client (platform/AnalyticsClient) only after consent
// was given, drops every event otherwise, and drives the transport gate so
// that withdrawing consent stops all traffic for the rest of the process.
// Event parameters carry only fixed words and the bucket labels of
// BrackwynAnalyticsBuckets: never a name, a path, search text or an exact
// size or count.
//
// No service is built in: the client needs both an app identifier (the
// build's, else a line of Brackwyn.env) and the service host (the setting
// BRACKWYN_ANALYTICS_HOST); without them it never starts.

#include "config/AnalyticsTransport.h"
#include "platform/Clock.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

namespace platform {
class AnalyticsClient;
class UserDefaults;
}  // namespace platform

enum class BrackwynAnalyticsEvent {
    scanStarted,
    scanCompleted,
    scanCancelled,
    viewSelected,
    smartHighlightOpened,
    searchUsed,
    stageAdded,
    freeUpCompleted,
    applicationsOpened,
    uninstallCompleted,
    advisorOpened,
    advisorAction,
};

// The event's name at the service ("scan_started").
std::string_view rawValue(BrackwynAnalyticsEvent event);
std::optional<BrackwynAnalyticsEvent> brackwynAnalyticsEventFromRaw(std::string_view raw);

// Labels for sizes, counts and durations.
namespace BrackwynAnalyticsBuckets {
std::string_view size(std::int64_t bytes);
std::string_view count(std::int64_t n);
std::string_view duration(double seconds);
}  // namespace BrackwynAnalyticsBuckets

class BrackwynAnalyticsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)

public:
    using Parameters = std::map<std::string, std::string>;

    static constexpr const char* promptAnsweredKey = "BrackwynAnalyticsPromptAnswered";
    static constexpr const char* consentGrantedKey = "BrackwynAnalyticsConsentGranted";
    // The app identifier's line in Brackwyn.env, and the text that stands
    // for an identifier nobody filled in.
    static constexpr std::string_view appIDSettingKey = "BRACKWYN_ANALYTICS_APP_ID";
    static constexpr std::string_view appIDPlaceholder = "YOUR_ANALYTICS_APP_ID";
    static constexpr std::string_view serviceHostSettingKey = "BRACKWYN_ANALYTICS_HOST";

    // Where the manager finds what it needs; tests supply their own.
    struct Environment {
        // The build's app identifier.
        std::string buildAppID;
        std::optional<std::string> settingsFile;
        // The caches folder, without creating it; empty when unknown.
        std::string cachesFolder;
        bool sandboxed = false;
        std::string serviceHost;
        // The session each forwarded upload uses; empty: a real one.
        AnalyticsSessionFactory forwardingSession;
        // The client's timers; null: Qt timers.
        platform::Scheduler* scheduler = nullptr;

        static Environment current();
    };

    explicit BrackwynAnalyticsManager(platform::UserDefaults& defaults, Environment environment = Environment::current(),
                                      BrackwynAnalyticsTransportGate& gate = BrackwynAnalyticsTransportGate::shared(),
                                      QObject* parent = nullptr);
    ~BrackwynAnalyticsManager() override;

    // The process's manager, built on first use on the main thread with the
    // standard user defaults.
    static BrackwynAnalyticsManager& shared();

    bool isInitialized() const { return isInitialized_; }
    platform::UserDefaults& defaults() const { return defaults_; }

    // Whether this build can send statistics at all: an app identifier and
    // a service host are both set. Without them nothing is ever sent, so
    // nothing is asked either.
    bool isConfigured() const;
    bool hasConsent() const;
    bool isPromptAnswered() const;
    void markPromptAnswered();
    bool isPendingRelaunch() const { return gate_.isPendingRelaunch(); }

    // Starts the client when consent holds and everything it needs is there.
    void configure();
    // Sends one event when started, consented and live; drops it otherwise.
    void track(BrackwynAnalyticsEvent event, Parameters parameters = {});
    // Records the answer and applies it at once.
    void setConsent(bool granted);

    // Deletes the client's queue files left from before; false when one
    // exists and cannot be deleted.
    bool purgeStaleSignalCache();
    std::optional<std::string> analyticsAppIdentifier() const;

    static const QLoggingCategory& logger();

signals:
    void isInitializedChanged(bool isInitialized);

private:
    void setInitialized(bool value);

    bool isInitialized_ = false;
    platform::UserDefaults& defaults_;
    Environment environment_;
    BrackwynAnalyticsTransportGate& gate_;
    BrackwynAnalyticsNetworkAccessManager* session_ = nullptr;
    std::unique_ptr<platform::AnalyticsClient> client_;
};

}  // namespace brackwyn
