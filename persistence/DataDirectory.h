#pragma once

// The folder where the application keeps its own data, the fixed names of
// the files in it, and the two mechanisms that make it safe to use across
// launches and processes:
// - the single-instance lock: an exclusive flock on "brackwyn.lock", so that
//   a second running copy notices the first and works read-only;
// - the crash-loop guard: the loading sentinel "scan/current.tree.loading",
//   written before the saved tree is read and removed after, so that a tree
//   whose reading keeps killing the process is recognised and set aside.
// It decides nothing itself; the launch restore does.
//
// The folder is named by its real path. Links on the way to it are followed
// only where the person or root made them in folders no one else may write
// (dotfile managers link ~/.local or ~/.local/share elsewhere), resolved
// once when the object is made; any other link there is refused. Inside the
// data folder a link is refused rather than followed: the databases and
// the tree files are opened without following one, and "scan" must be a
// real folder.

#include "platform/Clock.h"
#include "platform/PosixError.h"
#include "platform/SecureFs.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

namespace brackwyn {

using platform::PosixError;

class DataDirectory {
public:
    // The content of the loading sentinel.
    struct LoadAttempts {
        std::int64_t count = 0;                // unfinished loads in a row
        std::optional<std::uint64_t> generation;  // the tree generation being loaded
        double lastAttemptAt = 0;              // seconds since 1970
        friend bool operator==(const LoadAttempts&, const LoadAttempts&) = default;
    };

    // Why a folder for the person's data can't be used: the errno and the
    // words for it.
    struct FolderError {
        int code = 0;
        // The folder was refused (a link someone else could have made, an
        // owner or permissions not the person's), rather than a system call
        // failing; the sentence then says which.
        bool refused = false;
        std::string sentence;

        const std::string& description() const { return sentence; }
        friend bool operator==(const FolderError&, const FolderError&) = default;
    };

    // A folder for the person's data, reached and checked.
    struct ReachedFolder {
        platform::UniqueFd fd;
        // Its real path: no link on it.
        std::string path;
        platform::SecureFs::Identity identity;
    };

    static constexpr const char* environmentKey = "BRACKWYN_DATA_DIR";
    static constexpr const char* folderName = "Brackwyn";
    // Extended attribute by which backup tools on the desktop skip a folder.
    static constexpr const char* backupAttribute = "user.xdg.robots.backup";

    // The folder is `root` when given; else BRACKWYN_DATA_DIR when set and
    // not empty (a relative path taken from the current folder); else
    // $XDG_DATA_HOME/Brackwyn; then named by its real path where the links
    // on the way to it may be followed. Nothing is created.
    explicit DataDirectory(std::optional<std::string> root = std::nullopt,
                           const platform::Clock& clock = platform::Clock::system());
    ~DataDirectory();
    DataDirectory(const DataDirectory&) = delete;
    DataDirectory& operator=(const DataDirectory&) = delete;

    const std::string& rootPath() const { return rootPath_; }
    const std::string& scanPath() const { return scanPath_; }
    const std::string& databasePath() const { return databasePath_; }
    const std::string& lockPath() const { return lockPath_; }
    const std::string& currentTreePath() const { return currentTreePath_; }
    const std::string& tmpTreePath() const { return tmpTreePath_; }
    const std::string& loadingSentinelPath() const { return loadingSentinelPath_; }
    std::string quarantinedTreePath() const { return scanPath_ + "/current.tree.quarantined"; }

    // Reaches the data folder (reachFolder, creating it) and its "scan"
    // folder (mode 0700), sets both to 0700 through descriptors that do not
    // follow links, and marks the scan folder as excluded from backups. A
    // leftover "current.tree.tmp" is removed only while this object holds
    // the lock: without it another instance may be writing that very file.
    // Errors: a folder that cannot be created, one that is refused, and a
    // "scan" that is a link or no folder.
    std::expected<void, FolderError> prepare();
    // The same checks without creating or changing anything, for work that
    // writes into a folder prepared earlier: the data folder is still
    // reached and the person's, and its "scan", when there, a real folder.
    // A data folder that does not exist is not judged here.
    std::expected<void, FolderError> check() const;
    // Reaches the folder at `path` as the data folder is reached: links on
    // the way are followed only where the running person or root made them
    // in folders no one else may write; with `create` the missing folders
    // are then made (0700) and the folder tightened to 0700; the folder
    // itself is opened without following any link and must be the
    // person's, closed to everyone else's writes.
    static std::expected<ReachedFolder, FolderError> reachFolder(const std::string& path, bool create);
    // Removes a leftover "current.tree.tmp" (result ignored).
    void removeTemporaryTree();

    // Takes the exclusive lock, trying every 100 ms of the object's clock
    // until `timeoutSeconds` have passed. True when this object holds the
    // lock on return.
    bool acquireLock(double timeoutSeconds);
    void releaseLock();
    bool holdsLock() const;

    std::optional<LoadAttempts> readLoadAttempts() const;
    // Counts one more unfinished load of `generation` (a different
    // generation starts again at 1) and writes the sentinel atomically.
    std::expected<LoadAttempts, PosixError> recordLoadAttempt(std::uint64_t generation);
    void clearLoadAttempts();
    bool hasLoadingSentinel() const;

    // Moves "current.tree" to "current.tree.quarantined" (replacing an older
    // one); returns that path when something was moved. Removes the
    // sentinel and the temporary tree either way.
    std::optional<std::string> quarantineTree();
    // Removes the current tree, the sentinel and the temporary tree; the
    // quarantined tree stays. Never fails.
    void removeTreeFiles();
    // Removes the four tree files, refusing (EINVAL) a link or anything that
    // is not a regular file in their place. Stops at the first failure.
    std::expected<void, PosixError> eraseTreeFiles();

    // The sentinel's JSON text and its reading, exposed for tests.
    static std::string encodeLoadAttempts(const LoadAttempts& attempts);
    static std::optional<LoadAttempts> decodeLoadAttempts(const std::string& text);

private:
    const platform::Clock& clock_;
    std::string rootPath_;
    std::string scanPath_;
    std::string databasePath_;
    std::string lockPath_;
    std::string currentTreePath_;
    std::string tmpTreePath_;
    std::string loadingSentinelPath_;

    mutable std::mutex lock_;
    int currentFD_ = -1;
};

}  // namespace brackwyn
