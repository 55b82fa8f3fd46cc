#pragma once

// The content of the main window's left pane: the storage card of the
// current volume, the "Locations" list (This Computer, Home, every other
// scanned folder or volume, the folder chooser, the Applications screen and
// the Trash), and the Smart Highlights panel. The card and the locations
// are always in view from the top of the pane: where the pane is too low
// for them and the panel's first card, the card folds its kinds' rows
// away, and where it is lower still, the whole column scrolls as one piece
// with the panel as tall as the pane, so that the panel's own scroll bar
// stays in the window.
//
// The sidebar holds no model of its own: it reads the explorer and calls it
// for every action, hands the node actions to the highlights panel, and
// hands the scan control's cancel request to its owner. Only the Trash row
// writes a flag (the explorer's isTrashSheetPresented); the window presents
// the sheet.

#include "model/Date.h"
#include "model/ScanLocation.h"
#include "platform/Clock.h"
#include "scan/engine/ScanTypes.h"
#include "ui/nodes/NodeActions.h"
#include "ui/sidebar/StorageSummaryView.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace brackwyn {

class ApplicationsRow;
class ChooseFolderRow;
class ExplorerViewModel;
class HighlightsPanel;
class LocationRow;
class SidebarRowButton;
class SidebarSectionHeader;
class TrashRow;

struct SidebarEnvironment {
    // The card's and the header's motion; null: Qt timers.
    platform::Scheduler* scheduler = nullptr;
    // The real home folder; absent: the user database's, else $HOME.
    std::optional<std::string> homePath;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    using Environment = SidebarEnvironment;

    static constexpr double padding = 12;
    static constexpr double sectionSpacing = 12;

    // The scan locations the list shows, in order: This Computer, Home,
    // then every scanned target but This Computer by its path, most
    // recently used first (equal times by path bytes), Home's own path and
    // repeats left out, then the active folder when it is not there yet.
    static std::vector<ScanLocation> locations(const std::vector<std::pair<ScanTarget, Date>>& states,
                                               const std::string& homePath, const ScanLocation& active);
    // max(W − 24, 0)
    static double contentWidth(double paneWidth);
    // The locations' rows: their usual height, and the lower one they
    // take on a low pane.
    static constexpr double rowHeight = 40;
    static constexpr double lowRowHeight = 32;
    // How a pane of height H shares out between the upper section and the
    // panel, 36 between and around them. The upper section is as tall as
    // it needs: `usualTop` as it stands on a tall pane, `lowTop` with the
    // lower rows of a low pane, of which the card's kinds' rows take
    // `kinds`; the panel needs `leastPanel` to show its first card. Where
    // the pane is too low for the usual section and that, the section
    // lowers its rows and the card folds its kinds (unless the person
    // opened them); the panel fills what is left, or, where that is less
    // than its least, the column scrolls and the panel is as tall as the
    // pane.
    struct Heights {
        double usualTop = 0;
        double lowTop = 0;
        double kinds = 0;
        double leastPanel = 0;
    };
    struct Split {
        double top = 0;
        double panel = 0;
        StorageSummaryView::KindsFold fold = StorageSummaryView::KindsFold::none;
        friend bool operator==(const Split&, const Split&) = default;
    };
    static Split split(double paneHeight, Heights heights, bool kindsOpened);

    SidebarView(ExplorerViewModel& explorer, NodeActions actions, std::function<void()> onRequestCancelScan,
                Environment environment = {}, QWidget* parent = nullptr);

    void setActions(NodeActions actions);
    // The Applications row is shown disabled while there is no screen to
    // open.
    void setApplicationsAvailable(bool available);

    // --- parts tests and the window look at ------------------------------------------
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* content() const { return content_; }
    QWidget* topSection() const { return top_; }
    // The upper section's height as laid out now.
    double topSectionHeight() const { return topSectionHeight_; }
    StorageSummaryView* storage() const { return storage_; }
    SidebarSectionHeader* locationsHeader() const { return header_; }
    std::vector<LocationRow*> locationRows() const { return rows_; }
    ChooseFolderRow* chooseFolderRow() const { return chooseFolder_; }
    ApplicationsRow* applicationsRow() const { return applications_; }
    TrashRow* trashRow() const { return trash_; }
    QWidget* panelFrame() const { return panelFrame_; }
    HighlightsPanel* highlights() const { return highlights_; }
    // The card's inputs as the explorer gives them now.
    StorageSummaryView::Inputs storageInputs() const;
    std::vector<ScanLocation> currentLocations() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshStorage();
    void refreshLocations();
    void refreshSelection();
    void relayout();
    void relayoutOnce();
    // Every row of the Locations list, the shortcuts' too.
    std::vector<SidebarRowButton*> locationButtons() const;

    ExplorerViewModel& explorer_;
    std::function<void()> onRequestCancelScan_;
    Environment environment_;
    std::string homePath_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* top_ = nullptr;
    StorageSummaryView* storage_ = nullptr;
    SidebarSectionHeader* header_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<LocationRow*> rows_;
    std::vector<ScanLocation> shownLocations_;
    ChooseFolderRow* chooseFolder_ = nullptr;
    ApplicationsRow* applications_ = nullptr;
    TrashRow* trash_ = nullptr;
    QWidget* panelFrame_ = nullptr;
    HighlightsPanel* highlights_ = nullptr;
    double topSectionHeight_ = 0;
    // The person opened the kinds' rows on a low pane.
    bool kindsOpened_ = false;
    // A relayout resizes the upper section, whose resize asks for a
    // relayout: asked during one, it runs after it instead of inside it,
    // where the layouts below are half done.
    bool relayingOut_ = false;
    bool relayoutAgain_ = false;
};

}  // namespace brackwyn
