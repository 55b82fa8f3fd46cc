#pragma once

// The desktop's services on the session bus that this application calls:
// the file manager (org.freedesktop.FileManager1) to show items and
// folders, and running applications that offer org.freedesktop.Application
// (with GLib's org.gtk.Actions) to open files, come to the front or quit.
//
// Every call waits at most its time-out and answers false when nobody
// answers or the answer is an error. The bus is a parameter, so tests talk
// to a bus of their own.

#include <QDBusConnection>

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::DesktopBus {

inline constexpr int defaultTimeoutMs = 3000;

// ShowItems: the file manager opens the items' folders with the items
// selected. `uris` are file URIs.
bool showItems(const QDBusConnection& bus, const std::vector<std::string>& uris, int timeoutMs = defaultTimeoutMs);
// ShowFolders: the file manager opens the folders themselves.
bool showFolders(const QDBusConnection& bus, const std::vector<std::string>& uris, int timeoutMs = defaultTimeoutMs);
// Whether a file manager answers ShowItems on the bus: one owns its name
// now, or the bus would start one that offers it.
bool hasFileManager(const QDBusConnection& bus, int timeoutMs = defaultTimeoutMs);

// Whether an application id ("org.gnome.TextEditor") is also a well-formed
// bus name (at least two elements, letters, digits, "_" and "-"; no element
// starting with a digit).
bool isApplicationBusName(std::string_view appId);
// The object path of an application id: "/org/gnome/TextEditor", "-"
// turned into "_".
std::string applicationObjectPath(std::string_view appId);

// The process that owns a bus name now; nothing when none does.
std::optional<pid_t> ownerProcess(const QDBusConnection& bus, std::string_view name,
                                  int timeoutMs = defaultTimeoutMs);

// org.freedesktop.Application.Activate, Open (with file URIs) and
// ActivateAction (without a parameter).
bool activate(const QDBusConnection& bus, std::string_view appId, int timeoutMs = defaultTimeoutMs);
bool open(const QDBusConnection& bus, std::string_view appId, const std::vector<std::string>& uris,
          int timeoutMs = defaultTimeoutMs);
bool activateAction(const QDBusConnection& bus, std::string_view appId, std::string_view action,
                    int timeoutMs = defaultTimeoutMs);
// Whether the application lists the action (org.gtk.Actions.List).
bool offersAction(const QDBusConnection& bus, std::string_view appId, std::string_view action,
                  int timeoutMs = defaultTimeoutMs);

}  // namespace brackwyn::platform::DesktopBus
