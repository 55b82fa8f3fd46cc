/*
 * Shows a cleanup review as a window-modal dialog: a header, an outdated notice, a body that
 * switches between list, spinner and empty state, and a row of buttons. The sheet model holds the
 * state; controls call its slots, and its signals lead back to refresh(), which copies the state
 * into the widgets. Widgets are therefore built first, and refresh() closes the constructor.
 * Separately, scrolling, resizing and list changes queue a deferred check that tells the model
 * when the paging tail is in view. Keyboard focus is steered by hand, so that Return does not land
 * on Cancel unasked.
 */
#include "ui/review/StageReviewSheet.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/SheetFrame.h"

#include "config/Formatting.h"
#include "ui/kit/WindowTitles.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/CleanupTierViews.h"
#include "ui/review/ReviewList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QShowEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    // HexArgb keeps the colour's alpha, which the plain #RRGGBB form would drop and so paint a
    // translucent divider solid.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ThemeColors::divider().name(QColor::HexArgb)));
    return line;
}

// A symbol beside a wrapping plain-text line.
QWidget* symbolLabel(std::string_view symbol, const QString& text, const QFont& font, const QColor& color,
                     const QColor& iconColor, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(row);
    // The symbol is as tall as one line of the text's font, so with top alignment it sits beside
    // the first line when the text wraps.
    const int size = QFontMetrics(font).height();
    icon->setPixmap(Symbols::pixmap(symbol, size, iconColor, parent ? parent->devicePixelRatioF() : 1.0));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = plainLabel(text, font, color, row);
    label->setWordWrap(true);
    // Callers find the label by this name, keep the pointer, and reach the whole row again through
    // its parentWidget(). Renaming it, or putting another widget between label and row, breaks the
    // showing and hiding of the outdated notice and of the "Updating results…" line.
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label, 1);
    row->setAccessibleName(text);
    return row;
}

