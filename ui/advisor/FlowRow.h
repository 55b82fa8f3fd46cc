#pragma once

// The wrapping row of the assistant panel's chips (follow-up choices,
// suggested questions): children left to right at their ideal sizes, in
// their given order, onto a new row when the next one would pass the
// available width. One pure function decides both the size and the
// places; the layout only applies what it returns.
//
// Both passes compare with a strict greater-than: a child that ends exactly
// at the limit stays on its row, and the first child of a row never moves.
// A child wider than the width sits alone on its row at full width. Rows
// are leading-aligned, children top-aligned within their row; nothing is
// stretched, shrunk, centred or justified.

#include "ui/kit/ItemListLayout.h"

#include <QLayout>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace brackwyn {

namespace FlowRowLayout {

struct Result {
    // Width min(proposed, widest row), height of all rows and the gaps.
    QSize size;
    // Each child's frame, relative to the top-left corner of the bounds.
    std::vector<QRect> frames;
    friend bool operator==(const Result&, const Result&) = default;
};

// The rows of children of ideal sizes `sizes` within `width` (none:
// unlimited), `spacing` between neighbours and between rows.
Result arrange(const std::vector<QSize>& sizes, int spacing, std::optional<int> width);

}  // namespace FlowRowLayout

class FlowRow : public ItemListLayout {
public:
    explicit FlowRow(int spacing, QWidget* parent = nullptr);
    int rowSpacing() const { return spacing_; }

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // The children's ideal sizes; within `width`, a child wider than it that
    // can wrap (it has a height for a width) takes the width and the height
    // it needs there, rather than running past the row.
    std::vector<QSize> idealSizes(std::optional<int> width = std::nullopt) const;

    int spacing_;
};

}  // namespace brackwyn
