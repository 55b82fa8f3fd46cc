#pragma once

// The content of the main window's left pane: the storage card of the
// current volume, the "Locations" list (This Computer, Home, every other
// scanned folder or volume, the folder chooser, the Applications screen and
// the Trash), and the Smart Highlights panel. The whole column scrolls as
// one piece; the panel gets the height left below the upper section, but
// never less than 440.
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

#include <chrono>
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
    // The panel's height where the pane has the room, and the least it
    // keeps where it has not (its header, its totals and two cards).
    static constexpr double minimumPanelHeight = 440;
    static constexpr double leastPanelHeight = 340;
    // The least the upper section shows where it scrolls on its own.
    static constexpr double leastTopHeight = 200;
    // The card's figures that follow the map (its kinds, its highlights'
    // bytes, the scan's counts, the disk's capacity) are drawn again at
    // most this often, however often a busy computer changes the map; what
    // the person does shows at once.
    static constexpr std::chrono::milliseconds figuresInterval{1000};

    // The scan locations the list shows, in order: This Computer, Home,
    // then every scanned target but This Computer by its path, most
    // recently used first (equal times by path bytes), Home's own path and
    // repeats left out, then the active folder when it is not there yet.
    static std::vector<ScanLocation> locations(const std::vector<std::pair<ScanTarget, Date>>& states,
                                               const std::string& homePath, const ScanLocation& active);
    // max(W − 24, 0)
    static double contentWidth(double paneWidth);
    // How a pane of height H shares out between the upper section (of
    // natural height `top`) and the panel, 36 between and around them.
    // The panel fills what the upper section leaves; where that is less
    // than its least, the upper section gives way (it scrolls on its own,
    // down to its least) so that the panel and its scroll bar stay in the
    // window; a pane lower than both leasts scrolls as a whole.
    struct Split {
        double top = 0;
        double panel = 0;
        friend bool operator==(const Split&, const Split&) = default;
    };
    static Split split(double paneHeight, double topSectionHeight);
    static double panelHeight(double paneHeight, double topSectionHeight)
    {
        return split(paneHeight, topSectionHeight).panel;
    }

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
    // The upper section's area: as high as the section, or lower and
    // scrolling where the pane is short.
    QScrollArea* topArea() const { return topScroll_; }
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
    // How often the card was given its inputs.
    int storageRefreshes() const { return storageRefreshes_; }
    std::vector<ScanLocation> currentLocations() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshStorage();
    // refreshStorage for a change of the map: at once when the card was
    // last drawn `figuresInterval` ago or more, else once that much after.
    void refreshFigures();
    void refreshLocations();
    void refreshSelection();
    void relayout();
    void relayoutOnce();

    ExplorerViewModel& explorer_;
    std::function<void()> onRequestCancelScan_;
    Environment environment_;
    std::string homePath_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollArea* topScroll_ = nullptr;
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
    // When the card was last drawn (on the explorer's clock), and the
    // drawing of map changes waiting for its turn.
    std::optional<platform::Clock::BootTime> storageShownAt_;
    std::optional<platform::Scheduler::TaskId> figuresTask_;
    int storageRefreshes_ = 0;
    // A relayout resizes the upper section, whose resize asks for a
    // relayout: asked during one, it runs after it instead of inside it,
    // where the layouts below are half done.
    bool relayingOut_ = false;
    bool relayoutAgain_ = false;
};

}  // namespace brackwyn