QLabel* wrapping(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

StageReviewSheet::StageReviewSheet(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed,
                                   StageReviewSheetModel::Callbacks callbacks, platform::Scheduler& scheduler,
                                   QWidget* parent, QThreadPool* pool)
    : QDialog(parent),
      model_(new StageReviewSheetModel(std::move(review), std::move(feed), std::move(callbacks), scheduler, pool, this))
{
    // Window modality blocks the parent window and its ancestors, while other windows of the
    // application stay usable.
    setWindowModality(Qt::WindowModal);
    // It grows with the window it covers, so that a long review shows many
    // of its rows at once.
    if (parent)
        SheetGrowth::growWith(*this, *parent->window(), designedSize, QStringLiteral("review"));
    else
        resize(designedSize);
    identify(this, model_->accessibilityIdentifier());
    setWindowTitle(model_->isFreeUp() ? QStringLiteral("Free Up Space") : QStringLiteral("Review Before Adding"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeColors::chromeBackground());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QWidget(this);
    headerBox_ = new QVBoxLayout(header_);
    headerBox_->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(header_);

    {
        QWidget* notice = symbolLabel(
            "arrow.triangle.2.circlepath",
            QStringLiteral("The scan changed while this review was prepared. Current path checks still apply before staging."),
            textFont(TextStyle::caption), ThemeColors::textSecondary(), ThemeColors::textSecondary(), this);
        notice->setContentsMargins(20, 0, 20, 8);
        // Only the inner label is kept; refresh() shows or hides its parent, which is the notice
        // with its symbol and margins. It starts hidden until the feed reports itself outdated.
        outdated_ = notice->findChild<QLabel*>(QStringLiteral("text"));
        layout->addWidget(notice);
        notice->setVisible(false);
    }

    body_ = new QStackedWidget(this);
    // Building the section also creates search_, filters_, the two bulk buttons, list_ and
    // content_, which the tab order and refresh() below rely on.
    listSection_ = buildListSection();
    body_->addWidget(listSection_);
    preparing_ = new QWidget(body_);
    {
        identify(preparing_, QStringLiteral("stageReview.preparing"));
        auto* box = new QVBoxLayout(preparing_);
        box->addStretch(1);
        auto* spinner = new QProgressBar(preparing_);
        // An empty range from 0 to 0 turns the bar into a busy indicator, as there is no known
        // total to measure against.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        box->addWidget(spinner, 0, Qt::AlignHCenter);
        box->addSpacing(12);
        QLabel* text = plainLabel(QStringLiteral("Preparing review list…"), textFont(TextStyle::callout),
                                  ThemeColors::textSecondary(), preparing_);
        text->setAlignment(Qt::AlignCenter);
        box->addWidget(text);
        box->addStretch(1);
    }
    body_->addWidget(preparing_);
    layout->addWidget(body_, 1);
    layout->addWidget(divider(this));

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 16, 16, 16);
    // Return runs the button that has the keyboard, and otherwise the
    // confirm button, drawn as the default: never one while the keyboard
    // is heard on another.
    cancel_ = new QPushButton(this);
    // The button goes through reject(), as Escape does in a QDialog, so both ways of leaving tell
    // the model first.
    connect(cancel_, &QPushButton::clicked, this, &StageReviewSheet::reject);
    bar->addWidget(cancel_);
    minimize_ = new QPushButton(Symbols::icon("minus"), QStringLiteral("Continue in Background"), this);
    setPlainToolTip(minimize_, QStringLiteral("Hide this review while its list continues preparing."));
    connect(minimize_, &QPushButton::clicked, model_, &StageReviewSheetModel::minimize);
    bar->addWidget(minimize_);
    bar->addStretch(1);
    confirm_ = new QPushButton(this);
    identify(confirm_, QStringLiteral("stageReview.confirm"));
    confirm_->setDefault(true);
    connect(confirm_, &QPushButton::clicked, model_, &StageReviewSheetModel::confirm);
    bar->addWidget(confirm_);
    layout->addLayout(bar);

    // Search → Filters → Select / Deselect Visible → list → Cancel →
    // Continue in Background → confirm.
    setTabOrder(search_, filters_);
    setTabOrder(filters_, selectVisible_);
    setTabOrder(selectVisible_, deselectVisible_);
    setTabOrder(deselectVisible_, list_);
    setTabOrder(list_, cancel_);
    setTabOrder(cancel_, minimize_);
    setTabOrder(minimize_, confirm_);

    connect(model_, &StageReviewSheetModel::stateChanged, this, &StageReviewSheet::refresh);
    connect(model_, &StageReviewSheetModel::selectionChanged, this, [this] {
        refresh();
        list_->viewport()->update();
    });
    // A changed list may have brought the tail into view without any scrolling, so the check is
    // queued here as well.
    connect(model_, &StageReviewSheetModel::listChanged, this, [this] {
        refresh();
        scheduleTailCheck();
    });
    connect(model_, &StageReviewSheetModel::tierBConfirmationChanged, this, &StageReviewSheet::presentTierBAlert);

    // These come last: refresh() writes to nearly all the widgets made above, and the signals
    // connected before it report changes only, not the state the model starts with.
    rebuildHeader();
    refresh();
}

StageReviewSheet::~StageReviewSheet() = default;

void StageReviewSheet::setReview(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed)
{
    // The kinds are compared by the index of the purpose variant, and before the next line: that
    // call moves `review` away and replaces the model's old one. Compared afterwards, the change
    // from one kind to the other would go unseen. A null review counts as a different kind.
    const bool samePurposeKind = review && review->purpose().index() == model_->review().purpose().index();
    model_->setReview(std::move(review), std::move(feed));
    identify(this, model_->accessibilityIdentifier());
    // The header is built from the review's purpose and byte totals and is not touched by
    // refresh(), so a new review has to rebuild it here.
    rebuildHeader();
    if (!samePurposeKind) {
        // The tier guide belongs to a free-up only.
        if (QWidget* guide = listSection_->findChild<CleanupTierGuide*>()) guide->setVisible(model_->isFreeUp());
    }
    refresh();
}

void StageReviewSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The keyboard starts on the items to review where they are listed
    // (Return there runs the confirm button, which is drawn as the
    // default), not on Cancel as the first button in the Tab order.
    if (!event->spontaneous()) focusItemsOnce();
    model_->appear();
    scheduleTailCheck();
}

