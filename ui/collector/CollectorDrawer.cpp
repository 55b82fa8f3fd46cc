/*
 * Builds the Collector drawer and turns mouse and drag events into height changes and drops. The
 * handle reports movement since the press, `resizeBy` applies it to the height at the drag's
 * start, and `applyHeight` fits the result to the room the window leaves. The chosen height and
 * the shown height are therefore separate: a lack of room never overwrites `height_`. Drag events
 * are filtered by `offers`, which also drives the highlight, and `dropAt` records the drop's place
 * and time before handing its data to the host.
 */
#include "ui/collector/CollectorDrawer.h"

#include "ui/collector/CollectorHeader.h"
#include "ui/collector/CollectorItemsGrid.h"
#include "ui/collector/CollectorSummaryPanel.h"
#include "ui/kit/Cursors.h"
#include "ui/kit/ThemeColors.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brackwyn {

namespace CollectorDropTarget {

namespace {
QString mimeName(std::string_view type) { return QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())); }
// The length is passed explicitly, so zero bytes inside the data do not cut it short.
std::string bytesOf(const QByteArray& data) { return std::string(data.constData(), static_cast<std::size_t>(data.size())); }
}  // namespace

// Accepts under the same conditions by which `input` fills its fields; change the two together, or
// a drag could be accepted and then yield nothing.
bool offers(const QMimeData& data, bool fromThisProcess)
{
    if (data.hasFormat(mimeName(CollectorDropReceiver::uriListMimeType))) return true;
    return fromThisProcess && data.hasFormat(mimeName(DragToken::privateMimeType));
}

DropInput input(const QMimeData& data, bool fromThisProcess)
{
    DropInput input;
    input.isFromThisProcess = fromThisProcess;
    // The list's own bytes: QMimeData::urls() would decode the names.
    const QString uriList = mimeName(CollectorDropReceiver::uriListMimeType);
    if (data.hasFormat(uriList)) input.uriList = bytesOf(data.data(uriList));
    const QString token = mimeName(DragToken::privateMimeType);
    // A token is read only when the drag began in this process; from elsewhere it is ignored,
    // while a URI list in the same drag is still used.
    if (fromThisProcess && data.hasFormat(token)) input.token = bytesOf(data.data(token));
    return input;
}

}  // namespace CollectorDropTarget

namespace CollectorDrawerSizing {
double resized(double start, double translation)
{
    // Dragging up gives a negative translation and a taller drawer: 300 with −50 becomes 350,
    // while 300 with +200 would be 100 and is raised to 150.
    return std::clamp(start - translation, minimumHeight, maximumHeight);
}
}  // namespace CollectorDrawerSizing

// --- the handle ---------------------------------------------------------------------

CollectorResizeHandle::CollectorResizeHandle(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("collector.resizeHandle"));
    setFixedHeight(12);
    setAccessibleName(QStringLiteral("Resize Collector"));
    setToolTip(QStringLiteral("Drag to resize"));
    setAttribute(Qt::WA_Hover);
}

void CollectorResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::withOpacity(QColor(255, 255, 255), isHovered_ ? 0.35 : 0.18));
    painter.drawRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 2, 36, 4), 2, 2);
}

void CollectorResizeHandle::enterEvent(QEnterEvent*)
{
    // The guard lets each hover switch the resize cursor on once, and `leaveEvent` switch it off
    // once, even if events repeat.
    if (isHovered_) return;
    isHovered_ = true;
    Cursors::setResizeCursor(true, false);
    update();
}

void CollectorResizeHandle::leaveEvent(QEvent*)
{
    if (!isHovered_) return;
    isHovered_ = false;
    Cursors::setResizeCursor(false, false);
    update();
}

void CollectorResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // Measured on the screen: the handle moves with the edge it drags.
    pressY_ = event->globalPosition().y();
    dragging_ = false;
}

void CollectorResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    // Without a left-button press there is no starting point, so the movement is not a resize.
    if (!pressY_) return;
    const double translation = event->globalPosition().y() - *pressY_;
    // Less than 1 px does not start a drag, so a plain click changes no height. Once started,
    // small translations are still sent, which lets the edge return to where it began.
    if (!dragging_ && std::abs(translation) < 1) return;
    dragging_ = true;
    emit dragged(translation);
}

void CollectorResizeHandle::mouseReleaseEvent(QMouseEvent*)
{
    if (dragging_) emit dragEnded();
    pressY_.reset();
    dragging_ = false;
}

// --- the drawer ---------------------------------------------------------------------

