/*
 * Draws the facts about one item as a card: a summary with a fold of detail rows below it.
 * FactCardText turns ItemFacts into strings and leaves out what has no data; the widget puts those
 * strings into labels that the constructor makes once. setFacts() and toggleExpanded() both go
 * through refresh(), which reads facts_ and isExpanded_ and hides the lines with nothing to say.
 * The detail rows are kept up to date even while folded, so unfolding only has to show them. The
 * fold is reached by the button's signal and by an event filter on the summary.
 */
#include "ui/advisor/AdvisorFactCard.h"

#include "config/Formatting.h"
#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/ItemListLayout.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace brackwyn {

namespace {

QString bytes(std::int64_t count) { return QString::fromStdString(ByteFormatter::format(count)); }

QString joined(const QStringList& parts, const QString& separator) { return parts.join(separator); }

// The card's first line: the badge, the size and the counts, and the
// More/Less button at the right end. In a pane too narrow for all of them
// the size and counts go to a line of their own below the badge, which
// keeps its button beside it. Being a layout, its height for a width is
// known before the card is shown at that width, so a list measuring cards
// ahead gets the height they will have.
class FactHeaderLayout final : public ItemListLayout {
public:
    // The order of adding fixes the indexes the rest of the class relies on: 0 badge, 1 size, 2
    // count, 3 button.
    FactHeaderLayout(QWidget* badge, QWidget* size, QWidget* count, QWidget* toggle)
    {
        for (QWidget* widget : {badge, size, count, toggle}) addWidget(widget);
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same code as setGeometry() without moving anything, so the height promised and the
    // height used can't drift apart.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return {oneLineWidth(), heightForWidth(oneLineWidth())}; }
    QSize minimumSize() const override
    {
        // The narrowest form is the two-line one, so the wider of the two lines decides the width.
        // Asking for the height at width 0 makes any visible figures wrap, which gives the height
        // that form needs.
        return {std::max(width(first()), width(figures())), heightForWidth(0)};
    }
    void setGeometry(const QRect& rect) override
    {
        // The base class stores the rectangle that geometry() reports later.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static constexpr int spacing = 8;

    // The badge and the button; the size and the counts.
    std::vector<QLayoutItem*> first() const { return shown({items()[0], items()[3]}); }
    std::vector<QLayoutItem*> figures() const { return shown({items()[1], items()[2]}); }
    // A hidden widget's item counts as empty. Dropping it here means a card without a file count
    // leaves no gap where the count would be.
    static std::vector<QLayoutItem*> shown(std::initializer_list<QLayoutItem*> items)
    {
        std::vector<QLayoutItem*> kept;
        for (QLayoutItem* item : items)
            if (!item->isEmpty()) kept.push_back(item);
        return kept;
    }
    static int width(const std::vector<QLayoutItem*>& items)
    {
        int total = 0;
        for (QLayoutItem* item : items) total += item->sizeHint().width();
        // Gaps lie between items only: three items have two gaps, 16 pixels. The lower bound keeps
        // an empty list at 0 instead of -8.
        return total + spacing * std::max<int>(0, static_cast<int>(items.size()) - 1);
    }
    static int lineHeight(const std::vector<QLayoutItem*>& items)
    {
        int height = 0;
        for (QLayoutItem* item : items) height = std::max(height, item->sizeHint().height());
        return height;
    }
    int oneLineWidth() const
    {
        const std::vector<QLayoutItem*> figs = figures();
        return width(first()) + (figs.empty() ? 0 : spacing + width(figs));
    }
    // Places the items in `rect` (when `place`) and returns the height taken.
    int arrange(const QRect& rect, bool place) const
    {
        const std::vector<QLayoutItem*> figs = figures();
        // With a badge and button 150 wide together and figures 120 wide, one line needs 150 + 8 +
        // 120 = 278 pixels; at 277 the figures move down. Without figures there is nothing to
        // move, so it stays one line at any width.
        const bool oneLine = figs.empty() || oneLineWidth() <= rect.width();
        const int height = oneLine ? std::max(lineHeight(first()), lineHeight(figs)) : lineHeight(first());
        if (place) {
            // Left to right: the badge, then (on one line) the figures.
            std::vector<QLayoutItem*> left{items()[0]};
            if (oneLine) left.insert(left.end(), figs.begin(), figs.end());
            placeLine(rect.top(), height, rect.left(), left);
            // The button is placed apart from the others, against the right edge. QRect::right()
            // is the last pixel inside, hence the + 1: in a rectangle from 0 with width 300, a
            // button 50 wide starts at 299 + 1 - 50 = 250.
            if (!items()[3]->isEmpty()) {
                const QSize hint = items()[3]->sizeHint();
                items()[3]->setGeometry(QRect(rect.right() + 1 - hint.width(), rect.top() + (height - hint.height()) / 2,
                                             hint.width(), hint.height()));
            }
        }
        if (oneLine) return height;
        const int second = rect.top() + height + spacing;
        const int secondHeight = lineHeight(figs);
        if (place) placeLine(second, secondHeight, rect.left(), figs);
        // Both lines and the gap between them. This is returned when measuring as well as when
        // placing.
        return height + spacing + secondHeight;
    }
    static void placeLine(int top, int height, int x, const std::vector<QLayoutItem*>& items)
    {
        for (QLayoutItem* item : items) {
            // The first line's list starts with the badge whether or not it is shown, so hidden
            // items have to be skipped here too.
            if (item->isEmpty()) continue;
            const QSize hint = item->sizeHint();
            item->setGeometry(QRect(x, top + (height - hint.height()) / 2, hint.width(), hint.height()));
            x += hint.width() + spacing;
        }
    }

};

}  // namespace

namespace FactCardText {

std::optional<QString> fileCount(const ItemFacts& facts)
{
    // Only a missing count gives nothing; a count of zero is still written out. The leading dot
    // separates the text from the size that stands before it in the header.
    if (!facts.fileCount) return std::nullopt;
    return QStringLiteral("· ") + QString::fromStdString(CountFormat::format(*facts.fileCount)) +
           QStringLiteral(" files");
}

std::optional<QString> mostly(const ItemFacts& facts)
{
    // Takes the first three kinds in the order they arrive, without sorting, so whoever fills
    // madeOf decides which ones are named.
    if (!facts.madeOf || facts.madeOf->empty() || facts.kind == AgentSubject::Kind::file) return std::nullopt;
    QStringList parts;
    for (std::size_t i = 0; i < facts.madeOf->size() && i < 3; ++i)
        parts << displayText((*facts.madeOf)[i].name) + QLatin1Char(' ') + bytes((*facts.madeOf)[i].bytes);
    return QStringLiteral("Mostly ") + joined(parts, QStringLiteral(" · "));
}

QString ownerLine(const OwnerApp& app)
{
    // The app's name is preferred, then its bundle ID, and "an app" when neither is known. The two
    // remarks are independent and can both follow.
    QString line = QStringLiteral("Belongs to ");
    if (app.name)
        line += displayText(*app.name);
    else if (app.bundleID)
        line += displayText(*app.bundleID);
    else
        line += QStringLiteral("an app");
    if (app.installed == false) line += QStringLiteral(" (not installed)");
    if (app.running) line += QStringLiteral(" · running");
    return line;
}

std::vector<std::pair<QString, QString>> details(const ItemFacts& facts)
{
    std::vector<std::pair<QString, QString>> rows;
    // The path is the one row that is always there; each row after it depends on its fact. The
    // order of these blocks is the order on the card.
    rows.emplace_back(QStringLiteral("Path"), displayText(ItemFacts::abbreviatePath(facts.path)));
    if (facts.modified) rows.emplace_back(QStringLiteral("Modified"), AdvisorDates::abbreviatedDate(*facts.modified));
    if (facts.lastOpened)
        rows.emplace_back(QStringLiteral("Last opened"), AdvisorDates::abbreviatedDate(*facts.lastOpened));
    // A single file has nothing inside it, so the row is kept to other kinds even if the fact is
    // set.
    if (facts.lastUsedInside && facts.kind != AgentSubject::Kind::file)
        rows.emplace_back(QStringLiteral("Newest use inside"), AdvisorDates::abbreviatedDate(*facts.lastUsedInside));
    if (facts.owner) {
        QString value = displayText(*facts.owner);
        // Access is shown only as an addition to the owner; without an owner it gets no row.
        if (facts.access) value += QStringLiteral(" · ") + displayText(*facts.access);
        rows.emplace_back(QStringLiteral("Owner"), value);
    }
    if (facts.isProtected) {
        // Whose rule it is, in the inspector's words, then why.
        QString value = facts.protectionReason ? displayText(*facts.protectionReason) : QStringLiteral("Protected");
        // An empty protection equals neither kind, so the dereference below runs only when there
        // is a value. The mount kinds are tested before protectedByBrackwyn and win if both apply.
        const bool keptByMount = facts.protection == SafetyVerdict::Kind::volumeMounted ||
                                 facts.protection == SafetyVerdict::Kind::diskInUse;
        if (keptByMount)
            value = QString::fromStdString(std::string(SafetyVerdict{*facts.protection}.protectionText())) + QStringLiteral(" \u2014 ") +
                    value;
        else if (facts.protectedByBrackwyn)
            value = QStringLiteral("Brackwyn's safety rules \u2014 ") + value;
        // With protectedByBrackwyn set and no reason given, the value reads "Brackwyn's safety
        // rules — Protected".
        rows.emplace_back(QStringLiteral("Protection"), value);
    }
    if (!facts.largestChildren.empty()) {
        QStringList parts;
        // At most four children, in the order given; the remaining ones are left out without a
        // mark.
        for (std::size_t i = 0; i < facts.largestChildren.size() && i < 4; ++i)
            parts << displayText(facts.largestChildren[i].name) + QLatin1Char(' ') + bytes(facts.largestChildren[i].size);
        rows.emplace_back(QStringLiteral("Largest inside"), joined(parts, QStringLiteral(", ")));
    }
    if (facts.biggestFiles && !facts.biggestFiles->empty()) {
        QStringList parts;
        for (std::size_t i = 0; i < facts.biggestFiles->size() && i < 3; ++i) {
            const ChildFact& file = (*facts.biggestFiles)[i];
            parts << displayText(ItemFacts::shortenedPath(file.name)) + QLatin1Char(' ') + bytes(file.size);
        }
        rows.emplace_back(QStringLiteral("Biggest files"), joined(parts, QStringLiteral(", ")));
    }
    if (!facts.insideCategories.empty()) {
        QStringList parts;
        // Unlike the two lists above, the categories are not capped, so this row can wrap over
        // several lines.
        for (const CategoryShare& share : facts.insideCategories)
            parts << displayText(share.name) + QLatin1Char(' ') + bytes(share.bytes);
        rows.emplace_back(QStringLiteral("Contains"), joined(parts, QStringLiteral(", ")));
    }
    // A scan without a time gives no row at all, even when it is marked as updated live.
    if (facts.scan && facts.scan->scannedAt) {
        QString value = AdvisorDates::abbreviatedDateTime(*facts.scan->scannedAt);
        if (facts.scan->updatedLive) value += QStringLiteral(" · updated live");
        rows.emplace_back(QStringLiteral("Scan"), value);
    }
    return rows;
}

QString summaryHelp(bool isExpanded)
{
    return isExpanded ? QStringLiteral("Click to show fewer details") : QStringLiteral("Click to show more details");
}

}  // namespace FactCardText

AdvisorFactCard::AdvisorFactCard(ItemFacts facts, QWidget* parent) : QWidget(parent), facts_(std::move(facts))
{
    setAdvisorIdentifier(this, QStringLiteral("advisor.facts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    summary_ = new QWidget(this);
    summary_->setAttribute(Qt::WA_Hover);
    summary_->setCursor(Qt::PointingHandCursor);
    // Hover and clicks on the summary arrive in eventFilter(), which spares a widget class of its
    // own for it.
    summary_->installEventFilter(this);
    auto* lines = flatColumn(summary_, 8);

    // Starts without a category; the refresh() at the end of the constructor fills it in along
    // with the texts left empty below.
    badge_ = new LabelBadge(facts_.label, std::nullopt, summary_);
    size_ = plainLabel(QString(), textFont(TextStyle::callout, QFont::DemiBold), ThemeColors::textPrimary(), summary_);
    fileCount_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), summary_);
    toggle_ = new QPushButton(summary_);
    toggle_->setFlat(true);
    // As wide as its word: the style's minimum button width would push the
    // card past a narrow pane.
    toggle_->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 6px; min-width: 0px; }"));
    toggle_->setFont(textFont(TextStyle::callout));
    toggle_->setCursor(Qt::PointingHandCursor);
    setAdvisorIdentifier(toggle_, QStringLiteral("advisor.facts.toggle"));
    // A flat button shows no focus of its own.
    FocusRing::drawOver(toggle_, 4);
    connect(toggle_, &QPushButton::clicked, this, &AdvisorFactCard::toggleExpanded);
    lines->addLayout(new FactHeaderLayout(badge_, size_, fileCount_, toggle_));

