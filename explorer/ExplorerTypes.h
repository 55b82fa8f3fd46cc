#pragma once

// The small values the explorer's state is made of: which screen the
// content column shows, the inspector's tab, one place of the back and
// forward history, the detail sheet of a synthetic map tile, and the state
// of the snapshot listing. The folder load state and the chart mode are the
// model's own (model/FolderLoadState.h, model/VisualizationMode.h).

#include "model/DiskNode.h"
#include "model/ScanLocation.h"
#include "scan/engine/ScanTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brackwyn {

// The content column: the explorer with its canvas, or the Applications
// screen.
enum class SidebarDestination : std::uint8_t { disk, applications };

// The inspector's tabs, in order: the item's details, then the assistant.
enum class InspectorTab : std::uint8_t { info, advisor };

// The state of the local snapshot listing behind the snapshots lens.
enum class SnapshotLensState : std::uint8_t { idle, loading, available, unavailable };

// One entry of the back and forward history: a map and a folder of it. The
// path is normalised when the entry is made, so two entries for the same
// folder compare equal however the path was written.
class NavigationLocation {
public:
    NavigationLocation(ScanTarget target, std::string_view path);

    const ScanTarget& target() const { return target_; }
    const std::string& path() const { return path_; }

    friend bool operator==(const NavigationLocation&, const NavigationLocation&) = default;
    // The target first, then the path.
    std::size_t hashValue() const;

private:
    ScanTarget target_;
    std::string path_;
};

// The sidebar location a target at a path stands for, both sides
// normalised: This Computer at the home folder is Home; a folder or volume
// target is Home when its own path is the home folder, else that folder
// (the path argument is not used for them).
ScanLocation scanLocationForTarget(const ScanTarget& target, std::string_view path, std::string_view home);

// The node of `root` (itself included) whose path is `path`, searched only
// down the branches whose paths lead to it. Paths in a projection nest (a
// child's path extends its parent's with "/"), so this finds what a search
// of the whole tree finds without visiting the siblings of each step: the
// breadcrumbs and the current folder are read on every redraw.
std::optional<DiskNode> nodeAtPath(const DiskNode& root, std::string_view path);

// Whether `path` is `root` or lies below it: "/" holds every absolute path,
// and "/mnt/Data2" is not inside "/mnt/Data".
bool isPathWithin(std::string_view path, std::string_view root);

// A folder node without content: size 0 (known), no file count, an empty
// (not absent) child list, both dates `now`, neither safe to delete nor
// protected. The disk root before any map and the placeholders of folders
// no loaded tree holds.
DiskNode emptyFolderNode(std::string_view path, std::string_view name, StorageCategory category, Date now);

// What the detail sheet of a synthetic map tile shows: the hidden-space
// explanation for "::hidden", the folded small items for any other
// synthetic node. Identified by the node's id.
class SyntheticDetail {
public:
    enum class Kind : std::uint8_t { hiddenSpace, folded };

    static SyntheticDetail hiddenSpace(DiskNode node) { return SyntheticDetail(Kind::hiddenSpace, std::move(node)); }
    static SyntheticDetail folded(DiskNode node) { return SyntheticDetail(Kind::folded, std::move(node)); }

    Kind kind() const { return kind_; }
    const DiskNode& node() const { return node_; }
    std::string_view id() const { return node_.id(); }

    friend bool operator==(const SyntheticDetail&, const SyntheticDetail&) = default;

private:
    SyntheticDetail(Kind kind, DiskNode node) : kind_(kind), node_(std::move(node)) {}
    Kind kind_;
    DiskNode node_;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::NavigationLocation> {
    std::size_t operator()(const brackwyn::NavigationLocation& location) const noexcept
    {
        return location.hashValue();
    }
};
