#pragma once

#include <QLabel>
#include <QRect>

#include <string>
#include <vector>

#include "ui/collector/CollectorDropZone.h"
#include "ui/kit/Text.h"

namespace brackwyn::testing {

// What is amiss in how the empty Collector's drop zone shows its words: the
// title at least a line tall inside the dashed panel, the hint (where it
// shows) starting under the title, its lines whole and inside the panel.
// Empty when all holds.
inline std::vector<std::string> dropZoneTextProblems(const CollectorDropZone& zone)
{
    std::vector<std::string> problems;
    const QLabel* headline = zone.headlineLabel();
    const LineLimitedLabel* hint = zone.hintLabel();
    const QRect panel = zone.rect().adjusted(16, 0, -16, -12);
    if (headline->height() < headline->fontMetrics().height()) problems.push_back("the title is cut");
    if (!panel.contains(headline->geometry())) problems.push_back("the title runs out of its panel");
    if (!hint->isVisible()) return problems;
    if (hint->y() <= headline->geometry().bottom()) problems.push_back("the hint runs under the title");
    if (hint->height() < hint->heightForWidth(hint->width()))
        problems.push_back("the hint's last line is cut: " + hint->text().toStdString());
    if (!panel.contains(hint->geometry())) problems.push_back("the hint runs out of its panel");
    // Shortened, it had the whole row beside the symbol (30 wide, 12 apart)
    // first, inside the panel's 16 either side.
    const int row = panel.width() - 2 * 16 - 30 - 12;
    if (hint->text() != hint->fullText() && hint->width() < row - 2)
        problems.push_back("the hint is cut " + std::to_string(row - hint->width()) +
                           " px narrower than the row it could take: " + hint->text().toStdString());
    return problems;
}

}  // namespace brackwyn::testing
