/*
 * Changes what Qt tells assistive technology about ordinary widgets, without subclassing them. The
 * public functions store dynamic properties on a widget, and a factory installed with Qt reads
 * them to choose the interface class that answers for it. Qt keeps an interface once it is made,
 * so several of these functions delete the one it holds, and the next question goes through the
 * factory. Values and states are read from the properties at each question, so a later change
 * needs only an event. Apart from this, an event filter puts a list's current item aside while the
 * list lacks the keyboard.
 */
#include "ui/kit/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QVariant>
#include <QWidget>

#include <map>

namespace brackwyn::Accessibility {

// Drops single ampersands and turns doubled ones into one: "&Save && Quit" becomes "Save & Quit".
// A lone ampersand at the end is dropped too.
QString withoutMnemonic(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                // Steps over the second of the pair, which would otherwise be taken as the start
                // of another mnemonic.
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

// The names under which the public functions leave their settings for the factory and the
// interfaces. A property never set reads as an invalid QVariant, which is not the same as a stored
// false: the selected and expanded states are reported only once they have been set.
constexpr const char* valueProperty = "brackwynAccessibleValue";
constexpr const char* roleProperty = "brackwynAccessibleRole";
constexpr const char* buttonRoleProperty = "brackwynAccessibleButtonRole";
constexpr const char* selectedProperty = "brackwynAccessibleCheckSelects";
constexpr const char* tabBarProperty = "brackwynAccessibleTabBar";
constexpr const char* isSelectedProperty = "brackwynAccessibleSelected";
constexpr const char* unheardProperty = "brackwynAccessibleUnheard";
constexpr const char* expandedProperty = "brackwynAccessibleExpanded";

// A widget in the role it was given; not showing while it is set unheard.
class RoleWidgetAccessible : public QAccessibleWidget {
public:
    // The role is read once, here. A role set later is heard only when the interface is made
    // again, which is why setRole() deletes one whose role differs.
    explicit RoleWidgetAccessible(QWidget* widget)
        : QAccessibleWidget(widget, static_cast<QAccessible::Role>(widget->property(roleProperty).toInt()))
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->property(unheardProperty).toBool()) s.invisible = true;
        // Its focus proxy reports the focus it hands on.
        if (widget()->focusProxy()) s.focused = widget() == QApplication::focusWidget();
        return s;
    }
};

// Adds a value text to the role. The text is read from the property at each question, so
// setValue() need not replace the interface.
class ValueWidgetAccessible final : public RoleWidgetAccessible {
public:
    using RoleWidgetAccessible::RoleWidgetAccessible;
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(t);
    }
};

