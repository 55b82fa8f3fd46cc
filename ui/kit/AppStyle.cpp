#include "ui/kit/AppStyle.h"

#include "ui/kit/FocusRing.h"

#include <QPainter>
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
        // A flat button draws no frame, so no focus either.
        if (element != CE_PushButton || !keyboardFocus(option)) return;
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button && (button->features & QStyleOptionButton::Flat)) FocusRing::paint(*painter, QRectF(option->rect), 5);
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
