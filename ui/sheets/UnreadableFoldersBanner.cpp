/*
 * Lays out a strip with a symbol, a sentence and two buttons, and lets the sentence and the
 * buttons' actions change after construction. message() words the sentence for both the
 * constructor and setCount(), so the two can't differ. The click handlers read the stored actions
 * when pressed, and paintEvent() puts the orange tint behind the child widgets.
 */
#include "ui/sheets/UnreadableFoldersBanner.h"

#include "config/Formatting.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace brackwyn {

QString UnreadableFoldersBanner::message(std::int64_t count)
{
    return QString::fromStdString(USNumberFormat::format(count)) +
           (count == 1 ? QStringLiteral(" folder") : QStringLiteral(" folders")) +
           QStringLiteral(" couldn't be read with your account's permissions.");
}

UnreadableFoldersBanner::UnreadableFoldersBanner(std::int64_t count, std::function<void()> onShowFolders,
                                                 std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), onShowFolders_(std::move(onShowFolders)), onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("banner.unreadable"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap("exclamationmark.triangle.fill", 14, ThemeColors::orange(), devicePixelRatioF()));
    symbol->setAccessibleName(QString());
    row->addWidget(symbol);
    message_ = plainLabel(message(count), textFont(TextStyle::callout), ThemeColors::textPrimary(), this);
    message_->setObjectName(QStringLiteral("banner.unreadable.message"));
    // In a narrow window the sentence goes on a second line rather than
    // under the buttons; the room the buttons leave is the flexible gap.
    message_->setWordWrap(true);
    row->addWidget(message_, 1);
    show_ = new QPushButton(QString::fromUtf8("Show Folders\u2026"), this);
    show_->setObjectName(QStringLiteral("banner.unreadable.show"));
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss_->setObjectName(QStringLiteral("banner.unreadable.dismiss"));
    setPlainToolTip(dismiss_, QStringLiteral("Hide this until Brackwyn is opened again"));
    for (QPushButton* button : {show_, dismiss_}) {
        // Inside a QDialog a push button is auto-default unless told otherwise, and Return could
        // then press it.
        button->setAutoDefault(false);
        button->setFont(textFont(TextStyle::footnote));
        row->addWidget(button);
    }
    // The member is looked up at each click, so an action given later to setActions() works
    // without a new connection. Calling an empty std::function would throw; with the test, the
    // button does nothing.
    connect(show_, &QPushButton::clicked, this, [this] {
        if (onShowFolders_) onShowFolders_();
    });
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });
}

void UnreadableFoldersBanner::setCount(std::int64_t count) { message_->setText(message(count)); }

void UnreadableFoldersBanner::setActions(std::function<void()> onShowFolders, std::function<void()> onDismiss)
{
    // Both are replaced together: an empty argument clears the action that was there, it doesn't
    // keep it.
    onShowFolders_ = std::move(onShowFolders);
    onDismiss_ = std::move(onDismiss);
}

void UnreadableFoldersBanner::paintEvent(QPaintEvent*)
{
    // Orange at 12 % behind, a 1-point line of it at 30 % along the bottom.
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::withOpacity(ThemeColors::orange(), 0.12));
    // Painted over the first fill, so the bottom row carries both tints: 0.30 + 0.70 × 0.12 is
    // about 0.38. In a strip 40 high that is the row at y = 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), ThemeColors::withOpacity(ThemeColors::orange(), 0.30));
}

}  // namespace brackwyn

#include "moc_UnreadableFoldersBanner.cpp"
