#include "ui/kit/Accessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace brackwyn::Accessibility {

namespace {

constexpr const char* valueProperty = "brackwynAccessibleValue";
constexpr const char* roleProperty = "brackwynAccessibleRole";
constexpr const char* buttonRoleProperty = "brackwynAccessibleButtonRole";
constexpr const char* selectedProperty = "brackwynAccessibleCheckSelects";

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
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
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
        QStringList names{pressAction()};
        if (button()->isCheckable() && !checkSelects()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (!button()->isEnabled()) return;
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (object->property(buttonRoleProperty).isValid())
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new RoleButtonAccessible(button);
    if (object->property(valueProperty).isValid()) return new ValueWidgetAccessible(widget);
    if (object->property(roleProperty).isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(object->property(roleProperty).toInt()));
    return nullptr;
}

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
    const bool changed = widget->property(valueProperty).toString() != text;
    widget->setProperty(roleProperty, static_cast<int>(role));
    widget->setProperty(valueProperty, text);
    if (changed && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(widget, text);
        QAccessible::updateAccessibility(&event);
    }
}

QString value(const QWidget* widget) { return widget->property(valueProperty).toString(); }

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

void setRole(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(roleProperty, static_cast<int>(role));
}

}  // namespace brackwyn::Accessibility
