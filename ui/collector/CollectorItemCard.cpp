/*
 * Draws one staged item as a card and handles its hover, clicks, menu and accessibility. The
 * CollectorCard functions take all they need as arguments, so a card can be painted without a
 * widget. Painting and hit testing both take their rectangles from layout(), which keeps the
 * remove button's drawing and its click area together. The widget adds an animated hover value
 * that paint() turns into opacity, and its button, menu entry and accessible action all end in the
 * same remove callback.
 */
#include "ui/collector/CollectorItemCard.h"

#include "config/Formatting.h"
#include "services/SafetyVerdict.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeSymbol.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brackwyn {

namespace CollectorCard {

namespace {

// Together these fix the room for text: 10 + 34 + 10 to its left and 10 + 16 + 10 to its right, so
// a card 200 wide leaves 110.
constexpr double kPadding = 10;
constexpr double kTile = 34;
constexpr double kGap = 10;
constexpr double kRemove = 16;
constexpr double kSeal = 10;

QFont nameFont() { return textFont(TextStyle::callout, QFont::Medium); }
QFont sizeFont() { return textFont(TextStyle::caption); }

// The seal follows the one safety verdict: never on the person's own files.
bool showsSafeSeal(const DiskNode& node)
{
    return SafetyVerdict::of(node, nullptr).kind == SafetyVerdict::Kind::safe;
}

}  // namespace

std::string_view kindSymbol(const DiskNode& node) { return nodeSymbol(node, true); }

QColor kindColor(const DiskNode& node) { return toQColor(color(node.fileKind())); }

// Every rectangle is in the coordinates of `card` and centred on its height. The seal stays an
// empty rectangle unless the item's verdict is safe, and paint() relies on that.
Layout layout(const QRectF& card, const DiskNode& node, std::optional<std::int64_t> frees)
{
    Layout parts;
    parts.tile = QRectF(card.left() + kPadding, card.center().y() - kTile / 2, kTile, kTile);
    parts.removeButton = QRectF(card.right() - kPadding - kRemove, card.center().y() - kRemove / 2, kRemove, kRemove);
    const double textLeft = parts.tile.right() + kGap;
    const double textRight = parts.removeButton.left() - kGap;
    const double nameHeight = lineBoxHeight(nameFont());
    const double sizeHeight = lineBoxHeight(sizeFont());
    // Name and size are centred as one block with 2 between them: heights of 16 and 14 make 32, so
    // the name starts 16 above the middle.
    const double top = card.center().y() - (nameHeight + 2 + sizeHeight) / 2;
    // A card too narrow for its fixed parts gets a text width of 0, not a negative one.
    parts.name = QRectF(textLeft, top, std::max(0.0, textRight - textLeft), nameHeight);
    const double sizeWidth = QFontMetricsF(sizeFont()).horizontalAdvance(sizeText(node, frees));
    // Only as wide as its text, so the seal can follow right behind it, but never wider than the
    // name's column. `frees` lengthens the text and so moves the seal.
    parts.size = QRectF(textLeft, top + nameHeight + 2, std::min(sizeWidth, parts.name.width()), sizeHeight);
    if (showsSafeSeal(node))
        parts.seal = QRectF(parts.size.right() + 5, parts.size.center().y() - kSeal / 2, kSeal, kSeal);
    return parts;
}

void paint(QPainter& painter, const QRectF& card, const StagedItem& item, const Look& look)
{
    const DiskNode& node = item.node;
    const Layout parts = layout(card, node, look.frees);
    // Paired with the restore at the end, so the caller gets its pen, brush, font and opacity
    // back.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor white(255, 255, 255);
    // A pen 1 wide reaches half a pixel to either side of its path; the inset keeps the whole
    // border inside the card.
    const QRectF inner = card.adjusted(0.5, 0.5, -0.5, -0.5);
    // `hover` runs from 0 to 1, taking the border from 0.09 to 0.18 opacity and the fill below
    // from 0.04 to 0.07.
    painter.setPen(QPen(ThemeColors::withOpacity(white, 0.09 + 0.09 * look.hover), 1));
    painter.setBrush(ThemeColors::withOpacity(white, 0.04 + 0.03 * look.hover));
    painter.drawRoundedRect(inner, 10, 10);

    const QColor kind = kindColor(node);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColors::withOpacity(kind, 0.16));
    painter.drawRoundedRect(parts.tile, 8, 8);
    // Symbols are rendered for the pixel density of the target, or at 1 when the painter has no
    // device.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QPixmap symbol = Symbols::pixmap(kindSymbol(node), 15, kind, ratio);
    // The target is 15 by 15 in the painter's units, while symbol.rect() covers all of the
    // pixmap's own pixels, of which there are more on a dense screen.
    painter.drawPixmap(QRectF(parts.tile.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), symbol, symbol.rect());

