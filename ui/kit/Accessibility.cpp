#include "ui/kit/Accessibility.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace brackwyn::Accessibility {

namespace {

constexpr const char* valueProperty = "brackwynAccessibleValue";
constexpr const char* roleProperty = "brackwynAccessibleRole";

class ValueWidgetAccessible final : public QAccessibleWidget {
public:
    explicit ValueWidgetAccessible(QWidget* widget)
        : QAccessibleWidget(widget, static_cast<QAccessible::Role>(widget->property(roleProperty).toInt()))
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType() || !object->property(valueProperty).isValid()) return nullptr;
    return new ValueWidgetAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void setValue(QWidget* widget, QAccessible::Role role, const QString& text)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    const bool changed = widget->property(valueProperty).toString() != text;
    widget->setProperty(roleProperty, static_cast<int>(role));
    widget->setProperty(valueProperty, text);
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, text);
        QAccessible::updateAccessibility(&event);
    }
}

QString value(const QWidget* widget) { return widget->property(valueProperty).toString(); }

}  // namespace brackwyn::Accessibility
