#include "support/LayoutAudit.h"

#include "ui/kit/Text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QGlyphRun>
#include <QTextLayout>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <typeinfo>

namespace brackwyn::testing {

namespace {

// Rounding of text widths and of the layouts' integer geometry.
constexpr int slack = 1;

QString plainText(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

std::string describe(const QWidget* widget, const QString& text = {})
{
    QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                  : widget->objectName();
    if (!text.isEmpty()) name += QStringLiteral(" \u201C") + text.simplified().left(80) + QStringLiteral("\u201D");
    return name.toStdString();
}

bool isScrollViewport(const QWidget* widget)
{
    const auto* area = widget->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(widget->parentWidget())
                                              : nullptr;
    return area && area->viewport() == widget;
}

// A scroll area that fits its content to its width and shows no
// horizontal bar: what is wider than it is cut, not reached by scrolling.
bool cutsSideways(const QWidget* viewport)
{
    const auto* area = qobject_cast<const QScrollArea*>(viewport->parentWidget());
    return area && area->widgetResizable() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
}

// `widget`'s rectangle in `root`'s coordinates, cut to what every
// ancestor up to `root` shows; a scroll area's viewport cuts only when
// `scrolling` says so (content scrolled away is not cut text). Past a
// viewport that cuts sideways, content counts as there (so that it is
// checked) unless `scrolling` is false, and then it is cut at its sides.
QRect shownRect(const QWidget* widget, const QWidget* root, bool scrolling)
{
    QRect rect(widget->mapTo(root, QPoint(0, 0)), widget->size());
    bool onlyUpAndDown = false;
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        const QRect upRect(up->mapTo(root, QPoint(0, 0)), up->size());
        if (isScrollViewport(up) && cutsSideways(up)) {
            if (!scrolling) {
                rect.setLeft(std::max(rect.left(), upRect.left()));
                rect.setRight(std::min(rect.right(), upRect.right()));
                break;
            }
            onlyUpAndDown = true;
        }
        // Content of a scroll area is reached by scrolling: past its
        // viewport nothing cuts it.
        if (!scrolling && isScrollViewport(up)) break;
        if (onlyUpAndDown) {
            rect.setTop(std::max(rect.top(), upRect.top()));
            rect.setBottom(std::min(rect.bottom(), upRect.bottom()));
        } else {
            rect &= upRect;
        }
        if (up == root) break;
    }
    return rect;
}

// The first ancestor up to `root` (scroll viewports aside) that does not
// show all of `rect` (in `root`'s coordinates), for the message.
std::string clipperOf(const QWidget* widget, const QWidget* root, const QRect& rect)
{
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        const QRect upRect(up->mapTo(root, QPoint(0, 0)), up->size());
        if (isScrollViewport(up)) {
            if (cutsSideways(up) && (rect.left() < upRect.left() || rect.right() > upRect.right()))
                return describe(up->parentWidget());
            break;
        }
        if (!upRect.contains(rect)) return describe(up);
        if (up == root) break;
    }
    return "?";
}

bool isShown(const QWidget* widget, const QWidget* root)
{
    return widget->isVisibleTo(root) && !shownRect(widget, root, true).isEmpty();
}

// A tooltip of the widget or of one of its ancestors that holds `text`.
bool tipHolds(const QWidget* widget, const QWidget* root, const QString& text)
{
    const QString wanted = text.simplified();
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty() && plainText(w->toolTip()).simplified().contains(wanted)) return true;
        if (w == root) break;
    }
    return false;
}

bool layoutHolds(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return true;
        if (item->layout() && layoutHolds(item->layout(), widget)) return true;
    }
    return false;
}

// Whether the parent puts the widget where it is (a layout, a scroll
// area, a stack, a splitter, a main window), not code placing it over
// others on purpose.
bool isPlacedByParent(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    if (!parent || widget->isWindow()) return true;
    if (isScrollViewport(parent) || qobject_cast<const QAbstractScrollArea*>(parent)) return true;
    if (qobject_cast<const QSplitter*>(parent) || qobject_cast<const QStackedWidget*>(parent) ||
        qobject_cast<const QMainWindow*>(parent))
        return true;
    return parent->layout() && layoutHolds(parent->layout(), widget);
}

bool isAncestor(const QWidget* ancestor, const QWidget* widget)
{
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// Every widget between `widget` and `ancestor` (excluded) was placed by
// its parent.
bool placedUpTo(const QWidget* widget, const QWidget* ancestor)
{
    for (const QWidget* w = widget; w && w != ancestor; w = w->parentWidget())
        if (!isPlacedByParent(w)) return false;
    return true;
}

const QWidget* commonAncestor(const QWidget* a, const QWidget* b)
{
    for (const QWidget* up = a->parentWidget(); up; up = up->parentWidget())
        if (isAncestor(up, b)) return up;
    return nullptr;
}

void checkGlyphs(const QWidget* widget, const QString& text, const QFont& font, std::vector<std::string>& out)
{
    const QString missing = missingGlyphs(text, font);
    if (missing.isEmpty()) return;
    std::string codes;
    for (const char32_t c : missing.toUcs4()) {
        char code[16];
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(c));
        codes += code;
    }
    out.push_back(describe(widget, text) + ": no installed font draws" + codes);
}

