/*
 * Builds the General tab from a view mode picker, an update section and the legal links, and keeps
 * the first two in step with their sources. The picker writes to the user defaults and is then set
 * from them again, so it shows what is stored. The update section is thrown away and built anew
 * from the update manager whenever one of the manager's connected signals arrives. The manager is
 * held by a guarded pointer, so each use checks that it still exists.
 */
#include "ui/settings/GeneralSettingsTab.h"

#include "shell/UpdateManager.h"
#include "model/VisualizationMode.h"
#include "platform/UserDefaults.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/ExternalLink.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

// The update and legal sections are added only when there is a manager and when there are links.
// Each source is shown once by a direct call, because the signals report only later changes.
GeneralSettingsTab::GeneralSettingsTab(platform::UserDefaults& defaults, UpdateManager* updates, AppLinks links,
                                       QWidget* parent, UrlOpener open)
    : QWidget(parent), defaults_(defaults), updates_(updates)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(QStringLiteral("settings.general"), this);
    layout->addWidget(form);

    SettingsSection* display = form->addSection(QStringLiteral("Display Preferences"));
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("settings.general.defaultView"));
    picker_->setAccessibleName(QStringLiteral("Default View Mode"));
    // Each item shows the mode's title but carries its raw value as data. The raw value is what
    // gets stored and what showStoredMode() looks up, so a reworded title does not disturb a
    // stored choice.
    for (const VisualizationMode mode : allVisualizationModes)
        picker_->addItem(QString::fromUtf8(title(mode).data(), title(mode).size()),
                         QString::fromUtf8(rawValue(mode).data(), rawValue(mode).size()));
    display->addLabelledRow(QStringLiteral("Default View Mode"), picker_);
    display->setFooter(QStringLiteral("Used when Brackwyn opens. You can switch views at any time in the main window."));
    showStoredMode();
    // The open window keeps its mode: the explorer reads this only at launch.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        defaults_.setString(QString::fromLatin1(defaultVisualizationKey), picker_->itemData(index).toString());
        showStoredMode();
    });
    // Also follows writes made elsewhere to the same key; other keys are ignored.
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(defaultVisualizationKey)) showStoredMode();
    });

    if (updates_) {
        updatesSection_ = form->addSection(QStringLiteral("Software Updates"));
        updatesSection_->setObjectName(QStringLiteral("settings.general.updates"));
        updatesContent_ = new QWidget;
        auto* content = new QVBoxLayout(updatesContent_);
        content->setContentsMargins(0, 0, 0, 0);
        updatesSection_->addRow(updatesContent_);
        // The elements of one braced list must share one type, so a signal can only join a list
        // whose signals have the same signature.
        for (auto signal : {&UpdateManager::stateChanged, &UpdateManager::lastUpdateCheckDateChanged})
            connect(updates_, signal, this, &GeneralSettingsTab::rebuildUpdates);
        for (auto signal :
             {&UpdateManager::canCheckForUpdatesChanged, &UpdateManager::automaticallyChecksForUpdatesChanged,
              &UpdateManager::automaticallyDownloadsUpdatesChanged, &UpdateManager::allowsAutomaticUpdatesChanged})
            connect(updates_, signal, this, &GeneralSettingsTab::rebuildUpdates);
        rebuildUpdates();
    }

    if (LegalLinks::hasLinks(links)) {
        SettingsSection* legal = form->addSection(QStringLiteral("Legal"));
        legal->setObjectName(QStringLiteral("settings.general.legal"));
        legal->addRow(new LegalLinks(links, QStringLiteral("settings.general"), nullptr, open));
    }
}

// With nothing stored it shows "treemap" without writing it. For an unknown value findData() gives
// -1, which clears the selection. Setting the index from code does not emit activated, so this
// never writes back to the defaults.
void GeneralSettingsTab::showStoredMode()
{
    const QString stored = defaults_.string(QString::fromLatin1(defaultVisualizationKey)).value_or(QStringLiteral("treemap"));
    // A value that names no mode selects nothing until one is chosen.
    picker_->setCurrentIndex(picker_->findData(stored));
}

