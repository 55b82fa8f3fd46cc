/*
 * Each function builds its key sequence anew from constants, so nothing is stored and a key cannot
 * be changed at run time. The two functions at the end turn a sequence into display text for
 * labels and tooltips.
 */
#include "ui/kit/Shortcuts.h"

namespace brackwyn::Shortcuts {

QKeySequence scanFolder() { return QKeySequence(Qt::CTRL | Qt::Key_O); }
QKeySequence scanHome() { return QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_H); }
QKeySequence scanNow() { return QKeySequence(Qt::CTRL | Qt::Key_R); }
QKeySequence rescanEverything() { return QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R); }
QKeySequence getInfo() { return QKeySequence(Qt::CTRL | Qt::Key_I); }
QKeySequence uninstall() { return QKeySequence(Qt::CTRL | Qt::Key_Backspace); }
QKeySequence quickLook() { return QKeySequence(Qt::CTRL | Qt::Key_Y); }
QKeySequence viewTreemap() { return QKeySequence(Qt::CTRL | Qt::Key_1); }
QKeySequence viewList() { return QKeySequence(Qt::CTRL | Qt::Key_2); }
QKeySequence viewSunburst() { return QKeySequence(Qt::CTRL | Qt::Key_3); }
QKeySequence toggleSidebar() { return QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_S); }
QKeySequence toggleInspector() { return QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_I); }
QKeySequence toggleCollector() { return QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_C); }
QKeySequence back() { return QKeySequence(Qt::CTRL | Qt::Key_BracketLeft); }
QKeySequence forward() { return QKeySequence(Qt::CTRL | Qt::Key_BracketRight); }
QKeySequence enclosingFolder() { return QKeySequence(Qt::CTRL | Qt::Key_Up); }
QKeySequence nextSearchScope() { return QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S); }
QKeySequence applications() { return QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_A); }
QKeySequence settings() { return QKeySequence(Qt::CTRL | Qt::Key_Comma); }
QKeySequence quit() { return QKeySequence(Qt::CTRL | Qt::Key_Q); }

QKeySequence previewInChart() { return QKeySequence(Qt::Key_Space); }
QKeySequence findInWindow() { return QKeySequence(Qt::CTRL | Qt::Key_F); }
QKeySequence reviewAndPurge() { return QKeySequence(Qt::CTRL | Qt::Key_Return); }
// The same sequence as reviewAndPurge(). Qt runs neither of two shortcuts that are active at once
// on the same keys, so the two need separate focus or contexts.
QKeySequence revealSearchResult() { return QKeySequence(Qt::CTRL | Qt::Key_Return); }

// NativeText is localised and follows the platform, so it suits display, not storage or
// comparison.
QString text(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }

// "Scan again" with scanNow() becomes "Scan again (Ctrl+R)"; an empty sequence would leave empty
// brackets.
QString withKey(const QString& help, const QKeySequence& keys)
{
    return help + QStringLiteral(" (") + text(keys) + QLatin1Char(')');
}

}  // namespace brackwyn::Shortcuts
