/*
 * Paints the installed apps as cards in a scrolling grid and turns mouse and key input into
 * selection changes and calls on the actions bundle. setApps replaces the list and relayout
 * recomputes the geometry; painting, hit tests, tooltips and accessibility all use that geometry,
 * so what is drawn and what is clicked agree. The cards are not widgets: their content coordinates
 * become viewport ones by subtracting the scroll value. The selection lives in the model, while
 * hover amounts and cut names are kept here by app path, and the card pictures by look.
 */
#include "ui/apps/ApplicationsGrid.h"

#include "config/Formatting.h"
#include "ui/apps/AppCells.h"
#include "ui/apps/AppIconView.h"
#include "ui/apps/ApplicationContextMenu.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/VisibleCardsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QWindow>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolTip>

#include <algorithm>
#include <set>
#include <cmath>
#include <map>

namespace brackwyn {

namespace {

// Used by both cardHeight and paintCard, which must agree on the card's vertical layout.
constexpr double cardIconSide = 56;

const QFont& cardNameFont() { return sharedTextFont(TextStyle::callout, QFont::Medium); }
const QFont& sizeFont() { return sharedTextFont(TextStyle::caption); }
double nameLineSpacing()
{
    // Measured once, at the first call, because layout and every painted card ask for it.
    static const double spacing = QFontMetricsF(cardNameFont()).lineSpacing();
    return spacing;
}

}  // namespace

// --- geometry -------------------------------------------------------------------------

AppsGridGeometry AppsGridGeometry::make(double width, int count, double cardHeight)
{
    AppsGridGeometry g;
    g.cardHeight = cardHeight;
    // A view narrower than one card is treated as one card wide, so the card width below can't
    // fall to zero or less.
    const double available = std::max(minimumWidth, width - 2 * padding);
    // A row of n cards has n - 1 gaps; adding one gap to the room lets each card count with a gap
    // of its own. With a minimum of 100, a gap of 10 and room for 320, say, 330 / 110 gives 3
    // columns.
    g.columns = std::max(1, static_cast<int>(std::floor((available + spacing) / (minimumWidth + spacing))));
    // The cards share what the gaps leave, up to the maximum width.
    g.cardWidth = std::min(maximumWidth, (available - spacing * (g.columns - 1)) / g.columns);
    // The columns, narrower than the room, stand centred.
    const double used = g.cardWidth * g.columns + spacing * (g.columns - 1);
    g.left = padding + std::max(0.0, (available - used) / 2);
    // Division rounded up, so a part-filled last row counts: 7 cards in 3 columns give (7 + 2) / 3
    // = 3 rows.
    g.rows = count == 0 ? 0 : (count + g.columns - 1) / g.columns;
    // The max keeps an empty grid from subtracting a gap; its height is the padding alone.
    g.contentHeight = 2 * padding + g.rows * cardHeight + std::max(0, g.rows - 1) * spacing;
    return g;
}

// In content coordinates, before scrolling. The index isn't checked against the number of cards;
// callers do that.
QRectF AppsGridGeometry::cardRect(int index) const
{
    const int row = index / columns;
    const int column = index % columns;
    return QRectF(left + column * (cardWidth + spacing), padding + row * (cardHeight + spacing), cardWidth,
                  cardHeight);
}

std::optional<int> AppsGridGeometry::cardAt(QPointF point, int count) const
{
    // Tested before the casts below, which cut towards zero: a point just left of the first column
    // would otherwise land in column 0.
    if (point.x() < left || point.y() < padding) return std::nullopt;
    const int column = static_cast<int>((point.x() - left) / (cardWidth + spacing));
    const int row = static_cast<int>((point.y() - padding) / (cardHeight + spacing));
    // A column past the last would name a card of the next row: column 3 in a grid of 3 columns
    // gives index 3, the first card of row 1.
    if (column >= columns) return std::nullopt;
    const int index = row * columns + column;
    if (index < 0 || index >= count) return std::nullopt;
    if (!cardRect(index).contains(point)) return std::nullopt;  // between cards
    return index;
}

// Gives whole rows as a half-open range, from first up to but not including last. With 4 columns,
// 10 cards and rows 1 and 2 in view, it is 4 to min(10, 12) = 10. A row counts together with the
// gap below it, so the range can hold a row of which only the gap shows.
std::pair<int, int> AppsGridGeometry::visibleRange(double top, double bottom, int count) const
{
    const double pitch = cardHeight + spacing;
    const int firstRow = std::max(0, static_cast<int>(std::floor((top - padding) / pitch)));
    const int lastRow = std::max(0, static_cast<int>(std::floor((bottom - padding) / pitch)));
    const int first = std::min(count, firstRow * columns);
    const int last = std::min(count, (lastRow + 1) * columns);
    return {first, last};
}

// --- accessibility ----------------------------------------------------------------------

namespace {

// One card in view.
class AppCardAccessible final : public CardItemAccessible<ApplicationsGrid> {
public:
    // Holds the app's path rather than its index, so the object stays with its app when the list
    // is reordered and turns invalid when the app leaves it.
    AppCardAccessible(ApplicationsGrid* grid, std::string path) : CardItemAccessible(grid), path_(std::move(path)) {}

