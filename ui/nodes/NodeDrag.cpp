/*
 * Turns a node into the data a drag carries and into the picture shown under the pointer.
 * mimeData() builds the data, and itemProvider() runs the `prepareDrag` hook before it. For the
 * picture, NodeDragPreview fills the row that DragChip lays out, and DragChip::render() sizes the
 * chip and paints it into a pixmap without showing it on screen.
 */
#include "ui/nodes/NodeDrag.h"

#include "config/Formatting.h"
#include "model/DragToken.h"
#include "model/RunningAppHold.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeActions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace brackwyn {

namespace NodeDrag {

QByteArray fileUrl(std::string_view path)
{
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QByteArrayLiteral("file://") + bytes.toPercentEncoding("/");
}

std::unique_ptr<QMimeData> mimeData(const DiskNode& node)
{
    // The result is null here, not an empty payload, so callers must test it before starting a
    // drag.
    if (RunningAppHold::isSyntheticByIdOrName(node)) return nullptr;
    auto data = std::make_unique<QMimeData>();
    // Set as bytes: QMimeData::setUrls would write the URL back from a
    // QUrl, whose text form is not ours to decide.
    data->setData(QStringLiteral("text/uri-list"), fileUrl(node.path()) + "\r\n");
    const std::string token = DragToken::node(std::string(node.id())).payload();
    // QByteArray copies the token's bytes, so the payload does not depend on the local string.
    data->setData(QString::fromLatin1(DragToken::privateMimeType.data(),
                                      static_cast<qsizetype>(DragToken::privateMimeType.size())),
                  QByteArray(token.data(), static_cast<qsizetype>(token.size())));
    return data;
}

}  // namespace NodeDrag

std::unique_ptr<QMimeData> NodeActions::itemProvider(const DiskNode& node) const
{
    // mimeData() makes the same test, but only after `prepareDrag` would have run; testing first
    // keeps a synthetic item from triggering the hook.
    if (RunningAppHold::isSyntheticByIdOrName(node)) return nullptr;
    if (prepareDrag) prepareDrag();
    return NodeDrag::mimeData(node);
}

// --- the chip ------------------------------------------------------------------------

DragChip::DragChip(QWidget* parent) : QWidget(parent)
{
    // Leaves the corners outside the rounded shape see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    // Fixed at its ideal size: never stretched or squeezed.
    row->setSizeConstraint(QLayout::SetFixedSize);
    setPalette(ThemeColors::palette());
}

void DragChip::addContent(QWidget* item)
{
    item->setParent(this);
    // The unchecked cast relies on the constructor's QHBoxLayout staying the chip's layout.
    static_cast<QHBoxLayout*>(layout())->addWidget(item, 0, Qt::AlignVCenter);
}

void DragChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half the border's width, so the line lies inside the chip.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(shape, ThemeColors::hoverCardBackground());
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14), 1));
    painter.drawPath(shape);
}

NodeDragPreview::NodeDragPreview(const DiskNode& node, qreal devicePixelRatio, QWidget* parent)
    : DragChip(parent), fullName_(displayText(node.name())), symbol_(node.isDirectory() ? "folder.fill" : "doc.fill")
{
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("dragChip.symbol"));
    // Drawn at the target ratio, so the symbol is not scaled up when the chip is rendered for a
    // dense screen.
    symbol->setPixmap(Symbols::pixmap(symbol_, symbolSize, TreemapPalette::color(node), devicePixelRatio));
    addContent(symbol);

    const QFont nameFont = textFont(TextStyle::callout, QFont::Medium);
    // Measured with the label's own font, so the shortened text fits the label's maximum width;
    // `fullName_` keeps the whole name.
    const QString shown = QFontMetrics(nameFont).elidedText(fullName_, Qt::ElideMiddle, maxNameWidth);
    name_ = plainLabel(shown, nameFont, ThemeColors::textPrimary(), this);
    name_->setObjectName(QStringLiteral("dragChip.name"));
    name_->setMaximumWidth(maxNameWidth);
    name_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    addContent(name_);

    // Qt 6.4 has no font features: figures of equal width come from the font.
    size_ = plainLabel(QString::fromStdString(ByteFormatter::format(node.size())), textFont(TextStyle::caption),
                       ThemeColors::textSecondary(), this);
    size_->setObjectName(QStringLiteral("dragChip.size"));
    addContent(size_);
    adjustSize();
}

QPixmap NodeDragPreview::render(const DiskNode& node, qreal devicePixelRatio)
{
    NodeDragPreview chip(node, devicePixelRatio > 0 ? devicePixelRatio : 1);
    return DragChip::render(chip, devicePixelRatio);
}

QPixmap DragChip::render(DragChip& chip, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // A widget that was never shown has not had its style applied yet; this must happen before
    // adjustSize(), since fonts affect the size.
    chip.ensurePolished();
    chip.adjustSize();
    // The pixmap is allocated in device pixels: a 200 x 32 chip at ratio 2 needs 400 x 64. Setting
    // the ratio next lets the chip still paint in its own 200 x 32 coordinates.
    QPixmap pixmap(chip.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before the chip is drawn over it.
    pixmap.fill(Qt::transparent);
    // The qualified name is needed because DragChip::render hides the QWidget one. Leaving out
    // DrawWindowBackground keeps the corners transparent.
    chip.QWidget::render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

}  // namespace brackwyn

#include "moc_NodeDrag.cpp"
