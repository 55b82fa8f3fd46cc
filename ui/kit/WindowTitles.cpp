#include "ui/kit/WindowTitles.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace brackwyn::WindowTitles {

QString shownTitle(const QString& title)
{
    const QString name = QGuiApplication::applicationDisplayName();
    if (title.isEmpty()) return name;
    if (name.isEmpty() || title.endsWith(name)) return title;
    return title + QString::fromUtf8(" \u2014 ") + name;
}

int titleBarWidth(const QString& title)
{
    // Title bars use the desktop's own font; the application's, a little
    // larger than most, leaves room rather than too little.
    const QFontMetrics metrics(QApplication::font());
    return std::min(metrics.horizontalAdvance(shownTitle(title)) + frameAllowance, widest);
}

void fitTitle(QDialog& dialog)
{
    const int width = std::min(titleBarWidth(dialog.windowTitle()), dialog.maximumWidth());
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        // A message box lays itself out anew whenever a text is set, and
        // sizes itself when shown: the width goes in as a spacer of its
        // present layout, after the last text was set.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                          1, std::max(1, grid->columnCount()));
        return;
    }
    if (dialog.minimumWidth() < width) dialog.setMinimumWidth(width);
}

}  // namespace brackwyn::WindowTitles
