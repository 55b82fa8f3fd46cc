#pragma once

// The four questions the owner of an item needs answered about the
// applications on this computer, as a record of function objects so that
// a fixed set can stand in for the live one. Any thread may ask; nothing is
// started, opened or run to answer.
//
// On this system an application identifier is a desktop file id without
// ".desktop" (a Flatpak's id is its own): it is installed when its desktop
// entry or its Flatpak folder exists, its display name is the entry's
// localized Name, and it runs when one of the person's processes runs in a
// scope the desktop named after it. An identifier read from a folder name
// is only ever looked up as a file name in the application folders.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn {

struct OwnerAppLookup {
    // Whether an application with that identifier runs now.
    std::function<bool(const std::string& identifier)> isRunning;
    // The display names of the running applications (those without a name
    // left out).
    std::function<std::vector<std::string>()> runningAppNames;
    // Where the installed application with that identifier is: its desktop
    // entry or its Flatpak folder; nothing when it is not installed.
    std::function<std::optional<std::string>(const std::string& identifier)> applicationPath;
    // The name an application found by applicationPath is shown by.
    std::function<std::optional<std::string>(const std::string& path)> displayName;

    // The running person's applications. The desktop entries and the
    // running processes are read at most once per record, when first asked.
    static OwnerAppLookup live();
    // Knows no application: nothing installed, nothing running.
    static OwnerAppLookup none();
};

}  // namespace brackwyn
