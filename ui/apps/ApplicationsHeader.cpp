/*
 * Builds the header of the Applications screen and turns its clicks and typing into calls on
 * ApplicationsViewModel. The widgets hold no state of their own that matters: each handler writes
 * to the model, and refresh() copies filter, scope, sort, layout and phase back into the controls.
 * Nothing here listens to the model, so refresh() has to be called after it changes. Every refresh
 * ends in arrange(), which also runs on resize, show and style or font changes and picks one of
 * three arrangements from widths that controlsWidths() measures and caches under widthsKey_.
 */
#include "ui/apps/ApplicationsHeader.h"

#include "config/Formatting.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <algorithm>

namespace brackwyn {

namespace {

// The filter field's frame: 220 wide, down to 150 when the row is short of
// room (never wider than 260).
constexpr int fieldMinimumWidth = 150;
// The width at which controlsWidths() measures the row, and the most arrange() gives the field.
// The field can therefore give up at most 220 - 150 = 70.
constexpr int fieldIdealWidth = 220;

// The icon holds one pixmap, drawn for the widget's pixel ratio and the text colour at the time of
// the call.
QIcon symbolIcon(std::string_view symbol, const QWidget* widget, int size = 14)
{
    return QIcon(Symbols::pixmap(symbol, size, ThemeColors::textPrimary(), widget->devicePixelRatioF()));
}

// The title is not drawn, because the style is icon only; it serves as the button's text and
// accessible name, while the help becomes the tooltip.
QToolButton* iconButton(std::string_view symbol, const QString& title, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol, parent));
    button->setText(title);
    button->setAccessibleName(title);
    button->setToolTip(help);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}


}  // namespace

QString ApplicationsHeader::title(SortKey key)
{
    switch (key) {
    case SortKey::size: return QStringLiteral("Size");
    case SortKey::name: return QStringLiteral("Name");
    case SortKey::lastOpened: return QStringLiteral("Last Opened");
    }
    // Reached only for a value that is none of the cases above; the menu then shows an empty
    // title.
    return {};
}

// Ties each key to one fixed flag, so picking a key in the Sort menu also sets its flag.
// currentSortKey() uses the same table in reverse, which keeps the menu's check mark and the order
// it sets in step.
AppSortComparator ApplicationsHeader::comparator(SortKey key)
{
    using Key = AppSortComparator::Key;
    switch (key) {
    case SortKey::size: return {Key::size, false};
    case SortKey::name: return {Key::name, true};
    case SortKey::lastOpened: return {Key::lastOpened, false};
    }
    return {Key::size, false};
}

// Finds the menu entry for the model's sort order. Only the first comparator counts, and only its
// key: an order by name with either flag checks "Name". An empty order, or a key the menu doesn't
// offer, falls back to size.
ApplicationsHeader::SortKey ApplicationsHeader::currentSortKey(const std::vector<AppSortComparator>& sortOrder)
{
    if (sortOrder.empty()) return SortKey::size;
    for (const SortKey key : allSortKeys)
        if (comparator(key).key == sortOrder.front().key) return key;
    return SortKey::size;
}

QString ApplicationsHeader::summaryText(const ApplicationsViewModel& model)
{
    // The list is read only while a filter is active, so without one an empty list is passed and
    // visibleApps() is not called.
    return summaryText(model, model.hasActiveFilters() ? model.visibleApps() : std::vector<InstalledApp>{});
}

