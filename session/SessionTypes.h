#pragma once

// The value types the scan session is made of: what the shown target is
// doing (ScanStage), one map state per scanned target (TargetState) with
// how far its growing map is shown (PreviewPhase), what the views are told
// when a target's data changed (TargetDataChange), the automatic-rescan
// allowance (AutoScanPolicy), and a small map that keeps its keys in the
// order they were first inserted, for the session's states and runs ("the
// first run still going", eviction ties).

#include "model/Date.h"
#include "scan/engine/ScanTypes.h"
#include "scan/tree/ScanStore.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brackwyn {

struct ScanStage {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Scanning {
        ScanTarget target;
        friend bool operator==(const Scanning&, const Scanning&) = default;
    };
    struct Completed {
        Date date;
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Idle, Scanning, Completed, Failed> value;

    static ScanStage idle() { return {Idle{}}; }
    static ScanStage scanning(ScanTarget target) { return {Scanning{std::move(target)}}; }
    static ScanStage completed(Date date) { return {Completed{date}}; }
    static ScanStage failed(std::string message) { return {Failed{std::move(message)}}; }

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case>
    const Case* get() const { return std::get_if<Case>(&value); }

    friend bool operator==(const ScanStage&, const ScanStage&) = default;
};

enum class PreviewPhase {
    preview,     // a scan runs and its growing map is shown and refreshed
    background,  // a scan runs without refreshing the shown map
    complete,    // no scan runs; the complete map is shown
};

enum class TargetDataChange {
    preview,          // a refresh of the growing map is due
    previewFinished,  // the growing map passed the preview limit
    completed,        // a scan finished and its map became the complete map
    restored,         // a saved map was restored
    updated,          // a complete map followed changes made outside (live, or at a catch-up)
    removed,          // the person's own removal cut items out of a complete map
    scanEnded,        // a scan ended without a map (cancelled, failed, vanished, replaced)
};

struct TargetState {
    ScanTarget target;
    std::shared_ptr<ScanStore> completeStore;
    std::optional<ScanSummary> completeSummary;
    std::optional<Date> completedAt;
    std::shared_ptr<ScanStore> scanningStore;
    PreviewPhase previewPhase = PreviewPhase::preview;
    Date lastAccess;

    TargetState(ScanTarget target, Date now) : target(std::move(target)), lastAccess(now) {}

    // The complete map when there is one, else the growing one.
    const std::shared_ptr<ScanStore>& store() const { return completeStore ? completeStore : scanningStore; }
    bool hasCompleteMap() const { return completeStore != nullptr; }
    bool isScanning() const { return scanningStore != nullptr; }
    // The root path of store(), else the target's own path.
    std::string rootPath() const;
};

struct AutoScanPolicy {
    int automaticScansStarted = 0;
    bool blockedByInterruption = false;
    int maxPerLaunch = 1;

    AutoScanPolicy() = default;
    // A negative limit counts as 0.
    explicit AutoScanPolicy(int limit) : maxPerLaunch(std::max(limit, 0)) {}

    bool allowsAutomaticScan(bool isScanRunning) const
    {
        return !isScanRunning && automaticScansStarted < maxPerLaunch && !blockedByInterruption;
    }
    void noteAutomaticScan() { ++automaticScansStarted; }
    void block() { blockedByInterruption = true; }
    void unblock() { blockedByInterruption = false; }

    friend bool operator==(const AutoScanPolicy&, const AutoScanPolicy&) = default;
};

// A map from targets to values that iterates in first-insertion order. The
// session holds a handful of targets, so a linear search serves.
template <class Value>
class InsertionOrderedMap {
public:
    using Entry = std::pair<ScanTarget, Value>;

    Value* find(const ScanTarget& key)
    {
        auto it = position(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    const Value* find(const ScanTarget& key) const
    {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(const ScanTarget& key) const { return find(key) != nullptr; }

    // Replaces the value in place, or appends a new key at the end.
    void insertOrAssign(const ScanTarget& key, Value value)
    {
        if (Value* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        entries_.emplace_back(key, std::move(value));
    }
    std::optional<Value> take(const ScanTarget& key)
    {
        auto it = position(key);
        if (it == entries_.end()) return std::nullopt;
        std::optional<Value> value(std::move(it->second));
        entries_.erase(it);
        return value;
    }
    bool erase(const ScanTarget& key) { return take(key).has_value(); }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const Entry* first() const { return entries_.empty() ? nullptr : &entries_.front(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    auto position(const ScanTarget& key)
    {
        return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    }
    std::vector<Entry> entries_;
};

}  // namespace brackwyn
