/*
 * Turns a catalog item or a bare path into a running program, and every failure it detects into
 * one sentence to show. launch() tries D-Bus activation first where the entry offers it and falls
 * through to the Exec line when that does not succeed; openWithDesktopOpener() picks an opener and
 * judges it by how it ends. Neither keeps state between calls.
 */
#include "platform/EntryLaunch.h"

#include "platform/DesktopBus.h"
#include "platform/FileUri.h"
#include "platform/Launch.h"

#include <cerrno>

namespace brackwyn::platform::EntryLaunch {

namespace {

// D-Bus activation may have to start the program first.
constexpr int activationTimeoutMs = 10000;

constexpr const char* invalidCommand = "The application's launch command is not valid. Choose another application.";
constexpr const char* noTerminal =
    "No terminal is installed to run this application in. Install one, or choose another application.";

std::string startFailure(const PosixError& error)
{
    if (error.code == ENOENT) return "The application could not be found. Choose another application.";
    return "The application could not be started (" + error.description() + "). Choose another application.";
}

// The id of an entry is its file name, while D-Bus wants the bare name:
// "org.example.Viewer.desktop" gives "org.example.Viewer". An id without the suffix passes
// unchanged.
std::string withoutDesktopSuffix(const std::string& id)
{
    constexpr std::string_view suffix = ".desktop";
    return id.ends_with(suffix) ? id.substr(0, id.size() - suffix.size()) : id;
}

}  // namespace

Result launch(const ApplicationCatalog::Item& item, const std::vector<std::string>& files, const QDBusConnection& bus)
{
    const DesktopEntry::Entry& entry = item.entry;
    if (entry.dbusActivatable) {
        const std::string appId = withoutDesktopSuffix(item.id);
        std::vector<std::string> uris;
        for (const std::string& file : files) uris.push_back(FileUri::fromPath(file));
        const bool started = uris.empty() ? DesktopBus::activate(bus, appId, activationTimeoutMs)
                                          : DesktopBus::open(bus, appId, uris, activationTimeoutMs);
        if (started) return {};
        // Entries that can be activated usually keep an Exec line as well.
    }
    // Reached both by entries that are not D-Bus activatable and by those whose activation failed,
    // so an entry with no Exec line ends here.
    if (!entry.exec) return std::unexpected(std::string(invalidCommand));
    std::optional<std::vector<std::string>> argv =
        DesktopEntry::expandExec(*entry.exec, {files, entry.icon, entry.name, item.path});
    if (!argv) return std::unexpected(std::string(invalidCommand));
    if (entry.terminal) {
        // Debian's terminal alternative takes the program after "-e".
        if (!Launch::findProgram("x-terminal-emulator"))
            return std::unexpected(std::string(noTerminal));
        // Goes in front of the expanded command: {"htop"} becomes {"x-terminal-emulator", "-e",
        // "htop"}.
        argv->insert(argv->begin(), {"x-terminal-emulator", "-e"});
    }
    std::optional<std::string> workingDirectory;
    // An empty directory in the entry counts as none given.
    if (entry.workingDirectory && !entry.workingDirectory->empty()) workingDirectory = entry.workingDirectory;
    if (const auto started = Launch::detached(*argv, workingDirectory); !started)
        return std::unexpected(startFailure(started.error()));
    return {};
}

Result openWithDesktopOpener(const std::string& path, std::string_view refusal)
{
    const std::string uri = FileUri::fromPath(path);
    std::vector<std::string> argv;
    if (Launch::findProgram("xdg-open")) argv = {"xdg-open", uri};
    else if (Launch::findProgram("gio")) argv = {"gio", "open", uri};
    else return std::unexpected(std::string(refusal));
    // An opener that cannot be started is reported with its own error; one that ran and failed
    // gives the caller's refusal.
    const auto run = Launch::watched(argv, openerWatch);
    if (!run) return std::unexpected(startFailure(run.error()));
    // Its own message went to the log; the person reads what it means.
    if (run->failed()) return std::unexpected(std::string(refusal));
    return {};
}

}  // namespace brackwyn::platform::EntryLaunch