QString ApplicationsHeader::summaryText(const ApplicationsViewModel& model, const std::vector<InstalledApp>& visible)
{
    // Every phase other than loaded shows this text, so no count or size appears before the list
    // is complete.
    if (model.phase() != ApplicationsPhase::loaded) return QString::fromUtf8("Finding apps\u2026");
    const std::size_t count = model.apps().size();
    const QString countText = count == 1 ? QStringLiteral("1 app") : QStringLiteral("%1 apps").arg(count);
    QString text;
    std::int64_t total = 0;
    if (model.hasActiveFilters()) {
        // With 3 of 12 apps visible this gives "3 of 12 apps shown"; with a single app in the
        // model that is filtered out, "0 of 1 app shown". The singular follows the full count, and
        // the size after it covers the visible apps alone.
        text = QStringLiteral("%1 of %2 shown").arg(visible.size()).arg(countText);
        total = InstalledApp::totalSize(visible);
    } else {
        text = countText;
        total = model.totalAppSize();
    }
    text += QString::fromUtf8(" \u00B7 ") + QString::fromStdString(ByteFormatter::format(total));
    // The total still lacks sizes not measured yet, so it is marked as provisional.
    if (model.isMeasuring()) text += QStringLiteral(" so far");
    return text;
}

ApplicationsHeader::ApplicationsHeader(ApplicationsViewModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("apps.header"));
    // Takes the width it is given, however narrow: it rearranges itself
    // for it rather than hold the column to its natural width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(this);
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    outer->setContentsMargins(20, 16, 20, 12);
    outer->setSpacing(0);
    blocks_ = new QBoxLayout(QBoxLayout::LeftToRight);
    blocks_->setSpacing(12);
    outer->addLayout(blocks_);

    // The title block never truncates: the arrangement gives way instead.
    titleBlock_ = new QWidget(this);
    auto* titles = new QVBoxLayout(titleBlock_);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    QLabel* heading = plainLabel(QStringLiteral("Applications"), textFont(TextStyle::title2, QFont::DemiBold),
                                 ThemeColors::textPrimary(), titleBlock_);
    heading->setObjectName(QStringLiteral("apps.title"));
    titles->addWidget(heading);
    summary_ = plainLabel({}, monospacedFont(textFont(TextStyle::callout)), ThemeColors::textSecondary(), titleBlock_);
    summary_->setObjectName(QStringLiteral("apps.summary"));
    titles->addWidget(summary_);
    // Fixed in both directions, the block stays at its size hint, which is the width arrange()
    // counts for it.
    titleBlock_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    blocks_->addWidget(titleBlock_);
    // Takes up the spare width between title and controls, which puts the controls at the right
    // edge when the two are side by side.
    blocks_->addStretch(1);

    controls_ = new QWidget(this);
    auto* row = new QHBoxLayout(controls_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // White at 6 % in a rounded rectangle of radius 7 with a border of white
    // at 12 %.
    auto* frame = new RoundedPanel(ThemeColors::withOpacity(Qt::white, 0.06), ThemeColors::withOpacity(Qt::white, 0.12), 7,
                                   controls_);
    frame->setFixedHeight(26);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fieldFrame_ = frame;
    auto* fieldRow = new QHBoxLayout(frame);
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->setSpacing(6);
    auto* magnifier = new QLabel(frame);
    magnifier->setPixmap(Symbols::pixmap("magnifyingglass", 12, ThemeColors::textSecondary(), devicePixelRatioF()));
    fieldRow->addWidget(magnifier);
    field_ = new QLineEdit(frame);
    field_->setObjectName(QStringLiteral("apps.filter"));
    field_->setPlaceholderText(QString::fromUtf8("Search apps\u2026"));
    field_->setAccessibleName(QStringLiteral("Search apps"));
    // Drawn without a frame of its own: the rounded panel shows the focus.
    FocusRing::drawAround(frame, field_, 7);
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    field_->setMinimumWidth(60);
    // Sends the field's events through eventFilter() first, which tracks the focus for the model
    // and handles Escape.
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1);
    clear_ = new QToolButton(frame);
    clear_->setObjectName(QStringLiteral("apps.filter.clear"));
    clear_->setIcon(
        QIcon(Symbols::pixmap("xmark.circle.fill", 12, ThemeColors::textSecondary(), devicePixelRatioF())));
    clear_->setAutoRaise(true);
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    // A click on the clear button leaves the focus in the field, so no FocusOut reaches
    // eventFilter() and the user can go on typing.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->hide();
    fieldRow->addWidget(clear_);
    frame->setFixedWidth(fieldIdealWidth);
    row->addWidget(frame);

    scope_ = new QToolButton(controls_);
    scope_->setObjectName(QStringLiteral("apps.scope"));
    scope_->setIcon(symbolIcon("line.3.horizontal.decrease.circle", this));
    scope_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    scope_->setPopupMode(QToolButton::InstantPopup);
    scope_->setToolTip(QStringLiteral("Choose which apps to show"));
    scope_->setAutoRaise(true);
    scope_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The button doesn't take ownership of a menu given to setMenu(); the parent passed here is
    // what deletes it.
    scope_->setMenu(new QMenu(scope_));
    row->addWidget(scope_);

    sort_ = new QToolButton(controls_);
    sort_->setObjectName(QStringLiteral("apps.sort"));
    sort_->setIcon(symbolIcon("arrow.up.arrow.down", this));
    sort_->setText(QStringLiteral("Sort"));
    sort_->setAccessibleName(QStringLiteral("Sort"));
    sort_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sort_->setPopupMode(QToolButton::InstantPopup);
    sort_->setToolTip(QStringLiteral("Sort apps"));
    sort_->setAutoRaise(true);
    sort_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    sort_->setMenu(new QMenu(sort_));
    row->addWidget(sort_);

    list_ = iconButton(symbolName(ApplicationsLayout::list), QStringLiteral("List"), QStringLiteral("View as List"),
                       controls_);
    list_->setObjectName(QStringLiteral("apps.layout.list"));
    grid_ = iconButton(symbolName(ApplicationsLayout::grid), QStringLiteral("Grid"), QStringLiteral("View as Grid"),
                       controls_);
    grid_->setObjectName(QStringLiteral("apps.layout.grid"));
    for (QToolButton* button : {list_, grid_}) {
        button->setCheckable(true);
        Accessibility::setButtonRole(button, QAccessible::RadioButton);
        row->addWidget(button);
    }
    // Exclusive: a click on the shown layout keeps it checked.
    connect(list_, &QToolButton::clicked, this, [this] {
        // A click has already toggled the checkable button, so clicking the layout in use would
        // leave it unchecked without this. The other button is unchecked by refresh().
        list_->setChecked(true);
        model_.setLayout(ApplicationsLayout::list);
    });
    connect(grid_, &QToolButton::clicked, this, [this] {
        grid_->setChecked(true);
        model_.setLayout(ApplicationsLayout::grid);
    });

    refresh_ = iconButton("arrow.clockwise", QStringLiteral("Refresh"), QStringLiteral("Find apps again"), controls_);
    refresh_->setObjectName(QStringLiteral("apps.refresh"));
    connect(refresh_, &QToolButton::clicked, this, [this] { model_.reload(); });
    row->addWidget(refresh_);
    blocks_->addWidget(controls_);

    // textEdited fires for the user's typing but not for setText() or clear(). That lets refresh()
    // write the model's text into the field without sending it back to the model.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        model_.setFilterText(text.toStdString());
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        field_->clear();
        clear_->hide();
        // clear() emits no textEdited, so the model has to be told here.
        model_.setFilterText({});
    });
    // The menus are filled once, before the first refresh(), which from then on only moves the
    // check marks.
    fillScopeMenu();
    fillSortMenu();
    refresh(model_.hasActiveFilters() ? model_.visibleApps() : std::vector<InstalledApp>{});
}

