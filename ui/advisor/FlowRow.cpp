/*
 * Wraps chips into rows by running one arithmetic pass for every question Qt asks. sizeHint,
 * heightForWidth and setGeometry each gather the visible children's sizes and hand them to
 * arrange, so the height reported for a width matches the rows later placed at it. No result is
 * kept here between calls.
 */
#include "ui/advisor/FlowRow.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace brackwyn {

FlowRowLayout::Result FlowRowLayout::arrange(const std::vector<QSize>& sizes, int spacing, std::optional<int> width)
{
    const long long limit = width ? *width : std::numeric_limits<int>::max();
    Result result;
    result.frames.reserve(sizes.size());
    long long x = 0, y = 0, rowHeight = 0, widest = 0;
    for (const QSize& size : sizes) {
        // With limit 100 and spacing 8, widths 40 and 52 end exactly at 100 and share a row; a
        // third of 30 would start at 108, so it wraps.
        if (x > 0 && x + size.width() > limit) {
            y += rowHeight + spacing;
            rowHeight = 0;
            x = 0;
        }
        result.frames.emplace_back(static_cast<int>(x), static_cast<int>(y), size.width(), size.height());
        // Measured before the gap is added, so trailing spacing never widens the result.
        widest = std::max(widest, x + size.width());
        x += size.width() + spacing;
        rowHeight = std::max<long long>(rowHeight, size.height());
    }
    const long long shownWidth = width ? std::min<long long>(*width, widest) : widest;
    result.size = QSize(static_cast<int>(shownWidth), static_cast<int>(y + rowHeight));
    return result;
}

FlowRow::FlowRow(int spacing, QWidget* parent) : ItemListLayout(parent), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

std::vector<QSize> FlowRow::idealSizes(std::optional<int> width) const
{
    // Hidden children take no place.
    std::vector<QSize> sizes;
    for (QLayoutItem* item : items()) {
        if (item->isEmpty()) continue;
        QSize size = item->sizeHint();
        // A width of zero or less skips this, leaving the plain hint.
        if (width && *width > 0 && size.width() > *width && item->hasHeightForWidth())
            size = QSize(*width, item->heightForWidth(*width));
        sizes.push_back(size);
    }
    return sizes;
}

int FlowRow::heightForWidth(int width) const
{
    return FlowRowLayout::arrange(idealSizes(width), spacing_, width).size.height();
}

QSize FlowRow::sizeHint() const { return FlowRowLayout::arrange(idealSizes(), spacing_, std::nullopt).size; }

// Any width will do: a child wider than the row wraps (or, when it cannot,
// overflows it) rather than widening the panel; the height follows the
// width.
QSize FlowRow::minimumSize() const { return QSize(0, 0); }

void FlowRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const FlowRowLayout::Result result = FlowRowLayout::arrange(idealSizes(rect.width()), spacing_, rect.width());
    std::size_t next = 0;
    for (QLayoutItem* item : items()) {
        // Must skip the same items as idealSizes, or the frames would shift onto the wrong
        // children.
        if (item->isEmpty()) continue;
        item->setGeometry(result.frames[next++].translated(rect.topLeft()));
    }
}

}  // namespace brackwyn