// A button in a role of the caller's choice. Whether its check is heard as "checked" or as
// "selected" depends on the meaning given to setButtonRole(), and the states and the actions
// offered both follow it.
class RoleButtonAccessible final : public QAccessibleWidget {
public:
    explicit RoleButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, static_cast<QAccessible::Role>(button->property(buttonRoleProperty).toInt()))
    {
    }
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    bool checkSelects() const { return button()->property(selectedProperty).toBool(); }

    QString text(QAccessible::Text t) const override
    {
        // A name given by the caller wins; otherwise the button's text is read without its
        // mnemonic marks. An unset value falls through to Qt's own answer.
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return withoutMnemonic(button()->text());
        if (t == QAccessible::Value && button()->property(valueProperty).isValid())
            return button()->property(valueProperty).toString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Tests that the property was set, not that it is true: a button set to false is heard as
        // selectable but not selected, while one never set is not selectable at all.
        if (const QVariant selected = button()->property(isSelectedProperty); selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        if (const QVariant expanded = button()->property(expandedProperty); expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            // Expanded and collapsed are separate flags in Qt's state, so both are filled in and
            // kept opposite.
            s.collapsed = !s.expanded;
        }
        // The selected and expanded states above stand whether or not the button is checkable;
        // only the check itself is left out here.
        if (!button()->isCheckable()) return s;
        if (checkSelects()) {
            s.selectable = true;
            s.selected = button()->isChecked();
        } else {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override
    {
        // Toggling is offered only where the check is heard as a check. A button whose check means
        // selection is just pressed.
        QStringList names{pressAction()};
        if (button()->isCheckable() && !checkSelects()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (!button()->isEnabled()) return;
        // Both actions go through click(), so the button's signals and the rules of its group
        // apply as they do for the pointer.
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// One tab of a bar: its name, selected while current, focused only while
// current in a bar that has the keyboard; pressing it makes it current.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is the only extra one a tab offers; without this cast its press
        // action could not be reached.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    // A tab is known by its index alone. When the bar loses tabs, those past the end become
    // invalid, and the others describe whichever tab now stands at their index.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    // A tab is no QObject, so no object's end removes this interface from Qt's cache.
    // TabBarAccessible deletes its tabs itself.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        if (t == QAccessible::Name) {
            const QString name = bar_->accessibleTabName(index_);
            return name.isEmpty() ? Accessibility::withoutMnemonic(bar_->tabText(index_)) : name;
        }
        // A tip is written for its label (as markup, when it must): read
        // as the words it shows.
        if (t == QAccessible::Description) return QTextDocumentFragment::fromHtml(bar_->tabToolTip(index_)).toPlainText();
        return {};
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = bar_->focusPolicy() != Qt::NoFocus;
        s.selected = index_ == bar_->currentIndex();
        // The keyboard focus belongs to the bar as a widget, so it is passed on to the current
        // tab, and only in the active window.
        s.focused = s.selected && bar_->hasFocus() && bar_->isActiveWindow();
        s.disabled = !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
        return s;
    }
    QRect rect() const override
    {
        if (!isValid()) return {};
        const QRect tab = bar_->tabRect(index_);
        // tabRect() is in the bar's coordinates, while assistive technology expects those of the
        // screen.
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // setCurrentIndex() is called by code, not by a click, so a disabled tab has to be refused
        // here.
        if (isValid() && name == pressAction() && bar_->isTabEnabled(index_)) bar_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> bar_;
    int index_;
};

// The bar: its tabs, then its own child widgets (scroll and close buttons).
class TabBarAccessible final : public QAccessibleWidget {
public:
    explicit TabBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBarAccessible() override
    {
        // The tabs are registered without an object behind them, so they would outlive the bar if
        // they were not deleted here.
        for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
    }
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // Without a name of its own, the bar is heard by its current tab.
    QString text(QAccessible::Text t) const override
    {
        const int current = bar()->currentIndex();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty() && current >= 0) return child(current)->text(t);
        return QAccessibleWidget::text(t);
    }
    // Tabs take the first numbers and child widgets follow: with 3 tabs and 2 child widgets, index
    // 4 is child widget 1. child() and indexOfChild() must keep to the same shift.
    int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0) return nullptr;
        if (index >= bar()->count()) return QAccessibleWidget::child(index - bar()->count());
        // Each tab is made at the first question and registered, so that later questions for the
        // same index get the same interface and id.
        if (const auto known = tabs_.find(index); known != tabs_.end())
            return QAccessible::accessibleInterface(known->second);
        auto* tab = new TabAccessible(bar(), index);
        tabs_[index] = QAccessible::registerAccessibleInterface(tab);
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Compares with the tabs made so far, since child() registers each one it hands out.
        // Others are looked for among the child widgets and shifted past the tabs.
        for (const auto& [index, id] : tabs_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        const int other = QAccessibleWidget::indexOfChild(child);
        return other < 0 ? -1 : bar()->count() + other;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates and tabAt() wants the bar's. It gives -1 outside
        // the tabs, where a scroll or close button may lie.
        const int at = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return at >= 0 ? child(at) : QAccessibleWidget::childAt(x, y);
    }

private:
    // From tab index to the id of its interface; mutable because the const child() fills it.
    mutable std::map<int, QAccessible::Id> tabs_;
};

// An item of a list or table as Qt hears it, disabled where its flags say
// so. Everything else is Qt's item, asked afresh each time (Qt deletes
// and remakes its items when the model changes).
class DisabledItemAccessible final : public QAccessibleInterface {
public:
    // Keeps the id of Qt's item, not a pointer. Qt may delete the item at any time, and looking up
    // its id then gives null, which each method here answers with an empty result.
    DisabledItemAccessible(QAbstractItemView* view, QAccessible::Id inner) : view_(view), inner_(inner) {}

    QAccessibleInterface* inner() const { return QAccessible::accessibleInterface(inner_); }
    QAccessible::Id innerId() const { return inner_; }

    bool isValid() const override { return view_ && inner() && inner()->isValid(); }
    QObject* object() const override { return inner() ? inner()->object() : nullptr; }
    QWindow* window() const override { return inner() ? inner()->window() : nullptr; }
    QAccessibleInterface* parent() const override { return inner() ? inner()->parent() : nullptr; }
    QAccessibleInterface* child(int index) const override { return inner() ? inner()->child(index) : nullptr; }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return inner() ? inner()->indexOfChild(child) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override { return inner() ? inner()->childAt(x, y) : nullptr; }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (inner()) inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return inner() ? inner()->role() : QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        QAccessibleInterface* item = inner();
        if (!item) {
            s.invalid = true;
            return s;
        }
        // Starts from Qt's state and only adds the disabled flag, so selection, focus and the rest
        // stay as Qt reports them.
        s = item->state();
        if (const QAccessibleTableCellInterface* cell = item->tableCellInterface(); cell && view_ && view_->model()) {
            // The cell's row and column are counted under the view's root, so the root index must
            // be passed to reach the right item in a nested model.
            const QModelIndex index = view_->model()->index(cell->rowIndex(), cell->columnIndex(), view_->rootIndex());
            if (index.isValid() && !(index.flags() & Qt::ItemIsEnabled)) s.disabled = true;
        }
        return s;
    }
    // Qt's item supplies its cell and action interfaces itself. Calls made through those go
    // straight to it and not through this class.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return inner() ? inner()->interface_cast(type) : nullptr;
    }