void StageReviewSheet::focusItemsOnce()
{
    // Returning before the flag is set keeps the one chance open: a sheet that opens on the
    // spinner tries again at the end of each refresh() until the list is visible and enabled. The
    // call made while the constructor runs ends here too, since the sheet is not shown yet.
    if (itemsTookFocus_ || !isVisible() || !list_->isVisibleTo(this) || !list_->isEnabled()) return;
    // The chance is spent even if the test below leaves the focus alone. Someone already typing in
    // the search field will not lose the keyboard to the list at a later refresh.
    itemsTookFocus_ = true;
    // Only from where the sheet put the keyboard itself (nowhere, or its
    // first buttons), never from a control the person chose.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this || focus == cancel_ || focus == minimize_ || !isAncestorOf(focus))
        list_->setFocus(Qt::OtherFocusReason);
}

void StageReviewSheet::reject()
{
    // The review closes; the presenter then takes the sheet away. A sheet
    // shown without a presenter closes itself.
    model_->cancel();
    // The model's cancel may already have led to the sheet being hidden, so visibility is tested
    // after the call. QDialog::reject() is called by its full name, as the plain name would call
    // this method again.
    if (isVisible()) QDialog::reject();
}

// --- the header --------------------------------------------------------------------

void StageReviewSheet::rebuildHeader()
{
    // The old header goes first, since the method runs again for each new review and would
    // otherwise stack a second header under the first.
    clearLayout(headerBox_, RemovedWidgets::later);
    const StageReview& review = model_->review();
    // get_if gives null when the purpose holds another alternative, and the header then explains
    // manual review instead of the tiers.
    const auto* freeUp = std::get_if<StageReview::FreeUpSpace>(&review.purpose());
    if (!freeUp) {
        headerBox_->setSpacing(10);
        headerBox_->addWidget(symbolLabel("exclamationmark.triangle.fill", QStringLiteral("Review Before Adding"),
                                          textFont(TextStyle::title3, QFont::Bold), ThemeColors::warning(),
                                          ThemeColors::warning(), header_));
        headerBox_->addWidget(wrapping(
            QStringLiteral("These items aren't automatically safe to remove. They may contain personal documents, "
                           "photos, downloads or app data you still need, and they don't come back on their own. "
                           "Look through them and uncheck anything you want to keep."),
            textFont(TextStyle::callout), ThemeColors::textSecondary(), header_));
        headerBox_->addWidget(wrapping(QStringLiteral("Nothing is deleted now: checked items go to the Collector, "
                                                      "and you confirm again in Review & Purge."),
                                       textFont(TextStyle::caption), ThemeColors::textTertiary(), header_));
        return;
    }
    headerBox_->setSpacing(12);
    headerBox_->addWidget(symbolLabel("checkmark.seal.fill", QStringLiteral("Free Up Space"),
                                      textFont(TextStyle::title3, QFont::Bold), ThemeColors::success(),
                                      ThemeColors::success(), header_));
    headerBox_->addWidget(wrapping(
        QStringLiteral("Review each item before continuing. Tier A: Preselected for review because these are known "
                       "rebuildable locations. Tier B: Start unchecked and require your review. Examples: old "
                       "incomplete downloads ending in .part or .crdownload."),
        textFont(TextStyle::callout), ThemeColors::textSecondary(), header_));
    // Without tier B items there is nothing more to offer, so the line comparing the two totals is
    // left out.
    if (review.hasTierBItems()) {
        QWidget* line = symbolLabel("info.circle",
                                    QStringLiteral("Tier A · %1 selected automatically   Tier B · up to %2 more to review")
                                        .arg(displayText(ByteFormatter::format(review.tierABytes())),
                                             displayText(ByteFormatter::format(review.tierBBytes()))),
                                    textFont(TextStyle::caption), ThemeColors::textSecondary(),
                                    ThemeColors::textSecondary(), header_);
        line->setObjectName(QStringLiteral("freeUp.tierSummary"));
        headerBox_->addWidget(line);
    }
    headerBox_->addWidget(wrapping(
        QStringLiteral("Nothing is deleted yet: next you choose Move to Trash or Delete Immediately."),
        textFont(TextStyle::caption), ThemeColors::textTertiary(), header_));
}

