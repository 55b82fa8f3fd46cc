/*
 * Shows the apps as a table and keeps it in step with ApplicationsViewModel. AppsTableModel holds
 * the listed apps and answers for text and flags, AppCellDelegate draws the cells and handles
 * clicks on the two controls, and ApplicationsTable joins them to the header, selection, keys,
 * menus and drags. setApps brings a new list in; selection runs both ways between the view and the
 * view model, with syncing_ stopping echoes. Column order and hidden columns are read from
 * UserDefaults in the constructor and written back after a move or a hide.
 */
#include "ui/apps/ApplicationsTable.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/UserDefaults.h"
#include "ui/apps/AppCells.h"
#include "ui/apps/AppIconView.h"
#include "ui/apps/ApplicationContextMenu.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/TextCache.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeDrag.h"

#include <QCache>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <set>

namespace brackwyn {

using AppsTableColumns::Column;

// --- columns --------------------------------------------------------------------------

QString AppsTableColumns::id(Column column)
{
    // These ids are what the stored customization holds. Changing one makes fromId miss it in
    // saved settings, and parse then treats that column as new.
    switch (column) {
    case Column::name: return QStringLiteral("name");
    case Column::version: return QStringLiteral("version");
    case Column::source: return QStringLiteral("source");
    case Column::lastOpened: return QStringLiteral("lastOpened");
    case Column::size: return QStringLiteral("size");
    case Column::collector: return QStringLiteral("collector");
    case Column::uninstall: return QStringLiteral("uninstall");
    }
    return {};
}

// An unknown id gives nullopt, which parse uses to skip the entry. A stored value that is not a
// string reads as an empty id and is skipped the same way.
std::optional<Column> AppsTableColumns::fromId(const QString& id)
{
    for (const Column column : all)
        if (AppsTableColumns::id(column) == id) return column;
    return std::nullopt;
}

QString AppsTableColumns::title(Column column)
{
    switch (column) {
    case Column::name: return QStringLiteral("Name");
    case Column::version: return QStringLiteral("Version");
    case Column::source: return QStringLiteral("Source");
    case Column::lastOpened: return QStringLiteral("Last Opened");
    case Column::size: return QStringLiteral("Size");
    case Column::collector: return QStringLiteral("Collector");
    case Column::uninstall: return {};
    }
    return {};
}

// The name and the trash button stay shown whatever is stored: parse drops them from the hidden
// list, the header menu leaves them out and setColumnHidden ignores them.
bool AppsTableColumns::isHideable(Column column) { return column != Column::name && column != Column::uninstall; }

std::optional<AppSortComparator::Key> AppsTableColumns::sortKey(Column column)
{
    using Key = AppSortComparator::Key;
    switch (column) {
    case Column::name: return Key::name;
    case Column::version: return Key::version;
    case Column::source: return Key::source;
    case Column::lastOpened: return Key::lastOpened;
    case Column::size: return Key::size;
    // The Collector and trash columns have no key, so headerClicked leaves the sort order alone
    // for them.
    default: return std::nullopt;
    }
}

// The inverse of sortKey, found by trying each column. A key that no column sorts by gives
// nullopt, and showSortIndicator then shows no arrow.
std::optional<Column> AppsTableColumns::columnFor(AppSortComparator::Key key)
{
    for (const Column column : all)
        if (sortKey(column) == key) return column;
    return std::nullopt;
}

AppsTableColumns::Widths AppsTableColumns::widths(Column column)
{
    // Each entry is minimum, ideal, maximum. The name's maximum is only nominal, since that column
    // stretches and clampWidth skips it. The trash column's three equal numbers hold it at 30.
    switch (column) {
    case Column::name: return {190, 300, QWIDGETSIZE_MAX};
    case Column::version: return {60, 80, 130};
    case Column::source: return {60, 80, 110};
    case Column::lastOpened: return {80, 110, 150};
    case Column::size: return {70, 90, 120};
    case Column::collector: return {64, 70, 80};
    case Column::uninstall: return {30, 30, 30};
    }
    return {60, 80, 120};
}

// True when the name would fall below its minimum with the other shown columns at their ideal
// widths. With the six others shown they need 80 + 80 + 110 + 90 + 70 + 30 = 460, so 649 available
// leaves 189, less than 190, and gives true, while 650 leaves exactly 190 and gives false. Ideal
// widths are used rather than the current ones, so narrowing the columns does not change the
// answer.
bool AppsTableColumns::givesNameRoom(const std::vector<Column>& shown, int available)
{
    int others = 0;
    for (const Column column : shown)
        if (column != Column::name) others += widths(column).ideal;
    return available - others < widths(Column::name).minimum;
}

// Anything but an object with an order array, and a hidden array if one is present, gives the
// default customization as a whole rather than a partly read one. Unknown ids and repeats are
// skipped. A stored order of size, name, size becomes size, name, followed by the remaining
// columns in the order of all. Each column then stands in the order once, which applyCustomization
// relies on.
AppsTableColumns::Customization AppsTableColumns::parse(const std::optional<QJsonValue>& stored)
{
    Customization result;
    if (!stored || !stored->isObject()) return result;
    const QJsonObject object = stored->toObject();
    const QJsonValue order = object.value(QStringLiteral("order"));
    const QJsonValue hidden = object.value(QStringLiteral("hidden"));
    if (!order.isArray() || !(hidden.isArray() || hidden.isUndefined())) return result;
    std::vector<Column> columns;
    for (const QJsonValue& value : order.toArray()) {
        const std::optional<Column> column = fromId(value.toString());
        if (column && std::find(columns.begin(), columns.end(), *column) == columns.end()) columns.push_back(*column);
    }
    // A column the stored order lacks (a newer build's) goes at the end.
    for (const Column column : all)
        if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
    result.order = std::move(columns);
    for (const QJsonValue& value : hidden.toArray())
        if (const std::optional<Column> column = fromId(value.toString());
            column && isHideable(*column) &&
            std::find(result.hidden.begin(), result.hidden.end(), *column) == result.hidden.end())
            result.hidden.push_back(*column);
    return result;
}

// Writes ids rather than enum numbers, in the form parse reads, so reordering the enum leaves
// stored settings valid.
QJsonValue AppsTableColumns::toJson(const Customization& customization)
{
    QJsonArray order;
    for (const Column column : customization.order) order.append(id(column));
    QJsonArray hidden;
    for (const Column column : customization.hidden) hidden.append(id(column));
    return QJsonObject{{QStringLiteral("order"), order}, {QStringLiteral("hidden"), hidden}};
}

// --- the model ------------------------------------------------------------------------

AppsTableModel::AppsTableModel(ApplicationsViewModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model)
{
}

// Two kinds of change are told apart. The same paths in the same order mean the rows are
// unchanged, so dataChanged is enough and the view keeps its selection and scroll position; an
// equal list emits nothing. An added, removed or moved app resets the model, which drops the
// view's selection, and ApplicationsTable::setApps puts it back.
void AppsTableModel::setApps(std::vector<InstalledApp> apps)
{
    const bool samePaths = apps.size() == apps_.size() &&
                           std::equal(apps.begin(), apps.end(), apps_.begin(),
                                      [](const InstalledApp& a, const InstalledApp& b) { return a.path == b.path; });
    if (samePaths) {
        if (apps == apps_) return;
        apps_ = std::move(apps);
        if (!apps_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    apps_ = std::move(apps);
    endResetModel();
}

// The pointer refers into apps_ and is good only until the next setApps. Negative rows give null
// too, so an invalid index, whose row is -1, needs no separate check.
const InstalledApp* AppsTableModel::appAt(int row) const
{
    if (row < 0 || row >= rowCount()) return nullptr;
    return &apps_[static_cast<std::size_t>(row)];
}

std::optional<int> AppsTableModel::rowOf(const std::string& path) const
{
    for (std::size_t i = 0; i < apps_.size(); ++i)
        if (apps_[i].path == path) return static_cast<int>(i);
    return std::nullopt;
}

int AppsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(apps_.size());
}

int AppsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(AppsTableColumns::all.size());
}

QString AppsTableModel::versionText(const InstalledApp& app)
{
    return app.version ? displayText(*app.version) : QString::fromUtf8("\u2014");
}

QString AppsTableModel::lastOpenedText(const InstalledApp& app, Date now)
{
    if (!app.lastOpened) return QStringLiteral("Never");
    return QString::fromStdString(RelativeDateFormat::named(*app.lastOpened, now));
}

// Serves both accessibility and the delegate. The delegate reads only the version, source and last
// opened text from here and works out the other cells itself, so a change to what those show has
// to be made there as well.
QVariant AppsTableModel::data(const QModelIndex& index, int role) const
{
    const InstalledApp* app = appAt(index.row());
    if (!app) return {};
    const auto column = static_cast<Column>(index.column());
    // Worked out only for the cells that show them: painting asks for
    // every cell's text.
    const auto running = [&] { return model_.isRunning(*app); };
    const auto quitting = [&] { return model_.quitting().contains(app->path); };
    const auto unmeasurable = [&] { return model_.unmeasurable().contains(app->path); };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (column) {
        case Column::name:
            // The name is the one column whose spoken text differs from its display text here, as
            // it also takes in the running and quitting state.
            return role == Qt::DisplayRole
                       ? displayText(app->name)
                       : AppNameCell::accessibilityText(*app, running(), quitting(), platform::userDatabaseHomePath());
        case Column::version: return versionText(*app);
        case Column::source: return displayText(app->sourceName());
        case Column::lastOpened: return lastOpenedText(*app, std::chrono::system_clock::now());
        case Column::size: return AppSizeText::shown(*app, unmeasurable()).accessible;
        case Column::collector: return AppStageCheckbox::state(*app, actions_).accessibleName;
        case Column::uninstall: return AppUninstallButton::state(*app).accessibleName;
        }
        return {};
    // The controls' help, as their tips say it; the other cells say all
    // in their text.
    case Qt::AccessibleDescriptionRole:
        switch (column) {
        case Column::collector: return AppStageCheckbox::state(*app, actions_).help;
        case Column::uninstall: {
            const AppUninstallButton::State uninstall = AppUninstallButton::state(*app);
            // Help that only repeats the name is left out, so it is not heard twice.
            return uninstall.help != uninstall.accessibleName ? uninstall.help : QString();
        }
        default: return {};
        }
    // The Collector box is heard ticked or not, as it is drawn.
    case Qt::CheckStateRole:
        if (column != Column::collector) return {};
        return AppStageCheckbox::state(*app, actions_).checked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
        switch (column) {
        case Column::name: return plainToolTip(displayText(app->path));
        case Column::size: {
            const QString tip = AppSizeText::shown(*app, unmeasurable()).toolTip;
            return tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tip));
        }
        case Column::collector: return plainToolTip(AppStageCheckbox::state(*app, actions_).help);
        case Column::uninstall: return plainToolTip(AppUninstallButton::state(*app).help);
        default: return {};
        }
    default: return {};
    }
}

