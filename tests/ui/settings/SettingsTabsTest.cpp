// The Settings window's tabs on the offscreen platform: each over its own
// user-defaults file, with real update managers over a scripted updater,
// permission probes the test holds, a real analytics manager over a fake
// session, and a real data folder with a saved scan; the Storage tab also
// over a real explorer, scan session and assistant coordinator.

#include "shell/UpdateManager.h"
#include "assistant/ModelTestSupport.h"
#include "assistant/coordinator/AgentCoordinator.h"
#include "assistant/model/ChatStore.h"
#include "collector/PurgeConfirmationSheetModel.h"
#include "config/Analytics.h"
#include "explorer/ExplorerTestSupport.h"
#include "scan/engine/ScanCoverage.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/UserDefaults.h"
#include "removal/PathSafetyValidator.h"
#include "../../config/FakeNetwork.h"
#include "../../config/TelemetryTestSupport.h"
#include "../../persistence/ScanFactsSupport.h"
#include "support/Gate.h"
#include "support/LockHolder.h"
#include "support/SampleScan.h"
#include "support/ScriptedAuthenticator.h"
#include "support/SqlitePeek.h"
#include "support/TempDir.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ExternalLink.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/PermissionsSettingsTab.h"
#include "ui/settings/PrivacySettingsTab.h"
#include "ui/settings/SafetySettingsTab.h"
#include "ui/settings/StorageSettingsTab.h"
#include "ui/window/AnalyticsConsentBanner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

using namespace brackwyn;
using brackwyn::testing::TempDir;

namespace {

// The widget of that name that is shown: a redrawn section hides its old
// widgets and deletes them on a later turn.
template <typename T = QWidget>
T* child(const QWidget& root, const QString& name)
{
    const QList<T*> all = root.findChildren<T*>(name);
    for (T* widget : all)
        if (widget->isVisibleTo(&root)) return widget;
    return all.isEmpty() ? nullptr : all.front();
}

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20'000); }

// Lets every probe and measurement started so far, and what each starts
// when it lands, run to the end.
void settleWorkers()
{
    for (int i = 0; i < 10; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

using brackwyn::testing::exists;

// The stored file as another reader sees it.
QJsonObject storedFile(const platform::UserDefaults& defaults)
{
    QFile file(defaults.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// --- the update component ----------------------------------------------------

struct Component {
    bool failStart = false;
    std::optional<bool> canCheck = true;
    bool automaticChecks = false;
    bool automaticDownloads = false;
    bool allowsAutomatic = true;
    bool refuseWrites = false;
    std::optional<platform::Clock::WallTime> lastCheck;
    int userChecks = 0;
    std::function<void(std::optional<bool>)> observer;
};

class ScriptedUpdater final : public Updater {
public:
    explicit ScriptedUpdater(std::shared_ptr<Component> c) : c_(std::move(c)) {}
    std::expected<void, UpdaterStartFailure> start() override
    {
        if (c_->failStart)
            return std::unexpected(UpdaterStartFailure{{std::string(ErrorDomain::updater), 1, nullptr}, "broken"});
        return {};
    }
    void observeCanCheckForUpdates(std::function<void(std::optional<bool>)> observer) override
    {
        c_->observer = std::move(observer);
        c_->observer(c_->canCheck);
    }
    bool automaticallyChecksForUpdates() const override { return c_->automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool v) override
    {
        if (!c_->refuseWrites) c_->automaticChecks = v;
    }
    bool automaticallyDownloadsUpdates() const override { return c_->automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool v) override
    {
        if (!c_->refuseWrites) c_->automaticDownloads = v;
    }
    bool allowsAutomaticUpdates() const override { return c_->allowsAutomatic; }
    std::optional<platform::Clock::WallTime> lastUpdateCheckDate() const override { return c_->lastCheck; }
    bool sessionInProgress() const override { return false; }
    void checkForUpdatesInBackground() override {}
    void checkForUpdates() override { ++c_->userChecks; }

private:
    std::shared_ptr<Component> c_;
};

struct Updates {
    TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("updates.json"))};
    std::shared_ptr<Component> component = std::make_shared<Component>();
    std::unique_ptr<UpdateManager> manager;

    explicit Updates(bool configured = true)
    {
        UpdaterConfiguration configuration;
        configuration.feedURL = QUrl("https://updates.example.com/appcast.xml");
        UpdaterConfiguration::Result result = configuration;
        if (!configured) result = std::unexpected(UpdaterConfiguration::Problem::missingFeedURL);
        UpdateManager::Environment environment;
        environment.makeUpdater = [c = component](UpdaterDelegate&) { return std::make_unique<ScriptedUpdater>(c); };
        auto monitor = std::make_unique<NetworkPathMonitor>([](QObject*, std::function<void(bool)>) {});
        manager = std::make_unique<UpdateManager>(std::move(result), defaults, std::move(monitor),
                                                  std::move(environment));
    }
};

QStringList visibleTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (!label->text().isEmpty() && label->isVisibleTo(&root)) texts << label->text();
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&root) && !button->text().isEmpty()) texts << button->text();
    return texts;
}

class SettingsTabs : public ::testing::Test {
protected:
    SettingsTabs() { Motion::setReduceMotion(true); }
    ~SettingsTabs() override
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        Motion::setReduceMotion(false);
    }

    TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("defaults.json"))};
};

}  // namespace

// --- links -------------------------------------------------------------------

TEST_F(SettingsTabs, LegalLinksShowOnlyTheConfiguredPagesPolicyFirst)
{
    AppLinks none;
    EXPECT_FALSE(LegalLinks::hasLinks(none));
    AppLinks termsOnly;
    termsOnly.terms = QUrl("https://brackwyn.example/terms");
    ASSERT_TRUE(LegalLinks::hasLinks(termsOnly));
    LegalLinks row(termsOnly, "settings.general");
    EXPECT_EQ(child<ExternalLink>(row, "settings.general.privacyPolicy"), nullptr);
    ASSERT_NE(child<ExternalLink>(row, "settings.general.terms"), nullptr);
    EXPECT_EQ(child<ExternalLink>(row, "settings.general.terms")->visibleText(), "Terms of Service");

    AppLinks both = termsOnly;
    both.privacyPolicy = QUrl("https://brackwyn.example/privacy");
    LegalLinks full(both, "settings.privacy");
    const auto links = full.findChildren<ExternalLink*>();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0]->visibleText(), "Privacy Policy");
    EXPECT_EQ(links[0]->objectName(), "settings.privacy.privacyPolicy");

    QPushButton button;
    ExternalLinkButtonLabel{"Request Personal Data Deletion"}.applyTo(&button);
    EXPECT_EQ(button.text(), "Request Personal Data Deletion");
    EXPECT_EQ(button.layoutDirection(), Qt::RightToLeft);  // the icon after the title
}

