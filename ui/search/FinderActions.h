#pragma once

// What the search overlay's views may do with a hit, as one bundle of
// function objects filled by the main window: open, preview, reveal, copy,
// stage or unstage a hit, tell how it stands in the Collector and why the
// Collector would not take it, and close the overlay. The views never hold
// the explorer or the Collector themselves.

#include "collector/FinderStagingState.h"
#include "model/IndexedFile.h"
#include "model/PathSafetyCheck.h"
#include "ui/nodes/NodeActions.h"

#include <functional>
#include <optional>
#include <string>

namespace brackwyn {

class CollectorViewModel;
class ExplorerViewModel;

struct FinderActions {
    using HitAction = std::function<void(const IndexedFile&)>;

    HitAction open;
    HitAction quickLook;
    HitAction reveal;
    HitAction copyPath;
    HitAction stage;
    HitAction unstage;
    std::function<FinderStagingState(const IndexedFile&)> stagingState;
    std::function<void()> close;
    // Why the Collector would not take the hit now, in the words the map's
    // menu uses; nothing when it would, or when the hit is in it already.
    std::function<std::optional<std::string>(const IndexedFile&)> refusal;
    // The hit as Quick Look shows it, whoever asks for it (the panel, the
    // menu's Quick Look): its node with what the map holds beside it, which
    // a hit does not carry (a folder's file count and largest items).
    std::function<DiskNode(const IndexedFile&)> lookedAt;

    // Every action doing nothing, every hit not staged: for views shown
    // without a window.
    static FinderActions inert();
};

// What the window lends the bundle.
struct FinderActionsHost {
    ExplorerViewModel* explorer = nullptr;
    CollectorViewModel* collector = nullptr;
    // The path-safety gate the hit's node is made with.
    PathSafetyCheck pathSafety;
    // Hides the overlay and gives the keyboard focus back.
    std::function<void()> close;
    // The window's own node actions: reveal and copy-path serve hits too.
    NodeActions nodeActions;
    // Shows the Collector drawer when it is hidden.
    std::function<void()> revealCollector;
};

// Whether opening a hit navigates the map to it (a folder that is not a
// package) rather than previewing it. The package test reads the name: a
// hit's own extension is empty for folders.
bool opensAsFolder(const IndexedFile& file);

// The bundle over the window's explorer and Collector.
FinderActions makeFinderActions(FinderActionsHost host);

}  // namespace brackwyn