    bool isValid() const override { return view_ && index().has_value(); }
    QString text(QAccessible::Text t) const override
    {
        const std::optional<int> i = index();
        if (!i) return {};
        const InstalledApp& app = view_->apps()[static_cast<std::size_t>(*i)];
        if (t == QAccessible::Name) return ApplicationsGrid::cardLabel(app, view_->isRunning(app));
        return {};
    }
    QRect rect() const override
    {
        const std::optional<int> i = index();
        if (!i) return {};
        // Rounded outward to whole pixels, then moved from viewport to screen coordinates, which
        // assistive tools expect.
        const QRect local = view_->cardRectInView(*i).toAlignedRect();
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        if (const std::optional<int> i = index()) {
            const InstalledApp& app = view_->apps()[static_cast<std::size_t>(*i)];
            s.selected = view_->isSelected(app);
            // The card's Collector box: ticked while the app is staged.
            const AppStageCheckbox::State box = AppStageCheckbox::state(app, view_->actions());
            // A ticked box that can't be changed still counts as checkable, so that its tick is
            // reported.
            s.checkable = box.enabled || box.checked;
            s.checked = box.checked;
        }
        return s;
    }

private:
    // Searches the current list anew on each query, since setApps can replace it at any time
    // between two of them.
    std::optional<int> index() const
    {
        if (!view_) return std::nullopt;
        const std::vector<InstalledApp>& apps = view_->apps();
        for (std::size_t i = 0; i < apps.size(); ++i)
            if (apps[i].path == path_) return static_cast<int>(i);
        return std::nullopt;
    }

