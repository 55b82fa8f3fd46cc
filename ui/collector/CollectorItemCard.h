#pragma once

// One staged item as a card of the Collector: a tile with the item's kind
// (folder or document symbol in its kind's colour), its name shortened in
// the middle, its size (and what removing it frees, where hard links make
// that differ) with a green seal when the rules call it safe to remove, and a remove button that shows while the pointer is over the
// card. A context menu offers "Show Info", "Show in Files" and "Remove
// from Collector".
//
// The grid paints thousands of cards without a widget each, so the card's
// look is a set of free functions (`CollectorCard`) that lay out and paint
// one card into a rectangle; `CollectorItemCard` is the same card as a
// widget of its own, with hover, tooltip, menu and accessibility, for
// places that show one card. The remove button takes clicks only while it
// is shown: an invisible button that removes an item would surprise.

#include "model/StagedItem.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class QMenu;
class QPainter;
class QVariantAnimation;

namespace brackwyn {

namespace CollectorCard {

inline constexpr double width = 220;
inline constexpr double height = 56;

// "folder.fill" for a folder, else "doc.fill".
std::string_view kindSymbol(const DiskNode& node);
// The colour of the node's file kind.
QColor kindColor(const DiskNode& node);

// Where the parts of a card lie inside `card` (a 220 × 56 rectangle).
struct Layout {
    QRectF tile;          // 34 × 34, the kind symbol inside
    QRectF name;          // one line, medium callout
    QRectF size;          // the size text
    QRectF seal;          // the safe-to-remove seal (empty when not shown)
    QRectF removeButton;  // the remove button's square
};
Layout layout(const QRectF& card, const DiskNode& node, std::optional<std::int64_t> frees = std::nullopt);

// How the card is drawn at one moment.
struct Look {
    double hover = 0;    // 0 away … 1 hovered, eased
    double ring = 0;     // the accent ring of a newly arrived card: its opacity
    // What removing the item frees with the others staged, where hard links
    // make it differ from its size (the Collector's share of the item).
    std::optional<std::int64_t> frees;
};
void paint(QPainter& painter, const QRectF& card, const StagedItem& item, const Look& look);

// The size text: "524.29 MB", and where removing it frees something else,
// "524.29 MB · frees nothing" or "600 MB · frees 75.7 MB".
QString sizeText(const DiskNode& node, std::optional<std::int64_t> frees = std::nullopt);
// The tooltip: the item's full path, as text.
QString toolTip(const StagedItem& item);
// What assistive technology reads for the whole card.
QString accessibleText(const StagedItem& item, std::optional<std::int64_t> frees = std::nullopt);
// The name of the card's accessible action.
QString removeActionName();

// Fills `menu`: "Show Info", "Show in Files", a divider, "Remove from
// Collector" (destructive).
void populateMenu(QMenu& menu, const std::function<void()>& onShowInfo, const std::function<void()>& onReveal,
                  const std::function<void()>& onRemove);

}  // namespace CollectorCard

class CollectorItemCard : public QWidget {
    Q_OBJECT
public:
    CollectorItemCard(StagedItem item, std::function<void()> onRemove, std::function<void()> onShowInfo,
                      std::function<void()> onReveal, QWidget* parent = nullptr);

    const StagedItem& item() const { return item_; }
    bool isHovered() const { return isHovered_; }
    // The eased hover amount the card is drawn with now.
    double hoverAmount() const { return hover_; }
    void setHovered(bool hovered);
    // Builds the context menu the card shows (the caller owns it).
    QMenu* makeMenu(QWidget* parent) const;
    // The accessible action "Remove from Collector".
    void triggerRemove() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    StagedItem item_;
    std::function<void()> onRemove_;
    std::function<void()> onShowInfo_;
    std::function<void()> onReveal_;
    bool isHovered_ = false;
    double hover_ = 0;
    QVariantAnimation* hoverAnimation_ = nullptr;
};

}  // namespace brackwyn
