/*
 * Builds and updates the sidebar row of one highlight category, together with the chip drawn while
 * it is dragged. The constructor makes the widgets once and ends in refresh(); later figures
 * arrive through setValues() and setSafeBytes(), which lead back to refresh() when something
 * changed. shownBytes() chooses between the safe figure and the whole amount found, and the size
 * label, detail line, tooltip and spoken value follow that choice. The on/off state stays with the
 * panel: the row reads and writes it through isOn_ and keeps no copy beyond what the button
 * displays. Menu entries are made as plain data with copied values and only then turned into a
 * QMenu.
 */
#include "ui/review/HighlightRow.h"
#include "ui/kit/FocusRing.h"

#include "config/Formatting.h"
#include "model/CleanupVocabulary.h"
#include "model/DragToken.h"
#include "ui/kit/ItemListLayout.h"
#include "ui/nodes/DraggableNode.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/review/CleanupTierViews.h"
#include "ui/review/HighlightViews.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

QString sizeText(std::int64_t bytes) { return displayText(ByteFormatter::format(bytes)); }

QString titleOf(DevBloatFilter filter) { return displayText(title(filter)); }

// The title, the safe seal and the figures (tier badge and size). The
// figures sit beside the title while the whole title fits there on one
// line; otherwise they take the line below and the title has the width to
// itself, over two lines at most. Being a layout, the height it needs for
// a width is known when the row is measured, before the row has that width.
class TitleAndFigures final : public ItemListLayout {
public:
    // The order of adding is what title(), seal() and figures() rely on: title first, seal second
    // if there is one, figures last. Only the seal may be null; without a title or figures those
    // accessors would return the wrong item.
    TitleAndFigures(QWidget* title, QWidget* seal, QWidget* figures, int spacing, int lineSpacing)
        : spacing_(spacing), lineSpacing_(lineSpacing)
    {
        for (QWidget* widget : {title, seal, figures})
            if (widget) addWidget(widget);
        // Without a seal the item at index 1 is the figures, so the position alone cannot tell the
        // two apart.
        hasSeal_ = seal != nullptr;
    }
    // Whether the figures are beside the title at `width`.
    bool beside(int width) const { return oneLineWidth() <= width; }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring runs the same arithmetic as placing, with placing switched off, so the height
    // promised for a width is the height setGeometry() then uses.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // At oneLineWidth() the test in beside() just holds, so the hint describes the form with the
    // figures beside the title.
    QSize sizeHint() const override { return {oneLineWidth(), heightForWidth(oneLineWidth())}; }
    // The narrowest form has the figures on their own line, so the width is the larger of the two
    // lines and not their sum. The height is then measured at that width, where the title may
    // wrap.
    QSize minimumSize() const override
    {
        const int width = std::max(title()->minimumSize().width() + sealWidth(), figures()->sizeHint().width());
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect& rect) override
    {
        // The base class stores the rectangle that geometry() returns, and figuresBesideTitle()
        // reads its width from there.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    QLayoutItem* title() const { return items()[0]; }
    QLayoutItem* seal() const { return hasSeal_ ? items()[1] : nullptr; }
    QLayoutItem* figures() const { return items().back(); }
    // Includes the gap before the seal: a 12 px seal with a spacing of 6 counts 18. A hidden
    // widget makes its layout item empty, so hiding the seal gives both the gap and the width back
    // to the title.
    int sealWidth() const { return seal() && !seal()->isEmpty() ? spacing_ + seal()->sizeHint().width() : 0; }
    // The width from which the figures fit beside the title. With a title of 90 px, a seal part of
    // 18, a gap of 6 and figures of 70, it is 90 + 2 + 18 + 6 + 70 = 186: at 186 px they stand
    // beside it, at 185 below.
    int oneLineWidth() const
    {
        // The cast needs the title widget to be a LineLimitedLabel, though the constructor takes a
        // plain QWidget. The full text is measured, not the text on show, which may already be cut
        // for the present width.
        const auto* label = static_cast<const LineLimitedLabel*>(title()->widget());
        return label->fontMetrics().horizontalAdvance(label->fullText()) + 2 + sealWidth() + spacing_ +
               figures()->sizeHint().width();
    }
    // Places the items in `rect` (when `place`); returns the height taken.
    int arrange(const QRect& rect, bool place) const
    {
        const bool together = beside(rect.width());
        const QSize figureSize = figures()->sizeHint();
        // The title gets whatever the others leave: in 200 px with a seal part of 18 and figures
        // of 70 after a gap of 6, that is 106. The floor of 1 keeps the width positive when the
        // rectangle is narrower than the seal and figures.
        const int titleWidth = std::max(1, rect.width() - sealWidth() - (together ? spacing_ + figureSize.width() : 0));
        const int titleHeight = title()->heightForWidth(titleWidth);
        // A default QSize is invalid, with -1 for both sides. It therefore serves below as the
        // mark for "no seal" and never wins the maximum for the line height.
        const QSize sealSize = seal() && !seal()->isEmpty() ? seal()->sizeHint() : QSize();
        // The tallest item sets the height of the first line, and the others are centred in it.
        // Figures on their own line do not count here.
        const int firstLine = std::max({titleHeight, sealSize.height(), together ? figureSize.height() : 0});
        if (place) {
            title()->setGeometry(QRect(rect.left(), rect.top() + (firstLine - titleHeight) / 2, titleWidth, titleHeight));
            // The seal follows the title's box, not the end of its text. As the box takes the
            // spare width, a short title leaves a space before the seal.
            int x = rect.left() + titleWidth;
            if (sealSize.isValid()) {
                x += spacing_;
                seal()->setGeometry(QRect(QPoint(x, rect.top() + (firstLine - sealSize.height()) / 2), sealSize));
                x += sealSize.width();
            }
            // QRect::right() is the last pixel inside, hence the 1 added to it: in a rectangle
            // from 0 with width 200 it is 199, and figures of 70 px start at 130 and end flush
            // with the edge.
            if (together)
                figures()->setGeometry(QRect(QPoint(rect.right() + 1 - figureSize.width(),
                                                    rect.top() + (firstLine - figureSize.height()) / 2),
                                             figureSize));
            else
                figures()->setGeometry(QRect(QPoint(rect.left(), rect.top() + firstLine + lineSpacing_), figureSize));
        }
        // On two lines the heights add up: a first line of 34, a line spacing of 3 and figures of
        // 18 give 55.
        return together ? firstLine : firstLine + lineSpacing_ + figureSize.height();
    }

    bool hasSeal_ = false;
    int spacing_;
    int lineSpacing_;
};

// One line, cut at its end with "…" when the sidebar is narrow.
LineLimitedLabel* lineLabel(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new LineLimitedLabel(1, parent);
    label->setFont(font);
    setTextColor(label, color);
    // Presses and hover go through the label to the row beneath, so clicking the text works like
    // clicking the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An ignored width hint lets the label shrink below its text, so a long line is cut instead of
    // forcing the sidebar wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

HighlightDragPreview::HighlightDragPreview(DevBloatFilter filter, std::int64_t bytes, QWidget* parent)
    : DragChip(parent)
{
    addContent(new SidebarIconTileView(std::string(systemImage(filter)), toQColor(brackwyn::color(filter)), this));
    title_ = plainLabel(QStringLiteral("All ") + titleOf(filter), textFont(TextStyle::callout, QFont::Medium),
                        ThemeColors::textPrimary(), this);
    title_->setObjectName(QStringLiteral("dragChip.name"));
    addContent(title_);
    size_ = plainLabel(sizeText(bytes), monospacedDigits(textFont(TextStyle::caption)), ThemeColors::textSecondary(),
                       this);
    size_->setObjectName(QStringLiteral("dragChip.size"));
    addContent(size_);
    // The row's drag code builds the chip on the stack without a parent and renders it at once, so
    // no outer layout would give it a size.
    adjustSize();
}

// Wraps figures given by value in a shared pointer and hands over to the other constructor, so the
// row has a single way of holding them.
HighlightRow::HighlightRow(DevBloatFilter filter, HighlightStat stat, double relativeSize, Binding isOn,
                           std::function<void(DevBloatFilter)> onHighlightOnly,
                           std::function<void(DevBloatFilter)> onAddAll, NodeActions actions, QWidget* parent)
    : HighlightRow(filter, std::make_shared<const HighlightStat>(std::move(stat)), relativeSize, std::move(isOn),
                   std::move(onHighlightOnly), std::move(onAddAll), std::move(actions), parent)
{
}

// The pointer to the figures must not be null: refresh(), called at the end, already reads through
// it.
HighlightRow::HighlightRow(DevBloatFilter filter, std::shared_ptr<const HighlightStat> stat, double relativeSize,
                           Binding isOn, std::function<void(DevBloatFilter)> onHighlightOnly,
                           std::function<void(DevBloatFilter)> onAddAll, NodeActions actions, QWidget* parent)
    : SidebarRowButton(40, parent),
      filter_(filter),
      stat_(std::move(stat)),
      relativeSize_(relativeSize),
      isOn_(std::move(isOn)),
      onHighlightOnly_(std::move(onHighlightOnly)),
      onAddAll_(std::move(onAddAll)),
      actions_(std::move(actions))
{
    FocusGroup::join(this, QStringLiteral("highlights.rows"));
    // QAbstractButton ignores setChecked() on a button that is not checkable, so refreshIsOn()
    // depends on this.
    setCheckable(true);
    setObjectName(QStringLiteral("highlight.") + displayText(rawValue(filter_)));
    const QColor color = toQColor(brackwyn::color(filter_));

    QHBoxLayout* row = contentLayout();
    row->setContentsMargins(static_cast<int>(SidebarRowChrome::horizontalInset) + 2, 7,
                            static_cast<int>(SidebarRowChrome::horizontalInset), 7);
    row->setSpacing(10);
    tile_ = new SidebarIconTileView(std::string(systemImage(filter_)), color, this);
    row->addWidget(tile_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // Two lines rather than a cut title in a narrow sidebar.
    title_ = lineLabel(textFont(TextStyle::body, QFont::DemiBold), ThemeColors::textPrimary(), this);
    title_->setMaxLines(2);
    title_->setFullText(titleOf(filter_));
    const CleanupRuleMetadata metadata = cleanupMetadata(filter_);
    // Whether a seal exists is settled here by the category's kind and does not change later. For
    // other kinds seal_ stays null, and shownBytes() uses that as its test for a safe kind.
    if (metadata.isSafeReclaimable()) {
        seal_ = new QLabel(this);
        seal_->setPixmap(Symbols::pixmap("checkmark.seal.fill", 12, ThemeColors::success(), devicePixelRatioF()));
        seal_->setObjectName(QStringLiteral("highlight.safeSeal"));
        // The seal has a tooltip of its own, so unlike the labels around it, it is not made
        // transparent for the mouse.
        setPlainToolTip(seal_, QString::fromUtf8("Safe to remove \u2014 rebuilt automatically"));
        seal_->setAccessibleName(QStringLiteral("Safe to remove"));
    }
    // The tier badge and the size travel together: beside the title while
    // the whole title fits there, else on the next line.
    figures_ = new QWidget(this);
    // The attribute covers child widgets too, so the badge and the size need no handling of their
    // own to let clicks reach the row.
    figures_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* figuresRow = new QHBoxLayout(figures_);
    figuresRow->setContentsMargins(0, 0, 0, 0);
    figuresRow->setSpacing(6);
    figuresRow->addWidget(new CleanupTierBadge(metadata.tier, figures_));
    // Comes on top of the row's spacing: badge and size stand 6 + 4 = 10 px apart.
    figuresRow->addSpacing(4);
    size_ = plainLabel({}, monospacedDigits(textFont(TextStyle::callout, QFont::Medium)), ThemeColors::textSecondary(),
                       figures_);
    size_->setAttribute(Qt::WA_TransparentForMouseEvents);
    figuresRow->addWidget(size_);
    // Takes the column's spacing, set to 3 above, so that figures on their own line are as far
    // from the title as the other lines are from each other.
    titleLine_ = new TitleAndFigures(title_, seal_, figures_, 6, column->spacing());
    column->addLayout(titleLine_);

    detail_ = lineLabel(textFont(TextStyle::caption), ThemeColors::textSecondary(), this);
    column->addWidget(detail_);

    // Icon and text share one container, so refresh() can hide both with one call and the column
    // closes up over the hidden line.
    overlapLine_ = new QWidget(this);
    overlapLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* overlapRow = new QHBoxLayout(overlapLine_);
    overlapRow->setContentsMargins(0, 0, 0, 0);
    overlapRow->setSpacing(4);
    auto* overlapIcon = new QLabel(overlapLine_);
    overlapIcon->setPixmap(Symbols::pixmap("square.on.square", 10, ThemeColors::textTertiary(), devicePixelRatioF()));
    overlapRow->addWidget(overlapIcon);
    overlap_ = lineLabel(textFont(10.5), ThemeColors::textTertiary(), overlapLine_);
    overlapRow->addWidget(overlap_, 1);
    column->addWidget(overlapLine_);

    column->addSpacing(2);
    bar_ = new HighlightSizeBar(relativeSize_, color, this);
    column->addWidget(bar_);
    row->addLayout(column, 1);

    // A pull of 3 px drags the whole category (our drop targets stage its
    // matches); a press that does not move stays the switch's click.
    drag_ = new DraggableNode(
        this,
        DraggableNode::PayloadAt([this](QPointF) -> DraggableNode::MakePayload {
            // The inner function reads the row's members when it is called, so the chip shows the
            // size from the latest setValues(), not the one known at construction.
            return [this](qreal ratio) {
                // The drag takes the press: releasing it after the drop
                // must not also flip the switch.
                setDown(false);
                auto data = std::make_unique<QMimeData>();
                const std::string token = DragToken::highlight(filter_).payload();
                // The length is passed with the pointer, so the conversion does not depend on a
                // terminating null character.
                data->setData(QString::fromLatin1(DragToken::privateMimeType.data(),
                                                  static_cast<qsizetype>(DragToken::privateMimeType.size())),
                              QByteArray(token.data(), static_cast<qsizetype>(token.size())));
                HighlightDragPreview chip(filter_, stat_->bytes);
                return DraggableNode::Payload{std::move(data), DragChip::render(chip, ratio)};
            };
        }),
        [this] { return actions_; }, this);

    // Has to come last, because it writes to nearly every widget made above and reads size_ back
    // for the accessible name.
    refresh();
}

void HighlightRow::setValues(std::shared_ptr<const HighlightStat> stat, double relativeSize)
{
    // Compares the pointers, not the figures behind them. The same report handed over again costs
    // only a read of the switch; a new object with equal contents counts as a change.
    if (stat == stat_ && relativeSize == relativeSize_) {
        refreshIsOn();
        return;
    }
    stat_ = std::move(stat);
    relativeSize_ = relativeSize;
    refresh();
}

void HighlightRow::setValues(HighlightStat stat, double relativeSize)
{
    // A fresh pointer is made on each call, so this overload never meets the shortcut above and
    // the row is refreshed in full.
    setValues(std::make_shared<const HighlightStat>(std::move(stat)), relativeSize);
}

void HighlightRow::setSafeBytes(std::int64_t bytes)
{
    // An empty optional differs from any number, so the first call gets through even with 0 and
    // can hide the seal.
    if (safeBytes_ == bytes) return;
    safeBytes_ = bytes;
    refresh();
}

// isHidden() reports only an explicit hide. isVisible() would also be false while the window
// around the row is not on screen.
bool HighlightRow::isSafeMarkShown() const { return seal_ && !seal_->isHidden(); }

std::int64_t HighlightRow::shownBytes() const
{
    // With 300 MB found: an estimate of 74 MB shows 74 MB; an estimate of 0 shows 300 MB, with the
    // seal hidden by refresh(); no estimate yet shows 300 MB with the seal. A kind without a seal
    // ignores the estimate.
    return seal_ && safeBytes_ && *safeBytes_ > 0 ? *safeBytes_ : stat_->bytes;
}

QString HighlightRow::foundText() const
{
    // Only beside a safe figure that is part of what was found.
    if (shownBytes() == stat_->bytes) return {};
    return sizeText(stat_->bytes) + QStringLiteral(" found");
}

bool HighlightRow::figuresBesideTitle() const
{
    // Judged by the width of the last layout pass; before the first one that width is 0 and the
    // answer is false. The cast holds because only the constructor sets titleLine_, to a
    // TitleAndFigures.
    return static_cast<const TitleAndFigures*>(titleLine_)->beside(titleLine_->geometry().width());
}

void HighlightRow::refreshIsOn()
{
    // A binding without a getter counts as off. setChecked() does not go through nextCheckState(),
    // so reading the switch here cannot write it back.
    const bool on = isOn_.get && isOn_.get();
    setChecked(on);
    setActive(on);
}

void HighlightRow::refresh()
{
    refreshIsOn();
    // Shown while no estimate has arrived, hidden once one of zero or less has.
    if (seal_) seal_->setVisible(!safeBytes_ || *safeBytes_ > 0);
    // Must precede the accessible name further down, which reads the text back from this label.
    size_->setText(sizeText(shownBytes()));
    const QString found = foundText();
    // Reads like "74.32 MB found · 3 folders, 12 files · subtitle"; the first part and its dot
    // drop out when foundText() is empty.
    detail_->setFullText((found.isEmpty() ? QString() : found + QString::fromUtf8(" \u00b7 ")) +
                         displayText(stat_->matchSummary()) + QString::fromUtf8(" \u00b7 ") +
                         displayText(subtitle(filter_)));
    const QString overlap = overlapSummary();
    overlap_->setFullText(overlap);
    overlapLine_->setVisible(!overlap.isEmpty());
    bar_->setValues(relativeSize_, toQColor(brackwyn::color(filter_)));
    setPlainToolTip(this, helpText());
    // The title and the figure beside it: a Locations row may bear the
    // same title ("Trash").
    setAccessibleName(titleOf(filter_) + QStringLiteral(", ") + size_->text());
    Accessibility::setValue(this, QAccessible::CheckBox, accessibilityValue());
}

QString HighlightRow::overlapSummary() const
{
    // Only the first overlap is named, in the order sortedOverlaps() gives, and the rest are
    // counted: three overlaps end in "and 2 more", a single one has no ending.
    const auto overlaps = stat_->sortedOverlaps();
    if (overlaps.empty()) return {};
    QString text = QStringLiteral("Shares ") + sizeText(overlaps.front().second) + QStringLiteral(" with ") +
                   titleOf(overlaps.front().first);
    if (overlaps.size() > 1)
        text += QStringLiteral(" and ") + QString::number(overlaps.size() - 1) + QStringLiteral(" more");
    return text;
}

QString HighlightRow::helpText() const
{
    QString text = titleOf(filter_) + QStringLiteral(": ") + displayText(stat_->matchSummary()) +
                   QString::fromUtf8(" \u00b7 ") + displayText(subtitle(filter_));
    // A non-empty foundText() means the row shows less than was found, so the tooltip explains the
    // difference between the two amounts.
    if (!foundText().isEmpty())
        text += QStringLiteral("\nSafe to remove: ") + sizeText(shownBytes()) + QStringLiteral(" of the ") +
                sizeText(stat_->bytes) + QStringLiteral(" found; the rest is not offered for cleanup.");
    for (const auto& [other, bytes] : stat_->sortedOverlaps())
        text += QStringLiteral("\nAlso in ") + titleOf(other) + QStringLiteral(": ") + sizeText(bytes);
    return text;
}

QString HighlightRow::accessibilityValue() const
{
    // The found text already ends in "found", so joining it with "of" gives "74 MB of 300 MB
    // found".
    const QString found = foundText();
    return sizeText(shownBytes()) + (found.isEmpty() ? QString() : QStringLiteral(" of ") + found) +
           QStringLiteral(", ") + displayText(stat_->matchSummary()) + QString::fromUtf8(" \u00b7 ") +
           displayText(subtitle(filter_));
}

// Returns the menu as a list in display order, which populate() turns into actions. The triggers
// capture copies and never the row itself, so each acts on the values the menu was opened with.
std::vector<HighlightRow::MenuEntry> HighlightRow::menuEntries() const
{
    using Kind = MenuEntry::Kind;
    std::vector<MenuEntry> entries;
    const auto only = onHighlightOnly_;
    entries.push_back({Kind::action, QStringLiteral("Highlight Only ") + titleOf(filter_), "scope",
                       [only, filter = filter_] {
                           if (only) only(filter);
                       }});
    const auto overlaps = stat_->sortedOverlaps();
    if (!overlaps.empty()) {
        entries.push_back({Kind::section, QStringLiteral("Also Counted In"), {}, {}});
        // The trigger needs its own copy of the category, as the loop variable refers into a list
        // that is gone when the function returns.
        for (const auto& [other, bytes] : overlaps)
            entries.push_back({Kind::action, titleOf(other) + QString::fromUtf8(" \u2014 ") + sizeText(bytes),
                               systemImage(other), [only, other = other] {
                                   if (only) only(other);
                               }});
    }
    // Without a largest match the divider is left out along with the two entries, so no empty
    // group appears.
    if (const std::optional<DiskNode> largest = stat_->largestMatch()) {
        entries.push_back({Kind::divider, {}, {}, {}});
        const NodeActions actions = actions_;
        entries.push_back({Kind::action, QStringLiteral("Open Largest: ") + displayText(largest->name()),
                           "arrow.down.right.circle", [actions, node = *largest] {
                               if (actions.open) actions.open(node);
                           }});
        entries.push_back({Kind::action, QStringLiteral("Show Largest in Files"), "folder", [actions, node = *largest] {
                               if (actions.reveal) actions.reveal(node);
                           }});
    }
    entries.push_back({Kind::divider, {}, {}, {}});
    // The wording goes by the kind, not by the current estimate. The entry is dimmed only if the
    // kind is safe, onAddAll_ is set and a known estimate is zero or less; an estimate that has
    // not arrived leaves it enabled.
    const bool safe = cleanupMetadata(filter_).isSafeReclaimable();
    const QString addTitle = safe ? QStringLiteral("Add Safe Items to Collector")
                                  : QString::fromUtf8("Review & Add All to Collector\u2026");
    // Captures a copy of the row's values: the menu may outlive a refresh.
    // Safe items that the panel found none of would add nothing.
    entries.push_back({Kind::action, addTitle, "archivebox",
                       [onAddAll = onAddAll_, stageMany = actions_.stageMany, filter = filter_,
                        stat = stat_] {
                           // The panel's handler goes first; stageMany is the fallback and
                           // receives a function that fetches the matches when called. Capturing
                           // the shared pointer keeps the figures alive without copying the list
                           // for the menu.
                           if (onAddAll) onAddAll(filter);
                           else if (stageMany) stageMany([stat] { return stat->matches; });
                       },
                       !(safe && onAddAll_ && safeBytes_ && *safeBytes_ <= 0)});
    return entries;
}

void HighlightRow::populate(QMenu& menu) const
{
    menu.clear();
    for (const MenuEntry& entry : menuEntries()) {
        switch (entry.kind) {
        case MenuEntry::Kind::divider: menu.addSeparator(); break;
        case MenuEntry::Kind::section: menu.addSection(withoutMnemonics(entry.title)); break;
        case MenuEntry::Kind::action: {
            // Qt takes a single ampersand in an action's text as a shortcut mark, which would
            // swallow the one in "Review & Add All".
            QAction* action = menu.addAction(Symbols::icon(entry.symbol), withoutMnemonics(entry.title));
            action->setEnabled(entry.enabled);
            // The trigger is copied into the connection because the entries are gone after the
            // loop. It is called without a test, so an entry of kind action must always carry one.
            QObject::connect(action, &QAction::triggered, &menu, [trigger = entry.trigger] { trigger(); });
            break;
        }
        }
    }
}

// Replaces the button's own flip and leaves the base version uncalled, since that would change the
// check mark without asking the panel. Without a setter a click changes nothing.
void HighlightRow::nextCheckState()
{
    // The switch is the panel's: the row asks for the flip and shows what
    // the panel then holds.
    if (isOn_.set) isOn_.set(!(isOn_.get && isOn_.get()));
    // Reads the answer back, so a flip the panel turned down leaves the row as it was.
    refreshIsOn();
}

void HighlightRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu lives on the stack: exec() returns only after it closes, and its event loop may let
    // new figures reach the row meanwhile.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("highlight.menu"));
    populate(menu);
    menu.exec(event->globalPos());
}

void HighlightRow::keyPressEvent(QKeyEvent* event)
{
    // The Menu key and Shift+F10 open the context menu at the row.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The row's centre stands in for the pointer, in local and global coordinates;
        // contextMenuEvent() opens the menu at the global one. Returning afterwards keeps the key
        // from the base class.
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, rect().center(), mapToGlobal(rect().center()));
        contextMenuEvent(&menuEvent);
        return;
    }
    SidebarRowButton::keyPressEvent(event);
}

}  // namespace brackwyn

#include "moc_HighlightRow.cpp"