// --- General -----------------------------------------------------------------

TEST_F(SettingsTabs, GeneralPickerReadsAndWritesTheStoredMode)
{
    GeneralSettingsTab tab(defaults, nullptr, {});
    QComboBox* picker = tab.defaultViewPicker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), "Treemap");
    EXPECT_EQ(picker->itemText(1), "List View");
    EXPECT_EQ(picker->itemText(2), "Sunburst");
    EXPECT_EQ(picker->currentText(), "Treemap");  // nothing stored
    // No update manager (a test host) and no links: neither section.
    EXPECT_EQ(child(tab, "settings.general.updates"), nullptr);
    EXPECT_EQ(child(tab, "settings.general.legal"), nullptr);

    emit picker->activated(1);
    EXPECT_EQ(storedFile(defaults)["defaultVisualizationMode"].toString(), "list");

    defaults.setString("defaultVisualizationMode", "Sunburst");  // no raw value
    EXPECT_EQ(picker->currentIndex(), -1);
    defaults.setString("defaultVisualizationMode", "treemap");
    EXPECT_EQ(picker->currentText(), "Treemap");
}

TEST_F(SettingsTabs, GeneralUpdatesSectionFollowsTheManager)
{
    {
        Updates updates;  // not started yet
        GeneralSettingsTab tab(defaults, updates.manager.get(), {});
        EXPECT_TRUE(visibleTexts(tab).contains(QString::fromUtf8("Software updates are starting\u2026")));
        updates.manager->start();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_NE(child(tab, "settings.general.automaticChecks"), nullptr);
    }
    {
        Updates updates(false);
        updates.manager->start();
        ASSERT_EQ(updates.manager->state().kind, UpdateManager::State::Kind::unavailable);
        GeneralSettingsTab tab(defaults, updates.manager.get(), {});
        auto* label = child<QLabel>(tab, "settings.general.updatesUnavailable");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Software updates aren't available in this build of Brackwyn.");
        EXPECT_TRUE(label->toolTip().contains(QString::fromStdString(updates.manager->state().message).toHtmlEscaped()));
        EXPECT_EQ(child(tab, "settings.general.checkForUpdates"), nullptr);
    }
}

TEST_F(SettingsTabs, GeneralRunningUpdaterRows)
{
    Updates updates;
    updates.component->allowsAutomatic = false;
    updates.component->canCheck = false;
    updates.manager->start();
    AppLinks links;
    links.terms = QUrl("https://brackwyn.example/terms");
    GeneralSettingsTab tab(defaults, updates.manager.get(), links);
    const auto settle = [] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // Downloads not allowed: no download row at all.
    EXPECT_EQ(child(tab, "settings.general.automaticDownloads"), nullptr);
    EXPECT_EQ(child<QLabel>(tab, "settings.general.lastChecked")->text(), "Never");
    EXPECT_FALSE(child<QPushButton>(tab, "settings.general.checkForUpdates")->isEnabled());
    updates.component->observer(true);
    settle();
    auto* check = child<QPushButton>(tab, "settings.general.checkForUpdates");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isEnabled());
    check->click();
    EXPECT_EQ(updates.component->userChecks, 1);

    // Allowed, checks off: the download row shows, disabled.
    updates.component->allowsAutomatic = true;
    updates.manager->refreshFromUpdater();
    settle();
    auto* downloads = child<QCheckBox>(tab, "settings.general.automaticDownloads");
    ASSERT_NE(downloads, nullptr);
    EXPECT_FALSE(downloads->isEnabled());
    auto* checks = child<QCheckBox>(tab, "settings.general.automaticChecks");
    checks->click();
    settle();
    EXPECT_TRUE(updates.component->automaticChecks);
    EXPECT_TRUE(child<QCheckBox>(tab, "settings.general.automaticChecks")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(tab, "settings.general.automaticDownloads")->isEnabled());

    // A refused write keeps showing the manager's value.
    updates.component->refuseWrites = true;
    checks = child<QCheckBox>(tab, "settings.general.automaticChecks");
    checks->click();
    settle();
    EXPECT_TRUE(child<QCheckBox>(tab, "settings.general.automaticChecks")->isChecked());

    // The legal section holds the one configured link.
    ASSERT_NE(child(tab, "settings.general.legal"), nullptr);
    EXPECT_NE(child(tab, "settings.general.terms"), nullptr);
    EXPECT_EQ(child(tab, "settings.general.privacyPolicy"), nullptr);
}

// --- Safety & Rules ------------------------------------------------------------

TEST_F(SettingsTabs, SafetyToggleStoresTheChoiceAndSwitchesTheSentence)
{
    SafetySettingsTab tab(defaults);
    EXPECT_TRUE(tab.preferTrashToggle()->isChecked());
    EXPECT_TRUE(tab.footer()->text().startsWith("Cleanups open with Move to Trash selected"));
    tab.preferTrashToggle()->click();
    EXPECT_FALSE(tab.preferTrashToggle()->isChecked());
    EXPECT_EQ(storedFile(defaults)["alwaysPreferTrash"], QJsonValue(false));
    EXPECT_TRUE(tab.footer()->text().contains("Cleanups open with Direct Purge selected."));
    EXPECT_TRUE(tab.footer()->text().contains("Uninstalling apps always starts on Move to Trash."));
    EXPECT_TRUE(visibleTexts(tab).contains("System protection guards"));

    // The Collector's confirmation sheet reads the same setting: it now
    // opens on Direct Purge, and on Move to Trash again once turned back.
    brackwyn::testing::ScriptedAuthenticator authenticator;
    platform::ManualScheduler scheduler;
    AccessPreflight preflight{authenticator, scheduler};
    const auto openedMode = [&] {
        PurgeConfirmationSheetModel::Inputs inputs;
        inputs.items = {StagedItem(DiskNode::item("/d/a", "a").setSize(1), Date{})};
        inputs.title = "Review Cleanup";
        PurgeConfirmationSheetModel sheet(std::move(inputs), preflight, defaults);
        sheet.appear();
        return sheet.mode();
    };
    EXPECT_EQ(openedMode(), PurgeMode::permanent);
    tab.preferTrashToggle()->click();
    EXPECT_EQ(openedMode(), PurgeMode::trash);
}