private:
    QPointer<QAbstractItemView> view_;
    QAccessible::Id inner_;
};

// The view: Qt's own interface for it, whose items are heard through the
// one above.
class DisabledItemsViewAccessible final : public QAccessibleInterface, public QAccessibleTableInterface {
public:
    // uniqueId() registers Qt's interface if it has no id yet, so it can be looked up by id from
    // now on.
    DisabledItemsViewAccessible(QAbstractItemView* view, QAccessibleInterface* inner)
        : view_(view), inner_(QAccessible::uniqueId(inner))
    {
    }
    ~DisabledItemsViewAccessible() override
    {
        // The wrappers go first, then Qt's interface that they refer to. Qt's is looked up
        // beforehand because it may already have been deleted.
        for (const auto& [innerId, id] : items_) QAccessible::deleteAccessibleInterface(id);
        // Qt's interface is registered for the view too, but only this one
        // is deleted with it.
        if (QAccessible::accessibleInterface(inner_)) QAccessible::deleteAccessibleInterface(inner_);
    }

    QAccessibleInterface* inner() const { return QAccessible::accessibleInterface(inner_); }

    bool isValid() const override { return view_ && inner() && inner()->isValid(); }
    QObject* object() const override { return view_; }
    QWindow* window() const override { return inner() ? inner()->window() : nullptr; }
    QAccessibleInterface* parent() const override { return inner() ? inner()->parent() : nullptr; }
    // Items handed out by this class pass through wrap(), here as in childAt(), cellAt() and
    // selectedCells(). One returned bare would be heard without its disabled state.
    QAccessibleInterface* child(int index) const override { return wrap(inner() ? inner()->child(index) : nullptr); }
    int childCount() const override { return inner() ? inner()->childCount() : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!inner()) return -1;
        // Qt's interface knows only its own items, so a wrapper is replaced by the item inside it
        // before asking.
        if (const auto* item = dynamic_cast<const DisabledItemAccessible*>(child)) return inner()->indexOfChild(item->inner());
        return inner()->indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override { return wrap(inner() ? inner()->childAt(x, y) : nullptr); }
    QString text(QAccessible::Text t) const override { return inner() ? inner()->text(t) : QString(); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (inner()) inner()->setText(t, text);
    }
    QRect rect() const override { return inner() ? inner()->rect() : QRect(); }
    QAccessible::Role role() const override { return inner() ? inner()->role() : QAccessible::NoRole; }
    QAccessible::State state() const override { return inner() ? inner()->state() : QAccessible::State(); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Claims the table interface only when Qt's interface for the view has one. Returning this
        // object instead of Qt's is what brings cellAt() and selectedCells() through the wrappers.
        if (type == QAccessible::TableInterface && table()) return static_cast<QAccessibleTableInterface*>(this);
        return inner() ? inner()->interface_cast(type) : nullptr;
    }

