#include "ui/kit/OutsideClickDismissal.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace brackwyn {

namespace {

// A visible sheet attached to `window`.
bool hasAttachedSheet(const QWidget* window)
{
    for (const QObject* child : window->children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        if (widget && widget->isWindow() && widget->windowType() == Qt::Sheet && widget->isVisible()) return true;
    }
    return false;
}

// The parent window of a sheet window; null for any other window.
QWidget* sheetParent(const QWidget* window)
{
    if (!window || window->windowType() != Qt::Sheet || !window->parentWidget()) return nullptr;
    return window->parentWidget()->window();
}

// Covers the parent window and takes every press in it.
class Overlay final : public QWidget {
public:
    Overlay(OutsideClickDismissal* element, QWidget* parentWindow) : QWidget(parentWindow), element_(element)
    {
        setObjectName(QStringLiteral("outsideClickOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parentWindow->rect());
        parentWindow->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        if (!element_ || !element_->isOutsideClick(window())) return;
        // The action of the moment, run after this press has been handled.
        QTimer::singleShot(0, element_, [action = element_->onOutsideClick()] {
            if (action) action();
        });
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<OutsideClickDismissal> element_;
};

}  // namespace

OutsideClickDismissal::OutsideClickDismissal(std::function<void()> onOutsideClick, QWidget* parent)
    : QWidget(parent), onOutsideClick_(std::move(onOutsideClick))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

OutsideClickDismissal::~OutsideClickDismissal() { remove(); }

bool OutsideClickDismissal::isOutsideClick(const QWidget* pressedWindow) const
{
    const QWidget* sheet = window();
    QWidget* parent = sheetParent(sheet);
    if (!parent || hasAttachedSheet(sheet) || !pressedWindow) return false;
    return pressedWindow == parent;
}

void OutsideClickDismissal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    install();
}

void OutsideClickDismissal::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    remove();
}

void OutsideClickDismissal::install()
{
    if (overlay_) return;
    if (QWidget* parent = sheetParent(window())) overlay_ = new Overlay(this, parent);
}

void OutsideClickDismissal::remove()
{
    // The overlay runs its actions through the event loop, never inside its
    // own handlers, so it can go at once.
    delete overlay_.data();
    overlay_ = nullptr;
}

}  // namespace brackwyn

#include "moc_OutsideClickDismissal.cpp"
