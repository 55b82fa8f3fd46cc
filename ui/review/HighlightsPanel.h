#pragma once

// The Smart Highlights list at the bottom of the sidebar: for the displayed
// map, the categories found, grouped under five headings with their
// switches and size bars, a header with the count, and the summary strip
// with "Highlight All" and "Stage". While nothing was found it shows the
// loader or an empty state. The panel keeps no state: every value comes
// from the explorer, every action goes to the explorer or the window's
// node actions. Rows are built once per category and updated in place.

#include "config/Analytics.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/nodes/NodeActions.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brackwyn {

class AdaptiveChoice;
class BrackwynLoader;
class ExplorerViewModel;
class HighlightGroupHeader;
class HighlightRow;
class HighlightsEmptyState;
class LoadingStatusView;
class SmartHighlightsSummary;

class HighlightsPanel : public QFrame {
    Q_OBJECT
public:
    using Track = std::function<void(BrackwynAnalyticsEvent, BrackwynAnalyticsManager::Parameters)>;

    // What "Stage" would do now.
    struct StagePlan {
        // The switched-on categories that this map found; none when empty.
        std::optional<std::set<DevBloatFilter>> switchedOn;
        std::int64_t stageBytes = 0;
        QString help;
    };
    static StagePlan stagePlan(const ExplorerViewModel& explorer);
    // Per category, the bytes of the items its staging takes: the safe
    // estimate's candidates (old enough, outside personal and system
    // folders, on the disks Free Up offers from, removable by this person)
    // that the category stages. A category without any is absent.
    static std::map<DevBloatFilter, std::int64_t> safeBytesByCategory(const HighlightReport& report);
    // "1 category found", "3 categories found"; the short form "3 found".
    static QString countText(std::size_t count, bool isShort);

    HighlightsPanel(ExplorerViewModel& explorer, NodeActions actions, QWidget* parent = nullptr, Track track = {});

    void setActions(NodeActions actions);
    // Reads everything again (the staging flag has no signal of its own).
    void refresh();

    // For tests and the window.
    SmartHighlightsSummary* summary() const { return summary_; }
    HighlightRow* row(DevBloatFilter filter) const;
    // The rows shown, top to bottom.
    std::vector<HighlightRow*> visibleRows() const;
    // The section headers shown, top to bottom, as "TITLE count".
    QStringList sectionTitles() const;
    QString headerCountText() const;
    bool showsHeaderProgress() const;
    HighlightsEmptyState* emptyState() const { return empty_; }
    // The least height that shows the header, the summary and the first
    // card of the list, or the empty state's text, or the loader, at the
    // panel's width now (what a low sidebar keeps in view): as the panel
    // stands on a tall pane, on a low one (the empty state without its
    // picture), and with the summary folded too.
    // `header` is the panel with its header alone, no list below it.
    struct LeastHeights {
        int usual = 0;
        int low = 0;
        int folded = 0;
        int header = 0;
        friend bool operator==(const LeastHeights&, const LeastHeights&) = default;
    };
    LeastHeights leastHeights() const;
    // The height that shows the whole list at the panel's width now, for a
    // panel in a column that scrolls as one piece.
    int wholeHeight() const;
    // Whether the list scrolls inside the panel; where the column around
    // it scrolls, it does not (one scroll bar, in the window).
    void setListScrolls(bool scrolls);
    bool listScrolls() const;
    // A low pane: the empty state puts its picture away.
    void setLowPane(bool low);
    // Lower still the summary folds away behind a button in the header,
    // which opens it again (`summaryButtonClicked`).
    void setSummaryFold(Fold fold);
    Fold summaryFold() const { return summaryButton_->fold(); }
    FoldButton* summaryButton() const { return summaryButton_; }
    LoadingStatusView* loader() const { return loader_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The header pinned over the list: the topmost visible section's.
    HighlightGroupHeader* pinnedHeader() const { return pinned_; }

    // The strip's two actions.
    void toggleAll();
    void stage();

signals:
    void summaryButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildList();
    // The summary shows where something was found and it is not folded.
    void showSummary();
    void updatePinnedHeader();
    void highlightOnly(DevBloatFilter filter);
    void addAll(DevBloatFilter filter);
    void stageProducer(std::optional<std::set<DevBloatFilter>> categories);

    ExplorerViewModel& explorer_;
    NodeActions actions_;
    Track track_;

    QLabel* title_;
    BrackwynLoader* headerProgress_;
    AdaptiveChoice* count_;
    QLabel* countLong_;
    QLabel* countShort_;
    QWidget* header_;
    QFrame* rule_;
    FoldButton* summaryButton_;
    QWidget* summaryBox_;
    SmartHighlightsSummary* summary_;
    bool lowPane_ = false;
    QScrollArea* scroll_;
    QWidget* listContent_;
    QVBoxLayout* list_;
    LoadingStatusView* loader_ = nullptr;
    HighlightsEmptyState* empty_ = nullptr;
    HighlightGroupHeader* pinned_;
    struct Section {
        HighlightGroupHeader* header = nullptr;
        QWidget* body = nullptr;
        QVBoxLayout* rows = nullptr;
    };
    std::map<HighlightGroup, Section> sections_;
    std::map<DevBloatFilter, HighlightRow*> rows_;
    // safeBytesByCategory of the report it was worked out for (held
    // weakly: an old report is freed where the explorer frees it).
    std::weak_ptr<const HighlightReport> safeReport_;
    std::map<DevBloatFilter, std::int64_t> safeBytes_;
    // The card's background at the panel's size: an antialiased rounded
    // rectangle the height of the panel is the costliest thing it paints.
    QPixmap card_;
};

}  // namespace brackwyn
