#include "persistence/DataDirectory.h"

#include "platform/AtomicFile.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/UniqueFd.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace brackwyn {

using platform::UniqueFd;
namespace PathText = platform::PathText;

namespace {

constexpr int dirFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr const char* currentTreeName = "current.tree";
constexpr const char* loadingName = "current.tree.loading";
constexpr const char* tmpTreeName = "current.tree.tmp";
constexpr const char* quarantinedName = "current.tree.quarantined";
// The sentinel is written here first and renamed into place.
constexpr const char* loadingTmpName = "current.tree.loading.tmp";

std::string resolveRoot(const std::optional<std::string>& root)
{
    std::string path;
    if (root) {
        path = *root;
    } else if (const char* env = std::getenv(DataDirectory::environmentKey); env && *env) {
        path = env;
        if (path.front() != '/') {
            char cwd[4096];
            if (::getcwd(cwd, sizeof cwd)) path = PathText::appendingPathComponent(cwd, path);
        }
    } else {
        path = PathText::appendingPathComponent(platform::xdgDataHome(), DataDirectory::folderName);
    }
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

// The folder by its real path, through the links the person may have made
// on the way. A link that is refused is refused again, in words, when the
// folder is prepared or checked; until then the path stays as it was.
std::string realPath(std::string path)
{
    auto real = platform::PathResolution::resolvingOwnSymlinks(path, ::getuid());
    return real ? std::move(*real) : path;
}

using FolderError = DataDirectory::FolderError;

FolderError folderFailure(int code) { return {code, false, PosixError{code}.description()}; }

FolderError linkRefused(const std::string& path)
{
    return {ELOOP, true, "A symbolic link on the way to " + path + " isn't yours or lies in a folder others can change"};
}

// The "scan" entry of the open data folder when it is there and is not a
// real folder: what it is instead. A link there would send the map
// wherever it points.
std::optional<FolderError> scanEntryRefusal(int rootFd, const std::string& scanPath)
{
    struct stat st {};
    if (::fstatat(rootFd, "scan", &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return FolderError{ELOOP, true, scanPath + " is a symbolic link, not a folder"};
    return FolderError{ENOTDIR, true, scanPath + " is not a folder"};
}

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string formatDouble(double value)
{
    if (!std::isfinite(value)) value = 0;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    return text;
}

}  // namespace

DataDirectory::DataDirectory(std::optional<std::string> root, const platform::Clock& clock)
    : clock_(clock), rootPath_(realPath(resolveRoot(root)))
{
    scanPath_ = PathText::appendingPathComponent(rootPath_, "scan");
    databasePath_ = PathText::appendingPathComponent(rootPath_, "brackwyn.sqlite");
    lockPath_ = PathText::appendingPathComponent(rootPath_, "brackwyn.lock");
    currentTreePath_ = PathText::appendingPathComponent(scanPath_, currentTreeName);
    tmpTreePath_ = PathText::appendingPathComponent(scanPath_, tmpTreeName);
    loadingSentinelPath_ = PathText::appendingPathComponent(scanPath_, loadingName);
}

DataDirectory::~DataDirectory() { releaseLock(); }

std::expected<DataDirectory::ReachedFolder, FolderError> DataDirectory::reachFolder(const std::string& path,
                                                                                     bool create)
{
    const std::uint32_t uid = ::getuid();
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return std::unexpected(folderFailure(errno));
        absolute = PathText::appendingPathComponent(cwd, absolute);
    }
    // Resolved before anything is made, so that no folder is ever created
    // through a link someone else could have put on the way.
    const auto real = platform::PathResolution::resolvingOwnSymlinks(absolute, uid);
    if (!real) return std::unexpected(linkRefused(path));
    if (create)
        if (auto made = platform::createFolders(*real); !made) return std::unexpected(folderFailure(made.error()));

    auto opened = platform::SecureFs::openFolder(*real);
    if (!opened) return std::unexpected(opened.error() == ELOOP ? linkRefused(path) : folderFailure(opened.error()));
    auto entry = platform::SecureFs::entryOf(opened->fd.get());
    if (!entry) return std::unexpected(folderFailure(entry.error()));
    if (entry->uid != uid) return std::unexpected(FolderError{EACCES, true, path + " belongs to another user"});
    // fchmod through the descriptor: the path could be changed meanwhile.
    if (create && ::fchmod(opened->fd.get(), 0700) == 0) entry->mode = (entry->mode & ~07777u) | 0700u;
    if ((entry->mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(FolderError{EACCES, true, path + " can be changed by other users"});
    return ReachedFolder{std::move(opened->fd), std::move(opened->path), entry->identity};
}

std::expected<void, FolderError> DataDirectory::prepare()
{
    auto root = reachFolder(rootPath_, true);
    if (!root) return std::unexpected(root.error());

    if (::mkdirat(root->fd.get(), "scan", 0700) != 0 && errno != EEXIST) return std::unexpected(folderFailure(errno));
    UniqueFd scan(::openat(root->fd.get(), "scan", dirFlags));
    if (!scan) {
        const int error = errno;
        if (auto refusal = scanEntryRefusal(root->fd.get(), scanPath_)) return std::unexpected(*refusal);
        return std::unexpected(folderFailure(error));
    }
    ::fchmod(scan.get(), 0700);
    static constexpr char no[] = "false";
    ::fsetxattr(scan.get(), backupAttribute, no, sizeof no - 1, 0);
    if (holdsLock()) removeTemporaryTree();
    return {};
}

std::expected<void, FolderError> DataDirectory::check() const
{
    auto root = reachFolder(rootPath_, false);
    if (!root) {
        if (!root.error().refused && root.error().code == ENOENT) return {};
        return std::unexpected(root.error());
    }
    if (auto refusal = scanEntryRefusal(root->fd.get(), scanPath_)) return std::unexpected(*refusal);
    return {};
}

void DataDirectory::removeTemporaryTree() { ::unlink(tmpTreePath_.c_str()); }

bool DataDirectory::acquireLock(double timeoutSeconds)
{
    {
        std::lock_guard guard(lock_);
        if (currentFD_ >= 0) return true;
    }
    // O_NOFOLLOW: a link planted as the lock file must not make us create
    // or change the mode of a file elsewhere.
    UniqueFd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    ::fchmod(fd.get(), 0600);

    const auto start = clock_.monotonicNow();
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const std::chrono::duration<double> elapsed = clock_.monotonicNow() - start;
        if (elapsed.count() >= timeoutSeconds) return false;
        clock_.sleepFor(std::chrono::milliseconds(100));
    }

    std::lock_guard guard(lock_);
    if (currentFD_ >= 0) {
        // Another caller of this object won meanwhile; its descriptor stays.
        ::flock(fd.get(), LOCK_UN);
        return true;
    }
    currentFD_ = fd.release();
    return true;
}

void DataDirectory::releaseLock()
{
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        fd = std::exchange(currentFD_, -1);
    }
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool DataDirectory::holdsLock() const
{
    std::lock_guard guard(lock_);
    return currentFD_ >= 0;
}

std::string DataDirectory::encodeLoadAttempts(const LoadAttempts& a)
{
    std::string text = "{\"count\":" + std::to_string(a.count);
    if (a.generation) text += ",\"generation\":" + std::to_string(*a.generation);
    text += ",\"lastAttemptAt\":" + formatDouble(a.lastAttemptAt) + "}";
    return text;
}

std::optional<DataDirectory::LoadAttempts> DataDirectory::decodeLoadAttempts(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject object = doc.object();

    // Integral values only, as the writer produces them.
    const auto integral = [](const QJsonValue& v) -> std::optional<double> {
        if (!v.isDouble()) return std::nullopt;
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        return d;
    };

    LoadAttempts attempts;
    // A count below zero is damage too: taken at its word it would keep
    // the guard from ever reaching its threshold.
    const QJsonValue count = object.value("count");
    const auto countValue = integral(count);
    if (!countValue || *countValue < 0 || *countValue > 9.2e18) return std::nullopt;
    attempts.count = count.toInteger();

    const QJsonValue generation = object.value("generation");
    if (!generation.isUndefined() && !generation.isNull()) {
        const auto g = integral(generation);
        if (!g || *g < 0) return std::nullopt;
        // Up to 2^63 - 1 Qt keeps the integer exactly; larger generations
        // are never stored (the state row's column is signed).
        const qint64 exact = generation.toInteger(-1);
        attempts.generation = exact >= 0 ? static_cast<std::uint64_t>(exact) : static_cast<std::uint64_t>(*g);
    }

    const QJsonValue last = object.value("lastAttemptAt");
    if (!last.isDouble()) return std::nullopt;
    attempts.lastAttemptAt = last.toDouble();
    return attempts;
}

std::optional<DataDirectory::LoadAttempts> DataDirectory::readLoadAttempts() const
{
    // Opened without waiting and without following a link: a FIFO in the
    // sentinel's place would otherwise block the launch in open() or read().
    UniqueFd fd(::open(loadingSentinelPath_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Anything but a regular file there is a damaged sentinel.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LoadAttempts{1, std::nullopt, 0};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // A sentinel is a few dozen bytes; anything huge is damage.
        if (text.size() > 65536) break;
    }
    if (auto decoded = decodeLoadAttempts(text)) return decoded;
    // A damaged sentinel still says that one load did not finish.
    return LoadAttempts{1, std::nullopt, 0};
}

std::expected<DataDirectory::LoadAttempts, PosixError> DataDirectory::recordLoadAttempt(std::uint64_t generation)
{
    const auto previous = readLoadAttempts();
    std::int64_t base = 0;
    if (previous && (!previous->generation || *previous->generation == generation)) base = previous->count;
    const double now =
        std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
    const LoadAttempts attempts{base + 1, generation, now};
    const std::string text = encodeLoadAttempts(attempts);

    UniqueFd scan(::open(scanPath_.c_str(), dirFlags));
    if (!scan) return std::unexpected(PosixError{errno});
    {
        UniqueFd fd(::openat(scan.get(), loadingTmpName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                             0600));
        if (!fd) return std::unexpected(PosixError{errno});
        ::fchmod(fd.get(), 0600);
        if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
            const int error = errno ? errno : EIO;
            ::unlinkat(scan.get(), loadingTmpName, 0);
            return std::unexpected(PosixError{error});
        }
    }
    if (::renameat(scan.get(), loadingTmpName, scan.get(), loadingName) != 0) {
        const int error = errno;
        ::unlinkat(scan.get(), loadingTmpName, 0);
        return std::unexpected(PosixError{error});
    }
    // The sentinel must be on disk before the read it guards can crash.
    ::fsync(scan.get());
    return attempts;
}

void DataDirectory::clearLoadAttempts() { ::unlink(loadingSentinelPath_.c_str()); }

bool DataDirectory::hasLoadingSentinel() const
{
    struct stat st {};
    return ::lstat(loadingSentinelPath_.c_str(), &st) == 0;
}

std::optional<std::string> DataDirectory::quarantineTree()
{
    std::optional<std::string> result;
    struct stat st {};
    // The entry itself counts, so that a link in the tree's place is set
    // aside as well (rename moves the link, never its target).
    if (::lstat(currentTreePath_.c_str(), &st) == 0) {
        const std::string target = quarantinedTreePath();
        if (::rename(currentTreePath_.c_str(), target.c_str()) == 0) result = target;
    }
    ::unlink(loadingSentinelPath_.c_str());
    ::unlink(tmpTreePath_.c_str());
    return result;
}

void DataDirectory::removeTreeFiles()
{
    ::unlink(currentTreePath_.c_str());
    ::unlink(loadingSentinelPath_.c_str());
    ::unlink(tmpTreePath_.c_str());
}

std::expected<void, PosixError> DataDirectory::eraseTreeFiles()
{
    UniqueFd root(::open(rootPath_.c_str(), dirFlags));
    if (!root) {
        if (errno == ENOENT) return {};
        return std::unexpected(PosixError{errno});
    }
    UniqueFd scan(::openat(root.get(), "scan", dirFlags));
    if (!scan) {
        if (errno == ENOENT) return {};
        return std::unexpected(PosixError{errno});
    }
    for (const char* name : {currentTreeName, loadingName, tmpTreeName, quarantinedName}) {
        struct stat st {};
        if (::fstatat(scan.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(PosixError{errno});
        }
        if (!S_ISREG(st.st_mode)) return std::unexpected(PosixError{EINVAL});
        if (::unlinkat(scan.get(), name, 0) != 0) return std::unexpected(PosixError{errno});
    }
    return {};
}

}  // namespace brackwyn
