/*
 * Builds a column of symbol, title, description and optional button once, in the constructor, and
 * afterwards only hands out pointers to its parts. The child widgets belong to this view through
 * Qt's parent link.
 */
#include "ui/kit/ContentUnavailableView.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

ContentUnavailableView::ContentUnavailableView(std::string symbol, const QString& title, const QString& description,
                                               std::optional<Action> action, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // centred vertically.
    layout->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(symbol_, 44, ThemeColors::textSecondary(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(6);

    title_ = plainLabel(title, textFont(TextStyle::title2, QFont::Bold), ThemeColors::textPrimary(), this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);

    description_ = plainLabel(description, textFont(TextStyle::body), ThemeColors::textSecondary(), this);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    layout->addLayout(centredRow(description_, 480));

    if (action) {
        button_ = new QPushButton(action->title, this);
        // The callback is copied into the connection because the action parameter is gone once the
        // constructor returns. An empty callback leaves a button that does nothing when clicked.
        connect(button_, &QPushButton::clicked, this, [run = action->run] {
            if (run) run();
        });
        layout->addSpacing(8);
        layout->addWidget(button_, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    setAccessibleName(title);
    setAccessibleDescription(description);
}

}  // namespace brackwyn

#include "moc_ContentUnavailableView.cpp"
