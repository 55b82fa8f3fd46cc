#pragma once

// Follows a few folders for what happens to the entries in them and in
// their sub-folders (made, removed, written, renamed), including folders
// that do not exist yet: a missing folder is watched through its nearest
// existing parent, and the chain of folders down to it is watched as it is
// made, so an entry written right after a `mkdir -p` is seen too. A
// followed folder that goes (or a folder above it) is followed again
// through its nearest parent that is left.
//
// One inotify instance (InotifyWatcher), read on the owner's thread when
// the event loop finds it readable. Watching anew (when a followed folder
// appears or goes) opens a new instance; what happened meanwhile is not
// reported by itself, so every such change is reported as one: whoever
// listens reads the folders again afterwards.
//
// Not thread-safe: one owner, on the thread the watch was made on.

#include "platform/InotifyWatcher.h"

#include <QObject>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSocketNotifier;

namespace brackwyn::platform {

class FolderWatch final : public QObject {
    Q_OBJECT

public:
    // Sub-folders are followed down to `depth` levels below a followed
    // folder.
    explicit FolderWatch(int depth, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Follows exactly these folders (absolute paths) from now on; the same
    // list again changes nothing.
    void follow(std::vector<std::string> folders);
    const std::vector<std::string>& followed() const { return folders_; }
    // The folders watched as roots now: each followed folder that exists,
    // and the nearest existing parent of each one that does not.
    const std::vector<std::string>& anchors() const { return anchors_; }
    // False when no inotify instance could be had (the per-user limit).
    bool isWatching() const { return watcher_.isOpen(); }

signals:
    // An entry in or below a followed folder changed, or a followed folder
    // appeared or went.
    void changed();

private:
    // Watches the anchors of now anew when they differ from those watched;
    // true when it did.
    bool rewatch();
    void watchBelow(int folderFd, const std::string& path, int wd, int level);
    void readEvents();
    // Whether a folder that appeared gets a watch: on the way down to a
    // followed folder, or inside one within the depth.
    bool isWatchable(std::string_view path) const;
    bool isAboveFollowed(std::string_view path) const;
    bool isInsideFollowed(std::string_view path) const;

    int depth_ = 0;
    std::vector<std::string> folders_;
    std::vector<std::string> anchors_;
    InotifyWatcher watcher_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace brackwyn::platform
