/*
 * Shows the Trash's items in a modal sheet, lets the person tick some and deletes those
 * permanently after a confirmation. The view model holds the items, the selection and the phase;
 * its signals run refresh() or refreshSelection(), which copy that state into the widgets, while
 * clicks go back to it through toggleRow() and confirm(). The list model keeps row texts and icons
 * cached beside the view model's items, so it has to be reloaded when those change and before the
 * sheet is measured again. Loading starts at the first show; closing cancels it and tells the
 * owner once.
 */
#include "ui/sidebar/TrashSheet.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/WindowTitles.h"
#include "ui/apps/AppIconView.h"

#include "config/Formatting.h"
#include "model/DiskNode.h"
#include "platform/MainThread.h"
#include "platform/UserDirectories.h"
#include "services/FileOpeningService.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/SheetFrame.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/ThemeColors.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeType>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// Used for the sizes and counts. The monospace style hint only steers Qt's font matching; the size
// and weight still come from the text style.
QFont digitsFont(TextStyle style)
{
    QFont font = textFont(style);
    font.setStyleHint(QFont::Monospace);
    return font;
}


}  // namespace

// --- rows -------------------------------------------------------------------------------

TrashItemListModel::TrashItemListModel(const TrashViewModel& model, TrashSheetEnvironment environment,
                                       QObject* parent)
    : QAbstractListModel(parent), model_(model), environment_(std::move(environment))
{
    reload();
}

// Has to run after the view model's items change: rowCount() answers from texts_, not from the
// items, so until then the view works with the old number of rows. Both per-row caches are emptied
// and filled again as rows are asked for. icons_ is kept, since it is keyed by icon name and not
// by row.
void TrashItemListModel::reload()
{
    beginResetModel();
    texts_.assign(model_.items().size(), std::nullopt);
    iconNames_.assign(model_.items().size(), {});
    endResetModel();
}

void TrashItemListModel::selectionChanged()
{
    // With no rows the last index would be row -1, which is no valid range to announce.
    if (texts_.empty()) return;
    // Only the tick and the spoken text depend on the selection, and data() reads both fresh from
    // the view model, so the cached texts can stay. With three rows this announces rows 0 to 2.
    emit dataChanged(index(0), index(static_cast<int>(texts_.size()) - 1), {selectedRole, Qt::AccessibleTextRole});
}

int TrashItemListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

// Builds a row's texts the first time they are asked for and keeps them until reload(). The
// returned reference points into the cache, so it must not be held across a reload. The relative
// date is worded against the clock at that first request and does not move on by itself.
const TrashItemListModel::Texts& TrashItemListModel::texts(int row) const
{
    std::optional<Texts>& slot = texts_[static_cast<std::size_t>(row)];
    if (!slot) {
        const TrashItem& item = model_.items()[static_cast<std::size_t>(row)];
        Texts texts;
        texts.name = displayText(item.name);
        if (item.dateTrashed) {
            const Date now = environment_.now ? environment_.now() : std::chrono::system_clock::now();
            texts.dateText = QStringLiteral("Trashed ") + displayText(RelativeDateFormat::named(*item.dateTrashed, now));
        }
        // An item whose size is missing shows a dash, so that it can't be mistaken for one of zero
        // bytes.
        texts.sizeText = item.size ? displayText(ByteFormatter::format(*item.size)) : QString::fromUtf8("\u2014");
        slot = std::move(texts);
    }
    return *slot;
}

// Works through two caches: the row gives an icon name, and the name gives the icon, so a hundred
// rows of one file type look the icon up once. The name comes from the environment's function when
// there is one, otherwise from the content type of a node made from the item's path, name and
// directory flag.
QIcon TrashItemListModel::icon(int row) const
{
    std::string& name = iconNames_[static_cast<std::size_t>(row)];
    const TrashItem& item = model_.items()[static_cast<std::size_t>(row)];
    if (name.empty()) {
        if (environment_.iconName) {
            name = environment_.iconName(item);
        } else {
            DiskNode node = DiskNode::item(item.url, item.name);
            node.setIsDirectory(item.isDirectory);
            name = FileOpeningService::contentType(node).iconName().toStdString();
        }
        // A name that comes back empty gets a generic one here. An empty string marks a row not
        // yet resolved, so leaving it empty would repeat the lookup at the next request for the
        // icon.
        if (name.empty()) name = item.isDirectory ? "folder" : "text-x-generic";
    }
    auto found = icons_.find(name);
    if (found == icons_.end()) {
        QIcon themed = item.isDirectory ? QIcon::fromTheme(displayText(name)) : AppIconView::iconForFileType(name);
        // A theme may lack the named icon; the built-in symbol then takes its place and is cached
        // under the same name.
        if (themed.isNull()) themed = Symbols::icon(item.isDirectory ? "folder.fill" : "doc");
        found = icons_.emplace(name, themed).first;
    }
    return found->second;
}

