/*
 * Shows one search hit: its name, safety badge, facts and action buttons. What the index knows is
 * in file_ and appears at once; the rest is read through a stream, whose ready signal posts a
 * drain() to the pane, which stores the newest value in details_ and calls rebuild(). rebuild()
 * rewrites the pane from those two members, so changing either must be followed by it. Loads are
 * replaced when the path changes, and a drain belonging to an earlier load stops without touching
 * details_. The collect button's state is not kept here but asked of the actions each time it is
 * refreshed.
 */
#include "ui/search/FinderPreviewPane.h"

#include "config/Formatting.h"
#include "platform/MainThread.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/kit/SafetyBadge.h"
#include "ui/kit/ScrollColumn.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/WrappingLabel.h"
#include "ui/search/FinderKindIcon.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <atomic>

namespace brackwyn {

// One request for details. load_ owns it, while posted callbacks hold it weakly, so dropping load_
// ends it. drainPosted is shared separately: the ready callback can hold the flag without holding
// the Load, which owns the stream that callback is given to.
struct FinderPreviewPane::Load {
    ItemDetailsStream stream;
    bool cancelled = false;
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
};

namespace {

QString accessText(UserAccess access)
{
    switch (access) {
    case UserAccess::readWrite: return QStringLiteral("Read & Write");
    case UserAccess::readOnly: return QStringLiteral("Read Only");
    case UserAccess::none: return QStringLiteral("No Access");
    }
    return {};
}

QString headTruncatedTwoLines(const QString& path, const QFont& font, int width)
{
    // Two lines that keep the end of the path: the tail that fits in two
    // line widths, with "…" in front when anything was cut.
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(path) <= 2.0 * width) return path;
    // With a width of 100 and an average character of 7, a path wider than 200 is cut to 186. The
    // slack allows for a first line that wraps before its edge.
    return metrics.elidedText(path, Qt::ElideLeft, 2.0 * width - metrics.averageCharWidth() * 2);
}

}  // namespace