// --- the list section --------------------------------------------------------------

QWidget* StageReviewSheet::buildListSection()
{
    // Stacks the tier guide, search bar, list header and the content area from top to bottom. The
    // content area is a stack of its own, so that the search field and filters stay in reach when
    // nothing matches.
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* guide = new CleanupTierGuide(section);
    guide->setContentsMargins(20, 4, 20, 10);
    // The guide is created for either purpose and merely hidden, so that setReview() can switch it
    // on if a later review is a free-up.
    guide->setVisible(model_->isFreeUp());
    layout->addWidget(guide);

    QWidget* searchBar = buildSearchBar();
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(20, 0, 20, 10);
    searchRow->addWidget(searchBar);
    layout->addLayout(searchRow);

    QWidget* listHeader = buildListHeader();
    listHeader->setContentsMargins(20, 0, 20, 8);
    layout->addWidget(listHeader);
    layout->addWidget(divider(section));

    content_ = new QStackedWidget(section);
    list_ = new ReviewListView(content_);
    identify(list_, QStringLiteral("stageReview.list"));
    list_->setAccessibleName(QStringLiteral("Cleanup items"));
    // Lets the view measure one row and reuse its size for the others. This holds because the
    // delegate gives every row the same height, the tail's included; a delegate with varying
    // heights would need this off.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view does not take ownership of a model or a delegate set on it, so both are made
    // children of list_ and go away with it.
    listModel_ = new ReviewListModel(*model_, list_);
    list_->setModel(listModel_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(list_);
    list_->setItemDelegate(new ReviewRowDelegate(list_));
    // A scroll area's visible part is its viewport, and that is the widget whose resizing can
    // uncover the tail.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, &StageReviewSheet::showContextMenu);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &StageReviewSheet::scheduleTailCheck);
    // Scrolling is not the only way the tail comes into view: a reset, or a page too short to fill
    // the viewport, can show it with the scroll bar unmoved.
    connect(listModel_, &QAbstractItemModel::modelReset, this, &StageReviewSheet::scheduleTailCheck);
    connect(listModel_, &QAbstractItemModel::rowsInserted, this, &StageReviewSheet::scheduleTailCheck);
    content_->addWidget(list_);

    noMatchBox_ = new QWidget(content_);
    auto* noMatchLayout = new QVBoxLayout(noMatchBox_);
    noMatchLayout->setContentsMargins(0, 0, 0, 0);
    content_->addWidget(noMatchBox_);
    layout->addWidget(content_, 1);
    return section;
}

QWidget* StageReviewSheet::buildSearchBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("stageReview.searchBar"));
    // The selector by object name keeps the background off the child widgets. The dot in the name
    // is escaped because a style sheet would otherwise read what follows it as a class.
    bar->setStyleSheet(QStringLiteral("QFrame#stageReview\\.searchBar { background: %1; border-radius: 8px; }")
                           .arg(ThemeColors::withOpacity(Qt::white, 0.04).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(8);
    auto* glass = new QLabel(bar);
    glass->setPixmap(Symbols::pixmap("magnifyingglass", 14, ThemeColors::textSecondary(), devicePixelRatioF()));
    row->addWidget(glass);

    search_ = new QLineEdit(bar);
    search_->setPlaceholderText(QStringLiteral("Search name, folder, or category"));
    search_->setAccessibleName(QStringLiteral("Search cleanup items"));
    search_->setClearButtonEnabled(true);
    search_->setFrame(false);
    // textChanged also fires for changes made by code, so the clear() done for Escape in
    // eventFilter() reaches the model just as typing does.
    connect(search_, &QLineEdit::textChanged, model_, &StageReviewSheetModel::setSearchText);
    // Escape in a field with text empties it first, as the other filter
    // fields do: closing the sheet would lose what was unchecked.
    search_->installEventFilter(this);
    row->addWidget(search_, 1);
    // The field has no frame: its bar shows where the keyboard is.
    FocusRing::drawAround(bar, search_, 8);

    filters_ = new QToolButton(bar);
    filters_->setText(QStringLiteral("Filters"));
    filters_->setIcon(Symbols::icon("line.3.horizontal.decrease"));
    filters_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filters_->setAutoRaise(true);
    filters_->setPopupMode(QToolButton::InstantPopup);
    // A tool button takes focus by Tab alone unless told otherwise; this adds focus by click.
    filters_->setFocusPolicy(Qt::StrongFocus);
    // setMenu() does not take ownership, so the button is made the menu's parent. The action
    // groups in turn belong to the menu.
    auto* menu = new QMenu(filters_);
    // Adds one titled section of mutually exclusive choices. `cases` lists the enum values,
    // `current` is the one checked at first, and `apply` is the model's setter, called with the
    // chosen value. The action's text is for people and filterAction(); its data holds the raw
    // value that syncFilterMenu() compares.
    const auto addGroup = [&](const QString& groupTitle, auto cases, auto current, auto apply) {
        menu->addSection(groupTitle);
        auto* group = new QActionGroup(menu);
        group->setObjectName(groupTitle);
        group->setExclusive(true);
        for (auto value : cases) {
            QAction* action = menu->addAction(withoutMnemonics(displayText(title(value))));
            action->setCheckable(true);
            action->setData(displayText(rawValue(value)));
            action->setChecked(value == current);
            group->addAction(action);
            connect(action, &QAction::triggered, model_, [this, apply, value] { (model_->*apply)(value); });
        }
        // The position in this list matters: syncFilterMenu() pairs groups with model values by
        // index, in the order of the four calls below.
        filterGroups_.push_back(group);
    };
    addGroup(QStringLiteral("Tier"), allTierFilters, model_->tierFilter(), &StageReviewSheetModel::setTierFilter);
    addGroup(QStringLiteral("Item type"), allKindFilters, model_->kindFilter(), &StageReviewSheetModel::setKindFilter);
    addGroup(QStringLiteral("Modified"), allAgeFilters, model_->ageFilter(), &StageReviewSheetModel::setAgeFilter);
    addGroup(QStringLiteral("Format"), allFormatFilters, model_->formatFilter(), &StageReviewSheetModel::setFormatFilter);
    menu->addSeparator();
    resetFilters_ = menu->addAction(QStringLiteral("Reset Filters"));
    connect(resetFilters_, &QAction::triggered, model_, &StageReviewSheetModel::resetFilters);
    filters_->setMenu(menu);
    row->addWidget(filters_);
    return bar;
}

QWidget* StageReviewSheet::buildListHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    summary_ = plainLabel({}, textFont(TextStyle::callout, QFont::Medium), ThemeColors::textPrimary(), header);
    summary_->setObjectName(QStringLiteral("stageReview.summary"));
    row->addWidget(summary_);
    row->addStretch(1);
    progress_ = plainLabel({}, textFont(TextStyle::caption), ThemeColors::textSecondary(), header);
    row->addWidget(progress_);
    QWidget* updating = symbolLabel("arrow.triangle.2.circlepath", QStringLiteral("Updating results…"),
                                    textFont(TextStyle::caption), ThemeColors::textSecondary(),
                                    ThemeColors::textSecondary(), header);
    updating_ = updating->findChild<QLabel*>(QStringLiteral("text"));
    updating->setObjectName(QStringLiteral("stageReview.updating"));
    row->addWidget(updating);
    selectVisible_ = new QPushButton(QStringLiteral("Select Visible"), header);
    selectVisible_->setAutoDefault(false);
    connect(selectVisible_, &QPushButton::clicked, model_, [this] { model_->applyVisibleSelection(true); });
    row->addWidget(selectVisible_);
    deselectVisible_ = new QPushButton(QStringLiteral("Deselect Visible"), header);
    deselectVisible_->setAutoDefault(false);
    connect(deselectVisible_, &QPushButton::clicked, model_, [this] { model_->applyVisibleSelection(false); });
    row->addWidget(deselectVisible_);
    return header;
}

