#pragma once

// The one bundle of behaviour every view that shows items receives. Views
// never hold the explorer, the Collector or the applications model; they
// call these functions, and the main window fills them afresh each time its
// content is rebuilt (so the presence of `rescan` follows the scan state).
//
// Every function runs on the main thread, except the node provider handed to
// `stageMany`, which the Collector may run later on a background task: such a
// provider must capture only data that is safe to read from any thread.

#include "model/DiskNode.h"

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace brackwyn {

struct NodeActions {
    using Action = std::function<void(const DiskNode&)>;
    using Predicate = std::function<bool(const DiskNode&)>;
    using NodeProvider = std::function<std::vector<DiskNode>()>;
    using StageMany = std::function<void(NodeProvider)>;

    Action select;
    Action open;
    Action quickLook;
    Action showInfo;
    Action reveal;
    Action copyPath;
    Action stage;
    Action askAdvisor;
    Action explain;
    // The four optional behaviours: empty means "not offered", and views hide
    // or disable the matching control.
    Action moveToTrash;
    Action uninstall;
    Predicate canUninstall;
    Action rescan;
    std::function<void()> prepareDrag;
    StageMany stageMany;
    std::function<bool()> isStaging;

    // Takes the sixteen behaviours in field order. Without `stageMany` the
    // record stages a batch by running the provider once and calling `stage`
    // with each node in list order.
    NodeActions() = default;
    NodeActions(Action select, Action open, Action quickLook, Action showInfo, Action reveal,
                Action copyPath, Action stage, Action askAdvisor, Action explain,
                Action moveToTrash, Action uninstall, Predicate canUninstall, Action rescan,
                std::function<void()> prepareDrag, StageMany stageMany,
                std::function<bool()> isStaging);

    // The default action on a node for views without a menu: a synthetic
    // item (id or name beginning "::") is explained, a browsable folder is
    // opened, anything else is shown in Quick Look.
    void activate(const DiskNode& node) const;

    // The payload of a row that starts to be dragged (the list, the
    // applications table): nothing for a synthetic item, which is never
    // dragged and does not call `prepareDrag`; otherwise `prepareDrag` runs
    // first (the window shows the Collector drawer), then the node's URL
    // and token are handed out. Built in NodeDrag.
    std::unique_ptr<QMimeData> itemProvider(const DiskNode& node) const;

    // A record whose every behaviour does nothing (optional ones absent);
    // views built before the window fills their actions use it.
    static NodeActions inert();
};

} // namespace brackwyn
