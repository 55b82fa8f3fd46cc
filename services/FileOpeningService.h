#pragma once

// Handing an item to the rest of the desktop: the applications that can
// open it (the default one marked), opening it with the default or a
// chosen application, showing it in the file manager (or, when it has
// vanished since the scan, its nearest existing folder), its icon name and
// a readable description of its type.
//
// FileOpeningService is a record of five operations, so that views receive
// fixed behaviour instead of a service object; `live()` binds them to this
// desktop: content types from the shared MIME database, applications from
// the desktop entries and mimeapps.list rules, the file manager over the
// session bus, and programs started as argv (platform/EntryLaunch).
//
// Nothing here raises or logs: a missing item falls back to its nearest
// existing folder or to the type its name suggests, and a refusal comes
// back as `failed` with a sentence to show.

#include "model/DiskNode.h"
#include "platform/AppRoots.h"
#include "platform/ApplicationCatalog.h"
#include "platform/MimeApps.h"

#include <QDBusConnection>
#include <QFuture>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeType;

namespace brackwyn {

// One application that can open an item.
struct OpeningApp {
    // The application's desktop entry file: it stands for the application
    // wherever one is named, and is its identity.
    std::string url;
    // The entry's name in the person's language.
    std::string name;
    // The application opens the item by default.
    bool isDefault = false;

    // The entry's icon: an icon-theme name or an absolute image path; empty
    // when it names none.
    std::string icon() const;

    friend bool operator==(const OpeningApp&, const OpeningApp&) = default;
    std::size_t hashValue() const;
};

// How an open or reveal settled.
struct FileOpeningOutcome {
    enum class Kind { revealedNearestFolder, failed, opened };
    Kind kind = Kind::opened;
    // revealedNearestFolder: the existing folder that was opened instead.
    std::string path;
    // failed: why, as a sentence to show.
    std::string message;

    static FileOpeningOutcome revealedNearestFolder(std::string path)
    {
        return {Kind::revealedNearestFolder, std::move(path), {}};
    }
    static FileOpeningOutcome failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    static FileOpeningOutcome opened() { return {Kind::opened, {}, {}}; }
    friend bool operator==(const FileOpeningOutcome&, const FileOpeningOutcome&) = default;
};

// Where the live operations look and whom they call; tests build their own.
struct FileOpeningEnvironment {
    // Loads the desktop entries (on every call: the service keeps no state).
    std::function<std::shared_ptr<const platform::ApplicationCatalog>()> catalog;
    platform::MimeApps::Places lists;
    platform::AppRoots::Layout layout;
    QDBusConnection bus = QDBusConnection::sessionBus();

    static FileOpeningEnvironment running();
};

struct FileOpeningService {
    // Each operation uses only the node's path, name and isDirectory.
    std::function<std::vector<OpeningApp>(const DiskNode&)> applications;
    // Runs on the shared background pool and never fails; attach a
    // continuation with then(context, ...) for the outcome.
    std::function<QFuture<FileOpeningOutcome>(const DiskNode&, const std::optional<OpeningApp>&)> open;
    // Blocks while the file manager or the desktop's opener answers: call
    // it off the main thread.
    std::function<FileOpeningOutcome(const DiskNode&)> reveal;
    // An icon-theme name for the item's type.
    std::function<std::string(const DiskNode&)> icon;
    std::function<std::optional<std::string>(const DiskNode&)> typeDescription;

    static FileOpeningService live();
    static FileOpeningService live(FileOpeningEnvironment environment);

    // The item's content type: judged by its contents for an existing
    // regular file, by its name otherwise (so a FIFO is never opened); a
    // folder is "inode/directory", a name without a known type
    // "inode/directory" or "application/octet-stream" by isDirectory.
    static QMimeType contentType(const DiskNode& node);
    // A type's description as it is shown ("Plain text document"); nothing
    // when the type has none.
    static std::optional<std::string> describe(const QMimeType& type);
    // The application that opens items of the type (or the types it derives
    // from) by default; nothing when none does.
    static std::optional<OpeningApp> defaultApplication(const QMimeType& type,
                                                        const platform::MimeApps::Resolver& resolver);

    // Shows an existing item selected in the file manager (else opens its
    // folder, and fails when no file manager opens it) and reports `opened`; for a missing item opens the nearest
    // existing folder above it, "/" at the latest, and reports
    // `revealedNearestFolder`. A path that is empty or not absolute names
    // no place: nothing is opened and the outcome is `failed`.
    static FileOpeningOutcome revealNearestFolder(const DiskNode& node);
    static FileOpeningOutcome revealNearestFolder(const DiskNode& node, const FileOpeningEnvironment& environment);
    // What Show in Files shows an item with on this computer: the file
    // manager on the session bus, else the application that opens folders
    // (the one its folder is opened with). Nothing when neither is there:
    // Show in Files then says that no file manager is set up. Asks the bus:
    // call it off the main thread.
    struct FolderViewer {
        bool overBus = false;
        std::string name;  // the application's, when not over the bus
        friend bool operator==(const FolderViewer&, const FolderViewer&) = default;
    };
    static std::optional<FolderViewer> folderViewer(const FileOpeningEnvironment& environment);
    // Shows the Trash in the file manager: its Trash location over the bus,
    // else "gio open trash:///", else `filesFolder` (the Trash's `files`
    // folder) opened as a folder. A failure says why nothing was shown.
    // Waits for the opener's verdict: call it off the main thread.
    static FileOpeningOutcome revealTrash(const std::optional<std::string>& filesFolder,
                                          const FileOpeningEnvironment& environment);
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::OpeningApp> {
    std::size_t operator()(const brackwyn::OpeningApp& app) const noexcept { return app.hashValue(); }
};
