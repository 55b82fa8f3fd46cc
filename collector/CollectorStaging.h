#pragma once

// The Collector's staging rules that need no model: the keys by which staged
// items are compared, the worker that examines a large selection off the
// main thread, and the notice that ends a staging request.
//
// A key is the item's path standardised (StagedItem.standardizedPath). It
// is not lower-cased: "/x/Foo" and "/x/foo" are two items on Linux, and
// staging one must never swallow or refuse the other. The ancestor keys of
// a key are its prefixes that end before one of its "/": "/u/me/a/b" has
// "/u/me/a", "/u/me" and "/u", never the bare "/".

#include "collector/CollectorNotice.h"
#include "config/Log.h"
#include "model/DiskNode.h"
#include "model/StagedItem.h"
#include "platform/Clock.h"
#include "removal/CleanupService.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brackwyn::CollectorStaging {

// The signpost interval around one worker.
inline constexpr const char* signpostName = "Cleanup Stage Prepare";
// The worker looks for cancellation before the nodes at multiples of this.
inline constexpr std::size_t cancellationStride = 128;

// Notices of single stagings and of staging requests.
inline constexpr std::string_view protectedText = "Protected system items can't be added";
inline constexpr std::string_view alreadyStagedText = "Already in the Collector";
inline constexpr std::string_view addedOneText = "Added 1 item";
inline constexpr std::string_view cancelledText = "Staging cancelled. Nothing was added.";

// Why the Collector refuses a node: nothing when this person's removal
// takes it (the one rule, RemovalCapability::ofItem with the cleanup
// service's `verdict`), nor when only nothing is left at its path (the
// Collector lets go of what is gone, and the removal says so). Safe on any
// thread that may call `verdict`.
struct Refusal {
    // The removal's own sentence.
    std::string reason;
    // What the Collector says: the system's own items and Brackwyn's
    // rollups in the short `protectedText`, every other refusal (a mount
    // point, a disk image in use, an item in a Trash, another account's
    // item) in the removal's sentence.
    std::string words;
    bool isProtected = false;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};
std::optional<Refusal> refusal(const DiskNode& node, const CleanupServiceProtocol::Verdict& verdict);

// The notice of `count` staged items that left because they no longer
// exist: "1 item no longer exists and left the Collector".
std::string goneText(std::int64_t count);

// The key of a path.
std::string key(std::string_view path);

// Whether `key` lies below the folder key `folder` ("/a/b" below "/a", not
// "/ab").
inline bool isInside(std::string_view key, std::string_view folder)
{
    return key.size() > folder.size() && key[folder.size()] == '/' && key.starts_with(folder);
}

// Calls `visit` with each ancestor key of `key`, nearest first, until it
// returns true; returns whether one did.
template <typename Visit>
bool anyAncestorKey(std::string_view key, Visit&& visit)
{
    for (std::size_t slash = key.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = key.rfind('/', slash - 1)) {
        if (visit(key.substr(0, slash))) return true;
    }
    return false;
}

// What the worker reports, in order: progress, then either done or
// cancelled.
struct PrepareEvent {
    // The worker has reached node `completed` of `total`.
    struct Progress {
        std::int64_t completed = 0;
        std::int64_t total = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };
    // The batch to merge, and how many nodes were refused: as protected,
    // and for another reason (the first of whose words it keeps).
    struct Done {
        std::vector<StagedItem> accepted;
        std::int64_t refused = 0;
        std::int64_t otherRefused = 0;
        std::string otherRefusal;
    };
    struct Cancelled {};

    std::variant<Progress, Done, Cancelled> value;
};

using Report = std::function<void(PrepareEvent)>;

// Examines `nodes` for staging and reports through `report` only: shortest
// paths first (a folder before what it holds), repeats and nodes inside a
// folder accepted earlier skipped without a word, each other node put to
// `refusal` with the service's verdicts. Touches nothing shared; `service` must be
// safe on the calling thread. Progress comes every fiftieth of the nodes
// (every node below 50); a stop is looked for every 128 nodes, so a request
// that has passed its first node and has no more than 128 runs to its end.
// Staged dates come from `clock` as each node is examined.
void prepare(std::vector<DiskNode> nodes, const CleanupServiceProtocol& service, const Report& report,
             std::stop_token stop, const platform::Clock& clock, Signposter& signposter);

// The notice that ends a request that added `added`, had `refused`
// refused as protected and `otherRefused` for another reason (the first in
// the words `otherRefusal`), and examined `examined` nodes (added and
// refused, or more); nothing when it examined none.
std::optional<CollectorNotice> endNotice(std::int64_t added, std::int64_t refused, std::int64_t examined,
                                         std::int64_t otherRefused = 0, std::string_view otherRefusal = {});

}  // namespace brackwyn::CollectorStaging
