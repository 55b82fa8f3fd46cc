#pragma once

// The top of the program: it decides once whether the process runs
// normally or only hosts a test runner, owns the long-lived models, and
// shows the scenes: the main window "Brackwyn" (1240 × 820, never smaller
// than 960 × 620, both within the screen's free area; closing it quits)
// and the single About window, opened by "About Brackwyn" and brought
// forward when it is already open.

#include "app/AppModels.h"
#include "app/FocusedValues.h"
#include "app/MainMenus.h"
#include "config/Settings.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/window/MainExplorerView.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>

namespace brackwyn {

class AboutViewModel;
class ExplorerCommands;
class ApplicationsCommands;
class FinderCommands;
class SettingsWindow;

struct BrackwynAppEnvironment {
    SettingsMap processEnvironment = brackwyn::processEnvironment();
    AppModelsFactory factory = AppModelsFactory::live();
    MainMenus::Environment menus;
    // What the Settings window's tabs use besides the models (tests
    // supply their own defaults, permissions and persistence).
    std::function<SettingsEnvironment()> settings;
};

class BrackwynApp : public QObject {
    Q_OBJECT
public:
    // The environment variable whose presence marks a test-runner host.
    static constexpr const char* testHostVariable = "XCTestConfigurationFilePath";

    using Environment = BrackwynAppEnvironment;

    // Whether the environment holds the test-host variable, with any value,
    // an empty one included; an empty environment never does.
    static bool isTestHost(const SettingsMap& environment);

    explicit BrackwynApp(Environment environment = {}, QObject* parent = nullptr);
    ~BrackwynApp() override;

    // Null in a test-runner host.
    AppModels* models() const { return models_.get(); }
    QMainWindow* mainWindow() const { return mainWindow_; }
    // The main window's root view; null in a test-runner host or without
    // an explorer.
    MainExplorerView* explorerView() const { return explorerView_; }
    MainMenus* menus() const { return menus_; }
    FocusedValues& focusedValues() { return focused_; }

    void showMainWindow();
    // Opens the About window, or brings the open one forward.
    void openAbout();
    // Null while closed.
    QWidget* aboutWindow() const { return aboutWindow_; }
    // Opens the Settings window, or brings it forward; the one window
    // lives for the run and keeps its tab.
    void openSettings();
    // Null until first opened.
    SettingsWindow* settingsWindow() const { return settingsWindow_; }

private:
    QWidget* mainContent();
    // The first size and place: the preferred size inside the screen's
    // free area, the least size giving way on a smaller screen.
    void placeMainWindow();

    std::unique_ptr<AppModels> models_;
    FocusedValues focused_;
    QPointer<QMainWindow> mainWindow_;
    QPointer<MainExplorerView> explorerView_;
    ExplorerCommands* explorerCommands_ = nullptr;
    FinderCommands* finderCommands_ = nullptr;
    ApplicationsCommands* applicationsCommands_ = nullptr;
    MainMenus* menus_ = nullptr;
    QPointer<QWidget> aboutWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    std::function<SettingsEnvironment()> settingsEnvironment_;
};

}  // namespace brackwyn
