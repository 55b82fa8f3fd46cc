#pragma once

// What a dragged item carries out of the list, the charts and the
// applications screen, and the chip drawn under the pointer meanwhile.
//
// A drag carries two things: the item as a file URL ("text/uri-list"), so
// that a file manager or another program receives the file itself, and the
// node token ("brackwyn-node:" + id) under this application's private type,
// so that our own drop targets resolve the node without measuring it as an
// outside file. No plain text travels: another program's plain text can
// never pose as one of our tokens, and ours never lands in a text field.
//
// The URL is percent-encoded from the path's raw bytes. Going through a
// decoded QString would turn a name that is not UTF-8 into U+FFFD and so
// name another file.

#include "model/DiskNode.h"

#include <QByteArray>
#include <QPixmap>
#include <QWidget>

#include <memory>

class QLabel;
class QMimeData;

namespace brackwyn {

namespace NodeDrag {

// The file URL of a raw-byte path ("file://" + percent-encoded bytes, "/"
// kept), as it goes on the "text/uri-list" line.
QByteArray fileUrl(std::string_view path);
// The payload of a node: its URL and its token; nothing for a synthetic
// node (id or name beginning "::"), which is never dragged.
std::unique_ptr<QMimeData> mimeData(const DiskNode& node);

}  // namespace NodeDrag

// The chip: its content in one row (8 px apart), 12 px margins left and
// right and 8 px top and bottom, at its ideal size, on the dark card colour
// in a rounded rectangle of radius 8 with a 1 px border of white at 14 %.
// The colours are the application's one dark palette, so the chip looks
// the same whatever lies under it.
class DragChip : public QWidget {
    Q_OBJECT
public:
    explicit DragChip(QWidget* parent = nullptr);
    // Adds one item at the end of the row (the chip takes it over).
    void addContent(QWidget* item);

    static constexpr double cornerRadius = 8;

    // `chip` rendered at `devicePixelRatio` (1 when not positive), as a drag
    // shows it.
    static QPixmap render(DragChip& chip, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The preview of one dragged node: its symbol ("folder.fill" or "doc.fill")
// in the node's chart colour, its name (callout, medium weight, one line,
// shortened in the middle to at most 220 px) and its size (caption, in the
// secondary text colour), in a chip.
class NodeDragPreview : public DragChip {
    Q_OBJECT
public:
    static constexpr int maxNameWidth = 220;
    static constexpr int symbolSize = 16;

    // The symbol is drawn for a screen of `devicePixelRatio`.
    explicit NodeDragPreview(const DiskNode& node, qreal devicePixelRatio = 1, QWidget* parent = nullptr);

    const QString& fullName() const { return fullName_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* sizeLabel() const { return size_; }
    std::string_view symbol() const { return symbol_; }

    // The chip of `node` rendered at `devicePixelRatio`, as the drag shows it.
    static QPixmap render(const DiskNode& node, qreal devicePixelRatio);

private:
    QString fullName_;
    std::string_view symbol_;
    QLabel* name_;
    QLabel* size_;
};

}  // namespace brackwyn
