#pragma once

// The context menu of one item, attached by the charts and the list to
// every item they draw. Its content is chosen from the node and the actions
// when the menu is built: the hidden-space item and other synthetic items
// get one entry that explains them; every other item gets the open, look,
// reveal, copy, rescan, collect, remove and ask entries that apply to it.
// Shortcuts are shown beside the entries only: the menu bar owns the keys.

#include "model/DiskNode.h"
#include "ui/nodes/NodeActions.h"

#include <QKeySequence>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QMenu;

namespace brackwyn::NodeContextMenu {

struct Entry {
    bool isDivider = false;
    // The title, in this system's words.
    QString title;
    std::string_view symbol;
    bool isEnabled = true;
    QKeySequence shortcut;
    // Calls the behaviour with the node captured when the menu was built.
    std::function<void()> trigger;
};

// The entries for `node`, top to bottom.
std::vector<Entry> entries(const DiskNode& node, const NodeActions& actions);

// Whether the node stands for an installed application (the platform's
// one application predicate over its path; "*.app" folders among them).
bool isApplication(const DiskNode& node);

// Clears `menu` and fills it with the entries.
void populate(QMenu& menu, const DiskNode& node, const NodeActions& actions);
// Clears `menu` and fills it with `entries` (any menu built of entries).
void populate(QMenu& menu, std::vector<Entry> entries);

}  // namespace brackwyn::NodeContextMenu
