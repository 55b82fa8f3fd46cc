#include "platform/FreedesktopTrash.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace brackwyn::platform::FreedesktopTrash {

namespace {

using SecureFs::Entry;

bool isKeptInPath(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The first `length` bytes of `text`, or fewer so that no UTF-8 sequence
// is cut in two.
std::string_view cutAtCharacter(std::string_view text, std::size_t length)
{
    if (length >= text.size()) return text;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

// A Trash folder of ours: a real folder (not a link), owned by the person
// and closed to everyone else. Created 0700 when missing and `create`.
std::expected<UniqueFd, int> openOwnFolder(int dirFd, const std::string& name, std::uint32_t uid, bool create)
{
    if (create && ::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    const std::expected<Entry, int> entry = SecureFs::entryOf(fd.get());
    if (!entry) return std::unexpected(entry.error());
    if (entry->uid != uid || (entry->mode & (S_IWGRP | S_IWOTH)) != 0) return std::unexpected(EACCES);
    return fd;
}

// The folder at an absolute path, created 0700 with its missing ancestors
// when `create`.
std::expected<UniqueFd, int> openPathFolder(const std::string& path, bool create)
{
    std::expected<SecureFs::OpenedFolder, int> opened = SecureFs::openFolder(path);
    if (opened) return std::move(opened->fd);
    if (opened.error() != ENOENT || !create || path == "/") return std::unexpected(opened.error());
    std::expected<UniqueFd, int> parent = openPathFolder(PathText::deletingLastPathComponent(path), create);
    if (!parent) return std::unexpected(parent.error());
    const std::string name = PathText::lastPathComponent(path);
    if (::mkdirat(parent->get(), name.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    UniqueFd fd(::openat(parent->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

Roots Roots::running()
{
    return Roots{PathText::appendingPathComponent(xdgDataHome(), "Trash"), static_cast<std::uint32_t>(::getuid()),
                 [] { return MountInfo::current(); }};
}

std::string candidateName(std::string_view name, int k)
{
    if (k == 0 && name.size() <= maximumNameLength) return std::string(name);
    std::string extension = PathText::pathExtension(name);
    std::string base = extension.empty() ? std::string(name) : PathText::deletingPathExtension(name);
    std::string suffix = k == 0 ? std::string() : " " + std::to_string(k + 1);
    if (!extension.empty()) suffix += "." + extension;
    if (suffix.size() + 1 > maximumNameLength) {
        // An extension that leaves no room for a name is not kept apart.
        base = std::string(name);
        suffix = k == 0 ? std::string() : " " + std::to_string(k + 1);
    }
    std::string result(cutAtCharacter(base, maximumNameLength - suffix.size()));
    result += suffix;
    return result;
}

std::string percentEncodedPath(std::string_view path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isKeptInPath(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return encoded;
}

std::string trashInfoText(std::string_view encodedPath, Clock::WallTime deletion)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(deletion);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[32];
    const std::size_t length = std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string text = "[Trash Info]\nPath=";
    text += encodedPath;
    text += "\nDeletionDate=";
    text.append(date, length);
    text += "\n";
    return text;
}

struct Mover::Trash {
    UniqueFd files;
    UniqueFd info;
    std::string filesPath;
    // The top of the mount the Trash serves; empty for the home Trash,
    // whose info files hold absolute paths.
    std::string topdir;
    SecureFs::Identity filesIdentity;
};

Mover::Mover(Roots roots) : roots_(std::move(roots)) {}
Mover::~Mover() = default;

std::optional<std::uint64_t> Mover::homeMountID()
{
    if (homeMountID_) return homeMountID_;
    // The home Trash may not exist yet: the deepest folder of its path that
    // does is on the mount it will be created on.
    std::string path = roots_.homeTrash;
    while (!path.empty()) {
        std::expected<SecureFs::OpenedFolder, int> opened = SecureFs::openFolder(path);
        if (opened) {
            const std::expected<Entry, int> entry = SecureFs::entryOf(opened->fd.get());
            if (entry && entry->mountID != 0) homeMountID_ = entry->mountID;
            break;
        }
        if (opened.error() != ENOENT || path == "/") break;
        path = PathText::deletingLastPathComponent(path);
    }
    return homeMountID_;
}

std::expected<std::unique_ptr<Mover::Trash>, int> Mover::openTrash(std::uint64_t mountID, bool create)
{
    auto trash = std::make_unique<Trash>();
    std::expected<UniqueFd, int> root = std::unexpected(EXDEV);
    std::string rootPath;
    if (mountID != 0 && homeMountID() == mountID) {
        root = openPathFolder(roots_.homeTrash, create);
        if (root) {
            const std::expected<Entry, int> entry = SecureFs::entryOf(root->get());
            if (!entry) return std::unexpected(entry.error());
            if (entry->uid != roots_.uid || entry->mountID != mountID) return std::unexpected(EACCES);
        }
        rootPath = roots_.homeTrash;
    } else {
        std::optional<MountInfo::Mount> mount;
        if (mountID != 0 && roots_.mounts)
            for (MountInfo::Mount& candidate : roots_.mounts())
                if (static_cast<std::uint64_t>(candidate.mountID) == mountID) mount = std::move(candidate);
        if (!mount) return std::unexpected(EXDEV);
        std::expected<SecureFs::OpenedFolder, int> top = SecureFs::openFolder(mount->mountPoint);
        if (!top) return std::unexpected(top.error());
        const std::expected<Entry, int> topEntry = SecureFs::entryOf(top->fd.get());
        if (!topEntry) return std::unexpected(topEntry.error());
        if (topEntry->mountID != mountID) return std::unexpected(EXDEV);
        trash->topdir = top->path;

        const std::string uid = std::to_string(roots_.uid);
        // "$topdir/.Trash" serves only as a real folder with the sticky bit:
        // then no one can take another person's folder in it.
        const std::expected<Entry, int> shared = SecureFs::entryAt(top->fd.get(), ".Trash");
        if (shared && shared->isDirectory() && (shared->mode & S_ISVTX) != 0) {
            std::expected<UniqueFd, int> sharedFd = SecureFs::openSubfolder(top->fd.get(), ".Trash", shared->identity);
            if (sharedFd) {
                root = openOwnFolder(sharedFd->get(), uid, roots_.uid, create);
                rootPath = PathText::appendingPathComponent(top->path, ".Trash/" + uid);
            }
        }
        if (!root) {
            root = openOwnFolder(top->fd.get(), ".Trash-" + uid, roots_.uid, create);
            rootPath = PathText::appendingPathComponent(top->path, ".Trash-" + uid);
        }
    }
    if (!root) return std::unexpected(root.error());

    std::expected<UniqueFd, int> files = openOwnFolder(root->get(), "files", roots_.uid, create);
    if (!files) return std::unexpected(files.error());
    std::expected<UniqueFd, int> info = openOwnFolder(root->get(), "info", roots_.uid, create);
    if (!info) return std::unexpected(info.error());
    const std::expected<Entry, int> filesEntry = SecureFs::entryOf(files->get());
    if (!filesEntry) return std::unexpected(filesEntry.error());
    trash->files = std::move(*files);
    trash->info = std::move(*info);
    trash->filesPath = PathText::appendingPathComponent(rootPath, "files");
    trash->filesIdentity = filesEntry->identity;
    return trash;
}

std::expected<Mover::Trash*, int> Mover::trashFor(std::uint64_t mountID)
{
    if (const auto found = trashes_.find(mountID); found != trashes_.end()) return found->second.get();
    std::expected<std::unique_ptr<Trash>, int> opened = openTrash(mountID, true);
    if (!opened) return std::unexpected(opened.error());
    Trash* trash = opened->get();
    trashes_.emplace(mountID, std::move(*opened));
    return trash;
}

std::expected<Moved, int> Mover::move(int parentFd, const std::string& temporaryName, const std::string& originalPath,
                                      const SecureFs::Identity& identity, Clock::WallTime deletion)
{
    const std::expected<Entry, int> entry = SecureFs::entryAt(parentFd, temporaryName);
    if (!entry) return std::unexpected(entry.error());
    std::expected<Trash*, int> found = trashFor(entry->mountID);
    if (!found) return std::unexpected(found.error());
    Trash& trash = **found;

    // Elsewhere than the home Trash the path is relative to the top of the
    // mount, so the volume restores wherever it is mounted next.
    std::string recorded = originalPath;
    if (!trash.topdir.empty() && PathText::isSameOrInside(originalPath, trash.topdir) && originalPath != trash.topdir)
        recorded = originalPath.substr(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    const std::string text = trashInfoText(percentEncodedPath(recorded), deletion);
    const std::string name = PathText::lastPathComponent(originalPath);

    for (int k = 0; k < maximumCandidates; ++k) {
        const std::string candidate = candidateName(name, k);
        const std::string infoName = candidate + ".trashinfo";
        UniqueFd info(::openat(trash.info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
        if (!info) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        const bool written = writeAll(info.get(), text);
        const int writeError = errno;
        info.reset();
        if (!written) {
            ::unlinkat(trash.info.get(), infoName.c_str(), 0);
            return std::unexpected(writeError);
        }
        const std::expected<void, int> renamed = SecureFs::renameNoReplace(parentFd, temporaryName, trash.files.get(),
                                                                           candidate);
        if (renamed) {
            const std::expected<Entry, int> arrived = SecureFs::entryAt(trash.files.get(), candidate);
            return Moved{PathText::appendingPathComponent(trash.filesPath, candidate),
                         arrived && arrived->identity == identity};
        }
        // Our info file must not outlive the attempt: it would name an
        // item the Trash does not hold.
        ::unlinkat(trash.info.get(), infoName.c_str(), 0);
        if (renamed.error() != EEXIST) return std::unexpected(renamed.error());
    }
    return std::unexpected(EEXIST);
}

std::optional<UniqueFd> Mover::infoFolderIfTrashFiles(int folderFd)
{
    const std::expected<Entry, int> folder = SecureFs::entryOf(folderFd);
    if (!folder || folder->mountID == 0) return std::nullopt;
    std::unique_ptr<Trash> unopened;
    Trash* trash = nullptr;
    if (const auto found = trashes_.find(folder->mountID); found != trashes_.end()) {
        trash = found->second.get();
    } else if (std::expected<std::unique_ptr<Trash>, int> opened = openTrash(folder->mountID, false)) {
        unopened = std::move(*opened);
        trash = unopened.get();
    }
    if (!trash || trash->filesIdentity != folder->identity) return std::nullopt;
    UniqueFd info(::fcntl(trash->info.get(), F_DUPFD_CLOEXEC, 0));
    if (!info) return std::nullopt;
    return info;
}

}  // namespace brackwyn::platform::FreedesktopTrash
