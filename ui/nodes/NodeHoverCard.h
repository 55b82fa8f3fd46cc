#pragma once

// The small card the charts show beside the pointer for the item under it:
// the name, the size in large figures, where the item lies (for the
// hidden-space item, what that space is) and, for a folder, how many files
// it holds. It takes no click or hover and is hidden from accessibility, so
// it never gets in the way of the chart beneath it; it is transparent while
// its window is not the active one.

#include "model/DiskNode.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace brackwyn {

class NodeHoverCard : public QWidget {
    Q_OBJECT
public:
    // The card is placed as if it measured this (its width is fixed; the
    // drawn height follows the content), 14 px from the pointer and at
    // least 6 px inside the container.
    static constexpr QSizeF cardSize{300, 104};
    static constexpr double pointerGap = 14;
    static constexpr double edgeMargin = 6;

    explicit NodeHoverCard(const DiskNode& node, QWidget* parent = nullptr);

    void setNode(const DiskNode& node);
    const DiskNode& node() const { return node_; }

    // Where the card's top-left corner goes for a pointer at `pointer` in a
    // container of `container`: 14 px beyond the pointer, flipped to the
    // other side on an axis where it would pass 6 px from the far edge,
    // and at least 6 px from the near edge (the far edge is not clamped).
    static QPointF cardOrigin(QPointF pointer, QSizeF container);

    // The texts, one per line (the file count only for a folder).
    QString nameText() const;
    QString sizeText() const;
    QString locationText() const;
    std::optional<QString> fileCountText() const;
    static QString fileCountText(std::int64_t count);
    // The lines the card shows now, top to bottom.
    QStringList shownLines() const;

    // Whether its window is the active one, and whether the card is drawn
    // opaque (it follows the window's state on activation changes).
    bool isWindowActive() const;
    bool isOpaque() const { return isOpaque_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void applyWindowState();

    DiskNode node_;
    QLabel* name_;
    QLabel* size_;
    QLabel* location_;
    QLabel* fileCount_;
    bool isOpaque_ = false;
};

}  // namespace brackwyn