// Shows one line of text while the manager is starting or unavailable, and the full controls only
// when it is running. Reads everything from the manager each time, so no copy of its state can go
// stale.
void GeneralSettingsTab::rebuildUpdates()
{
    if (!updates_ || !updatesContent_) return;
    QLayout* content = updatesContent_->layout();
    // Toggling a switch can lead back here through the manager's change signals, while that switch
    // is still handling its own toggle. Deleting it on the spot would pull it from under its
    // handler.
    clearLayout(content, RemovedWidgets::later);
    const UpdateManager::State& state = updates_->state();
    const auto secondary = [this](const QString& text) {
        QLabel* label = plainLabel(text, textFont(TextStyle::body), ThemeColors::textSecondary(), updatesContent_);
        label->setWordWrap(true);
        return label;
    };
    switch (state.kind) {
    case UpdateManager::State::Kind::notStarted:
        content->addWidget(secondary(QString::fromUtf8("Software updates are starting\u2026")));
        return;
    case UpdateManager::State::Kind::unavailable: {
        QLabel* label = secondary(QStringLiteral("Software updates aren't available in this build of Brackwyn."));
        label->setObjectName(QStringLiteral("settings.general.updatesUnavailable"));
        // The manager's own message is kept out of the line itself and offered as its tooltip.
        setPlainToolTip(label, QString::fromStdString(state.message));
        content->addWidget(label);
        return;
    }
    case UpdateManager::State::Kind::running:
        break;
    }
    // The switches never set the manager's values themselves: a refused or
    // skipped write goes on showing what the manager holds.
    auto* checks = new QCheckBox(QStringLiteral("Automatically check for updates"), updatesContent_);
    checks->setObjectName(QStringLiteral("settings.general.automaticChecks"));
    // Both functions hold their own copy of the guarded pointer. If the manager is gone, the
    // switch reads as off and a toggle does nothing.
    bindStoredToggle(
        checks, [u = updates_] { return u && u->automaticallyChecksForUpdates(); },
        [u = updates_](bool value) {
            if (u) u->setAutomaticallyChecksForUpdates(value);
        });
    content->addWidget(checks);
    // The download switch is left out when the manager does not allow automatic updates, and
    // greyed out while automatic checks are off. Both conditions have change signals that rebuild
    // the section, so neither needs handling of its own.
    if (updates_->allowsAutomaticUpdates()) {
        auto* downloads = new QCheckBox(QStringLiteral("Automatically download and install updates"), updatesContent_);
        downloads->setObjectName(QStringLiteral("settings.general.automaticDownloads"));
        downloads->setEnabled(updates_->automaticallyChecksForUpdates());
        bindStoredToggle(
            downloads, [u = updates_] { return u && u->automaticallyDownloadsUpdates(); },
            [u = updates_](bool value) {
                if (u) u->setAutomaticallyDownloadsUpdates(value);
            });
        content->addWidget(downloads);
    }
    auto* lastRow = new QWidget(updatesContent_);
    auto* last = new QHBoxLayout(lastRow);
    last->setContentsMargins(0, 0, 0, 0);
    last->addWidget(plainLabel(QStringLiteral("Last checked"), textFont(TextStyle::body), ThemeColors::textPrimary(), lastRow), 1);
    // No date means that no check is on record, shown as "Never".
    const auto date = updates_->lastUpdateCheckDate();
    QLabel* when = plainLabel(date ? AdvisorDates::abbreviatedDateTime(*date, QLocale::system()) : QStringLiteral("Never"),
                              textFont(TextStyle::body), ThemeColors::textSecondary(), lastRow);
    when->setObjectName(QStringLiteral("settings.general.lastChecked"));
    last->addWidget(when);
    content->addWidget(lastRow);
    auto* check = new QPushButton(QString::fromUtf8("Check for Updates\u2026"), updatesContent_);
    check->setObjectName(QStringLiteral("settings.general.checkForUpdates"));
    // The button's state is fixed at build time; canCheckForUpdatesChanged brings a rebuild when
    // it should differ.
    check->setEnabled(updates_->canCheckForUpdates());
    connect(check, &QPushButton::clicked, this, [this] {
        // The click comes long after the build, so the manager is checked again.
        if (updates_) updates_->checkForUpdates();
    });
    content->addWidget(check);
}

}  // namespace brackwyn

#include "moc_GeneralSettingsTab.cpp"
