#include "ui/kit/AppStyle.h"

#include "ui/kit/FocusRing.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTabBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>

namespace brackwyn {

namespace {

// The focus the keyboard moved: the ring marks where Tab went, not where a
// window happened to put its first focus.
bool keyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

class AppStyle final : public QProxyStyle {
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // The tab the keyboard is on is ringed whole (its label's frame
        // would be a small square inside it).
        if (element == CE_TabBarTabShape && keyboardFocus(option)) {
            FocusRing::paint(*painter, QRectF(option->rect), 4);
            return;
        }
        if (element != CE_PushButton || !keyboardFocus(option)) return;
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // A flat button draws no frame, so no focus either; Fusion's focus
        // on a framed one is its outline in the accent, the very look of a
        // default button: a white ring goes on its fill.
        if (button && (button->features & QStyleOptionButton::Flat))
            FocusRing::paint(*painter, QRectF(option->rect), 5);
        else
            FocusRing::paintOnFill(*painter, QRectF(option->rect).adjusted(2, 2, -2, -2), 3);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Fusion's focus frame is a faint square, lost on a filled button:
        // a button (the frame lies inside it, on its own fill) gets a white
        // ring, anything else the kit's ring.
        if (element == PE_FrameFocusRect) {
            if (!keyboardFocus(option) || qobject_cast<const QTabBar*>(widget)) return;
            if (qobject_cast<const QAbstractButton*>(widget))
                FocusRing::paintOnFill(*painter, QRectF(option->rect), 4);
            else
                FocusRing::paint(*painter, QRectF(option->rect), 4);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_ToolButton && keyboardFocus(option))
            FocusRing::paint(*painter, QRectF(option->rect), 5);
    }
};

}  // namespace

QStyle* makeAppStyle() { return new AppStyle; }

}  // namespace brackwyn
