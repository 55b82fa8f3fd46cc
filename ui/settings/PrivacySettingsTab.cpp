/*
 * Builds the Privacy tab, binds its two consent switches to stored values and passes changes on to
 * crash reporting and analytics. The constructor settles once whether each feature can send, which
 * decides between a switch with its explanation and a "not included" note. A click runs through
 * bindStoredToggle to a setter, which acts on the service, writes the store and redraws with
 * showState. Store changes and the analytics manager's own signal lead to showState too, so the
 * controls follow what is stored rather than what was clicked.
 */
#include "ui/settings/PrivacySettingsTab.h"

#include "config/Analytics.h"
#include "platform/UserDefaults.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/ExternalLink.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// Both parts are needed: a configuration that is enabled but has no dsn counts as not included,
// and so does one with a dsn that is switched off.
bool usable(const TelemetryConfiguration& configuration) { return configuration.isEnabled && configuration.dsn; }

// Stacks one wrapping caption per text, 6 pixels apart, so that several captions form a single row
// with no hairline between them. An empty list gives an empty column, to which the constructor
// then appends its own note.
QWidget* captionStack(const std::vector<QString>& texts, QWidget* parent)
{
    auto* stack = new QWidget(parent);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const QString& text : texts) column->addWidget(captionLabel(text, stack));
    return stack;
}

}  // namespace

// The initializers read environment_, not the parameter, which has been moved from by then. This
// relies on environment_ being declared before analytics_ and isIncludedInBuild_ in the class,
// since members are initialized in declaration order.
PrivacySettingsTab::PrivacySettingsTab(platform::UserDefaults& defaults, Environment environment, QWidget* parent)
    : QWidget(parent),
      defaults_(defaults),
      environment_(std::move(environment)),
      analytics_(environment_.analytics ? *environment_.analytics : BrackwynAnalyticsManager::shared()),
      isIncludedInBuild_(usable(environment_.configuration()))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(QStringLiteral("settings.privacy"), this);
    layout->addWidget(form);

    SettingsSection* diagnostics = form->addSection(QStringLiteral("Diagnostics"));
    crashToggle_ = new QCheckBox(QStringLiteral("Send crash reports"));
    crashToggle_->setObjectName(QStringLiteral("settings.privacy.sendCrashReports"));
    crashToggle_->setEnabled(isIncludedInBuild_);
    // A switch appears only where it acts: without a crash-report address
    // nothing is ever sent, and the note below says so.
    if (isIncludedInBuild_) {
        diagnostics->addRow(crashToggle_);
    } else {
        // The box is still created, because showState and the accessor use it in every build. It
        // joins no layout, so the tab has to be its parent to own it, and the explicit hide keeps
        // it from appearing when the tab is shown.
        crashToggle_->setParent(this);
        crashToggle_->hide();
    }
    // What a crash report sends is said only where one can be sent.
    QWidget* crashTexts = isIncludedInBuild_
        ? captionStack({QStringLiteral("Help improve Brackwyn's reliability by automatically sending limited technical "
                                       "information when the app crashes or encounters an error."),
                        QStringLiteral("Crash reports never include file names, file paths, file contents, or search "
                                       "queries.")},
                       nullptr)
        : captionStack({}, nullptr);
    if (!isIncludedInBuild_) {
        QLabel* note = captionLabel(QStringLiteral("Crash reporting is not included in this build."), crashTexts);
        note->setObjectName(QStringLiteral("settings.privacy.notInBuild"));
        crashTexts->layout()->addWidget(note);
    }
    diagnostics->addRow(crashTexts);
    if (LegalLinks::hasLinks(environment_.links)) {
        auto* legal = new LegalLinks(environment_.links, QStringLiteral("settings.privacy"), nullptr, environment_.open);
        legal->setContentsMargins(0, 2, 0, 0);
        diagnostics->addRow(legal);
    }
    // The returned refresh is not kept, as showState does the later updates. The build check
    // matters because sendCrashReports is true when nothing is stored, which would otherwise tick
    // the box in a build that cannot send.
    bindStoredToggle(
        crashToggle_, [this] { return isIncludedInBuild_ && sendCrashReports(); },
        [this](bool value) { setSendCrashReports(value); });

    SettingsSection* usage = form->addSection(QStringLiteral("Usage Analytics"));
    analyticsToggle_ = new QCheckBox(QStringLiteral("Share anonymous usage statistics"));
    analyticsToggle_->setObjectName(QStringLiteral("settings.privacy.shareAnalytics"));
    // The same for statistics: without an app identifier and a service host
    // nothing can be sent, so there is nothing to consent to.
    const bool statistics = analytics_.isConfigured();
    if (statistics) {
        usage->addRow(analyticsToggle_);
    } else {
        analyticsToggle_->setParent(this);
        analyticsToggle_->hide();
    }
    QWidget* usageTexts = statistics
        ? captionStack({QStringLiteral("Share anonymous, aggregated feature usage data to help us prioritize features "
                                       "and improvements."),
                        QStringLiteral("Usage statistics never include file names, file paths, search queries, or "
                                       "personal data.")},
                       nullptr)
        : captionStack({}, nullptr);
    if (!statistics) {
        QLabel* note = captionLabel(QStringLiteral("Usage statistics are not included in this build."), usageTexts);
        note->setObjectName(QStringLiteral("settings.privacy.analyticsNotInBuild"));
        usageTexts->layout()->addWidget(note);
    }
    // Created in every build and added last, below the captions or the "not included" note. Its
    // visibility is decided in showState alone.
    pendingNote_ = plainLabel(QStringLiteral("Analytics will resume next time you launch Brackwyn."),
                              textFont(TextStyle::caption), ThemeColors::orange(), usageTexts);
    pendingNote_->setWordWrap(true);
    pendingNote_->setObjectName(QStringLiteral("settings.privacy.analyticsPendingRelaunch"));
    usageTexts->layout()->addWidget(pendingNote_);
    usage->addRow(usageTexts);
    // The box shows the stored consent even when it is hidden, so a click is the only path from
    // here to setShareAnalytics.
    bindStoredToggle(
        analyticsToggle_, [this] { return shareAnalytics(); }, [this](bool value) { setShareAnalytics(value); });

    // The whole section depends on the link being present, which is also what makes dereferencing
    // it for the button valid. The handler keeps its own copy of the address.
    if (environment_.links.personalDataDeletion) {
        SettingsSection* personal = form->addSection(QStringLiteral("Personal Data"));
        personal->setObjectName(QStringLiteral("settings.privacy.personalData"));
        personal->addRow(captionLabel(QStringLiteral("Use this request page to ask Brackwyn to delete personal data "
                                                     "associated with your account.")));
        auto* request = new QPushButton;
        request->setObjectName(QStringLiteral("settings.privacy.requestPersonalDataDeletion"));
        request->setDefault(true);  // the prominent style
        ExternalLinkButtonLabel{QStringLiteral("Request Personal Data Deletion")}.applyTo(request);
        connect(request, &QPushButton::clicked, this,
                [this, url = *environment_.links.personalDataDeletion] { environment_.open(url); });
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(request);
        // The stretch takes up the spare width, so the button keeps its natural size at the left
        // instead of spanning the row.
        row->addStretch();
        personal->addRow(holder);
    }

    connect(&defaults_, &platform::UserDefaults::changed, this, &PrivacySettingsTab::showState);
    // The manager may keep its consent in a different store from the tab's. It is connected only
    // when it is a different object, since connecting the same one twice would run showState twice
    // for each change.
    if (&analytics_.defaults() != &defaults_)
        connect(&analytics_.defaults(), &platform::UserDefaults::changed, this, &PrivacySettingsTab::showState);
    connect(&analytics_, &BrackwynAnalyticsManager::isInitializedChanged, this, &PrivacySettingsTab::showState);
    // Has to come last: showState uses both boxes and the pending note, so all three must exist by
    // now.
    showState();
}

