#pragma once

// The main window's menu bar: File, View, Go and Help. The application's
// own items come from the command tables; File ends with "Settings…" and
// "Quit", Help with "Check for Updates…" (only where updates can be
// checked) and "About Brackwyn". Titles and enablement are recomputed
// whenever a published model or the update manager reports a change, so a
// shortcut never fires a disabled command.

#include "app/Commands.h"
#include "shell/AppVersionInfo.h"
#include "ui/kit/UrlOpener.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

namespace brackwyn {

struct MainMenusEnvironment {
    AppLinks links = AppLinks::build();
    std::function<AppVersionInfo()> currentVersion = [] { return AppVersionInfo::current(); };
    UrlOpener open = openWithDesktop;
    // Replaces the clipboard's contents with plain text.
    std::function<void(const QString&)> copyText = copyToClipboard;
    std::function<void()> openAbout;
    // Opens the Settings window or brings it forward.
    std::function<void()> openSettings;
    std::function<void()> quit;
};

class MainMenus : public QObject {
    Q_OBJECT
public:
    using Environment = MainMenusEnvironment;

    MainMenus(QMenuBar* bar, FocusedValues& focused, UpdateManager* updates, Environment environment);

    QAction* action(Command command) const { return actions_.at(command); }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* aboutAction() const { return about_; }
    QMenu* helpMenu() const { return help_; }

    // Brings every title and enablement up to date.
    void refresh();

private:
    void addCommands(QMenu* menu, const std::vector<std::optional<Command>>& commands);
    void fillHelp();
    void runHelpItem(AppInfoCommands::HelpItem item);

    FocusedValues& focused_;
    QPointer<UpdateManager> updates_;
    Environment environment_;
    std::map<Command, QAction*> actions_;
    QActionGroup* modes_;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* about_ = nullptr;
};

}  // namespace brackwyn
