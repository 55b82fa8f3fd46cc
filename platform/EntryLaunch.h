#pragma once

// Starting an installed application, or the desktop's own opener, on files:
// the one road by which this application hands an item to another program.
//
// An application is started as its desktop entry says: over the session
// bus when it is D-Bus activatable (org.freedesktop.Application.Open), else
// by its Exec line expanded into argv (a terminal program inside
// x-terminal-emulator), never through a shell. Without a chosen
// application the desktop's opener gets the file's URI: xdg-open, else
// gio open. The opener is watched for a moment: when nothing on this
// computer opens the item it exits at once with an error, and that is a
// failure to show, not a success.

#include "platform/ApplicationCatalog.h"

#include <QDBusConnection>

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::EntryLaunch {

// The failure is a sentence to show.
using Result = std::expected<void, std::string>;

// Starts the application on the files (paths; none to just start it).
Result launch(const ApplicationCatalog::Item& item, const std::vector<std::string>& files, const QDBusConnection& bus);

// How long the opener is watched for its verdict. One that still runs then
// has started something (xdg-open waits for the program it starts).
inline constexpr std::chrono::milliseconds openerWatch{2000};

// The refusals of the desktop's opener: no opener installed, or one that
// found nothing to open the item with.
inline constexpr std::string_view noApplication =
    "No application is set up to open this item. Choose one with Open With.";
inline constexpr std::string_view noFileManager =
    "No file manager is set up on this computer to show folders. Install one, then try again.";

// Hands one path to the desktop's opener and waits up to `openerWatch` for
// its verdict; the failure is `refusal` when there is no opener or it
// opened nothing. Blocks: call it off the main thread.
Result openWithDesktopOpener(const std::string& path, std::string_view refusal = noApplication);

}  // namespace brackwyn::platform::EntryLaunch
