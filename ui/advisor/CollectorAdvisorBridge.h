#pragma once

// The assistant's one way into the Collector. The application builds one
// bridge at start-up over the Collector's and the explorer's models and
// hands it to the assistant coordinator, which keeps it for its life; the
// conversation reaches the Collector through the coordinator's copy.
//
// The bridge decides nothing about safety itself: an item is staged only
// through the Collector's own single-item insert, whose cleanup service
// judges the node (synthetic, system-protected, the path-safety gate with
// links resolved). The facts' label and safe flag only describe the node;
// a protected sheet merely adds a refusal. Removal goes only through the
// Collector's remove. Both models are held weakly: the bridge never keeps
// either alive, and answers as "no Collector" once one is gone. Main
// thread only; it keeps no state of its own.

#include "assistant/coordinator/AdvisorCollecting.h"
#include "platform/Clock.h"

#include <QPointer>

namespace brackwyn {

class CollectorViewModel;
class ExplorerViewModel;

class CollectorAdvisorBridge final : public AdvisorCollecting {
public:
    // The reasons a refusal gives; the coordinator writes them after the
    // item's name and ": ".
    static constexpr std::string_view unavailableReason = "the Collector isn't available";
    static constexpr std::string_view refusedReason = "Brackwyn's safety rules don't allow staging this item.";

    // `clock` dates the nodes staged; it must outlive the bridge.
    CollectorAdvisorBridge(CollectorViewModel* collector, ExplorerViewModel* explorer,
                           const platform::Clock& clock = platform::Clock::system());

    AdvisorStagingState stagingState(const std::string& path) override;
    AdvisorStagingState stage(const ItemFacts& facts) override;
    bool unstage(const std::string& path) override;
    // Raises the drawer flag when it is down; the window animates the drawer.
    void openCollector() override;
    int stagedCount() override;

    CollectorViewModel* collector() const { return collector_.data(); }
    ExplorerViewModel* explorer() const { return explorer_.data(); }

private:
    QPointer<CollectorViewModel> collector_;
    QPointer<ExplorerViewModel> explorer_;
    const platform::Clock& clock_;
};

}  // namespace brackwyn
