/*
 * Assembles a one-row banner from child widgets and paints its tinted, rounded background beneath
 * them. The setup is done once in the constructor; after that, control only flows outwards, when a
 * click runs one of the two closures the button connections took over. Nothing here hides or
 * deletes the banner, so it stays until its owner acts.
 */
#include "ui/apps/AppsNotice.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/WrappingLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace brackwyn {

AppsNotice::AppsNotice(const QString& message, std::optional<QString> actionTitle, std::function<void()> action,
                       std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("apps.notice"));
    setAccessibleName(message);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);

    auto* icon = new QLabel(this);
    icon->setPixmap(
        Symbols::pixmap("exclamationmark.circle.fill", 16, ThemeColors::warning(), devicePixelRatioF()));
    // The message is already the banner's accessible name, so the symbol adds none of its own.
    icon->setAccessibleName(QString());
    row->addWidget(icon, 0, Qt::AlignTop);

    message_ = new WrappingLabel(this);
    message_->setObjectName(QStringLiteral("apps.notice.message"));
    // A label otherwise guesses the format from its content, and a message with angle brackets
    // could then be read as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setText(message);
    message_->setFont(textFont(TextStyle::callout));
    setTextColor(message_, ThemeColors::textPrimary());
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(message_, 1, Qt::AlignTop);

    // An empty closure counts as no action, so the lambda below can call it without a check.
    if (actionTitle && action) {
        action_ = new QPushButton(withoutMnemonics(*actionTitle), this);
        action_->setObjectName(QStringLiteral("apps.notice.action"));
        action_->setFont(textFont(TextStyle::footnote));
        connect(action_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        row->addWidget(action_, 0, Qt::AlignTop);
    }

    dismiss_ = new QToolButton(this);
    dismiss_->setObjectName(QStringLiteral("apps.notice.dismiss"));
    dismiss_->setIcon(QIcon(Symbols::pixmap("xmark", 12, ThemeColors::textSecondary(), devicePixelRatioF())));
    dismiss_->setAutoRaise(true);
    dismiss_->setToolTip(QStringLiteral("Dismiss"));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss"));
    // The button is there even without a closure; a click then does nothing.
    connect(dismiss_, &QToolButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss) onDismiss();
    });
    row->addWidget(dismiss_, 0, Qt::AlignTop);
}

void AppsNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, ThemeColors::withOpacity(ThemeColors::warning(), 0.12));
}

}  // namespace brackwyn

#include "moc_AppsNotice.cpp"