    // The table's questions, its cells heard as above.
    QAccessibleInterface* caption() const override { return table() ? table()->caption() : nullptr; }
    QAccessibleInterface* summary() const override { return table() ? table()->summary() : nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        return wrap(table() ? table()->cellAt(row, column) : nullptr);
    }
    int selectedCellCount() const override { return table() ? table()->selectedCellCount() : 0; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        if (table())
            for (QAccessibleInterface* cell : table()->selectedCells()) cells << wrap(cell);
        return cells;
    }
    QString columnDescription(int column) const override { return table() ? table()->columnDescription(column) : QString(); }
    QString rowDescription(int row) const override { return table() ? table()->rowDescription(row) : QString(); }
    int selectedColumnCount() const override { return table() ? table()->selectedColumnCount() : 0; }
    int selectedRowCount() const override { return table() ? table()->selectedRowCount() : 0; }
    int columnCount() const override { return table() ? table()->columnCount() : 0; }
    int rowCount() const override { return table() ? table()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return table() ? table()->selectedColumns() : QList<int>(); }
    QList<int> selectedRows() const override { return table() ? table()->selectedRows() : QList<int>(); }
    bool isColumnSelected(int column) const override { return table() && table()->isColumnSelected(column); }
    bool isRowSelected(int row) const override { return table() && table()->isRowSelected(row); }
    bool selectRow(int row) override { return table() && table()->selectRow(row); }
    bool selectColumn(int column) override { return table() && table()->selectColumn(column); }
    bool unselectRow(int row) override { return table() && table()->unselectRow(row); }
    bool unselectColumn(int column) override { return table() && table()->unselectColumn(column); }
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // Qt remakes its items now: the ones kept here go with them.
        for (const auto& [innerId, id] : items_) QAccessible::deleteAccessibleInterface(id);
        // The ids just deleted must leave the map before Qt's interface handles the change, so
        // that no later question finds a wrapper that is gone.
        items_.clear();
        if (table()) table()->modelChange(event);
    }

private:
    // Asked afresh at each call, since Qt's interface may have gone; the callers then answer with
    // null, 0 or an empty list.
    QAccessibleTableInterface* table() const { return inner() ? inner()->tableInterface() : nullptr; }
    // Qt's item (or header) as heard here: an item of the model through
    // the interface above, one for each of Qt's, kept while Qt keeps it.
    QAccessibleInterface* wrap(QAccessibleInterface* item) const
    {
        // Null and whatever is not a cell, such as a header, pass through unchanged. So does
        // everything once the view is gone.
        if (!item || !item->tableCellInterface() || !view_) return item;
        const QAccessible::Id innerId = QAccessible::uniqueId(item);
        // Drops the wrappers whose item Qt has deleted, before the lookup below, so that the map
        // does not keep growing. erase() gives the next entry, which is why only the other branch
        // advances.
        for (auto it = items_.begin(); it != items_.end();) {
            if (!QAccessible::accessibleInterface(it->first)) {
                QAccessible::deleteAccessibleInterface(it->second);
                it = items_.erase(it);
            } else {
                ++it;
            }
        }
        if (const auto known = items_.find(innerId); known != items_.end())
            return QAccessible::accessibleInterface(known->second);
        auto* made = new DisabledItemAccessible(view_, innerId);
        // Registered and noted under the id of Qt's item, so the next question about that item
        // gets the same wrapper back.
        items_[innerId] = QAccessible::registerAccessibleInterface(made);
        return made;
    }

    QPointer<QAbstractItemView> view_;
    QAccessible::Id inner_;
    // From the id of Qt's item to the id of its wrapper; mutable because the const wrap() fills
    // and clears it.
    mutable std::map<QAccessible::Id, QAccessible::Id> items_;
};

