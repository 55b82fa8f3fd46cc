/*
 * Asks for confirmation before the staged items are removed, then shows the progress of the run.
 * The sheet owns a model that holds the state: clicks call the model, its signals come back to
 * refresh(), and refresh() sets the widgets from it in one pass. build() makes the widgets once,
 * leaving out the optional rows the model has no use for. The list has its own small model of
 * ready-made texts, drawn by a delegate. Much of the rest is about height, because wrapped text
 * can need more room than the window's minimum size allows for.
 */
#include "ui/collector/PurgeConfirmationSheet.h"

#include "config/Formatting.h"
#include "platform/AppRoots.h"
#include "platform/PathText.h"
#include "ui/collector/CollectorItemCard.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/SheetFrame.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {

namespace {

// A button's title as its words: "&" would otherwise mark a mnemonic.
QString buttonText(std::string_view text) { return displayText(text).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

// --- the item list ---------------------------------------------------------------

PurgeItemListModel::PurgeItemListModel(QObject* parent) : QAbstractListModel(parent) {}

// Copies what the list shows into ready-made texts, so painting does not go back to the nodes.
// Entry i of `frees` belongs to node i; where `frees` is shorter, the remaining nodes count as
// having no figure of their own.
void PurgeItemListModel::setRows(const std::vector<DiskNode>& nodes, const std::vector<std::optional<std::int64_t>>& frees)
{
    // Views drop the indexes and sizes they hold on a reset, so the rows may change only between
    // the begin and end calls.
    beginResetModel();
    rows_.clear();
    rows_.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const DiskNode& node = nodes[i];
        Row row;
        row.name = displayText(node.name());
        row.path = displayText(node.path());
        row.location = displayText(platform::PathText::deletingLastPathComponent(std::string(node.path())));
        row.size = CollectorCard::sizeText(node, i < frees.size() ? frees[i] : std::nullopt);
        row.isFolder = node.isDirectory();
        // Applications by the same rule as the window's guards.
        row.isApp = platform::AppRoots::isAppRootPath(node.path());
        row.tint = TreemapPalette::color(node);
        rows_.push_back(std::move(row));
    }
    endResetModel();
}

// A flat list: only the invalid root index has rows, and a row has no children.
int PurgeItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant PurgeItemListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index or one past the end gives an empty value instead of reading outside the
    // vector.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.name;
    // The painted row may shorten the name and the location, so the tooltip carries the whole
    // path.
    case Qt::ToolTipRole: return row.path;
    case sizeTextRole: return row.size;
    case locationRole: return row.location;
    case isFolderRole: return row.isFolder;
    case isAppRole: return row.isApp;
    case tintRole: return row.tint;
    default: return {};
    }
}