    painter.setFont(nameFont());
    painter.setPen(ThemeColors::textPrimary());
    // Cut in the middle, so the start of a long name and its extension both stay readable.
    const QString name = QFontMetricsF(nameFont()).elidedText(displayText(node.name()), Qt::ElideMiddle,
                                                              parts.name.width());
    painter.drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    painter.setFont(sizeFont());
    painter.setPen(ThemeColors::textSecondary());
    const QString size = QFontMetricsF(sizeFont()).elidedText(sizeText(node, look.frees), Qt::ElideRight, parts.size.width());
    painter.drawText(parts.size, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, size);
    if (!parts.seal.isEmpty()) {
        const QPixmap seal = Symbols::pixmap("checkmark.seal.fill", static_cast<int>(kSeal), ThemeColors::success(), ratio);
        painter.drawPixmap(parts.seal, seal, seal.rect());
    }
    // Only the drawing depends on hover. layout() keeps the button's place free at all times, so
    // the text does not shift when it appears.
    if (look.hover > 0) {
        painter.setOpacity(painter.opacity() * look.hover);
        const QPixmap remove = Symbols::pixmap("xmark.circle.fill", static_cast<int>(kRemove), ThemeColors::textSecondary(), ratio);
        painter.drawPixmap(parts.removeButton, remove, remove.rect());
        painter.setOpacity(1);
    }
    if (look.ring > 0) {
        // A ring value above 1 is drawn at full opacity. The inset of 1 keeps the pen, 2 wide,
        // within the card.
        painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), std::min(look.ring, 1.0)), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), 10, 10);
    }
    painter.restore();
}

QString sizeText(const DiskNode& node, std::optional<std::int64_t> frees)
{
    QString text = QString::fromStdString(ByteFormatter::format(node.size()));
    // The second part is added only when it says something new: with no value, or one equal to the
    // size, the size stands alone. At 0 or below it ends in "frees nothing".
    if (!frees || *frees == node.size()) return text;
    return text + QStringLiteral(" \u00b7 frees ") +
           (*frees <= 0 ? QStringLiteral("nothing") : QString::fromStdString(ByteFormatter::format(*frees)));
}

QString toolTip(const StagedItem& item) { return displayText(item.node.path()); }

// Puts the seal, otherwise only a picture, into words, and shares sizeText with the painted card
// so both report the same figures.
QString accessibleText(const StagedItem& item, std::optional<std::int64_t> frees)
{
    QString text = displayText(item.node.name()) + QStringLiteral(", ") + sizeText(item.node, frees);
    if (showsSafeSeal(item.node)) text += QStringLiteral(", ") + QStringLiteral("Safe to remove");
    return text;
}

QString removeActionName() { return QStringLiteral("Remove from Collector"); }

void populateMenu(QMenu& menu, const std::function<void()>& onShowInfo, const std::function<void()>& onReveal,
                  const std::function<void()>& onRemove)
{
    // Lets the same menu be filled again without doubling its entries. The callbacks are copied
    // into the handlers, and an empty one leaves its entry in place but without effect.
    menu.clear();
    QObject::connect(menu.addAction(Symbols::icon("info.circle"), QStringLiteral("Show Info")), &QAction::triggered, &menu,
                     [onShowInfo] { if (onShowInfo) onShowInfo(); });
    QObject::connect(menu.addAction(Symbols::icon("folder"), QStringLiteral("Show in Files")), &QAction::triggered, &menu,
                     [onReveal] { if (onReveal) onReveal(); });
    menu.addSeparator();
    QAction* remove = menu.addAction(Symbols::icon("minus.circle"), removeActionName());
    // The destructive entry: drawn in the danger colour by the menu's style.
    remove->setProperty("destructive", true);
    QObject::connect(remove, &QAction::triggered, &menu, [onRemove] { if (onRemove) onRemove(); });
}

}  // namespace CollectorCard

