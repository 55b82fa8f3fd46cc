#pragma once

// The keys of the application's commands, in one place. The menu bar binds
// them to its actions; every text that names a key (a tooltip, a menu's
// key column, a hint in a row) takes the same sequence from here and writes
// it in this desktop's own key text, so a key changed here changes every
// place that names it, and no text names a key no action has.

#include <QKeySequence>
#include <QString>

namespace brackwyn::Shortcuts {

// The menu bar's commands.
QKeySequence scanFolder();
QKeySequence scanHome();
QKeySequence scanNow();
QKeySequence rescanEverything();
QKeySequence getInfo();
QKeySequence uninstall();
QKeySequence quickLook();
QKeySequence viewTreemap();
QKeySequence viewList();
QKeySequence viewSunburst();
QKeySequence toggleSidebar();
QKeySequence toggleInspector();
QKeySequence toggleCollector();
QKeySequence back();
QKeySequence forward();
QKeySequence enclosingFolder();
QKeySequence nextSearchScope();
QKeySequence applications();
QKeySequence settings();
QKeySequence quit();

// Keys a view handles itself: the charts preview the selected item with
// Space, the window opens the search with Ctrl+F, the Collector's review
// runs on Ctrl+Return, and the search reveals its selected result with
// Ctrl+Return while its field has the keyboard.
QKeySequence previewInChart();
QKeySequence findInWindow();
QKeySequence reviewAndPurge();
QKeySequence revealSearchResult();

// The sequence as this desktop writes it ("Ctrl+R").
QString text(const QKeySequence& keys);
// "<help> (<key>)".
QString withKey(const QString& help, const QKeySequence& keys);

}  // namespace brackwyn::Shortcuts
