#pragma once

// Starting an installed application, or the desktop's own opener, on files:
// the one road by which this application hands an item to another program.
//
// An application is started as its desktop entry says: over the session
// bus when it is D-Bus activatable (org.freedesktop.Application.Open), else
// by its Exec line expanded into argv (a terminal program inside
// x-terminal-emulator), never through a shell. Without a chosen
// application the desktop's opener gets the file's URI: xdg-open, else
// gio open.

#include "platform/ApplicationCatalog.h"

#include <QDBusConnection>

#include <expected>
#include <string>
#include <vector>

namespace brackwyn::platform::EntryLaunch {

// The failure is a sentence to show.
using Result = std::expected<void, std::string>;

// Starts the application on the files (paths; none to just start it).
Result launch(const ApplicationCatalog::Item& item, const std::vector<std::string>& files, const QDBusConnection& bus);

// Hands one path to the desktop's opener.
Result openWithDesktopOpener(const std::string& path);

}  // namespace brackwyn::platform::EntryLaunch