FinderPreviewPane::FinderPreviewPane(IndexedFile file, FinderActions actions, platform::Scheduler& scheduler,
                                     DetailsLoader loader, QWidget* parent)
    : QWidget(parent), file_(std::move(file)), actions_(std::move(actions)), scheduler_(scheduler),
      loader_(std::move(loader))
{
    setObjectName(QStringLiteral("finder.preview"));
    setFixedWidth(paneWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(16);

    // The facts scroll when the panel is too short for them; the buttons
    // stay in view below.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(bodyMargin, bodyMargin, bodyMargin, 0);
    bodyColumn->setSpacing(16);
    // The stretch gives spare height to the scrolling facts, so the buttons added later keep their
    // own height at the bottom.
    column->addWidget(scrollColumn(body, QStringLiteral("finder.preview.scroll"), this), 1);

    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    icon_ = new FinderKindIconView(file_.kind(), 64, this);
    header->addWidget(icon_);
    // Selectable, and broken anywhere in a word longer than a line: a
    // selectable label breaks at blanks alone, and a name without blanks
    // ran past its edge, its end (the extension) out of sight.
    name_ = new BreakingText(this);
    name_->setFont(textFont(TextStyle::title3, QFont::Bold));
    name_->setColor(ThemeColors::textPrimary());
    header->addWidget(name_);
    subtitle_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    header->addWidget(subtitle_);
    badge_ = new SafetyBadgeView(this);
    badge_->setObjectName(QStringLiteral("finder.preview.badge"));
    header->addWidget(badge_, 0, Qt::AlignLeft);
    refusal_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::warning(), this);
    refusal_->setObjectName(QStringLiteral("finder.preview.refusal"));
    refusal_->setWordWrap(true);
    refusal_->hide();
    header->addWidget(refusal_);
    // The header's widgets were made as children of the pane; adding their layout here moves them
    // into the scrolled body.
    bodyColumn->addLayout(header);

    facts_ = new QWidget(this);
    factsLayout_ = new QFormLayout(facts_);
    factsLayout_->setContentsMargins(0, 0, 0, 0);
    factsLayout_->setVerticalSpacing(8);
    factsLayout_->setHorizontalSpacing(10);
    factsLayout_->setLabelAlignment(Qt::AlignLeft);
    factsLayout_->setRowWrapPolicy(QFormLayout::DontWrapRows);
    bodyColumn->addWidget(facts_);
    // Takes up what height is left, keeping the facts at the top instead of spreading them.
    bodyColumn->addStretch(1);

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(18, 0, 18, 0);
    buttons->setSpacing(6);
    quickLook_ = new QPushButton(Symbols::icon("eye"), QStringLiteral("Quick Look"), this);
    quickLook_->setDefault(false);
    // In a QDialog, Enter can press an auto-default button. It is turned off here and on the other
    // three buttons.
    quickLook_->setAutoDefault(false);
    quickLook_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 6px; padding: 4px; }")
                                  .arg(ThemeColors::accent().name()));
    // file_ is read at the click, so the button acts on the hit shown now, not the one the pane
    // was made with.
    connect(quickLook_, &QPushButton::clicked, this, [this] {
        if (actions_.quickLook) actions_.quickLook(file_);
    });
    buttons->addWidget(quickLook_);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    reveal_ = new QPushButton(Symbols::icon("folder"), QStringLiteral("Reveal"), this);
    reveal_->setAutoDefault(false);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (actions_.reveal) actions_.reveal(file_);
    });
    pair->addWidget(reveal_, 1);
    collect_ = new QPushButton(this);
    collect_->setAutoDefault(false);
    connect(collect_, &QPushButton::clicked, this, [this] {
        // Asked once, before acting: both tests below use this copy, so an item just staged is not
        // unstaged by the same click. An item inside a staged folder matches neither test, and
        // nothing happens.
        const FinderStagingState state = actions_.stagingState ? actions_.stagingState(file_) : FinderStagingState::notStaged();
        if (state.kind == FinderStagingState::Kind::notStaged && actions_.stage) actions_.stage(file_);
        if (state.kind == FinderStagingState::Kind::staged && actions_.unstage) actions_.unstage(file_);
        refreshCollectButton();
    });
    pair->addWidget(collect_, 1);
    buttons->addLayout(pair);
    copy_ = new QPushButton(this);
    copy_->setFlat(true);
    copy_->setAutoDefault(false);
    connect(copy_, &QPushButton::clicked, this, &FinderPreviewPane::copyPath);
    buttons->addWidget(copy_);
    column->addLayout(buttons);
    // The pane's buttons are reached by pointer; the keyboard stays with
    // the search field.
    for (QPushButton* button : {quickLook_, reveal_, collect_, copy_}) button->setFocusPolicy(Qt::NoFocus);

    // The copy button was made without text or icon and gets its first look here. rebuild() then
    // shows what the index knows, before any details are there.
    setDidCopyPath(false);
    rebuild();
    startLoad();
}

// scheduler_ is held by reference and may be called here, so it must outlive the pane.
FinderPreviewPane::~FinderPreviewPane()
{
    cancelLoad();
    cancelCopyReset();
}

// With the same path but, say, a new size, the details stay and the pane is just redrawn. For
// another path the order matters: file_ is replaced first because startLoad() reads it, the old
// details go before rebuild() could show them under the new name, and the old load is cancelled
// first because startLoad() overwrites load_ without cancelling.
void FinderPreviewPane::setFile(IndexedFile file)
{
    if (file == file_) return;
    // The same item as its path names it: what was read of it still holds.
    const bool sameHit = file.path() == file_.path();
    file_ = std::move(file);
    if (!sameHit) {
        details_.reset();
        cancelLoad();
        startLoad();
    }
    rebuild();
}

