#pragma once

// A sequential walk of one file tree that reports every entry's kind and
// allocated size: what a file manager's deep enumeration gives, in the
// system's own calls. Each folder is opened relative to its parent with
// O_DIRECTORY|O_NOFOLLOW, listed with getdents64 and each entry examined
// with statx without following links or triggering automounts, so a link is
// an entry of its own and never leads anywhere.
//
// The walk stays on the root's file system: a folder that is a mount root,
// or lies on another device, is reported but not entered. So /proc, /sys and
// network mounts below a root are never read.
//
// The walk of a whole tree keeps two descriptors at any depth: the root's,
// and the folder being listed, opened below the root by its relative path
// through SecureFs::openBeneath (no link, no other mount, never above the
// root). A deep tree therefore never runs out of descriptors, and a folder
// swapped for a link while the walk runs is never entered.
//
// By default the first error (a folder that cannot be opened or listed, an
// entry that cannot be examined) ends the walk and is returned with the
// path it concerns; a walk may instead skip what it cannot read
// (`WalkRules`). An entry removed between the listing and its statx no
// longer exists and is left out, as a listing made a moment later would.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace brackwyn::platform::FileTreeWalk {

struct Item {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::int64_t allocatedSize = 0;  // stx_blocks * 512
    std::uint32_t linkCount = 1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool isMountRoot = false;        // the root of a mount (or on another device than its folder)
    std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    std::int64_t accessedSeconds = 0, accessedNanoseconds = 0;
    friend bool operator==(const Item&, const Item&) = default;
};

struct Failure {
    int code = 0;      // errno
    std::string path;  // the folder or entry it concerns
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The item at `path` itself, its final link not followed.
std::expected<Item, Failure> itemAtPath(const std::string& path);

// What the walk's visitor answers: go on, or stop the walk here.
enum class Step { proceed, stop };

enum class Ending { finished, stopped };

// Visits each entry of the folder `folder` (not entering any), with its
// item or the error of its statx, so the caller decides what an entry that
// cannot be examined means. Fails when the folder cannot be opened or listed.
std::expected<Ending, Failure> listChildren(
    const std::string& folder, const std::function<Step(const std::string& name, const std::expected<Item, int>&)>& visit);

// What a walk does with what it cannot read.
struct WalkRules {
    // Skip an entry that cannot be examined and a folder that cannot be
    // opened or listed (what a person dropping a folder expects: the size
    // of what can be read), instead of ending the walk with it.
    bool skipUnreadable = false;
};

// Visits every entry below the folder `root` (not the root itself), each
// folder's entries before the folders inside it, in listing order. Fails
// with the root's own error when it cannot be opened as a folder.
std::expected<Ending, Failure> walk(const std::string& root, const std::function<Step(const Item&)>& visit,
                                    WalkRules rules = {});

}  // namespace brackwyn::platform::FileTreeWalk
