#include "ui/advisor/AdvisorFactCard.h"

#include "config/Formatting.h"
#include "ui/advisor/AdvisorBadges.h"
#include "ui/advisor/AdvisorDates.h"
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

namespace brackwyn {

namespace {

QString bytes(std::int64_t count) { return QString::fromStdString(ByteFormatter::format(count)); }

QString joined(const QStringList& parts, const QString& separator) { return parts.join(separator); }

}  // namespace

namespace FactCardText {

std::optional<QString> fileCount(const ItemFacts& facts)
{
    if (!facts.fileCount) return std::nullopt;
    return QStringLiteral("· ") + QString::fromStdString(CountFormat::format(*facts.fileCount)) +
           QStringLiteral(" files");
}

std::optional<QString> mostly(const ItemFacts& facts)
{
    if (!facts.madeOf || facts.madeOf->empty() || facts.kind == AgentSubject::Kind::file) return std::nullopt;
    QStringList parts;
    for (std::size_t i = 0; i < facts.madeOf->size() && i < 3; ++i)
        parts << displayText((*facts.madeOf)[i].name) + QLatin1Char(' ') + bytes((*facts.madeOf)[i].bytes);
    return QStringLiteral("Mostly ") + joined(parts, QStringLiteral(" · "));
}

QString ownerLine(const OwnerApp& app)
{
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
    rows.emplace_back(QStringLiteral("Path"), displayText(ItemFacts::abbreviatePath(facts.path)));
    if (facts.modified) rows.emplace_back(QStringLiteral("Modified"), AdvisorDates::abbreviatedDate(*facts.modified));
    if (facts.lastOpened)
        rows.emplace_back(QStringLiteral("Last opened"), AdvisorDates::abbreviatedDate(*facts.lastOpened));
    if (facts.lastUsedInside && facts.kind != AgentSubject::Kind::file)
        rows.emplace_back(QStringLiteral("Newest use inside"), AdvisorDates::abbreviatedDate(*facts.lastUsedInside));
    if (facts.owner) {
        QString value = displayText(*facts.owner);
        if (facts.access) value += QStringLiteral(" · ") + displayText(*facts.access);
        rows.emplace_back(QStringLiteral("Owner"), value);
    }
    if (facts.isProtected)
        rows.emplace_back(QStringLiteral("Protection"),
                          facts.protectionReason ? displayText(*facts.protectionReason) : QStringLiteral("Protected"));
    if (!facts.largestChildren.empty()) {
        QStringList parts;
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
        for (const CategoryShare& share : facts.insideCategories)
            parts << displayText(share.name) + QLatin1Char(' ') + bytes(share.bytes);
        rows.emplace_back(QStringLiteral("Contains"), joined(parts, QStringLiteral(", ")));
    }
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
    summary_->installEventFilter(this);
    auto* lines = flatColumn(summary_, 8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    badge_ = new LabelBadge(facts_.label, std::nullopt, summary_);
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    size_ = plainLabel(QString(), textFont(TextStyle::callout, QFont::DemiBold), ThemeColors::textPrimary(), summary_);
    header->addWidget(size_, 0, Qt::AlignVCenter);
    fileCount_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), summary_);
    header->addWidget(fileCount_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header_ = header;
    toggle_ = new QPushButton(summary_);
    toggle_->setFlat(true);
    // As wide as its word: the style's minimum button width would push the
    // card past a narrow pane.
    toggle_->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 6px; min-width: 0px; }"));
    toggle_->setFont(textFont(TextStyle::callout));
    toggle_->setCursor(Qt::PointingHandCursor);
    setAdvisorIdentifier(toggle_, QStringLiteral("advisor.facts.toggle"));
    connect(toggle_, &QPushButton::clicked, this, &AdvisorFactCard::toggleExpanded);
    header->addWidget(toggle_, 0, Qt::AlignVCenter);
    lines->addLayout(header);
    // In a narrow pane the size and the counts go to a line of their own
    // below the badge, which keeps its button beside it.
    figuresLine_ = new QHBoxLayout;
    figuresLine_->setSpacing(8);
    figuresLine_->addStretch(1);
    lines->addLayout(figuresLine_);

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
    lines->addWidget(owner_);
    // The whole summary takes the clicks; the button keeps its own.
    for (QWidget* child : summary_->findChildren<QWidget*>())
        if (child != toggle_) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(summary_);

    details_ = new QWidget(this);
    detailRows_ = flatColumn(details_, 4);
    details_->setVisible(false);
    column->addWidget(details_);