// Lays the row out from both ends: the icon at the left, the size at the right, and the name and
// location in what is left between. The painter is shared with the other rows, hence the save and
// restore around the changes of font and pen.
void PurgeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect.adjusted(8, 0, -8, 0);
    const QFont font = textFont(TextStyle::callout);
    painter->setFont(font);
    const QFontMetrics metrics(font);

    // The icon, 18 pixels.
    const QRect iconRect(r.left(), r.center().y() - 9, 18, 18);
    const bool isApp = index.data(PurgeItemListModel::isAppRole).toBool();
    const bool isFolder = index.data(PurgeItemListModel::isFolderRole).toBool();
    // The symbol is rendered at the screen's pixel ratio to stay sharp; without a device the ratio
    // is taken as 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (isApp) {
        const QIcon icon = Symbols::icon("app");
        // An app icon that can't be found leaves its place blank, and the text does not move.
        if (!icon.isNull()) icon.paint(painter, iconRect);
    } else {
        const QColor tint = index.data(PurgeItemListModel::tintRole).value<QColor>();
        painter->drawPixmap(iconRect.topLeft(), Symbols::pixmap(isFolder ? "folder" : "doc", 18, tint, ratio));
    }

    // The size at the right in monospaced digits, the name elided in the
    // middle in what is left.
    QFont digits = font;
    digits.setStyleHint(QFont::Monospace);
    const QString size = index.data(PurgeItemListModel::sizeTextRole).toString();
    // Measured in the font the size is drawn with, since the name's width depends on it.
    const int sizeWidth = QFontMetrics(digits).horizontalAdvance(size);
    const QRect sizeRect(r.right() - sizeWidth, r.top(), sizeWidth, r.height());
    painter->setFont(digits);
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight, size);
    // The name over its location, the two lines centred together.
    painter->setFont(font);
    const QFont captionFont = textFont(TextStyle::caption);
    const QFontMetrics caption(captionFont);
    const int nameLeft = iconRect.right() + 9;
    // In a row 420 pixels wide starting at 0, the icon ends at 25 and the name starts at 34. A
    // size 60 pixels wide starts at 351, which leaves 351 - 8 - 34 = 309 for the name. In a very
    // narrow row the result would be negative and becomes 0.
    const int textWidth = std::max(0, sizeRect.left() - 8 - nameLeft);
    const int nameHeight = lineBoxHeight(font);
    const int locationHeight = lineBoxHeight(captionFont);
    // With a name 18 high and a location 14 high, the block is 33 high with its gap and starts 16
    // pixels above the centre.
    const int top = r.center().y() - (nameHeight + 1 + locationHeight) / 2;
    const QRect nameRect(nameLeft, top, textWidth, nameHeight);
    painter->setPen(ThemeColors::textPrimary());
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textWidth));
    // QRect::bottom() is the last row of pixels inside the rectangle, so adding 2 leaves the
    // one-pixel gap counted in `top`.
    const QRect locationRect(nameLeft, nameRect.bottom() + 2, textWidth, locationHeight);
    painter->setFont(captionFont);
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(locationRect, Qt::AlignVCenter | Qt::AlignLeft,
                      caption.elidedText(index.data(PurgeItemListModel::locationRole).toString(), Qt::ElideMiddle,
                                         textWidth));
    painter->restore();
}

// The same for every index, as the list's uniform item sizes require. The height is both text
// lines, the pixel between them and 10 to spare: 18 + 1 + 14 + 10 = 43 for lines of 18 and 14.
QSize PurgeItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {200, QFontMetrics(textFont(TextStyle::callout)).height() + 1 +
                     QFontMetrics(textFont(TextStyle::caption)).height() + 10};
}

// --- the sheet ---------------------------------------------------------------------

PurgeConfirmationSheet::PurgeConfirmationSheet(std::unique_ptr<PurgeConfirmationSheetModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model))
{
    setObjectName(QStringLiteral("purge.sheet"));
    setWindowTitle(displayText(model_->title()));
    setModal(true);
    // Comes before the connections and the first refresh(), which uses most of the widgets without
    // null checks.
    build();
    using M = PurgeConfirmationSheetModel;
    // Whatever changed, the whole sheet is set again, so no signal needs a handler that knows
    // which widgets depend on it.
    for (auto signal : {&M::isCleaningChanged, &M::cleanupProgressChanged, &M::cancellationRequestedChanged,
                        &M::modeChanged, &M::totalBytesChanged, &M::isAuthorizingChanged,
                        &M::authorizationProblemChanged})
        connect(model_.get(), signal, this, &PurgeConfirmationSheet::refresh);
    // New rows also have to be copied into the list's own model, which refresh() does not do.
    connect(model_.get(), &M::rowsChanged, this, [this] {
        rows_->setRows(model_->rows(), model_->rowFrees());
        refresh();
    });
    refresh();
    // Over a larger window the sheet grows, as far as its list has rows to
    // show, and keeps a size the person gives it.
    if (parent) {
        SheetGrowth::growWith(*this, *parent->window(), QSize(sheetWidth, 0), QStringLiteral("confirmation"), [this] {
            QLayout* stack = layout();
            // Brings the layout up to date first, so that rows just shown or hidden are counted in
            // the height.
            stack->activate();
            // An empty list has no first row and reports a negative height; 1 keeps the product
            // below at zero or more.
            const int rowHeight = std::max(1, list_->sizeHintForRow(0));
            const int rowsHeight = rows_->rowCount() * rowHeight + 2 * list_->frameWidth();
            // The height at which every row shows: the sheet's need with the list's minimum taken
            // out and the rows' full height put in. If the sheet needs 500 with a list minimum of
            // 150, and ten rows of 43 take 430, that makes 780. A short list still counts as
            // listHeight.
            return QSize(widestWidth, stack->totalHeightForWidth(width()) - list_->minimumHeight() +
                                          std::max(listHeight, rowsHeight));
        });
        fitHeight();
    } else {
        // A sheet on its own keeps its designed list.
        list_->setMaximumHeight(listHeight);
    }
}

