#pragma once

// The bar along the bottom of the Applications screen while apps are
// selected: how many and how much space, then Quit (only with running
// apps it may quit), Add to / Remove from Collector and Uninstall. It holds
// no state: titles, help and enabled states are worked out from the
// selected apps and the bundle each time, and every click judges the
// selection again as it is then. When the titled buttons no longer fit
// beside the summary, the same buttons show their icons only.

#include "model/InstalledApp.h"
#include "ui/apps/ApplicationActions.h"

#include <QWidget>

#include <vector>

class QLabel;
class QToolButton;

namespace brackwyn {

class AdaptiveChoice;

class ApplicationsSelectionBar final : public QWidget {
    Q_OBJECT
public:
    // "1 app selected" or "N apps selected", " · ", the known sizes' sum.
    static QString summaryText(const std::vector<InstalledApp>& selected);
    struct Buttons {
        bool showsQuit = false;
        QString quitTitle;
        bool stageEnabled = false;
        bool stageRemoves = false;  // "Remove from Collector"
        QString stageTitle;
        bool uninstallEnabled = false;
        QString uninstallTitle;
        QString uninstallHelp;
    };
    static Buttons buttons(const std::vector<InstalledApp>& selected, const ApplicationActions& actions);

    ApplicationsSelectionBar(std::vector<InstalledApp> selected, ApplicationActions actions, QWidget* parent = nullptr);

    const std::vector<InstalledApp>& selected() const { return selected_; }
    void setSelected(std::vector<InstalledApp> selected);
    void setActions(ApplicationActions actions);

    QLabel* summaryLabel() const { return summary_; }
    // The row shown now: 0 titled, 1 icons only.
    int rowIndex() const;
    // A button of a row (0 titled, 1 icons only): quit, stage, uninstall.
    QToolButton* quitButton(int row) const { return quit_[row]; }
    QToolButton* stageButton(int row) const { return stage_[row]; }
    QToolButton* uninstallButton(int row) const { return uninstall_[row]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::vector<InstalledApp> selected_;
    ApplicationActions actions_;
    QLabel* summary_;
    AdaptiveChoice* rows_;
    QToolButton* quit_[2]{};
    QToolButton* stage_[2]{};
    QToolButton* uninstall_[2]{};
};

}  // namespace brackwyn
