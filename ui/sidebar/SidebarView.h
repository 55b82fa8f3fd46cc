#pragma once

// The content of the main window's left pane: the storage card of the
// current volume, the "Locations" list (This Computer, Home, every other
// scanned folder or volume, the folder chooser, the Applications screen and
// the Trash), and the Smart Highlights panel. The card and the locations
// are always in view from the top of the pane, with the panel's first card
// below them where the pane has the room: where it is too low for all of
// them, the card folds its kinds' rows away; lower still, the rows lower,
// the card's badge moves up beside the volume's name and the panel's empty
// state drops its picture; then the panel folds its summary; and where
// even that is too tall, the whole column scrolls as one piece with the
// panel as tall as the pane, so that the panel's own scroll bar stays in
// the window.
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
class QSpacerItem;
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
    // The locations' rows: their usual height and spacing, and the lower
    // ones of a low pane; the room between the card and the "Locations"
    // header likewise.
    static constexpr double rowHeight = 40;
    static constexpr double lowRowHeight = 30;
    static constexpr int rowSpacing = 6;
    static constexpr int lowRowSpacing = 2;
    static constexpr int cardGap = 10;
    static constexpr int lowCardGap = 6;
    // How far the column gives way to a low pane, step by step: as on a
    // tall pane; the card's kinds' rows folded; also the rows lower, the
    // card's badge beside the volume's name and the panel's empty state
    // without its picture; also the panel's summary folded.
    enum class Fit { usual, kindsFolded, low, summaryFolded };
    // What the column's parts need: the upper section as it stands on a
    // tall pane (`usualTop`), of which the card's kinds' rows take `kinds`
    // and the low form saves `lowSaving` more; the panel's least heights
    // for its first card (or empty text).
    struct Heights {
        double usualTop = 0;
        double kinds = 0;
        double lowSaving = 0;
        double usualPanel = 0;
        double lowPanel = 0;
        double foldedPanel = 0;
        // The panel with its header alone, and with its whole list.
        double headerPanel = 0;
        double wholePanel = 0;
    };
    // What the person opened again of what was folded.
    struct Opened {
        bool kinds = false;
        bool summary = false;
    };
    // How a pane of height H shares out between the upper section and the
    // panel, 36 between and around them: the first step that fits both,
    // else the last. The panel fills what the section leaves. Where that
    // is less than its least at the last step, it still fills it while its
    // header fits, its list scrolling inside the pane (the list's scroll
    // bar ends in the window); lower than that, or where the person opened
    // a folded part again, the column scrolls as one piece with the panel
    // showing its whole list (one scroll bar, in the window, rather than a
    // list's below it).
    struct Split {
        double top = 0;
        double panel = 0;
        Fit fit = Fit::usual;
        bool listScrolls = true;
        friend bool operator==(const Split&, const Split&) = default;
    };
    static Split split(double paneHeight, Heights heights, Opened opened);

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
    Fit fit() const { return fit_; }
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
    QSpacerItem* cardGap_ = nullptr;
    std::vector<LocationRow*> rows_;
    std::vector<ScanLocation> shownLocations_;
    ChooseFolderRow* chooseFolder_ = nullptr;
    ApplicationsRow* applications_ = nullptr;
    TrashRow* trash_ = nullptr;
    QWidget* panelFrame_ = nullptr;
    HighlightsPanel* highlights_ = nullptr;
    double topSectionHeight_ = 0;
    // How the column gives way now, and what the person opened again.
    Fit fit_ = Fit::usual;
    Opened opened_;
    // Sets the parts' forms for `fit`.
    void applyFit(Fit fit);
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