void ApplicationsHeader::fillScopeMenu()
{
    QMenu* menu = scope_->menu();
    menu->clear();
    // A section is a separator action carrying a text, which is why refresh() skips separators
    // when it counts the entries.
    menu->addSection(QStringLiteral("Show"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const ApplicationsScope scope : allApplicationsScopes) {
        // Qualified because the member title(SortKey) hides the free function of the same name.
        QAction* action = menu->addAction(QString::fromStdString(brackwyn::title(scope)));
        action->setCheckable(true);
        action->setChecked(model_.scope() == scope);
        action->setActionGroup(group);
        // triggered comes from the user's choice and not from setChecked(), so the check marks
        // refresh() sets don't call the model.
        connect(action, &QAction::triggered, this, [this, scope] { model_.setScope(scope); });
    }
}

void ApplicationsHeader::fillSortMenu()
{
    QMenu* menu = sort_->menu();
    menu->clear();
    menu->addSection(QStringLiteral("Sort By"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const SortKey current = currentSortKey(model_.sortOrder());
    for (const SortKey key : allSortKeys) {
        QAction* action = menu->addAction(title(key));
        action->setCheckable(true);
        action->setChecked(key == current);
        action->setActionGroup(group);
        // Replaces the whole sort order with this one comparator; earlier secondary keys are
        // dropped.
        connect(action, &QAction::triggered, this, [this, key] { model_.setSortOrder({comparator(key)}); });
    }
}

// Expects the model's visible apps when a filter is active; otherwise the list is not read and may
// be empty.
void ApplicationsHeader::refresh(const std::vector<InstalledApp>& visible)
{
    summary_->setText(summaryText(model_, visible));
    const QString fieldText = QString::fromStdString(model_.filterText());
    // Written only when it differs, since setText() moves the cursor to the end and would disturb
    // someone typing in the middle of the text.
    if (field_->text() != fieldText) field_->setText(fieldText);
    clear_->setVisible(!fieldText.isEmpty());
    scope_->setText(QString::fromStdString(brackwyn::title(model_.scope())));
    scope_->setAccessibleName(scope_->text());
    const auto scopeActions = scope_->menu()->actions();
    // Counts the entries without the section title, so the menu must keep exactly the order and
    // number of allApplicationsScopes. Another plain action in it would shift the marks and run
    // past the end of the array. The sort menu below follows the same rule with allSortKeys.
    int scopeIndex = 0;
    for (QAction* action : scopeActions) {
        if (action->isSeparator()) continue;
        action->setChecked(allApplicationsScopes[static_cast<std::size_t>(scopeIndex++)] == model_.scope());
    }
    const bool isGrid = model_.layout() == ApplicationsLayout::grid;
    // The Sort menu is offered in the grid only. Its visibility is part of the key in
    // controlsWidths(), so switching layout measures the row again.
    sort_->setVisible(isGrid);
    int sortIndex = 0;
    const SortKey current = currentSortKey(model_.sortOrder());
    for (QAction* action : sort_->menu()->actions()) {
        if (action->isSeparator()) continue;
        action->setChecked(allSortKeys[static_cast<std::size_t>(sortIndex++)] == current);
    }
    list_->setChecked(!isGrid);
    grid_->setChecked(isGrid);
    refresh_->setEnabled(model_.phase() != ApplicationsPhase::loading);
    // The scope's text and the Sort button may have changed the row's width, so the arrangement is
    // chosen again even though the header's own width is the same.
    arrange(width());
}

// Returns the width of the control row with labelled buttons first and with symbols alone second,
// both with the field at its ideal width. It gets them by putting the real widgets into each state
// and asking for the size hint, then restores the field's width and the compact state.
// isVisibleTo() tells whether Sort would show even while the header itself is still hidden.
std::pair<int, int> ApplicationsHeader::controlsWidths()
{
    // Worked out again only when what the buttons show changes.
    const QString key = scope_->text() + (sort_->isVisibleTo(this) ? QStringLiteral("|sort") : QString());
    if (key == widthsKey_) return widths_;
    widthsKey_ = key;
    const bool wasCompact = compact_;
    const int field = fieldFrame_->width();
    // Both measurements need the field at 220, because arrange() subtracts that amount to find
    // what the other controls take.
    fieldFrame_->setFixedWidth(fieldIdealWidth);
    setCompact(false);
    widths_.first = controls_->sizeHint().width();
    setCompact(true);
    widths_.second = controls_->sizeHint().width();
    setCompact(wasCompact);
    fieldFrame_->setFixedWidth(field);
    return widths_;
}

void ApplicationsHeader::setCompact(bool compact)
{
    compact_ = compact;
    // The symbols alone: their tooltips and accessible names still say
    // what they are.
    const Qt::ToolButtonStyle style = compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    if (scope_->toolButtonStyle() != style) scope_->setToolButtonStyle(style);
    if (sort_->toolButtonStyle() != style) sort_->setToolButtonStyle(style);
}

void ApplicationsHeader::arrange(int width)
{
    // The refresh button is the last control created, so once it exists the blocks, field and
    // menus used below exist too. Events that arrive earlier in construction stop here.
    if (!refresh_) return;  // still being built
    // The first arrangement that fits: side by side; else stacked, the
    // field giving up to 70 of its width; else stacked with the scope and
    // sort menus as symbols. The controls are never cut.
    const int available = width - 40;
    // Suppose the title is 180 wide and the labelled row 500. Side by side needs 180 + 12 + 500 =
    // 692, and stacked needs 500 - 70 = 430. A header 500 wide has 460 available after its two
    // margins of 20, so it is stacked with labels. The 0 makes the symbols the last resort, asking
    // for no width.
    const auto [labelled, compact] = controlsWidths();
    const int shrinkable = fieldIdealWidth - fieldMinimumWidth;
    const int sideBySide = titleBlock_->sizeHint().width() + 12 + labelled;
    const int choice = AdaptiveChoice::choose({sideBySide, labelled - shrinkable, 0}, available);
    const bool wide = choice == 0;
    setCompact(choice == 2);
    const int rowWidth = compact_ ? compact : labelled;
    // What the rest of the row leaves goes to the field. In the example above the other controls
    // take 500 - 220 = 280, so the field gets 460 - 280 = 180. The clamp keeps it from 150 to 220.
    const int field =
        wide ? fieldIdealWidth
             : std::clamp(available - (rowWidth - fieldIdealWidth), fieldMinimumWidth, fieldIdealWidth);
    if (fieldFrame_->width() != field) fieldFrame_->setFixedWidth(field);
    // The field's width and the button style are already set by now, since they can change within
    // the same direction. Only the direction, spacing and alignment are skipped when they stay as
    // they are.
    if (wide == wide_ && blocks_->direction() == (wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom)) return;
    wide_ = wide;
    blocks_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    blocks_->setSpacing(wide ? 12 : 10);
    // Stacked, the controls keep their natural width at the left; side by side, the alignment is
    // cleared again.
    blocks_->setAlignment(controls_, wide ? Qt::Alignment() : Qt::AlignLeft);
}

void ApplicationsHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The measured widths don't depend on the header's width, so a resize normally reuses the
    // cached ones and only repeats the choice.
    arrange(width());
}

void ApplicationsHeader::showEvent(QShowEvent* event)
{
    // The buttons take their final sizes when first shown (their style
    // sheets apply then): the widths are worked out again.
    QWidget::showEvent(event);
    widthsKey_.clear();
    arrange(width());
}

void ApplicationsHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        // The key covers the scope's text and whether Sort shows, not the font or style, so it
        // must be emptied to force a new measurement.
        widthsKey_.clear();
        arrange(width());
    }
}

// Runs before the field sees its own events. Focus changes and ordinary keys are noted or ignored
// here and still reach the field; only the Escape key press is kept back.
bool ApplicationsHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::FocusIn: model_.setIsEditingFilter(true); break;
        case QEvent::FocusOut: model_.setIsEditingFilter(false); break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                // Empties the field and keeps the focus there.
                if (!field_->text().isEmpty()) {
                    field_->clear();
                    clear_->hide();
                    model_.setFilterText({});
                }
                // Consumed even when the field is already empty, so Escape in the field goes no
                // further.
                return true;
            }
            break;
        case QEvent::ShortcutOverride:
            // Escape belongs to the field while it has focus.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) event->accept();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_ApplicationsHeader.cpp"
