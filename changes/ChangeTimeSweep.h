#pragma once

// What Linux offers in place of a change history between runs: every folder
// records when its entries last changed (its change time, which nothing but
// the kernel sets). A restored map is brought up to date by looking at that
// time for each of its folders and reading again only those changed since
// the map was made; a folder whose entries did not change still holds what
// the map holds, except for files written in place: every file of the map
// is measured again whatever its folder says (one statx each, on as many
// threads as a scan of the volume), and the folder of one whose size or
// modification time is no longer the map's counts as changed.
//
// The sweep walks the map's own folders, not the disk: each folder's time
// is read from its parent's descriptor (statx, never following a link), and
// a folder is opened only when the map knows folders below it, relative to
// its parent and checked against the map, as the scan opens folders. A
// folder whose name no longer holds the folder of the map (gone, replaced,
// a link now) makes its parent changed: the parent's reading puts it right.
// Such a folder may only have been renamed or moved, with changes made
// inside it afterwards that no change time under its old name shows: the
// folders the map holds below it are read again whole, wherever the
// reading finds the folder again by its identity.
//
// The sweep is bounded as a replay of the change history is: it gives up
// when more folders changed (those to read whole below a folder that left
// its name among them) than a launch catches up, and when it runs past its
// deadline.

#include "changes/PathSet.h"
#include "platform/Clock.h"
#include "platform/Task.h"
#include "scan/tree/ScanTree.h"

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>

namespace brackwyn::ChangeTimeSweep {

// Change times come from the kernel's coarse clock, which may lag the
// real-time clock a map's time is taken from by a tick: a folder changed up
// to this long before the map's time is named as well.
inline constexpr std::uint64_t marginNs = 2'000'000'000;

struct Bounds {
    // More changed folders than this, and the sweep gives up.
    std::int64_t maxChangedFolders = std::numeric_limits<std::int64_t>::max();
    // Past this moment of the clock's monotonic time, the sweep gives up.
    std::optional<platform::Clock::Monotonic> deadline;
    // Null: the system's.
    const platform::Clock* clock = nullptr;
    // Threads measuring the files again; 0: as many as a scan of the
    // volume runs.
    int workers = 0;
};

struct Result {
    PathSet changed;    // folders whose own entries changed, or that hold a file that changed
    // Folders to read whole: their folders could not be opened one by one,
    // or the folder left its name (by the path the map holds it under).
    PathSet recursive;
    std::int64_t foldersChecked = 0;
    std::int64_t foldersUnreachable = 0;  // could not be opened now: what the map holds below them stays
    std::int64_t filesChanged = 0;        // files whose size or date on disk is no longer the map's
};

enum class Failure {
    rootUnavailable,  // the map's root cannot be opened or examined: nothing can be checked
    cancelled,
    tooManyChanges,   // more changed folders than the bounds allow
    tooSlow,          // the deadline passed
};

// The folders of `tree` (rooted at `rootPath`) whose change time is at or
// after `since` (an event identifier: real-time nanoseconds) less the
// margin, and those holding a file whose size or date changed.
std::expected<Result, Failure> sweep(const ScanTree& tree, const std::string& rootPath, std::uint64_t since,
                                     const Bounds& bounds = {}, std::stop_token stop = {});

// The bounds of a catch-up, as a replay of the change history has them: no
// more changed folders than `maxChangedFolders`, no longer than the replay's
// time-out for a map whose full scan took `fullScanDurationMs`, from now on
// `clock`.
Bounds catchUpBounds(std::int64_t maxChangedFolders, std::uint32_t fullScanDurationMs, const platform::Clock& clock);

// sweep() of `tree` (a copy: the map goes on changing) on a thread of the
// global pool, its figures logged.
platform::Task<std::expected<Result, Failure>> sweepInBackground(ScanTree tree, std::string rootPath,
                                                                 std::uint64_t since, Bounds bounds,
                                                                 std::stop_token stop);

}  // namespace brackwyn::ChangeTimeSweep