    std::string path_;
};

QAccessibleInterface* gridAccessibleFactory(const QString&, QObject* object)
{
    // Only an object with this viewport name, which the constructor sets, is handled. Returning
    // null leaves other objects to the other factories.
    QPointer<ApplicationsGrid> grid = viewOfViewport<ApplicationsGrid>(object, QLatin1String("apps.grid.viewport"));
    if (!grid) return nullptr;
    // The grid's viewport: its children are the cards in view.
    return new VisibleCardsAccessible(
        static_cast<QWidget*>(object),
        [grid] {
            std::vector<std::string> paths;
            // The grid may be gone while the accessible object is still asked for its children; it
            // then has none.
            if (!grid) return paths;
            const auto [first, last] = grid->cardsInView();
            for (int i = first; i < last; ++i) paths.push_back(grid->apps()[static_cast<std::size_t>(i)].path);
            return paths;
        },
        [grid](const std::string& path) -> QAccessibleInterface* { return new AppCardAccessible(grid, path); },
        QStringLiteral("Installed applications"));
}

}  // namespace

// --- texts ----------------------------------------------------------------------------

QString ApplicationsGrid::cardLabel(const InstalledApp& app, bool isRunning)
{
    // Parts that don't apply are left out: a running, protected app without a size reads as its
    // name, "open" and "can't be uninstalled".
    QStringList parts{displayText(app.name)};
    if (app.size) parts << QString::fromStdString(ByteFormatter::format(*app.size));
    if (isRunning) parts << QStringLiteral("open");
    if (!app.canUninstall()) parts << QStringLiteral("can't be uninstalled");
    return parts.join(QStringLiteral(", "));
}

double ApplicationsGrid::cardHeight()
{
    const double nameLines = 2 * nameLineSpacing();
    return 12 + 6 + cardIconSide + 8 + std::ceil(nameLines) + 8 + 14 + 12;
}

// --- the view -------------------------------------------------------------------------

ApplicationsGrid::ApplicationsGrid(ApplicationsViewModel& model, ApplicationActions actions, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("apps.grid"));
    setAccessibleName(QStringLiteral("Installed applications"));
    // A static local runs the installation once, however many grids are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    // With the bar shown at all times, the width left for the cards doesn't change when the
    // content outgrows the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setObjectName(QStringLiteral("apps.grid.viewport"));
    // Hover needs moves with no button held, which Qt sends only with tracking on.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    QPointer<ApplicationsGrid> guard(this);
    // The drag helper asks for the node under a point and for the node actions when it needs them,
    // so it sees the current list and the bundle last given to setActions. The guard makes both
    // callbacks harmless once the grid is gone.
    drag_ = new DraggableNode(
        viewport(),
        [guard](QPointF point) -> std::optional<DiskNode> {
            if (!guard) return std::nullopt;
            const std::optional<int> index = guard->cardAtView(point);
            if (!index) return std::nullopt;
            return guard->apps_[static_cast<std::size_t>(*index)].asDiskNode();
        },
        [guard] { return guard ? guard->actions_.nodeActions : NodeActions::inert(); }, this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    // These changes alter how cards look but not where they lie, so a repaint is enough.
    for (auto signal : {&ApplicationsViewModel::selectionChanged, &ApplicationsViewModel::runningPathsChanged,
                        &ApplicationsViewModel::unmeasurableChanged})
        connect(&model_, signal, viewport(), qOverload<>(&QWidget::update));
    spinnerTimer_ = new QTimer(this);
    spinnerTimer_->setInterval(80);
    connect(spinnerTimer_, &QTimer::timeout, this, [this] {
        // Steps of 0.08 every 80 ms make one turn a second; fmod keeps the phase below 1.
        spinnerPhase_ = std::fmod(spinnerPhase_ + 0.08, 1.0);
        viewport()->update();
    });
}

void ApplicationsGrid::setApps(std::vector<InstalledApp> apps)
{
    if (apps == apps_) return;
    // A change outside the cards in view (a size measured further down, an
    // app filtered out below) paints nothing.
    const auto [first, last] = cardsInView();
    // The size test must come first: the range was computed for the old list, and with fewer new
    // apps the iterators could run past the end. A changed count therefore repaints in all cases.
    const bool sameInView = apps.size() == apps_.size() &&
                            std::equal(apps.begin() + first, apps.begin() + last, apps_.begin() + first);
    apps_ = std::move(apps);
    // The card under the pointer may have moved or gone: it is found again
    // at the pointer's next move.
    if (hovered_ && (*hovered_ >= static_cast<int>(apps_.size()) ||
                     apps_[static_cast<std::size_t>(*hovered_)].path != hoveredPath_)) {
        // Both the index and the path are cleared, or setHovered could take the next card for the
        // one already lit. The fade runs by path, so it also ends properly for an app no longer
        // listed.
        hovered_.reset();
        if (!hoveredPath_.empty()) easeHover(hoveredPath_, 0);
        hoveredPath_.clear();
    }
    relayout();
    updateSpinner();
    if (!sameInView) viewport()->update();
}

void ApplicationsGrid::setActions(ApplicationActions actions)
{
    actions_ = std::move(actions);
    viewport()->update();
}

void ApplicationsGrid::updateSpinner()
{
    // One app without a size that isn't known to be unmeasurable is enough to keep the timer
    // running, even if its card is out of view. Reduce Motion keeps it off.
    const bool measuring =
        !Motion::reduceMotion() && std::any_of(apps_.begin(), apps_.end(), [this](const InstalledApp& app) {
            return !app.size && !model_.unmeasurable().contains(app.path);
        });
    // Starting an active timer would begin its interval again, so frequent calls of setApps could
    // hold back the next tick.
    if (measuring && !spinnerTimer_->isActive()) spinnerTimer_->start();
    if (!measuring) spinnerTimer_->stop();
}

// Must follow every change of the viewport's size or of the number of apps, since the geometry
// depends on both.
void ApplicationsGrid::relayout()
{
    geometry_ = AppsGridGeometry::make(viewport()->width(), static_cast<int>(apps_.size()), cardHeight());
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The content height is rounded up so that its last fraction can be reached: 1000.4 in a view
    // of 600 gives a maximum of 401. Content that fits gives 0.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(geometry_.contentHeight)) - viewport()->height()));
}

void ApplicationsGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Uses the geometry of the last relayout, with last excluded and both ends within apps_.
std::pair<int, int> ApplicationsGrid::cardsInView() const
{
    const double top = verticalScrollBar()->value();
    return geometry_.visibleRange(top, top + viewport()->height(), static_cast<int>(apps_.size()));
}

bool ApplicationsGrid::isRunning(const InstalledApp& app) const { return actions_.isRunning && actions_.isRunning(app); }

bool ApplicationsGrid::isSelected(const InstalledApp& app) const { return model_.selection().contains(app.path); }

QRectF ApplicationsGrid::cardRectInView(int index) const
{
    return geometry_.cardRect(index).translated(0, -verticalScrollBar()->value());
}

// The reverse of cardRectInView: the scroll value is added back to get content coordinates.
std::optional<int> ApplicationsGrid::cardAtView(QPointF viewportPoint) const
{
    return geometry_.cardAt(viewportPoint + QPointF(0, verticalScrollBar()->value()), static_cast<int>(apps_.size()));
}

QRectF ApplicationsGrid::checkboxRect(const QRectF& card) const
{
    // Painting uses this square as it is; clicks and tooltips widen it by 3 on each side, to 20 by
    // 20.
    return QRectF(card.left() + 8, card.top() + 8, 14, 14);
}

QRectF ApplicationsGrid::lockRect(const QRectF& card) const
{
    return QRectF(card.right() - 9 - 11, card.top() + 9, 11, 11);
}

void ApplicationsGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // QRect::bottom is the last row of pixels inside the rectangle, so 1 is added to get the lower
    // edge.
    const auto [first, last] =
        geometry_.visibleRange(dirty.top() + offset, dirty.bottom() + offset + 1, static_cast<int>(apps_.size()));
    const std::set<std::string>& selection = model_.selection();
    for (int i = first; i < last; ++i) {
        const QRectF rect = cardRectInView(i);
        // The range covers whole rows; this drops cards beside the dirty area, so a hover repaint
        // of one card doesn't draw its whole row.
        if (!rect.intersects(dirty)) continue;
        const InstalledApp& app = apps_[static_cast<std::size_t>(i)];
        const bool selected = selection.contains(app.path);
        const auto hover = hoverAmounts_.find(app.path);
        // A selected card has a single look, so its hover amount is passed as 0.
        paintCard(painter, app, rect, selected, selected || hover == hoverAmounts_.end() ? 0.0 : hover->second);
    }
}

