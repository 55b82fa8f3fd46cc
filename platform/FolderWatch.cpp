#include "platform/FolderWatch.h"

#include "platform/ChangeHistory.h"
#include "platform/PathText.h"
#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace brackwyn::platform {

namespace {

bool isExistingFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder itself when it is there, else its nearest existing parent.
std::string nearestExistingFolder(const std::string& folder)
{
    std::string path = folder;
    while (path.size() > 1 && !isExistingFolder(path)) path = PathText::deletingLastPathComponent(path);
    return path;
}

// The sub-folders of an open folder, links left out.
std::vector<std::string> subfolderNames(int folderFd)
{
    std::vector<std::string> names = entryNames(folderFd);
    std::erase_if(names, [folderFd](const std::string& name) { return !isSubfolderAt(folderFd, name); });
    return names;
}

// How many components `path` lies below `ancestor` (which holds it).
std::size_t componentsBelow(std::string_view path, std::string_view ancestor)
{
    if (path.size() <= ancestor.size()) return 0;
    const std::string_view below = path.substr(ancestor.size());
    return static_cast<std::size_t>(std::count(below.begin(), below.end(), '/'));
}

}  // namespace

FolderWatch::FolderWatch(int depth, QObject* parent) : QObject(parent), depth_(std::max(0, depth)) {}

FolderWatch::~FolderWatch() = default;

void FolderWatch::follow(std::vector<std::string> folders)
{
    for (std::string& folder : folders) folder = PathText::standardizingPath(folder);
    std::erase_if(folders, [](const std::string& folder) { return !PathText::isAbsolute(folder); });
    if (folders == folders_ && watcher_.isOpen()) return;
    folders_ = std::move(folders);
    anchors_.clear();
    rewatch();
}

bool FolderWatch::rewatch()
{
    // A folder made on the way down while the watches were being placed
    // leaves an anchor above it that no event will move: look again until
    // what was watched is what is there.
    bool renewed = false;
    for (int round = 0; round < 8; ++round) {
        std::vector<std::string> anchors;
        for (const std::string& folder : folders_) {
            std::string anchor = nearestExistingFolder(folder);
            if (std::find(anchors.begin(), anchors.end(), anchor) == anchors.end())
                anchors.push_back(std::move(anchor));
        }
        if (anchors == anchors_ && watcher_.isOpen()) return renewed;
        renewed = true;
        notifier_.reset();
        watcher_.close();
        anchors_ = std::move(anchors);
        if (folders_.empty() || watcher_.open() != 0) return renewed;
        for (const std::string& anchor : anchors_) {
            const UniqueFd fd(::open(anchor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd) continue;
            const InotifyWatcher::AddResult added = watcher_.addWatch(fd.get(), anchor, -1, {});
            if (added.error != 0) continue;
            // A parent standing in for a missing folder is watched alone:
            // the way down is watched as it is made.
            if (std::find(folders_.begin(), folders_.end(), anchor) != folders_.end())
                watchBelow(fd.get(), anchor, added.wd, 1);
        }
        notifier_ = std::make_unique<QSocketNotifier>(watcher_.descriptor(), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    return renewed;
}

void FolderWatch::watchBelow(int folderFd, const std::string& path, int wd, int level)
{
    if (level > depth_) return;
    // Watched first, then listed: a folder made meanwhile is reported by
    // the watch or found by the listing.
    for (const std::string& name : subfolderNames(folderFd)) {
        const UniqueFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) continue;
        const std::string subPath = PathText::appendingPathComponent(path, name);
        const InotifyWatcher::AddResult added = watcher_.addWatch(sub.get(), subPath, wd, name);
        if (added.error == 0) watchBelow(sub.get(), subPath, added.wd, level + 1);
    }
}

void FolderWatch::readEvents()
{
    std::vector<ChangeHistory::Event> events;
    (void)watcher_.readPending(events, [this](std::string_view path) { return isWatchable(path); });
    bool changedInside = false;
    bool wayChanged = false;
    bool force = false;
    namespace Flags = ChangeHistory::EventFlags;
    for (const ChangeHistory::Event& event : events) {
        if (event.flags & Flags::kernelDropped) changedInside = true;
        if (event.flags & (Flags::rootChanged | Flags::mustScanSubDirs)) force = true;
        if (event.path.empty()) continue;
        if (isInsideFollowed(event.path)) changedInside = true;
        // Something came or went on the way down to a followed folder (or
        // it itself): the anchors may have moved.
        if (isAboveFollowed(event.path)) wayChanged = true;
    }
    if (force) {
        // A watched folder went or was moved: every watch is placed anew.
        anchors_.clear();
        watcher_.close();
    }
    bool renewed = false;
    if (wayChanged || force) {
        const std::vector<std::string> before = anchors_;
        renewed = rewatch();
        // Only a followed folder that appeared or went is news; a parent
        // made on the way down is not.
        if (renewed && !force) {
            for (const std::string& folder : folders_) {
                const bool was = std::find(before.begin(), before.end(), folder) != before.end();
                const bool is = std::find(anchors_.begin(), anchors_.end(), folder) != anchors_.end();
                if (was != is) changedInside = true;
            }
        }
    }
    if (changedInside || force) emit changed();
}

bool FolderWatch::isAboveFollowed(std::string_view path) const
{
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& folder) { return PathText::isSameOrInside(folder, path); });
}

bool FolderWatch::isInsideFollowed(std::string_view path) const
{
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& folder) { return PathText::isSameOrInside(path, folder); });
}

bool FolderWatch::isWatchable(std::string_view path) const
{
    if (isAboveFollowed(path)) return true;
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& folder) {
        return PathText::isSameOrInside(path, folder) &&
               componentsBelow(path, folder) <= static_cast<std::size_t>(depth_);
    });
}

}  // namespace brackwyn::platform

#include "moc_FolderWatch.cpp"
