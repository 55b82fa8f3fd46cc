#pragma once

// The list mode of the explorer's canvas: the items of the folder on screen
// as a sortable outline with five columns (Name, Size, Share, Kind,
// Modified). Folders whose children are in the projected tree expand in
// place. The table's one selection is the explorer's selected node: the
// list reports every choice through its selection callback, and the host
// hands the resolved selection back in.
//
// Sorting. The top level is ordered by a list of comparators: the column
// clicked last decides, the columns clicked before it break ties, and items
// equal under all of them keep their order in the folder. Nested rows are
// always largest first, whatever the header says. Share and Kind cannot be
// sorted by; clicking them changes nothing. The order belongs to the list,
// so it survives folder changes and starts again at size-descending only
// in a new list. Names compare by QCollator in numeric mode on their
// decoded text, with one sort key per name made once per folder.
//
// Rows of synthetic items (hidden space, folded small items) never drag,
// never disclose their children and have no menu; choosing them explains
// them. Drags go through the model's mimeData, which asks the node actions
// for the item's payload (Qt draws the row as the picture).

#include "model/DiskNode.h"
#include "ui/nodes/NodeActions.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QHash>
#include <QIcon>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QStyle;

namespace brackwyn {

namespace DiskList {

enum class Column { name, size, share, kind, modified };
inline constexpr int columnCount = 5;

struct SortKey {
    Column column = Column::size;
    Qt::SortOrder order = Qt::DescendingOrder;
    friend bool operator==(const SortKey&, const SortKey&) = default;
};
using SortOrder = std::vector<SortKey>;

// A new list: one comparator, size, largest first.
SortOrder initialSortOrder();
// Whether a column can be sorted by (Share and Kind cannot).
bool isSortable(Column column);
// The order after a click on `column` asking for `order`: that column first,
// the earlier ones after it; unchanged for a column that cannot sort.
SortOrder afterClick(const SortOrder& current, Column column, Qt::SortOrder order);

// The column's title and widths (a maximum of 0 means none).
struct ColumnSpec {
    const char* title;
    int minimum;
    int ideal;
    int maximum;
};
const ColumnSpec& columnSpec(Column column);
// A width clamped to the column's minimum and maximum.
int clampedWidth(Column column, int width);

// The columns' widths for a table `available` wide, the other columns
// wanting `chosen` (ideal until the person resizes them); 0 hides a column.
// Name takes what the others leave, at least its minimum. When that is too
// little, the others shrink toward their minimums; when even the minimums
// do not fit, Share, then Kind, then Modified are left out, so that the
// columns shown are all on screen. Size is never narrower than `sizeWidth`,
// what its widest text needs: a size is never cut, a column goes first.
// Without a width yet (0 or less): the chosen widths.
std::array<int, columnCount> fittedWidths(int available, const std::array<int, columnCount>& chosen, int sizeWidth = 0);
// What the Size column needs to show any size whole in `font`, with the
// margins `style` puts around a cell's text.
int sizeColumnWidth(const QFont& font, const QStyle* style, const QWidget* widget);

// Sort keys of decoded names, made once per list of names.
std::vector<QCollatorSortKey> nameKeys(const std::vector<DiskNode>& nodes);
// The order of `nodes` under `order` (indices into `nodes`). `keys` are the
// nodes' name keys; they are needed only when the order names the Name
// column.
std::vector<std::size_t> sortedIndices(const std::vector<DiskNode>& nodes, const SortOrder& order,
                                       const std::vector<QCollatorSortKey>* keys);

// The cells' texts and values.
QString nameText(const DiskNode& node);
std::string_view nameSymbol(const DiskNode& node);
QString toolTipText(const DiskNode& node);
QString sizeText(const DiskNode& node);
// The node's share of the displayed folder, 0 to 1; 0 when the folder is
// below 1 byte.
double share(const DiskNode& node, const DiskNode& root);
QString kindLabel(const DiskNode& node);
QString modifiedText(const DiskNode& node);
// Whether a row shows a disclosure triangle: a real item with children.
bool isExpandable(const DiskNode& node);
// At least one direct child of the folder is synthetic.
bool hasRollupRows(const DiskNode& root);

inline constexpr const char* footnoteText = "Smaller items are grouped into rollups to preserve responsiveness";

}  // namespace DiskList

// The rows of the list: the folder's children at the top level in the
// list's order, each expandable row's children, largest first, made when
// they are first asked for.
class DiskListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // The share bar's value (double, 0 to 1) and colour.
    static constexpr int shareRole = Qt::UserRole + 1;
    static constexpr int shareColorRole = Qt::UserRole + 2;