void ApplicationsGrid::paintCard(QPainter& painter, const InstalledApp& app, const QRectF& rect, bool selected,
                                 double hover)
{
    // The card's fill and border, drawn once per look and size and blitted:
    // antialiased paths for every card in view cost most of a repaint.
    // Cards lie on the screen's panel, so the picture is drawn over its
    // surface colour and copied as an opaque one, which is a plain copy.
    const int level = static_cast<int>(std::lround(std::clamp(hover, 0.0, 1.0) * hoverSteps));
    const QSize size = rect.size().toSize();
    const qreal ratio = devicePixelRatioF();
    // All pictures in the map share one size and pixel ratio, so looking at one tells whether the
    // rest are out of date after a resize or a move to another screen.
    if (!chrome_.empty()) {
        const QPixmap& any = chrome_.begin()->second;
        if (any.deviceIndependentSize().toSize() != size || any.devicePixelRatio() != ratio) chrome_.clear();
    }
    // The selected look has the key -1, apart from the hover levels, which run from 0 to
    // hoverSteps. A new key yields a null pixmap, filled in below.
    QPixmap& chrome = chrome_[selected ? -1 : level];
    if (chrome.isNull()) {
        chrome = QPixmap(size * ratio);
        chrome.setDevicePixelRatio(ratio);
        chrome.fill(ThemeColors::surface());
        QPainter card(&chrome);
        card.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(QPointF(0, 0), QSizeF(size));
        QPainterPath shape;
        shape.addRoundedRect(bounds, 10, 10);
        // White at 0.035 to 0.07 and a border at 0.08 to 0.18 as the hover
        // look comes in.
        const double amount = static_cast<double>(level) / hoverSteps;
        card.fillPath(shape, selected ? ThemeColors::withOpacity(ThemeColors::accent(), 0.2)
                                      : QColor::fromRgbF(1, 1, 1, static_cast<float>(0.035 + 0.035 * amount)));
        const double border = selected ? 1.5 : 1;
        QPainterPath inset;
        // A stroke is centred on its path. Moving the path in by half the pen width keeps the
        // outer half from being cut off at the picture's edge.
        inset.addRoundedRect(bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2), 10, 10);
        card.setPen(QPen(selected ? ThemeColors::withOpacity(ThemeColors::accent(), 0.8)
                                  : QColor::fromRgbF(1, 1, 1, static_cast<float>(0.08 + 0.10 * amount)),
                         border));
        card.drawPath(inset);
    }
    painter.drawPixmap(rect.topLeft(), chrome);

    const QRectF content = rect.adjusted(10, 12, -10, -12);
    const QRectF icon(content.center().x() - cardIconSide / 2, content.top() + 6, cardIconSide, cardIconSide);
    // The icon callback holds the viewport weakly, so a call after the grid is destroyed does
    // nothing.
    QPointer<QWidget> viewport = this->viewport();
    AppIconView::paintIcon(painter, icon, AppIconView::cachedIcon(app.path, [viewport](const QIcon&) {
                               if (viewport) viewport->update();
                           }));
    if (actions_.isRunning && actions_.isRunning(app)) RunningDot::paint(painter, icon.bottomRight() + QPointF(-2, -2));

    // Names are cut to two lines once per width, and their laid-out lines
    // kept: scrolling repaints every card in view.
    const QFont& font = cardNameFont();
    const double lineSpacing = nameLineSpacing();
    // Room for two lines is kept even for a short name, so the size texts of a row line up.
    const QRectF nameBox(content.left(), icon.bottom() + 8, content.width(), std::ceil(2 * lineSpacing));
    painter.setFont(font);
    painter.setPen(ThemeColors::textPrimary());
    // Cut names are right for one width only, so a new card width, compared in whole pixels, drops
    // them all.
    if (nameWidth_ != static_cast<int>(nameBox.width())) {
        nameWidth_ = static_cast<int>(nameBox.width());
        names_.clear();
    }
    // try_emplace reports whether the path is new; the name is measured and cut only then, and
    // later repaints reuse the result.
    auto [name, fresh] = names_.try_emplace(app.path);
    if (fresh) name->second = elidedToLines(displayText(app.name), font, nameWidth_, 2);
    texts_.draw(painter, nameBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name->second);

    const QRectF sizeBox(content.left(), nameBox.bottom() + 8, content.width(), 14);
    AppSizeText::paint(painter, sizeBox, AppSizeText::shown(app, model_.unmeasurable().contains(app.path)),
                       Qt::AlignHCenter, sizeFont(), ThemeColors::textSecondary(), spinnerPhase_);

    // The Collector checkbox, top-leading, drawn once per look.
    const AppStageCheckbox::State stage = AppStageCheckbox::state(app, actions_);
    const QRectF box = checkboxRect(rect);
    // Two flags make four keys: 2 for ticked plus 1 for enabled. A ticked box that is disabled is
    // 2, an empty one that is enabled is 1.
    QPixmap& boxPixmap = checkboxes_[(stage.checked ? 2 : 0) + (stage.enabled ? 1 : 0)];
    if (boxPixmap.isNull() || boxPixmap.devicePixelRatio() != ratio) {
        boxPixmap = QPixmap((box.size() * ratio).toSize());
        boxPixmap.setDevicePixelRatio(ratio);
        boxPixmap.fill(Qt::transparent);
        QPainter boxPainter(&boxPixmap);
        boxPainter.setRenderHint(QPainter::Antialiasing);
        // Set before any drawing, so that fill, border and tick fade alike when the box is
        // disabled.
        boxPainter.setOpacity(stage.enabled ? 1 : 0.4);
        const QRectF local(QPointF(0, 0), box.size());
        QPainterPath boxShape;
        boxShape.addRoundedRect(local, 3, 3);
        if (stage.checked) {
            boxPainter.fillPath(boxShape, ThemeColors::accent());
            boxPainter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            boxPainter.drawPolyline(QPolygonF{QPointF(3.5, 7.2), QPointF(6, 9.8), QPointF(10.5, 4.2)});
        } else {
            boxPainter.fillPath(boxShape, QColor::fromRgbF(1, 1, 1, 0.06f));
            boxPainter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
            boxPainter.drawPath(boxShape);
        }
    }
    painter.drawPixmap(box.topLeft(), boxPixmap);

    if (!app.canUninstall()) {
        if (lockPixmap_.isNull())
            lockPixmap_ = Symbols::pixmap("lock.fill", 11, ThemeColors::textTertiary(), devicePixelRatioF());
        painter.drawPixmap(lockRect(rect).toRect(), lockPixmap_);
    }
}