// The current item of a list, put aside while the list lacks the keyboard.
class CurrentWithTheKeyboard final : public QObject {
public:
    // A child of the view, so it goes when the view does. The current item is put aside at once if
    // the list starts without the keyboard.
    explicit CurrentWithTheKeyboard(QAbstractItemView* view) : QObject(view), view_(view)
    {
        view->installEventFilter(this);
        follow();
        putAside();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Before the list's own handling, which picks a current item of
        // its own when it finds none.
        if (event->type() == QEvent::FocusIn) {
            // The model may have been replaced since the last event, so the selection model is
            // checked before it is used.
            follow();
            if (aside_.isValid() && !view_->currentIndex().isValid()) {
                restoring_ = true;
                // NoUpdate moves the current item and leaves the selection as it is. The flag
                // around the call keeps the currentChanged handler from putting the item straight
                // back aside.
                view_->selectionModel()->setCurrentIndex(aside_, QItemSelectionModel::NoUpdate);
                restoring_ = false;
            }
            aside_ = QPersistentModelIndex();
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus is not the whole answer: it may have gone to an editor inside the
            // list, so putAside() asks hasKeyboard() before it clears anything.
            follow();
            putAside();
        }
        // The event is only watched. The list must still receive it to do its own focus handling.
        return false;
    }

private:
    // An editor or another widget inside the list counts as the list having the keyboard, but a
    // window that is not active does not.
    bool hasKeyboard() const
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus && (focus == view_ || view_->isAncestorOf(focus)) && view_->isActiveWindow();
    }
    // The list's selection model is the one it has now (a new model
    // brings a new one).
    void follow()
    {
        QItemSelectionModel* selection = view_->selectionModel();
        if (selection == watched_) return;
        // Without this the old selection model, if still alive, would go on calling the handler.
        if (watched_) disconnect(watched_, nullptr, this, nullptr);
        watched_ = selection;
        if (selection)
            connect(selection, &QItemSelectionModel::currentChanged, this, [this] {
                // An item made current by the program while the list lacks the keyboard is put
                // aside as well, so the latest one is restored when the focus returns.
                if (!restoring_) putAside();
            });
    }
    void putAside()
    {
        if (hasKeyboard() || !view_->selectionModel()) return;
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return;
        // Saved before the current item is cleared. A persistent index follows its row when rows
        // move and turns invalid when the row is removed; in that case nothing is restored.
        aside_ = current;
        restoring_ = true;
        view_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        restoring_ = false;
    }

    QAbstractItemView* view_;
    QPointer<QItemSelectionModel> watched_;
    QPersistentModelIndex aside_;
    bool restoring_ = false;
};

constexpr const char* disabledItemsProperty = "brackwynAccessibleDisabledItems";
// While Qt's own interface of such a view is being made.
bool makingQtsOwn = false;

// The order of the tests decides between properties that stand together. setValue() stores a role
// and a value, so the value is tested before the plain role. A button with a button role comes
// before both, and its interface reads the value property itself. The casts skip a property set on
// the wrong kind of widget, and null leaves the widget to Qt.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!makingQtsOwn && object->property(disabledItemsProperty).toBool())
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // Qt's own, made by asking again with this factory standing
            // aside; it stays registered, and goes with the one made here.
            makingQtsOwn = true;
            QAccessibleInterface* own = QAccessible::queryAccessibleInterface(view);
            makingQtsOwn = false;
            // With no interface from Qt there is nothing to wrap, so Qt is left to answer for the
            // view itself.
            return own ? new DisabledItemsViewAccessible(view, own) : nullptr;
        }
    if (object->property(tabBarProperty).toBool())
        if (auto* bar = qobject_cast<QTabBar*>(widget)) return new TabBarAccessible(bar);
    if (object->property(buttonRoleProperty).isValid())
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new RoleButtonAccessible(button);
    if (object->property(valueProperty).isValid()) return new ValueWidgetAccessible(widget);
    if (object->property(roleProperty).isValid()) return new RoleWidgetAccessible(widget);
    return nullptr;
}

// Called by the public functions that rely on the factory. The static makes the installation
// happen once, at the first of those calls.
void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void setValue(QWidget* widget, QAccessible::Role role, const QString& text)
{
    installFactory();
    // Compared before the new text is stored. A value never set reads as an empty string, so a
    // first empty text is not announced.
    const bool changed = widget->property(valueProperty).toString() != text;
    widget->setProperty(roleProperty, static_cast<int>(role));
    widget->setProperty(valueProperty, text);
    // The event is made only while assistive technology listens; the property is stored either
    // way, so a listener that starts later still reads the present text.
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, text);
        QAccessible::updateAccessibility(&event);
    }
}

QString value(const QWidget* widget) { return widget->property(valueProperty).toString(); }