QVariant AppsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    if (role == Qt::DisplayRole) return AppsTableColumns::title(static_cast<Column>(section));
    // The trash buttons' column shows no title; it is heard by what they do.
    if (role == Qt::AccessibleTextRole && static_cast<Column>(section) == Column::uninstall)
        return QStringLiteral("Uninstall");
    if (role == Qt::TextAlignmentRole && static_cast<Column>(section) == Column::size)
        return (Qt::AlignRight | Qt::AlignVCenter).toInt();
    return {};
}

Qt::ItemFlags AppsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const InstalledApp* app = appAt(index.row());
    if (!app) return flags;
    // The two controls drawn in a row are heard as they are drawn: the box
    // as a check box, each of them disabled where it is drawn so. A click
    // on one still selects its row (see ApplicationsTable::mousePressEvent).
    switch (static_cast<Column>(index.column())) {
    case Column::collector:
        return AppStageCheckbox::state(*app, actions_).enabled ? flags | Qt::ItemIsUserCheckable
                                                               : (flags & ~Qt::ItemIsEnabled) | Qt::ItemIsUserCheckable;
    case Column::uninstall: return AppUninstallButton::state(*app).enabled ? flags : flags & ~Qt::ItemIsEnabled;
    default: return flags;
    }
}

// --- painting -------------------------------------------------------------------------