QAction* StageReviewSheet::filterAction(const QString& group, const QString& actionTitle) const
{
    // The group is found by its title, kept as object name. Mnemonics are taken out of the wanted
    // title because the action's own text was stored that way; an unknown group or title gives
    // null.
    for (QActionGroup* g : filterGroups_) {
        if (g->objectName() != group) continue;
        for (QAction* action : g->actions())
            if (action->text() == withoutMnemonics(actionTitle)) return action;
    }
    return nullptr;
}

void StageReviewSheet::syncFilterMenu()
{
    // Same order as the addGroup() calls: tier, item type, modified, format. A new filter needs an
    // entry here, a group there and a higher bound in the loop.
    const QString current[] = {displayText(rawValue(model_->tierFilter())), displayText(rawValue(model_->kindFilter())),
                               displayText(rawValue(model_->ageFilter())), displayText(rawValue(model_->formatFilter()))};
    for (int i = 0; i < filterGroups_.size() && i < 4; ++i)
        for (QAction* action : filterGroups_[i]->actions())
            if (action->data().toString() == current[i] && !action->isChecked()) action->setChecked(true);
}

// --- refreshing --------------------------------------------------------------------

QWidget* StageReviewSheet::stateView() const
{
    // Null means the list section is showing; otherwise the result is the spinner page or the
    // empty state.
    return body_->currentWidget() == listSection_ ? nullptr : body_->currentWidget();
}

