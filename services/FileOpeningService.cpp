/*
 * Finds the application for a disk item, starts it, and shows the nearest folder when the item is
 * gone. The item's content type is widened to a chain of types, the resolver turns that chain into
 * desktop ids, and the catalog turns an id into an entry that can be launched. Each step that can
 * fail hands back a result with text for the person. At the end, one shared environment is bound
 * into the callbacks of the service; only opening is moved to the background pool, the other
 * callbacks work on the caller's thread.
 */
#include "services/FileOpeningService.h"

#include "model/Hasher.h"
#include "platform/Background.h"
#include "platform/DesktopBus.h"
#include "platform/EntryLaunch.h"
#include "platform/FileUri.h"
#include "platform/Launch.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/UniqueFd.h"

#include <QCollator>
#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

namespace brackwyn {

namespace {

using platform::ApplicationCatalog;
using platform::EntryLaunch::Result;

// Node names are raw file-system bytes, so they go through Qt's file-name decoding. The length is
// passed because a string_view need not end in a null byte.
QString decoded(std::string_view bytes)
{
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Only absolute paths name a place: a synthetic node's "::hidden" or a
// relative path is never looked up against the current folder.
using platform::PathText::isAbsolute;

// A link whose target is gone counts as missing here, whereas entryExists still finds the link
// itself. Opening needs the target; showing an item in its folder needs only the entry.
bool existsFollowing(const std::string& path)
{
    struct stat st {};
    return isAbsolute(path) && ::stat(path.c_str(), &st) == 0;
}

bool entryExists(const std::string& path)
{
    struct stat st {};
    return isAbsolute(path) && ::lstat(path.c_str(), &st) == 0;
}

// The type a name suggests, or the fallback for the node's kind.
QMimeType typeByName(const QMimeDatabase& database, const DiskNode& node)
{
    // An empty list means that no name pattern matched, which is when the node's kind decides. A
    // missing "notes.txt" is thus still typed by its suffix.
    const QList<QMimeType> byName = database.mimeTypesForFileName(decoded(node.name()));
    if (!byName.isEmpty()) return byName.front();
    return database.mimeTypeForName(node.isDirectory() ? QStringLiteral("inode/directory")
                                                       : QStringLiteral("application/octet-stream"));
}

// The most specific type first, then the types it derives from.
std::vector<std::string> typeChain(const QMimeType& type)
{
    // The ancestors let an application that lists only text/plain be found for a more specific
    // text type.
    std::vector<std::string> types{type.name().toStdString()};
    for (const QString& ancestor : type.allAncestors()) types.push_back(ancestor.toStdString());
    return types;
}

std::string withoutDesktopSuffix(const std::string& id)
{
    constexpr std::string_view suffix = ".desktop";
    // Turns "org.example.Viewer.desktop" into "org.example.Viewer"; an id without the suffix is
    // returned as it is.
    return id.ends_with(suffix) ? id.substr(0, id.size() - suffix.size()) : id;
}

// The application that opens the item by default, with the catalog that
// holds it; nothing when none does.
std::optional<std::pair<std::shared_ptr<const platform::ApplicationCatalog>, const ApplicationCatalog::Item*>>
defaultItemFor(const DiskNode& node, const FileOpeningEnvironment& environment)
{
    const auto catalog = environment.catalog();
    const platform::MimeApps::Resolver resolver(platform::MimeApps::load(environment.lists), catalog);
    const std::optional<std::string> id = resolver.defaultApplication(typeChain(FileOpeningService::contentType(node)));
    if (!id) return std::nullopt;
    const ApplicationCatalog::Item* item = catalog->byId(*id);
    if (!item) return std::nullopt;
    // The item pointer refers into the catalog, and the next call of environment.catalog() may
    // give another one. Callers must hold the pair for as long as they use the pointer.
    return std::pair{catalog, item};
}

DiskNode folderNode(const std::string& folder)
{
    // The directory flag gives the folder its fallback type and picks the "no file manager"
    // failure in openWithDefault.
    return DiskNode::item(folder, platform::PathText::lastPathComponent(folder)).setIsDirectory(true);
}

// Opens one existing item the way the desktop would on a double click: its
// type's default application, else the desktop's opener.
Result openWithDefault(const std::string& path, const DiskNode& node, const FileOpeningEnvironment& environment)
{
    // A default application that fails to start ends the attempt with its own error; the desktop's
    // opener is tried only when no default was found.
    if (const auto found = defaultItemFor(node, environment))
        return platform::EntryLaunch::launch(*found->second, {path}, environment.bus);
    // A folder that nothing opens means there is no file manager to show it.
    return platform::EntryLaunch::openWithDesktopOpener(path, node.isDirectory() ? platform::EntryLaunch::noFileManager
                                                                                 : platform::EntryLaunch::noApplication);
}

Result openFolder(const std::string& folder, const FileOpeningEnvironment& environment)
{
    return openWithDefault(folder, folderNode(folder), environment);
}

// Gathers the choices in the resolver's order, drops repeated names, then sorts them for display.
// An item that no longer exists still gets a list, because contentType falls back to its name.
std::vector<OpeningApp> applicationsFor(const DiskNode& node, const FileOpeningEnvironment& environment)
{
    const std::string path(node.path());
    const bool exists = existsFollowing(path);
    // An application is not opened with another one.
    const bool isApp = exists ? platform::AppRoots::isAppRoot(path, environment.layout)
                              : platform::AppRoots::isAppRootPath(path, environment.layout);
    if (isApp) return {};

    const auto catalog = environment.catalog();
    const platform::MimeApps::Resolver resolver(platform::MimeApps::load(environment.lists), catalog);
    const std::vector<std::string> types = typeChain(FileOpeningService::contentType(node));
    const std::optional<std::string> defaultId = resolver.defaultApplication(types);

    std::vector<OpeningApp> apps;
    std::unordered_set<std::string> names;
    for (const std::string& id : resolver.applications(types)) {
        const ApplicationCatalog::Item* item = catalog->byId(id);
        if (!item) continue;
        std::string name = item->entry.name.empty() ? withoutDesktopSuffix(id) : item->entry.name;
        // Of several entries with one display name the first in the resolver's order stays. The
        // set copies the name, so it can still be moved into the list below.
        if (!names.insert(name).second) continue;
        // Without a default application the empty optional equals no id, and no choice is marked.
        apps.push_back({item->path, std::move(name), defaultId == id});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The default leads and the rest follow by name without regard to case: beta, Alpha and
    // Viewer, with Viewer the default, become Viewer, Alpha, beta. The set above tells "viewer"
    // from "Viewer", so both can be here; the stable sort keeps such equals in the resolver's
    // order.
    std::stable_sort(apps.begin(), apps.end(), [&collator](const OpeningApp& a, const OpeningApp& b) {
        if (a.isDefault != b.isDefault) return a.isDefault;
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return apps;
}

FileOpeningOutcome openNode(const DiskNode& node, const std::optional<OpeningApp>& app,
                            const FileOpeningEnvironment& environment)
{
    const std::string path(node.path());
    // For a missing item the chosen application is ignored and a folder is shown instead. A broken
    // link also lands here, and the reveal then shows the link itself, since it checks with lstat.
    if (!existsFollowing(path)) return FileOpeningService::revealNearestFolder(node, environment);
    Result result;
    if (!app) {
        result = openWithDefault(path, node, environment);
    } else {
        // The application is named by its entry; it is read again, so the
        // Exec line run is the one on disk now.
        const auto catalog = environment.catalog();
        const auto found = std::find_if(catalog->items().begin(), catalog->items().end(),
                                        [&](const ApplicationCatalog::Item& item) { return item.path == app->url; });
        // A list shown earlier can outlive the entry it names. The choice then fails with a
        // message and is not silently replaced by the default application.
        if (found == catalog->items().end())
            return FileOpeningOutcome::failed("The application is no longer installed. Choose another application.");
        result = platform::EntryLaunch::launch(*found, {path}, environment.bus);
    }
    return result ? FileOpeningOutcome::opened() : FileOpeningOutcome::failed(result.error());
}

}  // namespace

std::string OpeningApp::icon() const
{
    // Reads the entry from disk on each call, with a limit of 1 MiB; an entry that cannot be read
    // or parsed gives an empty string.
    const std::optional<std::string> text = platform::SmallFile::read(url, 1024 * 1024);
    if (!text) return {};
    const auto entry = platform::DesktopEntry::readEntry(*text, platform::DesktopEntry::Locale::fromEnvironment());
    return entry ? entry->icon : std::string();
}

std::size_t OpeningApp::hashValue() const
{
    // Equal values must hash alike, so a field may be mixed in here only if equality compares it
    // too.
    Hasher hasher;
    hasher.combine(std::string_view(url));
    hasher.combine(std::string_view(name));
    hasher.combine(isDefault);
    return hasher.finalize();
}

FileOpeningEnvironment FileOpeningEnvironment::running()
{
    // The catalog is a function and is asked for at each use, while the list places and the layout
    // are fixed at this point. The contents of the lists are still loaded anew for each lookup.
    FileOpeningEnvironment environment;
    environment.catalog = [] { return platform::ApplicationCatalog::loadRunning(); };
    environment.lists = platform::MimeApps::Places::running();
    environment.layout = platform::AppRoots::Layout::running();
    return environment;
}

// What is on disk outranks what the node says: links are followed, and a regular file is typed by
// its name together with its data.
QMimeType FileOpeningService::contentType(const DiskNode& node)
{
    const QMimeDatabase database;
    const std::string path(node.path());
    struct stat st {};
    if (isAbsolute(path) && ::stat(path.c_str(), &st) == 0) {
        // Answered before any name matching, so an existing folder called "photos.png" is still a
        // folder.
        if (S_ISDIR(st.st_mode)) return database.mimeTypeForName(QStringLiteral("inode/directory"));
        if (S_ISREG(st.st_mode)) {
            // Opened without waiting (a FIFO swapped in since the stat would
            // otherwise block) and read only when it is still that file.
            const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened {};
            if (fd && ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == st.st_dev &&
                opened.st_ino == st.st_ino) {
                QFile file;
                // The UniqueFd keeps ownership of the descriptor; if QFile closed it as well, it
                // would be closed twice.
                if (file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                    return database.mimeTypeForFileNameAndData(decoded(node.name()), &file);
            }
        }
    }
    // Reached for synthetic and missing items, for sockets, pipes and devices, and for files that
    // cannot be opened or were swapped meanwhile.
    return typeByName(database, node);
}

std::optional<std::string> FileOpeningService::describe(const QMimeType& type)
{
    QString comment = type.comment();
    // Indexing the first character below needs a non-empty text. "plain text document" becomes
    // "Plain text document"; the other letters stay as they are.
    if (comment.isEmpty()) return std::nullopt;
    comment[0] = comment[0].toUpper();
    return comment.toStdString();
}

std::optional<OpeningApp> FileOpeningService::defaultApplication(const QMimeType& type,
                                                                  const platform::MimeApps::Resolver& resolver)
{
    // Uses the caller's resolver, so nothing is loaded here and many types can be looked up
    // against one state of the lists.
    const std::optional<std::string> id = resolver.defaultApplication(typeChain(type));
    if (!id) return std::nullopt;
    const ApplicationCatalog::Item* item = resolver.catalog().byId(*id);
    if (!item) return std::nullopt;
    return OpeningApp{item->path, item->entry.name.empty() ? withoutDesktopSuffix(*id) : item->entry.name, true};
}

FileOpeningOutcome FileOpeningService::revealNearestFolder(const DiskNode& node)
{
    return revealNearestFolder(node, FileOpeningEnvironment::running());
}

FileOpeningOutcome FileOpeningService::revealNearestFolder(const DiskNode& node,
                                                          const FileOpeningEnvironment& environment)
{
    const std::string path(node.path());
    // Synthetic nodes ("::hidden") and relative paths name no place on disk.
    if (!isAbsolute(path)) return FileOpeningOutcome::failed("This item has no place on disk to show.");
    // Checked without following links, so a broken link can still be shown in its folder.
    if (entryExists(path)) {
        if (platform::DesktopBus::showItems(environment.bus, {platform::FileUri::fromPath(path)}))
            return FileOpeningOutcome::opened();
        // When no file manager answers on the bus, the parent folder is opened instead, which
        // shows the place without pointing at the item.
        const std::string parent = platform::PathText::deletingLastPathComponent(path);
        const Result result = openFolder(parent, environment);
        return result ? FileOpeningOutcome::opened() : FileOpeningOutcome::failed(result.error());
    }
    // Climbs until a folder exists: for "/data/a/b/c.txt" with only "/data" left, it tries
    // "/data/a/b", then "/data/a", and stops at "/data". The loop ends at "/" because the path was
    // found to be absolute above.
    std::string folder = platform::PathText::deletingLastPathComponent(path);
    while (folder != "/" && !existsFollowing(folder)) folder = platform::PathText::deletingLastPathComponent(folder);
    const Result result = openFolder(folder, environment);
    // The outcome carries the folder, so the caller can tell that an ancestor was opened and not
    // the item.
    return result ? FileOpeningOutcome::revealedNearestFolder(folder) : FileOpeningOutcome::failed(result.error());
}

std::optional<FileOpeningService::FolderViewer> FileOpeningService::folderViewer(
    const FileOpeningEnvironment& environment)
{
    // Asks in the order that revealing uses: the file manager on the bus first, then the default
    // application for folders. "/" serves as the sample folder because it exists on any running
    // system.
    if (platform::DesktopBus::hasFileManager(environment.bus)) return FolderViewer{true, {}};
    if (const auto found = defaultItemFor(folderNode("/"), environment)) {
        const ApplicationCatalog::Item& item = *found->second;
        return FolderViewer{false, item.entry.name.empty() ? withoutDesktopSuffix(item.id) : item.entry.name};
    }
    return std::nullopt;
}

FileOpeningOutcome FileOpeningService::revealTrash(const std::optional<std::string>& filesFolder,
                                                  const FileOpeningEnvironment& environment)
{
    // No home folder: no Trash to show.
    if (!filesFolder) return FileOpeningOutcome::failed("There is no home folder, so there is no Trash to show.");
    if (platform::DesktopBus::showFolders(environment.bus, {"trash:///"})) return FileOpeningOutcome::opened();
    // gio knows the Trash location; when it opens nothing, the folder that
    // holds the Trash's files is opened as any folder is.
    if (platform::Launch::findProgram("gio")) {
        // Only a run that started and did not fail counts as opened; otherwise control goes on to
        // the plain folder.
        const auto run = platform::Launch::watched({"gio", "open", "trash:///"}, platform::EntryLaunch::openerWatch);
        if (run && !run->failed()) return FileOpeningOutcome::opened();
    }
    const Result result = openFolder(*filesFolder, environment);
    return result ? FileOpeningOutcome::opened() : FileOpeningOutcome::failed(result.error());
}

FileOpeningService FileOpeningService::live()
{
    return live(FileOpeningEnvironment::running());
}

FileOpeningService FileOpeningService::live(FileOpeningEnvironment environment)
{
    // The callbacks share one constant environment through this pointer, so they stay valid after
    // this function returns and when the service is copied.
    auto shared = std::make_shared<const FileOpeningEnvironment>(std::move(environment));
    FileOpeningService service;
    service.applications = [shared](const DiskNode& node) { return applicationsFor(node, *shared); };
    service.open = [shared](const DiskNode& node, const std::optional<OpeningApp>& app) {
        // The node and the application are captured by value, since the job may run after the
        // caller's references are gone.
        return platform::inBackground<FileOpeningOutcome>(
            [shared, node, app](const platform::IsCancelled&) { return openNode(node, app, *shared); });
    };
    service.reveal = [shared](const DiskNode& node) { return revealNearestFolder(node, *shared); };
    // This callback and the next need no environment, but both may read the start of the file on
    // the calling thread.
    service.icon = [](const DiskNode& node) { return contentType(node).iconName().toStdString(); };
    service.typeDescription = [](const DiskNode& node) { return describe(contentType(node)); };
    return service;
}

}  // namespace brackwyn
