#include "ui/kit/SheetFrame.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QPalette>

namespace brackwyn {

QVBoxLayout* sheetFrame(QWidget* sheet, int width)
{
    sheet->setFixedWidth(width);
    sheet->setAutoFillBackground(true);
    QPalette palette = ThemeColors::palette();
    palette.setColor(QPalette::Window, ThemeColors::windowBackground());
    sheet->setPalette(palette);

    auto* stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    return stack;
}

SheetHeading sheetHeading(QWidget* sheet, const QString& title, QFont::Weight titleWeight, TextStyle lineStyle,
                          int spacing)
{
    SheetHeading heading;
    heading.block = new QVBoxLayout;
    heading.block->setSpacing(spacing);
    heading.title = plainLabel(title, textFont(TextStyle::title2, titleWeight), ThemeColors::textPrimary(), sheet);
    heading.block->addWidget(heading.title);
    heading.line = plainLabel({}, textFont(lineStyle), ThemeColors::textSecondary(), sheet);
    heading.block->addWidget(heading.line);
    return heading;
}

QWidget* sheetSymbolRow(std::string_view symbol, const QColor& color, TextStyle style, QLabel** label,
                        QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbols::pixmap(symbol, 14, color, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    *label = plainLabel({}, textFont(style), color, row);
    (*label)->setWordWrap(true);
    layout->addWidget(*label, 1);
    return row;
}

}  // namespace brackwyn