// Crash reports count as on until a value is stored, unlike usage statistics.
bool PrivacySettingsTab::sendCrashReports() const
{
    return defaults_.boolean(QString::fromLatin1(CrashReportingManager::sendCrashReportsKey)).value_or(true);
}

// Both flags must be true and a missing one counts as false. For example, a stored consent of true
// with no answered flag gives false, so the switch stays off.
bool PrivacySettingsTab::shareAnalytics() const
{
    // Off until the question has been answered.
    const platform::UserDefaults& stored = analytics_.defaults();
    return stored.boolean(QString::fromLatin1(BrackwynAnalyticsManager::promptAnsweredKey)).value_or(false) &&
           stored.boolean(QString::fromLatin1(BrackwynAnalyticsManager::consentGrantedKey)).value_or(false);
}

void PrivacySettingsTab::setSendCrashReports(bool value)
{
    // Setting the value already in force does nothing. With an empty store, passing true returns
    // here, because the default is already true: nothing is started or written.
    if (!isIncludedInBuild_ || value == sendCrashReports()) return;
    // The configuration is asked for again rather than remembered from construction. Reporting
    // starts only if it is still usable and the value is true; every other combination goes to the
    // stop call.
    const TelemetryConfiguration configuration = environment_.configuration();
    if (usable(configuration) && value)
        environment_.startCrashReporting(configuration, true);
    else
        environment_.stopCrashReporting();
    defaults_.setBool(QString::fromLatin1(CrashReportingManager::sendCrashReportsKey), value);
    showState();
}

// The manager is told first, then the consent is written to the tab's store. The closing showState
// reads the result back from the manager's store and also updates the relaunch note.
void PrivacySettingsTab::setShareAnalytics(bool value)
{
    analytics_.setConsent(value);
    defaults_.setBool(QString::fromLatin1(BrackwynAnalyticsManager::consentGrantedKey), value);
    showState();
}

// Sets all three controls from current state, whichever key changed. Blocking signals while a box
// is set keeps the update from being announced as a toggle.
void PrivacySettingsTab::showState()
{
    {
        const QSignalBlocker block(crashToggle_);
        crashToggle_->setChecked(isIncludedInBuild_ && sendCrashReports());
    }
    {
        const QSignalBlocker block(analyticsToggle_);
        analyticsToggle_->setChecked(shareAnalytics());
    }
    // Read under the gate's lock: the transport changes it from its threads.
    pendingNote_->setVisible(analytics_.isPendingRelaunch());
}

}  // namespace brackwyn

#include "moc_PrivacySettingsTab.cpp"
