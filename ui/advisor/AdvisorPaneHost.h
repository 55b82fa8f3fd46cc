#pragma once

// Until the inspector has its own tabs, the window's inspector pane shows
// Divo Zoruziv's panel while the inspector's tab is the advisor and an
// item is selected: built fresh on entering that state, later selections
// handed in through setNode, and removed when the state is left. The
// panel's three host actions are the window's own stage, reveal and Quick
// Look.

#include "ui/advisor/DivoZoruzivPanel.h"
#include "ui/sidebar/NodeActions.h"

#include <QObject>
#include <QPointer>

namespace brackwyn {

class ExplorerViewModel;

class AdvisorPaneHost : public QObject {
    Q_OBJECT
public:
    AdvisorPaneHost(ExplorerViewModel& explorer, AgentCoordinator& agent, QWidget* pane,
                         std::function<NodeActions()> actions, const platform::Clock& clock = platform::Clock::system());

    // The panel shown now; null while none is.
    DivoZoruzivPanel* panel() const { return panel_; }
    // How the panels ask before deleting every chat (the window's alert).
    void setConfirmClear(std::function<void(std::function<void(bool)>)> confirm);

private:
    void refresh();

    ExplorerViewModel& explorer_;
    AgentCoordinator& agent_;
    QWidget* pane_;
    std::function<NodeActions()> actions_;
    const platform::Clock& clock_;
    QPointer<DivoZoruzivPanel> panel_;
    std::function<void(std::function<void(bool)>)> confirmClear_;
};

}  // namespace brackwyn