void checkLabel(const QLabel* label, const QWidget* root, std::vector<std::string>& out)
{
    if (label->text().isEmpty() || !label->pixmap().isNull()) return;
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    const QString text = rich ? plainText(label->text()) : label->text();
    if (text.trimmed().isEmpty()) return;
    checkGlyphs(label, text, label->font(), out);

    if (const auto* limited = qobject_cast<const LineLimitedLabel*>(label)) {
        if (limited->text() != limited->fullText() && !tipHolds(label, root, limited->fullText()))
            out.push_back(describe(label, limited->fullText()) + ": shortened to \u201C" +
                          limited->text().simplified().toStdString() + "\u201D without the whole text in a tooltip");
    }

    const int margin = label->margin();
    const QRect area = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics metrics(label->font());
    QRect needed;
    if (label->wordWrap()) {
        // Labels lay text out in fractions of a pixel: a line that fits by
        // a fraction must not count as wrapped here.
        needed = metrics.boundingRect(QRect(0, 0, std::max(area.width() + slack, 1), 1'000'000), Qt::TextWordWrap, text);
        if (rich) needed.setHeight(std::min(needed.height(), label->heightForWidth(label->width())));
    } else {
        needed = metrics.boundingRect(QRect(0, 0, 1'000'000, 1'000'000), 0, text);
    }
    if (needed.width() > area.width() + slack || needed.height() > area.height() + slack) {
        out.push_back(describe(label, text) + ": needs " + std::to_string(needed.width()) + "x" +
                      std::to_string(needed.height()) + ", has " + std::to_string(area.width()) + "x" +
                      std::to_string(area.height()));
        return;
    }
    // Where the text is drawn must be on screen, not under an edge of a
    // pane, a card or the window.
    const QRect drawn = QStyle::alignedRect(Qt::LeftToRight, label->alignment(), needed.size(), area);
    const QRect inRoot(label->mapTo(root, drawn.topLeft()), drawn.size());
    const QRect shown = shownRect(label, root, false);
    const QRect inner = inRoot.adjusted(slack, slack, -slack, -slack);
    if (!shown.contains(inner))
        out.push_back(describe(label, text) + ": drawn partly outside " + clipperOf(label, root, inner));
}

void checkButton(const QAbstractButton* button, const QWidget* root, std::vector<std::string>& out)
{
    const QString text = withoutMnemonics(button->text());
    if (text.isEmpty()) return;
    checkGlyphs(button, text, button->font(), out);
    int needed = 0;
    const QFontMetrics metrics(button->font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        // The style's size without its minimum width for short titles.
        const QStyle* style = push->style();
        const int frame = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push) +
                               style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push));
        needed = std::min(push->sizeHint().width(), textWidth + iconWidth + frame);
    } else if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        needed = tool->sizeHint().width();
    } else if (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button)) {
        needed = button->sizeHint().width();
    } else {
        // A button that draws its own content shows it through its child
        // labels, which are checked themselves.
        return;
    }
    // A button that wraps its words onto more lines where it is narrower
    // (it has a height for its width) shows them whole in that height.
    if (button->hasHeightForWidth() && button->height() + slack >= button->heightForWidth(button->width())) needed = 0;
    if (button->width() + slack < needed)
        out.push_back(describe(button, text) + ": needs " + std::to_string(needed) + " px, has " +
                      std::to_string(button->width()));
    const QRect own(button->mapTo(root, QPoint(0, 0)), button->size());
    const QRect inner = own.adjusted(slack, slack, -slack, -slack);
    if (!shownRect(button, root, false).contains(inner))
        out.push_back(describe(button, text) + ": partly outside " + clipperOf(button, root, inner));
}

void checkHeader(const QHeaderView* header, std::vector<std::string>& out)
{
    if (header->orientation() != Qt::Horizontal || !header->model()) return;
    const int width = header->viewport()->width();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (header->isSectionHidden(logical)) continue;
        const int left = header->sectionViewportPosition(logical);
        const int right = left + header->sectionSize(logical);
        if (right > width + slack) {
            const QString title = header->model()->headerData(logical, Qt::Horizontal).toString();
            out.push_back(describe(header, title) + ": column ends at " + std::to_string(right) + ", the view is " +
                          std::to_string(width) + " wide");
        }
    }
}