    explicit DiskListModel(QObject* parent = nullptr);
    ~DiskListModel() override;

    const DiskNode& rootNode() const { return root_; }
    // Rebuilds the rows (a model reset).
    void setRootNode(DiskNode root);
    void setActions(NodeActions actions) { actions_ = std::move(actions); }
    const DiskList::SortOrder& sortOrder() const { return sortOrder_; }

    // The node of a row; nullptr for the invisible root.
    const DiskNode* node(const QModelIndex& index) const;
    // The index of the row of `id` (column 0), making the rows on the way
    // to it; invalid when no row has that id.
    QModelIndex indexOf(std::string_view id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the top level (see DiskListView); rows keep their identity,
    // so selection and expansion stay.
    void sort(int column, Qt::SortOrder order) override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }

private:
    struct Row;
    Row* rowOf(const QModelIndex& index) const;
    void buildChildren(Row& row) const;
    void orderTopLevel();
    QIcon symbolIcon(std::string_view symbol, const QColor& color) const;

    DiskNode root_;
    NodeActions actions_;
    DiskList::SortOrder sortOrder_ = DiskList::initialSortOrder();
    // The folder's rows in child order, and the same rows in the order shown.
    std::vector<Row> topStore_;
    std::vector<Row*> top_;
    // Name keys of the folder's children, in child order (made on demand).
    mutable std::optional<std::vector<QCollatorSortKey>> nameKeys_;
    mutable QHash<QString, QIcon> icons_;
};

class DiskListTree;

class DiskListView : public QWidget {
    Q_OBJECT
public:
    // The selection travels both ways: `selectedNodeID` in, `onSelect` out
    // (an id, or nothing when the selection is cleared).
    using OnSelect = std::function<void(std::optional<std::string>)>;

    DiskListView(DiskNode rootNode, std::optional<std::string> selectedNodeID, OnSelect onSelect, NodeActions actions,
                 QWidget* parent = nullptr);

    const DiskNode& rootNode() const { return model_->rootNode(); }
    // Keeps the order, the expanded rows that survive and the selection.
    void setRootNode(DiskNode root);
    const std::optional<std::string>& selectedNodeID() const { return selectedNodeID_; }
    void setSelectedNodeID(std::optional<std::string> id);
    void setActions(NodeActions actions);
    const NodeActions& actions() const { return actions_; }

    DiskListModel* model() const { return model_; }
    QTreeView* tree() const;
    QWidget* footnote() const { return footnote_; }

    // What the handlers do, callable from tests.
    // The node the menu is for: the row of `id` in the folder's subtree,
    // none when absent or synthetic.
    std::optional<DiskNode> contextMenuTarget(const std::optional<std::string>& id) const;
    // Double click or Return on the row of `id`.
    void primaryAction(const std::optional<std::string>& id);
    // Space: whether it was handled (a real selected item gets Quick Look).
    bool handleSpace();
    // The expanded rows, by id.
    std::set<std::string> expandedIDs() const;

private:
    friend class DiskListTree;
    void applySelection();
    void restoreExpansion(const QModelIndex& parent, const std::set<std::string>& ids);
    void collectExpanded(const QModelIndex& parent, std::set<std::string>& ids) const;
    void updateFootnote();

    DiskListModel* model_;
    DiskListTree* tree_;
    QWidget* footnote_;
    std::optional<std::string> selectedNodeID_;
    OnSelect onSelect_;
    NodeActions actions_;
    bool applyingSelection_ = false;
    // The widths the person gave the columns, ideal until then; the fit
    // to the table's width starts from them.
    std::array<int, DiskList::columnCount> chosenWidths_{};
    bool fittingColumns_ = false;
    void fitColumns();
};

}  // namespace brackwyn