// Covers a sheet destroyed without being closed first. After a normal close this is a repeated
// call, so dismiss() has to bear being called more than once.
PurgeConfirmationSheet::~PurgeConfirmationSheet()
{
    if (model_) model_->dismiss();
}

// The button ids are the mode's integer values, given in build(). The result is null when the
// sheet has no mode control.
QPushButton* PurgeConfirmationSheet::modeButton(PurgeMode mode) const
{
    return qobject_cast<QPushButton*>(modes_ ? modes_->button(static_cast<int>(mode)) : nullptr);
}

void PurgeConfirmationSheet::growToFit()
{
    // A sentence that comes after the sheet was shown (the authorization's
    // answer) may wrap over several lines: the sheet grows to hold it
    // instead of letting it lie over the list. A top-level window's minimum
    // size does not follow wrapped text by itself.
    QLayout* stack = layout();
    // Before the sheet is shown there is nothing to grow; fitHeight() sets the height then.
    if (!stack || !isVisible()) return;
    stack->activate();
    // Takes the larger of the height for wrapped text at this width and the layout's plain
    // minimum, but no more than the screen has room for.
    const int needed = std::min(std::max(stack->totalHeightForWidth(width()), stack->totalMinimumSize().height()),
                                ScreenFit::roomFor(*this).height());
    if (needed > height()) resize(width(), needed);
}