    mostly_ = new LineLimitedLabel(1, summary_);
    mostly_->setFont(textFont(TextStyle::caption));
    setTextColor(mostly_, ThemeColors::textSecondary());
    lines->addWidget(mostly_);
    reason_ = new LineLimitedLabel(2, summary_);
    reason_->setFont(textFont(TextStyle::caption));
    setTextColor(reason_, ThemeColors::textSecondary());
    lines->addWidget(reason_);

    owner_ = new QWidget(summary_);
    auto* ownerRow = flatRow(owner_, 4);
    auto* ownerIcon = new QLabel(owner_);
    ownerIcon->setPixmap(Symbols::pixmap("app.badge", 11, ThemeColors::textSecondary(), devicePixelRatioF()));
    ownerRow->addWidget(ownerIcon, 0, Qt::AlignVCenter);
    ownerText_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textSecondary(), owner_);
    ownerText_->setWordWrap(true);
    ownerRow->addWidget(ownerText_, 1);
    // Add new summary children before this point: the loop below marks only the widgets that exist
    // when it runs, and a later one would not let clicks through to the summary.
    lines->addWidget(owner_);
    // The whole summary takes the clicks; the button keeps its own.
    for (QWidget* child : summary_->findChildren<QWidget*>())
        if (child != toggle_) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(summary_);

