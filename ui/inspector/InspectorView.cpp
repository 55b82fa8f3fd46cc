/*
 * Draws a tab picker over one swappable piece of content and keeps both in step with the selected
 * node and the active tab. A click on a segment only calls the callback handed in; the pane itself
 * changes when its owner answers with setActiveTab, which moves the highlight and rebuilds the
 * content. setNode rebuilds only when an item appears or disappears, and otherwise passes the new
 * item to the content in place. A rebuild clears first and builds second, because building
 * overwrites the pointers through which the old widgets are found.
 */
#include "ui/inspector/InspectorView.h"

#include "ui/advisor/DivoZoruzivPanel.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace InspectorTabs {

QString title(InspectorTab tab)
{
    return tab == InspectorTab::info ? QStringLiteral("Info") : QStringLiteral("Divo Zoruziv");
}

std::string_view systemImage(InspectorTab tab) { return tab == InspectorTab::info ? "info.circle" : "sparkles"; }

std::string_view rawValue(InspectorTab tab) { return tab == InspectorTab::info ? "info" : "advisor"; }

// The comparison is exact, case included: "advisor" gives its tab, while "Advisor" gives nothing
// and leaves the fallback to the caller.
std::optional<InspectorTab> fromRaw(std::string_view raw)
{
    for (InspectorTab tab : all)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

}  // namespace InspectorTabs

// --- segment ------------------------------------------------------------------

InspectorTabSegment::InspectorTabSegment(InspectorTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab)
{
    // data() hands over a bare pointer without a length, so rawValue must keep returning string
    // literals, which end in a null character.
    setObjectName(QStringLiteral("inspector.tab.") + QString::fromLatin1(InspectorTabs::rawValue(tab).data()));
    setText(InspectorTabs::title(tab));
    setAccessibleName(InspectorTabs::title(tab));
    Accessibility::setButtonRole(this, QAccessible::PageTab);
    // Announced here because setSelected returns early when nothing changes, so a first
    // setSelected(false) would tell assistive technology nothing.
    Accessibility::setSelected(this, false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorTabSegment::setSelected(bool selected)
{
    if (isSelected_ == selected) return;
    isSelected_ = selected;
    // The selected segment is the tab assistive technology hears selected.
    Accessibility::setSelected(this, selected);
    update();
}

double InspectorTabSegment::fillOpacity(bool selected, bool hovered) { return selected ? 0.12 : hovered ? 0.05 : 0; }

QSize InspectorTabSegment::sizeHint() const
{
    // Measured in the heavier font of the selected state, so the hint stays the same when the
    // selection moves. The extra 40 leaves room for the icon, its gap and some space at the sides.
    const QFont font = textFont(TextStyle::callout, QFont::DemiBold);
    return {QFontMetrics(font).horizontalAdvance(text()) + 40, 28};
}

void InspectorTabSegment::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    isHovered_ = true;
    update();
}

void InspectorTabSegment::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    isHovered_ = false;
    update();
}

