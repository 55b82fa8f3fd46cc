/*
 * Shows one item's details as a column: action buttons or an explanatory card on top, then the
 * icon, name and safety badge, then the fact sections. The top depends on the node alone and is
 * rebuilt only when the kind of item changes, while the lower parts are refreshed for every new
 * node and every record the pump delivers. Reading runs only while the widget is visible: showing
 * starts it and hiding stops it. Texts come from InspectorTexts as plain values in sections_, and
 * the widgets are then matched to that list by position and reused. The top must be built before
 * the rest on construction, since the lower parts are appended to the layout.
 */
#include "ui/inspector/NodeMetadataSection.h"

#include "ui/apps/AppIconView.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeSymbol.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

using namespace std::chrono_literals;

QColor white(double opacity) { return ThemeColors::withOpacity(QColor(Qt::white), opacity); }

// Mouse events pass through the symbol to whatever holds it, so a click on the icon counts as a
// click on its button. Without a parent to ask, the pixmap is drawn at a pixel ratio of 1.
QLabel* metadataSymbol(std::string_view symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, size, color, parent ? parent->devicePixelRatioF() : 1));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A plain button whose whole rectangle is the hit area, drawn as a rounded
// box, holding a row of labels.
RoundedButton* rowButton(const QString& accessibleName, QWidget* parent)
{
    auto* button = new RoundedButton(parent);
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setSpacing(5);
    return button;
}

// Gives a chip its symbol, title and box, and may run again on the same chip, as the copy chip
// does after a press. The row is emptied before it is refilled; otherwise each call would add
// another symbol and title. The cast relies on the chip coming from rowButton, which installs a
// QHBoxLayout.
void chipLook(RoundedButton* chip, const QString& symbol, const QString& title, const QColor& content,
              const QColor& border)
{
    QLayout* old = chip->layout();
    clearLayout(old);
    auto* row = static_cast<QHBoxLayout*>(old);
    row->setContentsMargins(6, 0, 6, 0);
    // This stretch and its twin after the title keep the pair centred however wide the grid makes
    // the chip.
    row->addStretch(1);
    row->addWidget(metadataSymbol(symbol.toStdString(), 11, content, chip));
    QLabel* text = plainLabel(title, textFont(11.5, QFont::Medium), content, chip);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    row->addStretch(1);
    chip->setBox({white(0.06), border, 6});
    chip->setFixedHeight(28);
}