// --- clicks and keys ------------------------------------------------------------------

void ApplicationsGrid::clickCard(int index, int clickCount, Qt::KeyboardModifiers modifiers)
{
    if (index < 0 || index >= static_cast<int>(apps_.size())) return;
    setFocus(Qt::MouseFocusReason);
    // A copy, because the calls below reach the model and the actions, and a reference would
    // dangle if they led to setApps.
    const InstalledApp app = apps_[static_cast<std::size_t>(index)];
    if (clickCount == 2) {
        // A double click ignores the modifiers: even with Ctrl held, the app ends up selected
        // alone.
        model_.setSelection({app.path});
        if (actions_.quickLook) actions_.quickLook(app);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        std::set<std::string> selection = model_.selection();
        // Toggles the app: erase returns 0 when the path wasn't selected, and only then is it
        // inserted.
        if (!selection.erase(app.path)) selection.insert(app.path);
        model_.setSelection(std::move(selection));
        return;
    }
    model_.setSelection({app.path});
}

std::vector<InstalledApp> ApplicationsGrid::menuApps(int index) const
{
    if (index < 0 || index >= static_cast<int>(apps_.size())) return {};
    const InstalledApp& app = apps_[static_cast<std::size_t>(index)];
    // A card within the selection stands for all selected apps, any other card for itself alone.
    // An index out of range gives no apps.
    if (model_.selection().contains(app.path)) return model_.selectedApps();
    return {app};
}

