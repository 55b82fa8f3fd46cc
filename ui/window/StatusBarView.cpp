#include "ui/window/StatusBarView.h"

#include "config/Formatting.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace brackwyn {

namespace {

QString nameText(const DiskNode& node)
{
    const std::string_view name = node.name();
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

constexpr int segmentIconSize = 10;

}  // namespace

StatusBarView::StatusBarView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs))
{
    setFixedHeight(26);
    setFont(textFont(11));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 0, 14, 0);
    row_->setSpacing(12);

    breadcrumb_ = new QScrollArea(this);
    breadcrumb_->setFrameShape(QFrame::NoFrame);
    breadcrumb_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    breadcrumb_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    breadcrumb_->setWidgetResizable(false);
    // It scrolls sideways, so it is the first to give up room.
    breadcrumb_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    breadcrumb_->setFixedHeight(24);
    breadcrumb_->viewport()->setAutoFillBackground(false);
    breadcrumb_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Its crumbs are the stops; the strip itself has no keys of its own.
    breadcrumb_->setFocusPolicy(Qt::NoFocus);
    breadcrumb_->viewport()->installEventFilter(this);
    // The end stays in view as the room and the path's width settle.
    connect(breadcrumb_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &StatusBarView::showPathEnd);
    row_->addWidget(breadcrumb_, 1);

    const QFont mono = textFont(11);
    space_ = plainLabel(QString(), mono, ThemeColors::textSecondary(), this);
    row_->addWidget(space_);
    count_ = plainLabel(QString(), mono, ThemeColors::textTertiary(), this);
    row_->addWidget(count_);
    setInputs(inputs_);
}

QString StatusBarView::spaceText(bool sizeIsKnown, std::int64_t usedBytes, std::int64_t availableBytes,
                                 const QString& availableOn)
{
    if (!sizeIsKnown) return QStringLiteral("Individual sizes unavailable");
    QString text = QString::fromStdString(ByteFormatter::format(usedBytes)) + QString::fromUtf8(" used \u00b7 ") +
                   QString::fromStdString(ByteFormatter::format(availableBytes)) + QStringLiteral(" available");
    // Free space belongs to a disk: on another disk than the computer's
    // own, it says which.
    if (!availableOn.isEmpty()) text += QStringLiteral(" on ") + availableOn;
    return text;
}

QString StatusBarView::itemCountText(std::int64_t count, const QString& label)
{
    // One is counted without the plural's s: "1 item", "1 snapshot".
    const QString noun = count == 1 && label.endsWith(QLatin1Char('s')) ? label.chopped(1) : label;
    return QString::fromStdString(CountFormat::format(count)) + QLatin1Char(' ') + noun;
}

std::optional<QString> StatusBarView::unreadableText(std::int64_t count)
{
    if (count < 1) return std::nullopt;
    return QString::fromUtf8("\u00b7 ") + QString::fromStdString(CountFormat::format(count)) +
           QStringLiteral(" unreadable");
}

QString StatusBarView::unreadableHelp()
{
    return QStringLiteral("Folders your account isn't allowed to read, so Brackwyn couldn't open them. The disk's "
                          "used space still includes them.");
}

void StatusBarView::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    rebuildPath();
    const bool hasSpace = inputs_.usedBytes.has_value() || !inputs_.sizeIsKnown;
    space_->setText(hasSpace ? spaceText(inputs_.sizeIsKnown, inputs_.usedBytes.value_or(0), inputs_.availableBytes,
                                         inputs_.availableOn)
                             : QString());
    space_->setVisible(hasSpace);
    count_->setText(inputs_.itemCount ? itemCountText(*inputs_.itemCount, inputs_.itemCountLabel) : QString());
    const std::optional<QString> unreadable = unreadableText(inputs_.unreadableCount);
    if (unreadable && !unreadable_) {
        unreadable_ = plainLabel(QString(), textFont(11), ThemeColors::orange(), this);
        unreadable_->setToolTip(unreadableHelp());
        row_->addWidget(unreadable_);
    } else if (!unreadable && unreadable_) {
        delete unreadable_;
        unreadable_ = nullptr;
    }
    if (unreadable_) unreadable_->setText(*unreadable);
    fitFigures();
}

void StatusBarView::fitFigures()
{
    // Whole or not at all: the figures that fit beside the space text, the
    // item count leaving first.
    const QMargins margins = row_->contentsMargins();
    // The path's share may be nothing, its gap stays.
    int room = width() - margins.left() - margins.right() - row_->spacing() -
               (space_->isVisibleTo(this) ? space_->sizeHint().width() : 0);
    const auto fits = [&](QLabel* label) {
        if (!label || label->text().isEmpty()) return false;
        const int needed = row_->spacing() + label->sizeHint().width();
        return needed <= room;
    };
    const bool showsUnreadable = fits(unreadable_);
    if (showsUnreadable) room -= row_->spacing() + unreadable_->sizeHint().width();
    const bool showsCount = fits(count_);
    if (showsCount) room -= row_->spacing() + count_->sizeHint().width();
    // A width of 0 is a bar not laid out yet.
    count_->setVisible(inputs_.itemCount && (showsCount || width() == 0));
    if (unreadable_) unreadable_->setVisible(showsUnreadable || width() == 0);
    // The path shows while the folder on screen, its last crumb, has room
    // whole; a symbol with a letter or two beside it would be a mark
    // without meaning.
    const int lastCrumb = segments_.empty() ? 4 + segmentIconSize + 4 : segments_.back()->sizeHint().width();
    breadcrumb_->setVisible(room >= lastCrumb || width() == 0);
    QStringList aside;
    if (count_->isHidden() && inputs_.itemCount) aside << count_->text();
    if (unreadable_ && unreadable_->isHidden()) aside << unreadable_->text() + QStringLiteral(": ") + unreadableHelp();
    setPlainToolTip(space_, aside.join(QLatin1Char('\n')));
}

void StatusBarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFigures();
}

void StatusBarView::rebuildPath()
{
    // Later: a click on a segment can lead here, and the button must
    // outlive its own signal.
    if (QWidget* old = breadcrumb_->takeWidget()) old->deleteLater();
    segments_.clear();
    chevrons_ = 0;
    pathRow_ = new QWidget;
    pathRow_->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(pathRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    const std::size_t n = inputs_.path.size();
    for (std::size_t offset = 0; offset < n; ++offset) {
        const DiskNode& node = inputs_.path[offset];
        const bool last = offset + 1 == n;
        auto* segment = new PathSegmentButton(node, offset == 0, last, pathRow_);
        segment->setFont(font());
        if (!last)
            connect(segment, &QAbstractButton::clicked, this, [this, node] {
                if (inputs_.onSelectAncestor) inputs_.onSelectAncestor(node);
            });
        segments_.push_back(segment);
        row->addWidget(segment);
        if (!last) {
            auto* chevron = new QLabel(pathRow_);
            chevron->setPixmap(Symbols::pixmap("chevron.right", 8, ThemeColors::textTertiary(), devicePixelRatioF()));
            row->addWidget(chevron);
            ++chevrons_;
        }
    }
    // Room left after the path stays after it.
    row->addStretch(1);
    pathRow_->adjustSize();
    breadcrumb_->setWidget(pathRow_);
    // The scroll area gives its content a background; the bar's own shows.
    pathRow_->setAutoFillBackground(false);
    showPathEnd();
}

int StatusBarView::pathStart(const std::vector<int>& starts, const std::vector<int>& chevrons, int end, int room)
{
    if (starts.empty() || end <= room) return 0;
    // From the root down, the first crumb from whose chevron the rest fits.
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (end - chevrons[i] <= room) return chevrons[i];
    return starts.back();
}

void StatusBarView::showPathEnd()
{
    // The folder on screen in view, and the crumbs before it that fit whole:
    // never a crumb cut to its symbol, nor the root alone with the folder
    // on screen out of view.
    if (!pathRow_ || segments_.empty()) return;
    // The parts where the row lays them out (crumb, chevron, crumb…).
    QLayout* row = pathRow_->layout();
    row->activate();
    std::vector<int> starts;
    std::vector<int> chevrons;
    int end = 0;
    for (int i = 0; i < row->count(); ++i) {
        if (!row->itemAt(i)->widget()) continue;
        const QRect part = row->itemAt(i)->geometry();
        if (qobject_cast<PathSegmentButton*>(row->itemAt(i)->widget())) {
            starts.push_back(part.x());
            if (chevrons.size() < starts.size()) chevrons.push_back(part.x());
        } else {
            chevrons.push_back(part.x());
        }
        end = part.right() + 1;
    }
    const int room = breadcrumb_->viewport()->width();
    const int start = pathStart(starts, chevrons, end, room);
    // Room after the path for the view to start at that chevron.
    const int width = std::max(end, start + room);
    if (pathRow_->width() != width) pathRow_->resize(width, pathRow_->height());
    breadcrumb_->horizontalScrollBar()->setValue(start);
}

bool StatusBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == breadcrumb_->viewport() && event->type() == QEvent::Resize) showPathEnd();
    return QWidget::eventFilter(watched, event);
}

void StatusBarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ThemeColors::chromeBackground());
    p.fillRect(QRect(0, 0, width(), 1), ThemeColors::divider());
}

// --- PathSegmentButton ------------------------------------------------------

PathSegmentButton::PathSegmentButton(const DiskNode& node, bool isFirst, bool isLast, QWidget* parent)
    : QAbstractButton(parent), node_(node), isFirst_(isFirst), isLast_(isLast)
{
    setText(nameText(node));
    setAccessibleName(text());
    // The current folder is where the person already is.
    setEnabled(!isLast);
    setCursor(isLast ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QColor PathSegmentButton::textColor() const { return isLast_ ? ThemeColors::textPrimary() : ThemeColors::textSecondary(); }

QSize PathSegmentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {4 + segmentIconSize + 4 + metrics.horizontalAdvance(text()) + 4, std::max(metrics.height(), segmentIconSize) + 4};
}

void PathSegmentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor color = textColor();
    const int y = (height() - segmentIconSize) / 2;
    p.drawPixmap(QPointF(4, y), Symbols::pixmap(symbol(), segmentIconSize, color, devicePixelRatioF()));
    p.setPen(color);
    p.setFont(font());
    p.drawText(QRect(4 + segmentIconSize + 4, 0, width() - (4 + segmentIconSize + 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}

}  // namespace brackwyn

#include "moc_StatusBarView.cpp"