TEST_F(SettingsTabs, EveryPlaceTheProtectionTextNamesIsRefused)
{
    const QString text = SafetySettingsTab::protectionText();
    const std::string home = QDir::homePath().toStdString();
    struct Place {
        const char* named;
        std::string path;
    };
    const std::vector<Place> places{{"/usr", "/usr"},         {"/bin", "/bin"},
                                    {"/sbin", "/sbin"},       {"/etc", "/etc"},
                                    {"/var", "/var"},         {"/home", "/home"},
                                    {"your home folder", home}, {"~/Documents", home + "/Documents"},
                                    {"/media", "/media"},     {"/mnt", "/mnt"},
                                    {"disk roots", "/"}};
    for (const Place& place : places) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(place.named))) << place.named;
        EXPECT_FALSE(PathSafetyValidator::validate(place.path).has_value()) << place.path;
    }
}

// --- Permissions -----------------------------------------------------------------

namespace {

// A folder probe whose answer the test sets.
PermissionsService probeAnswering(std::shared_ptr<std::atomic<bool>> listable)
{
    PermissionsService s;
    s.fullDiskAccessProbes = {"/probe"};
    s.canListFolder = [listable](const std::string&) { return std::optional<bool>(listable->load()); };
    s.automationStatus = [](bool) { return -600; };
    return s;
}

QString buttonTitle(const PermissionsSettingsTab& tab, AppPermission permission)
{
    auto* button = child<QPushButton>(tab, QStringLiteral("settings.permissions.") +
                                               QString::fromUtf8(rawValue(permission).data()));
    return button && button->isVisibleTo(&tab) ? button->text() : QString();
}

QString shownExplanation(const PermissionsSettingsTab& tab, AppPermission permission)
{
    auto* label = child<QLabel>(tab, QStringLiteral("settings.permissions.explanation.") +
                                         QString::fromUtf8(rawValue(permission).data()));
    return label ? label->text() : QString();
}

}  // namespace

TEST_F(SettingsTabs, PermissionRowsSayWhatHoldsHereAndOfferNoButtonOutsideAFlatpak)
{
    struct Case {
        const char* name;
        bool listable;
        std::optional<bool> blocked;
        PermissionStatus folders, apps;
        const char* appsExplanation;
    };
    const char* appsUsual =
        "Removing an app needs write access to its folder; apps installed for all users need an administrator.";
    const char* appsRefused = "An uninstall was refused: your account can't change that app's folder. Apps installed "
                              "for all users need an administrator.";
    const char* appsRemoved = "The last uninstall removed an app: your account could change its folder. Apps "
                              "installed for all users need an administrator.";
    const std::vector<Case> cases{
        {"home listable, no uninstall yet", true, std::nullopt, PermissionStatus::granted, PermissionStatus::unknown,
         appsUsual},
        {"a refused uninstall", true, true, PermissionStatus::granted, PermissionStatus::denied, appsRefused},
        {"an uninstall that removed an app", true, false, PermissionStatus::granted, PermissionStatus::granted,
         appsRemoved},
        {"the home folder not listable (a sandbox)", false, std::nullopt, PermissionStatus::unknown,
         PermissionStatus::unknown, appsUsual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listable = std::make_shared<std::atomic<bool>>(c.listable);
        if (c.blocked)
            defaults.setBool("appManagementBlocked", *c.blocked);
        else
            defaults.remove("appManagementBlocked");
        PermissionsSettingsEnvironment environment;
        environment.accessCommand = std::nullopt;
        environment.folderViewer = [] { return std::optional<FileOpeningService::FolderViewer>({true, {}}); };
        PermissionsSettingsTab tab(probeAnswering(listable), defaults, nullptr, environment);
        // Before the first probe lands: unavailable.
        EXPECT_EQ(tab.status(AppPermission::fullDiskAccess), PermissionStatus::unknown);
        tab.refresh();
        settleWorkers();
        QCoreApplication::processEvents();
        EXPECT_EQ(tab.status(AppPermission::fullDiskAccess), c.folders);
        EXPECT_EQ(tab.status(AppPermission::appManagement), c.apps);
        // Nothing is needed for the file manager or personal folders.
        EXPECT_EQ(tab.status(AppPermission::automation), PermissionStatus::granted);
        EXPECT_EQ(tab.status(AppPermission::filesAndFolders), PermissionStatus::granted);
        EXPECT_EQ(shownExplanation(tab, AppPermission::fullDiskAccess),
                  "Brackwyn reads what your user account may read. Folders that belong to other users or to the "
                  "system stay closed to it, and what they hold is counted in the hidden space.");
        EXPECT_EQ(shownExplanation(tab, AppPermission::appManagement), c.appsExplanation);
        for (const AppPermission permission : allAppPermissions) {
            EXPECT_EQ(buttonTitle(tab, permission), "") << rawValue(permission);
            EXPECT_FALSE(tab.action(permission)) << rawValue(permission);
        }
        auto* row = child(tab, "settings.permissions.row.automation");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->accessibleName(), "File Manager, Allowed");
    }
    defaults.remove("appManagementBlocked");
}

