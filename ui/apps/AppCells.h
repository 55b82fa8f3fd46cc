#pragma once

// What the small views of an application row or card show, as values the
// table's and the grid's painters draw and the tests read: the size text
// (the size, a dash when unreadable, a spinner while measuring), the name
// cell's path line and accessibility text, the running badge and dot, the
// Collector checkbox and the trash button. Painting lives with the views;
// here are the decisions.

#include "model/InstalledApp.h"
#include "ui/apps/ApplicationActions.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <string>

class QFont;
class QPainter;

namespace brackwyn {

namespace AppSizeText {
enum class Form { size, dash, spinner };
struct Shown {
    Form form = Form::spinner;
    QString text;        // the size or the dash; empty for the spinner
    QString toolTip;     // only for the dash
    QString accessible;  // "Measuring" for the spinner, else the text
};
// A known size always wins, even for a path marked unmeasurable.
Shown shown(const InstalledApp& app, bool isUnmeasurable);
// Draws the size text in `rect` with `alignment`: the text in `font` and
// `color` (the dash in the tertiary colour), or a mini spinner turned by
// `phase` (0 to 1).
void paint(QPainter& painter, const QRectF& rect, const Shown& shown, Qt::Alignment alignment, const QFont& font,
           const QColor& color, double phase);
}  // namespace AppSizeText

namespace AppNameCell {
// The path with the real home folder shortened to "~" when it starts with
// that folder and "/"; otherwise whole. `home` nothing: the user database's.
QString displayPath(const InstalledApp& app, const std::optional<std::string>& home);
QString displayPath(const InstalledApp& app);
// Name; "Quitting" or "Running" when running; "can't be uninstalled" when
// protected; the path line; joined with ", ".
QString accessibilityText(const InstalledApp& app, bool isRunning, bool isQuitting,
                          const std::optional<std::string>& home);
}  // namespace AppNameCell

namespace RunningBadge {
QString text(bool isQuitting);
QString help(bool isQuitting);
}  // namespace RunningBadge

namespace RunningDot {
inline constexpr const char* help = "Open";
// An 8-point green dot with a dark ring, its centre at `centre`.
void paint(QPainter& painter, QPointF centre);
}  // namespace RunningDot

namespace AppStageCheckbox {
struct State {
    bool checked = false;
    bool enabled = false;
    QString help;
    QString accessibleName;  // "Add “name” to Collector"
};
State state(const InstalledApp& app, const ApplicationActions& actions);
}  // namespace AppStageCheckbox

namespace AppUninstallButton {
struct State {
    bool enabled = false;
    double opacity = 1;
    QString help;
    QString accessibleName;  // "Uninstall “name”…"
};
State state(const InstalledApp& app);
}  // namespace AppUninstallButton

// The system green of running marks.
QColor runningGreen();
// "can't be uninstalled" lock's label.
inline constexpr const char* lockAccessibleName = "Can't be uninstalled";

}  // namespace brackwyn