void FinderPreviewPane::fitName()
{
    // Fitted to the width the name has beside the facts' scroll bar, so
    // that it stays the same whether the bar shows or not (a fit that
    // followed the bar would make it come and go).
    const int width = paneWidth - 2 * bodyMargin - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QString name = displayText(file_.name());
    // At most three lines, cut in the middle so that both the start and the extension stay in
    // view. A screen reader gets the full name either way; the tooltip is set when something was
    // cut.
    const QString shown = elidedToLines(name, name_->font(), width, 3, Qt::ElideMiddle);
    name_->setText(shown);
    name_->setAccessibleName(name);
    setPlainToolTip(name_, shown == name ? QString() : name);
}

QString FinderPreviewPane::subtitle(const IndexedFile& file)
{
    // A folder is shown without a size, even though file.size() could be asked for one.
    if (file.kind() == SearchKind::folder) return QStringLiteral("Folder");
    return displayText(title(file.kind())) + QString::fromUtf8(" \u00B7 ") + QString::fromStdString(ByteFormatter::format(file.size()));
}

// The rows in the order they are shown. The labels also serve as keys: rebuild() picks the look of
// "Where", "Permissions" and "Owner" by comparing this text, so a label changed here must be
// changed there. Until details arrive there are two rows, or three for a name with an extension.
std::vector<std::pair<QString, QString>> FinderPreviewPane::factRows() const
{
    std::vector<std::pair<QString, QString>> rows;
    rows.emplace_back(QStringLiteral("Where"), displayText(file_.displayDirectory()));
    rows.emplace_back(QStringLiteral("Modified"), AdvisorDates::abbreviatedDateTime(file_.modified()));
    if (details_) {
        if (details_->createdDate)
            rows.emplace_back(QStringLiteral("Created"), AdvisorDates::abbreviatedDateTime(*details_->createdDate));
        if (details_->permissionsSymbolic)
            rows.emplace_back(QStringLiteral("Permissions"), QString::fromStdString(*details_->permissionsSymbolic));
        rows.emplace_back(QStringLiteral("Your access"), accessText(details_->userAccess));
        if (details_->ownerName) rows.emplace_back(QStringLiteral("Owner"), displayText(*details_->ownerName));
        // The same verdict as the badge, with whose rule keeps the item.
        // The details carry the gate's refusal, so the node needs no check
        // of its own here.
        if (const SafetyVerdict verdict = SafetyVerdict::of(file_.asDiskNode({}), &*details_); verdict.isProtected())
            rows.emplace_back(QStringLiteral("Protection"), displayText(verdict.protectionText()));
    }
    if (!file_.fileExtension().empty())
        rows.emplace_back(QStringLiteral("Extension"), QStringLiteral(".") + displayText(file_.fileExtension()));
    return rows;
}

// Empty until details have arrived. Built from the same node and details that rebuild() hands the
// badge, so the two must change together.
QString FinderPreviewPane::badgeText() const
{
    if (!details_) return {};
    return SafetyBadge::of(file_.asDiskNode({}), &*details_).title;
}

// An item can be blocked without a reason, and this is then empty too. Whether removal is blocked
// must therefore be asked of removalCapability, as refreshCollectButton() does, not concluded from
// this text.
QString FinderPreviewPane::refusalText() const
{
    if (!details_ || details_->removalCapability.kind() != RemovalCapability::Kind::blocked) return {};
    return displayText(details_->removalCapability.reason().value_or(std::string()));
}

