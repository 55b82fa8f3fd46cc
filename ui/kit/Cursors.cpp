/*
 * Each call goes straight to Qt's override stack and no state is kept here, so callers track their
 * own hover, as ExternalLink does with hovered_.
 */
#include "ui/kit/Cursors.h"

#include <QCursor>
#include <QGuiApplication>

namespace brackwyn::Cursors {

void setResizeCursor(bool inside, bool leftRight)
{
    if (inside) QGuiApplication::setOverrideCursor(QCursor(leftRight ? Qt::SizeHorCursor : Qt::SizeVerCursor));
    else QGuiApplication::restoreOverrideCursor();
}

void setPointingHandCursor(bool inside)
{
    if (inside) QGuiApplication::setOverrideCursor(QCursor(Qt::PointingHandCursor));
    else QGuiApplication::restoreOverrideCursor();
}

}  // namespace brackwyn::Cursors