QFont valueFont(bool monospaced)
{
    QFont font = textFont(12, QFont::Bold);
    if (monospaced) {
        font.setFamilies({QStringLiteral("monospace")});
        // The hint lets Qt pick another fixed-width font where no family of that name is found.
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

QFont lineFont()
{
    QFont font = textFont(11);
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

// One fact section: its header, its rows of label and value, and WHERE
// FROM's lines. Selecting another item or a fuller record mostly changes
// values, so the section keeps its labels and sets only the texts that
// differ; rows are added or taken away only when their number changes.
class FactSectionView : public QWidget {
public:
    explicit FactSectionView(QWidget* parent) : QWidget(parent)
    {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(9);
        header_ = plainLabel(QString(), textFont(10.5, QFont::Bold), white(0.45), this);
        Accessibility::setRole(header_, QAccessible::Heading);
        column_->addWidget(header_);
    }

    // Brings the view to exactly the given section: surplus rows are deleted from the end, missing
    // ones added, and then every row is filled. Going from five rows to three deletes the last two
    // and rewrites the first three. The view may have shown a different section before, so nothing
    // from the earlier one, title and line limit included, may be assumed to fit.
    void apply(const NodeMetadataSection::Section& section)
    {
        header_->setText(section.title);
        header_->setAccessibleName(section.title);
        while (rows_.size() > section.rows.size()) {
            // Deleting the row's widget deletes its two labels with it, as they are its children;
            // the pointers left in Row go with pop_back.
            delete rows_.back().line;
            rows_.pop_back();
        }
        while (rows_.size() < section.rows.size()) addRow();
        for (std::size_t i = 0; i < rows_.size(); ++i) applyRow(rows_[i], section.rows[i]);

        while (lines_.size() > section.lines.size()) {
            delete lines_.back();
            lines_.pop_back();
        }
        while (lines_.size() < section.lines.size()) addLine();
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Set before the text and checked each time, because a view that held addresses with
            // their limit may now hold a sentence that needs all its lines.
            if (lines_[i]->maxLines() != section.lineLimit) lines_[i]->setMaxLines(section.lineLimit);
            // Compares the whole text, not the shown one, which may be shortened and would then
            // differ each time.
            if (lines_[i]->fullText() == section.lines[i]) continue;
            lines_[i]->setFullText(section.lines[i]);
            setPlainToolTip(lines_[i], section.lines[i]);
        }
    }

    // The texts as laid out, header first, for tests.
    QStringList texts() const
    {
        QStringList out{header_->text()};
        for (const Row& row : rows_) out << row.label->text() << row.value->text();
        // A line shortened to the pane's width stands for its whole text.
        for (const LineLimitedLabel* line : lines_) out << line->fullText();
        return out;
    }

private:
    struct Row {
        // Holds both labels as its children and carries the row's accessible name.
        QWidget* line;
        QLabel* label;
        QLabel* value;
        // The font the value label has now, so that applyRow sets a font only when it changes.
        bool monospaced;
    };

    // Adds an empty row; applyRow fills it. Its value starts in the proportional font, matching
    // the false stored in monospaced.
    void addRow()
    {
        Row row{new QWidget(this), nullptr, nullptr, false};
        auto* h = new QHBoxLayout(row.line);
        h->setContentsMargins(0, 0, 0, 0);
        row.label = plainLabel(QString(), textFont(12), white(0.6), row.line);
        h->addWidget(row.label);
        // Pushes the value to the right edge while the label stays at the left.
        h->addStretch(1);
        row.value = plainLabel(QString(), valueFont(false), QColor(Qt::white), row.line);
        row.value->setObjectName(QStringLiteral("value"));
        h->addWidget(row.value);
        // Rows come after the header and before any lines.
        column_->insertWidget(1 + static_cast<int>(rows_.size()), row.line);
        // Stored only after the insertion, whose index counts the rows already there: with three
        // rows the new one goes to index 4, behind the header at 0 and rows 1 to 3.
        rows_.push_back(row);
    }

    void addLine()
    {
        // At most two lines; a longer address loses its middle, so that its
        // site and its file both show.
        auto* line = new LineLimitedLabel(2, this);
        line->setObjectName(QStringLiteral("whereFrom"));
        line->setElideMode(Qt::ElideMiddle);
        line->setFont(lineFont());
        setTextColor(line, white(0.8));
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column_->addWidget(line);
        lines_.push_back(line);
    }

    static void applyRow(Row& row, const InspectorTexts::MetadataRow& data)
    {
        // The row speaks as one phrase, which is why the accessible name sits on the container and
        // not on the labels.
        if (row.line->accessibleName() != data.accessibleLabel) row.line->setAccessibleName(data.accessibleLabel);
        row.label->setText(data.label);
        if (row.monospaced != data.monospaced) {
            row.value->setFont(valueFont(data.monospaced));
            row.monospaced = data.monospaced;
        }
        if (row.value->text() != data.value) {
            row.value->setText(data.value);
            setPlainToolTip(row.value, data.value);
        }
    }

    QVBoxLayout* column_;
    QLabel* header_;
    std::vector<Row> rows_;
    std::vector<LineLimitedLabel*> lines_;
};

NodeMetadataSection::NodeMetadataSection(DiskNode node, Actions actions, platform::Scheduler& scheduler,
                                         ItemDetailsPump::Reader reader, QWidget* parent)
    : QWidget(parent), node_(std::move(node)), actions_(std::move(actions)), scheduler_(scheduler),
      pump_(std::move(reader))
{
    setObjectName(QStringLiteral("inspector.details"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(18);
    // Connected before anything can start a read, so no record is missed. The constructor itself
    // starts none: the first read waits for showEvent.
    connect(&pump_, &ItemDetailsPump::recordArrived, this, &NodeMetadataSection::applyRecord);
    rebuildTop();
    refreshKindRow();
    refreshSections();
}

void NodeMetadataSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // hideEvent's stop made the pump forget its item, so this starts a new read even for the item
    // shown before.
    pump_.setNode(node_);
}

void NodeMetadataSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Off screen the read stops; coming back starts it again.
    pump_.stop();
}

void NodeMetadataSection::setNode(DiskNode node)
{
    // Compared before node_ is replaced. The buttons are the same for every ordinary item, while
    // the card's wording depends on whether it stands for hidden space, so these two answers
    // decide whether the top can stay.
    const bool sameKind = InspectorTexts::isSynthetic(node) == InspectorTexts::isSynthetic(node_) &&
                          InspectorTexts::isHiddenSpace(node) == InspectorTexts::isHiddenSpace(node_);
    node_ = std::move(node);
    // While hidden only the node is stored; showEvent starts the read for whichever item is
    // current by then.
    if (isVisible()) pump_.setNode(node_);
    if (!sameKind) rebuildTop();
    refreshKindRow();
    refreshSections();
}

// For changes elsewhere on disk that leave this item's own figures alone, such as a hard link
// removed. An item whose freed size cannot depend on links is not read again, and a hidden section
// needs nothing, since showing it starts a full read.
void NodeMetadataSection::rereadFreedFigure()
{
    if (!isVisible() || !InspectorTexts::dependsOnLinks(node_, details_ ? &*details_ : nullptr)) return;
    pump_.refresh();
}

// A record replaces the previous one as a whole. The buttons or card above depend on the node
// alone and are left as they are.
void NodeMetadataSection::applyRecord(const ItemDetails& record)
{
    details_ = record;
    refreshKindRow();
    refreshSections();
}

// Answers from sections_, the values behind the widgets, and not from label texts. An unknown
// section and an unknown label both give nothing.
std::optional<QString> NodeMetadataSection::value(const QString& section, const QString& label) const
{
    for (const Section& s : sections_) {
        if (s.title != section) continue;
        for (const InspectorTexts::MetadataRow& row : s.rows)
            if (row.label == label) return row.value;
    }
    return std::nullopt;
}

// Runs the copy action and shows the confirmation for 1.5 seconds. With presses at 0 and 1000 ms
// the chip turns back at 1500 ms, and the second timer at 2500 ms finds it already reset.
void NodeMetadataSection::copyPath()
{
    if (actions_.copyPath) actions_.copyPath();
    isCopied_ = true;
    refreshCopyChip();
    // Not kept: a second press neither cancels nor postpones the first
    // press's reset.
    scheduler_.schedule(1500ms, [guard = QPointer<NodeMetadataSection>(this)] {
        // The section may have been deleted during the delay, for example by a switch of tabs; the
        // guarded pointer is then null.
        if (!guard) return;
        guard->isCopied_ = false;
        guard->refreshCopyChip();
    });
}

// Chooses between one row of three chips and two rows, with Stage below. At a width of 272 and a
// spacing of 8, a widest chip of 80 needs 3 * 80 + 16 = 256 and fits in one row, while one of 90
// needs 286 and leads to two.
void NodeMetadataSection::arrangeChips()
{
    if (!chips_) return;
    auto* grid = static_cast<QGridLayout*>(chips_->layout());
    const int available = width() - layout_->contentsMargins().left() - layout_->contentsMargins().right();
    // One row shares its width equally: it needs room for the widest chip
    // three times.
    int widest = 0;
    // A chip draws its symbol and title through its own layout.
    for (RoundedButton* chip : {revealChip_, copyChip_, stageChip_})
        widest = std::max(widest, chip->layout()->sizeHint().width());
    const bool oneRow = 3 * widest + 2 * grid->horizontalSpacing() <= available;
    // Resizing calls this often, and the grid is touched only when the answer flips. The value is
    // empty after rebuildTop, so a new grid is filled whatever the answer.
    if (chipsInOneRow_ && *chipsInOneRow_ == oneRow) return;
    chipsInOneRow_ = oneRow;
    for (RoundedButton* chip : {revealChip_, copyChip_, stageChip_}) grid->removeWidget(chip);
    // A grid keeps a column's stretch after its widgets have left. Without this reset the empty
    // third column would still claim a share of the width in the two-row form.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 0);
    if (oneRow) {
        grid->addWidget(revealChip_, 0, 0);
        grid->addWidget(copyChip_, 0, 1);
        grid->addWidget(stageChip_, 0, 2);
        for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    } else {
        grid->addWidget(revealChip_, 0, 0);
        grid->addWidget(copyChip_, 0, 1);
        // Spans both columns, so Stage is as wide as the two chips above it together.
        grid->addWidget(stageChip_, 1, 0, 1, 2);
        for (int c = 0; c < 2; ++c) grid->setColumnStretch(c, 1);
    }
}

void NodeMetadataSection::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeChips();
}

void NodeMetadataSection::refreshCopyChip()
{
    // No copy chip exists while a card is shown, and the timer from copyPath may still fire then.
    if (!copyChip_) return;
    if (isCopied_) {
        const QColor green = ThemeColors::success();
        chipLook(copyChip_, QStringLiteral("checkmark"), QStringLiteral("Copied!"), green,
                 ThemeColors::withOpacity(green, 0.6));
        copyChip_->setAccessibleName(QStringLiteral("Path copied to clipboard"));
    } else {
        chipLook(copyChip_, QStringLiteral("doc.on.doc"), QStringLiteral("Copy Path"), QColor(Qt::white), white(0.12));
        copyChip_->setAccessibleName(QStringLiteral("Copy Path"));
    }
}

// Replaces everything above the kind row with either the Quick Look bar and chips or a card. The
// old widgets leave the layout and are hidden at once, so the new ones can take their place
// although deletion comes later.
void NodeMetadataSection::rebuildTop()
{
    for (QWidget** widget : {&header_, &chips_, &card_}) {
        if (!*widget) continue;
        layout_->removeWidget(*widget);
        (*widget)->hide();
        // Later: this may run inside one of its buttons' own click.
        (*widget)->deleteLater();
        *widget = nullptr;
    }
    // These point at the old header or at children of the old chips_, so they are cleared with
    // their owners. quickLookBar_ is the same widget as header_ and is deleted through that.
    quickLookBar_ = revealChip_ = copyChip_ = stageChip_ = nullptr;
    chipsInOneRow_.reset();
    cardLink_ = nullptr;

    // The action is looked up at the click, and an empty one makes the button do nothing.
    auto call = [this](Action NodeMetadataSection::Actions::*member) {
        return [this, member] {
            if (const Action& action = actions_.*member) action();
        };
    };

    // Position of the next widget from the top of the layout. Inserting by index matters on a
    // later rebuild, when the kind row and the facts are already there and must stay below.
    int at = 0;
    if (!InspectorTexts::isSynthetic(node_)) {
        // The Quick Look bar.
        quickLookBar_ = rowButton(QStringLiteral("Quick Look (Space)"), this);
        quickLookBar_->setObjectName(QStringLiteral("inspector.quickLook"));
        auto* row = static_cast<QHBoxLayout*>(quickLookBar_->layout());
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(8);
        row->addWidget(metadataSymbol("eye", 13, QColor(Qt::white), quickLookBar_));
        QLabel* title = plainLabel(QStringLiteral("Quick Look"), textFont(13, QFont::DemiBold), QColor(Qt::white),
                                   quickLookBar_);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title);
        row->addStretch(1);
        auto* key = new RoundedLabel(quickLookBar_);
        key->setText(QStringLiteral("Space"));
        key->setFont(textFont(10, QFont::Bold));
        setTextColor(key, QColor(Qt::white));
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        key->setContentsMargins(7, 2, 7, 2);
        key->setBox({white(0.24), Qt::transparent, 4});
        row->addWidget(key);
        quickLookBar_->setFixedHeight(34);
        quickLookBar_->setBox({ThemeColors::accent(), Qt::transparent, 6});
        connect(quickLookBar_, &QPushButton::clicked, this, call(&Actions::quickLook));
        header_ = quickLookBar_;
        layout_->insertWidget(at++, header_);

        // The three chips, sharing the row equally; in a pane too narrow
        // for their titles, Stage goes to a row of its own below.
        chips_ = new QWidget(this);
        auto* chipGrid = new QGridLayout(chips_);
        chipGrid->setContentsMargins(0, 0, 0, 0);
        chipGrid->setSpacing(8);
        revealChip_ = rowButton(QStringLiteral("Show in Files"), chips_);
        chipLook(revealChip_, QStringLiteral("folder"), QStringLiteral("Reveal"), QColor(Qt::white), white(0.12));
        connect(revealChip_, &QPushButton::clicked, this, call(&Actions::reveal));
        copyChip_ = rowButton(QStringLiteral("Copy Path"), chips_);
        connect(copyChip_, &QPushButton::clicked, this, &NodeMetadataSection::copyPath);
        stageChip_ = rowButton(QStringLiteral("Stage for cleanup"), chips_);
        chipLook(stageChip_, QStringLiteral("archivebox"), QStringLiteral("Stage"), QColor(Qt::white), white(0.12));
        connect(stageChip_, &QPushButton::clicked, this, call(&Actions::stage));
        // The copy chip gets its look from here and not from a fixed call like the other two, so a
        // chip built while a confirmation is running still shows it.
        refreshCopyChip();
        layout_->insertWidget(at++, chips_);
        // Needs all three chips to have their contents, as it measures them, and it is what places
        // them in the grid.
        arrangeChips();
        return;
    }

    // The cards of hidden space and folded small items.
    const bool hidden = InspectorTexts::isHiddenSpace(node_);
    card_ = new QWidget(this);
    card_->setObjectName(hidden ? QStringLiteral("hiddenSpaceCard") : QStringLiteral("foldedItemsCard"));
    // Has Qt paint the style sheet's background on this otherwise plain widget.
    card_->setAttribute(Qt::WA_StyledBackground);
    // The rule names the card by its object name, so the background and border do not spread to
    // the labels inside it.
    card_->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; %3 }")
                             .arg(card_->objectName(), ThemeColors::styleSheetColor(white(0.04)),
                                  hidden ? QStringLiteral("border: 1px solid %1;").arg(ThemeColors::styleSheetColor(white(0.08)))
                                         : QString()));
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    if (hidden) {
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(metadataSymbol("eye.slash", 14, ThemeColors::textSecondary(), card_));
        top->addWidget(plainLabel(QStringLiteral("Brackwyn can't list what fills this space"), textFont(12, QFont::Medium),
                                  white(0.8), card_));
        top->addStretch(1);
        column->addLayout(top);
        QLabel* text = plainLabel(QStringLiteral("Hidden space cannot be staged, trashed, or deleted. It includes "
                                                 "what folders Brackwyn couldn't read hold, files deleted while "
                                                 "programs still have them open, and the file system's own records."),
                                  textFont(11), white(0.5), card_);
        text->setWordWrap(true);
        column->addWidget(text);
    } else {
        QLabel* text = plainLabel(QStringLiteral("Items too small to draw on the map share this tile."),
                                  textFont(12, QFont::Medium), white(0.8), card_);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    const QString linkTitle = hidden ? QStringLiteral("See what's in it") : QStringLiteral("Show these items");
    cardLink_ = new QPushButton(card_);
    cardLink_->setObjectName(hidden ? QStringLiteral("inspector.hiddenSpace.explain")
                                    : QStringLiteral("inspector.folded.show"));
    cardLink_->setAccessibleName(linkTitle);
    cardLink_->setCursor(Qt::PointingHandCursor);
    cardLink_->setFlat(true);
    cardLink_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* link = new QHBoxLayout(cardLink_);
    link->setContentsMargins(0, 0, 0, 0);
    link->setSpacing(4);
    QLabel* linkText = plainLabel(linkTitle, textFont(11, QFont::Medium), ThemeColors::accent(), cardLink_);
    linkText->setAttribute(Qt::WA_TransparentForMouseEvents);
    link->addWidget(linkText);
    link->addWidget(metadataSymbol("chevron.right.circle", 11, ThemeColors::accent(), cardLink_));
    // The button has no text of its own and its size hint ignores the layout inside, so the size
    // is taken from that layout, with 2 px to spare.
    cardLink_->setFixedSize(link->sizeHint() + QSize(2, 2));
    // The card's link shares the quickLook action with the bar; the two never exist together.
    connect(cardLink_, &QPushButton::clicked, this, call(&Actions::quickLook));
    column->addWidget(cardLink_, 0, Qt::AlignLeft);
    layout_->insertWidget(at++, card_);
}

