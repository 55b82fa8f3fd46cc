/*
 * Assembles the search panel and turns keys, clicks and model signals into calls on the search
 * model and the caller's actions. One decision function picks the view that fills the body; the
 * view is rebuilt only when that choice or the texts it depends on change, and a preview joins it
 * when there is room and a selection. Input changes the model, and the model's signals come back
 * to refresh body, preview and the list's gliding highlight. The text field keeps the focus while
 * the selection moves, and showing the panel starts timed retries until the field has it.
 */
#include "ui/search/FinderSearchPanel.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/search/FinderResultRow.h"
#include "ui/search/FinderScopeBar.h"
#include "ui/search/FinderSearchField.h"
#include "ui/search/FinderSearchFooter.h"
#include "ui/search/FinderSearchStates.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/search/FinderSuggestionsView.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brackwyn {

namespace {

// The page as list rows; the delegate reads the hits from the model.
class ResultRows final : public QAbstractListModel {
public:
    explicit ResultRows(FinderSearchViewModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}
    // A flat list: a valid parent is itself a row and has no children. The count is read live, so
    // it can already differ from what the view last laid out.
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(model_.results().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // An index from the previous page may lie past the end of the new one until reset() has
        // run; it gets an empty value.
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const IndexedFile& file = model_.results()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return displayText(file.name());
        // A row is one element to assistive technologies: name, folder,
        // size, age and kind together.
        if (role == Qt::AccessibleTextRole) {
            static const std::vector<std::string> noTerms;
            return FinderResultRow{file, noTerms, false, false}.accessibleText(std::chrono::system_clock::now());
        }
        return {};
    }
    // No rows are stored here, so the pair only makes the view drop its old indexes and count
    // again.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    FinderSearchViewModel& model_;
};

// Paints from the search model by row number. Selection comes from the model too, compared by id,
// since the view's own selection is switched off; the hovered row comes from the list.
class ResultDelegate final : public QStyledItemDelegate {
public:
    ResultDelegate(FinderSearchViewModel& model, FinderResultList& list) : QStyledItemDelegate(&list), model_(model), list_(list) {}
    // Only the height matters, as the list stretches a row to the width of its viewport.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, FinderResultRow::height()}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= model_.results().size()) return;
        const IndexedFile& file = model_.results()[row];
        const IndexedFile* selected = model_.selectedFile();
        const bool isSelected = selected && selected->id() == file.id();
        const bool isHovered = list_.hoveredRow() == index.row();
        // Held in a member, mutable because paint is const, so the terms outlive the temporary row
        // that draws with them.
        terms_ = model_.highlightTerms();
        FinderResultRow{file, terms_, isSelected, isHovered}.paint(*painter, QRectF(option.rect), std::chrono::system_clock::now(),
                                                                  false, list_.devicePixelRatioF());
    }

private:
    FinderSearchViewModel& model_;
    FinderResultList& list_;
    mutable std::vector<std::string> terms_;
};

}  // namespace

// --- decisions ---------------------------------------------------------------------

FinderPanelBody FinderPanel::body(const FinderSearchViewModel& model)
{
    // The order decides. Without an index no query can be answered, so that comes first, then an
    // empty query, then one too short. Both waiting views need an empty page: with 5 hits still
    // listed and a new search running, the result is still "results", and the old hits stay up
    // instead of flickering away. What is left for noResults is an empty page with nothing under
    // way.
    if (model.indexedCount() == 0 && !model.isIndexReady()) return FinderPanelBody::scanRequired;
    if (model.isQueryEmpty()) return FinderPanelBody::suggestions;
    if (model.needsMoreLetters()) return FinderPanelBody::keepTyping;
    if (model.results().empty() && model.isPreparingIndex()) return FinderPanelBody::preparing;
    if (model.results().empty() && model.isSearching()) return FinderPanelBody::searching;
    if (!model.results().empty()) return FinderPanelBody::results;
    return FinderPanelBody::noResults;
}

bool FinderPanel::showsPreview(int panelWidth, const FinderSearchViewModel& model)
{
    // True only with a selected file, which refreshPreview relies on when it dereferences the
    // pointer. A width equal to the minimum is enough.
    return panelWidth >= previewMinimumWidth && model.selectedFile() && !model.isQueryEmpty();
}

