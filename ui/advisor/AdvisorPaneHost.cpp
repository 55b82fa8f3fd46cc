/*
 * Keeps the pane's panel in step with the explorer's tab and selection. Both signals and the
 * constructor run the same refresh, which reads the state afresh and then creates, updates or
 * deletes the panel, so the signals may come in either order or repeat.
 */
#include "ui/advisor/AdvisorPaneHost.h"

#include "explorer/ExplorerViewModel.h"

#include <QVBoxLayout>

namespace brackwyn {

AdvisorPaneHost::AdvisorPaneHost(ExplorerViewModel& explorer, AgentCoordinator& agent, QWidget* pane,
                                           std::function<NodeActions()> actions, const platform::Clock& clock)
    : QObject(pane), explorer_(explorer), agent_(agent), pane_(pane), actions_(std::move(actions)), clock_(clock)
{
    // refresh() adds and removes the panel through the pane's layout, so one has to exist before
    // its first run.
    if (!pane_->layout()) {
        auto* layout = new QVBoxLayout(pane_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    connect(&explorer_, &ExplorerViewModel::inspectorTabChanged, this, &AdvisorPaneHost::refresh);
    connect(&explorer_, &ExplorerViewModel::selectedNodeChanged, this, &AdvisorPaneHost::refresh);
    refresh();
}

void AdvisorPaneHost::setConfirmClear(std::function<void(std::function<void(bool)>)> confirm)
{
    // Kept as well as passed on, since a panel built later takes it from here.
    confirmClear_ = std::move(confirm);
    if (panel_) panel_->setConfirmClear(confirmClear_);
}

void AdvisorPaneHost::refresh()
{
    const std::optional<DiskNode>& node = explorer_.selectedNode();
    const bool shows = explorer_.inspectorTab() == InspectorTab::advisor && node.has_value();
    if (!shows) {
        if (panel_) {
            pane_->layout()->removeWidget(panel_);
            // Deleting clears the QPointer, so the next matching state builds a new panel.
            delete panel_;
        }
        return;
    }
    if (panel_) {
        panel_->setNode(*node);
        return;
    }
    const NodeActions actions = actions_();
    AdvisorActionHandler handler{actions.stage, actions.reveal, actions.quickLook};
    panel_ = new DivoZoruzivPanel(agent_, *node, std::move(handler), clock_, pane_);
    if (confirmClear_) panel_->setConfirmClear(confirmClear_);
    pane_->layout()->addWidget(panel_);
    if (pane_->isVisible()) panel_->show();
}

}  // namespace brackwyn