// Makes the rows from top to bottom. Texts that can change are left empty for refresh(), while the
// title, the mode labels, the review reminder and the note are set here once. The mode control,
// the reminder and the note exist only if the model asks for them, so code that uses the mode
// control must allow for null.
void PurgeConfirmationSheet::build()
{
    QVBoxLayout* stack = sheetFrame(this, sheetWidth);
    // The list's background and text in the primary colour, enabled or not.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, ThemeColors::cardBackground());
    palette.setColor(QPalette::WindowText, ThemeColors::textPrimary());
    palette.setColor(QPalette::Text, ThemeColors::textPrimary());
    palette.setColor(QPalette::ButtonText, ThemeColors::textPrimary());
    setPalette(palette);

    // 1. The header: the symbol over the title and the summary.
    header_ = new QLabel(this);
    header_->setObjectName(QStringLiteral("purge.symbol"));
    header_->setAlignment(Qt::AlignCenter);
    const SheetHeading heading = sheetHeading(this, displayText(model_->title()), QFont::Bold, TextStyle::subheadline, 8);
    heading.block->insertWidget(0, header_);
    title_ = heading.title;
    title_->setObjectName(QStringLiteral("purge.title"));
    title_->setAlignment(Qt::AlignCenter);
    summary_ = heading.line;
    summary_->setObjectName(QStringLiteral("purge.summary"));
    summary_->setAlignment(Qt::AlignCenter);
    stack->addLayout(heading.block);

    // 2. The mode control: two exclusive buttons.
    if (model_->showsModeControl()) {
        modeControl_ = new QWidget(this);
        modeControl_->setObjectName(QStringLiteral("purge.mode"));
        modeControl_->setAccessibleName(QStringLiteral("Mode"));
        auto* row = new QHBoxLayout(modeControl_);
        row->setContentsMargins(24, 0, 24, 0);
        row->setSpacing(0);
        modes_ = new QButtonGroup(modeControl_);
        modes_->setExclusive(true);
        for (const PurgeMode mode : {PurgeMode::trash, PurgeMode::permanent}) {
            auto* button = new QPushButton(buttonText(model_->modeLabel(mode)), modeControl_);
            button->setCheckable(true);
            // In a dialog, an auto-default button takes over Return when it gets the focus. Every
            // button here turns that off, which leaves refresh() to decide whether Return does
            // anything.
            button->setAutoDefault(false);
            // Assistive technology then announces a choice of one among several instead of two
            // separate push buttons.
            Accessibility::setButtonRole(button, QAccessible::RadioButton);
            button->setObjectName(mode == PurgeMode::trash ? QStringLiteral("purge.mode.trash")
                                                            : QStringLiteral("purge.mode.permanent"));
            modes_->addButton(button, static_cast<int>(mode));
            row->addWidget(button, 1);
        }
        // A segmented control: the chosen mode filled with the accent, so
        // the two never look alike.
        modeControl_->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid rgba(255,255,255,0.16); padding: 4px 10px;"
                           " background: rgba(255,255,255,0.04); color: %1; }"
                           " QPushButton[objectName=\"purge.mode.trash\"] { border-top-left-radius: 6px;"
                           " border-bottom-left-radius: 6px; border-right: none; }"
                           " QPushButton[objectName=\"purge.mode.permanent\"] { border-top-right-radius: 6px;"
                           " border-bottom-right-radius: 6px; }"
                           " QPushButton:checked { background: %2; color: white; border-color: %2; }"
                           " QPushButton:focus { border-color: %3; }")
                .arg(ThemeColors::textPrimary().name(), ThemeColors::accent().name(),
                     ThemeColors::accentLight().name()));
        // idClicked comes from a click, not from setChecked(), so refresh() can check the current
        // mode's button without calling setMode() again.
        connect(modes_, &QButtonGroup::idClicked, this,
                [this](int id) { model_->setMode(static_cast<PurgeMode>(id)); });
        stack->addWidget(modeControl_);
    }

    // 3. The explanation of the mode.
    explanation_ = plainLabel({}, textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    explanation_->setObjectName(QStringLiteral("purge.explanation"));
    explanation_->setAlignment(Qt::AlignCenter);
    explanation_->setWordWrap(true);
    stack->addWidget(explanation_);

    // 4. The review reminder.
    if (const std::optional<std::string> review = model_->reviewLine()) {
        QLabel* text = nullptr;
        reviewRow_ = sheetSymbolRow("info.circle", ThemeColors::textSecondary(), TextStyle::caption, &text, this);
        reviewRow_->setObjectName(QStringLiteral("purge.review"));
        text->setText(displayText(*review));
        stack->addWidget(reviewRow_);
    }

    // 5. The note.
    if (const std::optional<std::string>& note = model_->note()) {
        QLabel* text = nullptr;
        noteRow_ = sheetSymbolRow("lock.shield", ThemeColors::textSecondary(), TextStyle::callout, &text, this);
        noteRow_->setObjectName(QStringLiteral("purge.note"));
        text->setText(displayText(*note));
        stack->addWidget(noteRow_);
    }

    // 6. The items: at least a few rows, and the rest of a taller sheet.
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("purge.list"));
    list_->setAccessibleName(QStringLiteral("Items to remove"));
    list_->setMinimumHeight(listHeight);
    // Lets the view measure one row and use that for all, which holds because the delegate's size
    // hint ignores the index.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListView { border-radius: 8px; }"));
    rows_ = new PurgeItemListModel(list_);
    rows_->setRows(model_->rows(), model_->rowFrees());
    list_->setModel(rows_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(list_);
    // setItemDelegate() does not take ownership, so the list is also made the delegate's parent
    // and deletes it.
    list_->setItemDelegate(new PurgeItemDelegate(list_));
    // The stretch gives the list the extra height of a taller sheet; the other rows added here
    // have none.
    stack->addWidget(list_, 1);

    // 7. The authorization problem.
    problemRow_ = sheetSymbolRow("lock.trianglebadge.exclamationmark", ThemeColors::warning(), TextStyle::callout,
                                 &problem_, this);
    problemRow_->setObjectName(QStringLiteral("purge.problem"));
    stack->addWidget(problemRow_);

    // 8. The run's progress.
    progressSection_ = new QWidget(this);
    progressSection_->setObjectName(QStringLiteral("purge.progress"));
    auto* progress = new QVBoxLayout(progressSection_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    preparing_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textSecondary(), progressSection_);
    progress->addWidget(preparing_);
    bar_ = new QProgressBar(progressSection_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    progress->addWidget(bar_);
    count_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textSecondary(), progressSection_);
    progress->addWidget(count_);
    stopping_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textSecondary(), progressSection_);
    stopping_->setWordWrap(true);
    progress->addWidget(stopping_);
    stack->addWidget(progressSection_);

    // 9. The buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("purge.cancel"));
    cancel_->setAutoDefault(false);
    // One button with two meanings, chosen at the moment of the click: during a run it asks the
    // run to stop, otherwise it cancels the sheet. refresh() takes its title and state from the
    // model to match.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_->isCleaning())
            model_->cancelCleanup();
        else
            model_->cancel();
    });
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName(QStringLiteral("purge.spinner"));
    // An empty range makes Qt draw a busy bar without a value.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 8);
    buttons->addWidget(spinner_);
    confirm_ = new QPushButton(this);
    confirm_->setObjectName(QStringLiteral("purge.confirm"));
    confirm_->setAutoDefault(false);
    // The click starts the authorization and changes no widget itself; the spinner, a problem or
    // the progress appear when the model's signals reach refresh().
    connect(confirm_, &QPushButton::clicked, this, [this] { model_->beginAuthorization(); });
    buttons->addWidget(confirm_);
    stack->addLayout(buttons);
}