    refresh();
}

void AdvisorFactCard::setFacts(ItemFacts facts)
{
    if (facts == facts_) return;
    facts_ = std::move(facts);
    refresh();
}

void AdvisorFactCard::refresh()
{
    badge_->set(facts_.label, facts_.category ? std::optional<QString>(displayText(*facts_.category)) : std::nullopt);
    size_->setText(bytes(facts_.sizeOnDisk));
    const std::optional<QString> count = FactCardText::fileCount(facts_);
    fileCount_->setVisible(count.has_value());
    fileCount_->setText(count.value_or(QString()));
    toggle_->setText(isExpanded_ ? QStringLiteral("Less") : QStringLiteral("More"));
    summary_->setToolTip(plainToolTip(FactCardText::summaryHelp(isExpanded_)));

    const std::optional<QString> mostly = FactCardText::mostly(facts_);
    mostly_->setVisible(mostly.has_value());
    mostly_->setFullText(mostly.value_or(QString()));
    mostly_->setMaxLines(isExpanded_ ? 0 : 1);
    reason_->setVisible(facts_.labelReason.has_value());
    reason_->setFullText(facts_.labelReason ? displayText(*facts_.labelReason) : QString());
    reason_->setMaxLines(isExpanded_ ? 0 : 2);
    owner_->setVisible(facts_.ownerApp.has_value());
    ownerText_->setText(facts_.ownerApp ? FactCardText::ownerLine(*facts_.ownerApp) : QString());
    rebuildDetails();
    if (summary_->width() > 0) arrangeHeader();
}

void AdvisorFactCard::rebuildDetails()
{
    std::vector<std::pair<QString, QString>> rows = FactCardText::details(facts_);
    if (rows == shownDetails_ && detailRows_->count() > 0) return;
    shownDetails_ = std::move(rows);
    while (QLayoutItem* item = detailRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [label, value] : shownDetails_) {
        auto* row = new QWidget(details_);
        auto* line = flatRow(row, 6);
        QLabel* name = plainLabel(label, textFont(TextStyle::caption), ThemeColors::textTertiary(), row);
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
    isExpanded_ = !isExpanded_;
    refresh();
    details_->setVisible(isExpanded_);
    if (isExpanded_ && !Motion::reduceMotion()) {
        // The rows fade in with the panel's spring.
        auto* fade = new QGraphicsOpacityEffect(details_);
        fade->setOpacity(0);
        details_->setGraphicsEffect(fade);
        QVariantAnimation* animation = Motion::spring(0.2, 0.85, details_);
        connect(animation, &QVariantAnimation::valueChanged, fade,
                [fade](const QVariant& value) { fade->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0)); });
        connect(animation, &QVariantAnimation::finished, details_, [this] { details_->setGraphicsEffect(nullptr); });
        Motion::run(animation, 0.0, 1.0);
        connect(animation, &QVariantAnimation::finished, animation, &QObject::deleteLater);
    }
}

void AdvisorFactCard::setHovering(bool hovering)
{
    if (hovering == isHoveringSummary_) return;
    isHoveringSummary_ = hovering;
    update();
}

void AdvisorFactCard::arrangeHeader()
{
    const int spacing = header_->spacing();
    const int wanted = badge_->sizeHint().width() + size_->sizeHint().width() + fileCount_->sizeHint().width() +
                       toggle_->sizeHint().width() + 3 * spacing;
    const bool oneLine = wanted <= summary_->width();
    if (oneLine == (header_->indexOf(size_) >= 0)) return;
    header_->removeWidget(size_);
    header_->removeWidget(fileCount_);
    figuresLine_->removeWidget(size_);
    figuresLine_->removeWidget(fileCount_);
    QBoxLayout* to = oneLine ? header_ : figuresLine_;
    const int at = oneLine ? 1 : 0;
    to->insertWidget(at, size_, 0, Qt::AlignVCenter);
    to->insertWidget(at + 1, fileCount_, 0, Qt::AlignVCenter);
}

bool AdvisorFactCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == summary_ && event->type() == QEvent::Resize) arrangeHeader();
    if (watched == summary_) {
        switch (event->type()) {
        case QEvent::Enter: setHovering(true); break;
        case QEvent::Leave: setHovering(false); break;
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
    return isExpanded_ ? shownDetails_ : std::vector<std::pair<QString, QString>>{};
}

int AdvisorFactCard::mostlyMaxLines() const { return mostly_->maxLines(); }
int AdvisorFactCard::reasonMaxLines() const { return reason_->maxLines(); }

void AdvisorFactCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, ThemeColors::surface());
    if (isHoveringSummary_) painter.fillPath(shape, ThemeColors::withOpacity(QColor(Qt::white), 0.03));
    painter.setPen(QPen(isHoveringSummary_ ? ThemeColors::withOpacity(QColor(Qt::white), 0.22) : ThemeColors::hairline(), 1));
    painter.drawPath(shape);
}

}  // namespace brackwyn