// The file manager row says what Show in Files shows items with here, and
// shows no status where there is nothing to show them with.
TEST_F(SettingsTabs, TheFileManagerRowSaysWhatShowsItemsHere)
{
    using Viewer = std::optional<FileOpeningService::FolderViewer>;
    struct Case {
        const char* name;
        Viewer viewer;
        bool badge;
        const char* accessible;
        const char* explanation;
    };
    const std::vector<Case> cases{
        {"a file manager on the bus", FileOpeningService::FolderViewer{true, {}}, true, "File Manager, Allowed",
         "Brackwyn reaches the file manager over D-Bus to show items; nothing needs to be allowed for it."},
        {"an application that opens folders", FileOpeningService::FolderViewer{false, "PCManFM"}, true,
         "File Manager, Allowed",
         "Brackwyn shows items by opening their folder in PCManFM; nothing needs to be allowed for it."},
        {"nothing", std::nullopt, false, "File Manager, none set up",
         "No file manager is set up on this computer to show folders, so Show in Files has nothing to show items "
         "with. Install one; nothing needs to be allowed for Brackwyn to use it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PermissionsSettingsEnvironment environment;
        environment.accessCommand = std::nullopt;
        environment.folderViewer = [viewer = c.viewer] { return viewer; };
        PermissionsSettingsTab tab(probeAnswering(std::make_shared<std::atomic<bool>>(true)), defaults, nullptr,
                                   environment);
        EXPECT_EQ(tab.status(AppPermission::automation), PermissionStatus::unknown) << "not asked yet";
        EXPECT_EQ(shownExplanation(tab, AppPermission::automation), QString::fromUtf8("Looking for the file manager\u2026"));
        tab.refresh();
        settleWorkers();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(tab.showsStatus(AppPermission::automation), c.badge);
        EXPECT_EQ(child(tab, "settings.permissions.status.automation") != nullptr, c.badge);
        EXPECT_EQ(child(tab, "settings.permissions.row.automation")->accessibleName(), c.accessible);
        EXPECT_EQ(shownExplanation(tab, AppPermission::automation), c.explanation);
        EXPECT_EQ(buttonTitle(tab, AppPermission::automation), "");
    }
}

TEST_F(SettingsTabs, InsideAFlatpakTheOneCommandIsOfferedToCopy)
{
    auto listable = std::make_shared<std::atomic<bool>>(false);
    std::vector<QString> copied;
    PermissionsSettingsEnvironment environment;
    environment.accessCommand = "flatpak override --user --filesystem=host com.brackwyn.Brackwyn";
    environment.copy = [&](const QString& text) { copied.push_back(text); };
    PermissionsSettingsTab tab(probeAnswering(listable), defaults, nullptr, environment);
    EXPECT_EQ(shownExplanation(tab, AppPermission::fullDiskAccess),
              "Brackwyn runs in a Flatpak sandbox that keeps the files of this computer out. To let it read them, run "
              "this command in a terminal, then open Brackwyn again: flatpak override --user --filesystem=host "
              "com.brackwyn.Brackwyn");
    EXPECT_EQ(buttonTitle(tab, AppPermission::fullDiskAccess), "Copy Command");
    child<QPushButton>(tab, "settings.permissions.fullDiskAccess")->click();
    EXPECT_EQ(copied, std::vector<QString>{"flatpak override --user --filesystem=host com.brackwyn.Brackwyn"});
    for (const AppPermission permission :
         {AppPermission::automation, AppPermission::appManagement, AppPermission::filesAndFolders})
        EXPECT_EQ(buttonTitle(tab, permission), "");
}

TEST_F(SettingsTabs, AnOlderProbeLandingLateIsDroppedAndActivationProbesAgain)
{
    // The first probe waits at the gate; one started later lands first
    // with the newer answer; the first then ends and is dropped.
    auto first = std::make_shared<brackwyn::testing::Gate>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    PermissionsService service;
    service.fullDiskAccessProbes = {"/probe"};
    service.canListFolder = [first, calls](const std::string&) -> std::optional<bool> {
        if (++*calls == 1) {
            first->pass();
            return false;
        }
        return true;
    };
    PermissionsSettingsEnvironment environment;
    environment.accessCommand = std::nullopt;
    PermissionsSettingsTab tab(service, defaults, nullptr, environment);
    tab.refresh();
    first->waitForArrivals(1);
    tab.refresh();
    ASSERT_TRUE(waitFor([&] { return tab.status(AppPermission::fullDiskAccess) == PermissionStatus::granted; }));
    first->open();
    settleWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.status(AppPermission::fullDiskAccess), PermissionStatus::granted);

    // Shown and becoming active again: probed again.
    tab.show();
    const int before = calls->load();
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitFor([&] { return calls->load() > before; }));
    tab.hide();
}

TEST_F(SettingsTabs, TheRealServiceReadsAllowedOutsideASandbox)
{
    PermissionsSettingsTab tab(PermissionsService::standard(), defaults);
    tab.refresh();
    // Outside a Flatpak the home folder can be listed: Allowed.
    const bool sandboxed = platform::SandboxEnvironment::shared().state != platform::SandboxState::disabled;
    if (!sandboxed) {
        ASSERT_TRUE(waitFor([&] { return tab.status(AppPermission::fullDiskAccess) == PermissionStatus::granted; }));
        EXPECT_FALSE(tab.action(AppPermission::fullDiskAccess)) << "nothing to grant outside a Flatpak";
    }
    QThreadPool::globalInstance()->waitForDone();
}

// --- Privacy -------------------------------------------------------------------

namespace {

struct Reporter {
    int starts = 0;
    int stops = 0;
    PrivacySettingsEnvironment environment(std::string dsn)
    {
        PrivacySettingsEnvironment e;
        e.configuration = [dsn] { return TelemetryConfiguration(true, dsn, "production"); };
        e.startCrashReporting = [this](const TelemetryConfiguration&, bool) { ++starts; };
        e.stopCrashReporting = [this] { ++stops; };
        e.links = {};
        return e;
    }
};

}  // namespace

TEST_F(SettingsTabs, PrivacyWithoutAnAddressKeepsCrashReportsOffAndSaysSo)
{
    Reporter reporter;
    BrackwynAnalyticsTransportGate gate;
    BrackwynAnalyticsManager::Environment none;
    BrackwynAnalyticsManager analytics(defaults, none, gate);
    PrivacySettingsEnvironment environment = reporter.environment("");
    environment.analytics = &analytics;
    PrivacySettingsTab tab(defaults, environment);
    tab.show();
    EXPECT_FALSE(tab.isIncludedInBuild());
    // Nothing can be sent: no switch for either, and the tab says so.
    EXPECT_FALSE(tab.crashReportsToggle()->isChecked());
    EXPECT_FALSE(tab.crashReportsToggle()->isVisibleTo(&tab));
    auto* note = child<QLabel>(tab, "settings.privacy.notInBuild");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Crash reporting is not included in this build.");
    EXPECT_FALSE(analytics.isConfigured());
    EXPECT_FALSE(tab.analyticsToggle()->isVisibleTo(&tab));
    auto* statistics = child<QLabel>(tab, "settings.privacy.analyticsNotInBuild");
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(statistics->text(), "Usage statistics are not included in this build.");
    EXPECT_TRUE(statistics->isVisibleTo(&tab));
    EXPECT_FALSE(visibleTexts(tab).contains("Usage statistics never include file names, file paths, search queries, "
                                            "or personal data."));
    EXPECT_FALSE(visibleTexts(tab).contains(
        "Crash reports never include file names, file paths, file contents, or search queries."));
    tab.setSendCrashReports(false);
    EXPECT_EQ(reporter.stops, 0);
    // No links configured: no legal row, no Personal Data section.
    EXPECT_EQ(child(tab, "settings.privacy.privacyPolicy"), nullptr);
    EXPECT_EQ(child(tab, "settings.privacy.personalData"), nullptr);
}