// The cells of an item view drawn by the stock delegate: each text on
// screen whole, or shortened with its whole text in the cell's or its
// row's tooltip. Cells a view paints itself are left to its own tests.
void checkCells(const QAbstractItemView* view, std::vector<std::string>& out)
{
    const QAbstractItemModel* model = view->model();
    const QWidget* viewport = view->viewport();
    if (!model || !viewport->isVisible()) return;
    const auto* tree = qobject_cast<const QTreeView*>(view);
    const QHeaderView* header = tree ? tree->header() : nullptr;
    const QStyle* style = view->style();
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int iconSide = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    const QSize iconSize = view->iconSize().isValid() ? view->iconSize() : QSize(iconSide, iconSide);
    // The rows on screen, top to bottom.
    std::vector<QModelIndex> rows;
    for (QModelIndex row = view->indexAt(QPoint(1, 1)); row.isValid() && rows.size() < 200;
         row = tree ? tree->indexBelow(row) : row.siblingAtRow(row.row() + 1)) {
        if (view->visualRect(row).top() >= viewport->height()) break;
        rows.push_back(row.siblingAtColumn(0));
    }
    const int columns = model->columnCount(rows.empty() ? QModelIndex() : rows.front().parent());
    for (const QModelIndex& row : rows) {
        for (int column = 0; column < columns; ++column) {
            if (header && header->isSectionHidden(column)) continue;
            const QModelIndex cell = row.siblingAtColumn(column);
            const QAbstractItemDelegate* delegate = view->itemDelegateForIndex(cell);
            if (!delegate || typeid(*delegate) != typeid(QStyledItemDelegate)) continue;
            const QString text = cell.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            QStyleOptionViewItem option;
            option.rect = view->visualRect(cell);
            option.font = view->font();
            if (const QVariant font = cell.data(Qt::FontRole); font.isValid()) option.font = font.value<QFont>();
            option.fontMetrics = QFontMetrics(option.font);
            option.text = text;
            option.features = QStyleOptionViewItem::HasDisplay;
            option.decorationSize = iconSize;
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            if (const QVariant align = cell.data(Qt::TextAlignmentRole); align.isValid())
                option.displayAlignment = Qt::Alignment(align.toInt());
            if (!cell.data(Qt::DecorationRole).isNull()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                option.icon = cell.data(Qt::DecorationRole).value<QIcon>();
            }
            const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view).width() - 2 * textMargin;
            const int needed = option.fontMetrics.horizontalAdvance(text);
            if (needed <= room + slack) continue;
            const auto holds = [&](const QModelIndex& index) {
                const QString tip = index.data(Qt::ToolTipRole).toString();
                return !tip.isEmpty() && plainText(tip).simplified().contains(text.simplified());
            };
            if (holds(cell) || holds(row)) continue;
            out.push_back(describe(view, text) + ": a cell of column " + std::to_string(column) + " needs " +
                          std::to_string(needed) + " px, has " + std::to_string(room));
        }
    }
}

// What is compared for overlaps: shown widgets without shown children,
// and buttons and scroll areas as wholes.
bool isControl(const QWidget* widget, const QWidget* root)
{
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractScrollArea*>(widget)) return true;
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && !w->isWindow() && isShown(w, root)) return false;
    }
    return true;
}

bool insideWhole(const QWidget* widget, const QWidget* root)
{
    // Inside a button or a scroll area: compared as part of that whole.
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        if (qobject_cast<const QAbstractButton*>(up) || qobject_cast<const QAbstractScrollArea*>(up)) return true;
    return false;
}

}  // namespace

QString missingGlyphs(const QString& text, const QFont& font)
{
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (c < 0x20 || QChar::isSpace(c) || category == QChar::Other_Format || category == QChar::Mark_NonSpacing)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        if (missing.contains(one)) continue;
        // Laid out as Qt draws it, after falling back to every other
        // installed font: glyph 0 is the empty box a font draws for a
        // character it lacks.
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                if (glyph != 0) drawn = true;
        if (!drawn) missing += one;
    }
    return missing;
}

std::vector<std::string> layoutProblems(const QWidget& root)
{
    std::vector<std::string> out;
    std::vector<const QWidget*> controls;
    QList<const QWidget*> all;
    all.push_back(&root);
    for (const QWidget* child : root.findChildren<const QWidget*>()) all.push_back(child);
    for (const QWidget* widget : all) {
        if (widget != &root && (widget->isWindow() || !isShown(widget, &root))) continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) checkLabel(label, &root, out);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) checkButton(button, &root, out);
        if (const auto* header = qobject_cast<const QHeaderView*>(widget)) checkHeader(header, out);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
            view && !qobject_cast<const QHeaderView*>(widget))
            checkCells(view, out);
        if (widget != &root && isControl(widget, &root) && !insideWhole(widget, &root) &&
            !qobject_cast<const QScrollBar*>(widget))
            controls.push_back(widget);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (isAncestor(a, b) || isAncestor(b, a)) continue;
            const QWidget* common = commonAncestor(a, b);
            if (!common || !placedUpTo(a, common) || !placedUpTo(b, common)) continue;
            const QRect both = shownRect(a, &root, true) & shownRect(b, &root, true);
            if (both.width() > slack && both.height() > slack) {
                const auto textOf = [](const QWidget* w) {
                    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
                    if (const auto* btn = qobject_cast<const QAbstractButton*>(w)) return btn->text();
                    return QString();
                };
                out.push_back(describe(a, textOf(a)) + " and " + describe(b, textOf(b)) + " overlap by " +
                              std::to_string(both.width()) + "x" + std::to_string(both.height()));
            }
        }
    }
    return out;
}

}  // namespace brackwyn::testing
