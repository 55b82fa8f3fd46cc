#pragma once

// The square badge of a hit's kind: the kind's symbol on a faint tile of
// the kind's colour, everything scaled from its one side length (36 in a
// result row, 64 in the preview's header). Decoration only: the row or pane
// around it names the item.

#include "model/SearchKind.h"

#include <QWidget>

#include <string_view>

class QPainter;

namespace brackwyn {

namespace FinderKindIcon {

std::string_view symbol(SearchKind kind);
inline double symbolSize(double side) { return 0.42 * side; }
inline double cornerRadius(double side) { return 0.26 * side; }
inline constexpr double borderWidth = 1;

// Draws the badge in the square of side `side` at `topLeft`.
void paint(QPainter& painter, const QPointF& topLeft, SearchKind kind, double side, qreal devicePixelRatio);

}  // namespace FinderKindIcon

class FinderKindIconView : public QWidget {
    Q_OBJECT
public:
    FinderKindIconView(SearchKind kind, double side, QWidget* parent = nullptr);
    void setKind(SearchKind kind);
    SearchKind kind() const { return kind_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SearchKind kind_;
    double side_;
};

}  // namespace brackwyn