TEST_F(SettingsTabs, PrivacyCrashSwitchStartsAndStopsOnlyOnAChange)
{
    Reporter reporter;
    BrackwynAnalyticsTransportGate gate;
    BrackwynAnalyticsManager analytics(defaults, BrackwynAnalyticsManager::Environment{}, gate);
    PrivacySettingsEnvironment environment = reporter.environment("https://key@crash.example.org/42");
    environment.analytics = &analytics;
    environment.links.privacyPolicy = QUrl("https://brackwyn.example/privacy");
    environment.links.personalDataDeletion = QUrl("https://brackwyn.example/delete");
    std::vector<QUrl> opened;
    environment.open = [&](const QUrl& url) { opened.push_back(url); };
    PrivacySettingsTab tab(defaults, environment);
    ASSERT_TRUE(tab.isIncludedInBuild());
    EXPECT_TRUE(tab.crashReportsToggle()->isChecked());  // default true
    EXPECT_EQ(child(tab, "settings.privacy.notInBuild"), nullptr);
    tab.crashReportsToggle()->click();
    EXPECT_EQ(reporter.stops, 1);
    EXPECT_EQ(storedFile(defaults)["sendCrashReports"], QJsonValue(false));
    tab.crashReportsToggle()->click();
    EXPECT_EQ(reporter.starts, 1);
    tab.setSendCrashReports(true);  // the value it holds
    EXPECT_EQ(reporter.starts, 1);
    EXPECT_EQ(reporter.stops, 1);

    EXPECT_NE(child(tab, "settings.privacy.privacyPolicy"), nullptr);
    auto* request = child<QPushButton>(tab, "settings.privacy.requestPersonalDataDeletion");
    ASSERT_NE(request, nullptr);
    request->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://brackwyn.example/delete")});
}

TEST_F(SettingsTabs, PrivacyCrashSwitchDrivesTheRealReporter)
{
    // In a child process, so that the reporter's signal handlers never
    // enter this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            brackwyn::testing::ScopedCacheHome home;
            const std::string cache = home.reporting();
            const TelemetryConfiguration configuration(true, brackwyn::testing::unreachableDSN, "production");
            BrackwynAnalyticsTransportGate gate;
            BrackwynAnalyticsManager analytics(defaults, BrackwynAnalyticsManager::Environment{}, gate);
            PrivacySettingsEnvironment environment;
            environment.configuration = [configuration] { return configuration; };
            environment.analytics = &analytics;
            environment.links = {};
            PrivacySettingsTab tab(defaults, environment);
            int failed = 0;
            const auto check = [&](bool ok) { failed = failed * 2 + (ok ? 0 : 1); };
            check(tab.isIncludedInBuild() && tab.crashReportsToggle()->isChecked() &&
                  tab.crashReportsToggle()->isEnabled());
            CrashReportingManager::start(configuration, true);  // as a start-up with consent
            check(CrashReportingManager::isStarted() && exists(cache + "/INSTALLATION"));
            home.dir.write("Brackwyn/keep.txt", "x");
            tab.crashReportsToggle()->click();  // off: stopped and purged
            check(!CrashReportingManager::isStarted() && !exists(cache + "/crash-reporter") &&
                  !exists(cache + "/INSTALLATION") && exists(cache + "/keep.txt"));
            check(defaults.boolean("sendCrashReports") == false);
            tab.crashReportsToggle()->click();  // on: started again for this run
            check(CrashReportingManager::isStarted());
            tab.setSendCrashReports(true);  // the same value: nothing
            check(CrashReportingManager::isStarted());
            CrashReportingManager::stopAndPurge();
            std::exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingsTabs, PrivacyAnalyticsOffThenOnWaitsForTheNextLaunch)
{
    auto log = std::make_shared<brackwyn::testing::ForwardLog>();
    BrackwynAnalyticsTransportGate gate;
    BrackwynAnalyticsManager::Environment environment;
    environment.buildAppID = "test-app";
    environment.settingsFile = dir.file("Brackwyn.env");
    environment.cachesFolder = dir.file("cache");
    environment.serviceHost = "analytics.example.org";
    environment.forwardingSession = [log] { return new brackwyn::testing::FakeSession(log); };
    platform::ManualScheduler scheduler;
    environment.scheduler = &scheduler;
    BrackwynAnalyticsManager analytics(defaults, environment, gate);
    Reporter reporter;
    PrivacySettingsEnvironment privacy = reporter.environment("");
    privacy.analytics = &analytics;
    PrivacySettingsTab tab(defaults, privacy);
    tab.show();
    QCheckBox* toggle = tab.analyticsToggle();
    // Configured: the switch, and no note that statistics are left out.
    EXPECT_TRUE(analytics.isConfigured());
    EXPECT_TRUE(toggle->isVisibleTo(&tab));
    EXPECT_EQ(child(tab, "settings.privacy.analyticsNotInBuild"), nullptr);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(analytics.isInitialized());
    EXPECT_TRUE(tab.pendingRelaunchNote()->isHidden());
    toggle->click();
    EXPECT_FALSE(analytics.isInitialized());
    EXPECT_EQ(gate.mode(), BrackwynAnalyticsTransportGate::Mode::permanentlySunk);
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(tab.pendingRelaunchNote()->isHidden());
    toggle->click();  // off again: the note stays until relaunch
    EXPECT_FALSE(tab.pendingRelaunchNote()->isHidden());
    EXPECT_EQ(storedFile(defaults)["BrackwynAnalyticsConsentGranted"], QJsonValue(false));
}

// --- the usage-statistics banner ----------------------------------------------------

TEST_F(SettingsTabs, ConsentBannerEmphasisFollowsTheToggleAndDecliningSaysNo)
{
    std::vector<bool> decisions;
    AnalyticsConsentBanner banner([&](bool granted) { decisions.push_back(granted); });
    EXPECT_TRUE(banner.toggle()->isChecked());
    EXPECT_TRUE(banner.enableButton()->isEnabled());
    EXPECT_TRUE(banner.isEnableProminent());
    banner.toggle()->click();
    EXPECT_FALSE(banner.enableButton()->isEnabled());
    EXPECT_FALSE(banner.isEnableProminent());
    banner.toggle()->click();
    EXPECT_TRUE(banner.isEnableProminent());
    banner.declineButton()->click();  // toggle on, still a no
    banner.enableButton()->click();
    EXPECT_EQ(decisions, (std::vector<bool>{false, true}));
}

// --- Storage -------------------------------------------------------------------