// Sets every changing widget from the model's present state, so it may be called at any time after
// build() and any number of times. The constructor, the first show and the model's signals all use
// it.
void PurgeConfirmationSheet::refresh()
{
    const PurgeConfirmationSheetModel& m = *model_;
    const PurgeConfirmationSheetModel::Look look = m.look();
    const qreal ratio = devicePixelRatioF();
    headerSymbol_ = std::string(look.headerSymbol);
    header_->setPixmap(Symbols::pixmap(look.headerSymbol, 44, toQColor(look.headerTint), ratio));
    summary_->setText(displayText(m.summaryLine()));
    if (modes_)
        if (QAbstractButton* current = modes_->button(static_cast<int>(m.mode())); current && !current->isChecked())
            current->setChecked(true);
    // The confirmed mode is frozen while the owner authenticates and the
    // run goes.
    if (modeControl_) modeControl_->setEnabled(m.isModeChangeable());
    explanation_->setText(displayText(m.explanation()));
    setTextColor(explanation_,
                 look.explanationColor ? toQColor(*look.explanationColor) : ThemeColors::textSecondary());

    const std::optional<std::string>& problem = m.authorizationProblem();
    problem_->setText(problem ? displayText(*problem) : QString());
    // Hidden without a problem, so that the row takes no height in the sheet.
    problemRow_->setVisible(problem.has_value());
    growToFit();

    // No section means no progress to show: the whole block is hidden, and its labels keep their
    // old texts unseen.
    const std::optional<PurgeConfirmationSheetModel::ProgressSection> section = m.progressSection();
    progressSection_->setVisible(section.has_value());
    if (section) {
        progressSection_->setAccessibleName(displayText(section->accessibilityLabel));
        // While the run is being prepared there is no fraction yet, so the bar is busy and the
        // count is hidden. The other branch has to undo all three settings, because the same
        // widgets serve both stages.
        if (section->preparingLabel) {
            preparing_->setText(displayText(*section->preparingLabel));
            preparing_->setVisible(true);
            bar_->setRange(0, 0);
            count_->setVisible(false);
        } else {
            preparing_->setVisible(false);
            // The bar counts in thousandths: a fraction of 0.375 becomes 375, and 0.9996 is cut to
            // 999, so the bar is full only at 1. The range is set first because it may still be
            // the empty one of the busy bar.
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(section->fraction * 1000));
            count_->setText(displayText(section->countText));
            count_->setVisible(true);
        }
        stopping_->setText(section->stoppingText ? displayText(*section->stoppingText) : QString());
        stopping_->setVisible(section->stoppingText.has_value());
    }

    const PurgeConfirmationSheetModel::Button cancel = m.cancelButton();
    cancel_->setText(buttonText(cancel.title));
    cancel_->setEnabled(cancel.enabled);
    cancel_->setProperty("destructive", cancel.destructive);

    const PurgeConfirmationSheetModel::Button confirm = m.confirmButton();
    confirm_->setText(buttonText(confirm.title));
    confirm_->setIcon(confirm.symbol.empty() ? QIcon() : Symbols::icon(confirm.symbol));
    confirm_->setEnabled(confirm.enabled);
    // The spinner takes the confirm button's place, so exactly one of the two is shown.
    confirm_->setVisible(!confirm.showsSpinner);
    spinner_->setVisible(confirm.showsSpinner);
    // Starts from the button's own palette, so only the fill changes and the text colour set in
    // build() stays.
    QPalette buttonPalette = confirm_->palette();
    buttonPalette.setColor(QPalette::Button, look.confirmTint ? toQColor(*look.confirmTint) : ThemeColors::accent());
    confirm_->setPalette(buttonPalette);
    // Return confirms only in the Trash mode, and only while not cleaning.
    confirm_->setDefault(look.returnConfirms && !m.isCleaning());
    // Comes last because the height depends on which rows the lines above have shown and how their
    // texts wrap.
    fitHeight();
}