namespace {

constexpr int iconSide = 30;

const QFont& nameFont() { return sharedTextFont(TextStyle::body, QFont::Medium); }
const QFont& bodyFont() { return sharedTextFont(TextStyle::body); }
const QFont& captionFont() { return sharedTextFont(TextStyle::caption); }
const QFont& badgeFont() { return sharedTextFont(10, QFont::DemiBold); }

// Where the name cell's parts lie in a cell rectangle.
struct NameLayout {
    QString nameText;  // shortened at its tail to the room left
    QRectF icon;
    QRectF name;
    QRectF lock;
    QRectF badge;
    QRectF path;
};

// Puts the icon at the left, reserves the marks' widths, gives the name what remains and then
// moves the marks up against the name's end. For a 300 by 42 cell at the origin the icon is at x 8
// and y 6, and the text runs from 48 to 294, leaving 246 for the name; a lock takes 15 of that and
// leaves 231. A null lock or badge means it is not shown, and paint tests for that.
NameLayout nameLayout(const QRectF& cell, const InstalledApp& app, bool running, bool quitting)
{
    NameLayout layout;
    const QRectF inner = cell.adjusted(8, 3, -6, -3);
    layout.icon = QRectF(inner.left(), inner.center().y() - iconSide / 2.0, iconSide, iconSide);
    const double textLeft = layout.icon.right() + 10;
    static const QFontMetricsF nameMetrics(nameFont());
    static const QFontMetricsF captionMetrics(captionFont());
    const double lineHeight = nameMetrics.height();
    const double pathHeight = captionMetrics.height();
    const double top = inner.center().y() - (lineHeight + 1 + pathHeight) / 2;
    double right = inner.right();
    // The badges take their width first; the name gives way at its tail.
    if (running) {
        static const QFontMetricsF badgeMetrics(badgeFont());
        const double width = badgeMetrics.horizontalAdvance(RunningBadge::text(quitting)) + 12;
        layout.badge = QRectF(0, top + (lineHeight - badgeMetrics.height() - 2) / 2, width, badgeMetrics.height() + 2);
    }
    if (!app.canUninstall()) layout.lock = QRectF(0, top + (lineHeight - 10) / 2, 10, 10);
    const double reserved = (layout.badge.isNull() ? 0 : layout.badge.width() + 5) +
                            (layout.lock.isNull() ? 0 : layout.lock.width() + 5);
    // The name gives way at its tail to the lock and the badge beside it.
    const double room = std::max(0.0, right - textLeft - reserved);
    layout.nameText = nameMetrics.elidedText(displayText(app.name), Qt::ElideRight, room);
    // Rounding up and adding one keeps a name that fits from being cut when it is drawn, while the
    // cap at room leaves space for the marks.
    layout.name = QRectF(textLeft, top, std::min(room, std::ceil(nameMetrics.horizontalAdvance(layout.nameText)) + 1),
                         lineHeight);
    // The marks were made at x 0 and are placed only now that the name's end is known: the lock
    // first, then the badge, 5 apart.
    double x = layout.name.right() + 5;
    if (!layout.lock.isNull()) {
        layout.lock.moveLeft(x);
        x = layout.lock.right() + 5;
    }
    if (!layout.badge.isNull()) layout.badge.moveLeft(x);
    // The path has the whole line to itself, so the marks do not shorten it.
    layout.path = QRectF(textLeft, top + lineHeight + 1, std::max(0.0, right - textLeft), pathHeight);
    return layout;
}

// Used by both paint and editorEvent, as trashRect is, so the control drawn and the area clicked
// stay together.
QRectF checkboxRect(const QRectF& cell)
{
    return QRectF(cell.center().x() - 7, cell.center().y() - 7, 14, 14);
}

QRectF trashRect(const QRectF& cell)
{
    return QRectF(cell.center().x() - 8, cell.center().y() - 8, 16, 16);
}

class AppCellDelegate final : public QStyledItemDelegate {
public:
    AppCellDelegate(ApplicationsTable& table) : QStyledItemDelegate(&table), table_(table) {}