CollectorDrawer::CollectorDrawer(CollectorViewModel& viewModel, NodeActions actions, Callbacks callbacks, double height,
                                 platform::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), callbacks_(std::move(callbacks)), height_(height), scheduler_(scheduler)
{
    setObjectName(QStringLiteral("collector.drawer"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    handle_ = new CollectorResizeHandle(this);
    connect(handle_, &CollectorResizeHandle::dragged, this, &CollectorDrawer::resizeBy);
    connect(handle_, &CollectorResizeHandle::dragEnded, this, &CollectorDrawer::endResize);
    column->addWidget(handle_);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* left = new QVBoxLayout();
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(8);
    // The callbacks are tested when invoked, so the host may leave them empty.
    header_ = new CollectorHeader([this] { if (callbacks_.onClose) callbacks_.onClose(); },
                                  [this] { viewModel_.cancelStaging(); }, this);
    left->addWidget(header_);
    grid_ = new CollectorItemsGrid(viewModel_, std::move(actions), scheduler_, this);
    left->addWidget(grid_, 0, Qt::AlignTop);
    left->addStretch(1);
    row->addLayout(left, 1);
    summary_ = new CollectorSummaryPanel(viewModel_, [this] { if (callbacks_.onReviewAndPurge) callbacks_.onReviewAndPurge(); }, this);
    row->addWidget(summary_);
    column->addLayout(row, 1);

    // A change to any of the three makes `refreshHeader` read all of them again, so the header's
    // parts stay in step.
    for (auto signal : {&CollectorViewModel::stagedItemsChanged, &CollectorViewModel::noticeChanged,
                        &CollectorViewModel::stagingProgressChanged})
        connect(&viewModel_, signal, this, &CollectorDrawer::refreshHeader);
    refreshHeader();
    // Must come after the children are created, since `applyHeight` uses the grid and may ask the
    // handle and summary for their heights.
    setDrawerHeight(height);
}

void CollectorDrawer::setActions(NodeActions actions) { grid_->setActions(std::move(actions)); }

void CollectorDrawer::refreshHeader()
{
    header_->setState(viewModel_.count(), viewModel_.notice(), viewModel_.stagingProgress());
}

void CollectorDrawer::setDrawerHeight(double height)
{
    height_ = height;
    applyHeight();
}

void CollectorDrawer::setRoom(std::optional<int> room, bool belowSmallest)
{
    // Unchanged room returns early, so repeated calls from the host do not set the fixed height
    // again.
    if (room == room_ && belowSmallest == belowSmallest_) return;
    room_ = room;
    belowSmallest_ = belowSmallest;
    applyHeight();
}

int CollectorDrawer::leastHeight() const
{
    // Below this the grid still holds its one row (the cards and the empty
    // drop zone fit their lines to it); the summary is what sets the floor.
    return handle_->height() + summary_->leastHeight();
}

void CollectorDrawer::applyHeight()
{
    // The height the person chose, unless the window leaves less room: then
    // lower, down to the drawer's smallest height, rather than push the
    // rows below it out of the window. The chosen height stays for a
    // taller window.
    int shown = static_cast<int>(std::lround(std::max(height_, 0.0)));
    const int floor = belowSmallest_ ? leastHeight() : static_cast<int>(CollectorDrawerSizing::minimumHeight);
    // With a chosen height of 300 and a floor of 150, room 200 shows 200 and room 100 shows 150. A
    // chosen 120 with room 100 stays at 120: the floor never makes the drawer taller than chosen.
    if (room_ && *room_ < shown) shown = std::max(*room_, std::min(shown, floor));
    setFixedHeight(shown);
    grid_->setAvailableHeight(shown - 56);
}

void CollectorDrawer::resizeBy(double translation)
{
    // The translation counts from the press, so it is applied to the height remembered from the
    // first move. Reports of −10 then −20 from 300 give 310 then 320; adding to the current height
    // would give 330.
    const double start = dragStartHeight_ ? *dragStartHeight_ : height_;
    dragStartHeight_ = start;
    const double height = CollectorDrawerSizing::resized(start, translation);
    setDrawerHeight(height);
    if (callbacks_.onHeightChanged) callbacks_.onHeightChanged(height);
}

// Forgetting the start makes the next drag measure from the height then in force.
void CollectorDrawer::endResize() { dragStartHeight_.reset(); }

void CollectorDrawer::setDropTargeted(bool targeted)
{
    if (targeted == isDropTargeted_) return;
    isDropTargeted_ = targeted;
    grid_->setDropTargeted(targeted);
    update();
}

void CollectorDrawer::dropAt(QPointF localPoint, DropInput input)
{
    // Drawer coordinates are converted to window coordinates, which stay meaningful to the grid
    // although it sits elsewhere in the window.
    const QPointF point = mapTo(window(), localPoint.toPoint());
    const platform::Clock& clock = scheduler_ ? scheduler_->clock() : platform::Clock::system();
    lastDrop_ = CollectorDrop{point.x(), point.y(), clock.now()};
    // The grid learns the drop point before the host's callback runs, so the point is already
    // there if that callback stages items at once.
    grid_->setLastDrop(lastDrop_);
    // Qt sends no leave event after a drop, so the highlight has to be cleared here.
    setDropTargeted(false);
    if (callbacks_.onDrop) callbacks_.onDrop(std::move(input));
}

void CollectorDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), isDropTargeted_ ? ThemeColors::withOpacity(ThemeColors::accent(), 0.06)
                                             : QColor::fromRgbF(0.118f, 0.118f, 0.125f));
    if (isDropTargeted_)
        painter.fillRect(QRect(0, 0, width(), 2), ThemeColors::accent());
    else
        painter.fillRect(QRect(0, 0, width(), 1), ThemeColors::withOpacity(QColor(255, 255, 255), 0.12));
}

void CollectorDrawer::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt reports a source object only for drags begun in this application, which is how our own
    // drags are told apart. Refused drags do not light up the drawer.
    if (!event->mimeData() || !CollectorDropTarget::offers(*event->mimeData(), event->source() != nullptr)) return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void CollectorDrawer::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData() || !CollectorDropTarget::offers(*event->mimeData(), event->source() != nullptr)) return;
    event->acceptProposedAction();
}

void CollectorDrawer::dragLeaveEvent(QDragLeaveEvent*) { setDropTargeted(false); }

void CollectorDrawer::dropEvent(QDropEvent* event)
{
    const bool fromThisProcess = event->source() != nullptr;
    // The data is checked again at the drop itself; a refusal still clears the highlight, which
    // `dropAt` would otherwise do.
    if (!event->mimeData() || !CollectorDropTarget::offers(*event->mimeData(), fromThisProcess)) {
        setDropTargeted(false);
        return;
    }
    event->acceptProposedAction();
    dropAt(event->position(), CollectorDropTarget::input(*event->mimeData(), fromThisProcess));
}

}  // namespace brackwyn

#include "moc_CollectorDrawer.cpp"
