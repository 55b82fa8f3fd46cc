/*
 * Turns an application's state into the texts, flags and tooltips its row or card shows, and
 * paints the two marks that need drawing by hand. The deciding functions return plain values and
 * touch no widget, so a painter calls them first and draws from the answer. For the size text,
 * shown picks the form and paint branches on that form alone. Spinner pictures and size layouts
 * are cached across repaints; the rest is worked out anew on each call.
 */
#include "ui/apps/AppCells.h"

#include "config/Formatting.h"
#include "platform/System.h"
#include "ui/kit/Text.h"
#include "ui/kit/TextCache.h"
#include "ui/kit/ThemeColors.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStringList>

#include <cmath>
#include <numbers>

namespace brackwyn {

namespace {

QString quoted(const std::string& name)
{
    return QString::fromUtf8("\u201C") + displayText(name) + QString::fromUtf8("\u201D");
}

}  // namespace

QColor runningGreen() { return ThemeColors::success(); }

// --- size text --------------------------------------------------------------------

AppSizeText::Shown AppSizeText::shown(const InstalledApp& app, bool isUnmeasurable)
{
    Shown s;
    // Tests whether a size exists, not whether it is positive: a measured zero still shows as a
    // size. The spinner is what remains when there is neither a size nor a failure, and it leaves
    // the text empty.
    if (app.size) {
        s.form = Form::size;
        s.text = QString::fromStdString(ByteFormatter::format(*app.size));
        s.accessible = s.text;
    } else if (isUnmeasurable) {
        s.form = Form::dash;
        s.text = QString::fromUtf8("\u2014");
        s.toolTip = QStringLiteral("Brackwyn couldn't read this app's contents.");
        s.accessible = s.text;
    } else {
        s.form = Form::spinner;
        s.accessible = QStringLiteral("Measuring");
    }
    return s;
}

void AppSizeText::paint(QPainter& painter, const QRectF& rect, const Shown& shown, Qt::Alignment alignment,
                        const QFont& font, const QColor& color, double phase)
{
    painter.save();
    if (shown.form == Form::spinner) {
        // The mini control size: a 10-point ring with a turning arc.
        constexpr double side = 10;
        double x = rect.left();
        // QRectF's right edge is left plus width, so no one-pixel correction is needed here. With
        // neither flag set the ring stays at the left.
        if (alignment.testFlag(Qt::AlignRight)) x = rect.right() - side;
        if (alignment.testFlag(Qt::AlignHCenter)) x = rect.center().x() - side / 2;
        const QRectF ring(x, rect.center().y() - side / 2, side, side);
        // Each turn of the arc is drawn once and copied: every measuring
        // row of a list repaints it at each step.
        const int start = static_cast<int>(-phase * 360 * 16);
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        // The key holds everything that changes the picture: arc start, colour with its alpha, and
        // pixel ratio. A new input to the drawing must join it, or stale pictures would be reused.
        const QString key =
            QStringLiteral("brackwyn.sizeSpinner:%1:%2:%3").arg(start).arg(color.rgba(), 0, 16).arg(ratio);
        QPixmap turn;
        if (!QPixmapCache::find(key, &turn)) {
            // Sized in device pixels: at ratio 2 the 10-point ring gets 20 by 20 pixels. Setting
            // the ratio next lets the drawing below keep using points.
            turn = QPixmap(QSize(side, side) * ratio);
            turn.setDevicePixelRatio(ratio);
            turn.fill(Qt::transparent);
            QPainter ringPainter(&turn);
            ringPainter.setRenderHint(QPainter::Antialiasing);
            // Inset by half the 1.5 pen, so the stroke reaches the picture's edge without being
            // cut off.
            const QRectF local(0.75, 0.75, side - 1.5, side - 1.5);
            ringPainter.setPen(QPen(ThemeColors::withOpacity(color, 0.25), 1.5));
            ringPainter.drawEllipse(local);
            ringPainter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts in sixteenths of a degree, positive being counter-clockwise. Phase 0.25
            // gives a start of -1440, a quarter turn clockwise from three o'clock; the arc spans
            // 100 degrees.
            ringPainter.drawArc(local, start, 100 * 16);
            ringPainter.end();
            QPixmapCache::insert(key, turn);
        }
        // Rounded because a copied picture blurs when it lands between pixels.
        painter.drawPixmap(QPointF(std::round(ring.left()), std::round(ring.top())), turn);
    } else {
        painter.setPen(shown.form == Form::dash ? ThemeColors::textTertiary() : color);
        if (shown.form == Form::size) {
            // Sizes repeat on every repaint of a list: their layouts are kept.
            static TextCache& sizes = *new TextCache;  // never destroyed: no font may outlive the application
            painter.setFont(monospacedFont(font));
            sizes.draw(painter, rect, (alignment | Qt::AlignVCenter).toInt(), shown.text);
        } else {
            painter.setFont(font);
            painter.drawText(rect, (alignment | Qt::AlignVCenter).toInt(), shown.text);
        }
    }
    painter.restore();
}

// --- name cell --------------------------------------------------------------------

QString AppNameCell::displayPath(const InstalledApp& app, const std::optional<std::string>& home)
{
    // The slash test keeps a sibling folder out: with home "/home/u", "/home/u/a" becomes "~/a",
    // but "/home/user/a" stays whole. The length test comes first, so the index is in range, and
    // it also leaves the home folder itself unshortened.
    if (home && !home->empty() && app.path.size() > home->size() + 1 && app.path.starts_with(*home) &&
        app.path[home->size()] == '/')
        return QStringLiteral("~") + displayText(std::string_view(app.path).substr(home->size()));
    return displayText(app.path);
}

QString AppNameCell::displayPath(const InstalledApp& app) { return displayPath(app, platform::userDatabaseHomePath()); }

QString AppNameCell::accessibilityText(const InstalledApp& app, bool isRunning, bool isQuitting,
                                       const std::optional<std::string>& home)
{
    QStringList parts{displayText(app.name)};
    // Quitting counts only as a stage of running: with isRunning false, isQuitting adds nothing.
    if (isRunning) parts << (isQuitting ? QStringLiteral("Quitting") : QStringLiteral("Running"));
    if (!app.canUninstall()) parts << QStringLiteral("can't be uninstalled");
    if (app.isLeftBehindLauncher) parts << QStringLiteral("a launcher whose program is gone");
    parts << displayPath(app, home);
    return parts.join(QStringLiteral(", "));
}

// --- running marks ------------------------------------------------------------------

QString RunningBadge::text(bool isQuitting)
{
    return isQuitting ? QString::fromUtf8("Quitting\u2026") : QStringLiteral("Running");
}

QString RunningBadge::help(bool isQuitting)
{
    return isQuitting ? QStringLiteral("Waiting for it to quit")
                      : QStringLiteral("Open now. It must be quit before it can be uninstalled.");
}

void RunningDot::paint(QPainter& painter, QPointF centre)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(centre.x() - 4, centre.y() - 4, 8, 8);
    painter.setPen(Qt::NoPen);
    painter.setBrush(runningGreen());
    painter.drawEllipse(dot);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.35), 1));
    // Moved in by half the one-point pen, so the ring stays inside the dot: around a centre at 10
    // the fill spans 6 to 14 and the ring's line runs from 6.5 to 13.5.
    painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