// Builds the row on the first call and afterwards only updates it. The symbol tile and the
// application icon both exist from the start, and one of them is visible at a time, so moving
// between a folder and an application swaps no widgets.
void NodeMetadataSection::refreshKindRow()
{
    const bool app = InspectorTexts::isApplicationFolder(node_);
    if (!kindRow_) {
        kindRow_ = new QWidget(this);
        kindRow_->setObjectName(QStringLiteral("inspector.kindRow"));
        auto* row = new QHBoxLayout(kindRow_);
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(12);
        iconTile_ = new RoundedLabel(kindRow_);
        iconTile_->setFixedSize(48, 48);
        iconTile_->setAlignment(Qt::AlignCenter);
        iconTile_->setBox({QColor::fromRgbF(0.08f, 0.22f, 0.28f), Qt::transparent, 8});
        row->addWidget(iconTile_);
        appIcon_ = new AppIconView(std::string(node_.path()), 48, kindRow_);
        row->addWidget(appIcon_);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(3);
        // One line: a name wider than the pane loses its middle, and the
        // whole name is in its tooltip.
        nameLabel_ = new MiddleElidedLabel(QString(), kindRow_);
        nameLabel_->setFont(textFont(16, QFont::Bold));
        setTextColor(nameLabel_, QColor(Qt::white));
        kindLabel_ = plainLabel(QString(), textFont(12), white(0.6), kindRow_);
        badgeLabel_ = new RoundedLabel(kindRow_);
        badgeLabel_->setFont(textFont(10, QFont::DemiBold));
        badgeLabel_->setObjectName(QStringLiteral("inspector.safetyBadge"));
        badgeLabel_->setContentsMargins(7, 2, 7, 2);
        titles->addWidget(nameLabel_);
        titles->addWidget(kindLabel_);
        titles->addWidget(badgeLabel_, 0, Qt::AlignLeft);
        row->addLayout(titles, 1);
        layout_->addWidget(kindRow_);
    }
    // Only what changed is set again: a style sheet or a symbol drawn anew
    // for every record would cost more than the record's texts.
    iconTile_->setVisible(!app);
    appIcon_->setVisible(app);
    if (app) {
        appIcon_->setPath(std::string(node_.path()));
    } else if (const std::pair<std::string_view, qreal> symbol{nodeSymbol(node_, false), devicePixelRatioF()};
               tileSymbol_ != symbol) {
        // Remembers the symbol together with the pixel ratio, so that moving to a screen of
        // another density draws it again at the next refresh. It stays valid while an application
        // hides the tile, since the tile keeps its pixmap.
        tileSymbol_ = symbol;
        iconTile_->setPixmap(Symbols::pixmap(symbol.first, 22,
                                             QColor::fromRgbF(0.35f, 0.78f, 0.98f), devicePixelRatioF()));
    }
    const QString name = displayText(node_.name());
    if (nameLabel_->fullText() != name) nameLabel_->setFullText(name);
    kindLabel_->setText(InspectorTexts::kindLine(node_, details_ ? &*details_ : nullptr));
    const SafetyBadge badge =
        InspectorTexts::safetyBadge(node_, details_ ? &*details_ : nullptr);
    badgeLabel_->setText(badge.title);
    // The label's colours and box follow from this one colour, so comparing it is enough to skip
    // restyling. The title is set each time, as two verdicts could share a colour.
    if (badgeColor_ != badge.color) {
        badgeColor_ = badge.color;
        setTextColor(badgeLabel_, badge.color);
        badgeLabel_->setBox({ThemeColors::withOpacity(badge.color, 0.14), ThemeColors::withOpacity(badge.color, 0.4), 8});
    }
}

