#include "ui/settings/SettingsWindow.h"

#include "shell/AppEnvironment.h"
#include "platform/UserDefaults.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/PermissionsSettingsTab.h"
#include "ui/settings/SafetySettingsTab.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace brackwyn {

SettingsView::SettingsView(SettingsEnvironment environment, QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("settings"));
    setDocumentMode(true);
    Accessibility::hearTabsFocusedOnlyWithTheKeyboard(tabBar());
    Accessibility::hearFocusOnlyOnItself(this);
    // As wide as designed; as high as designed where the screen allows, and
    // lower on a lower one: each tab scrolls.
    setFixedWidth(width);
    platform::UserDefaults& defaults = environment.defaults ? *environment.defaults : platform::UserDefaults::standard();
    // The service container is built only when a tab needs it and none
    // was given.
    PermissionsService permissions =
        environment.permissions ? *environment.permissions : AppEnvironment::live().permissions;
    PersistenceCoordinator& persistence =
        environment.persistence ? *environment.persistence : AppEnvironment::live().persistence;

    const auto add = [this](QWidget* tab, std::string_view symbol, const QString& title) {
        addTab(tab, Symbols::icon(symbol), title);
    };
    add(new GeneralSettingsTab(defaults, environment.updates, environment.links, nullptr, environment.open), "gearshape",
        QStringLiteral("General"));
    add(new SafetySettingsTab(defaults), "shield.checkerboard", QStringLiteral("Safety && Rules"));
    PermissionsSettingsEnvironment permissionsTab = std::move(environment.permissionsTab);
    permissionsTab.explorer = environment.explorer;
    add(new PermissionsSettingsTab(permissions, defaults, nullptr, std::move(permissionsTab)), "hand.raised",
        QStringLiteral("Permissions"));
    PrivacySettingsEnvironment privacy = std::move(environment.privacy);
    privacy.links = environment.links;
    privacy.open = environment.open;
    add(new PrivacySettingsTab(defaults, std::move(privacy)), "lock.shield", QStringLiteral("Privacy"));
    StorageSettingsEnvironment storage = std::move(environment.storage);
    storage.explorer = environment.explorer;
    storage.agent = environment.agent;
    add(new StorageSettingsTab(persistence, defaults, std::move(storage)), "internaldrive", QStringLiteral("Storage"));
    setCurrentIndex(0);
}

QSize SettingsView::sizeHint() const { return {width, height}; }

SettingsWindow::SettingsWindow(SettingsEnvironment environment, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    // Closing it only hides it: it keeps its tab for the run, and closing
    // it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(std::move(environment), this);
    layout->addWidget(view_);
    // Escape closes it, as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::present()
{
    show();
    raise();
    activateWindow();
}

}  // namespace brackwyn

#include "moc_SettingsWindow.cpp"
