/*
 * Builds the right-click menu for a list of installed apps as plain entries, then hands them to
 * NodeContextMenu to fill a QMenu. Three filters, which keep the order of the list, decide which
 * apps count for quitting, for the Collector and for uninstalling; the titles, enabled states and
 * click handlers of those entries draw on them. The handlers hold their own copies of the apps and
 * the actions, so they don't need the arguments of entries to stay alive.
 */
#include "ui/apps/ApplicationContextMenu.h"

#include "ui/kit/Text.h"

#include <QMenu>

#include <algorithm>
#include <iterator>

namespace brackwyn::ApplicationContextMenu {

namespace {

using Entry = NodeContextMenu::Entry;

Entry item(QString title, std::string_view symbol, std::function<void()> trigger, bool enabled = true)
{
    Entry entry;
    entry.title = std::move(title);
    entry.symbol = symbol;
    entry.isEnabled = enabled;
    entry.trigger = std::move(trigger);
    return entry;
}

Entry divider()
{
    Entry entry;
    entry.isDivider = true;
    return entry;
}

QString quoted(const std::string& name) { return QString::fromUtf8("\u201C") + displayText(name) + QString::fromUtf8("\u201D"); }

}  // namespace

// Without a canQuit callback nothing qualifies, and the menu then has no quit entry at all.
std::vector<InstalledApp> quittableApps(const std::vector<InstalledApp>& apps, const ApplicationActions& actions)
{
    std::vector<InstalledApp> kept;
    for (const InstalledApp& app : apps)
        if (actions.canQuit && actions.canQuit(app)) kept.push_back(app);
    return kept;
}

std::vector<InstalledApp> stageableApps(const std::vector<InstalledApp>& apps)
{
    std::vector<InstalledApp> kept;
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(kept),
                 [](const InstalledApp& app) { return !app.stageBlockReason(); });
    return kept;
}

std::vector<InstalledApp> removableApps(const std::vector<InstalledApp>& apps)
{
    std::vector<InstalledApp> kept;
    std::copy_if(apps.begin(), apps.end(), std::back_inserter(kept),
                 [](const InstalledApp& app) { return app.canUninstall(); });
    return kept;
}

QString uninstallTitle(const std::vector<InstalledApp>& apps)
{
    // Counts the apps that can go, not the apps passed in: three apps of which one is protected
    // give "Uninstall 2 Apps…".
    const std::size_t count = removableApps(apps).size();
    if (count < 2) return QString::fromUtf8("Uninstall\u2026");
    return QStringLiteral("Uninstall %1 Apps").arg(count) + QString::fromUtf8("\u2026");
}

bool allStageableStaged(const std::vector<InstalledApp>& apps, const ApplicationActions& actions)
{
    const std::vector<InstalledApp> stageable = stageableApps(apps);
    // The empty check is needed because all_of is true for an empty range, which would offer
    // "Remove from Collector" with nothing to remove. A missing isStaged callback counts as not
    // staged.
    return !stageable.empty() && std::all_of(stageable.begin(), stageable.end(), [&](const InstalledApp& app) {
        return actions.isStaged && actions.isStaged(app);
    });
}

std::vector<Entry> entries(const std::vector<InstalledApp>& apps, const ApplicationActions& actions)
{
    std::vector<Entry> list;
    // Binds one action to one app by value. An empty action is checked only at the click, so its
    // entry still shows and does nothing.
    const auto call = [](const ApplicationActions::AppAction& action, const InstalledApp& app) {
        return [action, app] {
            if (action) action(app);
        };
    };
    if (apps.size() == 1) {
        const InstalledApp& app = apps.front();
        list.push_back(item(QStringLiteral("Open"), "arrow.up.forward.app", call(actions.openApp, app)));
        list.push_back(item(QStringLiteral("Quick Look"), "eye", call(actions.quickLook, app)));
        list.push_back(item(QStringLiteral("Show Info"), "info.circle", call(actions.showInfo, app)));
        list.push_back(item(QStringLiteral("Show in Files"), "folder", call(actions.reveal, app)));
        list.push_back(item(QStringLiteral("Copy Path"), "doc.on.doc", call(actions.copyPath, app)));
        list.push_back(item(QStringLiteral("Ask Divo Zoruziv"), "sparkles", [ask = actions.nodeActions.askAdvisor, app] {
            if (ask) ask(app.asDiskNode());
        }));
        // Added only with the per-app entries, so a menu for several apps or none doesn't start
        // with a divider.
        list.push_back(divider());
    }

    // The lists below are judged again at the click.
    const std::vector<InstalledApp> quittable = quittableApps(apps, actions);
    // The quit entry and its divider are left out when nothing can be quit, whereas the Collector
    // and uninstall entries stay and are disabled.
    if (!quittable.empty()) {
        // A name may hold "&": shown as it stands, never as a mnemonic.
        const QString title = quittable.size() == 1
                                  ? withoutMnemonics(QStringLiteral("Quit ") + quoted(quittable.front().name))
                                  : QStringLiteral("Quit %1 Apps").arg(quittable.size());
        // Captures the whole list rather than quittable, so the number of apps quit can differ
        // from the one in the title.
        list.push_back(item(title, "xmark.circle", [apps, actions] {
            if (actions.quit) actions.quit(quittableApps(apps, actions));
        }));
        list.push_back(divider());
    }

    const std::vector<InstalledApp> stageable = stageableApps(apps);
    // A partly staged list still gets "Add to Collector": with two of three stageable apps staged,
    // the click passes all three to stage, so that callback also receives apps already staged.
    if (allStageableStaged(apps, actions)) {
        list.push_back(item(QStringLiteral("Remove from Collector"), "archivebox.fill", [apps, actions] {
            if (actions.unstage) actions.unstage(stageableApps(apps));
        }));
    } else {
        list.push_back(item(
            QStringLiteral("Add to Collector"), "archivebox",
            [apps, actions] {
                if (actions.stage) actions.stage(stageableApps(apps));
            },
            !stageable.empty()));
    }
    list.push_back(divider());
    // Title and enabled state both come from removableApps, so a plain "Uninstall…" stands for one
    // removable app when enabled and for none when disabled.
    list.push_back(item(
        uninstallTitle(apps), "trash",
        [apps, actions] {
            if (actions.uninstall) actions.uninstall(removableApps(apps));
        },
        !removableApps(apps).empty()));
    return list;
}

void populate(QMenu& menu, const std::vector<InstalledApp>& apps, const ApplicationActions& actions)
{
    NodeContextMenu::populate(menu, entries(apps, actions));
}

}  // namespace brackwyn::ApplicationContextMenu
