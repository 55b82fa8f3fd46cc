#include "app/BrackwynApp.h"

#include "app/ApplicationsCommands.h"
#include "app/ExplorerCommands.h"
#include "app/FinderCommands.h"
#include "ui/window/FinderOverlayHost.h"
#include "shell/UpdateManager.h"
#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerViewModel.h"
#include "ui/kit/AboutView.h"
#include "ui/kit/AboutViewModel.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace brackwyn {

bool BrackwynApp::isTestHost(const SettingsMap& environment)
{
    return !environment.empty() && environment.contains(testHostVariable);
}

BrackwynApp::BrackwynApp(Environment environment, QObject* parent) : QObject(parent)
{
    if (!isTestHost(environment.processEnvironment)) models_ = std::make_unique<AppModels>(environment.factory);
    mainWindow_ = new QMainWindow;
    mainWindow_->setObjectName(QStringLiteral("main"));
    mainWindow_->setWindowTitle(QStringLiteral("Brackwyn"));
    mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
    placeMainWindow();
    mainWindow_->setCentralWidget(mainContent());
    // The window publishes its explorer for the menu commands.
    if (explorerView_) {
        explorerCommands_ = new ExplorerCommands(explorerView_->explorer(), focused_, mainWindow_, explorerView_);
        // The search's model while the overlay is open; the Applications
        // model while its screen is shown.
        finderCommands_ = new FinderCommands(explorerView_->finder()->model(), explorerView_->finder()->actions().lookedAt,
                                             focused_, mainWindow_);
        if (models_ && models_->apps)
            applicationsCommands_ = new ApplicationsCommands(*models_->apps, focused_, mainWindow_);
        focused_.setHasApplicationsScreen(applicationsCommands_ != nullptr);
        const auto publish = [this] {
            ExplorerViewModel& explorer = explorerView_->explorer();
            const bool onApps = explorer.destination() == SidebarDestination::applications;
            focused_.publish(explorerCommands_, onApps ? applicationsCommands_ : nullptr,
                             explorer.isFinderPresented() ? finderCommands_ : nullptr);
        };
        publish();
        connect(&explorerView_->explorer(), &ExplorerViewModel::isFinderPresentedChanged, finderCommands_, publish);
        connect(&explorerView_->explorer(), &ExplorerViewModel::destinationChanged, finderCommands_, publish);
        connect(mainWindow_, &QObject::destroyed, this, [this] {
            explorerCommands_ = nullptr;
            finderCommands_ = nullptr;
            applicationsCommands_ = nullptr;
            focused_.publish(nullptr, nullptr, nullptr);
        });
    } else {
        focused_.setHasApplicationsScreen(false);
    }

    MainMenus::Environment menus = std::move(environment.menus);
    if (!menus.openAbout) menus.openAbout = [this] { openAbout(); };
    if (!menus.openSettings) menus.openSettings = [this] { openSettings(); };
    settingsEnvironment_ = std::move(environment.settings);
    // Quitting closes the window first: a window with a cleanup batch
    // running refuses, stops the batch after the item in hand and closes
    // itself then, which ends the program.
    if (!menus.quit)
        menus.quit = [this] {
            if (mainWindow_ && !mainWindow_->close()) return;
            QApplication::quit();
        };
    menus_ = new MainMenus(mainWindow_->menuBar(), focused_, models_ ? models_->updates.get() : nullptr,
                           std::move(menus));
}

BrackwynApp::~BrackwynApp()
{
    delete settingsWindow_;
    delete aboutWindow_;
    delete mainWindow_;
}

QWidget* BrackwynApp::mainContent()
{
    if (models_ && models_->explorer && models_->collector) {
        MainExplorerEnvironment environment;
        environment.applications = models_->apps;
        explorerView_ =
            new MainExplorerView(*models_->explorer, *models_->collector, models_->agent, std::move(environment));
        return explorerView_;
    }
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, ThemeColors::windowBackground());
    content->setPalette(palette);
    if (models_) {
        // Models built without an explorer (only fakes do): an empty window.
        content->setObjectName(QStringLiteral("mainContent"));
        return content;
    }
    auto* layout = new QVBoxLayout(content);
    auto* label = plainLabel(QStringLiteral("Running tests"), textFont(TextStyle::body), ThemeColors::textSecondary(),
                             content);
    label->setObjectName(QStringLiteral("runningTests"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return content;
}

void BrackwynApp::placeMainWindow()
{
    const QScreen* screen = mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        mainWindow_->setMinimumSize(WindowPlacement::leastSize);
        mainWindow_->resize(WindowPlacement::preferredSize);
        return;
    }
    // Placed with the frame of a window this run saw framed, if any; once
    // the window manager reports this window's own frame it is placed
    // again from that, centred, within moments of showing. Later moves and
    // sizes are the person's own.
    const WindowPlacement::Placement placement = WindowPlacement::fit(screen->availableGeometry(), ScreenFit::knownFrame());
    mainWindow_->setMinimumSize(placement.minimum);
    mainWindow_->setGeometry(placement.geometry);
    QPointer<QMainWindow> window(mainWindow_);
    ScreenFit::whenFramed(*mainWindow_, [window](QMargins frame) {
        if (!window) return;
        const QScreen* on = window->screen();
        if (!on) return;
        const WindowPlacement::Placement framed = WindowPlacement::fit(on->availableGeometry(), frame);
        window->setMinimumSize(framed.minimum);
        if (framed.geometry != window->geometry()) window->setGeometry(framed.geometry);
    });
}

void BrackwynApp::showMainWindow()
{
    if (mainWindow_) mainWindow_->show();
}

void BrackwynApp::openAbout()
{
    if (aboutWindow_) {
        aboutWindow_->show();
        aboutWindow_->raise();
        aboutWindow_->activateWindow();
        return;
    }
    QWidget* window = makeAboutWindow([this](QWidget* owner) {
        return new AboutViewModel(AppLinks::build(), AppVersionInfo::current(),
                                  models_ ? models_->updates.get() : nullptr, {}, owner);
    });
    // Centred on the main window's screen the first time it opens.
    ScreenFit::placeOver(*window, mainWindow_);
    aboutWindow_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void BrackwynApp::openSettings()
{
    if (!settingsWindow_) {
        SettingsEnvironment environment = settingsEnvironment_ ? settingsEnvironment_() : SettingsEnvironment{};
        // The models of the run; none in a test host.
        if (models_) {
            environment.updates = models_->updates.get();
            environment.explorer = models_->explorer;
            environment.agent = models_->agent;
        }
        settingsWindow_ = new SettingsWindow(std::move(environment));
        // Centred on the main window's screen the first time it opens.
        ScreenFit::placeOver(*settingsWindow_, mainWindow_);
    }
    settingsWindow_->present();
}

}  // namespace brackwyn

#include "moc_BrackwynApp.cpp"
