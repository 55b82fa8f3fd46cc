/*
 * Builds the toolbar's items once, then keeps them in step with the explorer model. Clicks on
 * Filters and the launcher only set a flag in the model, and the model's change signals lead back
 * to refresh() or presentPopover(), which bring the widgets up to date. The pane buttons take one
 * more step: with pane wishes set, both their state and their presses go through those two
 * functions, otherwise through the model's visibility flags. The two button classes at the end
 * measure and paint themselves, and their size hint, symbol, title and badge positions all rest on
 * the same few measures, so these have to change together.
 */
#include "ui/window/ExplorerToolbar.h"

#include "collector/CollectorViewModel.h"
#include "config/Formatting.h"
#include "explorer/ExplorerViewModel.h"
#include "ui/apps/ApplicationsFiltersPopoverView.h"
#include "screens/apps/ApplicationsViewModel.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/AnchoredPopover.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/window/SearchFiltersPopoverView.h"
#include "ui/kit/Shortcuts.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <utility>

namespace brackwyn {

namespace {

// Shared by the toolbar's icon size, the pixmap setSymbol() renders and the room setBadge()
// reckons with, so the three stay in step.
constexpr int symbolSize = 16;

// One of these stands on either side of the launcher. Both expand alike and share the free width,
// which is what keeps the launcher in the middle of the gap.
QWidget* expandingSpacer(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

}  // namespace

// All the items are created before anything is connected, because refresh() uses every button
// without a null check and the button pointers have no default value. The two calls at the end
// fetch the state the model already has, since its signals tell only of later changes.
ExplorerToolbar::ExplorerToolbar(ExplorerViewModel& explorer, std::int64_t collectorCount, QWidget* parent)
    : QToolBar(parent), explorer_(explorer), collectorCount_(collectorCount)
{
    setObjectName(QStringLiteral("toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(symbolSize, symbolSize));
    // Unlike NoContextMenu, this does not pass a right click on to the parent, where a main window
    // would offer its own menu for hiding toolbars.
    setContextMenuPolicy(Qt::PreventContextMenu);

    // 1: the sidebar toggle, its symbol only.
    sidebar_ = new ToolbarSymbolButton(QStringLiteral("Sidebar"), "sidebar.leading", Qt::ToolButtonIconOnly, this);
    sidebar_->setObjectName(QStringLiteral("toolbar.sidebar"));
    addWidget(sidebar_);

    // 2: the title.
    title_ = new QWidget(this);
    title_->setObjectName(QStringLiteral("toolbar.title"));
    auto* titleRow = new QHBoxLayout(title_);
    titleRow->setContentsMargins(8, 0, 0, 0);
    titleRow->setSpacing(8);
    auto* mark = new QLabel(title_);
    mark->setPixmap(QIcon(QStringLiteral(":/brand/BrandMark.svg")).pixmap(QSize(22, 22), devicePixelRatioF()));
    mark->setFixedSize(22, 22);
    mark->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(mark);
    titleRow->addWidget(plainLabel(QStringLiteral("Brackwyn"), textFont(15, QFont::DemiBold), ThemeColors::textPrimary(), title_));
    // One element for assistive technology: the mark says nothing more.
    title_->setAccessibleName(QStringLiteral("Brackwyn"));
    addWidget(title_);

    // 3: the launcher, centred between the leading and trailing items.
    addWidget(expandingSpacer(this));
    launcher_ = new FinderLauncherButton(this);
    addWidget(launcher_);
    addWidget(expandingSpacer(this));

    // 4: Filters, Collector, Inspector.
    filters_ = new ToolbarSymbolButton(QStringLiteral("Filters"), "line.3.horizontal.decrease.circle",
                                       Qt::ToolButtonTextBesideIcon, this);
    filters_->setObjectName(QStringLiteral("toolbar.filters"));
    addWidget(filters_);
    collector_ = new ToolbarSymbolButton(QStringLiteral("Collector"), "archivebox", Qt::ToolButtonTextBesideIcon, this);
    collector_->setObjectName(QStringLiteral("toolbar.collector"));
    collector_->setToolTip(collectorHelp(false));
    addWidget(collector_);
    inspector_ = new ToolbarSymbolButton(QStringLiteral("Inspector"), "sidebar.trailing", Qt::ToolButtonTextBesideIcon, this);
    inspector_->setObjectName(QStringLiteral("toolbar.inspector"));
    addWidget(inspector_);

    // The pane buttons are checked while the person wants their pane, also
    // while it has given way to the canvas for room: a press closes the
    // wish rather than asking again for a pane that is already wanted.
    for (ToolbarSymbolButton* pane : {sidebar_, collector_, inspector_}) {
        pane->setCheckable(true);
        Accessibility::setButtonRole(pane, QAccessible::Button);
    }
    connect(sidebar_, &QToolButton::clicked, this, [this] { togglePane(PaneSide::sidebar); });
    connect(launcher_, &QAbstractButton::clicked, this, [this] { explorer_.setIsFinderPresented(true); });
    // The click changes only the flag. The popover itself opens or closes in presentPopover(), so
    // any other code that sets the flag gets the same result.
    connect(filters_, &QToolButton::clicked, this,
            [this] { explorer_.setIsFilterPopoverPresented(!explorer_.isFilterPopoverPresented()); });
    connect(collector_, &QToolButton::clicked, this, [this] { togglePane(PaneSide::collector); });
    connect(inspector_, &QToolButton::clicked, this, [this] { togglePane(PaneSide::inspector); });

    // The destination is among these because the Filters button's help text and symbol depend on
    // it as well as on the filters.
    for (auto signal : {&ExplorerViewModel::isSidebarVisibleChanged, &ExplorerViewModel::isInspectorVisibleChanged,
                        &ExplorerViewModel::isCollectorVisibleChanged, &ExplorerViewModel::destinationChanged})
        connect(&explorer_, signal, this, &ExplorerToolbar::refresh);
    // A filter may change from the open popover or from elsewhere. Either way the new value
    // reaches the popover from the model, so the two show the same filters.
    for (auto signal : {&ExplorerViewModel::activeLensChanged, &ExplorerViewModel::filterMinimumSizeGBChanged,
                        &ExplorerViewModel::filterDormantOnlyChanged, &ExplorerViewModel::filterSafeOnlyChanged})
        connect(&explorer_, signal, this, [this] {
            refresh();
            showValuesInPopover();
        });
    connect(&explorer_, &ExplorerViewModel::isFilterPopoverPresentedChanged, this,
            [this] { presentPopover(explorer_.isFilterPopoverPresented()); });
    refresh();
    // Opens the popover at once if the flag was already set when the toolbar was built.
    presentPopover(explorer_.isFilterPopoverPresented());
}

// Null is allowed and leaves the toolbar without an Applications model. The old model's
// connections go first, so a replaced model no longer triggers refresh(), and setting the same
// model twice does not connect it twice. As apps_ is a QPointer, it turns null by itself if the
// model is destroyed.
void ExplorerToolbar::setApplications(ApplicationsViewModel* apps)
{
    if (apps_) disconnect(apps_, nullptr, this, nullptr);
    apps_ = apps;
    if (apps_)
        for (auto signal : {&ApplicationsViewModel::minimumSizeGBChanged,
                            &ApplicationsViewModel::notOpenedRecentlyOnlyChanged})
            connect(apps_, signal, this, &ExplorerToolbar::refresh);
    refresh();
}

void ExplorerToolbar::setCollectorCount(std::int64_t count)
{
    if (count == collectorCount_) return;
    collectorCount_ = count;
    refresh();
}

// Following another collector replaces the one before: its connection is cut first, and on the
// first call the empty connection makes that a no-op. The lambda uses the captured reference only
// when the collector emits, and Qt drops the connection when the collector is destroyed. The count
// is also set directly, as the signal reports only later changes.
void ExplorerToolbar::followCollector(const CollectorViewModel& collector)
{
    disconnect(collectorConnection_);
    collectorConnection_ = connect(&collector, &CollectorViewModel::stagedItemsChanged, this,
                                   [this, &collector] { setCollectorCount(collector.count()); });
    setCollectorCount(collector.count());
}

// One filter away from its neutral value is enough. With lens all, minimum size 0 and both
// switches off the result is false; a minimum size of 5 alone makes it true.
bool ExplorerToolbar::filtersActive(const ExplorerViewModel& explorer, const ApplicationsViewModel* apps)
{
    // There the application filters decide, whatever the explorer's lens.
    if (explorer.destination() == SidebarDestination::applications) return apps && apps->hasActiveFilters();
    return explorer.activeLens() != SmartLens::all || explorer.filterMinimumSizeGB() > 0 ||
           explorer.filterDormantOnly() || explorer.filterSafeOnly();
}

// The text names what a press will do, not the present state, so a visible sidebar reads "Hide
// Sidebar". The Inspector and Collector texts follow the same rule.
QString ExplorerToolbar::sidebarHelp(bool isSidebarVisible)
{
    return Shortcuts::withKey(isSidebarVisible ? QStringLiteral("Hide Sidebar") : QStringLiteral("Show Sidebar"),
                              Shortcuts::toggleSidebar());
}

QString ExplorerToolbar::inspectorHelp(bool isInspectorVisible)
{
    return Shortcuts::withKey(isInspectorVisible ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"),
                              Shortcuts::toggleInspector());
}

QString ExplorerToolbar::filtersHelp(SidebarDestination destination)
{
    return destination == SidebarDestination::applications ? QStringLiteral("Filter apps by size and recent use")
                                                           : QStringLiteral("Search filters and smart lenses");
}

QString ExplorerToolbar::collectorHelp(bool isCollectorVisible)
{
    return Shortcuts::withKey(isCollectorVisible ? QStringLiteral("Hide Collector") : QStringLiteral("Show Collector"),
                              Shortcuts::toggleCollector()) +
           QString::fromUtf8(" \u2014 or drop items here to stage them");
}

// Counts below 1 give the bare title, the same counts for which badgeText() draws no badge. A
// count of 1 gives "Collector, 1 item".
QString ExplorerToolbar::collectorName(std::int64_t count)
{
    if (count < 1) return QStringLiteral("Collector");
    return QStringLiteral("Collector, ") + QString::fromStdString(CountFormat::format(count)) +
           (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString ExplorerToolbar::launcherKeyText() { return Shortcuts::text(Shortcuts::findInWindow()); }

QString ExplorerToolbar::launcherHelp()
{
    return Shortcuts::withKey(QStringLiteral("Search your whole computer"), Shortcuts::findInWindow());
}

// Sets the model's flag directly, without asking the pane wishes. togglePane() falls back on it
// when no toggle function is set.
void setPaneShown(ExplorerViewModel& explorer, PaneSide side, bool shown)
{
    switch (side) {
    case PaneSide::sidebar: explorer.setIsSidebarVisible(shown); break;
    case PaneSide::inspector: explorer.setIsInspectorVisible(shown); break;
    case PaneSide::collector: explorer.setIsCollectorVisible(shown); break;
    }
}

// The two functions are tested separately where they are used, so they belong together: with only
// toggle set, the buttons would still show the model's flags while a press went to the wishes.
void ExplorerToolbar::setPaneWishes(PaneWishes wishes)
{
    wishes_ = std::move(wishes);
    refresh();
}

// The fallback values are positional, in the order sidebar, inspector, collector. A swapped pair
// would still compile and make two buttons show each other's state.
PaneVisibility ExplorerToolbar::wantedPanes() const
{
    if (wishes_.wanted) return wishes_.wanted();
    return {explorer_.isSidebarVisible(), explorer_.isInspectorVisible(), explorer_.isCollectorVisible()};
}

// Without a toggle function the new state is the opposite of wantedPanes(), not of the button's
// checked state, which Qt has already flipped by the time clicked() arrives.
void ExplorerToolbar::togglePane(PaneSide side)
{
    if (wishes_.toggle)
        wishes_.toggle(side);
    else
        setPaneShown(explorer_, side, !pane(wantedPanes(), side));
    // A press on a wish the window keeps as it was leaves the button as
    // Qt's click toggled it otherwise.
    refresh();
}

// Works out every changing part of the buttons afresh, so callers need not say what changed and
// may call it at any time once the buttons exist. Repeated calls cost little, as setSymbol() and
// setBadge() return early on an unchanged value.
void ExplorerToolbar::refresh()
{
    const PaneVisibility wanted = wantedPanes();
    sidebar_->setToolTip(sidebarHelp(wanted.sidebar));
    inspector_->setToolTip(inspectorHelp(wanted.inspector));
    collector_->setToolTip(collectorHelp(wanted.collector));
    collector_->setAccessibleName(collectorName(collectorCount_));
    // setChecked() can emit toggled() but not clicked(), and the presses are connected to
    // clicked(), so these calls do not come back through togglePane().
    sidebar_->setChecked(wanted.sidebar);
    collector_->setChecked(wanted.collector);
    inspector_->setChecked(wanted.inspector);
    filters_->setToolTip(filtersHelp(explorer_.destination()));
    filters_->setSymbol(filtersActive(explorer_, apps_) ? "line.3.horizontal.decrease.circle.fill"
                                                 : "line.3.horizontal.decrease.circle");
    collector_->setSymbol(collectorCount_ > 0 ? "archivebox.fill" : "archivebox");
    collector_->setBadge(collectorCount_);
}

// The content pointer is null while no popover is open and also while the Applications one is, so
// a change of the explorer's filters then has nothing to update.
void ExplorerToolbar::showValuesInPopover()
{
    if (!popoverContent_) return;
    popoverContent_->setValues({explorer_.activeLens(), explorer_.filterMinimumSizeGB(), explorer_.filterDormantOnly(),
                                explorer_.filterSafeOnly()});
}

// Brings the popover in line with the flag. The destination is read once, at opening, and decides
// which content is built.
void ExplorerToolbar::presentPopover(bool presented)
{
    if (!presented) {
        if (popover_) popover_->close();
        return;
    }
    // A second request while one is open must not build another, which would overwrite the
    // pointers to the first.
    if (popover_) return;
    if (explorer_.destination() == SidebarDestination::applications) {
        // Without the Applications model there is nothing to filter.
        if (!apps_) return;
        // The content pointer is cleared before the model is told, because changing the flag can
        // emit signals that run this class's code again, and that code must not find a view that
        // is going away.
        auto* popover = new AnchoredPopover(filters_, [this] {
            appsPopoverContent_ = nullptr;
            explorer_.setIsFilterPopoverPresented(false);
        });
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(0, 0, 0, 0);
        // This view gets the model itself, so no connections are made for it here. The search view
        // below gets plain values and reports each choice by a signal.
        appsPopoverContent_ = new ApplicationsFiltersPopoverView(*apps_, popover);
        layout->addWidget(appsPopoverContent_);
        popover_ = popover;
        popover->showBelowAnchor();
        return;
    }

    auto* popover = new AnchoredPopover(filters_, [this] {
        popoverContent_ = nullptr;
        explorer_.setIsFilterPopoverPresented(false);
    });
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts with default values that showValuesInPopover() replaces at once. That call works
    // through popoverContent_, so the pointer has to be set before it.
    popoverContent_ = new SearchFiltersPopoverView({}, popover);
    showValuesInPopover();
    layout->addWidget(popoverContent_);
    // Connected after the first fill, so filling in the model's values cannot be taken for a
    // choice and written back.
    connect(popoverContent_, &SearchFiltersPopoverView::lensChosen, this,
            [this](SmartLens lens) { explorer_.setActiveLens(lens); });
    connect(popoverContent_, &SearchFiltersPopoverView::minimumSizeGBChosen, this,
            [this](double size) { explorer_.setFilterMinimumSizeGB(size); });
    connect(popoverContent_, &SearchFiltersPopoverView::dormantOnlyChosen, this,
            [this](bool on) { explorer_.setFilterDormantOnly(on); });
    connect(popoverContent_, &SearchFiltersPopoverView::safeOnlyChosen, this,
            [this](bool on) { explorer_.setFilterSafeOnly(on); });
    // Set before the popover is shown, so that a request arriving meanwhile finds it open and
    // stops at the check above.
    popover_ = popover;
    popover->showBelowAnchor();
}

// --- ToolbarSymbolButton ---------------------------------------------------------------

ToolbarSymbolButton::ToolbarSymbolButton(const QString& title, std::string symbol, Qt::ToolButtonStyle style,
                                         QWidget* parent)
    : QToolButton(parent)
{
    // Each of the toolbar's buttons is a Tab stop of its own: they do
    // different things (show a pane, open the filters), unlike a row of
    // one kind.
    setText(title);
    setAccessibleName(title);
    setToolButtonStyle(style);
    setAutoRaise(true);
    // Focus comes by Tab only: a mouse press leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSymbol(std::move(symbol));
}

// The text plus 4 pixels at each end, but at least 14, the badge's height, so that a short count
// is a circle. Text 6 pixels wide gives 14, text 20 wide gives 28. The font must be the one
// paintEvent() uses for the count.
int ToolbarSymbolButton::badgeWidth(std::int64_t count)
{
    const QString text = badgeText(count);
    if (text.isEmpty()) return 0;
    return std::max(14, QFontMetrics(textFont(10, QFont::DemiBold)).horizontalAdvance(text) + 8);
}

void ToolbarSymbolButton::setSymbol(std::string symbol)
{
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    setIcon(QIcon(Symbols::pixmap(symbol_, symbolSize, ThemeColors::textPrimary(), devicePixelRatioF())));
}

void ToolbarSymbolButton::setBadge(std::int64_t count)
{
    if (count == badge_) return;
    badge_ = count;
    if (toolButtonStyle() != Qt::ToolButtonIconOnly) {
        // The capsule ends a pixel inside the symbol's right edge, where the
        // title begins; a count wider than the room left of that moves the
        // symbol and the title along.
        const int room = textPadding.left() + 2 + symbolSize - 2;
        // The room is 6 + 2 + 16 - 2 = 22 pixels. A badge 30 wide needs 8 more: the symbol then
        // starts at 16 instead of 8, and the badge covers pixels 1 to 30. When the count shrinks
        // or goes, the extra falls back to 0.
        const int extra = std::max(0, badgeWidth(count) - room);
        if (extra != extraLeft_) {
            extraLeft_ = extra;
            // Makes the layout ask for sizeHint() again, which includes the extra room through
            // leadingRoom(). It is skipped while the width stays the same, and the repaint below
            // is then enough.
            updateGeometry();
        }
    }
    update();
}

QString ToolbarSymbolButton::badgeText(std::int64_t count)
{
    return count > 0 ? QString::number(count) : QString();
}

// The width adds up the same parts symbolRect() and titleRect() lay out. With a 16 pixel icon, no
// extra room and a title 50 wide it is 6 + 16 + 4 + 50 + 6 = 82; titleRect() then starts at 26 and
// has 82 - 6 - 26 = 50 left, just enough for the title. The height is never less than the style's
// own hint.
QSize ToolbarSymbolButton::sizeHint() const
{
    const QSize usual = QToolButton::sizeHint();
    if (toolButtonStyle() == Qt::ToolButtonIconOnly) return usual;
    // The symbol in a cell 4 pixels wider than itself, the title right
    // after it, the padding around both.
    const QFontMetrics metrics(font());
    const int width = leadingRoom() + iconSize().width() + 4 + metrics.horizontalAdvance(text()) + textPadding.right();
    const int height = std::max(iconSize().height(), metrics.height()) + textPadding.top() + textPadding.bottom() + 4;
    return {width, std::max(height, usual.height())};
}

// The single source for the symbol's place: titleRect(), badgeRect() and paintEvent() all start
// from it, so moving it here moves the title and the badge along.
QRect ToolbarSymbolButton::symbolRect() const
{
    // Alone, in the middle; beside the title, after the leading room, in a
    // cell 4 pixels wider than itself.
    const QSize side = iconSize();
    if (toolButtonStyle() == Qt::ToolButtonIconOnly)
        return QRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side);
    return QRect(QPoint(leadingRoom() + 2, (height() - side.height()) / 2), side);
}

QRect ToolbarSymbolButton::titleRect() const
{
    if (toolButtonStyle() == Qt::ToolButtonIconOnly) return {};
    // QRect::right() is the last pixel inside the rectangle, so 1 leads just past the symbol and 2
    // more cover the rest of its cell. A 16 pixel symbol at 8 ends at 23, and the title starts at
    // 26.
    const int left = symbolRect().right() + 1 + 2;
    return QRect(left, 0, std::max(0, width() - textPadding.right() - left), height());
}

QRect ToolbarSymbolButton::badgeRect() const
{
    const QString text = badgeText(badge_);
    if (text.isEmpty()) return {};
    // On the symbol's top right corner, as a count sits on what it counts,
    // never past the button's edges; beside a title, which begins right
    // after the symbol, it ends a pixel inside the symbol.
    const int height = 14;
    const int width = badgeWidth(badge_);
    const QRect symbol = symbolRect();
    const int right = toolButtonStyle() == Qt::ToolButtonIconOnly ? symbol.right() + 4 : symbol.right() - 1;
    // As right is the badge's last pixel, its left edge is right + 1 - width. The badge is centred
    // on the symbol's top edge, but kept a pixel below the button's: with the symbol's top at 4, 4
    // - 7 gives -3, so 1 is used.
    QRect capsule(right + 1 - width, std::max(1, symbol.top() - height / 2), width, height);
    if (capsule.left() < 1) capsule.moveLeft(1);
    // Keeps one pixel free on the right. It comes after the left limit, so the right edge wins if
    // a badge is too wide for both.
    if (capsule.right() > this->width() - 2) capsule.moveRight(this->width() - 2);
    return capsule;
}

// An icon-only button leaves its drawing to Qt, while a titled one draws its own label. The badge
// comes last in both cases, so it lies over the symbol. The first painter is confined to its
// branch because it must have ended before the second one starts on the same widget.
void ToolbarSymbolButton::paintEvent(QPaintEvent* event)
{
    if (toolButtonStyle() == Qt::ToolButtonIconOnly) {
        QToolButton::paintEvent(event);
    } else {
        // The style draws the button (its hover and checked looks, the
        // focus ring) without a label; the symbol and the title go where
        // symbolRect() and titleRect() say.
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // With text or icon left in the option, the style would draw a second label in its own
        // place.
        option.text.clear();
        option.icon = QIcon();
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        icon().paint(&painter, symbolRect(), Qt::AlignCenter, mode);
        painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    const QString text = badgeText(badge_);
    if (text.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(textFont(10, QFont::DemiBold));
    const QRectF capsule(badgeRect());
    const double height = capsule.height();
    p.setPen(Qt::NoPen);
    p.setBrush(ThemeColors::red());
    p.drawRoundedRect(capsule, height / 2.0, height / 2.0);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, text);
}

// --- FinderLauncherButton -----------------------------------------------------------------

FinderLauncherButton::FinderLauncherButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("finder.launcher"));
    setText(QString::fromUtf8("Search files and folders\u2026"));
    setAccessibleName(QStringLiteral("Search files and folders"));
    setToolTip(ExplorerToolbar::launcherHelp());
    // Exactly this size, whatever room the toolbar has.
    setFixedSize(440, 30);
    // Has Qt repaint the button as the pointer enters or leaves. Which border is drawn depends on
    // hovered_, kept by the two event handlers below.
    setAttribute(Qt::WA_Hover);
}

QColor FinderLauncherButton::borderColor() const
{
    return hovered_ ? ThemeColors::withOpacity(ThemeColors::accent(), 0.6) : ThemeColors::cardBorder();
}

void FinderLauncherButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void FinderLauncherButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// QAbstractButton has no look of its own, so everything is drawn here. The symbol is placed from
// the left and the key cap from the right, and the text gets what remains, so the cap has to be
// measured before the text is drawn.
void FinderLauncherButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Until the search overlay is there, the field is drawn dimmed.
    if (!isEnabled()) p.setOpacity(0.55);
    // The half pixel inset puts the 1 pixel border on whole pixels and inside the widget; on the
    // bare edge, half of it would be cut off.
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(ThemeColors::windowBackground());
    p.drawRoundedRect(field, 8, 8);

    // Symbol, text and key cap, 11 points in from each side, 8 apart.
    constexpr int glyph = 13;
    int x = 11;
    p.drawPixmap(QPointF(x, (height() - glyph) / 2.0),
                 Symbols::pixmap("magnifyingglass", glyph, ThemeColors::accentLight(), devicePixelRatioF()));
    x += glyph + 8;

    const QFont capFont = textFont(10, QFont::Medium);
    const QString cap = ExplorerToolbar::launcherKeyText();
    const QFontMetrics capMetrics(capFont);
    // The cap is as wide as its text plus 5 pixels on each side. In a 440 wide field, text 30 wide
    // makes a cap of 40 that starts at 440 - 11 - 40 = 389.
    const QRectF capRect(width() - 11 - (capMetrics.horizontalAdvance(cap) + 10), (height() - capMetrics.height() - 4) / 2.0,
                         capMetrics.horizontalAdvance(cap) + 10, capMetrics.height() + 4);
    p.setPen(QPen(ThemeColors::cardBorder(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(capFont);
    p.setPen(ThemeColors::textTertiary());
    p.drawText(capRect, Qt::AlignCenter, cap);

    p.setFont(textFont(13));
    p.setPen(ThemeColors::textSecondary());
    // The text starts at 11 + 13 + 8 = 32 and stops 8 before the cap. With the cap at 389 that
    // leaves 389 - 8 - 32 = 349 pixels.
    p.drawText(QRectF(x, 0, capRect.left() - 8 - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    // Ends the dimming, so that it does not carry over to the focus ring, which is drawn last and
    // on top.
    p.setOpacity(1);
    if (hasFocus()) FocusRing::paint(p, QRectF(rect()), 8);
}

}  // namespace brackwyn

#include "moc_ExplorerToolbar.cpp"
