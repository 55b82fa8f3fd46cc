/*
 * Adds focus rings and arrow-key movement to existing widgets through event filters, without
 * subclassing them. A ring filter lets the widget paint itself first and then draws on top. An
 * arrow filter sees a key press before the widget does and offers it to handleArrow, which calls
 * move to focus a neighbour in the same named group. The filters are children of the widgets they
 * serve and are deleted with them; the links between field and frame, and between widget and
 * group, are kept as dynamic properties.
 */
#include "ui/kit/FocusRing.h"

#include "ui/kit/ThemeColors.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QVariant>
#include <QPainter>
#include <QPen>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace brackwyn::FocusRing {

namespace {

// The pen is 2 wide, so the path runs 1 inside the rectangle and the stroke stays within it. The
// radius is limited to half the shorter side: 50 on a 100 by 30 rectangle becomes 14. The outer
// maximum keeps it from going negative on a tiny rectangle. Saving and restoring leaves the
// caller's pen and brush as they were.
void ring(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    const QRectF inside = rect.adjusted(1, 1, -1, -1);
    const double r = std::max(0.0, std::min({radius, inside.width() / 2, inside.height() / 2}));
    painter.drawRoundedRect(inside, r, r);
    painter.restore();
}

}  // namespace

void paint(QPainter& painter, const QRectF& rect, double radius)
{
    ring(painter, rect, radius, ThemeColors::accentLight());
}

void paintOnFill(QPainter& painter, const QRectF& rect, double radius)
{
    ring(painter, rect, radius, ThemeColors::withOpacity(Qt::white, 0.9));
}

namespace {

constexpr const char* frameProperty = "brackwyn.focusFrame";

// Lets the widget paint itself, then adds the ring on top.
class RingOver final : public QObject {
public:
    RingOver(QWidget* widget, double radius) : QObject(widget), widget_(widget), radius_(radius)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // False hands the event on as usual, so a widget without the focus paints with no extra
        // work.
        if (watched != widget_ || event->type() != QEvent::Paint || !widget_->hasFocus()) return false;
        // Called through QObject, where event() is public; the widget's
        // own painting runs here, once, and the ring goes over it.
        static_cast<QObject*>(widget_)->event(event);
        // Opened only after the widget's own painting has returned, since a widget can have one
        // active painter at a time.
        QPainter painter(widget_);
        FocusRing::paint(painter, QRectF(widget_->rect()), radius_);
        // True ends the delivery; otherwise the widget would paint a second time, over the ring.
        return true;
    }

private:
    QWidget* widget_;
    double radius_;
};

// The ring over a frame while a field inside it has the focus.
class RingAround final : public QObject {
public:
    RingAround(QWidget* frame, QWidget* field, double radius)
        : QObject(frame), frame_(frame), field_(field), radius_(radius)
    {
        frame->installEventFilter(this);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The focus changes on the field, which does not repaint the frame, so the frame is asked
        // to draw or drop its ring. The event itself still goes on to the field.
        if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            frame_->update();
        if (watched != frame_ || event->type() != QEvent::Paint || !field_->hasFocus()) return false;
        static_cast<QObject*>(frame_)->event(event);
        QPainter painter(frame_);
        FocusRing::paint(painter, QRectF(frame_->rect()), radius_);
        return true;
    }

private:
    QWidget* frame_;
    QWidget* field_;
    double radius_;
};

}  // namespace

void drawOver(QWidget* widget, double radius) { new RingOver(widget, radius); }

void drawAround(QWidget* frame, QWidget* field, double radius)
{
    new RingAround(frame, field, radius);
    field->setProperty(frameProperty, QVariant::fromValue(static_cast<QObject*>(frame)));
}

// The frame that drawAround recorded on the field; a widget without one stands for itself. The
// widget must not be null.
QWidget* frameOf(QWidget* widget)
{
    if (auto* frame = qobject_cast<QWidget*>(widget->property(frameProperty).value<QObject*>())) return frame;
    return widget;
}

}  // namespace brackwyn::FocusRing

namespace brackwyn::FocusGroup {

namespace {

constexpr const char* property = "brackwyn.focusGroup";

// The policy is tested as bits: a widget focused by Tab or by both Tab and click passes, one
// focused by click alone does not.
bool takesFocus(const QWidget* widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The arrow keys of a member, before the member's own handling.
class Arrows final : public QObject {
public:
    explicit Arrows(QWidget* member) : QObject(member), member_(member) { member->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != member_ || event->type() != QEvent::KeyPress) return false;
        // A key that moved the focus stops here; any other goes on to the member's own handling.
        return handleArrow(member_, *static_cast<QKeyEvent*>(event));
    }

private:
    QWidget* member_;
};

}  // namespace

void join(QWidget* widget, const QString& name)
{
    // A widget already in a group has its filter, so joining again only changes the name. A second
    // filter would handle the same key again.
    if (of(widget).isEmpty()) new Arrows(widget);
    widget->setProperty(property, name);
}

QString of(const QWidget* widget) { return widget ? widget->property(property).toString() : QString(); }

// Asks the accessible interface, so it works for different kinds of widget. A checked radio button
// counts as chosen; a checked box does not unless it also reports itself selected.
bool isChosen(const QWidget* widget)
{
    if (!widget) return false;
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    if (!heard) return false;
    const QAccessible::State state = heard->state();
    return state.selected || (heard->role() == QAccessible::RadioButton && state.checked);
}

bool move(QWidget* widget, int step)
{
    const QString group = of(widget);
    QWidget* top = widget->window();
    if (group.isEmpty() || step == 0 || !top) return false;
    // The members in the window as a person reads them: top to bottom,
    // left to right.
    std::vector<std::pair<QPoint, QWidget*>> members;
    // The widget itself is listed even if it could not take the focus now, because its place is
    // where the step starts from.
    for (QWidget* w : top->findChildren<QWidget*>())
        if (w == widget || (of(w) == group && takesFocus(w))) members.emplace_back(w->mapTo(top, QPoint(0, 0)), w);
    // Positions are in window coordinates, so members under different parents compare correctly.
    // Tops must be equal to count as one row: (50, 10) comes before (0, 11).
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    const auto at = std::find_if(members.begin(), members.end(), [widget](const auto& m) { return m.second == widget; }) -
                    members.begin();
    // Only the sign of the step counts, so 3 moves one place, like 1.
    const std::ptrdiff_t next = at + (step > 0 ? 1 : -1);
    // There is no wrapping: at either end the result is false, and the key is left to the widget.
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(members.size())) return false;
    members[static_cast<std::size_t>(next)].second->setFocus(Qt::TabFocusReason);
    return true;
}

bool handleArrow(QWidget* widget, const QKeyEvent& event)
{
    // Arrow keys may carry the keypad modifier, as they do on macOS, so it is ignored. With Shift,
    // Control or another modifier the key is left to the widget.
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: return move(widget, -1);
    case Qt::Key_Down:
    case Qt::Key_Right: return move(widget, 1);
    default: return false;
    }
}

}  // namespace brackwyn::FocusGroup