    // Draws each cell from the model's app and the view model's present state, so a repaint alone
    // is enough to show a change in running, quitting or unmeasurable apps. The base class is not
    // called, and pen, font and opacity changes stay between save and restore.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppsTableModel& model = *table_.tableModel();
        const InstalledApp* app = model.appAt(index.row());
        if (!app) return;
        ApplicationsViewModel& vm = model.viewModel();
        const QRectF cell = option.rect;
        const auto column = static_cast<Column>(index.column());
        const QColor secondary = ThemeColors::textSecondary();
        painter->save();
        switch (column) {
        case Column::name: {
            const bool running = vm.isRunning(*app);
            const bool quitting = vm.quitting().contains(app->path);
            const NameLayout layout = cachedNameLayout(cell, *app, running, quitting);
            // The callback asks for a repaint once an icon comes in. It holds the viewport through
            // a QPointer, so a call after the table is gone does nothing.
            QPointer<QWidget> viewport = table_.viewport();
            AppIconView::paintIcon(*painter, layout.icon, AppIconView::cachedIcon(app->path, [viewport](const QIcon&) {
                                       if (viewport) viewport->update();
                                   }));
            if (running) RunningDot::paint(*painter, layout.icon.bottomRight() + QPointF(-2, -2));
            painter->setFont(nameFont());
            painter->setPen(ThemeColors::textPrimary());
            texts_.draw(*painter, layout.name, Qt::AlignLeft | Qt::AlignVCenter, layout.nameText);
            if (!layout.lock.isNull())
                painter->drawPixmap(layout.lock.toRect(),
                                    Symbols::pixmap("lock.fill", 10, ThemeColors::textTertiary(),
                                                    painter->device()->devicePixelRatioF()));
            if (!layout.badge.isNull()) {
                painter->setRenderHint(QPainter::Antialiasing);
                QPainterPath capsule;
                capsule.addRoundedRect(layout.badge, layout.badge.height() / 2, layout.badge.height() / 2);
                painter->fillPath(capsule, ThemeColors::withOpacity(runningGreen(), 0.14));
                painter->setFont(badgeFont());
                painter->setPen(runningGreen());
                painter->drawText(layout.badge, Qt::AlignCenter, RunningBadge::text(quitting));
            }
            painter->setFont(captionFont());
            painter->setPen(secondary);
            texts_.draw(*painter, layout.path, Qt::AlignLeft | Qt::AlignVCenter, AppNameCell::displayPath(*app),
                        Qt::ElideMiddle);
            break;
        }
        case Column::version:
        case Column::source:
        case Column::lastOpened: {
            painter->setFont(bodyFont());
            painter->setPen(secondary);
            const QString text = model.data(index, Qt::DisplayRole).toString();
            texts_.draw(*painter, cell.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, text, Qt::ElideRight);
            break;
        }
        case Column::size:
            AppSizeText::paint(*painter, cell.adjusted(6, 0, -8, 0),
                               AppSizeText::shown(*app, vm.unmeasurable().contains(app->path)), Qt::AlignRight,
                               bodyFont(), secondary, table_.spinnerPhase());
            break;
        case Column::collector: {
            const AppStageCheckbox::State state = AppStageCheckbox::state(*app, model.actions());
            const QRectF box = checkboxRect(cell);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setOpacity(state.enabled ? 1 : 0.4);
            QPainterPath shape;
            shape.addRoundedRect(box, 3, 3);
            if (state.checked) {
                painter->fillPath(shape, ThemeColors::accent());
                painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter->drawPolyline(QPolygonF{box.topLeft() + QPointF(3.5, 7.2), box.topLeft() + QPointF(6, 9.8),
                                                box.topLeft() + QPointF(10.5, 4.2)});
            } else {
                painter->fillPath(shape, ThemeColors::withOpacity(Qt::white, 0.06));
                painter->setPen(QPen(ThemeColors::withOpacity(Qt::white, 0.35), 1));
                painter->drawPath(shape);
            }
            break;
        }
        case Column::uninstall: {
            const AppUninstallButton::State state = AppUninstallButton::state(*app);
            painter->setOpacity(state.opacity);
            painter->drawPixmap(trashRect(cell).toRect(),
                                Symbols::pixmap("trash", 16, ThemeColors::textSecondary(),
                                                painter->device()->devicePixelRatioF()));
            break;
        }
        }
        painter->restore();
    }

    // The height matches the vertical header's default section size of 42, which is what sets the
    // rows.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {80, 42}; }

