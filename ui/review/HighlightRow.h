#pragma once

// One Smart Highlights category in the sidebar: a checkable row that
// lights the category up in the map, shows its size, what it holds and
// where it overlaps other categories, with a size bar below and a context
// menu for its largest item and for adding the category to the Collector.
// The row holds no state: the panel hands it the category's statistics,
// the switch as a read and a write, and the actions.

#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "ui/nodes/NodeActions.h"
#include "ui/nodes/NodeDrag.h"
#include "ui/kit/SidebarRowChrome.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QLayout;
class QLabel;
class QMenu;

namespace brackwyn {

class CleanupTierBadge;
class DraggableNode;
class HighlightSizeBar;
class LineLimitedLabel;

// The chip under the pointer while a whole category is dragged: its tile,
// "All " and its title (callout, medium weight), and its size (caption,
// secondary colour).
class HighlightDragPreview : public DragChip {
    Q_OBJECT
public:
    HighlightDragPreview(DevBloatFilter filter, std::int64_t bytes, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* sizeLabel() const { return size_; }

private:
    QLabel* title_;
    QLabel* size_;
};

class HighlightRow : public SidebarRowButton {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    struct MenuEntry {
        enum class Kind { action, section, divider };
        Kind kind = Kind::action;
        QString title;
        std::string_view symbol;
        std::function<void()> trigger;
        // An action that would do nothing now is shown dimmed.
        bool enabled = true;
    };

    // The row shares its category's figures with the report they come from
    // (a category can list a hundred thousand matches: copying them on each
    // refresh would cost more than drawing the row).
    HighlightRow(DevBloatFilter filter, std::shared_ptr<const HighlightStat> stat, double relativeSize, Binding isOn,
                 std::function<void(DevBloatFilter)> onHighlightOnly, std::function<void(DevBloatFilter)> onAddAll,
                 NodeActions actions, QWidget* parent = nullptr);
    HighlightRow(DevBloatFilter filter, HighlightStat stat, double relativeSize, Binding isOn,
                 std::function<void(DevBloatFilter)> onHighlightOnly, std::function<void(DevBloatFilter)> onAddAll,
                 NodeActions actions, QWidget* parent = nullptr);

    // New values from the panel; the row's widgets are updated in place,
    // and only the switch is read again when the figures are the same.
    void setValues(std::shared_ptr<const HighlightStat> stat, double relativeSize);
    void setValues(HighlightStat stat, double relativeSize);
    // Reads the switch again (after the panel's categories changed).
    void refreshIsOn();
    // The bytes of the category's items that its staging takes (the
    // panel's safe estimate of it). For a category whose kind is safe to
    // remove, the green safe mark shows only while there are some, and the
    // size beside it is then that figure, not all the category found: a
    // row never says "safe" beside more than "Add Safe Items" adds. Until
    // the panel says, the mark goes by the kind and the size is all found.
    void setSafeBytes(std::int64_t bytes);
    bool isSafeMarkShown() const;
    // The size the row shows.
    std::int64_t shownBytes() const;
    // Whether the tier badge and the size share the title's line (the row
    // is wide enough for the whole title beside them) or stand on a line
    // of their own below it.
    bool figuresBesideTitle() const;
    QLabel* sizeLabel() const { return size_; }
    LineLimitedLabel* titleLabel() const { return title_; }

    DevBloatFilter filter() const { return filter_; }
    const HighlightStat& stat() const { return *stat_; }
    // The row's drag: the category's token under the private type, with
    // its chip.
    DraggableNode* drag() const { return drag_; }

    // "Shares 1.2 GB with Downloads and 2 more"; empty without overlaps.
    QString overlapSummary() const;
    // The title line with summary and subtitle, then one "Also in" line per
    // overlap.
    QString helpText() const;
    // "2.1 GB, 3 folders, 12 files · <subtitle>".
    QString accessibilityValue() const;
    std::vector<MenuEntry> menuEntries() const;
    // Fills `menu` with the entries.
    void populate(QMenu& menu) const;

protected:
    void nextCheckState() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    // "74.32 MB found" when the row shows a safe figure below all it
    // found; empty otherwise.
    QString foundText() const;
    // Puts the figures beside the title or below it, for a row `width`
    // wide.

    DevBloatFilter filter_;
    std::shared_ptr<const HighlightStat> stat_;
    double relativeSize_;
    Binding isOn_;
    std::function<void(DevBloatFilter)> onHighlightOnly_;
    std::function<void(DevBloatFilter)> onAddAll_;
    NodeActions actions_;

    LineLimitedLabel* title_;
    QWidget* tile_;
    QLabel* seal_ = nullptr;
    QWidget* figures_;
    QLayout* titleLine_;
    QLabel* size_;
    LineLimitedLabel* detail_;
    QWidget* overlapLine_;
    LineLimitedLabel* overlap_;
    HighlightSizeBar* bar_;
    DraggableNode* drag_ = nullptr;
    std::optional<std::int64_t> safeBytes_;
};

}  // namespace brackwyn