// --- the result list ------------------------------------------------------------------

FinderResultList::FinderResultList(FinderSearchViewModel& model, QWidget* parent)
    : QListView(parent), model_(model), rows_(new ResultRows(model, this))
{
    setObjectName(QStringLiteral("finder.results"));
    setAccessibleName(QStringLiteral("Search results"));
    setModel(rows_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(this);
    setItemDelegate(new ResultDelegate(model, *this));
    // All rows have the delegate's one height, so the view need not measure each.
    setUniformItemSizes(true);
    setSpacing(1);  // 2 px between rows
    setFrameShape(QFrame::NoFrame);
    // The selected hit is kept in the model by id, and paintEvent draws its highlight; a selection
    // of the view's own would be a second one.
    setSelectionMode(QAbstractItemView::NoSelection);
    // The arrow keys are handled from the text field, so a click here must not take the focus away
    // from it.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(7, 7, 7, 7);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // One animation serves every move of the highlight: selectionChanged starts it, a new page or
    // a scroll stops it.
    glide_ = Motion::spring(0.18, 0.85, this);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        selectionRect_ = v.toRectF();
        viewport()->update();
    });
    connect(&model_, &FinderSearchViewModel::resultsChanged, this, &FinderResultList::resultsChanged);
    connect(&model_, &FinderSearchViewModel::selectedIDChanged, this, [this] { selectionChanged(true); });
    // A changed query can change the highlighted terms while the page stays the same, so the rows
    // are painted again.
    connect(&model_, &FinderSearchViewModel::queryChanged, viewport(), qOverload<>(&QWidget::update));
    // The highlight's rectangle is in viewport coordinates, so scrolling moves the rows away from
    // under it and a running glide would end in the wrong place. It is stopped and the highlight
    // put on its row at once.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        glide_->stop();
        selectionRect_ = targetRect().isNull() ? std::nullopt : std::optional<QRectF>(targetRect());
    });
}

std::optional<QRectF> FinderResultList::selectionRect() const
{
    // While gliding, where the glide is; at rest, the selected hit's row as
    // the list lays it out now, so the highlight is never left on a row the
    // selection moved from.
    if (glide_->state() == QAbstractAnimation::Running) return selectionRect_;
    const QRectF target = targetRect();
    if (target.isNull()) return std::nullopt;
    return target;
}

// Hits are known by id, since a new page can put the same hit in another row. Gives -1 when the
// page does not hold it.
int FinderResultList::rowOf(std::int64_t id) const
{
    const auto& results = model_.results();
    for (std::size_t i = 0; i < results.size(); ++i)
        if (results[i].id() == id) return static_cast<int>(i);
    return -1;
}

// A null rectangle means there is nothing to highlight: no selection, or a selected hit that is
// not on this page. The result is good only until the next scroll or reset.
QRectF FinderResultList::targetRect() const
{
    const IndexedFile* selected = model_.selectedFile();
    if (!selected) return {};
    const int row = rowOf(selected->id());
    if (row < 0) return {};
    return QRectF(visualRect(rows_->index(row, 0)));
}

// The rows are reset before measuring, because targetRect needs the new page's layout. The glide
// is stopped and not redirected, as its start belongs to a row of the old page.
void FinderResultList::resultsChanged()
{
    static_cast<ResultRows*>(rows_)->reset();
    glide_->stop();
    const QRectF target = targetRect();
    selectionRect_ = target.isNull() ? std::nullopt : std::optional<QRectF>(target);
    viewport()->update();
}