void PurgeConfirmationSheet::fitHeight()
{
    // A window takes its minimum height from its rows' one-line heights: a
    // wrapped line (the authorization problem, the explanation) would be
    // drawn over the rows beside it. The sheet's width is fixed, so the
    // height its rows need at that width is exact.
    // On a screen lower than that the list gives way first, down to a few
    // rows, and scrolls.
    QLayout* stack = layout();
    // An earlier call may have lowered the list's minimum for a small screen. Putting it back
    // first lets the list recover once the other rows need less.
    list_->setMinimumHeight(listHeight);
    stack->activate();
    int needed = stack->totalHeightForWidth(width());
    if (needed <= 0) return;
    const int most = ScreenFit::roomFor(*this).height();
    if (needed > most) {
        // The list gives up just what is missing: if the sheet needs 700 and the screen has room
        // for 660, its minimum drops by 40, though not below leastListHeight.
        list_->setMinimumHeight(std::max(leastListHeight, listHeight - (needed - most)));
        stack->activate();
        // Measured again with the shorter list. If the list was already at its least, the need can
        // still exceed the screen, and the height stops at the room there is.
        needed = std::min(stack->totalHeightForWidth(width()), most);
    }
    setMinimumHeight(needed);
    // The window is made taller but not shorter, so a size the person gave it stays when a row
    // goes away.
    if (height() < needed) resize(width(), needed);
}

void PurgeConfirmationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get more than one show event, for instance when hidden and shown again, but the
    // model is told once.
    if (appeared_) return;
    appeared_ = true;
    model_->appear();
    // Shows what appear() may have changed. It is also the first refresh in which growToFit() can
    // act, since that needs a visible sheet.
    refresh();
}

void PurgeConfirmationSheet::reject()
{
    // While the run goes, Escape and the close button do nothing: "Cancel
    // Cleanup" has no key, and the run closes the sheet itself.
    if (model_->isCleaning()) return;
    // The base class goes on to done(), which calls dismiss() once more.
    model_->dismiss();
    QDialog::reject();
}

// Unlike reject(), this does not ask whether a run is going, so the host can close the sheet with
// it at any time. Accepting the dialog passes through here too, so the model hears of that close
// as well.
void PurgeConfirmationSheet::done(int result)
{
    model_->dismiss();
    QDialog::done(result);
}

}  // namespace brackwyn

#include "moc_PurgeConfirmationSheet.cpp"