// Works in two steps: first the list of sections is computed from the node and the latest record,
// then the widgets are brought into line with it. The order of the pushes below is the order on
// screen.
void NodeMetadataSection::refreshSections()
{
    const ItemDetails* details = details_ ? &*details_ : nullptr;
    blocks_ = InspectorTexts::blocks(node_, details);
    sections_.clear();
    // The final 0 lifts the line limit, so the sentence about hard links is never cut.
    Section storage{QStringLiteral("STORAGE"), InspectorTexts::storageRows(node_, details), {}, 0};
    // Why deleting it frees less than its size, on as many lines as it takes.
    if (std::optional<QString> kept = InspectorTexts::keptByLinksText(node_, details)) storage.lines.push_back(*kept);
    sections_.push_back(std::move(storage));
    // A snapshot's sentence says why its size is what it is: whole, on as
    // many lines as it takes.
    if (const std::optional<QString> snapshot = InspectorTexts::snapshotText(details))
        sections_.push_back({QStringLiteral("SNAPSHOT"), {}, {*snapshot}, 0});
    if (blocks_.contents) sections_.push_back({QStringLiteral("CONTENTS"), InspectorTexts::contentsRows(node_), {}});
    sections_.push_back({QStringLiteral("DATES"), InspectorTexts::datesRows(node_, details), {}});
    sections_.push_back({QStringLiteral("PERMISSIONS"), InspectorTexts::permissionsRows(node_, details), {}});
    if (blocks_.application)
        sections_.push_back({QStringLiteral("APPLICATION"), InspectorTexts::applicationRows(details), {}});
    if (blocks_.whereFrom) {
        Section where{QStringLiteral("WHERE FROM"), {}, {}};
        // details is read without a check, so blocks() may set whereFrom only when there is a
        // record.
        for (const std::string& entry : details->whereFrom) where.lines.push_back(displayText(entry));
        sections_.push_back(std::move(where));
    }

    // The fact sections hold no controls: their widgets stay and take the
    // new texts.
    if (!facts_) {
        facts_ = new QWidget(this);
        factsColumn_ = new QVBoxLayout(facts_);
        factsColumn_->setContentsMargins(0, 4, 0, 0);
        factsColumn_->setSpacing(18);
        layout_->addWidget(facts_);
    }
    // A deleted view leaves its layout by itself. Trimming and adding happen at the end of the
    // list, which is why apply must cope with a view that changes its section.
    while (sectionViews_.size() > sections_.size()) {
        delete sectionViews_.back();
        sectionViews_.pop_back();
    }
    while (sectionViews_.size() < sections_.size()) {
        sectionViews_.push_back(new FactSectionView(facts_));
        factsColumn_->addWidget(sectionViews_.back());
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) sectionViews_[i]->apply(sections_[i]);
    // Sent last, when the widgets already hold the new texts, and on each refresh, whether or not
    // a text changed.
    emit refreshed();
}

// Reads the widgets themselves, from top to bottom, whereas value() reads the data behind them.
QStringList NodeMetadataSection::shownFactTexts() const
{
    QStringList texts;
    for (const FactSectionView* view : sectionViews_) texts << view->texts();
    return texts;
}

}  // namespace brackwyn

#include "moc_NodeMetadataSection.cpp"