    // Handles a click on the Collector box or the trash button when the left button is released;
    // anything else returns false and stays with the view. The 4 added on each side makes the
    // targets 22 and 24 across. A click on a disabled control still returns true but runs no
    // action.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const AppsTableModel& model = *table_.tableModel();
        const InstalledApp* app = model.appAt(index.row());
        if (!app) return false;
        // Both are copied because an action may lead to setApps or setActions, which would replace
        // what app points to and the callbacks being run.
        const InstalledApp copy = *app;
        const ApplicationActions actions = model.actions();
        const auto column = static_cast<Column>(index.column());
        if (column == Column::collector && checkboxRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position())) {
            if (AppStageCheckbox::state(copy, actions).enabled && actions.toggleStage) actions.toggleStage(copy);
            table_.viewport()->update();
            return true;
        }
        if (column == Column::uninstall && trashRect(option.rect).adjusted(-4, -4, 4, 4).contains(mouse->position())) {
            if (AppUninstallButton::state(copy).enabled && actions.uninstall) actions.uninstall({copy});
            return true;
        }
        return false;
    }

    // Gives the marks inside the name cell their own tips. The layout is worked out afresh for the
    // pointer's cell with the same inputs paint uses, so the areas match what is drawn. Where no
    // mark gives a tip, the base class shows the model's.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        const AppsTableModel& model = *table_.tableModel();
        const InstalledApp* app = model.appAt(index.row());
        if (app && static_cast<Column>(index.column()) == Column::name) {
            ApplicationsViewModel& vm = model.viewModel();
            const bool running = vm.isRunning(*app);
            const bool quitting = vm.quitting().contains(app->path);
            const NameLayout layout = nameLayout(option.rect, *app, running, quitting);
            QString tip;
            if (layout.lock.adjusted(-2, -2, 2, 2).contains(event->pos()))
                tip = QString::fromStdString(app->removalBlockReason().value_or(std::string()));
            else if (layout.badge.contains(event->pos()))
                tip = RunningBadge::help(quitting);
            else if (running && QRectF(layout.icon.bottomRight() - QPointF(8, 8), QSizeF(8, 8)).contains(event->pos()))
                tip = QString::fromLatin1(RunningDot::help);
            if (!tip.isEmpty()) {
                QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    // The name cell's layout, worked out once per app, cell size and
    // marks, and moved to the cell: eliding the name measures it.
    NameLayout cachedNameLayout(const QRectF& cell, const InstalledApp& app, bool running, bool quitting) const
    {
        // What the layout depends on goes into the key, but not the cell's position, so scrolling
        // reuses entries while a rename, a resized column or a new mark makes a fresh one. The
        // control character keeps the path from running into the width.
        const QString key = QString::fromStdString(app.path) + QLatin1Char('\x1f') +
                            QString::number(cell.width(), 'g', 10) + QLatin1Char('x') +
                            QString::number(cell.height(), 'g', 10) + QLatin1Char(running ? 'r' : '-') +
                            QLatin1Char(quitting ? 'q' : '-') + QString::fromStdString(app.name) +
                            QLatin1Char(app.canUninstall() ? 'u' : 'l');
        const NameLayout* kept = names_.object(key);
        if (!kept) {
            auto* made = new NameLayout(nameLayout(QRectF(QPointF(0, 0), cell.size()), app, running, quitting));
            // The cache owns the layout from here. It costs one unit of the 4096 allowed, so this
            // insert does not drop it at once, and the copy below is made before another insert
            // could.
            names_.insert(key, made);
            kept = made;
        }
        NameLayout layout = *kept;
        for (QRectF* rect : {&layout.icon, &layout.name, &layout.lock, &layout.badge, &layout.path})
            if (!rect->isNull()) rect->translate(cell.topLeft());
        return layout;
    }

    ApplicationsTable& table_;
    mutable QCache<QString, NameLayout> names_{4096};
    mutable TextCache texts_;
};

}  // namespace

// --- the view -------------------------------------------------------------------------

