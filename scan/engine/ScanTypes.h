#pragma once

// How a scan is asked for and how it reports: what is scanned, the events of
// a running scan, the counters progress is read from, and the pacing of the
// events that say the map grew.

#include "config/Locks.h"
#include "model/Date.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "scan/engine/ScanCoverage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace brackwyn {

class ScanStore;

// What a scan covers. Paths are raw bytes as given.
class ScanTarget {
public:
    enum class Kind { folder, volume, thisMac };

    static ScanTarget folder(std::string path) { return ScanTarget(Kind::folder, std::move(path)); }
    static ScanTarget volume(std::string path) { return ScanTarget(Kind::volume, std::move(path)); }
    static ScanTarget thisMac() { return ScanTarget(Kind::thisMac, {}); }

    Kind kind() const { return kind_; }
    // The location as given (empty for the whole computer).
    const std::string& location() const { return location_; }
    // The path scanned: one trailing "/" removed when at least two
    // characters remain, "/" for an empty path and for the whole computer.
    std::string path() const;
    // "This Computer", else the location's last component, else the path.
    std::string displayName() const;
    bool isFolder() const { return kind_ == Kind::folder; }
    bool isThisComputer() const { return kind_ == Kind::thisMac; }
    // Whether its map has Hidden Space: the used space of the volume that
    // no scanned item accounts for, unreadable folders' contents among it.
    // Only the whole computer's map measures it; what a folder or a volume
    // could not read is simply missing from its map.
    bool hasHiddenSpace() const { return kind_ == Kind::thisMac; }

    friend bool operator==(const ScanTarget&, const ScanTarget&) = default;

private:
    ScanTarget(Kind kind, std::string location) : kind_(kind), location_(std::move(location)) {}
    Kind kind_;
    std::string location_;
};

struct ScanProgress {
    std::int64_t filesCount = 0;
    std::int64_t directoriesCount = 0;
    std::int64_t totalBytes = 0;
    std::string currentPath;
    std::int64_t unreadableCount = 0;
    double elapsedSeconds = 0;
    double itemsPerSecond = 0;
    std::optional<double> fractionCompleted;

    std::int64_t itemsFound() const { return filesCount + directoriesCount; }
    friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

struct ScanSummary {
    ScanTarget target = ScanTarget::thisMac();
    std::shared_ptr<ScanStore> store;
    DiskNode rootNode;
    std::int64_t totalBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t directoryCount = 0;
    std::int64_t unreadableCount = 0;
    // Of the unreadable folders, those refused to this person (their
    // permissions, the system); absent while not known (a map opened from
    // its file, before its summary is rebuilt from the map's marks).
    std::optional<std::int64_t> refusedCount;
    std::int64_t datalessCount = 0;
    std::uint64_t eventID = 0;
    double elapsedSeconds = 0;
    Date timestamp;
    std::optional<ScanCoverage> coverage;

    // This summary, keeping the previous one's unreadable and refused
    // counts, elapsed time and coverage where this one lacks them.
    ScanSummary merging(const std::optional<ScanSummary>& previous) const;
    // The scan produced nothing because its target itself could not be read.
    bool targetWasSkipped() const;
};

// Why a scan ended without a summary, other than being cancelled: its
// target is not a folder that could be opened. A map of such a target would
// be empty, so none is made (and none replaces a saved one).
enum class ScanEngineError { targetMissing, targetNotAFolder, tooFewDescriptors };

struct ScanFailure {
    ScanEngineError error = ScanEngineError::targetMissing;
    std::string description;  // the sentence the person reads

    static ScanFailure of(ScanEngineError error) { return {error, sentence(error)}; }
    static std::string sentence(ScanEngineError error);
    friend bool operator==(const ScanFailure&, const ScanFailure&) = default;
};

struct ScanEvent {
    struct Started { ScanTarget target; };
    struct Progress { ScanProgress progress; };
    struct StoreChanged { std::int64_t scannedBytes = 0; };
    struct Finished { ScanSummary summary; };
    struct Failed { ScanFailure error; };

    std::variant<Started, Progress, StoreChanged, Finished, Failed> value;

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case>
    const Case* get() const { return std::get_if<Case>(&value); }
};

// Counters shared by every worker of one scan. Each sits behind its own
// lock, so a snapshot is not an atomic cut across them.
class ScanTicker {
public:
    explicit ScanTicker(const platform::Clock& clock = platform::Clock::system());

    void addFiles(std::int64_t n) { filesCount_.wrappingAdd(n); }
    void addDirectories(std::int64_t n) { directoriesCount_.wrappingAdd(n); }
    void addBytes(std::int64_t n) { totalBytes_.wrappingAdd(n); }
    void addUnreadable(std::int64_t n) { unreadableCount_.wrappingAdd(n); }
    void setCurrentPath(const std::string& path)
    {
        currentPath_.withLock([&](std::string& p) { p.assign(path); });
    }

    ScanProgress snapshot() const;

private:
    const platform::Clock& clock_;
    AtomicValue<std::int64_t> filesCount_{0};
    AtomicValue<std::int64_t> directoriesCount_{0};
    AtomicValue<std::int64_t> totalBytes_{0};
    AtomicValue<std::int64_t> unreadableCount_{0};
    Locked<std::string> currentPath_;
    platform::Clock::Monotonic startTime_;
};

// The pacing of store-changed events.
struct StreamCoordinator {
    std::int64_t minIntervalMs = 50;
    std::int64_t maxIntervalMs = 50;
    double backoffFactor = 1.0;

    StreamCoordinator(std::int64_t minimumMs, std::int64_t maximumMs, double factor);
    // From the configuration's partial-map settings.
    static StreamCoordinator configured();
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::ScanTarget> {
    std::size_t operator()(const brackwyn::ScanTarget& t) const noexcept;
};
