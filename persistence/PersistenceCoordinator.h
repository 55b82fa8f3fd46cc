#pragma once

// The one object through which the application keeps its last scan between
// launches. It owns the data folder, the metadata store and the tree file
// access, and runs every operation one at a time on its own serial queue,
// "com.brackwyn.persistence": saves, marks, clears and the launch restore
// never overlap, the database connection is used by one operation at a
// time, and no two writers share "current.tree.tmp" (two writers could
// otherwise rename a half-written file into place).
//
// Operations return a PersistenceTask: a model on the main thread attaches
// a continuation with then(); a worker thread or a test may wait with get().

#include "config/CrashReporting.h"
#include "config/Locks.h"
#include "persistence/DataDirectory.h"
#include "persistence/MetadataStore.h"
#include "persistence/RecoveryPlanner.h"
#include "persistence/TreeFileFormat.h"
#include "persistence/TreeFileReader.h"
#include "persistence/TreeFileWriter.h"
#include "platform/Clock.h"
#include "platform/Task.h"
#include "scan/tree/ScanTree.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace brackwyn {

// The result of an operation that runs on the persistence queue.
template <typename T>
using PersistenceTask = platform::Task<T>;

// The result of an operation that returns nothing.
struct Done {
    friend bool operator==(Done, Done) = default;
};

// A save refused before anything is written.
struct SaveRefusal {
    enum class Kind {
        // Generations run from 1 to 2^63 - 1: the state row stores them
        // signed, and a tree of generation 0 is never reopened.
        generationOutOfRange,
    };
    Kind kind = Kind::generationOutOfRange;
    std::uint64_t generation = 0;
    std::string description() const;
    friend bool operator==(const SaveRefusal&, const SaveRefusal&) = default;
};

using PersistenceError = std::variant<MetadataStore::StoreError, TreeFileWriter::WriteError, PosixError, SaveRefusal,
                                      DataDirectory::FolderError>;
// The error's user-readable sentence.
std::string describe(const PersistenceError& error);
// The error as crash reporting judges it: the store's and the tree file's
// own domains with their kind as the code (a tree write's errno as the
// underlying POSIX error, so that a full disk counts as expected), a system
// call's errno (a data folder that can't be used by its errno), or a
// refusal of ours.
ReportedError reportedError(const PersistenceError& error);

using PersistenceResult = std::expected<Done, PersistenceError>;

// What a save stores of the finished scan's summary.
struct FinishedScanFacts {
    std::string rootName;        // the summary's root node name ("File System" for "/")
    std::string targetPath;      // the scan target's path
    std::string fileSystemType;  // the scanned volume's file-system type ("ext4")
    std::int64_t totalBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int32_t unreadableCount = 0;
    std::uint64_t eventID = 0;  // change-history position taken when the scan started
    double elapsedSeconds = 0;
};

// Everything the tree file writer is given for one save.
struct TreeWriteRequest {
    const ScanTree& tree;
    bool isComplete = true;
    std::string rootPath;
    std::string scanDirectory;
    std::uint64_t generation = 0;
    QUuid volumeUUID;
    QUuid fseventsDatabaseUUID;
    std::uint64_t lastFSEventID = 0;
    std::uint32_t fullScanDurationMs = 0;
    std::string osBuild;
    std::vector<QUuid> volumes;
};

// The points between the steps of a save, where its rows and the tree file
// disagree in the ways the launch restore must recognise.
enum class SaveStep {
    runningMarked,   // the state row says a save runs; the tree file is next
    treeWritten,     // the new tree is in place; the finishing rows are next
    finishedMarked,  // the state row names the new tree; the history row is next
};

// What the coordinator reaches outside itself. Empty members take the real
// ones; tests replace them to stop a save at a chosen step.
struct PersistenceEnvironment {
    using WriteTree = std::function<std::expected<void, TreeFileWriter::WriteError>(const TreeWriteRequest&)>;
    using ReadTree = std::function<std::expected<TreeFileReader::Result, TreeFileReader::ReadError>(const std::string&)>;

    WriteTree writeTree;
    ReadTree readTree;
    const platform::Clock* clock = nullptr;
    // The file-system type of the root file system, for rows made without a
    // scan summary.
    std::function<std::string()> rootFileSystemType;
    // The operating system's build for the tree header.
    std::function<std::optional<std::string>()> osBuild;
    // Told when a save passes one of its steps; a test may end the process
    // there. Nothing by default.
    std::function<void(SaveStep)> saveStepReached;
};

class PersistenceCoordinator {
public:
    static constexpr const char* queueLabel = "com.brackwyn.persistence";
    static constexpr const char* readOnlySentence = "Storage is read-only while another Brackwyn instance is using it.";
    static constexpr double lockTimeoutSeconds = 1.0;

    using Environment = PersistenceEnvironment;

    explicit PersistenceCoordinator(std::shared_ptr<DataDirectory> dataDirectory, Environment environment = {});
    // Finishes the queued operations, then stops the queue.
    ~PersistenceCoordinator();
    PersistenceCoordinator(const PersistenceCoordinator&) = delete;
    PersistenceCoordinator& operator=(const PersistenceCoordinator&) = delete;

    // One per process, on the default data folder.
    static PersistenceCoordinator& shared();

    DataDirectory& dataDirectory() const { return *dataDirectory_; }