ApplicationsTable::ApplicationsTable(ApplicationsViewModel& model, ApplicationActions actions,
                                     platform::UserDefaults& storage, QWidget* parent)
    : QTableView(parent), model_(model), storage_(storage), table_(new AppsTableModel(model, this))
{
    setObjectName(QStringLiteral("apps.table"));
    setAccessibleName(QStringLiteral("Installed applications"));
    table_->setActions(std::move(actions));
    // setModel creates the selection model, so the connection to selectionModel() further down has
    // to come after it.
    setModel(table_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(this);
    // The Collector boxes and trash buttons drawn disabled are heard so.
    Accessibility::hearDisabledItems(this);
    setItemDelegate(new AppCellDelegate(*this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setFrameShape(QFrame::NoFrame);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(42);
    // The panel behind the table shows through; alternate rows a shade up.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::AlternateBase, ThemeColors::withOpacity(Qt::white, 0.03));
    pal.setColor(QPalette::Highlight, ThemeColors::withOpacity(ThemeColors::accent(), 0.35));
    pal.setColor(QPalette::HighlightedText, ThemeColors::textPrimary());
    setPalette(pal);
    viewport()->setAutoFillBackground(false);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    // A larger minimum would widen the trash column, which is fixed at 30.
    header->setMinimumSectionSize(30);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const Column column : AppsTableColumns::all) {
        header->resizeSection(section(column), AppsTableColumns::widths(column).ideal);
        if (column == Column::uninstall) header->setSectionResizeMode(section(column), QHeaderView::Fixed);
    }
    // The name column takes what is left.
    header->setSectionResizeMode(section(Column::name), QHeaderView::Stretch);
    // Applied before sectionMoved is connected, so restoring the stored order does not write it
    // back.
    applyCustomization(AppsTableColumns::parse(storage_.value(QString::fromLatin1(AppsTableColumns::storageKey))));

    connect(header, &QHeaderView::sectionClicked, this, &ApplicationsTable::headerClicked);
    connect(header, &QHeaderView::sectionResized, this, &ApplicationsTable::clampWidth);
    connect(header, &QHeaderView::sectionMoved, this, [this] { storeCustomization(); });
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](QPoint point) {
        QMenu menu(this);
        populateHeaderMenu(menu);
        // A set menuHook_ gets the filled menu in place of exec, which would wait until the menu
        // closes.
        if (menuHook_)
            menuHook_(menu);
        else
            menu.exec(header->mapToGlobal(point));
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ApplicationsTable::selectionFromView);
    connect(&model_, &ApplicationsViewModel::selectionChanged, this, &ApplicationsTable::selectionFromModel);
    connect(&model_, &ApplicationsViewModel::sortOrderChanged, this, &ApplicationsTable::showSortIndicator);
    // The cells read these states as they are painted, so a repaint of the viewport is enough and
    // no model signal is sent.
    for (auto signal : {&ApplicationsViewModel::runningPathsChanged, &ApplicationsViewModel::quittingChanged,
                        &ApplicationsViewModel::unmeasurableChanged})
        connect(&model_, signal, viewport(), qOverload<>(&QWidget::update));
    connect(this, &QAbstractItemView::doubleClicked, this, &ApplicationsTable::primaryAction);

    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(80);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        // Each tick adds 0.08 every 80 ms, so a full turn takes about a second. fmod keeps the
        // phase below 1: 0.96 is followed by 0.04. Only the size column is repainted.
        spinnerPhase_ = std::fmod(spinnerPhase_ + 0.08, 1.0);
        const int x = columnViewportPosition(section(Column::size));
        viewport()->update(QRect(x, 0, columnWidth(section(Column::size)), viewport()->height()));
    });
    showSortIndicator();
}

// syncing_ is held during the swap so that a selection change coming from it is not taken for the
// person's choice and written to the view model. The selection is then laid over the new rows from
// the view model, and the timer is started or stopped for the new list.
void ApplicationsTable::setApps(std::vector<InstalledApp> apps)
{
    syncing_ = true;
    table_->setApps(std::move(apps));
    syncing_ = false;
    selectionFromModel();
    updateSpinner();
}

void ApplicationsTable::setActions(ApplicationActions actions)
{
    table_->setActions(std::move(actions));
    viewport()->update();
}

// An app with no size that is not marked unmeasurable counts as still being measured. The timer is
// started only when idle, as starting it again would restart its interval, and it stays stopped
// when motion is reduced.
void ApplicationsTable::updateSpinner()
{
    const bool measuring = !Motion::reduceMotion() && std::any_of(table_->apps().begin(), table_->apps().end(), [this](const InstalledApp& app) {
                               return !app.size && !model_.unmeasurable().contains(app.path);
                           });
    if (measuring && !spinnerTimer_->isActive()) spinnerTimer_->start();
    if (!measuring) spinnerTimer_->stop();
}

// Stores paths, not rows, so the selection holds when the list is sorted another way. If
// setSelection emits selectionChanged, that leads to selectionFromModel, and syncing_ makes that
// call return at once.
void ApplicationsTable::selectionFromView()
{
    if (syncing_) return;
    std::set<std::string> paths;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (const InstalledApp* app = table_->appAt(index.row())) paths.insert(app->path);
    syncing_ = true;
    model_.setSelection(std::move(paths));
    syncing_ = false;
}