    details_ = new QWidget(this);
    detailRows_ = flatColumn(details_, 4);
    // Matches isExpanded_ being false at the start. Later only toggleExpanded() changes this
    // visibility; refresh() leaves it alone.
    details_->setVisible(false);
    column->addWidget(details_);

    // Comes last because refresh() touches every widget made above.
    refresh();
}

void AdvisorFactCard::setFacts(ItemFacts facts)
{
    // Equal facts stop here, so repeated updates cost no relayout.
    if (facts == facts_) return;
    facts_ = std::move(facts);
    refresh();
}

void AdvisorFactCard::refresh()
{
    badge_->set(facts_.label, facts_.category ? std::optional<QString>(displayText(*facts_.category)) : std::nullopt);
    size_->setText(bytes(facts_.sizeOnDisk));
    const std::optional<QString> count = FactCardText::fileCount(facts_);
    // Hiding the label, rather than only emptying it, is what makes the header layout skip it and
    // its gap.
    fileCount_->setVisible(count.has_value());
    fileCount_->setText(count.value_or(QString()));
    toggle_->setText(isExpanded_ ? QStringLiteral("Less") : QStringLiteral("More"));
    Accessibility::setExpanded(toggle_, isExpanded_);
    setPlainToolTip(summary_, FactCardText::summaryHelp(isExpanded_));

    const std::optional<QString> mostly = FactCardText::mostly(facts_);
    mostly_->setVisible(mostly.has_value());
    mostly_->setFullText(mostly.value_or(QString()));
    // Collapsed, the line is cut to one; expanded, 0 lifts the limit. The collapsed values here
    // and for the reason repeat the 1 and 2 given in the constructor.
    mostly_->setMaxLines(isExpanded_ ? 0 : 1);
    reason_->setVisible(facts_.labelReason.has_value());
    reason_->setFullText(facts_.labelReason ? displayText(*facts_.labelReason) : QString());
    reason_->setMaxLines(isExpanded_ ? 0 : 2);
    owner_->setVisible(facts_.ownerApp.has_value());
    ownerText_->setText(facts_.ownerApp ? FactCardText::ownerLine(*facts_.ownerApp) : QString());
    // Done even while folded, so that the rows are ready when toggleExpanded() shows them.
    rebuildDetails();
}