void ApplicationsGrid::mousePressEvent(QMouseEvent* event)
{
    // A right press on a selected card keeps the selection, which the menu
    // then acts on; on another card it selects that card alone, so that the
    // cards the menu acts on are the ones highlighted.
    if (event->button() != Qt::LeftButton) {
        if (event->button() == Qt::RightButton)
            if (const std::optional<int> index = cardAtView(event->position())) {
                const std::string path = apps_[static_cast<std::size_t>(*index)].path;
                if (!model_.selection().contains(path)) model_.setSelection({path});
            }
        event->accept();
        return;
    }
    // Only remembers where the press began; selection and ticking wait for the release, since the
    // press may still turn into a drag.
    pressed_ = cardAtView(event->position());
    pressOnEmpty_ = !pressed_;
    pressIsSecondClick_ = false;
    // The release compares this count with the current one to tell whether a drag began in
    // between.
    dragsAtPress_ = drag_->dragCount();
    event->accept();
}

void ApplicationsGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // The second click of a double click acts at once; its release does
    // nothing more.
    const std::optional<int> index = cardAtView(event->position());
    // The press state is cleared here because Qt sends a double click in place of the second press
    // and still sends a release after it. The first click has already been handled as a single
    // click by then.
    pressed_.reset();
    pressOnEmpty_ = false;
    pressIsSecondClick_ = true;
    if (index)
        clickCard(*index, 2, event->modifiers());
    else
        model_.setSelection({});
    event->accept();
}

void ApplicationsGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pressIsSecondClick_) {
        pressIsSecondClick_ = false;
        return;
    }
    // A press that became a drag is no click.
    if (drag_->dragCount() != dragsAtPress_) return;
    const std::optional<int> index = cardAtView(event->position());
    // A click counts only if press and release fall on the same card; sliding off to another card
    // does nothing.
    if (pressed_ && index == pressed_) {
        const InstalledApp app = apps_[static_cast<std::size_t>(*index)];
        // Tested before the card itself, since the box lies inside it: a click on the box leaves
        // the selection alone, even when the box is disabled.
        if (checkboxRect(cardRectInView(*index)).adjusted(-3, -3, 3, 3).contains(event->position())) {
            setFocus(Qt::MouseFocusReason);
            if (AppStageCheckbox::state(app, actions_).enabled && actions_.toggleStage) actions_.toggleStage(app);
            viewport()->update();
        } else {
            clickCard(*index, 1, event->modifiers());
        }
    } else if (pressOnEmpty_ && !index) {
        // Press and release both missed the cards, so the click clears the selection. A release on
        // a card after such a press changes nothing.
        setFocus(Qt::MouseFocusReason);
        model_.setSelection({});
    }
    pressed_.reset();
    pressOnEmpty_ = false;
}

void ApplicationsGrid::mouseMoveEvent(QMouseEvent* event) { setHovered(cardAtView(event->position())); }

void ApplicationsGrid::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    setHovered(std::nullopt);
}

void ApplicationsGrid::setHovered(std::optional<int> index)
{
    if (index == hovered_) return;
    const std::string entered = index && *index < static_cast<int>(apps_.size())
                                    ? apps_[static_cast<std::size_t>(*index)].path
                                    : std::string();
    hovered_ = index;
    // The index can change while the app under the pointer stays the same, after the list has
    // moved; the running fade is then left as it is.
    if (entered == hoveredPath_) return;
    if (!hoveredPath_.empty()) easeHover(hoveredPath_, 0);
    hoveredPath_ = entered;
    if (!entered.empty()) easeHover(entered, 1);
}

double ApplicationsGrid::hoverAmount(int index) const
{
    if (index < 0 || index >= static_cast<int>(apps_.size())) return 0;
    const auto it = hoverAmounts_.find(apps_[static_cast<std::size_t>(index)].path);
    // No entry means not lit, since easeHover erases amounts that reach 0.
    return it == hoverAmounts_.end() ? 0.0 : it->second;
}