// Redraws everything that depends on file_ or details_. The fact rows are removed and made anew
// each time; removeRow() deletes their labels, so no pointer to one may be kept between calls.
void FinderPreviewPane::rebuild()
{
    icon_->setKind(file_.kind());
    fitName();
    subtitle_->setText(subtitle(file_));

    // Hidden until the details are read, so that no verdict is shown that rests on the index
    // alone.
    badge_->setVisible(details_.has_value());
    const QString refusal = refusalText();
    refusal_->setText(refusal);
    refusal_->setVisible(!refusal.isEmpty());
    if (details_) {
        // The one verdict the inspector and Quick Look show for the item.
        badge_->setBadge(SafetyBadge::of(file_.asDiskNode({}), &*details_));
    }

    while (factsLayout_->rowCount() > 0) factsLayout_->removeRow(0);
    const QFont callout = textFont(TextStyle::callout);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont::pixelSize() is -1 for a font sized in points, so this relies on textFont() setting
    // its size in pixels.
    mono.setPixelSize(callout.pixelSize());
    // Used for the path in the "Where" row alone, which is cut before it is wrapped.
    const int valueWidth = paneWidth - 36 - 90;
    for (const auto& [label, value] : factRows()) {
        // The label made first: a screen reader reads a row's children in
        // the order they were made.
        QLabel* labelLabel = plainLabel(label, callout, ThemeColors::textSecondary(), facts_);
        QLabel* valueLabel = nullptr;
        if (label == QStringLiteral("Where")) {
            // Cut at the front, so the folder nearest the item stays readable; the tooltip has the
            // whole path.
            valueLabel = plainLabel(headTruncatedTwoLines(value, callout, valueWidth), callout, ThemeColors::textSecondary(),
                                    facts_);
            valueLabel->setWordWrap(true);
            setPlainToolTip(valueLabel, value);
        } else {
            const bool monospaced = label == QStringLiteral("Permissions") || label == QStringLiteral("Owner");
            valueLabel = plainLabel(value, monospaced ? mono : callout, ThemeColors::textSecondary(), facts_);
        }
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        factsLayout_->addRow(labelLabel, valueLabel);
    }
    refreshCollectButton();
}

// Sets text, icon, enabled state, tooltip and style in every case, so nothing is left over from
// the state before. Without a stagingState action the item counts as not staged.
void FinderPreviewPane::refreshCollectButton()
{
    const FinderStagingState state = actions_.stagingState ? actions_.stagingState(file_) : FinderStagingState::notStaged();
    switch (state.kind) {
    case FinderStagingState::Kind::notStaged: {
        collect_->setText(QStringLiteral("Collect"));
        collect_->setIcon(Symbols::icon("archivebox"));
        // False while details are still missing; the rebuild() that follows their arrival can then
        // disable the button.
        const bool blocked = details_ && details_->removalCapability.kind() == RemovalCapability::Kind::blocked;
        const QString refusal = refusalText();
        collect_->setEnabled(file_.kind() != SearchKind::application && !blocked);
        setPlainToolTip(collect_, refusal.isEmpty()
                                      ? QStringLiteral("Add to the Collector to review before moving it to the Trash.")
                                      : refusal);
        collect_->setStyleSheet(QString());
        break;
    }
    case FinderStagingState::Kind::staged:
        collect_->setText(QStringLiteral("Uncollect"));
        collect_->setIcon(Symbols::icon("archivebox.fill"));
        // Enabled whatever the details say, so an item already staged can be taken out again even
        // if its removal is blocked.
        collect_->setEnabled(true);
        setPlainToolTip(collect_,
                        QStringLiteral("In the Collector. Click to remove it from the Collector (nothing is deleted)."));
        collect_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ThemeColors::success().name()));
        break;
    case FinderStagingState::Kind::insideStagedFolder:
        collect_->setText(QStringLiteral("Collected"));
        collect_->setIcon(Symbols::icon("archivebox.fill"));
        // Disabled, as the item is there through its folder and has no entry of its own to remove.
        collect_->setEnabled(false);
        setPlainToolTip(collect_, QString::fromUtf8("Already in the Collector as part of \u201C") +
                                      displayText(state.folderName) + QString::fromUtf8("\u201D."));
        collect_->setStyleSheet(QString());
        break;
    }
}

void FinderPreviewPane::startLoad()
{
    auto load = std::make_shared<Load>();
    // A loader given to the constructor takes the place of the standard reader.
    load->stream = loader_ ? loader_(file_) : ItemDetailsReader::searchResultDetails(file_);
    // Set before the callback is registered, because drain() accepts a load only while it is the
    // one in load_.
    load_ = load;
    // Without a stream details_ stays empty, and the pane goes on showing what the index knows.
    if (!load->stream) return;
    load->stream->onReady([weak = std::weak_ptr<Load>(load), posted = load->drainPosted,
                           guard = QPointer<FinderPreviewPane>(this)] {
        // Joins signals together: three that come before the posted drain has run lead to one
        // drain, which takes all the waiting values.
        if (posted->exchange(true)) return;
        platform::postToObject(guard, [weak, posted](FinderPreviewPane& pane) {
            // Cleared before draining, not after: a value arriving during the drain then posts
            // another one. Cleared afterwards, its signal could be swallowed and the value left
            // waiting.
            posted->store(false);
            if (const auto strong = weak.lock()) pane.drain(strong);
        });
    });
}

