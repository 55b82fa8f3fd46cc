#pragma once

// One hit in the search panel's list, drawn by the list's delegate: the
// kind's badge, the name with the query's words emphasised, a detail line
// (folder with its head cut, size, age) and the kind's name at the right.
// The selected row's tinted highlight is drawn here too unless the list
// draws one highlight of its own that glides between rows; a hovered row
// that is not selected gets a faint fill.

#include "model/IndexedFile.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <chrono>
#include <string>
#include <vector>

class QPainter;

namespace brackwyn {

struct FinderResultRow {
    static constexpr double horizontalPadding = 10;
    static constexpr double verticalPadding = 7;
    static constexpr double iconSide = 36;
    static constexpr double spacing = 12;
    static constexpr double lineSpacing = 3;
    static constexpr double detailSpacing = 6;
    static constexpr double minimumSpacer = 8;
    static constexpr double cornerRadius = 9;

    const IndexedFile& file;
    const std::vector<std::string>& terms;
    bool isSelected = false;
    bool isHovered = false;

    // The row's height for every hit (the list's rows are uniform).
    static int height();
    static QFont nameFont();
    static QFont detailFont();
    static QFont kindFont();

    // "Folder" for folders, else the formatted size.
    static QString sizeText(const IndexedFile& file);
    // The detail line's age: the modification date relative to `now`.
    static QString ageText(const IndexedFile& file, std::chrono::system_clock::time_point now);

    // The selected look: the accent at 22 % with a 1-point border at 45 %.
    static void paintSelection(QPainter& painter, const QRectF& rect);

    // Draws the row in `rect`. `drawSelection` false leaves the selected
    // highlight to the list (it still takes the selected text colours).
    void paint(QPainter& painter, const QRectF& rect, std::chrono::system_clock::time_point now,
               bool drawSelection = true, qreal devicePixelRatio = 1) const;

    // What assistive technology reads for the row.
    QString accessibleText(std::chrono::system_clock::time_point now) const;
};

}  // namespace brackwyn