TEST_F(SettingsTabs, StorageSizeTextUsesDecimalUnitsInTheLocale)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        std::optional<std::int64_t> bytes;
        const char* text;
    };
    const std::vector<Case> cases{
        {0, "0 bytes"},          {-5, "0 bytes"},
        {999, "999 bytes"},      {1000, "1.0 KB"},
        {1'234'567'890, "1.2 GB"}, {1'150'000'000, "1.1 GB"},
        {999'960, "1000.0 KB"},  {2'000'000'000'000'000, "2000.0 TB"},
        {3 * 1049, "3.1 KB"},    {std::nullopt, "Unavailable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StorageSettingsTab::formattedSize(c.bytes, false, english), QString::fromUtf8(c.text));
    EXPECT_EQ(StorageSettingsTab::formattedSize(1'234'567'890, false, german), "1,2 GB");
    EXPECT_EQ(StorageSettingsTab::formattedSize(std::nullopt, true, english), QString::fromUtf8("Measuring\u2026"));
}

namespace {

using brackwyn::testing::factsFor;

using brackwyn::testing::savedScanTree;
const QUuid& volumeUUID = brackwyn::testing::sampleVolumeUUID;
const QUuid& historyUUID = brackwyn::testing::sampleHistoryUUID;

std::int64_t allocated(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// A real data folder with one saved scan of a small tree.
struct DataFolder {
    TempDir tmp;
    std::string root = tmp.file("data");
    std::unique_ptr<PersistenceCoordinator> coordinator = launch();

    std::unique_ptr<PersistenceCoordinator> launch()
    {
        PersistenceEnvironment environment;
        environment.rootFileSystemType = [] { return std::string("ext4"); };
        return std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(root), std::move(environment));
    }
    void saveScan()
    {
        coordinator->restoreAtLaunch().get();
        const ScanTree tree = savedScanTree();
        const auto saved = coordinator->save(tree, true, "/", factsFor(tree), 1, volumeUUID, historyUUID,
                                             VolumeRole::startup, true)
                               .get();
        ASSERT_TRUE(saved.has_value());
    }
    const DataDirectory& dir() const { return coordinator->dataDirectory(); }
    std::optional<ScanStateRecord> stateRow() const
    {
        auto store = MetadataStore::create(dir().databasePath());
        if (!store) return std::nullopt;
        const auto volume = (*store)->volume(PersistenceCoordinator::uuidText(volumeUUID));
        if (!volume || !volume->id) return std::nullopt;
        return (*store)->scanState(*volume->id);
    }
    std::size_t historyRows() const
    {
        auto store = MetadataStore::create(dir().databasePath());
        if (!store) return 0;
        const auto volume = (*store)->volume(PersistenceCoordinator::uuidText(volumeUUID));
        if (!volume || !volume->id) return 0;
        return (*store)->recentHistory(*volume->id, 100).size();
    }
};

// Presses the confirmation's button with `title`.
void answer(StorageSettingsTab& tab, const QString& title)
{
    QMessageBox* box = tab.confirmation();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons())
        if (button->text() == title) {
            button->click();
            return;
        }
    FAIL() << "no button " << title.toStdString();
}

StorageSettingsEnvironment storageEnvironment(bool persistTree = true)
{
    StorageSettingsEnvironment environment;
    environment.persistTree = [persistTree] { return persistTree; };
    environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return environment;
}

}  // namespace

TEST_F(SettingsTabs, StorageMeasuresARealDataFolderAndClearsTheSavedScanOnly)
{
    DataFolder data;
    data.saveScan();
    ASSERT_EQ(data.historyRows(), 1u);
    StorageSettingsTab tab(*data.coordinator, defaults, storageEnvironment());
    tab.refreshUsage();
    ASSERT_TRUE(waitFor([&] { return !tab.isRefreshingUsage(); }));
    ASSERT_TRUE(tab.usage().has_value());
    EXPECT_EQ(tab.usage()->savedScanBytes, allocated(data.dir().currentTreePath()));
    const std::string db = data.dir().databasePath();
    EXPECT_EQ(tab.usage()->scanDatabaseBytes,
              allocated(db) + allocated(db + "-wal") + allocated(db + "-shm") + allocated(db + "-journal"));
    EXPECT_EQ(tab.usage()->advisorChatBytes, 0);
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.total")->text(),
              StorageSettingsTab::formattedSize(tab.totalBytes(), false, QLocale(QLocale::English)));
    // No assistant coordinator (a test host): the chats cannot be cleared.
    EXPECT_FALSE(child<QPushButton>(tab, "settings.storage.clearAdvisorChats")->isEnabled());

    // Cancel leaves everything as it was.
    child<QPushButton>(tab, "settings.storage.clearScanData")->click();
    ASSERT_NE(tab.confirmation(), nullptr);
    EXPECT_EQ(tab.confirmation()->text(), "Clear saved scan data?");
    EXPECT_EQ(tab.confirmation()->escapeButton()->text(), "Cancel");
    answer(tab, "Cancel");
    EXPECT_TRUE(exists(data.dir().currentTreePath()));
    EXPECT_FALSE(tab.status().has_value());

    child<QPushButton>(tab, "settings.storage.clearScanData")->click();
    answer(tab, "Clear Saved Scan");
    ASSERT_TRUE(waitFor([&] { return !tab.isWorking(); }));
    EXPECT_FALSE(exists(data.dir().currentTreePath()));
    ASSERT_TRUE(tab.status().has_value());
    EXPECT_EQ(*tab.status(),
              (StorageSettingsTab::StatusMessage{"Saved scan data cleared. The next launch needs a new scan.", false}));
    EXPECT_EQ(tab.usage()->savedScanBytes, 0);  // measured again
    const auto state = data.stateRow();
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->treeGeneration.has_value());
    EXPECT_EQ(state->scanStatus, ScanStatus::idle);
    EXPECT_EQ(data.historyRows(), 1u);  // history kept

    child<QPushButton>(tab, "settings.storage.clearHistory")->click();
    answer(tab, "Clear Scan History");
    ASSERT_TRUE(waitFor([&] { return !tab.isWorking(); }));
    EXPECT_EQ(tab.status()->text, "Scan history cleared.");
    EXPECT_EQ(data.historyRows(), 0u);
}

TEST_F(SettingsTabs, StorageGroupThatCannotBeMeasuredIsUnavailable)
{
    DataFolder data;
    data.saveScan();
    ::unlink(data.dir().currentTreePath().c_str());
    ASSERT_EQ(::mkfifo(data.dir().currentTreePath().c_str(), 0600), 0);
    StorageSettingsTab tab(*data.coordinator, defaults, storageEnvironment());
    tab.refreshUsage();
    ASSERT_TRUE(waitFor([&] { return !tab.isRefreshingUsage(); }));
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.clearScanData.size")->text(), "Unavailable");
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.total")->text(), "Unavailable");
    EXPECT_NE(child<QLabel>(tab, "settings.storage.clearHistory.size")->text(), "Unavailable");
}


TEST_F(SettingsTabs, StorageActionRefusedByAnotherInstanceSaysSoAndRemovesNothing)
{
    DataFolder data;
    data.saveScan();
    data.coordinator.reset();  // this launch ends and lets go of the lock
    brackwyn::testing::LockHolder other(data.root + "/brackwyn.lock");
    ASSERT_TRUE(other.held());
    data.coordinator = data.launch();
    StorageSettingsTab tab(*data.coordinator, defaults, storageEnvironment());
    child<QPushButton>(tab, "settings.storage.clearScanData")->click();
    answer(tab, "Clear Saved Scan");
    ASSERT_TRUE(waitFor([&] { return !tab.isWorking(); }));
    ASSERT_TRUE(tab.status().has_value());
    EXPECT_TRUE(tab.status()->isError);
    EXPECT_EQ(tab.status()->text, "Brackwyn couldn't do that: SQL execution failed: Storage is read-only while "
                                  "another Brackwyn instance is using it.");
    EXPECT_TRUE(exists(data.dir().currentTreePath()));
    EXPECT_TRUE(tab.usage().has_value());  // measured again all the same
    EXPECT_EQ(data.historyRows(), 1u);
}