// The flag reaches a drain that still holds the load; resetting load_ makes the weak references of
// later ones fail. With no load this does nothing.
void FinderPreviewPane::cancelLoad()
{
    if (!load_) return;
    load_->cancelled = true;
    if (load_->stream) load_->stream->cancel();
    load_.reset();
}

// Takes all values that are waiting and keeps the last: with three in the stream, details_ ends up
// as the third and the pane is rebuilt once.
void FinderPreviewPane::drain(const std::shared_ptr<Load>& load)
{
    bool changed = false;
    while (!load->cancelled && load == load_) {
        std::optional<ItemDetails> value = load->stream->tryReceive();
        if (!value) break;
        details_ = std::move(*value);
        changed = true;
    }
    if (changed) rebuild();
}

void FinderPreviewPane::copyPath()
{
    if (actions_.copyPath) actions_.copyPath(file_);
    setDidCopyPath(true);
    // Drops the reset of an earlier click, so a second click shows "Copied" for the full duration
    // again instead of losing it early.
    cancelCopyReset();
    copyReset_ = scheduler_.schedule(copiedDuration, [guard = QPointer<FinderPreviewPane>(this)] {
        if (!guard) return;
        // This reset has now run; its token is dropped so that cancelCopyReset() does not later
        // cancel a spent one.
        guard->copyReset_.reset();
        guard->setDidCopyPath(false);
    });
}

void FinderPreviewPane::cancelCopyReset()
{
    if (copyReset_) scheduler_.cancel(*copyReset_);
    copyReset_.reset();
}

// Both branches set the same five things, so switching leaves nothing of the other look. Something
// added to one needs its counterpart in the other.
void FinderPreviewPane::setDidCopyPath(bool value)
{
    didCopyPath_ = value;
    if (value) {
        copy_->setText(QStringLiteral("Copied"));
        // Drawn for the pixel ratio at the time of the call; the icon is not redrawn until the
        // state is set again.
        copy_->setIcon(QIcon(Symbols::pixmap("checkmark.circle.fill", 14, Qt::white, devicePixelRatioF())));
        copy_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 6px; padding: 4px; }")
                                 .arg(ThemeColors::success().name()));
        setPlainToolTip(copy_, QStringLiteral("Path copied to the clipboard"));
        copy_->setAccessibleName(QStringLiteral("Path copied"));
    } else {
        copy_->setText(QStringLiteral("Copy Path"));
        copy_->setIcon(QIcon(Symbols::pixmap("doc.on.doc", 14, ThemeColors::accent(), devicePixelRatioF())));
        copy_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px; }")
                                 .arg(ThemeColors::accent().name()));
        setPlainToolTip(copy_, QStringLiteral("Copy this item's full path"));
        copy_->setAccessibleName(QStringLiteral("Copy Path"));
    }
}

void FinderPreviewPane::hideEvent(QHideEvent* event)
{
    // Gone from the screen: the acknowledgement's reset is dropped (the
    // mark itself stays as it is).
    cancelCopyReset();
    QWidget::hideEvent(event);
}

void FinderPreviewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Qt paints a parent before its children, so this lies beneath the labels and buttons. The
    // faint white lets the background through, and the second fill adds a one-pixel line down the
    // left edge.
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.025f));
    painter.fillRect(QRect(0, 0, 1, height()), QColor::fromRgbF(1, 1, 1, 0.08f));
}

}  // namespace brackwyn

#include "moc_FinderPreviewPane.cpp"