void InspectorTabSegment::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double opacity = fillOpacity(isSelected_, isHovered_);
    if (opacity > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, ThemeColors::withOpacity(QColor(Qt::white), opacity));
    }
    const QColor color = isSelected_ ? ThemeColors::textPrimary() : ThemeColors::textSecondary();
    const QFont font = textFont(TextStyle::callout, isSelected_ ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics metrics(font);
    const int iconSide = metrics.height() - 2;
    const int textWidth = metrics.horizontalAdvance(text());
    const int total = iconSide + 5 + textWidth;
    // Icon, gap and title are centred as one group. In a segment 120 wide with a 14 px icon and a
    // 41 px title, total is 60, so the icon starts at 30 and the title at 49. A segment narrower
    // than the group starts at 0, which keeps the icon visible and cuts the end of the title.
    int x = std::max(0, (width() - total) / 2);
    const QPixmap icon = Symbols::pixmap(InspectorTabs::systemImage(tab_), iconSide, color, devicePixelRatioF());
    painter.drawPixmap(x, (height() - iconSide) / 2, icon);
    x += iconSide + 5;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(ThemeColors::accent(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 px pen on whole pixels and keeps the ring inside the
        // widget, where it is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
}

// --- picker -------------------------------------------------------------------

InspectorTabPicker::InspectorTabPicker(InspectorTab selection, std::function<void(InspectorTab)> select,
                                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("inspector.picker"));
    setAccessibleName(QStringLiteral("Inspector section"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (std::size_t i = 0; i < InspectorTabs::all.size(); ++i) {
        const InspectorTab tab = InspectorTabs::all[i];
        auto* segment = new InspectorTabSegment(tab, this);
        // select is captured by value, since the constructor's parameter is gone by the time of a
        // click. The click does not move the highlight itself: that waits for setSelection, so the
        // picker cannot show a tab its owner did not accept.
        connect(segment, &QAbstractButton::clicked, this, [select, tab] {
            if (select) select(tab);
        });
        row->addWidget(segment, 1);
        segments_[i] = segment;
    }
    setSelection(selection);
}

void InspectorTabPicker::setSelection(InspectorTab tab)
{
    // Every segment is told, not just the new one, so the one selected before is switched off in
    // the same pass.
    for (InspectorTabSegment* segment : segments_) segment->setSelected(segment->tab() == tab);
}

InspectorTabSegment* InspectorTabPicker::segment(InspectorTab tab) const
{
    // The index follows the order of InspectorTabs::all, by which the constructor filled
    // segments_; reordering that array means changing this line too.
    return segments_[tab == InspectorTab::info ? 0 : 1];
}

void InspectorTabPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius of 9 is the segments' 6 plus the 3 px margin around them, so the inner and outer
    // corners run parallel.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(shape, ThemeColors::windowBackground());
    painter.setPen(QPen(ThemeColors::cardBorder(), 1));
    painter.drawPath(shape);
}

// --- inspector ----------------------------------------------------------------

InspectorView::InspectorView(std::optional<DiskNode> node, InspectorTab tab, std::function<void(InspectorTab)> setTab,
                             Actions actions, Services services, QWidget* parent)
    : QWidget(parent), node_(std::move(node)), tab_(tab), setTab_(std::move(setTab)), actions_(std::move(actions)),
      services_(std::move(services))
{
    setObjectName(QStringLiteral("inspector.view"));
    // The clock is settled before the scheduler, because the fallback scheduler is built on it.
    // After these two steps both pointers can be dereferenced, as buildContent does.
    if (!services_.clock) services_.clock = &platform::Clock::system();
    if (!services_.scheduler) {
        ownScheduler_ = std::make_unique<platform::QtScheduler>(this, *services_.clock);
        services_.scheduler = ownScheduler_.get();
    }
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    picker_ = new InspectorTabPicker(tab_, [this](InspectorTab chosen) {
        if (setTab_) setTab_(chosen);
    }, this);
    auto* pickerBox = new QHBoxLayout;
    pickerBox->setContentsMargins(14, 10, 14, 10);
    pickerBox->addWidget(picker_);
    layout_->addLayout(pickerBox);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, ThemeColors::divider());
    divider->setPalette(palette);
    layout_->addWidget(divider);
    // Comes last, as the content goes into layout_ below the divider and uses the services settled
    // above.
    rebuildContent();
}

ContentUnavailableView* InspectorView::placeholder() const { return placeholder_; }
NodeMetadataSection* InspectorView::details() const { return details_; }
DivoZoruzivPanel* InspectorView::advisorPanel() const { return advisor_; }

void InspectorView::setConfirmClearChats(std::function<void(std::function<void(bool)>)> confirm)
{
    // Kept as well as passed on, because the panel exists only while its tab shows; buildContent
    // hands the stored function to the next one.
    confirmClearChats_ = std::move(confirm);
    if (advisor_) advisor_->setConfirmClear(confirmClearChats_);
}

// The 28 is the 14 px margin that buildContent sets on either side of the column: a pane 300 wide
// gives 272, and one narrower than 28 gives 0 instead of a negative width.
double InspectorView::detailsWidth(double width) { return std::max(width - 28, 0.0); }

void InspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::chromeBackground());
}

void InspectorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (details_) details_->setFixedWidth(static_cast<int>(detailsWidth(width())));
}

