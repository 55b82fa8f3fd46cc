#pragma once

// The accessibility of a view that paints its cards itself (no widget per
// card): the viewport is a list whose children are the cards in view, one
// interface per card made when first asked for, kept while the card stays
// in view and given up once it leaves.

#include <QAccessibleWidget>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brackwyn {

class VisibleCardsAccessible : public QAccessibleWidget {
public:
    // The ids of the cards in view, in order; an empty list once the view
    // is gone.
    using VisibleIds = std::function<std::vector<std::string>()>;
    // A new interface for the card with that id.
    using MakeCard = std::function<QAccessibleInterface*(const std::string& id)>;

    // `name` is the list's accessible name; empty keeps the widget's own.
    VisibleCardsAccessible(QWidget* viewport, VisibleIds visibleIds, MakeCard makeCard, QString name = {});
    ~VisibleCardsAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    // Focused only while the viewport itself has the keyboard: it passes
    // the focus on to its view, which reports it.
    QAccessible::State state() const override;

private:
    void prune(const std::vector<std::string>& visible) const;

    VisibleIds visibleIds_;
    MakeCard makeCard_;
    QString name_;
    mutable std::map<std::string, QAccessible::Id> cards_;
};

// One card of such a view: a leaf item of the viewport's list, gone with
// its view. The view's own subclass says what the card reads, where it is
// and its state.
template <class View>
class CardItemAccessible : public QAccessibleInterface {
public:
    explicit CardItemAccessible(View* view) : view_(view) {}

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    QPointer<View> view_;
};

// For an accessibility factory: the view of type View whose viewport is
// `object`, recognised by the viewport's object name; null otherwise.
template <class View>
View* viewOfViewport(QObject* object, QLatin1String viewportName)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* viewport = static_cast<QWidget*>(object);
    if (viewport->objectName() != viewportName) return nullptr;
    return qobject_cast<View*>(viewport->parentWidget());
}

}  // namespace brackwyn
