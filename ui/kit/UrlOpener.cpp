/*
 * Passes links to Qt's desktop services and text to the application's clipboard, both of which
 * need a running QGuiApplication.
 */
#include "ui/kit/UrlOpener.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace brackwyn {

void openWithDesktop(const QUrl& url) { QDesktopServices::openUrl(url); }

void copyToClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

}  // namespace brackwyn