void FinderResultList::selectionChanged(bool animate)
{
    const IndexedFile* selected = model_.selectedFile();
    if (!selected) {
        selectionRect_.reset();
        viewport()->update();
        return;
    }
    const int row = rowOf(selected->id());
    // A selected hit without a row leaves the stored rectangle alone; the next page or showing
    // sets it.
    if (row < 0) return;
    // Only as far as needed; not before the list was first shown.
    if (shownOnce_ && model_.selectedID()) scrollTo(rows_->index(row, 0), QAbstractItemView::EnsureVisible);
    // Measured after scrollTo, which may have moved the rows. If it did scroll, the scroll bar's
    // handler has already put the highlight on this row, so it jumps there; it glides only between
    // rows that were both in view.
    const QRectF target = targetRect();
    // A glide needs a place to start from and a visible list; otherwise the highlight is simply
    // placed.
    if (animate && selectionRect_ && isVisible()) {
        Motion::run(glide_, *selectionRect_, target);
    } else {
        selectionRect_ = target;
    }
    viewport()->update();
}

// The layout may have changed while the list was hidden, so the highlight is measured afresh and
// placed without a glide. From now on selectionChanged may scroll.
void FinderResultList::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    shownOnce_ = true;
    const QRectF target = targetRect();
    selectionRect_ = target.isNull() ? std::nullopt : std::optional<QRectF>(target);
}

// The highlight goes on the viewport first, so the rows are drawn over it; the transparent
// background lets it show. The painter ends with its block, before the base class opens its own on
// the same viewport.
void FinderResultList::paintEvent(QPaintEvent* event)
{
    if (const std::optional<QRectF> rect = selectionRect()) {
        QPainter painter(viewport());
        FinderResultRow::paintSelection(painter, *rect);
    }
    QListView::paintEvent(event);
}

// The press is not passed to QListView, which would begin its own handling of it. The panel turns
// the row into a model selection.
void FinderResultList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) emit rowClicked(index.row());
    event->accept();
}

// Qt delivers the first press of a double click as an ordinary one, so rowClicked has already been
// sent by the time this runs.
void FinderResultList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) emit rowDoubleClicked(index.row());
    event->accept();
}

