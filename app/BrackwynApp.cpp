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
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/MainExplorerView.h"
#include "ui/window/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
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
        explorerCommands_ = new ExplorerCommands(explorerView_->explorer(), focused_, mainWindow_);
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

namespace {

// Fits the window once more when its frame is first known: the title bar a
// window manager adds may be taller than the one assumed, and a window
// whose frame reaches below the screen's free area hides its status bar.
// Later moves and sizes are the person's own.
class FirstFrameFit final : public QObject {
public:
    explicit FirstFrameFit(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show))
            QMetaObject::invokeMethod(this, &FirstFrameFit::check, Qt::QueuedConnection);
        return false;
    }

private:
    void check()
    {
        if (!window_->isVisible()) return;
        const QRect frame = window_->frameGeometry();
        const QRect inner = window_->geometry();
        if (frame == inner) return;  // no frame yet (or none at all)
        const QScreen* screen = window_->screen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            if (!WindowPlacement::fitsInside(frame, available)) {
                const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                                       frame.right() - inner.right(), frame.bottom() - inner.bottom());
                const WindowPlacement::Placement placement = WindowPlacement::fit(available, margins);
                window_->setMinimumSize(placement.minimum);
                window_->setGeometry(placement.geometry);
            }
        }
        deleteLater();
    }

    QWidget* window_;
};

}  // namespace

void BrackwynApp::placeMainWindow()
{
    const QScreen* screen = mainWindow_->screen() ? mainWindow_->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        mainWindow_->setMinimumSize(WindowPlacement::leastSize);
        mainWindow_->resize(WindowPlacement::preferredSize);
        return;
    }
    const WindowPlacement::Placement placement =
        WindowPlacement::fit(screen->availableGeometry(), WindowPlacement::assumedFrame);
    mainWindow_->setMinimumSize(placement.minimum);
    mainWindow_->setGeometry(placement.geometry);
    new FirstFrameFit(mainWindow_);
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
    // A dialog without a parent or modality: assistive technology hears it
    // as the dialog it is, and it lives beside the main window.
    auto* window = new QDialog(nullptr);
    window->setObjectName(QStringLiteral("about"));
    window->setWindowTitle(QStringLiteral("About Brackwyn"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the About window alone never ends the program.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAutoFillBackground(true);
    auto* model = new AboutViewModel(AppLinks::build(), AppVersionInfo::current(),
                                     models_ ? models_->updates.get() : nullptr, {}, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new AboutView(*model, window));
    // A small window closes with Escape, as a dialog does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    window->adjustSize();
    // Centred on the screen the first time it opens.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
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
        // Centred on the screen the first time it opens.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            settingsWindow_->adjustSize();
            QRect frame = settingsWindow_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            settingsWindow_->move(frame.topLeft());
        }
    }
    settingsWindow_->present();
}

}  // namespace brackwyn