void InspectorView::setNode(std::optional<DiskNode> node)
{
    // Read before the move below replaces node_. Only a change between having an item and having
    // none swaps the kind of content.
    const bool had = node_.has_value();
    node_ = std::move(node);
    if (had != node_.has_value()) {
        rebuildContent();
        return;
    }
    if (!node_) return;
    // The content that is showing follows the new item.
    if (details_) details_->setNode(*node_);
    if (advisor_) advisor_->setNode(*node_);
}

void InspectorView::setActiveTab(InspectorTab tab)
{
    // The picker is set even when the tab is unchanged, which puts the highlight right without
    // throwing away content that is already correct.
    picker_->setSelection(tab);
    if (tab == tab_) return;
    tab_ = tab;
    rebuildContent();
}

void InspectorView::clearContent()
{
    // details_ is not in this list because it lives inside scroll_ and goes with it; its pointer
    // is still cleared below.
    for (QWidget* widget : {static_cast<QWidget*>(placeholder_), static_cast<QWidget*>(scroll_),
                            static_cast<QWidget*>(advisor_)}) {
        if (!widget) continue;
        layout_->removeWidget(widget);
        widget->hide();
        // Later: a tab may be switched from inside the content's own click.
        widget->deleteLater();
    }
    placeholder_ = nullptr;
    scroll_ = nullptr;
    details_ = nullptr;
    advisor_ = nullptr;
}

void InspectorView::rebuildContent()
{
    clearContent();
    buildContent();
    // The new content is placed and shown before the next frame is drawn:
    // no frame between the old content hidden and the new one laid out.
    if (!isVisible()) return;
    // A widget added to a parent already on screen stays hidden until it is shown, hence the
    // explicit show below. In a hidden pane the early return suffices, as Qt shows the children
    // together with their parent.
    layout_->activate();
    for (QWidget* content : {static_cast<QWidget*>(placeholder_), static_cast<QWidget*>(scroll_),
                             static_cast<QWidget*>(advisor_)})
        if (content) content->show();
}

void InspectorView::buildContent()
{
    if (!node_) {
        placeholder_ = new ContentUnavailableView(
            "sidebar.trailing", QStringLiteral("No Item Selected"),
            QStringLiteral("Select a folder or file to see its details and ask Divo Zoruziv about it."), std::nullopt,
            this);
        layout_->addWidget(placeholder_, 1);
        return;
    }
    // The wrapper looks up the action and node_ when it is called, not when it is made. Buttons
    // therefore act on the item selected at the click, even after setNode has changed it without a
    // rebuild.
    auto bound = [this](Action Actions::*member) {
        return [this, member] {
            if (node_ && actions_.*member) (actions_.*member)(*node_);
        };
    };
    if (tab_ == InspectorTab::info) {
        scroll_ = new QScrollArea(this);
        // Its rows and controls take the keyboard; the area itself is no stop.
        scroll_->setFocusPolicy(Qt::NoFocus);
        scroll_->setObjectName(QStringLiteral("inspector.scroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Neither the viewport nor the holder paints a background, so the colour from paintEvent
        // shows through.
        scroll_->viewport()->setAutoFillBackground(false);
        auto* holder = new QWidget;
        holder->setAutoFillBackground(false);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(14, 14, 14, 14);
        details_ = new NodeMetadataSection(
            *node_,
            {bound(&Actions::quickLook), bound(&Actions::reveal), bound(&Actions::copyPath), bound(&Actions::stage)},
            *services_.scheduler, services_.reader, holder);
        // Set here too, because switching tabs builds a new section without any resize of the
        // pane; resizeEvent keeps it right from then on.
        details_->setFixedWidth(static_cast<int>(detailsWidth(width())));
        column->addWidget(details_, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        scroll_->setWidget(holder);
        scroll_->setWidgetResizable(true);
        layout_->addWidget(scroll_, 1);
        return;
    }
    // Without an assistant (a window built without one) the tab stays empty.
    if (!services_.agent) return;
    AdvisorActionHandler handler{actions_.stage, actions_.reveal, actions_.quickLook};
    advisor_ = new DivoZoruzivPanel(*services_.agent, *node_, std::move(handler), *services_.clock, this);
    // Covers a confirmation that was set before this panel existed.
    if (confirmClearChats_) advisor_->setConfirmClear(confirmClearChats_);
    layout_->addWidget(advisor_, 1);
}

}  // namespace brackwyn

#include "moc_InspectorView.cpp"
