#pragma once

// The list layout of the Applications screen: one row per visible app in
// the order the model gives (the view model sorts; there is no proxy),
// seven columns (name, version, source, last opened, size, Collector,
// trash) painted by one delegate from the app records, and a header
// whose click puts its key first in the model's sort order (clicking it
// again reverses it). The row selection and the model's `selection` follow
// each other both ways. A right press never changes the selection: the
// menu applies to the selection when the clicked row is in it, else to
// that row, else to no app. Double click and Return preview the first
// path of that set; Space previews the first selected app in inventory
// order. A dragged row carries its own app's node, whatever else is
// selected.
//
// The person's column order and hidden columns live as JSON under
// "applicationsTableColumns" in the defaults: {"order": [ids], "hidden":
// [ids]}. Unknown ids are dropped, missing ones appended at the end,
// and a value that is not such an object gives the default. The
// Name and trash columns cannot be hidden.

#include "model/InstalledApp.h"
#include "ui/apps/ApplicationActions.h"
#include "ui/nodes/DraggableNode.h"
#include "screens/apps/ApplicationsViewModel.h"

#include <QAbstractTableModel>
#include <QJsonValue>
#include <QTableView>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class QTimer;

namespace brackwyn {

namespace platform {
class UserDefaults;
}

namespace AppsTableColumns {
enum class Column { name, version, source, lastOpened, size, collector, uninstall };
inline constexpr std::array<Column, 7> all{Column::name,      Column::version,   Column::source,   Column::lastOpened,
                                           Column::size,      Column::collector, Column::uninstall};
inline constexpr const char* storageKey = "applicationsTableColumns";

QString id(Column column);
std::optional<Column> fromId(const QString& id);
QString title(Column column);
bool isHideable(Column column);
// The sort key of a sortable column.
std::optional<AppSortComparator::Key> sortKey(Column column);
std::optional<Column> columnFor(AppSortComparator::Key key);
struct Widths {
    int minimum;
    int ideal;
    int maximum;
};
Widths widths(Column column);
// Whether the columns beside the name take their least widths in a table
// `available` wide with `shown` columns showing: where at their usual
// widths they would leave the name less than its least width.
bool givesNameRoom(const std::vector<Column>& shown, int available);

struct Customization {
    std::vector<Column> order{all.begin(), all.end()};
    std::vector<Column> hidden;
    friend bool operator==(const Customization&, const Customization&) = default;
};
// A stored value read back; the default for anything malformed.
Customization parse(const std::optional<QJsonValue>& stored);
QJsonValue toJson(const Customization& customization);
}  // namespace AppsTableColumns

// The visible apps as rows and columns, for the delegate and accessibility.
class AppsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    AppsTableModel(ApplicationsViewModel& model, QObject* parent = nullptr);

    const std::vector<InstalledApp>& apps() const { return apps_; }
    // The same paths in the same order only repaint; otherwise a reset.
    void setApps(std::vector<InstalledApp> apps);
    const InstalledApp* appAt(int row) const;
    std::optional<int> rowOf(const std::string& path) const;
    void setActions(ApplicationActions actions) { actions_ = std::move(actions); }
    const ApplicationActions& actions() const { return actions_; }
    ApplicationsViewModel& viewModel() const { return model_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The texts of the plain columns: "—" without a version, "Never" when
    // never opened, else the relative date.
    static QString versionText(const InstalledApp& app);
    static QString lastOpenedText(const InstalledApp& app, Date now);

private:
    ApplicationsViewModel& model_;
    std::vector<InstalledApp> apps_;
    ApplicationActions actions_ = ApplicationActions::inert();
};

class ApplicationsTable final : public QTableView {
    Q_OBJECT
public:
    ApplicationsTable(ApplicationsViewModel& model, ApplicationActions actions, platform::UserDefaults& storage,
                      QWidget* parent = nullptr);

    void setApps(std::vector<InstalledApp> apps);
    void setActions(ApplicationActions actions);
    AppsTableModel* tableModel() const { return table_; }
    // The section (logical index) of a column.
    static int section(AppsTableColumns::Column column) { return static_cast<int>(column); }

    // The apps a menu at a row applies to (no row: none).
    std::vector<InstalledApp> menuApps(std::optional<int> row) const;
    // The menu for a point of the viewport, built as a right click shows it.
    void showMenuAt(QPoint viewportPoint);
    // The header menu that hides and shows the hideable columns.
    void populateHeaderMenu(QMenu& menu);
    // The column customisation shown now.
    AppsTableColumns::Customization customization() const;
    void setColumnHidden(AppsTableColumns::Column column, bool hidden);

    // A drag of a row's app: `prepareDrag`, then the payload; nothing for
    // no row.
    std::unique_ptr<QMimeData> dragPayload(int row) const;
    void setDragExec(DraggableNode::Exec exec) { exec_ = std::move(exec); }
    // The menu builder's hook: called with each menu before it shows (tests
    // close it instead of running it).
    void setMenuHook(std::function<void(QMenu&)> hook) { menuHook_ = std::move(hook); }
    // The spinner's phase, 0 to 1, advanced while any row measures.
    double spinnerPhase() const { return spinnerPhase_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The columns beside the name at their usual or their least widths, so
    // that the name keeps its least width in a narrow table.
    void fitColumns();
    void selectionFromView();
    void selectionFromModel();
    void headerClicked(int section);
    void showSortIndicator();
    void clampWidth(int section, int oldSize, int newSize);
    void storeCustomization();
    void applyCustomization(const AppsTableColumns::Customization& customization);
    void primaryAction(const QModelIndex& index);
    void updateSpinner();

    ApplicationsViewModel& model_;
    platform::UserDefaults& storage_;
    AppsTableModel* table_;
    bool syncing_ = false;
    bool applyingColumns_ = false;
    QPoint pressPoint_;
    DraggableNode::Exec exec_;
    std::function<void(QMenu&)> menuHook_;
    QTimer* spinnerTimer_;
    double spinnerPhase_ = 0;
    std::optional<bool> narrowColumns_;
};

}  // namespace brackwyn