QVariant TrashItemListModel::data(const QModelIndex& index, int role) const
{
    // Checked against the cache's size, the same number rowCount() reports.
    if (!index.isValid() || index.row() >= static_cast<int>(texts_.size())) return {};
    const int row = index.row();
    const TrashItem& item = model_.items()[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole: return texts(row).name;
    case dateTextRole: return texts(row).dateText;
    case sizeTextRole: return texts(row).sizeText;
    case selectedRole: return model_.isSelected(item.id());
    case iconRole: return icon(row);
    // The id goes out as its bytes, with no conversion to text on the way.
    case idRole: return QByteArray::fromStdString(item.id());
    // Joins the row into one sentence for a screen reader, leaving out a missing date. A selected
    // item "a.txt" with no date and the size text "4 KB" reads "Select a.txt, 4 KB, selected".
    case Qt::AccessibleTextRole: {
        const Texts& t = texts(row);
        QStringList parts{QStringLiteral("Select ") + t.name};
        if (!t.dateText.isEmpty()) parts << t.dateText;
        parts << t.sizeText;
        if (model_.isSelected(item.id())) parts << QStringLiteral("selected");
        return parts.join(QStringLiteral(", "));
    }
    case Qt::ToolTipRole: return displayText(item.url);
    default: return {};
    }
}

QString TrashItemDelegate::shownName(const QString& name, int width)
{
    // Cutting in the middle keeps both the start of the name and its extension in view. The
    // metrics use the body font that paint() draws the name with; if one changes, the other must
    // follow or the cut won't match the width.
    return QFontMetrics(textFont(TextStyle::body)).elidedText(name, Qt::ElideMiddle, width);
}