// --- Collector checkbox and trash button ----------------------------------------------

AppStageCheckbox::State AppStageCheckbox::state(const InstalledApp& app, const ApplicationActions& actions)
{
    State s;
    // An unset isStaged reads as not staged; calling an empty std::function would throw.
    s.checked = actions.isStaged && actions.isStaged(app);
    // Independent of checked: a staged app whose size is not known shows a ticked box that cannot
    // be clicked.
    s.enabled = app.size.has_value() && app.canUninstall();
    if (const std::optional<std::string> reason = app.stageBlockReason())
        s.help = QString::fromStdString(*reason);
    else
        s.help = s.checked ? QStringLiteral("Remove from Collector") : QStringLiteral("Add to Collector");
    // Stays the same when checked, unlike the help text, which switches to removal.
    s.accessibleName = QStringLiteral("Add ") + quoted(app.name) + QStringLiteral(" to Collector");
    return s;
}

AppUninstallButton::State AppUninstallButton::state(const InstalledApp& app)
{
    State s;
    s.enabled = app.canUninstall();
    s.opacity = s.enabled ? 1 : 0.3;
    s.accessibleName = QStringLiteral("Uninstall ") + quoted(app.name) + QString::fromUtf8("\u2026");
    // The fallback copies accessibleName, so that must be filled in before this point.
    if (const std::optional<std::string> reason = app.removalBlockReason())
        s.help = QString::fromStdString(*reason);
    else
        s.help = s.accessibleName;
    return s;
}

}  // namespace brackwyn