void StageReviewSheet::refresh()
{
    const StageReviewSheetModel& m = *model_;
    // A review may come without a feed, and then has no notice. The same test below picks the
    // progress text: the feed's progress, or the shown count.
    if (QWidget* notice = outdated_->parentWidget()) notice->setVisible(m.feed() && m.feed()->isOutdated());

    refreshStateView();

    const bool searchEnabled = m.isSearchBarEnabled();
    search_->setEnabled(searchEnabled);
    filters_->setEnabled(searchEnabled);
    syncFilterMenu();
    summary_->setText(m.selectionSummary());
    const QString progress = m.feed() ? m.feedProgressText() : m.shownText();
    progress_->setText(progress);
    progress_->setVisible(!progress.isEmpty());
    updating_->parentWidget()->setVisible(m.isUpdatingFilters());
    // Three states: empty when no bulk change runs, true while selecting, false while deselecting.
    // Hence the comparisons with true and false below, while `!applying` asks whether it is empty.
    // The list is thus locked during a deselect too, where the value is false.
    const std::optional<bool> applying = m.applyingVisibleSelection();
    selectVisible_->setText(applying == true ? QStringLiteral("Selecting…") : QStringLiteral("Select Visible"));
    deselectVisible_->setText(applying == false ? QStringLiteral("Deselecting…") : QStringLiteral("Deselect Visible"));
    const bool bulk = m.areBulkButtonsEnabled();
    // A bulk button disabled for its run would hand the keyboard on to
    // Cancel, where Return would cancel: it takes it back afterwards.
    QWidget* focus = QApplication::focusWidget();
    // Noted before the buttons are disabled, as Qt moves the focus off a widget the moment it is
    // disabled. Say "Select Visible" is clicked: this refresh remembers it, and the one that
    // enables the buttons again gives the keyboard back.
    if (!bulk && (focus == selectVisible_ || focus == deselectVisible_)) bulkFocus_ = focus;
    selectVisible_->setEnabled(bulk);
    deselectVisible_->setEnabled(bulk);
    list_->setEnabled(!applying);
    if (bulk && bulkFocus_) {
        QWidget* now = QApplication::focusWidget();
        // The focus returns only if it is nowhere or on Cancel, where disabling the button left
        // it. If the person has moved on to another control meanwhile, it stays there, and the
        // memory is cleared either way.
        if (bulkFocus_->isEnabled() && (!now || now == cancel_)) bulkFocus_->setFocus(Qt::TabFocusReason);
        bulkFocus_.clear();
    }

    // Fills the no-match page before the next statement can switch to it, so an old search text is
    // not shown.
    refreshNoMatch();
    content_->setCurrentWidget(m.listContent() == StageReviewSheetModel::ListContent::noMatch ? noMatchBox_
                                                                                                : static_cast<QWidget*>(list_));

    cancel_->setText(m.cancelTitle());
    minimize_->setVisible(m.isContinueInBackgroundShown());
    confirm_->setText(withoutMnemonics(m.confirmTitle()));
    confirm_->setVisible(m.isConfirmShown());
    confirm_->setEnabled(m.isConfirmEnabled());
    list_->viewport()->update();
    // Tried on each refresh, because the list may become visible or enabled only after the sheet
    // was shown.
    focusItemsOnce();
}

