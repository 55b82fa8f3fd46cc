#pragma once

// The Privacy tab: the two consents, crash reports and anonymous usage
// statistics, each taking effect at once, and the legal and personal-data
// links when the build has them. A switch is shown only where something
// could be sent: a build without a crash-report address, or without an
// analytics identifier and host, says that the feature is not included
// instead. Analytics switched off in a run resumes only at the next launch,
// which the tab then says.

#include "app/shell/AppLinks.h"
#include "config/CrashReporting.h"
#include "ui/kit/UrlOpener.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace brackwyn {

namespace platform {
class UserDefaults;
}
class BrackwynAnalyticsManager;

struct PrivacySettingsEnvironment {
    // The configuration the start-up makes.
    std::function<TelemetryConfiguration()> configuration = [] { return TelemetryConfiguration::forThisBuild(); };
    std::function<void(const TelemetryConfiguration&, bool consent)> startCrashReporting = CrashReportingManager::start;
    std::function<void()> stopCrashReporting = CrashReportingManager::stopAndPurge;
    // Null: the shared manager.
    BrackwynAnalyticsManager* analytics = nullptr;
    AppLinks links = AppLinks::build();
    UrlOpener open = openWithDesktop;
};

class PrivacySettingsTab : public QWidget {
    Q_OBJECT
public:
    using Environment = PrivacySettingsEnvironment;

    explicit PrivacySettingsTab(platform::UserDefaults& defaults, Environment environment = {},
                                QWidget* parent = nullptr);

    // Whether the build's crash-report configuration is usable: enabled,
    // with an address that passed its checks. Fixed when the tab is made.
    bool isIncludedInBuild() const { return isIncludedInBuild_; }

    // Hidden when its feature is not included in the build.
    QCheckBox* crashReportsToggle() const { return crashToggle_; }
    QCheckBox* analyticsToggle() const { return analyticsToggle_; }
    QLabel* pendingRelaunchNote() const { return pendingNote_; }

    void setSendCrashReports(bool value);
    void setShareAnalytics(bool value);

private:
    bool sendCrashReports() const;
    bool shareAnalytics() const;
    void showState();

    platform::UserDefaults& defaults_;
    Environment environment_;
    BrackwynAnalyticsManager& analytics_;
    bool isIncludedInBuild_ = false;
    QCheckBox* crashToggle_ = nullptr;
    QCheckBox* analyticsToggle_ = nullptr;
    QLabel* pendingNote_ = nullptr;
};

}  // namespace brackwyn
