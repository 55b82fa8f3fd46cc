/*
 * Builds the details of one item in stages and sends each stage as a whole record into a channel.
 * A map node or a search hit is first copied into an Initial on the calling thread; a pool worker
 * then fills a single ItemDetails in place, from the Initial, from the entry's status on disk, and
 * from desktop and type data. The mode found by the status read steers the last stage: without it,
 * neither contents nor attributes are read and the type comes from the name. Complete records pass
 * through the environment's cache, which is asked before the first stage and filled after the
 * last.
 */
#include "services/ItemDetailsReader.h"

#include "platform/FileUri.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/Utf8.h"
#include "removal/PathSafetyValidator.h"
#include "services/FileOpeningService.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QThreadPool>

#include <fcntl.h>
#include <linux/btrfs_tree.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace brackwyn {

namespace {

using ItemDetailsReader::Initial;
using platform::AppRoots::Kind;
namespace PathText = platform::PathText;

constexpr std::string_view syntheticRemovalReason = "Synthetic system rollup cannot be removed.";
// 1984-01-01 00:00 UTC: earlier birth times are file systems' placeholders.
constexpr std::int64_t earliestPlausibleCreation = 441'763'200;
// The attributes that browsers and download tools (wget, curl, Chromium)
// record a download's address in, by the freedesktop common extended
// attributes.
constexpr std::array<const char*, 2> originAttributes{"user.xdg.origin.url", "user.xdg.referrer.url"};
// Attribute values and name lists are small; past this they are not ours
// to show.
constexpr std::size_t maximumAttributeBytes = 1 << 20;

using platform::PathText::isAbsolute;

// Folders and applications fall to `other` here because Initial carries those facts in isDirectory
// and isAppBundle. The cases name the kinds one by one with no default label, so a compiler can
// warn about a kind added later; the last return covers a value outside them.
FileKind fileKindFor(SearchKind kind)
{
    switch (kind) {
    case SearchKind::document: return FileKind::doc;
    case SearchKind::image: return FileKind::image;
    case SearchKind::video: return FileKind::video;
    case SearchKind::archive: return FileKind::archive;
    case SearchKind::code: return FileKind::dev;
    case SearchKind::folder:
    case SearchKind::audio:
    case SearchKind::application:
    case SearchKind::other: return FileKind::other;
    }
    return FileKind::other;
}

bool isSyntheticPath(std::string_view path)
{
    return path.find("::smaller") != std::string_view::npos || path.starts_with("synthetic://");
}

// Whether a complete record still tells the item as it is: it has an entry
// on disk (a synthetic item never has one and needs none), and a file has
// as many hard links as when it was read, since what deleting it frees
// depends on them.
bool stillHolds(const Initial& initial, const ItemDetails& record)
{
    if (initial.isSynthetic || isSyntheticPath(initial.path)) return true;
    struct statx status {};
    // A relative path fails before statx, which would resolve it against the current folder. Any
    // statx failure, not just a missing entry, makes the record count as outdated.
    if (!isAbsolute(initial.path) || ::statx(AT_FDCWD, initial.path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                             STATX_TYPE | STATX_NLINK, &status) != 0)
        return false;
    // Folders skip the comparison, since on many file systems their link count follows the number
    // of subfolders. For a file read with 2 links that now has 1, the result is false: its
    // freesIfDeletedBytes was worked out while the other link still held the data.
    return S_ISDIR(status.stx_mode) || !record.hardLinkCount || *record.hardLinkCount == status.stx_nlink;
}

// A list of attribute names or an attribute's value, asked for its size
// first and read again while another writer makes it grow.
template <typename Read>
std::optional<std::string> sizedRead(Read read)
{
    // The limit on attempts keeps a value that grows without end from holding the worker.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // With no buffer and size 0 the call only tells the size needed.
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return std::nullopt;
        // An empty value is a success and stays distinct from nullopt, which means unreadable or
        // too large.
        if (size == 0) return std::string();
        if (static_cast<std::size_t>(size) > maximumAttributeBytes) return std::nullopt;
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0) {
            // The value may have shrunk since its size was asked, so the buffer is cut to the
            // bytes that arrived.
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        // ERANGE says the value outgrew the buffer between the two calls, and only that is worth
        // asking again with a new size.
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> attributeValue(const std::string& path, const char* name)
{
    // lgetxattr reads the attributes of a link itself, in keeping with the status reads, which do
    // not follow links either.
    return sizedRead([&](char* buffer, std::size_t size) { return ::lgetxattr(path.c_str(), name, buffer, size); });
}

bool hasAccessControlList(const std::string& path, bool isDirectory)
{
    // A size query is enough to learn whether an attribute is there; its value is not fetched. The
    // default list is asked only of folders, as it sets what new entries inside them inherit.
    const auto has = [&](const char* name) { return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0; };
    return has("system.posix_acl_access") || (isDirectory && has("system.posix_acl_default")) ||
           has("system.nfs4_acl");
}

UserAccess userAccessOf(const std::string& path)
{
    const auto allowed = [&](int mode) {
        // AT_EACCESS checks with the effective user and group; without it faccessat would use the
        // real ones.
        return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    };
    // Write access is asked only once reading is allowed, so an entry that can't be read is
    // reported as `none` whatever its write bits say.
    if (!allowed(R_OK)) return UserAccess::none;
    return allowed(W_OK) ? UserAccess::readWrite : UserAccess::readOnly;
}

std::optional<Date> birthOf(const struct statx& status)
{
    // The kernel sets this bit only when it filled the birth time in. Without the test an unfilled
    // zero would pass for a date in 1970.
    if (!(status.stx_mask & STATX_BTIME)) return std::nullopt;
    return dateFromFileTime(status.stx_btime.tv_sec, status.stx_btime.tv_nsec);
}

// The file-system facts of stage 2 from one status read of the entry.
void readFileSystemFacts(ItemDetails& record, const Initial& initial, const struct statx& status,
                         const ItemDetailsEnvironment& environment)
{
    const std::string& path = initial.path;
    const std::uint32_t mode = status.stx_mode;
    const bool isDirectory = S_ISDIR(mode);
    // From here the entry's state on disk decides, not the scan's: the byte length replaces the
    // size that initialRecord put here, and a folder has none.
    record.logicalSize =
        isDirectory ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(status.stx_size));
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    record.posixPermissions = static_cast<int>(mode & 07777);
    record.permissionsSymbolic = ItemDetailsReader::permissionsString(mode);
    // The masked value has at most four octal digits, so the text and its NUL fit. A mode of
    // 0100644 gives "0644", the zero coming from the padding.
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", mode & 07777);
    record.permissionsOctal = std::string(octal);
    // An ID without an account, as on a disk from another machine, is shown as its number.
    record.ownerName = platform::userName(status.stx_uid).value_or(std::to_string(status.stx_uid));
    record.groupName = platform::groupName(status.stx_gid).value_or(std::to_string(status.stx_gid));
    record.userAccess = userAccessOf(path);
    record.hasACL = hasAccessControlList(path, isDirectory);

    record.flags.isLocked = (status.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    record.flags.isHidden = PathText::lastPathComponent(path).starts_with(".");
    record.flags.isCompressed = (status.stx_attributes & STATX_ATTR_COMPRESSED) != 0;
    if (environment.validate) {
        const auto verdict = environment.validate(path);
        // error() is read only when the verdict is a refusal. A refusal for a reason other than
        // system protection leaves the flag false.
        record.flags.isSIPRestricted = !verdict && isSystemProtection(verdict.error().refusal);
    }
    // stillHolds compares this count with the current one before a cached record is shown again.
    record.hardLinkCount = status.stx_nlink;
    if (S_ISLNK(mode)) record.symlinkTarget = ItemDetailsReader::readSymlinkTarget(path);
    record.createdDate = ItemDetailsReader::plausibleCreationDate(birthOf(status), environment.clock->now());

    if (environment.mounts) {
        const std::vector<platform::MountInfo::Mount> mounts = environment.mounts();
        if (const platform::MountInfo::Mount* mount = platform::MountInfo::mountHolding(mounts, status, path)) {
            record.volumeName = mount->mountPoint;
            record.fileSystemTypeName = mount->fileSystem;
        }
    }
    // When the answer is unknown, the field keeps its earlier value instead of being set to false.
    if (const std::optional<bool> readOnly = platform::MountInfo::isOnReadOnlyMount(path))
        record.isSealedVolume = *readOnly;
    // The root folder of a btrfs subvolume has this inode number, so the test spares other folders
    // the query. A folder on another file system can have the same number by chance, which is why
    // subvolumeAt still decides. A writable subvolume gets no note.
    if (isDirectory && status.stx_ino == BTRFS_FIRST_FREE_OBJECTID)
        if (const auto subvolume = platform::FileSystemSnapshots::subvolumeAt(path); subvolume && subvolume->readOnly)
            record.snapshotNote = ItemDetailsReader::snapshotNote(*subvolume);
    record.extendedAttributeNames = ItemDetailsReader::listExtendedAttributes(path);

    // Only a regular file, by the status of the entry itself: the sharing
    // of a link's target is not what removing the link frees.
    if (!initial.isDirectory && S_ISREG(mode)) {
        // The figure for shared blocks comes first; for a file with several links the block after
        // it replaces that figure.
        if (const auto clone = CloneAccounting::cloneInfo(path)) {
            record.cloneInfo = clone;
            record.freesIfDeletedBytes = CloneAccounting::freedBytes(
                initial.size, clone->privateSize, (clone->extFlags & CloneAccounting::EF_MAY_SHARE_BLOCKS) != 0);
        }
        // A file with another hard link frees nothing while that link stays.
        if (status.stx_nlink >= 2) {
            // The list holds this one file, so its other links lie outside what would be deleted.
            const FreedSpace::Figure figure = FreedSpace::figure({FreedSpace::fileItem(path, initial.size, status, true)});
            record.freesIfDeletedBytes = figure.bytes;
            record.keptByLinks = figure.kept;
        }
    } else if (initial.isDirectory && isDirectory && environment.mapLinks) {
        // A folder's figure is told only where links outside it keep some
        // of what its size counts.
        const FreedSpace::Figure figure =
            FreedSpace::figure({FreedSpace::examine(path, initial.size, true, environment.mapLinks)});
        // With nothing kept from outside, freesIfDeletedBytes stays as it was. The same count
        // later makes readDetails leave the record out of the cache.
        if (figure.kept.files > 0) {
            record.freesIfDeletedBytes = figure.bytes;
            record.keptByLinks = figure.kept;
        }
    }
}

// The type an item's kind description and default application come from:
// its contents for a regular file, its kind for other entries (a FIFO or a
// device is never opened), its name when it cannot be read.
std::optional<QMimeType> contentTypeOf(const Initial& initial, std::optional<std::uint32_t> mode)
{
    const QMimeDatabase database;
    const auto named = [&](const char* name) -> std::optional<QMimeType> {
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        // The lookup is by name in the installed MIME database, which need not hold every name.
        if (!type.isValid()) return std::nullopt;
        return type;
    };
    // No mode means the status read failed, so the name is the one thing left to judge by.
    if (!mode) {
        const QList<QMimeType> byName = database.mimeTypesForFileName(
            QFile::decodeName(QByteArray(initial.name.data(), static_cast<qsizetype>(initial.name.size()))));
        // Qt returns an empty list when no pattern matches the name, and front() needs an element.
        if (byName.isEmpty()) return std::nullopt;
        return byName.front();
    }
    // Only this branch hands the path on for a look at the file; the others answer from the mode
    // alone. Opening a FIFO could block the worker until a writer came.
    if (S_ISREG(*mode)) return FileOpeningService::contentType(DiskNode::item(initial.path, initial.name));
    if (S_ISDIR(*mode)) return named("inode/directory");
    if (S_ISLNK(*mode)) return named("inode/symlink");
    if (S_ISFIFO(*mode)) return named("inode/fifo");
    if (S_ISCHR(*mode)) return named("inode/chardevice");
    if (S_ISBLK(*mode)) return named("inode/blockdevice");
    if (S_ISSOCK(*mode)) return named("inode/socket");
    return std::nullopt;
}

// Goes through all the bookmarks, since several may name the same path, and keeps the newest time.
// A visit time is preferred within one bookmark: if one was visited on Monday and another has no
// visit but was modified on Tuesday, the result is Tuesday.
std::optional<Date> lastOpened(const std::string& path, const ItemDetailsEnvironment& environment)
{
    if (!environment.apps.recentlyUsed) return std::nullopt;
    std::optional<Date> newest;
    for (const platform::RecentlyUsed::Bookmark& bookmark : environment.apps.recentlyUsed()) {
        if (platform::FileUri::toPath(bookmark.href) != path) continue;
        const std::optional<Date> used = bookmark.visited ? bookmark.visited : bookmark.modified;
        if (used && (!newest || *used > *newest)) newest = used;
    }
    return newest;
}

// Keeps the order of originAttributes, so the download address comes before the referring page.
// Missing and empty values are left out, and the result may be empty.
std::vector<std::string> downloadOrigins(const std::string& path)
{
    std::vector<std::string> origins;
    for (const char* name : originAttributes) {
        std::optional<std::string> value = attributeValue(path, name);
        if (!value) continue;
        // Some tools store the terminating NUL with the text.
        while (!value->empty() && value->back() == '\0') value->pop_back();
        if (!value->empty()) origins.push_back(platform::Utf8::repaired(*value));
    }
    return origins;
}

// Stage 3: the desktop's record of use, the download origin, the type and
// the application that opens it, and what an application says of itself.
void readMetadata(ItemDetails& record, const Initial& initial, std::optional<std::uint32_t> mode,
                  const ItemDetailsEnvironment& environment)
{
    const std::string& path = initial.path;
    if (const std::optional<Date> used = lastOpened(path, environment)) record.lastOpenedDate = used;
    // Without a mode the attributes are not asked for. This also keeps a relative path, which
    // never gets a mode, from being resolved against the current folder.
    if (mode) {
        std::vector<std::string> origins = downloadOrigins(path);
        if (!origins.empty()) record.whereFrom = std::move(origins);
    }

    // The desktop entries, read once and only when something needs them.
    std::shared_ptr<const platform::ApplicationCatalog> catalog;
    // Callers never get a null pointer: with no source, or a source that gives nothing, an empty
    // catalog takes its place and is kept for later calls.
    const auto applications = [&] {
        if (!catalog && environment.apps.catalog) catalog = environment.apps.catalog();
        if (!catalog) catalog = std::make_shared<const platform::ApplicationCatalog>();
        return catalog;
    };

    // The type on disk wins over the scan's, which may be older.
    const bool isDirectory = mode ? S_ISDIR(*mode) : initial.isDirectory;
    const std::optional<QMimeType> type = contentTypeOf(initial, mode);
    if (isDirectory) record.kindDescription = initial.isAppBundle ? "Application" : "Folder";
    else if (type) record.kindDescription = FileOpeningService::describe(*type);
    // A plain folder gets no default application, while an application's folder does. The catalog
    // is first loaded here for most items with a known type.
    if (type && !(isDirectory && !initial.isAppBundle)) {
        const platform::MimeApps::Resolver resolver(platform::MimeApps::load(environment.lists), applications());
        if (const std::optional<OpeningApp> app = FileOpeningService::defaultApplication(*type, resolver))
            record.defaultAppName = app->name;
    }

    const std::optional<Kind> rootKind = platform::AppRoots::pathKind(path, environment.apps.layout);
    if (initial.isAppBundle || rootKind) {
        AppMetadataReader::Sources sources = environment.apps;
        // applications() runs at once in the capture, so the metadata reader is given the catalog
        // already loaded for the resolver instead of reading the desktop entries again.
        sources.catalog = [catalog = applications()] { return catalog; };
        const AppMetadataReader reader(std::nullopt, std::nullopt, std::move(sources));
        if (const std::optional<BundleInfo> info = reader.readInfoPlist(path)) {
            record.appVersion = info->version;
            record.appBundleID = info->identifier;
        }
        // No signatures here: only a store install says where it came from.
        if (rootKind == Kind::flatpak) record.codeSigningSource = CodeSigningSource::appStore;
    }
}

// Uses nothing but the Initial, so it can be sent before the disk is touched. For a file
// logicalSize starts as the scan's size and stays so if the status read fails.
ItemDetails initialRecord(const Initial& initial)
{
    ItemDetails record;
    record.tier = 1;
    record.path = initial.path;
    record.name = initial.name;
    record.sizeOnDisk = initial.size;
    if (!initial.isDirectory) record.logicalSize = initial.size;
    record.isDirectory = initial.isDirectory;
    record.fileCount = initial.fileCount;
    record.folderCount = initial.folderCount;
    record.modifiedDate = initial.modified;
    record.accessedDate = initial.accessed;
    record.kind = initial.kind;
    record.isAppBundle = initial.isAppBundle;
    record.isSynthetic = initial.isSynthetic;
    record.syntheticReason = initial.syntheticReason;
    return record;
}

ItemDetailsStream startReading(Initial initial, std::shared_ptr<const ItemDetailsEnvironment> environment)
{
    auto stream = std::make_shared<platform::Channel<ItemDetails>>(platform::BufferingPolicy::unbounded);
    // Owned by both the termination callback and the worker, so it lasts until the later of them
    // is done. The callback captures this and not the stream, since a stream holding a callback
    // that holds the stream would never be freed.
    auto stop = std::make_shared<std::stop_source>();
    // Registered before the worker starts, so that a consumer who ends the stream early is not
    // missed.
    stream->onTermination([stop] { stop->request_stop(); });
    QThreadPool::globalInstance()->start(
        [stream, stop, initial = std::move(initial), environment = std::move(environment)] {
            // The worker owns its Initial and a share of the environment, so the caller's node may
            // be gone by now. The clock and the cache are plain pointers in the environment and
            // must outlive the read.
            ItemDetailsReader::readDetails(initial, *stream, stop->get_token(), *environment);
        });
    return stream;
}

}  // namespace

// Leaves mapLinks empty, so a folder's freed-space figure is worked out only when the caller sets
// it.
ItemDetailsEnvironment ItemDetailsEnvironment::running()
{
    ItemDetailsEnvironment environment;
    environment.validate = RemovalCapability::removalVerdict();
    environment.apps = AppMetadataReader::Sources::running();
    environment.lists = platform::MimeApps::Places::running();
    // Wrapped in a function so that the mount table is read for each item, not once when the
    // environment is made.
    environment.mounts = [] { return platform::MountInfo::current(); };
    // The clock is used without a null test, so an environment built elsewhere must set one too;
    // the cache and the mount function may be left empty.
    environment.clock = &platform::Clock::system();
    environment.cache = &ItemDetailsCache::shared();
    return environment;
}

namespace ItemDetailsReader {

// Copies what is needed out of the node, so the worker never touches the map's tree.
Initial initialValues(const DiskNode& node, const platform::AppRoots::Layout& layout)
{
    Initial initial;
    initial.path = std::string(node.path());
    initial.name = std::string(node.name());
    initial.size = node.size();
    initial.modified = node.modifiedDate();
    initial.accessed = node.accessedDate();
    initial.isDirectory = node.isDirectory();
    initial.fileCount = node.totalFileCount();
    // Counts the direct subfolders only: children A/, B/ and c.txt give 2. A node without a child
    // list leaves the count unset, which differs from 0 for a list that holds no folder.
    if (const DiskNode::Children* children = node.children()) {
        std::int64_t folders = 0;
        for (const DiskNode& child : *children)
            if (child.isDirectory()) ++folders;
        initial.folderCount = folders;
    }
    initial.kind = node.fileKind();
    initial.isAppBundle = platform::AppRoots::isAppRootPath(initial.path, layout);
    // Either mark is enough. The "::hidden" id then picks the reason, and any other synthetic node
    // is described as grouped small items.
    initial.isSynthetic = node.id().starts_with("::") || node.name().starts_with("::");
    if (initial.isSynthetic)
        initial.syntheticReason = node.id() == "::hidden" ? "Hidden space calculation" : "Small items grouped on the map";
    return initial;
}

// A search hit brings no access time and no folder count, so both stay unset. It is never marked
// synthetic here; readDetails tests the path for that.
Initial initialValues(const IndexedFile& file, const platform::AppRoots::Layout& layout)
{
    Initial initial;
    initial.path = file.path();
    initial.name = file.name();
    initial.size = file.size();
    initial.modified = file.modified();
    initial.isDirectory = file.kind() == SearchKind::folder;
    initial.fileCount = 1;
    initial.kind = fileKindFor(file.kind());
    initial.isAppBundle =
        file.kind() == SearchKind::application || platform::AppRoots::isAppRootPath(initial.path, layout);
    return initial;
}

ItemDetailsStream details(const DiskNode& node)
{
    return details(node, std::make_shared<const ItemDetailsEnvironment>(ItemDetailsEnvironment::running()));
}

ItemDetailsStream details(const DiskNode& node, std::shared_ptr<const ItemDetailsEnvironment> environment)
{
    // A statement of its own, because the environment is moved from in the next one and the order
    // in which arguments are evaluated is not fixed.
    Initial initial = initialValues(node, environment->apps.layout);
    return startReading(std::move(initial), std::move(environment));
}

ItemDetailsStream searchResultDetails(const IndexedFile& file)
{
    return searchResultDetails(file,
                               std::make_shared<const ItemDetailsEnvironment>(ItemDetailsEnvironment::running()));
}

ItemDetailsStream searchResultDetails(const IndexedFile& file,
                                      std::shared_ptr<const ItemDetailsEnvironment> environment)
{
    // Reads the layout before the environment is moved away, as for a map node.
    Initial initial = initialValues(file, environment->apps.layout);
    return startReading(std::move(initial), std::move(environment));
}

// Runs on the thread that calls it. Every return finishes the stream, so a consumer is not left
// waiting; a new early exit has to do the same.
void readDetails(const Initial& initial, platform::Channel<ItemDetails>& stream, std::stop_token stop,
                 const ItemDetailsEnvironment& environment)
{
    ItemDetailsCache* const cache = environment.cache;
    if (cache)
        if (std::optional<ItemDetails> cached = cache->lookup(initial.path, initial.modified, initial.size);
            cached && cached->tier >= 3) {
            // The record tells how the item was when it was read. One that
            // is gone since is read again, so that no view shows it as there
            // or offers to stage it; so is a file whose hard links changed.
            if (stillHolds(initial, *cached)) {
                // lookup returned its record by value, so moving it out does not disturb the
                // cache.
                stream.send(std::move(*cached));
                stream.finish();
                return;
            }
            // Dropped before the new read, so that a read stopped halfway leaves no outdated
            // record behind.
            cache->remove(initial.path, initial.modified, initial.size);
        }

    ItemDetails record = initialRecord(initial);
    // Sends a copy, because the same record is filled in further below.
    stream.send(record);
    if (stop.stop_requested()) return stream.finish();

    const std::string& path = initial.path;
    std::optional<std::uint32_t> mode;
    // A synthetic item goes from tier 1 straight to tier 3 and is never offered for removal.
    if (initial.isSynthetic || isSyntheticPath(path)) {
        // Nothing of a synthetic node is on disk to read.
        record.removalCapability = RemovalCapability::blocked(std::string(syntheticRemovalReason),
                                                              RemovalCapability::Guard::brackwyn);
    } else {
        // A path that is not absolute names no item; it is never read
        // against the current folder.
        struct statx status {};
        if (isAbsolute(path) &&
            ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_BASIC_STATS | STATX_BTIME | STATX_MNT_ID, &status) == 0) {
            // Set only after a successful status read, which makes an empty mode the sign for
            // readMetadata that the entry could not be reached.
            mode = status.stx_mode;
            readFileSystemFacts(record, initial, status, environment);
        }
        // Evaluated even when the status read failed, so the tier-2 record carries a removal
        // capability either way.
        record.removalCapability =
            RemovalCapability::evaluate(path, false, environment.validate, environment.apps.layout);
        record.tier = 2;
        stream.send(record);
        if (stop.stop_requested()) return stream.finish();
        readMetadata(record, initial, mode, environment);
    }
    // Set before the record is stored, since a later lookup accepts only tier 3 and above. Storing
    // comes before the send, which moves the record away.
    record.tier = 3;
    // What links outside a folder keep can change with no change to the
    // folder: such a record is read again each time.
    if (cache && !(initial.isDirectory && record.keptByLinks.files > 0))
        cache->store(record, path, initial.modified, initial.size);
    stream.send(std::move(record));
    stream.finish();
}

// Starts from ten dashes and overwrites places: 0100644 gives "-rw-r--r--" and 041777 gives
// "drwxrwxrwt". A regular file keeps the dash as its type letter.
std::string permissionsString(std::uint32_t mode)
{
    std::string text(10, '-');
    switch (mode & S_IFMT) {
    case S_IFDIR: text[0] = 'd'; break;
    case S_IFLNK: text[0] = 'l'; break;
    case S_IFCHR: text[0] = 'c'; break;
    case S_IFBLK: text[0] = 'b'; break;
    case S_IFIFO: text[0] = 'p'; break;
    case S_IFSOCK: text[0] = 's'; break;
    default: break;
    }
    constexpr std::array<std::uint32_t, 9> bits{S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                                                S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    constexpr std::string_view letters = "rwxrwxrwx";
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (mode & bits[i]) text[i + 1] = letters[i];
    // These three run after the loop because they replace its execute letters. Lower case means
    // the execute bit is set as well: 04755 gives "rws" for the owner, 04644 gives "rwS".
    if (mode & S_ISUID) text[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID) text[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
    return text;
}

std::optional<std::string> readSymlinkTarget(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_SIZE | STATX_TYPE, &status) != 0 ||
        !S_ISLNK(status.stx_mode))
        return std::nullopt;
    // The size a link reports may be short (some file systems report 0, and
    // the link may change meanwhile): a buffer that comes back full is
    // grown and read again.
    std::string buffer(std::max<std::size_t>(status.stx_size + 1, 256), '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        // Covers both a failed call and an empty target.
        if (length < 1) return std::nullopt;
        // readlink cuts a long target without an error and adds no NUL, so only a buffer with room
        // to spare proves the target is whole. With a reported size of 0 and a target of 300
        // bytes, the first 256 come back full, the buffer doubles to 512, and the second read
        // returns all 300.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        // Growth ends at 1 MiB: a target that still fills such a buffer is given up rather than
        // returned cut.
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<Date> plausibleCreationDate(std::optional<Date> birth, Date now)
{
    if (!birth) return std::nullopt;
    // Both bounds are inclusive: a birth at the very start of 1984 is kept, and so is one exactly
    // a day after `now`. A zero time, 1970, is dropped here.
    if (*birth < Date(std::chrono::seconds(earliestPlausibleCreation))) return std::nullopt;
    if (*birth > now + std::chrono::seconds(86'400)) return std::nullopt;
    return birth;
}

// Does its own status read and then applies the bounds of the other overload. A file system that
// records no birth time gives nothing, through the mask test in birthOf.
std::optional<Date> plausibleCreationDate(const std::string& path, Date now)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &status) != 0)
        return std::nullopt;
    return plausibleCreationDate(birthOf(status), now);
}

std::string snapshotNote(const platform::FileSystemSnapshots::SubvolumeFacts& facts)
{
    using platform::FileSystemSnapshots::Quotas;
    const std::string shares =
        "A read-only snapshot: it shares its files with the subvolume it was taken of, which counts them. ";
    // A known size settles the text, whatever state the quotas are in; that state only explains
    // why a size is missing.
    if (facts.exclusiveBytes) return shares + "Its size is what it alone holds, as the disk's quotas count it.";
    switch (facts.quotas) {
    case Quotas::off:
        return shares + "What it alone holds is counted only where the disk's quotas are on (btrfs quota enable), "
                        "so it counts as nothing here.";
    case Quotas::outOfDate:
        return shares + "The disk's quotas are being counted again, so what it alone holds is not known yet and it "
                        "counts as nothing until the next scan.";
    // Quotas that are counted but give no size for this snapshot share the closing sentence below.
    case Quotas::counted: break;
    }
    return shares + "The disk's quotas tell no size for it, so it counts as nothing here.";
}

std::vector<std::string> listExtendedAttributes(const std::string& path)
{
    // The kernel returns the names as one run of bytes, each ended by a NUL. From "user.a" and
    // "user.b" the loop takes bytes 0 to 5, steps over the NUL at 6, and takes 7 to 12.
    const std::optional<std::string> list =
        sizedRead([&](char* buffer, std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); });
    std::vector<std::string> names;
    // An unreadable list and an entry without attributes both give an empty result.
    if (!list) return names;
    std::size_t start = 0;
    while (start < list->size()) {
        std::size_t end = list->find('\0', start);
        // A last name without a NUL still ends at the end of the list.
        if (end == std::string::npos) end = list->size();
        if (end > start) names.push_back(platform::Utf8::repaired(std::string_view(*list).substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

}  // namespace ItemDetailsReader

}  // namespace brackwyn