void ApplicationsGrid::easeHover(const std::string& path, double target)
{
    // An ease-out of 0.12 s from wherever the card's look is now; a card
    // left before it was fully lit fades back from there.
    const auto current = hoverAmounts_.find(path);
    const double from = current == hoverAmounts_.end() ? 0.0 : current->second;
    if (const auto running = hoverEases_.find(path); running != hoverEases_.end()) {
        // A stopped animation that hasn't reached its end doesn't emit finished, so it has to be
        // removed and deleted here. This keeps one ease per path at most.
        running->second->stop();
        running->second->deleteLater();
        hoverEases_.erase(running);
    }
    QVariantAnimation* ease = Motion::ease(0.12, QEasingCurve::OutCubic, this);
    // Stored and connected before it runs, so that an animation that jumps to its end at once
    // still delivers its value and finds its entry.
    hoverEases_[path] = ease;
    connect(ease, &QVariantAnimation::valueChanged, this, [this, path](const QVariant& value) {
        const double amount = value.toDouble();
        // Erasing at 0 keeps the map down to cards that are lit or fading, also after their apps
        // have left the list.
        if (amount <= 0)
            hoverAmounts_.erase(path);
        else
            hoverAmounts_[path] = amount;
        updateCard(path);
    });
    connect(ease, &QVariantAnimation::finished, this, [this, path, ease] {
        const auto it = hoverEases_.find(path);
        // The entry is removed only if it still belongs to this animation; a newer ease for the
        // same path must stay.
        if (it != hoverEases_.end() && it->second == ease) hoverEases_.erase(it);
        ease->deleteLater();
    });
    Motion::run(ease, from, target);
    // Under Reduce Motion it has jumped to its end already.
    if (ease->state() != QAbstractAnimation::Running) {
        // The finished handler may have done the same already. That does no harm: erasing a
        // missing key does nothing, and deleteLater can be called twice and deletes only once
        // control is back in the event loop.
        hoverEases_.erase(path);
        ease->deleteLater();
    }
}

void ApplicationsGrid::updateCard(const std::string& path)
{
    // Only cards in view are searched; for one scrolled away there is nothing to repaint, as its
    // amount is read when it next appears.
    const auto [first, last] = cardsInView();
    for (int i = first; i < last; ++i)
        if (apps_[static_cast<std::size_t>(i)].path == path) {
            viewport()->update(cardRectInView(i).toAlignedRect().adjusted(-2, -2, 2, 2));
            return;
        }
}

void ApplicationsGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint point = viewport()->mapFrom(this, event->pos());
    const std::optional<int> index = cardAtView(point);
    // Between the cards and below them no menu opens.
    if (!index) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("apps.menu"));
    // After a right press the selection already includes this card, so menuApps returns the
    // highlighted ones.
    ApplicationContextMenu::populate(menu, menuApps(*index), actions_);
    if (menuHook_)
        menuHook_(menu);
    else
        menu.exec(event->globalPos());
    event->accept();
}

void ApplicationsGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const std::vector<InstalledApp> selected = model_.selectedApps();
        if (selected.empty()) {
            // Left unhandled with nothing selected, so that a parent widget can still use the
            // space key.
            event->ignore();
            return;
        }
        // With several apps selected, only the first one the model lists is shown.
        if (actions_.quickLook) actions_.quickLook(selected.front());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        // The cards shown only: a hidden app leaves the selection.
        std::set<std::string> all;
        for (const InstalledApp& app : apps_) all.insert(app.path);
        model_.setSelection(std::move(all));
        event->accept();
        return;
    }
    event->ignore();
}

bool ApplicationsGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<int> index = cardAtView(help->pos());
        // Off the cards a tip still showing from before is hidden, and the event counts as
        // handled.
        if (!index) {
            QToolTip::hideText();
            return true;
        }
        const InstalledApp& app = apps_[static_cast<std::size_t>(*index)];
        const QRectF card = cardRectInView(*index);
        // The path is the tip for the card as a whole; the lock, tested first, and then the
        // checkbox replace it with their own text. The lock's area is widened by 4 on each side
        // because the symbol is only 11 wide.
        QString tip = displayText(app.path);
        if (!app.canUninstall() && lockRect(card).adjusted(-4, -4, 4, 4).contains(help->pos()))
            tip = QString::fromStdString(app.removalBlockReason().value_or(std::string()));
        else if (checkboxRect(card).adjusted(-3, -3, 3, 3).contains(help->pos()))
            tip = AppStageCheckbox::state(app, actions_).help;
        QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    // Everything else goes to the base class, which passes the viewport's paint and mouse events
    // on to the handlers above.
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace brackwyn

#include "moc_ApplicationsGrid.cpp"