void StageReviewSheet::refreshStateView()
{
    const StageReviewSheetModel& m = *model_;
    // Listed items win over a list still being prepared: once some rows are there they are shown,
    // and the spinner is for an empty list alone.
    if (m.hasListedItems()) {
        body_->setCurrentWidget(listSection_);
        return;
    }
    if (m.isListPreparing()) {
        body_->setCurrentWidget(preparing_);
        return;
    }
    const auto* freeUp = std::get_if<StageReview::FreeUpSpace>(&m.review().purpose());
    // One key for each wording of the empty state. Refreshes are frequent, so the view is rebuilt
    // only when the key changes, say from "scan" to "clean" once the scan is complete.
    const QString key = !freeUp ? QStringLiteral("none") : freeUp->isScanComplete ? QStringLiteral("clean")
                                                                                  : QStringLiteral("scan");
    if (key != emptyStateKey_ || !emptyState_) {
        if (emptyState_) {
            // Taken out of the stack at once, because deleteLater() leaves the widget alive until
            // control is back in the event loop.
            body_->removeWidget(emptyState_);
            emptyState_->deleteLater();
        }
        if (!freeUp) {
            emptyState_ = new ContentUnavailableView(
                "checkmark.circle", QStringLiteral("No Items to Review"),
                QStringLiteral("There are no additional selected items that need manual review."), std::nullopt, body_);
        } else if (freeUp->isScanComplete) {
            emptyState_ = new ContentUnavailableView(
                "checkmark.circle", QStringLiteral("Nothing to Clean Right Now"),
                QStringLiteral("Brackwyn found no caches or build files that come back by themselves on this disk."),
                std::nullopt, body_);
        } else {
            emptyState_ = new ContentUnavailableView(
                "magnifyingglass", QStringLiteral("Scan to Find What's Safe"),
                QStringLiteral("Brackwyn lists safe items once a scan of this disk is complete."), std::nullopt, body_);
        }
        if (freeUp) identify(emptyState_, QStringLiteral("freeUp.empty"));
        emptyStateKey_ = key;
        body_->addWidget(emptyState_);
    }
    body_->setCurrentWidget(emptyState_);
}

void StageReviewSheet::refreshNoMatch()
{
    const StageReviewSheetModel& m = *model_;
    if (m.listContent() != StageReviewSheetModel::ListContent::noMatch) return;
    const bool offerReset = m.hasActiveFilter();
    // The key covers what the view depends on: the search text, and whether a reset is offered.
    // Searching "abc" with a filter set gives "abc", a null character and "1"; dropping the filter
    // changes the end to "0" and rebuilds the view without its button.
    const QString key = m.searchText() + QChar(0) + (offerReset ? QLatin1Char('1') : QLatin1Char('0'));
    if (noMatch_ && key == noMatchKey_) return;
    // Deleted later, not at once: the click on this view's own "Reset Filters" button may be what
    // led here, and the button must outlive its signal.
    if (noMatch_) noMatch_->deleteLater();
    std::optional<ContentUnavailableView::Action> action;
    if (offerReset) action = ContentUnavailableView::Action{QStringLiteral("Reset Filters"), [this] { model_->resetFilters(); }};
    noMatch_ = new ContentUnavailableView("magnifyingglass",
                                          QStringLiteral("No Results for “%1”").arg(m.searchText()),
                                          QStringLiteral("Check the spelling or try a new search."), action, noMatchBox_);
    noMatchBox_->layout()->addWidget(noMatch_);
    noMatchKey_ = key;
}

