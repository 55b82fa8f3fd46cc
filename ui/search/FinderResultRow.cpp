/*
 * Lays out and paints one hit of the search list from the file and query words the row refers to.
 * The uniform height and the painting use the same font boxes, so both text lines fit in the row.
 * Painting claims the width from the outside in: the kind's name takes its ideal width at the
 * right, the name and detail line get what lies between it and the badge, and within the detail
 * line the folder gives way before size and age. The caller passes the current time, so painted
 * and spoken ages agree for the same moment.
 */
#include "ui/search/FinderResultRow.h"

#include "config/Formatting.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/search/FinderKindIcon.h"
#include "ui/search/HighlightedFileName.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brackwyn {

QFont FinderResultRow::nameFont() { return textFont(TextStyle::body, QFont::Medium); }
QFont FinderResultRow::detailFont() { return textFont(TextStyle::caption); }
QFont FinderResultRow::kindFont() { return textFont(TextStyle::caption, QFont::Medium); }

namespace {

// The boxes of the name's line and of the detail line: each holds its
// line whole, descenders and underscores included.
int nameBoxHeight()
{
    // The name is painted with both a plain and an emphasised font, so the taller box counts;
    // measuring one alone could cut the other.
    return std::max(lineBoxHeight(FinderResultRow::nameFont()), lineBoxHeight(HighlightedFileName::emphasisFont()));
}

}  // namespace

int FinderResultRow::height()
{
    const double text = nameBoxHeight() + lineSpacing + lineBoxHeight(detailFont());
    // The badge sets the least height. Text of 19 + 3 + 15 = 37 beats its 36 and gives 2 * 7 + 37
    // = 51, while shorter text still gives 50.
    return static_cast<int>(std::ceil(2 * verticalPadding + std::max(iconSide, text)));
}

QString FinderResultRow::sizeText(const IndexedFile& file)
{
    if (file.kind() == SearchKind::folder) return QStringLiteral("Folder");
    return QString::fromStdString(ByteFormatter::format(file.size()));
}

QString FinderResultRow::ageText(const IndexedFile& file, std::chrono::system_clock::time_point now)
{
    return QString::fromStdString(RelativeDateFormat::named(file.modified(), now));
}

void FinderResultRow::paintSelection(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(ThemeColors::withOpacity(ThemeColors::accent(), 0.22));
    painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.45), 1));
    // A 1-wide pen straddles its path, so the path moves in by half of that to keep the border
    // inside the rect; the radius shrinks by the same half.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

void FinderResultRow::paint(QPainter& painter, const QRectF& rect, std::chrono::system_clock::time_point now,
                            bool drawSelection, qreal devicePixelRatio) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover: a selected row with drawSelection off gets no fill here even
    // under the pointer, so nothing is laid over the list's own highlight.
    if (isSelected) {
        if (drawSelection) paintSelection(painter, rect);
    } else if (isHovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.05f));
        painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    }

    const QRectF content = rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    FinderKindIcon::paint(painter, QPointF(content.left(), content.center().y() - iconSide / 2), file.kind(), iconSide,
                          devicePixelRatio);

    // The kind's name at the right, at its ideal width.
    const QFont kind = kindFont();
    const QString kindText = QString::fromUtf8(title(file.kind()).data(), static_cast<qsizetype>(title(file.kind()).size()));
    const double kindWidth = QFontMetricsF(kind).horizontalAdvance(kindText);
    const QRectF kindRect(content.right() - kindWidth, content.top(), kindWidth, content.height());
    painter.setFont(kind);
    painter.setPen(isSelected ? ThemeColors::textPrimary() : ThemeColors::textTertiary());
    painter.drawText(kindRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, kindText);

    const double textLeft = content.left() + iconSide + spacing;
    // In a row 400 wide from x = 0 with a kind's name 50 wide, the content spans 10 to 390 and the
    // kind starts at 340. The text then runs from 58 to 332, which is 274 wide; a very narrow row
    // ends at 0 instead of a negative width.
    const double textRight = kindRect.left() - minimumSpacer;
    const double textWidth = std::max(0.0, textRight - textLeft);
    const QFont name = nameFont();
    const QFont detail = detailFont();
    const double nameHeight = nameBoxHeight();
    const double detailHeight = lineBoxHeight(detail);
    const double top = content.center().y() - (nameHeight + lineSpacing + detailHeight) / 2;
    HighlightedFileName::paint(painter, QRectF(textLeft, top, textWidth, nameHeight), file.name(), terms, name,
                               ThemeColors::textPrimary());

    // Detail line: folder (head cut) · size · age; size and age keep their
    // ideal widths, the folder gets what is left.
    const QFontMetricsF metrics(detail);
    const QString separator = QStringLiteral("\u00B7");
    const QString size = sizeText(file);
    const QString age = ageText(file, now);
    // Five pieces have four gaps. Dots of 3, a size of 40 and an age of 60 make 6 + 40 + 60 + 24 =
    // 130, which leaves the folder 144 of a 274 wide text.
    const double fixed = metrics.horizontalAdvance(separator) * 2 + metrics.horizontalAdvance(size) +
                         metrics.horizontalAdvance(age) + 4 * detailSpacing;
    const double folderWidth = std::max(0.0, textWidth - fixed);
    const QString folder = metrics.elidedText(displayText(file.displayDirectory()), Qt::ElideLeft, folderWidth);
    painter.setFont(detail);
    painter.setPen(ThemeColors::textSecondary());
    const QFontMetrics whole(detail);
    // Drawing text at a point places its baseline there, so the line is centred in its box first
    // and the ascent added after.
    const double baseline = top + nameHeight + lineSpacing + (detailHeight - whole.height()) / 2.0 + whole.ascent();
    double x = textLeft;
    painter.save();
    // Size and age are not shortened, so in a narrow row they can be wider than the text area; the
    // clip keeps them off the kind's name.
    painter.setClipRect(QRectF(textLeft, top, textWidth, nameHeight + lineSpacing + detailHeight));
    for (const QString& piece : {folder, separator, size, separator, age}) {
        painter.drawText(QPointF(x, baseline), piece);
        x += metrics.horizontalAdvance(piece) + detailSpacing;
    }
    painter.restore();
    painter.restore();
}

QString FinderResultRow::accessibleText(std::chrono::system_clock::time_point now) const
{
    const auto kindTitle = title(file.kind());
    // Name and folder are given whole here, whatever the painted row had to cut.
    return QStringList{displayText(file.name()), displayText(file.displayDirectory()), sizeText(file), ageText(file, now),
                       QString::fromUtf8(kindTitle.data(), static_cast<qsizetype>(kindTitle.size()))}
        .join(QStringLiteral(", "));
}

}  // namespace brackwyn
