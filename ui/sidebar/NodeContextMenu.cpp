#include "ui/sidebar/NodeContextMenu.h"

#include "model/RunningAppHold.h"
#include "platform/AppRoots.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/Shortcuts.h"

#include <QMenu>

namespace brackwyn::NodeContextMenu {

namespace {

Entry button(std::string_view title, std::string_view symbol, const NodeActions::Action& action,
             const DiskNode& node, bool enabled = true, QKeySequence shortcut = {})
{
    Entry entry;
    entry.title = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    entry.symbol = symbol;
    entry.isEnabled = enabled && static_cast<bool>(action);
    entry.shortcut = std::move(shortcut);
    if (action) entry.trigger = [action, node] { action(node); };
    return entry;
}

Entry divider()
{
    Entry entry;
    entry.isDivider = true;
    return entry;
}

}  // namespace

bool isApplication(const DiskNode& node)
{
    using Kind = platform::AppRoots::Kind;
    const std::optional<Kind> kind = platform::AppRoots::pathKind(node.path());
    if (!kind) return false;
    // The path says what it would be; the node says whether it is a folder.
    switch (*kind) {
    case Kind::appFolder:
    case Kind::flatpak:
    case Kind::snap: return node.isDirectory();
    case Kind::appImage:
    case Kind::desktopEntry: return !node.isDirectory();
    case Kind::standalone: return true;
    }
    return false;
}

std::vector<Entry> entries(const DiskNode& node, const NodeActions& actions)
{
    std::vector<Entry> list;
    if (node.id() == "::hidden") {
        list.push_back(button("What's in Hidden Space…", "questionmark.circle", actions.explain, node));
        return list;
    }
    if (RunningAppHold::isSyntheticByIdOrName(node)) {
        list.push_back(button("Show These Items…", "list.bullet", actions.explain, node));
        return list;
    }
    if (node.isBrowsableFolder()) list.push_back(button("Open", "arrow.down.right.circle", actions.open, node));
    // Each key shown is the one that does the same to the selected item:
    // the charts' Space, the menu bar's Get Info. Showing in Files and
    // moving to the Trash have no key of their own.
    list.push_back(button("Quick Look", "eye", actions.quickLook, node, true, Shortcuts::previewInChart()));
    list.push_back(button("Show Info", "info.circle", actions.showInfo, node, true, Shortcuts::getInfo()));
    list.push_back(button("Show in Files", "folder", actions.reveal, node));
    list.push_back(button("Copy Path", "doc.on.doc", actions.copyPath, node));
    list.push_back(divider());
    if (node.isDirectory()) {
        // Shown while a scan runs (the window leaves `rescan` out then), greyed.
        list.push_back(button("Rescan This Folder", "arrow.clockwise", actions.rescan, node));
    }
    list.push_back(button("Add to Collector", "archivebox", actions.stage, node, !node.isSIPProtected()));
    if (isApplication(node)) {
        // An application is removed by uninstalling it, or not at all.
        if (actions.uninstall && actions.canUninstall && actions.canUninstall(node))
            list.push_back(button("Uninstall…", "trash", actions.uninstall, node));
    } else if (actions.moveToTrash) {
        list.push_back(button("Move to Trash…", "trash", actions.moveToTrash, node, !node.isSIPProtected()));
    }
    list.push_back(divider());
    list.push_back(button("Ask Divo Zoruziv", "sparkles", actions.askAdvisor, node));
    return list;
}

void populate(QMenu& menu, const DiskNode& node, const NodeActions& actions)
{
    populate(menu, entries(node, actions));
}

void populate(QMenu& menu, std::vector<Entry> entries)
{
    menu.clear();
    for (Entry& entry : entries) {
        if (entry.isDivider) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(Symbols::icon(entry.symbol), entry.title);
        action->setEnabled(entry.isEnabled);
        if (!entry.shortcut.isEmpty()) {
            // Shown beside the entry only: the menu bar owns the keys, so the
            // shortcut must not fire from here.
            action->setShortcut(entry.shortcut);
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        action->setData(QString::fromUtf8(entry.symbol.data(), static_cast<qsizetype>(entry.symbol.size())));
        if (entry.trigger) QObject::connect(action, &QAction::triggered, &menu, std::move(entry.trigger));
    }
}

}  // namespace brackwyn::NodeContextMenu