namespace {

// The card as assistive technology sees it: one element with its text and
// the named action that takes it out of the Collector.
class AccessibleCard : public QAccessibleWidget {
public:
    explicit AccessibleCard(CollectorItemCard* card) : QAccessibleWidget(card, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* card = static_cast<const CollectorItemCard*>(widget());
        // Worked out from the item at each request; other kinds of text come from the base class.
        if (t == QAccessible::Name) return CollectorCard::accessibleText(card->item());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {CollectorCard::removeActionName()}; }
    void doAction(const QString& name) override
    {
        // Names other than the remove action are ignored.
        if (name == CollectorCard::removeActionName()) static_cast<CollectorItemCard*>(widget())->triggerRemove();
    }
};

QAccessibleInterface* cardFactory(const QString& className, QObject* object)
{
    // Qt identifies the class by its full name, so renaming the class or its namespace without
    // changing this string would silently lose the card's accessible form. Returning null leaves
    // the object to other factories.
    if (className == QLatin1String("brackwyn::CollectorItemCard") && object && object->isWidgetType())
        return new AccessibleCard(static_cast<CollectorItemCard*>(object));
    return nullptr;
}

}  // namespace

CollectorItemCard::CollectorItemCard(StagedItem item, std::function<void()> onRemove, std::function<void()> onShowInfo,
                                     std::function<void()> onReveal, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      onRemove_(std::move(onRemove)),
      onShowInfo_(std::move(onShowInfo)),
      onReveal_(std::move(onReveal))
{
    // A static local is initialised once, so the factory is installed with the first card and not
    // again for later ones.
    static const bool registered = [] {
        QAccessible::installFactory(cardFactory);
        return true;
    }();
    (void)registered;
    setFixedSize(static_cast<int>(CollectorCard::width), static_cast<int>(CollectorCard::height));
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setToolTip(CollectorCard::toolTip(item_));
    setAccessibleName(CollectorCard::accessibleText(item_));
    hoverAnimation_ = Motion::ease(0.12, QEasingCurve::OutCubic, this);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // hover_ is the value on screen and follows the animation, while isHovered_ flips at once
        // when the pointer enters or leaves.
        hover_ = value.toDouble();
        update();
    });
}

QSize CollectorItemCard::sizeHint() const
{
    return {static_cast<int>(CollectorCard::width), static_cast<int>(CollectorCard::height)};
}

void CollectorItemCard::setHovered(bool hovered)
{
    if (hovered == isHovered_) return;
    isHovered_ = hovered;
    hoverAnimation_->stop();
    // Starts from the present value, not from an end: a pointer that leaves when hover_ is 0.4
    // fades from 0.4 to 0 without a jump.
    Motion::run(hoverAnimation_, hover_, hovered ? 1.0 : 0.0);
}

// The menu belongs to `parent`; with a null parent the caller has to delete it.
QMenu* CollectorItemCard::makeMenu(QWidget* parent) const
{
    auto* menu = new QMenu(parent);
    CollectorCard::populateMenu(*menu, onShowInfo_, onReveal_, onRemove_);
    return menu;
}

void CollectorItemCard::triggerRemove() const
{
    if (onRemove_) onRemove_();
}

void CollectorItemCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CollectorCard::paint(painter, QRectF(rect()), item_, {hover_, 0});
}

void CollectorItemCard::enterEvent(QEnterEvent*) { setHovered(true); }

void CollectorItemCard::leaveEvent(QEvent*) { setHovered(false); }

// Grown by 2 on each side, the 16-pixel button answers within 20 by 20. The layout is asked for
// without `frees`, which affects the size text and seal but not the button's place.
void CollectorItemCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The button takes clicks only while it shows.
    if (event->button() == Qt::LeftButton && isHovered_ &&
        CollectorCard::layout(QRectF(rect()), item_.node).removeButton.adjusted(-2, -2, 2, 2).contains(event->position()))
        triggerRemove();
}

void CollectorItemCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeMenu(this);
    // popup() returns at once, so the menu has to outlive this function. The attribute deletes it
    // on closing; otherwise each right-click would leave another menu behind as a child of the
    // card.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace brackwyn

#include "moc_CollectorItemCard.cpp"