// The other direction. A selected path with no row in the present list is passed over here but
// stays in the view model, because syncing_ keeps selectionFromView from writing the shorter
// selection back.
void ApplicationsTable::selectionFromModel()
{
    if (syncing_) return;
    // Each range runs across the whole row, since selectedRows in selectionFromView looks for
    // fully selected rows.
    QItemSelection selection;
    for (const std::string& path : model_.selection())
        if (const std::optional<int> row = table_->rowOf(path))
            selection.select(table_->index(*row, 0), table_->index(*row, table_->columnCount() - 1));
    syncing_ = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

// Clicking the column at the front of the sort order flips its direction; another sortable column
// moves to the front, ascending, with the rest kept behind it. From size descending then name
// ascending, a click on name gives name ascending then size descending, and a second click makes
// name descending.
void ApplicationsTable::headerClicked(int logical)
{
    const std::optional<AppSortComparator::Key> key = AppsTableColumns::sortKey(static_cast<Column>(logical));
    if (!key) {
        // The header has already moved its own arrow to the clicked section, so it is put back.
        showSortIndicator();
        return;
    }
    std::vector<AppSortComparator> order = model_.sortOrder();
    if (!order.empty() && order.front().key == *key) {
        order.front().ascending = !order.front().ascending;
    } else {
        std::erase_if(order, [&](const AppSortComparator& c) { return c.key == *key; });
        order.insert(order.begin(), AppSortComparator{*key, true});
    }
    model_.setSortOrder(std::move(order));
    // Set again here because the header flips its own arrow on a click, whether or not the order
    // reported a change.
    showSortIndicator();
}

void ApplicationsTable::showSortIndicator()
{
    const std::vector<AppSortComparator>& order = model_.sortOrder();
    QHeaderView* header = horizontalHeader();
    const std::optional<Column> column = order.empty() ? std::nullopt : AppsTableColumns::columnFor(order.front().key);
    if (!column) {
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(section(*column), order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Holds a dragged column between its minimum and maximum: version pulled to 200 returns to 130.
// resizeSection reports its change through this same slot, where the width now equals its clamp
// and the chain ends. A width of 0 is what hiding a section reports, so it is let through.
void ApplicationsTable::clampWidth(int logical, int, int newSize)
{
    if (logical < 0 || logical >= static_cast<int>(AppsTableColumns::all.size())) return;
    const auto column = static_cast<Column>(logical);
    if (column == Column::name) return;  // it stretches
    const AppsTableColumns::Widths w = AppsTableColumns::widths(column);
    const int clamped = std::clamp(newSize, w.minimum, w.maximum);
    if (clamped != newSize && newSize != 0) horizontalHeader()->resizeSection(logical, clamped);
}

// Read from the header, which keeps the present order. Hidden sections still have a visual index,
// so the order lists them too and they return to their place when shown again.
AppsTableColumns::Customization ApplicationsTable::customization() const
{
    AppsTableColumns::Customization result;
    result.order.clear();
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        result.order.push_back(static_cast<Column>(header->logicalIndex(visual)));
    for (const Column column : AppsTableColumns::all)
        if (header->isSectionHidden(section(column))) result.hidden.push_back(column);
    return result;
}

// Settles positions from left to right. With A, B, C wanted as C, A, B, the first step moves C
// from 2 to 0 and the other two then stand right. Later moves leave settled places alone, because
// they only pull a section from further right. applyingColumns_ keeps these moves from being
// stored.
void ApplicationsTable::applyCustomization(const AppsTableColumns::Customization& customization)
{
    applyingColumns_ = true;
    QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < static_cast<int>(customization.order.size()); ++visual) {
        const int from = header->visualIndex(section(customization.order[static_cast<std::size_t>(visual)]));
        if (from != visual) header->moveSection(from, visual);
    }
    for (const Column column : AppsTableColumns::all)
        header->setSectionHidden(section(column), std::find(customization.hidden.begin(), customization.hidden.end(),
                                                            column) != customization.hidden.end());
    applyingColumns_ = false;
}

void ApplicationsTable::storeCustomization()
{
    if (applyingColumns_) return;
    storage_.setValue(QString::fromLatin1(AppsTableColumns::storageKey), AppsTableColumns::toJson(customization()));
}

void ApplicationsTable::setColumnHidden(Column column, bool hidden)
{
    if (!AppsTableColumns::isHideable(column)) return;
    horizontalHeader()->setSectionHidden(section(column), hidden);
    storeCustomization();
    // Forgetting the last answer makes fitColumns set the widths again even if the table is still
    // as narrow or wide as before, because a different set of columns is now shown.
    narrowColumns_.reset();
    fitColumns();
}

void ApplicationsTable::populateHeaderMenu(QMenu& menu)
{
    menu.clear();
    for (const Column column : AppsTableColumns::all) {
        if (!AppsTableColumns::isHideable(column)) continue;
        QAction* action = menu.addAction(AppsTableColumns::title(column));
        action->setCheckable(true);
        action->setChecked(!horizontalHeader()->isSectionHidden(section(column)));
        // Connected after setChecked, so that filling the menu does not hide or store anything.
        connect(action, &QAction::toggled, this, [this, column](bool shown) { setColumnHidden(column, !shown); });
    }
}

// A click inside the selection means the selected apps, one outside it just the clicked app, and
// one below the rows none. Selected apps are looked up in the view model, not the table, so those
// without a row here are included as long as it knows them.
std::vector<InstalledApp> ApplicationsTable::menuApps(std::optional<int> row) const
{
    std::vector<InstalledApp> apps;
    const InstalledApp* clicked = row ? table_->appAt(*row) : nullptr;
    if (!clicked) return apps;
    const std::set<std::string>& selection = model_.selection();
    if (!selection.contains(clicked->path)) return {*clicked};
    for (const std::string& path : selection)
        if (std::optional<InstalledApp> app = model_.app(path)) apps.push_back(std::move(*app));
    return apps;
}

void ApplicationsTable::showMenuAt(QPoint viewportPoint)
{
    const QModelIndex index = indexAt(viewportPoint);
    // menuApps returns copies, so the menu's apps do not depend on the table's list, which can
    // change while exec waits.
    const std::vector<InstalledApp> apps = menuApps(index.isValid() ? std::optional<int>(index.row()) : std::nullopt);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("apps.menu"));
    ApplicationContextMenu::populate(menu, apps, table_->actions());
    if (menuHook_)
        menuHook_(menu);
    else
        menu.exec(viewport()->mapToGlobal(viewportPoint));
}

void ApplicationsTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void ApplicationsTable::fitColumns()
{
    // A table beside the sidebar, the inspector and the Collector: the
    // columns beside the name give up their extra width before the name
    // is shortened below its least ("ImageM…"). Decided again only when
    // the answer changes, so a width the person dragged stays otherwise.
    std::vector<Column> shown;
    for (const Column column : AppsTableColumns::all)
        if (!horizontalHeader()->isSectionHidden(section(column))) shown.push_back(column);
    const bool narrow = AppsTableColumns::givesNameRoom(shown, viewport()->width());
    // An empty narrowColumns_ equals neither answer, so after a reset the widths are set whichever
    // it is.
    if (narrowColumns_ == narrow) return;
    narrowColumns_ = narrow;
    // The size keeps its width: its figures are drawn to its right edge
    // and would lose their first digits.
    for (const Column column : shown)
        if (column != Column::name && column != Column::uninstall && column != Column::size) {
            // At 649 with the six other columns at their ideal widths, version and source go from
            // 80 to 60, last opened from 110 to 80 and the Collector from 70 to 64. That frees 76,
            // so the name gets 265 rather than 189.
            const AppsTableColumns::Widths w = AppsTableColumns::widths(column);
            horizontalHeader()->resizeSection(section(column), narrow ? w.minimum : w.ideal);
        }
}

void ApplicationsTable::mousePressEvent(QMouseEvent* event)
{
    // Kept for startDrag, which is given no position of its own; noted before the early returns so
    // that each press updates it.
    pressPoint_ = event->position().toPoint();
    // A right press on a selected row keeps the selection, which the menu
    // then acts on; on another row it selects that row alone, so that the
    // rows the menu acts on are the ones highlighted.
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(pressPoint_);
        if (const InstalledApp* app = index.isValid() ? table_->appAt(index.row()) : nullptr;
            app && !model_.selection().contains(app->path))
            model_.setSelection({app->path});
        event->accept();
        return;
    }
    // A press on a control drawn disabled (heard so too, through its cell's
    // flags) selects its row as a press beside it does: the view itself
    // selects nothing from a disabled cell.
    const QModelIndex index = indexAt(pressPoint_);
    if (index.isValid() && !(index.flags() & Qt::ItemIsEnabled)) {
        // The name cell is enabled and its column cannot be hidden, so its centre gives a point in
        // the same row that the view will act on. The press keeps its own height, and its
        // modifiers go along, so extending a selection works as usual.
        QPoint beside = visualRect(index.siblingAtColumn(section(Column::name))).center();
        beside.setY(pressPoint_.y());
        QMouseEvent redirected(event->type(), beside, viewport()->mapToGlobal(beside), event->button(),
                               event->buttons(), event->modifiers());
        QTableView::mousePressEvent(&redirected);
        event->setAccepted(redirected.isAccepted());
        return;
    }
    QTableView::mousePressEvent(event);
}

void ApplicationsTable::contextMenuEvent(QContextMenuEvent* event)
{
    showMenuAt(viewport()->mapFrom(this, event->pos()));
    event->accept();
}

void ApplicationsTable::primaryAction(const QModelIndex& index)
{
    const InstalledApp* clicked = table_->appAt(index.row());
    if (!clicked) return;
    const std::set<std::string>& selection = model_.selection();
    const std::string path = selection.contains(clicked->path) ? *selection.begin() : clicked->path;
    const std::optional<InstalledApp> app = model_.app(path);
    if (app && table_->actions().quickLook) table_->actions().quickLook(*app);
}

void ApplicationsTable::keyPressEvent(QKeyEvent* event)
{
    // Space is taken here so that the table does not handle it as a selection key. With nothing
    // selected the event is ignored, not passed to the base class, so a parent widget may use it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const std::vector<InstalledApp> selected = model_.selectedApps();
        if (!selected.empty()) {
            if (table_->actions().quickLook) table_->actions().quickLook(selected.front());
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        const std::set<std::string>& selection = model_.selection();
        if (!selection.empty()) {
            if (const std::optional<InstalledApp> app = model_.app(*selection.begin());
                app && table_->actions().quickLook)
                table_->actions().quickLook(*app);
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Null for a row outside the list; startDrag then begins no drag.
std::unique_ptr<QMimeData> ApplicationsTable::dragPayload(int row) const
{
    const InstalledApp* app = table_->appAt(row);
    if (!app) return nullptr;
    return table_->actions().nodeActions.itemProvider(app->asDiskNode());
}

void ApplicationsTable::startDrag(Qt::DropActions)
{
    // The row under the press, not whatever the selection holds first.
    const QModelIndex index = indexAt(pressPoint_);
    // A press outside the rows falls back to the current row. With no current cell that is -1,
    // which appAt turns into null, and no drag starts.
    const int row = index.isValid() ? index.row() : currentIndex().row();
    const InstalledApp* app = table_->appAt(row);
    if (!app) return;
    const DiskNode node = app->asDiskNode();
    std::unique_ptr<QMimeData> data = dragPayload(row);
    if (!data) return;
    const QPixmap pixmap = NodeDragPreview::render(node, devicePixelRatioF());
    // The hot spot is in logical units: a pixmap 400 pixels wide at a ratio of 2 gives 200 / 2 =
    // 100, the middle. The ratio is held to at least 1, so there is no division by zero.
    const QPoint hotSpot(pixmap.width() / 2 / std::max<qreal>(1, pixmap.devicePixelRatio()), 12);
    if (exec_)
        exec_(std::move(data), pixmap, hotSpot);
    else
        DraggableNode::platformExec(this, std::move(data), pixmap, hotSpot);
}

}  // namespace brackwyn

#include "moc_ApplicationsTable.cpp"
