#pragma once

// The local snapshots of a volume, for the explorer's snapshots lens: a
// snapshot tool's listing turned into DiskNodes.
//
// Linux has no snapshot tool that every system carries, so the service the
// application builds has none and answers "unavailable" without starting
// anything; the lens then shows its unavailable state. The runner and the
// listing's parser are complete for a tool that prints the listing this
// format expects: "Snapshots for ..." and then one name per line. The tool
// is started with an argv list (never a shell), its standard error is
// dropped, and a run longer than the time-out is ended with SIGTERM and
// counts as unavailable. Nothing here reports an error or logs.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "platform/Task.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct SnapshotListing {
    // The nodes when available (possibly none); nothing when unavailable.
    std::optional<std::vector<DiskNode>> nodes;

    static SnapshotListing available(std::vector<DiskNode> nodes) { return {std::move(nodes)}; }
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

    // Without a tool (this system's service) every listing is unavailable.
    explicit LocalSnapshotsService(std::optional<Tool> tool = std::nullopt);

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

private:
    std::optional<Tool> tool_;
};

}  // namespace brackwyn
