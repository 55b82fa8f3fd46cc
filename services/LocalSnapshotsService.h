#pragma once

// The local snapshots of a volume, for the explorer's snapshots lens,
// turned into DiskNodes.
//
// The service the application builds asks the disk's own file system
// (platform/FileSystemSnapshots): btrfs and ZFS list their snapshots with
// their dates, and their sizes where the file system counts them; a file
// system that keeps none (ext4, XFS) says so, and so does one whose
// snapshots cannot be told from here. A snapshot tool that prints the
// listing this format expects ("Snapshots for ..." and then one name per
// line) can stand in for it: it is started with an argv list (never a
// shell), its standard error is dropped, and a run longer than the
// time-out is ended with SIGTERM and counts as unavailable. Nothing here
// reports an error or logs.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "platform/FileSystemSnapshots.h"
#include "platform/Task.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct SnapshotListing {
    // Why there are no nodes, when there are none.
    enum class Why {
        failed,       // the file system or the tool gave no valid listing
        keepsNone,    // the disk's file system keeps no snapshots
        notListable,  // its snapshots cannot be told from here
    };

    // The nodes when available (possibly none); nothing when unavailable.
    std::optional<std::vector<DiskNode>> nodes;
    Why why = Why::failed;
    // The disk's file system ("btrfs", "ext4"); empty when not known.
    std::string fileSystem;
    // Available, but only as far as this account reaches.
    bool partial = false;

    static SnapshotListing available(std::vector<DiskNode> nodes)
    {
        SnapshotListing listing;
        listing.nodes = std::move(nodes);
        return listing;
    }
    static SnapshotListing unavailable() { return {}; }
    bool isAvailable() const { return nodes.has_value(); }
    friend bool operator==(const SnapshotListing&, const SnapshotListing&) = default;
};

class LocalSnapshotsServicing {
public:
    virtual ~LocalSnapshotsServicing() = default;
    // The nodes, or none when the listing is unavailable.
    virtual platform::Task<std::vector<DiskNode>> snapshots(std::string volumePath) const = 0;
    virtual platform::Task<SnapshotListing> snapshotListing(std::string volumePath) const = 0;
};

class LocalSnapshotsService final : public LocalSnapshotsServicing {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    // A tool that lists the snapshots of the volume given as its last
    // argument.
    struct Tool {
        std::string executable;  // an absolute path
        std::vector<std::string> arguments{"listlocalsnapshots"};
        std::chrono::milliseconds timeout = defaultTimeout;
    };

    // Reads the listing of the disk holding a path.
    using Lister = std::function<platform::FileSystemSnapshots::Listing(const std::string& path)>;

    // This system's service: the disk's own file system.
    LocalSnapshotsService();
    explicit LocalSnapshotsService(Lister lister);
    // A tool's listing instead.
    explicit LocalSnapshotsService(Tool tool);

    platform::Task<std::vector<DiskNode>> snapshots(std::string volumePath) const override;
    platform::Task<SnapshotListing> snapshotListing(std::string volumePath) const override;

    const std::optional<Tool>& tool() const { return tool_; }

    // Runs the tool once, as a task of the application's thread pool, and
    // answers exactly once.
    static platform::Task<SnapshotListing> runTool(const Tool& tool, std::string volumePath);

    // The listing's nodes, or nothing when the text is no listing (no
    // header line, or a line that names no snapshot). A name without a
    // readable date is dated `now`.
    static std::optional<std::vector<DiskNode>> parseListing(std::string_view text, std::string_view volumePath,
                                                             Date now = std::chrono::system_clock::now());
    // The date of a "yyyy-MM-dd-HHmmss" text in the local time zone.
    static std::optional<Date> parseSnapshotDate(std::string_view text);

    // What a file system told, as the lens shows it: each snapshot a node
    // named as the listing names it, at the path where it can be reached
    // (else its name), dated by its creation (else `now`), and sized where
    // the file system counted it.
    static SnapshotListing fromFileSystem(const platform::FileSystemSnapshots::Listing& listing,
                                          Date now = std::chrono::system_clock::now());

private:
    std::optional<Tool> tool_;
    Lister lister_;
};

}  // namespace brackwyn
