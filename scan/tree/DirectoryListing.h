#pragma once

// The records one folder read produces, and the work and skip records the
// traversal passes around. They live beside the scan tree because the tree's
// append takes them directly; the scan engine fills them.
//
// Names are the entry's raw bytes as the file system returned them: never
// decoded here, so that a path rebuilt from them names the same file.

#include "model/PermissionDenialReason.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brackwyn {

// One non-directory entry (regular file, symbolic link, device, socket, ...).
struct DirectoryFileItem {
    std::string name;                        // raw bytes, no "/" and no NUL
    std::int64_t allocatedSize = 0;          // clamped to 0...10^18
    std::uint32_t modifiedTime = 0;          // seconds, clamped to 32 bits
    std::optional<std::uint32_t> accessedTime;
    std::uint32_t flags = 0;                 // file flags
    std::uint32_t linkCount = 1;
    std::uint64_t fileID = 0;
    std::optional<std::int64_t> privateSize;
    std::optional<std::uint64_t> cloneId;
    std::optional<std::uint32_t> extFlags;

    friend bool operator==(const DirectoryFileItem&, const DirectoryFileItem&) = default;
};

// One directory entry.
struct DirectorySubdirItem {
    std::string name;                        // raw bytes
    std::uint32_t modifiedTime = 0;
    std::optional<std::uint32_t> accessedTime;
    std::uint32_t flags = 0;
    std::uint64_t fileID = 0;
    bool isMountPoint = false;
    bool isFirmlink = false;
    bool isDataless = false;
    // The top folder of a subvolume of the listed folder's file system
    // (btrfs, bcachefs): on a device of its own (`device`), yet no mount
    // shows it there, so it is part of the folder. Never a mount point.
    bool isSubvolume = false;
    // Such a subvolume that is a read-only snapshot: one item, not entered,
    // sized by what it alone holds where the file system counts that
    // (`snapshotBytes`).
    bool isSnapshot = false;
    std::optional<std::int64_t> snapshotBytes;
    // A subvolume's own device; 0 for an entry on the listed folder's.
    std::uint64_t device = 0;

    friend bool operator==(const DirectorySubdirItem&, const DirectorySubdirItem&) = default;
};

// The file flag marking an item whose contents were evicted to a cloud
// provider. Linux has no such flag, so readers there never set it; the value
// is kept so that stored trees and tests speak the same bits.
inline constexpr std::uint32_t kFileFlagDataless = 0x40000000u;

enum class SkipReason { needsFullDiskAccess, backgroundSuppressed, other };

// How a folder read ended. Each case is its own small record so that the
// payloads keep their names.
struct DirectoryReadOutcome {
    struct Unreadable {
        std::int32_t errnoValue = 0;
        friend bool operator==(const Unreadable&, const Unreadable&) = default;
    };
    struct SkippedByPolicy {
        SkipReason reason = SkipReason::other;
        friend bool operator==(const SkippedByPolicy&, const SkippedByPolicy&) = default;
    };
    struct CrossesDevice {
        // Linux device numbers are 64-bit (major and minor packed).
        std::uint64_t device = 0;
        friend bool operator==(const CrossesDevice&, const CrossesDevice&) = default;
    };
    struct Partial {
        std::int32_t errnoValue = 0;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    struct Ok {
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct Dataless {
        friend bool operator==(const Dataless&, const Dataless&) = default;
    };

    std::variant<Unreadable, SkippedByPolicy, CrossesDevice, Partial, Ok, Dataless> value = Ok{};

    static DirectoryReadOutcome unreadable(std::int32_t e) { return {Unreadable{e}}; }
    static DirectoryReadOutcome skippedByPolicy(SkipReason r) { return {SkippedByPolicy{r}}; }
    static DirectoryReadOutcome crossesDevice(std::uint64_t d) { return {CrossesDevice{d}}; }
    static DirectoryReadOutcome partial(std::int32_t e) { return {Partial{e}}; }
    static DirectoryReadOutcome ok() { return {Ok{}}; }
    static DirectoryReadOutcome dataless() { return {Dataless{}}; }

    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case>
    const Case* get() const { return std::get_if<Case>(&value); }

    friend bool operator==(const DirectoryReadOutcome&, const DirectoryReadOutcome&) = default;
};

// One folder's validated listing. Entries keep the order the system returned
// them in; "." and ".." never appear.
struct DirectoryListing {
    std::vector<DirectoryFileItem> files;
    std::vector<DirectorySubdirItem> directories;
    std::vector<std::string> mountPoints;    // names; each also in `directories`
    int entryErrorCount = 0;
    DirectoryReadOutcome outcome;

    friend bool operator==(const DirectoryListing&, const DirectoryListing&) = default;
};

// A folder the traversal still has to read.
struct WorkItem {
    std::int32_t nodeID = 0;
    std::string path;                        // raw bytes
    int depth = 0;
    std::uint16_t volumeIndex = 0;

    friend bool operator==(const WorkItem&, const WorkItem&) = default;
};

// A folder a scan could not read. Its identity in lists is its path.
struct SkippedItem {
    std::string path;
    PermissionDenialReason reason = PermissionDenialReason::posixDenied;
    std::chrono::system_clock::time_point timestamp;

    const std::string& id() const { return path; }

    friend bool operator==(const SkippedItem&, const SkippedItem&) = default;

    // One entry per reason that occurs, holding how many items have it.
    static std::map<PermissionDenialReason, int> countByReason(const std::vector<SkippedItem>& items)
    {
        std::map<PermissionDenialReason, int> counts;
        for (const auto& item : items) ++counts[item.reason];
        return counts;
    }
};

// A folder that moved while a scan ran: listed under `from`, found again
// under `to`. The map holds it once, where it is now.
struct MovedFolder {
    std::string from;  // raw bytes
    std::string to;    // raw bytes

    friend bool operator==(const MovedFolder&, const MovedFolder&) = default;
};

}  // namespace brackwyn