// --- the tier-B question -----------------------------------------------------------

void StageReviewSheet::presentTierBAlert(bool presented)
{
    if (!presented) {
        if (tierBAlert_) tierBAlert_->done(0);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, model_->tierBTitle(), model_->tierBTitle(),
                                  QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("stageReview.tierBAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(model_->tierBMessage());
    QPushButton* keep = alert->addButton(QStringLiteral("Keep Reviewing"), QMessageBox::RejectRole);
    QPushButton* include = alert->addButton(withoutMnemonics(model_->tierBIncludeTitle()), QMessageBox::AcceptRole);
    // Return and Escape both mean "Keep Reviewing", so the tier B items are included only by
    // choosing that button on purpose.
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    tierBAlert_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, include] {
        // The answer is read from the clicked button, not from the result code. Anything but the
        // include button, an alert closed by code among them, counts as no.
        const bool included = alert->clickedButton() == include;
        model_->answerTierBConfirmation(included);
    });
    WindowTitles::fitTitle(*alert);
    // open() returns at once, unlike exec(), so the answer arrives through the finished handler
    // above and the model keeps working meanwhile.
    alert->open();
}

// --- the tail ----------------------------------------------------------------------

void StageReviewSheet::scheduleTailCheck()
{
    // Many triggers in one turn of the event loop, such as a reset, an insert and a scroll, give a
    // single check. The zero timer runs it after they are handled, when the rows' positions can be
    // read.
    if (tailCheckPending_) return;
    tailCheckPending_ = true;
    QTimer::singleShot(0, this, &StageReviewSheet::checkTail);
}

void StageReviewSheet::checkTail()
{
    // Cleared first, so that rows inserted as a result of the call below can queue another check.
    // If the tail is still in view after a short page, the next one is asked for in turn.
    tailCheckPending_ = false;
    if (!isVisible() || content_->currentWidget() != list_) return;
    const int row = listModel_->tailRow();
    if (row < 0) return;
    // visualRect() is in viewport coordinates, so a tail scrolled below the edge has a rectangle
    // that misses the viewport's. A partly visible tail is enough.
    const QRect rect = list_->visualRect(listModel_->index(row));
    if (rect.isValid() && rect.intersects(list_->viewport()->rect())) model_->tailCameIntoView();
}

bool StageReviewSheet::eventFilter(QObject* watched, QEvent* event)
{
    // An empty field is left out, so a second Escape passes on and closes the sheet.
    if (search_ && watched == search_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override claims the key from shortcuts, and Qt then delivers it as a
            // normal key press, which is the event that clears the field.
            event->accept();
            return false;
        }
        search_->clear();
        // Consumed here, so the dialog does not also take this Escape as a request to close.
        return true;
    }
    // The search field gets this filter before the list is built, hence the test of list_. The
    // event is only observed and goes on to the base class.
    if (list_ && watched == list_->viewport() && event->type() == QEvent::Resize) scheduleTailCheck();
    return QDialog::eventFilter(watched, event);
}

void StageReviewSheet::showContextMenu(const QPoint& position)
{
    const QModelIndex index = list_->indexAt(position);
    // A click below the last row gives an invalid index, whose row is -1. Without an item there is
    // nothing to reveal, and no menu opens.
    const StageReview::Item* item = listModel_->itemAt(index.row());
    if (!item) return;
    QMenu menu(this);
    QAction* reveal = menu.addAction(Symbols::icon("folder"), QStringLiteral("Show in Files"));
    // Copied, since exec() runs its own event loop: the list can change while the menu is open,
    // and the item pointer might then no longer be valid.
    const DiskNode node = item->node;
    connect(reveal, &QAction::triggered, model_, [this, node] { model_->reveal(node); });
    menu.exec(list_->viewport()->mapToGlobal(position));
}

}  // namespace brackwyn

#include "moc_StageReviewSheet.cpp"