void AdvisorFactCard::rebuildDetails()
{
    std::vector<std::pair<QString, QString>> rows = FactCardText::details(facts_);
    // Compares the texts and not the facts, so a fold or a change elsewhere in the facts keeps the
    // row widgets, and with them any text selected in a row.
    if (rows == shownDetails_ && detailRows_->count() > 0) return;
    shownDetails_ = std::move(rows);
    clearLayout(detailRows_);
    for (const auto& [label, value] : shownDetails_) {
        auto* row = new QWidget(details_);
        auto* line = flatRow(row, 6);
        QLabel* name = plainLabel(label, textFont(TextStyle::caption), ThemeColors::textTertiary(), row);
        // One fixed width for every label lines the values up in a column, although each row has
        // its own layout.
        name->setFixedWidth(96);
        line->addWidget(name, 0, Qt::AlignTop);
        QLabel* text = plainLabel(value, textFont(TextStyle::caption), ThemeColors::textSecondary(), row);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        line->addWidget(text, 1);
        detailRows_->addWidget(row);
    }
}

void AdvisorFactCard::toggleExpanded()
{
    // The flag flips before refresh(), which reads it for the button's word, the tooltip and the
    // line limits.
    isExpanded_ = !isExpanded_;
    refresh();
    details_->setVisible(isExpanded_);
    // Only unfolding is animated; folding hides the rows at once, and reduced motion shows them at
    // once.
    if (isExpanded_ && !Motion::reduceMotion()) {
        // The rows fade in with the panel's spring.
        auto* fade = new QGraphicsOpacityEffect(details_);
        // Starts transparent so the rows don't flash at full strength before the first step. The
        // widget owns the effect and deletes it when another is set; as `fade` is the receiver of
        // the connection below, that connection ends with it.
        fade->setOpacity(0);
        details_->setGraphicsEffect(fade);
        QVariantAnimation* animation = Motion::spring(0.2, 0.85, details_);
        connect(animation, &QVariantAnimation::valueChanged, fade,
                [fade](const QVariant& value) { fade->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0)); });
        // Once the fade is over the effect is removed, since it makes the widget paint through an
        // offscreen picture.
        connect(animation, &QVariantAnimation::finished, details_, [this] { details_->setGraphicsEffect(nullptr); });
        Motion::run(animation, 0.0, 1.0);
        // Each unfold asks for a new animation, so a finished one is released instead of piling up
        // while the card lives.
        connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    }
}