    // Whether "current.tree" is there (a regular file). Any thread.
    bool hasSavedTree() const;
    // True for the first caller only. Any thread.
    bool claimLaunchRestore();
    // Whether another instance holds the data folder; saves, marks and
    // clears then do nothing or are refused.
    bool isReadOnly() const { return readOnly_.load(); }

    // The launch restore: never fails, every problem becomes a result.
    PersistenceTask<RestoreResult> restoreAtLaunch();
    // Writes a state row read at launch back as idle.
    PersistenceTask<Done> resetScanStatus(std::optional<ScanStateRecord> state);
    PersistenceTask<Done> markScanStarted(QUuid volumeUUID, ScanStatus status);
    PersistenceTask<Done> markScanIdle(QUuid volumeUUID);
    PersistenceTask<std::optional<ScanStateRecord>> scanState(QUuid volumeUUID);
    // Reads the whole tree file: loaded or needsRescan.
    PersistenceTask<RestoreResult> loadTree(std::uint64_t generation);
    // Makes the state row (and if needed the volume row) name the tree
    // file's generation.
    PersistenceTask<Done> rollForward(std::uint64_t headerGeneration, std::optional<ScanStateRecord> state,
                                      std::optional<TreeFileHeader> header);
    // Saves a finished scan: volume row, state row marked running, the tree
    // file, state row marked finished, history row; in that order, so that
    // a save cut off anywhere leaves a state the restore recognises.
    PersistenceTask<PersistenceResult> save(ScanTree tree, bool isComplete, std::string rootPath,
                                            FinishedScanFacts summary, std::uint64_t generation, QUuid volumeUUID,
                                            QUuid fseventsDatabaseUUID, VolumeRole role, bool keepTree);
    PersistenceTask<PersistenceResult> clearSavedScan();
    PersistenceTask<PersistenceResult> clearScanHistory();
    // The startup volume's newest history rows; never creates a database.
    PersistenceTask<std::vector<ScanHistoryRecord>> recentHistory(std::int32_t limit);

    // A volume's name in the database: its UUID in upper case.
    static std::string uuidText(const QUuid& uuid);

private:
    template <typename Body>
    auto enqueue(Body body) -> PersistenceTask<std::invoke_result_t<Body&>>
    {
        using T = std::invoke_result_t<Body&>;
        PersistenceTask<T> task;
        submit([task, body = std::move(body)]() mutable { task.fulfil(body()); });
        return task;
    }
    void submit(std::function<void()> work);
    void runQueue();

    // The operations themselves; they run on the queue only.
    RestoreResult restoreNow();
    RestoreResult loadTreeNow(std::uint64_t generation);
    void rollForwardNow(std::uint64_t headerGeneration, const std::optional<ScanStateRecord>& state,
                        const std::optional<TreeFileHeader>& header);
    void resetScanStatusNow(const std::optional<ScanStateRecord>& state);
    // Makes the state row (or a new one) describe the tree of `header`.
    void rebuildRowsNow(const TreeFileHeader& header, const std::optional<ScanStateRecord>& state);
    // Moves the metadata database and its side files aside under dated
    // names (logged with `why`), so that a new one can be made in its place.
    void setAsideDatabase(std::string_view why);
    // A new store on the database; one whose tables are not this build's is
    // set aside and made anew while this process holds the data folder.
    std::expected<std::unique_ptr<MetadataStore>, MetadataStore::StoreError> createStore();
    void markScanStartedNow(const QUuid& volumeUUID, ScanStatus status);
    void markScanIdleNow(const QUuid& volumeUUID);
    std::optional<ScanStateRecord> scanStateNow(const QUuid& volumeUUID);
    PersistenceResult saveNow(const ScanTree& tree, bool isComplete, const std::string& rootPath,
                              const FinishedScanFacts& summary, std::uint64_t generation, const QUuid& volumeUUID,
                              const QUuid& fseventsDatabaseUUID, VolumeRole role, bool keepTree);
    PersistenceResult clearSavedScanNow();
    PersistenceResult clearScanHistoryNow();
    std::vector<ScanHistoryRecord> recentHistoryNow(std::int32_t limit);

    // The volume whose state row goes with a tree: the one named in its
    // header, else the startup volume.
    std::optional<VolumeRecord> stateRowVolume(const std::optional<TreeFileHeader>& header) const;
    // Makes that row forget its tree (not in read-only mode); a failure is
    // ignored.
    void clearStateRowOf(const std::optional<VolumeRecord>& volume);
    // The store, opened on demand (after preparing the folder); null when
    // it cannot be opened.
    MetadataStore* storeOnDemand();
    // The store when open, or one on an existing database file; never
    // creates a database.
    std::expected<MetadataStore*, MetadataStore::StoreError> existingStore();
    // Takes the lock for a clearing operation, or turns read-only.
    bool gateForClearing();
    bool nothingToClear() const;
    double now() const;
    void reached(SaveStep step) const;
    VolumeRecord startupVolumeRecord(const QUuid& volumeUUID) const;

    std::shared_ptr<DataDirectory> dataDirectory_;
    Environment environment_;
    std::unique_ptr<MetadataStore> metadataStore_;
    AtomicValue<bool> launchRestoreClaimed_{false};
    std::atomic<bool> readOnly_{false};

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brackwyn
