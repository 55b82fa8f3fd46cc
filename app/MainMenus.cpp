/*
 * Builds the menu bar once and afterwards updates its items in place. The constructor lays out the
 * menus, taking the command items from the layout tables, and refresh then rewrites titles,
 * enablement and check marks from the published models. A triggered command goes through perform
 * and is followed by another refresh. Opening links, copying text, quitting and showing the other
 * windows are left to the functions in the environment.
 */
#include "app/MainMenus.h"

#include "shell/UpdateManager.h"
#include "ui/kit/Shortcuts.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

namespace brackwyn {

MainMenus::MainMenus(QMenuBar* bar, FocusedValues& focused, UpdateManager* updates, Environment environment)
    : QObject(bar), focused_(focused), updates_(updates), environment_(std::move(environment))
{
    // Has to exist before the first addCommands call, which puts the checkable items into it.
    modes_ = new QActionGroup(this);
    modes_->setExclusive(true);

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    addCommands(file, BrackwynCommands::fileGroup());
    file->addSeparator();
    settings_ = file->addAction(QString::fromUtf8("Settings\u2026"));
    settings_->setShortcut(Shortcuts::settings());
    // The one way to the Settings window, from whichever window is in front.
    settings_->setShortcutContext(Qt::ApplicationShortcut);
    // An environment without this function leaves the item visible but greyed out.
    settings_->setEnabled(static_cast<bool>(environment_.openSettings));
    connect(settings_, &QAction::triggered, this, [this] {
        if (environment_.openSettings) environment_.openSettings();
    });
    file->addSeparator();
    quit_ = file->addAction(QStringLiteral("Quit"));
    quit_->setShortcut(Shortcuts::quit());
    // Quitting is the application's, whichever of its windows is in front.
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit_, &QAction::triggered, this, [this] {
        if (environment_.quit) environment_.quit();
    });

    addCommands(bar->addMenu(QStringLiteral("&View")), BrackwynCommands::viewGroup());
    addCommands(bar->addMenu(QStringLiteral("&Go")), BrackwynCommands::goMenu());

    help_ = bar->addMenu(QStringLiteral("&Help"));
    fillHelp();

    connect(&focused_, &FocusedValues::changed, this, &MainMenus::refresh);
    if (updates_) {
        connect(updates_, &UpdateManager::canCheckForUpdatesChanged, this, &MainMenus::refresh);
        connect(updates_, &UpdateManager::stateChanged, this, &MainMenus::refresh);
    }
    // The command items were added with empty titles, so this first pass names them. It has to
    // follow fillHelp, which creates the update item that refresh touches.
    refresh();
}

void MainMenus::addCommands(QMenu* menu, const std::vector<std::optional<Command>>& commands)
{
    for (const std::optional<Command>& command : commands) {
        if (!command) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString());
        action->setShortcut(BrackwynCommands::key(*command));
        // Whether an item is checkable is settled once, here. The state of a chart mode therefore
        // has to carry a checked value even while no explorer is published.
        if (BrackwynCommands::state(*command, focused_).checked) {
            action->setCheckable(true);
            modes_->addAction(action);
        }
        // Qt checks a chart item on the click itself. The refresh afterwards puts the mark back on
        // the model's mode when perform did nothing.
        connect(action, &QAction::triggered, this, [this, c = *command] {
            BrackwynCommands::perform(c, focused_);
            refresh();
        });
        // action() looks commands up here with at(), which throws for a command that is in none of
        // the layout tables. A command listed twice would have only its last item refreshed.
        actions_[*command] = action;
    }
}

void MainMenus::fillHelp()
{
    for (const std::optional<AppInfoCommands::HelpItem>& item : AppInfoCommands::helpItems(environment_.links)) {
        if (!item) {
            help_->addSeparator();
            continue;
        }
        QAction* action = help_->addAction(AppInfoCommands::title(*item));
        connect(action, &QAction::triggered, this, [this, i = *item] { runHelpItem(i); });
    }
    help_->addSeparator();
    // The title is taken once; refresh later changes only this item's enablement and visibility.
    checkForUpdates_ = help_->addAction(UpdateCommands::state(updates_).title);
    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        if (updates_) updates_->checkForUpdates();
    });
    about_ = help_->addAction(QStringLiteral("About Brackwyn"));
    connect(about_, &QAction::triggered, this, [this] {
        if (environment_.openAbout) environment_.openAbout();
    });
}

void MainMenus::runHelpItem(AppInfoCommands::HelpItem item)
{
    using AppInfoCommands::HelpItem;
    const AppLinks& links = environment_.links;
    switch (item) {
    case HelpItem::help:
        if (links.help) environment_.open(*links.help);
        return;
    case HelpItem::contactSupport:
        // The version facts as they are now.
        if (const std::optional<QUrl> mail = links.supportMailURL(environment_.currentVersion()))
            environment_.open(*mail);
        return;
    case HelpItem::privacyPolicy:
        if (links.privacyPolicy) environment_.open(*links.privacyPolicy);
        return;
    case HelpItem::terms:
        if (links.terms) environment_.open(*links.terms);
        return;
    case HelpItem::copyVersionInfo:
        environment_.copyText(QString::fromStdString(environment_.currentVersion().supportText()));
        return;
    }
}

void MainMenus::refresh()
{
    for (const auto& [command, action] : actions_) {
        const MenuItemState state = BrackwynCommands::state(command, focused_);
        action->setText(state.title);
        action->setEnabled(state.enabled);
        // Checking the current mode unchecks the previous one through the exclusive group,
        // whatever order the map is walked in.
        if (state.checked) action->setChecked(*state.checked);
    }
    const MenuItemState updates = UpdateCommands::state(updates_);
    checkForUpdates_->setEnabled(updates.enabled);
    checkForUpdates_->setVisible(UpdateCommands::isShown(updates_));
}

}  // namespace brackwyn

#include "moc_MainMenus.cpp"
