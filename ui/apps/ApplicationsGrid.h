#pragma once

// The grid layout of the Applications screen: a card per visible app
// (icon with its running dot, name on two lines, size, Collector checkbox,
// lock badge) in as many columns as fit, each 136 to 190 wide and 12
// apart, inside 14 of padding. Only the cards in view are painted; there
// is no widget per card.
//
// A click selects the card alone; with Ctrl it toggles the card in the
// selection (Shift, Alt and Meta click plainly: there is no range). The
// second click of a double click selects the card alone and previews it;
// a third click is a plain click again. A click between cards clears the
// selection. Space previews the first selected app; exactly Ctrl+A selects
// every card shown (and drops hidden apps from the selection). Arrows do
// nothing. A right press never changes the selection: the menu applies to
// the selection when the card is in it, else to the card alone. Dragging
// a card carries its own app's node only.

#include "ui/apps/ApplicationActions.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "ui/kit/TextCache.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QRectF>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <optional>
#include <vector>

class QMenu;
class QPainter;
class QTimer;
class QVariantAnimation;

namespace brackwyn {

class DraggableNode;

// Assistive technology sees, under the grid's viewport, one element per
// card in view: its label as the name, "apps.card." and the app's name as
// the description, whether it is selected, and whether its Collector box
// is ticked (checked while the app is staged).

// Where the cards lie for a width: a pure function of the width, the
// number of cards and a card's height.
struct AppsGridGeometry {
    static constexpr double minimumWidth = 136;
    static constexpr double maximumWidth = 190;
    static constexpr double spacing = 12;
    static constexpr double padding = 14;

    int columns = 1;
    double cardWidth = minimumWidth;
    double cardHeight = 0;
    double left = padding;
    int rows = 0;
    double contentHeight = 0;

    static AppsGridGeometry make(double width, int count, double cardHeight);
    QRectF cardRect(int index) const;
    // The card under a point of the content (scrolled coordinates).
    std::optional<int> cardAt(QPointF point, int count) const;
    // The first and one past the last card that meet the band [top, bottom).
    std::pair<int, int> visibleRange(double top, double bottom, int count) const;
};

class ApplicationsGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A card's accessibility label: name, size when known, "open" when
    // running, "can't be uninstalled" when protected, joined by ", ".
    static QString cardLabel(const InstalledApp& app, bool isRunning);
    // A card's height: the icon, two lines of name and the size.
    static double cardHeight();

    ApplicationsGrid(ApplicationsViewModel& model, ApplicationActions actions, QWidget* parent = nullptr);

    void setApps(std::vector<InstalledApp> apps);
    const std::vector<InstalledApp>& apps() const { return apps_; }
    void setActions(ApplicationActions actions);
    const ApplicationActions& actions() const { return actions_; }
    const AppsGridGeometry& geometry() const { return geometry_; }
    // The card's rectangle in the viewport (scrolled).
    QRectF cardRectInView(int index) const;
    std::optional<int> cardAtView(QPointF viewportPoint) const;

    // The click on a card with a click count (1, or 2 for a double click's
    // second) and the modifiers, as the mouse handlers run it.
    void clickCard(int index, int clickCount, Qt::KeyboardModifiers modifiers);
    // The apps a menu on a card applies to.
    std::vector<InstalledApp> menuApps(int index) const;
    void setMenuHook(std::function<void(QMenu&)> hook) { menuHook_ = std::move(hook); }
    DraggableNode* dragSource() const { return drag_; }
    double spinnerPhase() const { return spinnerPhase_; }
    std::optional<int> hoveredCard() const { return hovered_; }
    // How far the card shows its hover look, 0 to 1: the pointer's
    // arrival and departure ease over 0.12 s (at once under Reduce Motion).
    double hoverAmount(int index) const;
    bool isRunning(const InstalledApp& app) const;
    bool isSelected(const InstalledApp& app) const;
    // The cards in view now: first and one past the last.
    std::pair<int, int> cardsInView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    void paintCard(QPainter& painter, const InstalledApp& app, const QRectF& rect, bool selected, double hover);
    void setHovered(std::optional<int> index);
    void easeHover(const std::string& path, double target);
    void updateCard(const std::string& path);
    QRectF checkboxRect(const QRectF& card) const;
    QRectF lockRect(const QRectF& card) const;
    void updateSpinner();

    ApplicationsViewModel& model_;
    ApplicationActions actions_;
    std::vector<InstalledApp> apps_;
    AppsGridGeometry geometry_;
    DraggableNode* drag_;
    std::function<void(QMenu&)> menuHook_;
    std::optional<int> hovered_;
    std::string hoveredPath_;
    std::optional<int> pressed_;
    bool pressOnEmpty_ = false;
    bool pressIsSecondClick_ = false;
    int dragsAtPress_ = 0;
    QTimer* spinnerTimer_;
    double spinnerPhase_ = 0;
    // What painting keeps: names cut to two lines at the current width,
    // the laid-out texts, the lock and the checkbox in its four looks.
    std::unordered_map<std::string, QString> names_;
    TextCache texts_;
    QPixmap checkboxes_[4];
    int nameWidth_ = -1;
    QPixmap lockPixmap_;
    // The hover look of the cards that show some of it, by path, and the
    // eases under way.
    std::unordered_map<std::string, double> hoverAmounts_;
    std::unordered_map<std::string, QVariantAnimation*> hoverEases_;
    // A card's fill and border, by look: selected (-1), else the hover
    // amount in sixteenths.
    std::map<int, QPixmap> chrome_;
    static constexpr int hoverSteps = 16;
};

}  // namespace brackwyn