void FinderResultList::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const std::optional<int> row = index.isValid() ? std::optional<int>(index.row()) : std::nullopt;
    // The pointer sends many moves within one row; only a change of row needs a repaint.
    if (row != hovered_) {
        hovered_ = row;
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void FinderResultList::leaveEvent(QEvent* event)
{
    hovered_.reset();
    viewport()->update();
    QListView::leaveEvent(event);
}

void FinderResultList::contextMenuEvent(QContextMenuEvent* event)
{
    // The event comes from the viewport, in its coordinates, as the rows
    // are laid out.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) emit rowMenuRequested(index.row(), event->globalPos());
    // Accepted off the rows too, so the request does not travel on to the parent.
    event->accept();
}

// --- the panel ----------------------------------------------------------------------------

FinderSearchPanel::FinderSearchPanel(FinderSearchViewModel& model, FinderActions actions, platform::Scheduler& scheduler,
                                     FinderPreviewPane::DetailsLoader detailsLoader, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), scheduler_(scheduler),
      detailsLoader_(std::move(detailsLoader))
{
    setObjectName(QStringLiteral("finder.panel"));
    setAccessibleName(QStringLiteral("Search"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    field_ = new FinderSearchField(model_, [this](QKeyEvent* key) { return handleKey(key); }, this);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(18, 16, 18, 12);
    fieldBox->addWidget(field_);
    column->addLayout(fieldBox);

    scopeBar_ = new FinderScopeBar(model_, this);
    auto* scopeBox = new QVBoxLayout;
    scopeBox->setContentsMargins(18, 0, 18, 10);
    scopeBox->addWidget(scopeBar_);
    column->addLayout(scopeBox);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20);"));
    column->addWidget(divider);

    // Stays for the panel's lifetime while its contents change: the body at index 0 and, when
    // shown, the preview after it.
    bodyRow_ = new QWidget(this);
    auto* bodyLayout = new QHBoxLayout(bodyRow_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    column->addWidget(bodyRow_, 1);

    stageRefusal_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::warning(), this);
    stageRefusal_->setObjectName(QStringLiteral("finder.stageRefusal"));
    stageRefusal_->setWordWrap(true);
    stageRefusal_->setContentsMargins(18, 6, 18, 6);
    stageRefusal_->hide();
    column->addWidget(stageRefusal_);

    footer_ = new FinderSearchFooter(&model_, actions_, [this] { field_->lineEdit()->setFocus(Qt::TabFocusReason); }, this);
    column->addWidget(footer_);

    // Tab order: field, then the footer's button hints; the last returns.
    setFocusProxy(field_->lineEdit());
    Accessibility::hearFocusOnlyOnItself(this);
    QWidget* previous = field_->lineEdit();
    for (KeyHint* hint : footer_->hints()) {
        // setTabOrder links two widgets at a time, so each hint is tied to the one before it.
        // Hints without an action keep their place in the chain, but Tab passes over them.
        setTabOrder(previous, hint);
        previous = hint;
    }

    // Several of these may fire for one change; the repeats cost little, because refreshBody
    // returns early when neither kind nor key differs.
    for (auto signal : {&FinderSearchViewModel::queryTextChanged, &FinderSearchViewModel::kindFilterChanged,
                        &FinderSearchViewModel::queryChanged, &FinderSearchViewModel::resultsChanged,
                        &FinderSearchViewModel::isSearchingChanged, &FinderSearchViewModel::isPreparingIndexChanged,
                        &FinderSearchViewModel::isScanInProgressChanged, &FinderSearchViewModel::recentSearchesChanged,
                        &FinderSearchViewModel::scopeChanged, &FinderSearchViewModel::indexStateChanged})
        connect(&model_, signal, this, &FinderSearchPanel::refreshBody);
    // Needed besides refreshBody, which returns before its own call to refreshPreview as long as
    // the body stays the same.
    connect(&model_, &FinderSearchViewModel::selectedIDChanged, this, &FinderSearchPanel::refreshPreview);
    connect(&model_, &FinderSearchViewModel::resultsChanged, this, &FinderSearchPanel::refreshPreview);
    connect(&model_, &FinderSearchViewModel::queryTextChanged, this, &FinderSearchPanel::refreshPreview);
    // A refusal is about one hit, so it goes as soon as the query or the selection moves on.
    for (auto signal : {&FinderSearchViewModel::queryTextChanged, &FinderSearchViewModel::selectedIDChanged})
        connect(&model_, signal, this, [this] { setStageRefusal({}); });
    // Last in the constructor, because refreshBody asks the field for its focus and fills
    // bodyRow_.
    refreshBody();
    refreshPreview();
}

FinderSearchPanel::~FinderSearchPanel() { cancelFocusTask(); }

FinderResultList* FinderSearchPanel::resultList() const
{
    // The cast holds because refreshBody sets shownBody_ and body_ together, and the results kind
    // is given no other view.
    return shownBody_ == FinderPanelBody::results ? static_cast<FinderResultList*>(body_) : nullptr;
}

FinderPreviewPane* FinderSearchPanel::previewPane() const { return preview_; }

// Rebuilds the body only if its kind or its key has changed. A result list has an empty key, so a
// new page keeps the same widget, which updates itself from the model.
void FinderSearchPanel::refreshBody()
{
    const FinderPanelBody next = FinderPanel::body(model_);
    // The waiting views follow their texts; the others stay while their
    // kind does.
    QString key;
    switch (next) {
    case FinderPanelBody::keepTyping: key = QString::number(FinderSearchViewModel::minimumQueryLetters - model_.typedLetterCount()); break;
    case FinderPanelBody::preparing: key = FinderSearchContents::preparing(model_.isScanInProgress()).title; break;
    case FinderPanelBody::searching: {
        const auto content = FinderSearchContents::searching(model_.scope(), model_.indexedCount(), model_.queryText());
        key = content.title + content.message;
        break;
    }
    case FinderPanelBody::suggestions:
        // The null character after each entry keeps different lists apart: "a", "bc" and "ab", "c"
        // would otherwise both give "abc".
        for (const auto& entry : model_.recentSearches()) key += QString::fromStdString(entry) + QChar(0);
        break;
    case FinderPanelBody::noResults: key = QString::fromStdString(model_.queryText()); break;
    default: break;
    }
    // hasBody_ covers the first call, when shownBody_ does not yet stand for a view.
    if (hasBody_ && next == shownBody_ && key == bodyKey_) return;
    bodyKey_ = key;

    // Read before the swap, so the focus can be given back if replacing the views loses it.
    const bool hadFocus = field_->lineEdit()->hasFocus();
    // Later: a button of the old body (a suggestion, "Clear") may be what
    // called this.
    if (body_) {
        // Taken out of the layout at once although it is deleted later, so the old view holds no
        // room beside the new one.
        bodyRow_->layout()->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = nullptr;
    shownBody_ = next;
    hasBody_ = true;
    switch (next) {
    case FinderPanelBody::scanRequired:
        body_ = new ContentUnavailableView("internaldrive", QStringLiteral("Scan Required"),
                                           QStringLiteral("Run a scan first to search across files on your computer."));
        break;
    case FinderPanelBody::suggestions:
        body_ = new FinderSuggestionsView(
            model_.recentSearches(), [this](const std::string& text) { model_.setQueryText(text); },
            [this] { model_.clearRecentSearches(); });
        break;
    case FinderPanelBody::keepTyping:
        body_ = new FinderKeepTypingView(FinderSearchViewModel::minimumQueryLetters - model_.typedLetterCount());
        break;
    case FinderPanelBody::preparing:
        body_ = new FinderSearchingView(FinderSearchContents::preparing(model_.isScanInProgress()));
        break;
    case FinderPanelBody::searching:
        body_ = new FinderSearchingView(
            FinderSearchContents::searching(model_.scope(), model_.indexedCount(), model_.queryText()));
        break;
    case FinderPanelBody::results: {
        auto* list = new FinderResultList(model_);
        connect(list, &FinderResultList::rowClicked, this, [this](int row) {
            // The row is a number from the list's layout, so it is checked against the page as it
            // is now.
            if (row < static_cast<int>(model_.results().size()))
                model_.setSelectedID(model_.results()[static_cast<std::size_t>(row)].id());
        });
        connect(list, &FinderResultList::rowDoubleClicked, this, [this](int row) {
            if (row >= static_cast<int>(model_.results().size())) return;
            // Copied first: setSelectedID and openHit may change the results, and a reference into
            // them could dangle.
            const IndexedFile file = model_.results()[static_cast<std::size_t>(row)];
            model_.setSelectedID(file.id());
            openHit(file);
        });
        connect(list, &FinderResultList::rowMenuRequested, this, [this](int row, QPoint at) {
            if (row >= static_cast<int>(model_.results().size())) return;
            // The row the menu acts on is the one shown selected.
            const IndexedFile file = model_.results()[static_cast<std::size_t>(row)];
            model_.setSelectedID(file.id());
            QMenu* menu = makeContextMenu(file, this);
            // popup returns at once, so the menu cannot be deleted here; it deletes itself when it
            // closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        });
        body_ = list;
        break;
    }
    case FinderPanelBody::noResults:
        body_ = new ContentUnavailableView("magnifyingglass",
                                           QString::fromUtf8("No Results for \u201C") +
                                               FinderSearchContents::shownQuery(model_.queryText()) +
                                               QString::fromUtf8("\u201D"),
                                           QStringLiteral("Check the spelling or try a new search."));
        break;
    }
    // The views are built without a parent; the layout makes this one a child of bodyRow_, which
    // then owns it. Index 0 keeps it to the left of a preview already there, and the stretch gives
    // it the remaining width.
    static_cast<QHBoxLayout*>(bodyRow_->layout())->insertWidget(0, body_, 1);
    // Neither the view nor the children it has built may take the focus, so after a click in the
    // body typing still goes to the field.
    body_->setFocusPolicy(Qt::NoFocus);
    for (QWidget* child : body_->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
    body_->show();
    if (hadFocus) field_->lineEdit()->setFocus();
    refreshPreview();
}

// Creates, updates or removes the preview to match showsPreview. An existing pane is given the new
// file and not rebuilt.
void FinderSearchPanel::refreshPreview()
{
    const bool shows = FinderPanel::showsPreview(width(), model_);
    if (!shows) {
        if (preview_) {
            preview_->hide();
            // Deleted later, since the call may come from inside the pane; the pointer is cleared
            // now, so the next call builds a new one.
            preview_->deleteLater();
            preview_ = nullptr;
        }
        return;
    }
    const IndexedFile* selected = model_.selectedFile();
    if (preview_) {
        preview_->setFile(*selected);
        return;
    }
    // The preview's Collect stages as the menu does: a refusal is said.
    FinderActions paneActions = actions_;
    paneActions.stage = [this](const IndexedFile& file) { stageHit(file); };
    preview_ = new FinderPreviewPane(*selected, std::move(paneActions), scheduler_, detailsLoader_, bodyRow_);
    bodyRow_->layout()->addWidget(preview_);
    preview_->show();
}

// Stages first and asks about a refusal afterwards, so the answer covers this attempt. No refusal
// clears the line, along with any older message.
void FinderSearchPanel::stageHit(const IndexedFile& file)
{
    if (actions_.stage) actions_.stage(file);
    // Nothing said once it is in the Collector.
    const std::optional<std::string> refusal = actions_.refusal ? actions_.refusal(file) : std::nullopt;
    setStageRefusal(refusal ? displayText(*refusal) : QString());
}

void FinderSearchPanel::setStageRefusal(const QString& text)
{
    stageRefusal_->setText(text);
    stageRefusal_->setVisible(!text.isEmpty());
}

QString FinderSearchPanel::stageRefusal() const { return stageRefusal_->text(); }

// Return, a double click and the context menu open through here, so the search is recorded as
// recent before the action runs, whatever that does to the query.
void FinderSearchPanel::openHit(const IndexedFile& file)
{
    model_.commitRecentSearch();
    if (actions_.open) actions_.open(file);
}

// True means the key is used up and the field does not see it. Up and Down move the selection
// while the text cursor stays put; letters and other keys fall through to the field.
bool FinderSearchPanel::handleKey(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (event->key()) {
    case Qt::Key_Down:
        model_.moveSelection(1);
        return true;
    case Qt::Key_Up:
        model_.moveSelection(-1);
        return true;
    case Qt::Key_Escape:
        // Two steps: with text in the field the first Escape only empties it, and the next one,
        // finding it empty, closes.
        if (!model_.queryText().empty()) {
            model_.setQueryText(std::string());
        } else if (actions_.close) {
            actions_.close();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const IndexedFile* selected = model_.selectedFile();
        if (!selected) return false;
        // Copied, as committing the search or running the action may change what the model's
        // pointer refers to.
        const IndexedFile file = *selected;
        if (modifiers & Qt::ControlModifier) {
            model_.commitRecentSearch();
            if (actions_.reveal) actions_.reveal(file);
        } else {
            openHit(file);
        }
        return true;
    }
    // Shift+Tab is swallowed, arriving as Backtab or as Tab with Shift, so the focus does not
    // leave the field backwards. Plain Tab passes and goes on to the footer's hints.
    case Qt::Key_Backtab: return true;
    case Qt::Key_Tab: return (modifiers & Qt::ShiftModifier) != 0;
    default: return false;
    }
}

// Each entry captures its own copy of the file, so it acts on the clicked hit even if the results
// change while the menu is open. Missing actions are checked when an entry runs, so the entry is
// shown but does nothing.
QMenu* FinderSearchPanel::makeContextMenu(const IndexedFile& file, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("finder.contextMenu"));
    const auto add = [menu](const char* symbol, const QString& title, std::function<void()> run) {
        // Qt reads "&" in an action's text as a mnemonic mark, and a folder name placed in a title
        // may contain one.
        QAction* action = menu->addAction(Symbols::icon(symbol), withoutMnemonics(title));
        if (run) QObject::connect(action, &QAction::triggered, menu, std::move(run));
        return action;
    };
    add("arrow.up.forward.app", QStringLiteral("Open"), [this, file] { openHit(file); });
    add("eye", QStringLiteral("Quick Look"), [this, file] {
        if (actions_.quickLook) actions_.quickLook(file);
    });
    add("folder", QStringLiteral("Show in Files"), [this, file] {
        if (actions_.reveal) actions_.reveal(file);
    });
    add("doc.on.doc", QStringLiteral("Copy Path"), [this, file] {
        if (actions_.copyPath) actions_.copyPath(file);
    });
    menu->addSeparator();
    // Without a callback to ask, the hit counts as not staged, and the menu offers to add it.
    const FinderStagingState state = actions_.stagingState ? actions_.stagingState(file) : FinderStagingState::notStaged();
    switch (state.kind) {
    case FinderStagingState::Kind::notStaged:
        add("archivebox", QStringLiteral("Add to Collector"), [this, file] { stageHit(file); })
            ->setEnabled(file.kind() != SearchKind::application);
        break;
    case FinderStagingState::Kind::staged:
        add("archivebox.fill", QStringLiteral("Remove from Collector"), [this, file] {
            if (actions_.unstage) actions_.unstage(file);
        });
        break;
    // The hit is in the Collector only through its folder, so this entry names the folder and
    // cannot be chosen.
    case FinderStagingState::Kind::insideStagedFolder:
        add("archivebox.fill",
            QString::fromUtf8("In Collector (via \u201C") + displayText(state.folderName) + QString::fromUtf8("\u201D)"),
            nullptr)
            ->setEnabled(false);
        break;
    }
    return menu;
}

// Asks for the focus now and then checks on a schedule, since a request made just after showing
// may not hold while the window is inactive. An earlier round is cancelled first, so two never
// overlap.
void FinderSearchPanel::focusField()
{
    cancelFocusTask();
    field_->lineEdit()->setFocus(Qt::OtherFocusReason);
    // What was searched last stays, selected: typing replaces it, an arrow
    // key keeps it.
    field_->lineEdit()->selectAll();
    focusAttempt(0);
}

// Waits the delay at this index, then tries again only if the field still lacks the focus. The
// first success or the end of the table stops the chain: three delays mean at most three more
// requests after the one in focusField.
void FinderSearchPanel::focusAttempt(std::size_t index)
{
    if (index >= focusAttempts.size()) return;
    const std::uint64_t generation = focusGeneration_;
    focusTask_ = scheduler_.schedule(focusAttempts[index], [guard = QPointer<FinderSearchPanel>(this), index, generation] {
        // The guard covers a panel destroyed in the meantime, the generation a cancelled round: a
        // task that captured 4 does nothing once cancelFocusTask has made it 5.
        if (!guard || guard->focusGeneration_ != generation) return;
        // This task has run, so its handle is dropped before the next attempt stores a new one.
        guard->focusTask_.reset();
        if (guard->field_->lineEdit()->hasFocus()) return;
        guard->field_->lineEdit()->setFocus(Qt::OtherFocusReason);
        guard->focusAttempt(index + 1);
    });
}

void FinderSearchPanel::cancelFocusTask()
{
    ++focusGeneration_;
    if (focusTask_) scheduler_.cancel(*focusTask_);
    focusTask_.reset();
}

void FinderSearchPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusField();
}

void FinderSearchPanel::hideEvent(QHideEvent* event)
{
    // A retry left pending would ask for the focus on behalf of a hidden panel.
    cancelFocusTask();
    QWidget::hideEvent(event);
}

void FinderSearchPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Crossing previewMinimumWidth in either direction adds or removes the preview.
    refreshPreview();
}

void FinderSearchPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in from each side, so the one-pixel outline lies wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The frosted material behind the card has no Qt counterpart: its
    // stand-in is the dimmed window colour, so the card is the panel colour
    // at 85 % over it, drawn opaque in one fill; the words of the window
    // beneath never show through the results as a blur would hide them.
    const QColor window = ThemeColors::windowBackground();
    // Dims the window's channel to 65 % and mixes it under the panel's at 15 to 85. A panel value
    // of 0.098 over a window value of 0.2 gives 0.0833 + 0.15 × 0.13, about 0.103.
    const auto over = [](float panel, double below) { return 0.85f * panel + 0.15f * static_cast<float>(below * 0.65); };
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.14f), 1));
    painter.setBrush(QColor::fromRgbF(over(0.098f, window.redF()), over(0.098f, window.greenF()),
                                      over(0.106f, window.blueF())));
    painter.drawRoundedRect(r, 16, 16);
}

}  // namespace brackwyn

#include "moc_FinderSearchPanel.cpp"
