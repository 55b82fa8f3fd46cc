/*
 * Builds the sidebar's clickable rows and its section headers. A row is a button whose layout
 * holds an icon tile and a title shortened to fit, and a click runs the callback the row was built
 * with. A header paints itself: given a binding, a click flips the bound value, sync() reads it
 * back and sends the chevron's spring to its new target, and painting takes the angle from that
 * spring. Without a binding it is plain text, and toggle() and sync() return at once.
 */
#include "ui/sidebar/LocationRows.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace brackwyn {

namespace {

QColor tileColor(const ScanLocation& location) { return toQColor(location.color()); }

}  // namespace

namespace {

// A row's title: one line, shortened in the middle; the row takes the
// pointer (its tooltip and clicks are the row's).
MiddleElidedLabel* rowTitle(const QString& text, QWidget* parent)
{
    auto* label = new MiddleElidedLabel(text, parent);
    label->setFont(textFont(TextStyle::title3));
    setTextColor(label, ThemeColors::textPrimary());
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ignored keeps the text's own width out of the layout's reckoning, so a long title is
    // shortened to the room left and doesn't widen the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFullText(text);
    setPlainToolTip(label, QString());
    return label;
}

}  // namespace

// --- rows -------------------------------------------------------------------------------

QString LocationRow::titleText(const ScanLocation& location) { return displayText(location.title()); }

LocationRow::LocationRow(ScanLocation location, bool isSelected, std::function<void()> onOpen, QWidget* parent)
    : SidebarRowButton(40, parent), location_(std::move(location))
{
    setObjectName(QStringLiteral("sidebar.location"));
    QHBoxLayout* row = contentLayout();
    row->setSpacing(10);
    // The parameter was moved into location_ above, so from here on only the member may be read.
    row->addWidget(new SidebarIconTileView(std::string(location_.systemImage()), tileColor(location_), this));
    const QString title = titleText(location_);
    title_ = rowTitle(title, this);
    row->addWidget(title_, 1);
    row->addSpacing(6);
    setPlainToolTip(this, QStringLiteral("Scan ") + title);
    setAccessibleName(title);
    // Checked marks the chosen row, which assistive technology hears as
    // the list's selected item.
    setCheckable(true);
    Accessibility::setButtonRole(this, QAccessible::ListItem, Accessibility::CheckMeaning::selected);
    // Must follow setCheckable(): Qt ignores setChecked() on a button that isn't checkable.
    setSelected(isSelected);
    connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) onOpen();
    });
}

void LocationRow::setSelected(bool isSelected)
{
    // The active state and the checked state that assistive technology hears are set together;
    // changing one alone would let them disagree.
    setActive(isSelected);
    setChecked(isSelected);
}

TrashRow::TrashRow(std::function<void()> onOpen, QWidget* parent) : SidebarRowButton(40, parent)
{
    setObjectName(QStringLiteral("sidebar.trash"));
    QHBoxLayout* row = contentLayout();
    row->setSpacing(10);
    row->addWidget(new SidebarIconTileView("trash.fill", QColor::fromRgbF(0.52f, 0.55f, 0.60f), this));
    auto* title = rowTitle(QStringLiteral("Trash"), this);
    row->addWidget(title, 1);
    row->addSpacing(6);
    setPlainToolTip(this, QStringLiteral("Review the Trash and delete items permanently"));
    setAccessibleName(QStringLiteral("Trash"));
    setAccessibleDescription(QStringLiteral("Shows what's in the Trash so you can delete it permanently"));
    connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) onOpen();
    });
}

// --- the section header -----------------------------------------------------------------

SidebarSectionHeader::SidebarSectionHeader(const QString& title, std::optional<Binding> isExpanded,
                                           platform::Scheduler* scheduler, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      binding_(std::move(isExpanded)),
      ticker_(scheduler, this, [this] { return turn_.isMoving(ticker_.now()); })
{
    setObjectName(QStringLiteral("sidebar.sectionHeader"));
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (binding_) {
        setCursor(Qt::PointingHandCursor);
        // The chevron starts in place, 1 for expanded and 0 for collapsed, with a jump and not a
        // spring.
        turn_.jump(binding_->get() ? 1 : 0);
        connect(this, &QAbstractButton::clicked, this, &SidebarSectionHeader::toggle);
    } else {
        // A plain header is text, not a control: heard as the heading of
        // the rows below it.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        Accessibility::setRole(this, QAccessible::Heading);
    }
    sync();
}

void SidebarSectionHeader::toggle()
{
    if (!binding_) return;
    binding_->set(!binding_->get());
    // Reads the binding again and doesn't rely on the value just written, so the chevron follows
    // what the binding really holds.
    sync();
}

void SidebarSectionHeader::sync()
{
    if (!binding_) return;
    const double target = binding_->get() ? 1 : 0;
    // Calling sync() again with the value unchanged leaves a turn in progress alone.
    if (turn_.target() != target) turn_.springTo(target, 0.2, 0.85, ticker_.now());
    setAccessibleDescription(accessibilityValue());
    // Comes after springTo(), because the ticker's test asks turn_ whether it is moving.
    ticker_.kick();
}

// The spring's 0 to 1 becomes 0 to π/2 radians: halfway, 0.5 gives π/4, which paintEvent() turns
// into 45 degrees.
double SidebarSectionHeader::chevronAngle() const { return turn_.value(ticker_.now()) * std::numbers::pi / 2; }

QString SidebarSectionHeader::accessibilityValue() const
{
    if (!binding_) return {};
    return binding_->get() ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
}

QSize SidebarSectionHeader::sizeHint() const
{
    // The same font as in paintEvent(), or the measured width would not match the drawn title. A
    // title 80 wide asks for 100 with a chevron, 80 without.
    const QFontMetrics metrics(textFont(TextStyle::subheadline, QFont::Bold));
    return {metrics.horizontalAdvance(title_) + (binding_ ? 20 : 0), metrics.height() + 4};
}

void SidebarSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = textFont(TextStyle::subheadline, QFont::Bold);
    painter.setFont(font);
    painter.setPen(ThemeColors::textSecondary());
    const int chevron = binding_ ? 12 : 0;
    painter.drawText(QRect(0, 0, width() - chevron - (binding_ ? 6 : 0), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title_, Qt::ElideRight, width() - chevron));
    if (!binding_) return;
    const QPointF centre(width() - chevron / 2.0, height() / 2.0);
    // Moves the origin to the chevron's middle, so that it turns in place and not around the
    // header's top left corner. At 200 × 20 the origin is (194, 10), and the 12-wide symbol is
    // drawn from (-6, -6).
    painter.translate(centre);
    painter.rotate(chevronAngle() * 180 / std::numbers::pi);
    painter.drawPixmap(QPointF(-chevron / 2.0, -chevron / 2.0),
                       Symbols::pixmap("chevron.right", chevron, ThemeColors::textTertiary(), devicePixelRatioF()));
}

}  // namespace brackwyn

#include "moc_LocationRows.cpp"