// Draws a row from the model's roles alone. The checkbox and icon have fixed places at the left
// and the size is measured at the right, so the size is handled before the name, which gets only
// the width left between them.
void TrashItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    // The row the keyboard is on wears the ring.
    if (option.state & QStyle::State_HasFocus) FocusRing::paint(*painter, QRectF(option.rect.adjusted(4, 1, -4, -1)), 6);

    // 1. The checkbox.
    const bool selected = index.data(TrashItemListModel::selectedRole).toBool();
    // The half-pixel offsets centre the one-pixel outline of the unticked box on whole pixels, so
    // it stays sharp under antialiasing. The ticked box uses the same rectangle and so doesn't
    // shift when toggled.
    const QRectF box(r.left() + 0.5, r.center().y() - 7.5, 15, 15);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ThemeColors::accent());
        painter->drawRoundedRect(box, 4, 4);
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter->setPen(tick);
        painter->setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        painter->drawPolyline(QPolygonF{o + QPointF(3.5, 7.5), o + QPointF(6.5, 10.5), o + QPointF(11.5, 4.5)});
    } else {
        painter->setPen(QPen(ThemeColors::withOpacity(QColor(Qt::white), 0.35), 1));
        painter->setBrush(ThemeColors::withOpacity(QColor(Qt::white), 0.04));
        painter->drawRoundedRect(box, 4, 4);
    }

    // 2. The icon, 22 by 22.
    const QRect iconRect(r.left() + 15 + 10, r.center().y() - 11, 22, 22);
    const QIcon icon = index.data(TrashItemListModel::iconRole).value<QIcon>();
    if (!icon.isNull()) icon.paint(painter, iconRect);

    // 5. The size at the right in tabular digits.
    const QFont digits = digitsFont(TextStyle::callout);
    const QString size = index.data(TrashItemListModel::sizeTextRole).toString();
    const int sizeWidth = QFontMetrics(digits).horizontalAdvance(size);
    const QRect sizeRect(r.right() - sizeWidth, r.top(), sizeWidth, r.height());
    painter->setFont(digits);
    painter->setPen(ThemeColors::textSecondary());
    painter->drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight, size);

    // 3. The name over the date, in what is left.
    const int textLeft = iconRect.right() + 11;
    // In a very narrow row the size can reach past the start of the text; the width then stops at
    // 0 and never turns negative.
    const int textWidth = std::max(0, sizeRect.left() - 10 - textLeft);
    const QFont nameFont = textFont(TextStyle::body);
    const QFont dateFont = textFont(TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics dateMetrics(dateFont);
    const QString date = index.data(TrashItemListModel::dateTextRole).toString();
    const int nameHeight = lineBoxHeight(nameFont);
    const int dateHeight = lineBoxHeight(dateFont);
    // Name and date are centred as one block with a pixel between them. Line heights of 18 and 14
    // make 33, so the block starts 16 above the centre; without a date it is 18 high and starts 9
    // above.
    const int height = nameHeight + (date.isEmpty() ? 0 : 1 + dateHeight);
    int y = r.center().y() - height / 2;
    painter->setFont(nameFont);
    painter->setPen(ThemeColors::textPrimary());
    painter->drawText(QRect(textLeft, y, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      shownName(index.data(Qt::DisplayRole).toString(), textWidth));
    if (!date.isEmpty()) {
        y += nameHeight + 1;
        painter->setFont(dateFont);
        painter->setPen(ThemeColors::textSecondary());
        painter->drawText(QRect(textLeft, y, textWidth, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          dateMetrics.elidedText(date, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

QSize TrashItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The height must be the same for all rows: the list is set to uniform item sizes, and
    // TrashSheet::wantedSize() multiplies the row count by this same constant.
    return {200, rowHeight};
}

// --- texts ------------------------------------------------------------------------------

std::string TrashSheet::headerCount(const TrashViewModel& model)
{
    const std::size_t n = model.items().size();
    // Only a count of exactly 1 takes the singular, so zero would read "0 items"; refresh() hides
    // the label in that case.
    return USNumberFormat::format(static_cast<std::int64_t>(n)) + (n == 1 ? " item \u00B7 " : " items \u00B7 ") +
           model.totalSizeText();
}

std::string TrashSheet::selectionSummary(const TrashViewModel& model)
{
    return USNumberFormat::format(static_cast<std::int64_t>(model.selection().size())) + " selected \u00B7 " +
           model.selectedSizeText();
}

std::string TrashSheet::confirmationTitle(const TrashViewModel& model)
{
    // Having everything selected is asked about as emptying the Trash, whatever the count.
    // Otherwise the number is named: "Permanently delete 1 item?" or "Permanently delete 3
    // items?".
    if (model.allSelected()) return "Empty the Trash?";
    const std::size_t n = model.selection().size();
    return "Permanently delete " + USNumberFormat::format(static_cast<std::int64_t>(n)) +
           (n == 1 ? " item?" : " items?");
}

std::string TrashSheet::confirmationMessage(const TrashViewModel& model)
{
    // A file whose other hard links stay frees nothing: the figure is what
    // deleting frees, and the sentence says what stays and why.
    const std::optional<std::string> kept = model.selectedKeptText();
    return model.selectedFreedText() + " will be freed. " + (kept ? *kept + " " : std::string()) + "This can't be undone.";
}

// The one rule for when deleting may start. refreshSelection() applies it to the button and
// confirm() asks it again before opening the question, so a change to the rule belongs here.
bool TrashSheet::isDeleteEnabled(const TrashViewModel& model)
{
    return !model.selection().empty() && !model.isDeleting() &&
           model.phase().kind == TrashViewModel::Phase::Kind::loaded;
}

FileOpeningOutcome TrashSheet::revealTrash()
{
    return FileOpeningService::revealTrash(platform::UserDirectories::trash(), FileOpeningEnvironment::running());
}

// Runs the opener on a pool thread so the sheet keeps responding, and takes the answer back on the
// main thread in revealEnded(). A problem left from an earlier try is hidden first. The
// environment may supply its own opener in place of the real one.
void TrashSheet::reveal()
{
    // One reveal at a time: the opener may take a moment to answer.
    reveal_->setEnabled(false);
    revealProblemRow_->setVisible(false);
    growToFit();
    std::function<FileOpeningOutcome()> run = environment_.revealTrash ? environment_.revealTrash : &TrashSheet::revealTrash;
    auto land = platform::replyOnMain(this, [this](const FileOpeningOutcome& outcome) { revealEnded(outcome); });
    // The worker owns the opener and the reply and touches no widget itself, as widgets may only
    // be used on the main thread.
    QThreadPool::globalInstance()->start(
        [run = std::move(run), land = std::move(land)]() mutable { land(run()); });
}

// The button comes back whatever the outcome, or one failure would leave it disabled for good. The
// problem line appears only for a failure and is emptied otherwise.
void TrashSheet::revealEnded(const FileOpeningOutcome& outcome)
{
    reveal_->setEnabled(true);
    const bool failed = outcome.kind == FileOpeningOutcome::Kind::failed;
    revealProblem_->setText(failed ? displayText(outcome.message) : QString());
    revealProblemRow_->setVisible(failed);
    growToFit();
}

// Tells SheetGrowth how large the sheet would like to be. The width is the larger of the designed
// width and the widest name plus 248: a name of 300 pixels asks for 548. The height is what
// surrounds the phase area plus the larger of that area's minimum and the full list.
QSize TrashSheet::wantedSize() const
{
    // The list's rows all shown, their names whole (a row's symbol, gaps
    // and size take about 200 pixels beside its name).
    QLayout* stack = layout();
    // Applies pending layout changes first, so that the heights below are those of the present
    // texts.
    stack->activate();
    const int rows = rows_ ? rows_->rowCount() : 0;
    const QFontMetrics names(textFont(TextStyle::body));
    int widest = 0;
    // At most 500 names are measured, which bounds the time spent on a very full Trash. A longer
    // name further down doesn't widen the sheet and is cut in the middle when drawn.
    for (int row = 0; row < std::min(rows, 500); ++row)
        widest = std::max(widest, names.horizontalAdvance(rows_->index(row).data(Qt::DisplayRole).toString()));
    // The 2 stands for the panel's margin of one pixel at the top and bottom; the 40 leaves room
    // for the selection bar and divider above the rows.
    const int list = rows * TrashItemDelegate::rowHeight + 2 + 40;
    const int others = stack->totalHeightForWidth(width()) - phase_->minimumHeight();
    return {std::max(sheetWidth, widest + 248), others + std::max(phaseMinimumHeight, list)};
}

void TrashSheet::growToFit()
{
    // A line that comes after the sheet was shown (an outcome, a problem)
    // may wrap over several lines: the sheet grows to hold it, within the
    // screen, and shrinks back only as far as the person left it.
    QLayout* stack = layout();
    // Before the sheet is shown there is nothing to correct, so the refresh() made by the
    // constructor passes through here without effect.
    if (!stack || !isVisible()) return;
    stack->activate();
    const int most = ScreenFit::roomFor(*this).height();
    const int needed = std::min(stack->totalHeightForWidth(width()), most);
    // Set anew on each call, so the minimum also falls again once a line has gone. The cap keeps
    // it from exceeding the screen's room.
    setMinimumHeight(std::min(stack->totalMinimumSize().height(), most));
    // Only ever enlarges. At a height of 500, a need of 540 resizes the sheet to 540, while a need
    // of 480 leaves it at 500.
    if (needed > height()) resize(width(), needed);
}

// --- the sheet --------------------------------------------------------------------------

TrashSheet::TrashSheet(TrashViewModel* model, std::function<void()> onClose, Environment environment,
                       QWidget* parent)
    : QDialog(parent), model_(model), onClose_(std::move(onClose)), environment_(std::move(environment))
{
    identify(this, QStringLiteral("trash.sheet"));
    setWindowTitle(QStringLiteral("Trash"));
    setModal(true);
    // Must come before the growth set-up and the connections, which use rows_ and phase_. It also
    // dereferences the view model, so the model passed in can't be null here.
    build();
    // Over a window it opens as large as its list needs, up to the window's
    // size less a margin, and keeps a size the person gives it; on its own
    // it keeps its designed size.
    if (parent)
        SheetGrowth::growWith(*this, *parent->window(), QSize(sheetWidth, 0), QStringLiteral("trash"),
                              [this] { return wantedSize(); });
    else
        phase_->setMaximumHeight(phaseMaximumHeight);
    using M = TrashViewModel;
    connect(model_, &M::itemsChanged, this, [this] {
        // The rows are reloaded first, because regrowing measures them through wantedSize() and
        // refresh() then announces changes over them.
        rows_->reload();
        // Over a window, as large as the items now need there.
        SheetGrowth::regrow(*this);
        refresh();
    });
    connect(model_, &M::selectionChanged, this, &TrashSheet::refreshSelection);
    for (auto signal : {&M::phaseChanged, &M::isDeletingChanged, &M::outcomeChanged, &M::authorizationProblemChanged})
        connect(model_, signal, this, &TrashSheet::refresh);
    refresh();
}

TrashSheet::~TrashSheet()
{
    // Closing drops the load; a deletion under way still reports.
    if (model_) model_->releaseWhenIdle();
}

// Creates the widgets once and leaves the changing texts and states to refresh(). The loading,
// empty, no-access and list pages are all entered in pages_ here; the failure page needs its
// message and is made later by showPage().
void TrashSheet::build()
{
    QVBoxLayout* stack = sheetFrame(this, sheetWidth);

    // 1. The header: the title and what the sheet is for, and the count.
    auto* header = new QHBoxLayout;
    const SheetHeading heading = sheetHeading(this, QStringLiteral("Trash"), QFont::DemiBold, TextStyle::callout, 4);
    heading.title->setObjectName(QStringLiteral("trash.title"));
    QLabel* subtitle = heading.line;
    subtitle->setText(QStringLiteral("Choose what to delete permanently. Deleted items can't be put back."));
    subtitle->setObjectName(QStringLiteral("trash.subtitle"));
    subtitle->setWordWrap(true);
    header->addLayout(heading.block);
    header->addStretch(1);
    count_ = plainLabel({}, digitsFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    count_->setObjectName(QStringLiteral("trash.count"));
    header->addWidget(count_, 0, Qt::AlignBaseline);
    stack->addLayout(header);

    // 2. The phase area.
    phase_ = new QStackedWidget(this);
    phase_->setObjectName(QStringLiteral("trash.phase"));
    phase_->setMinimumHeight(phaseMinimumHeight);

    auto* loading = new QWidget(phase_);
    loading->setObjectName(QStringLiteral("trash.loading"));
    auto* loadingStack = new QVBoxLayout(loading);
    loadingStack->setSpacing(10);
    loadingStack->addStretch(1);
    auto* loadingSpinner = new ActivitySpinner(loading, 20);
    loadingStack->addWidget(loadingSpinner, 0, Qt::AlignHCenter);
    QLabel* measuring = plainLabel(QString::fromUtf8("Measuring what's in the Trash\u2026"),
                                   textFont(TextStyle::callout), ThemeColors::textSecondary(), loading);
    loadingStack->addWidget(measuring, 0, Qt::AlignHCenter);
    loadingStack->addStretch(1);
    pages_[Page::loading] = loading;
    phase_->addWidget(loading);

    auto* empty = new ContentUnavailableView("trash", QStringLiteral("The Trash Is Empty"),
                                             QStringLiteral("Nothing to delete."), std::nullopt, phase_);
    empty->setObjectName(QStringLiteral("trash.empty"));
    pages_[Page::empty] = empty;
    phase_->addWidget(empty);

    auto* locked = new ContentUnavailableView(
        "lock.shield", QStringLiteral("Brackwyn Can't See the Trash"),
        QStringLiteral("Brackwyn isn't allowed to read the Trash folder. Check its permissions, or open it in Files."),
        std::nullopt, phase_);
    locked->setObjectName(QStringLiteral("trash.needsAccess"));
    pages_[Page::needsFullDiskAccess] = locked;
    phase_->addWidget(locked);

    // The list's panel: the dark list colour with a hairline inside its edge.
    auto* panel = new RoundedPanel(ThemeColors::cardBackground(), ThemeColors::hairline(), 8, phase_);
    panel->setObjectName(QStringLiteral("trash.itemList"));
    auto* panelStack = new QVBoxLayout(panel);
    // One pixel on each side keeps the list and bar from covering the panel's hairline.
    panelStack->setContentsMargins(1, 1, 1, 1);
    panelStack->setSpacing(0);
    auto* bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("trash.selectionBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    selectAll_ = new QCheckBox(QStringLiteral("Select All"), bar);
    identify(selectAll_, QStringLiteral("trash.selectAll"));
    selectAll_->setFont(textFont(TextStyle::callout, QFont::Medium));
    // The box flips itself when clicked; the model decides what it shows.
    connect(selectAll_, &QCheckBox::clicked, this, [this] {
        if (model_) model_->toggleSelectAll();
        // Needed even though the view model signals selection changes: if toggling changes
        // nothing, no signal may come, and the box would keep the state it gave itself.
        refreshSelection();
    });
    barRow->addWidget(selectAll_);
    barRow->addStretch(1);
    summary_ = plainLabel({}, digitsFont(TextStyle::callout), ThemeColors::textSecondary(), bar);
    identify(summary_, QStringLiteral("trash.selectionSummary"));
    barRow->addWidget(summary_);
    panelStack->addWidget(bar);
    auto* divider = new QFrame(panel);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, ThemeColors::hairline());
    divider->setPalette(dividerPalette);
    panelStack->addWidget(divider);
    list_ = new QListView(panel);
    list_->setObjectName(QStringLiteral("trash.list"));
    list_->setAccessibleName(QStringLiteral("Items in the Trash"));
    // Lets the view take one row's size for all of them, which holds because the delegate returns
    // a constant height.
    list_->setUniformItemSizes(true);
    // The ticks live in the view model, not in the view's own selection. The view keeps just a
    // current row, which the keyboard moves and the delegate marks with a ring.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Base, ThemeColors::cardBackground());
    list_->setPalette(listPalette);
    list_->viewport()->setAutoFillBackground(true);
    rows_ = new TrashItemListModel(*model_, environment_, list_);
    list_->setModel(rows_);
    Accessibility::keepCurrentOnlyWithTheKeyboard(list_);
    list_->setItemDelegate(new TrashItemDelegate(list_));
    // Sends the list's key and focus events through eventFilter(), where Space toggles a row.
    list_->installEventFilter(this);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { toggleRow(index.row()); });
    panelStack->addWidget(list_, 1);
    pages_[Page::list] = panel;
    phase_->addWidget(panel);
    stack->addWidget(phase_, 1);

    // 3. The outcome line and 4. the authorisation problem.
    outcomeRow_ = sheetSymbolRow("checkmark.circle", ThemeColors::success(), TextStyle::callout, &outcome_, this);
    identify(outcomeRow_, QStringLiteral("trash.outcome"));
    stack->addWidget(outcomeRow_);
    problemRow_ = sheetSymbolRow("lock.trianglebadge.exclamationmark", ThemeColors::warning(), TextStyle::callout,
                                 &problem_, this);
    problemRow_->setObjectName(QStringLiteral("trash.problem"));
    stack->addWidget(problemRow_);
    revealProblemRow_ = sheetSymbolRow("exclamationmark.triangle", ThemeColors::warning(), TextStyle::callout,
                                       &revealProblem_, this);
    revealProblemRow_->setObjectName(QStringLiteral("trash.revealProblem"));
    // refresh() sets the visibility of the two rows above but not of this one; only reveal() and
    // revealEnded() change it, so it has to start hidden.
    revealProblemRow_->setVisible(false);
    stack->addWidget(revealProblemRow_);

    // 5. The footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    reveal_ = new QPushButton(QStringLiteral("Show in Files"), this);
    reveal_->setObjectName(QStringLiteral("trash.reveal"));
    // Push buttons in a dialog are auto-default, so Return could press one without its being
    // chosen. This is turned off for all three footer buttons, above all the deleting one.
    reveal_->setAutoDefault(false);
    connect(reveal_, &QPushButton::clicked, this, &TrashSheet::reveal);
    footer->addWidget(reveal_);
    footer->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("trash.done"));
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &TrashSheet::reject);
    footer->addWidget(done_);
    delete_ = new QPushButton(this);
    identify(delete_, QStringLiteral("trash.delete"));
    delete_->setAutoDefault(false);
    // The translucent colours are written as HexArgb, because the plain name() drops the alpha and
    // would paint them opaque.
    delete_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                          " border-radius: 6px; padding: 5px 14px; }"
                                          " QPushButton:disabled { background: %2; color: %3; }"
                                          " QPushButton:focus { outline: none; border: 1px solid %4; }")
                               .arg(ThemeColors::red().name(), ThemeColors::withOpacity(ThemeColors::red(), 0.35)
                                                                   .name(QColor::HexArgb),
                                    ThemeColors::withOpacity(QColor(Qt::white), 0.5).name(QColor::HexArgb),
                                    ThemeColors::accentLight().name()));
    connect(delete_, &QPushButton::clicked, this, &TrashSheet::confirm);
    // A child of the button but in no layout, so refresh() has to place it by hand.
    spinner_ = new ActivitySpinner(delete_, 12);
    spinner_->setObjectName(QStringLiteral("trash.deleteSpinner"));
    spinner_->hide();
    footer->addWidget(delete_);
    stack->addLayout(footer);
}

TrashSheet::Page TrashSheet::page() const
{
    for (const auto& [page, widget] : pages_)
        if (widget == phase_->currentWidget()) return page;
    // Reached only if the stack's current widget is in no entry of pages_.
    return Page::loading;
}

QWidget* TrashSheet::phaseArea() const { return phase_; }

ContentUnavailableView* TrashSheet::unavailableView() const
{
    // Null while the loading page or the list is showing, since neither is such a view.
    return qobject_cast<ContentUnavailableView*>(phase_->currentWidget());
}

// Brings a page to the front. The failure page is built on first need and rebuilt only when the
// message differs from the one it shows, so repeated refreshes of the same failure keep the same
// widget.
void TrashSheet::showPage(Page page)
{
    if (page == Page::failed) {
        const std::string& message = model_->phase().message;
        auto found = pages_.find(Page::failed);
        if (found == pages_.end() || message != failedMessage_) {
            if (found != pages_.end()) {
                // removeWidget() takes the page out of the stack without deleting it, so it is
                // deleted separately, once control is back in the event loop.
                phase_->removeWidget(found->second);
                found->second->deleteLater();
            }
            auto* view = new ContentUnavailableView("exclamationmark.triangle",
                                                    QStringLiteral("The Trash Couldn't Be Read"), displayText(message),
                                                    std::nullopt, phase_);
            view->setObjectName(QStringLiteral("trash.failed"));
            pages_[Page::failed] = view;
            phase_->addWidget(view);
            failedMessage_ = message;
        }
    }
    phase_->setCurrentWidget(pages_.at(page));
}

// Copies the view model's whole state into the widgets, so it can run after any of its signals and
// as often as needed. It ends with the selection and then the size, as the lines shown or hidden
// above decide how much height is needed.
void TrashSheet::refresh()
{
    if (!model_) return;
    const TrashViewModel& m = *model_;
    using Kind = TrashViewModel::Phase::Kind;
    const Kind kind = m.phase().kind;
    const bool listed = kind == Kind::loaded && !m.items().empty();

    count_->setVisible(listed);
    if (listed) count_->setText(displayText(headerCount(m)));

    switch (kind) {
    case Kind::loading: showPage(Page::loading); break;
    case Kind::failed: showPage(Page::failed); break;
    case Kind::needsFullDiskAccess: showPage(Page::needsFullDiskAccess); break;
    // A loaded but empty Trash gets its own page in place of an empty list.
    case Kind::loaded: showPage(m.items().empty() ? Page::empty : Page::list); break;
    }

    outcomeRow_->setVisible(m.outcome().has_value());
    outcome_->setText(m.outcome() ? displayText(*m.outcome()) : QString());
    problemRow_->setVisible(m.authorizationProblem().has_value());
    problem_->setText(m.authorizationProblem() ? displayText(*m.authorizationProblem()) : QString());

    // The delete button: its label, or a small spinner while deleting.
    if (m.isDeleting()) {
        delete_->setText(QString());
        delete_->setIcon(QIcon());
        // The fixed width is set before the spinner is placed, because the centring below reads
        // the button's width.
        delete_->setFixedWidth(spinner_->sizeHint().width() + 40);
        spinner_->move((delete_->width() - spinner_->width()) / 2, (delete_->height() - spinner_->height()) / 2);
        spinner_->show();
    } else {
        spinner_->hide();
        // setFixedWidth() set both the minimum and the maximum, so both must be released or the
        // label would stay squeezed into the spinner's width.
        delete_->setMinimumWidth(0);
        delete_->setMaximumWidth(QWIDGETSIZE_MAX);
        delete_->setText(QString::fromUtf8("Delete Permanently\u2026"));
        delete_->setIcon(Symbols::icon("touchid"));
    }
    refreshSelection();
    growToFit();
}

void TrashSheet::refreshSelection()
{
    if (!model_) return;
    const TrashViewModel& m = *model_;
    rows_->selectionChanged();
    summary_->setText(displayText(selectionSummary(m)));
    // setChecked() doesn't emit clicked(), so updating the box from here can't toggle the
    // selection in turn.
    selectAll_->setChecked(m.allSelected());
    delete_->setEnabled(isDeleteEnabled(m));
}

// Flips one item's selection in the view model only. The row repaints when selectionChanged comes
// back to refreshSelection(), so nothing is drawn from here.
void TrashSheet::toggleRow(int row)
{
    if (!model_ || row < 0 || row >= static_cast<int>(model_->items().size())) return;
    const std::string& id = model_->items()[static_cast<std::size_t>(row)].id();
    model_->setSelected(id, !model_->isSelected(id));
}

void TrashSheet::confirm()
{
    // confirmation_ is set while a question is open, so a second request doesn't stack another box
    // on it.
    if (!model_ || !isDeleteEnabled(*model_) || confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("trash.confirmation"));
    box->setIcon(QMessageBox::NoIcon);
    const QString title = displayText(confirmationTitle(*model_));
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(displayText(confirmationMessage(*model_)));
    box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, made by setInformativeText(), so it is looked
    // up after that call. Plain text keeps characters such as "<" from being read as markup.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* destroy = box->addButton(QStringLiteral("Delete Permanently"), QMessageBox::DestructiveRole);
    destroy->setAutoDefault(false);
    // Escape and Return both answer "Cancel".
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Compares the clicked button, because with custom buttons the finished code is no standard
    // answer. Escape counts as Cancel and deletes nothing. The pointer is cleared first, so a new
    // question can be asked whatever the answer was.
    connect(box, &QMessageBox::finished, this, [this, box, destroy](int) {
        confirmation_ = nullptr;
        if (box->clickedButton() == destroy && model_) model_->deleteSelected();
    });
    confirmation_ = box;
    WindowTitles::fitTitle(*box);
    // open() returns at once; the answer arrives in the handler above, not here.
    box->open();
}

void TrashSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; only the first show starts the load.
    if (appeared_) return;
    appeared_ = true;
    if (model_) model_->load();
}

bool TrashSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            QModelIndex current = list_->currentIndex();
            // With no current row, for instance after a reload reset the list, Space starts at the
            // first row and toggles it at once.
            if (!current.isValid() && rows_->rowCount() > 0) {
                current = rows_->index(0);
                list_->setCurrentIndex(current);
            }
            if (current.isValid()) toggleRow(current.row());
            // Space ends here even in an empty list, so the view doesn't handle the same key in
            // its own way.
            return true;
        }
    }
    // Gives the list a current row when focus arrives, so the ring is visible at once. The event
    // itself still goes on to the list.
    if (watched == list_ && event->type() == QEvent::FocusIn && !list_->currentIndex().isValid() &&
        rows_->rowCount() > 0)
        list_->setCurrentIndex(rows_->index(0));
    return QDialog::eventFilter(watched, event);
}

void TrashSheet::reject()
{
    // "Done", Escape and the close button all close through the owner.
    if (model_) model_->cancelLoad();
    QDialog::reject();
    if (!closed_) {
        // Set before the call, so a reject() made from inside the owner's callback doesn't report
        // the closing twice.
        closed_ = true;
        if (onClose_) onClose_();
    }
}

}  // namespace brackwyn

#include "moc_TrashSheet.cpp"