void AdvisorFactCard::setHovering(bool hovering)
{
    // Only a real change asks for a repaint; paintEvent() reads the flag for the fill and the
    // border.
    if (hovering == isHoveringSummary_) return;
    isHoveringSummary_ = hovering;
    update();
}

bool AdvisorFactCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == summary_) {
        switch (event->type()) {
        case QEvent::Enter: setHovering(true); break;
        case QEvent::Leave: setHovering(false); break;
        // The release decides, and only inside the summary: dragging out before letting go cancels
        // the click. The button accepts its own mouse events, so a click on it doesn't arrive here
        // and fold the card a second time.
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                summary_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                toggleExpanded();
                return true;
            }
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QStringList AdvisorFactCard::summaryLines() const
{
    QStringList out;
    // Built from what the widgets hold, not from the facts. isHidden() tells whether a line was
    // hidden on purpose, so the answer is right even before the card is on the screen, where
    // isVisible() would be false for all of them.
    QString header = badge_->title() + QLatin1Char(' ') + size_->text();
    if (!fileCount_->isHidden()) header += QLatin1Char(' ') + fileCount_->text();
    out << header;
    if (!mostly_->isHidden()) out << mostly_->fullText();
    if (!reason_->isHidden()) out << reason_->fullText();
    if (!owner_->isHidden()) out << ownerText_->text();
    return out;
}

std::vector<std::pair<QString, QString>> AdvisorFactCard::shownDetails() const
{
    // shownDetails_ is filled while folded too, so the fold has to be checked here.
    return isExpanded_ ? shownDetails_ : std::vector<std::pair<QString, QString>>{};
}

int AdvisorFactCard::mostlyMaxLines() const { return mostly_->maxLines(); }
int AdvisorFactCard::reasonMaxLines() const { return reason_->maxLines(); }

void AdvisorFactCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // Half a pixel inwards puts the one-pixel border on whole pixels and keeps it from being cut
    // at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, ThemeColors::surface());
    if (isHoveringSummary_) painter.fillPath(shape, ThemeColors::withOpacity(QColor(Qt::white), 0.03));
    painter.setPen(QPen(isHoveringSummary_ ? ThemeColors::withOpacity(QColor(Qt::white), 0.22) : ThemeColors::hairline(), 1));
    painter.drawPath(shape);
}

}  // namespace brackwyn

#include "moc_AdvisorFactCard.cpp"
