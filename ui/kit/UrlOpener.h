#pragma once

// Handing a web page or mail link to the desktop (the default browser or
// mail program), and text to the clipboard. Views take the opener as a function so that tests see
// what would have been opened; the desktop's own opener is started with
// the URL as one argument, never through a shell.

#include <QUrl>

#include <functional>

namespace brackwyn {

using UrlOpener = std::function<void(const QUrl&)>;

// Opens with the desktop's opener; a failure is dropped without a message.
void openWithDesktop(const QUrl& url);

// Replaces whatever the clipboard holds with plain text.
void copyToClipboard(const QString& text);

}  // namespace brackwyn