TEST_F(SettingsTabs, StorageKeepsRespondingWhileMeasuringAndTheNewestMeasurementWins)
{
    DataFolder data;
    auto gate = std::make_shared<brackwyn::testing::Gate>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    StorageSettingsEnvironment environment = storageEnvironment();
    environment.measure = [gate, calls](const DataDirectory&) {
        const int n = ++*calls;
        if (n == 1) {
            gate->pass();
            return StorageUsageSnapshot{111'000, 0, 0};  // the older, slower answer
        }
        return StorageUsageSnapshot{222'000, 0, 0};
    };
    StorageSettingsTab tab(*data.coordinator, defaults, environment);
    tab.refreshUsage();
    gate->waitForArrivals(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab.isRefreshingUsage());
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.progress")->text(), QString::fromUtf8("Measuring stored data\u2026"));
    EXPECT_FALSE(child<QPushButton>(tab, "settings.storage.refreshSizes")->isVisibleTo(&tab));
    EXPECT_TRUE(child<QPushButton>(tab, "settings.storage.clearScanData")->isEnabled());
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.total")->text(), QString::fromUtf8("Measuring\u2026"));

    // An action while the first measurement runs: its own measurement wins.
    StorageSettingsTab::Done finish;
    int runs = 0;
    tab.runStorageAction("Done.", [&](StorageSettingsTab::Done done) {
        ++runs;
        finish = std::move(done);
    });
    EXPECT_TRUE(tab.isWorking());
    EXPECT_EQ(child<QLabel>(tab, "settings.storage.progress")->text(), QString::fromUtf8("Updating stored data\u2026"));
    EXPECT_FALSE(child<QPushButton>(tab, "settings.storage.clearScanData")->isEnabled());
    tab.runStorageAction("Again.", [&](StorageSettingsTab::Done) { ++runs; });  // ignored
    EXPECT_EQ(runs, 1);
    finish(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return !tab.isWorking(); }));
    EXPECT_EQ(tab.usage()->savedScanBytes, 222'000);
    gate->open();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.usage()->savedScanBytes, 222'000);  // the late, older answer was dropped
    EXPECT_EQ(tab.status()->text, "Done.");
}

TEST_F(SettingsTabs, StorageRememberToggleConfirmsBeforeForgetting)
{
    DataFolder data;
    data.saveScan();
    StorageSettingsTab tab(*data.coordinator, defaults, storageEnvironment());
    QCheckBox* toggle = tab.rememberToggle();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(child<QLabel>(tab, "settings.storage.rememberCaption")->text().contains("in its data folder."));
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());  // waiting for the answer
    EXPECT_EQ(tab.confirmation()->text(), "Stop remembering the last scan?");
    answer(tab, "Cancel");
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(defaults.contains("rememberLastScan"));
    EXPECT_TRUE(exists(data.dir().currentTreePath()));

    toggle->click();
    answer(tab, "Stop Remembering");
    EXPECT_EQ(defaults.boolean("rememberLastScan"), false);  // written before the removal
    ASSERT_TRUE(waitFor([&] { return !tab.isWorking(); }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(exists(data.dir().currentTreePath()));
    EXPECT_EQ(tab.status()->text, "The saved map was removed. Brackwyn will start without a map.");

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(defaults.boolean("rememberLastScan"), true);
    EXPECT_EQ(tab.status()->text, "Brackwyn will reopen the map of This Computer at the next launch.");
    EXPECT_FALSE(tab.isWorking());

    // A build that never saves maps.
    StorageSettingsTab off(*data.coordinator, defaults, storageEnvironment(false));
    EXPECT_FALSE(off.rememberToggle()->isChecked());
    EXPECT_FALSE(off.rememberToggle()->isEnabled());
    EXPECT_TRUE(child<QLabel>(off, "settings.storage.rememberCaption")->text().contains("BRACKWYN_PERSIST_TREE"));
}

// --- over the application's models -------------------------------------------------

namespace {

// The tabs over a real explorer and scan session that save into a data
// folder of the test's own, with the scripted engine standing in for the
// scans of this computer.
class SettingsOverModels : public brackwyn::testing::ExplorerTest {
protected:
    SettingsOverModels()
    {
        Motion::setReduceMotion(true);
        openDataFolder();
    }
    ~SettingsOverModels() override
    {
        tab.reset();
        agent.reset();
        agentModel.reset();
        QThreadPool::globalInstance()->waitForDone();
        Motion::setReduceMotion(false);
    }

    StorageSettingsTab& openTab()
    {
        StorageSettingsEnvironment environment = storageEnvironment();
        environment.explorer = model.get();
        environment.agent = agent.get();
        tab = std::make_unique<StorageSettingsTab>(*persistence, defaults, environment);
        return *tab;
    }

    // The assistant's coordinator over a scanned folder, its chats at `url`.
    void startAgent(const std::string& url)
    {
        AgentConfig config;
        config.modelKind = "scripted";
        agentModel = chooseAdvisorModel(config, *source, nullptr);
        agent = std::make_unique<AgentCoordinator>(config, source, agentModel, clock, url,
                                                   AgentCoordinator::UsageEventSink{});
        ASSERT_TRUE(waitFor([&] { return agent->hasCheckedAvailability(); }));
    }

    brackwyn::testing::ScannedSource scanned{[](TempDir& d) { d.write("notes.txt", "n"); }};
    std::shared_ptr<AgentDataSource> source{scanned.source.get(), [](AgentDataSource*) {}};
    platform::ManualClock clock;
    std::shared_ptr<AdvisorModel> agentModel;
    std::unique_ptr<AgentCoordinator> agent;
    std::unique_ptr<StorageSettingsTab> tab;
};

}  // namespace

TEST_F(SettingsOverModels, StopRememberingThenOnAgainSavesThisComputersMapAtOnce)
{
    auto engine = std::make_shared<brackwyn::testing::FakeScanService>();
    makeSession(engine);
    make();
    session->startScan(ScanTarget::thisMac());
    engine->last().finish();
    settle();
    session->waitForPendingSaves().get();
    const std::string tree = persistence->dataDirectory().currentTreePath();
    ASSERT_TRUE(exists(tree));

    StorageSettingsTab& t = openTab();
    t.rememberToggle()->click();
    answer(t, "Stop Remembering");
    ASSERT_TRUE(waitFor([&] { return !t.isWorking(); }));
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(session->savedMapCleared());
    EXPECT_EQ(t.status()->text, "The saved map was removed. Brackwyn will start without a map.");
    // The map on screen stays.
    ASSERT_NE(session->store(ScanTarget::thisMac()), nullptr);
    EXPECT_TRUE(session->store(ScanTarget::thisMac())->isComplete());

    // On again: the session saves the map it holds without a new scan.
    t.rememberToggle()->click();
    EXPECT_TRUE(t.rememberToggle()->isChecked());
    EXPECT_EQ(defaults.boolean("rememberLastScan"), true);
    EXPECT_FALSE(session->savedMapCleared());
    EXPECT_EQ(t.status()->text, "Brackwyn will reopen the map of This Computer at the next launch.");
    session->waitForPendingSaves().get();
    EXPECT_TRUE(exists(tree));
}

TEST_F(SettingsOverModels, ClearAdvisorChatsErasesTheRealChatStore)
{
    make();
    const std::string url = ChatStore::defaultURL(persistence->dataDirectory().rootPath());
    {
        AgentConfig config;
        auto store = ChatStore::open(url, config);
        ASSERT_TRUE(store.has_value());
        for (const char* path : {"/data/a", "/data/b"})
            ASSERT_TRUE((*store)->createChat(QUuid::createUuid(), AgentSubject(path, "x", AgentSubject::Kind::folder),
                                             1, Date{}));
        ASSERT_EQ((*store)->chatCount(), 2);
    }
    startAgent(url);
    StorageSettingsTab& t = openTab();
    auto* clear = child<QPushButton>(t, "settings.storage.clearAdvisorChats");
    t.refreshUsage();
    ASSERT_TRUE(waitFor([&] { return !t.isRefreshingUsage(); }));
    ASSERT_TRUE(clear->isEnabled());
    ASSERT_TRUE(t.usage().has_value());
    EXPECT_GT(t.usage()->advisorChatBytes.value_or(0), 0);
    EXPECT_FALSE(child<QLabel>(t, "settings.storage.chatsError")->isVisibleTo(&t));

    clear->click();
    EXPECT_EQ(t.confirmation()->text(), "Clear Divo Zoruziv chats?");
    answer(t, "Clear Advisor Chats");
    ASSERT_TRUE(waitFor([&] { return !t.isWorking(); }));
    EXPECT_EQ(*t.status(), (StorageSettingsTab::StatusMessage{"Divo Zoruziv chats cleared.", false}));
    brackwyn::testing::SqlitePeek peek(url);
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_chat"), 0);
    EXPECT_EQ(peek.integer("SELECT COUNT(*) FROM agent_message"), 0);
}

TEST_F(SettingsOverModels, AChatStoreThatNeverOpenedShowsItsErrorAndCannotBeCleared)
{
    make();
    // A file takes the place of the store's folder.
    const std::string blocker = data.write("blocked", "not a folder");
    startAgent(blocker + "/agent.sqlite");
    ASSERT_TRUE(waitFor([&] { return agent->storageError().has_value(); }));
    StorageSettingsTab& t = openTab();
    auto* error = child<QLabel>(t, "settings.storage.chatsError");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisibleTo(&t));
    EXPECT_EQ(error->text(), "Chat history can't be saved (Not a directory).");
    EXPECT_FALSE(child<QPushButton>(t, "settings.storage.clearAdvisorChats")->isEnabled());
    // The other groups stay usable.
    EXPECT_TRUE(child<QPushButton>(t, "settings.storage.clearScanData")->isEnabled());
}

TEST_F(SettingsOverModels, TheDefaultViewIsForNewWindowsOnly)
{
    make();
    ASSERT_EQ(model->visualizationMode(), VisualizationMode::treemap);
    GeneralSettingsTab general(defaults, nullptr, {});
    emit general.defaultViewPicker()->activated(1);
    EXPECT_EQ(defaults.string("defaultVisualizationMode"), QString("list"));
    EXPECT_EQ(model->visualizationMode(), VisualizationMode::treemap);
}

TEST_F(SettingsOverModels, FolderAccessFollowsTheFoldersTheDisplayedMapCouldNotRead)
{
    auto engine = std::make_shared<brackwyn::testing::FakeScanService>();
    makeSession(engine);
    make();
    PermissionsSettingsEnvironment environment;
    environment.explorer = model.get();
    environment.accessCommand = std::nullopt;
    PermissionsService granted;
    granted.fullDiskAccessProbes = {"/probe"};
    granted.canListFolder = [](const std::string&) { return std::optional<bool>(true); };
    PermissionsSettingsTab permissions(granted, defaults, nullptr, environment);
    permissions.refresh();
    ASSERT_TRUE(waitFor([&] { return permissions.status(AppPermission::fullDiskAccess) == PermissionStatus::granted; }));

    // A map that skipped ten folders for lack of permission: the row says
    // so with their count, at once, and still offers nothing to press. The
    // folders are this account's own, closed to it.
    const ScanTarget target = ScanTarget::folder(tree.path());
    ScanCoverage coverage;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
        coverage.skippedItems.push_back({tree.mkdir(name), PermissionDenialReason::posixDenied, {}});
    completeWithCoverage(*engine, target, coverage);
    model->selectTarget(target, tree.path());
    QCoreApplication::processEvents();
    EXPECT_EQ(permissions.unreadableCount(), 10);
    EXPECT_EQ(permissions.status(AppPermission::fullDiskAccess), PermissionStatus::denied);
    auto* label = child<QLabel>(permissions, "settings.permissions.explanation.fullDiskAccess");
    ASSERT_NE(label, nullptr);
    // A folder's map has no Hidden Space: what they hold is left out of it.
    const QString counted = "The last scan couldn't read 10 folders with your account's permissions; what they hold "
                            "isn't counted in that scan's map.";
    EXPECT_TRUE(label->text().startsWith(counted)) << label->text().toStdString();
    // Once their owners are read, what opens them, as the folders' sheet
    // and a blocked removal say it: of all of them, the tab listing none.
    ASSERT_TRUE(waitFor([&] {
        auto* shown = child<QLabel>(permissions, "settings.permissions.explanation.fullDiskAccess");
        return shown && shown->text() != counted;
    }));
    label = child<QLabel>(permissions, "settings.permissions.explanation.fullDiskAccess");
    EXPECT_EQ(label->text(), counted + QString::fromUtf8(" They're yours: give yourself access to them (Properties "
                                                        "\u25B8 Permissions in Files, or chmod u+rwx), then scan "
                                                        "again."));
    auto* badge = child(permissions, "settings.permissions.status.fullDiskAccess");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->findChild<QLabel*>("statusBadge")->text(), "Not allowed");
    EXPECT_FALSE(permissions.action(AppPermission::fullDiskAccess));
}