// The properties are stored before Qt is asked for its interface. If Qt holds none yet, that
// question already goes through the factory and makes the right one, which the cast below then
// leaves alone.
void setButtonRole(QAbstractButton* button, QAccessible::Role role, CheckMeaning meaning)
{
    installFactory();
    button->setProperty(buttonRoleProperty, static_cast<int>(role));
    button->setProperty(selectedProperty, meaning == CheckMeaning::selected);
    // Qt keeps the interface it made for the button (a change of its text
    // makes one, whether assistive technology listens or not): one of its
    // own kind goes, so that the next question makes ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
    if (made && !dynamic_cast<RoleButtonAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// The state is read by RoleButtonAccessible, so the button needs a button role for it to be heard.
// A first call with false makes the button selectable but sends no event, because an unset
// property also reads as false.
void setSelected(QAbstractButton* button, bool selected)
{
    const bool changed = button->property(isSelectedProperty).toBool() != selected;
    button->setProperty(isSelectedProperty, selected);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // The state in such an event marks which flags changed, not their new values, so it is
        // true for a deselection too.
        state.selected = true;
        QAccessibleStateChangeEvent event(button, state);
        QAccessible::updateAccessibility(&event);
    }
}

// Nothing keeps the pointer because the filter makes itself a child of the view, which deletes it.
void keepCurrentOnlyWithTheKeyboard(QAbstractItemView* view) { new CurrentWithTheKeyboard(view); }

void setExpanded(QAbstractButton* button, bool expanded)
{
    // The expanded state is reported by RoleButtonAccessible alone, so a button without a role of
    // its own gets the plain button role first.
    if (!button->property(buttonRoleProperty).isValid()) setButtonRole(button, QAccessible::Button);
    const QVariant before = button->property(expandedProperty);
    button->setProperty(expandedProperty, expanded);
    // The first call only describes the button as it stands and is not announced. Later ones are,
    // when the state differs.
    if (before.isValid() && before.toBool() != expanded && QAccessible::isActive()) {
        QAccessible::State state;
        // Both flags are marked as changed because one always turns as the other does.
        state.expanded = true;
        state.collapsed = true;
        QAccessibleStateChangeEvent event(button, state);
        QAccessible::updateAccessibility(&event);
    }
}

void hearDisabledItems(QAbstractItemView* view)
{
    installFactory();
    // Set before the question below, so that an interface made by that question is already the
    // wrapping one. One that Qt made earlier is deleted, and the next question makes ours.
    view->setProperty(disabledItemsProperty, true);
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view);
    if (made && !dynamic_cast<DisabledItemsViewAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// Unlike setButtonRole(), this compares roles and not classes: an interface already in the wanted
// role stays, whichever class it has.
void setRole(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(roleProperty, static_cast<int>(role));
    // One Qt made already, in the widget's usual role, goes (see
    // setButtonRole).
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && made->role() != role) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setHeard(QWidget* widget, bool heard)
{
    // The property holds the opposite of `heard`, so equal values mean a change. On a widget never
    // set, `heard` = false meets a stored false and is announced, while `heard` = true is not. The
    // property is read by RoleWidgetAccessible, so the widget needs a role or a value for it to
    // count.
    const bool changed = widget->property(unheardProperty).toBool() == heard;
    widget->setProperty(unheardProperty, !heard);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.invisible = true;
        QAccessibleStateChangeEvent event(widget, state);
        QAccessible::updateAccessibility(&event);
    }
}

void hearFocusOnlyOnItself(QWidget* widget)
{
    installFactory();
    // In the role Qt hears it in already.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    // The role is taken from Qt's interface before that is deleted, so the widget keeps the role
    // it had. A role already set by setRole() or setValue() is left alone.
    if (!widget->property(roleProperty).isValid())
        widget->setProperty(roleProperty, static_cast<int>(made ? made->role() : QAccessible::Client));
    if (made && !dynamic_cast<RoleWidgetAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// As in setButtonRole(), the property comes before the question, and an interface of another class
// that Qt already holds is deleted so that the factory can make a TabBarAccessible.
void hearTabsFocusedOnlyWithTheKeyboard(QTabBar* bar)
{
    installFactory();
    bar->setProperty(tabBarProperty, true);
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(bar);
    if (made && !dynamic_cast<TabBarAccessible*>(made)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace brackwyn::Accessibility
