#include "ui/inspector/NodeMetadataSection.h"

#include "ui/apps/AppIconView.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

using namespace std::chrono_literals;

QColor white(double opacity) { return ThemeColors::withOpacity(QColor(Qt::white), opacity); }

QLabel* symbolLabel(std::string_view symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, size, color, parent ? parent->devicePixelRatioF() : 1));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A plain button whose whole rectangle is the hit area, drawn by its
// style sheet, holding a row of labels.
QPushButton* rowButton(const QString& accessibleName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setSpacing(5);
    return button;
}

void chipLook(QPushButton* chip, const QString& symbol, const QString& title, const QColor& content,
              const QColor& border)
{
    QLayout* old = chip->layout();
    while (QLayoutItem* item = old->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* row = static_cast<QHBoxLayout*>(old);
    row->setContentsMargins(6, 0, 6, 0);
    row->addStretch(1);
    row->addWidget(symbolLabel(symbol.toStdString(), 11, content, chip));
    QLabel* text = plainLabel(title, textFont(11.5, QFont::Medium), content, chip);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text);
    row->addStretch(1);
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(ThemeColors::styleSheetColor(white(0.06)), ThemeColors::styleSheetColor(border)));
    chip->setFixedHeight(28);
}

QWidget* sectionWidget(const NodeMetadataSection::Section& section, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    QLabel* header = plainLabel(section.title, textFont(10.5, QFont::Bold), white(0.45), box);
    header->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(header);
    for (const InspectorTexts::MetadataRow& row : section.rows) {
        auto* line = new QWidget(box);
        line->setAccessibleName(row.accessibleLabel);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(plainLabel(row.label, textFont(12), white(0.6), line));
        h->addStretch(1);
        QFont font = textFont(12, QFont::Bold);
        if (row.monospaced) font.setFamilies({QStringLiteral("monospace")}), font.setStyleHint(QFont::Monospace);
        QLabel* value = plainLabel(row.value, font, QColor(Qt::white), line);
        value->setObjectName(QStringLiteral("value"));
        value->setToolTip(plainToolTip(row.value));
        h->addWidget(value);
        column->addWidget(line);
    }
    for (const QString& text : section.lines) {
        QFont font = textFont(11);
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        QLabel* line = plainLabel(text, font, white(0.8), box);
        line->setWordWrap(true);
        line->setMaximumHeight(QFontMetrics(font).lineSpacing() * 2 + 2);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
    }
    return box;
}

}  // namespace

NodeMetadataSection::NodeMetadataSection(DiskNode node, Actions actions, platform::Scheduler& scheduler,
                                         ItemDetailsPump::Reader reader, QWidget* parent)
    : QWidget(parent), node_(std::move(node)), actions_(std::move(actions)), scheduler_(scheduler),
      pump_(std::move(reader))
{
    setObjectName(QStringLiteral("inspector.details"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(18);
    connect(&pump_, &ItemDetailsPump::recordArrived, this, &NodeMetadataSection::applyRecord);
    rebuildTop();
    rebuildKindRow();
    rebuildSections();
}

void NodeMetadataSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
    const bool sameKind = InspectorTexts::isSynthetic(node) == InspectorTexts::isSynthetic(node_) &&
                          InspectorTexts::isHiddenSpace(node) == InspectorTexts::isHiddenSpace(node_);
    node_ = std::move(node);
    if (isVisible()) pump_.setNode(node_);
    if (!sameKind) rebuildTop();
    rebuildKindRow();
    rebuildSections();
}

void NodeMetadataSection::applyRecord(const ItemDetails& record)
{
    details_ = record;
    rebuildKindRow();
    rebuildSections();
}

std::optional<QString> NodeMetadataSection::value(const QString& section, const QString& label) const
{
    for (const Section& s : sections_) {
        if (s.title != section) continue;
        for (const InspectorTexts::MetadataRow& row : s.rows)
            if (row.label == label) return row.value;
    }
    return std::nullopt;
}

void NodeMetadataSection::copyPath()
{
    if (actions_.copyPath) actions_.copyPath();
    isCopied_ = true;
    refreshCopyChip();
    // Not kept: a second press neither cancels nor postpones the first
    // press's reset.
    scheduler_.schedule(1500ms, [guard = QPointer<NodeMetadataSection>(this)] {
        if (!guard) return;
        guard->isCopied_ = false;
        guard->refreshCopyChip();
    });
}

void NodeMetadataSection::refreshCopyChip()
{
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
    quickLookBar_ = revealChip_ = copyChip_ = stageChip_ = cardLink_ = nullptr;

    auto call = [this](Action NodeMetadataSection::Actions::*member) {
        return [this, member] {
            if (const Action& action = actions_.*member) action();
        };
    };

    int at = 0;
    if (!InspectorTexts::isSynthetic(node_)) {
        // The Quick Look bar.
        quickLookBar_ = rowButton(QStringLiteral("Quick Look (Space)"), this);
        quickLookBar_->setObjectName(QStringLiteral("inspector.quickLook"));
        auto* row = static_cast<QHBoxLayout*>(quickLookBar_->layout());
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(8);
        row->addWidget(symbolLabel("eye", 13, QColor(Qt::white), quickLookBar_));
        QLabel* title = plainLabel(QStringLiteral("Quick Look"), textFont(13, QFont::DemiBold), QColor(Qt::white),
                                   quickLookBar_);
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(title);
        row->addStretch(1);
        QLabel* key = plainLabel(QStringLiteral("Space"), textFont(10, QFont::Bold), QColor(Qt::white), quickLookBar_);
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        key->setContentsMargins(7, 2, 7, 2);
        key->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(ThemeColors::styleSheetColor(white(0.24))));
        row->addWidget(key);
        quickLookBar_->setFixedHeight(34);
        quickLookBar_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 6px; }")
                                         .arg(ThemeColors::styleSheetColor(ThemeColors::accent())));
        connect(quickLookBar_, &QPushButton::clicked, this, call(&Actions::quickLook));
        header_ = quickLookBar_;
        layout_->insertWidget(at++, header_);

        // The three chips, sharing the row equally.
        chips_ = new QWidget(this);
        auto* chipRow = new QHBoxLayout(chips_);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(8);
        revealChip_ = rowButton(localized("Reveal in Finder"), chips_);
        chipLook(revealChip_, QStringLiteral("folder"), QStringLiteral("Reveal"), QColor(Qt::white), white(0.12));
        connect(revealChip_, &QPushButton::clicked, this, call(&Actions::reveal));
        copyChip_ = rowButton(QStringLiteral("Copy Path"), chips_);
        connect(copyChip_, &QPushButton::clicked, this, &NodeMetadataSection::copyPath);
        stageChip_ = rowButton(QStringLiteral("Stage for cleanup"), chips_);
        chipLook(stageChip_, QStringLiteral("archivebox"), QStringLiteral("Stage"), QColor(Qt::white), white(0.12));
        connect(stageChip_, &QPushButton::clicked, this, call(&Actions::stage));
        for (QPushButton* chip : {revealChip_, copyChip_, stageChip_}) chipRow->addWidget(chip, 1);
        refreshCopyChip();
        layout_->insertWidget(at++, chips_);
        return;
    }

    // The cards of hidden space and folded small items.
    const bool hidden = InspectorTexts::isHiddenSpace(node_);
    card_ = new QWidget(this);
    card_->setObjectName(hidden ? QStringLiteral("hiddenSpaceCard") : QStringLiteral("foldedItemsCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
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
        top->addWidget(symbolLabel("eye.slash", 14, ThemeColors::textSecondary(), card_));
        top->addWidget(plainLabel(localized("This space is managed by macOS"), textFont(12, QFont::Medium),
                                  white(0.8), card_));
        top->addStretch(1);
        column->addLayout(top);
        QLabel* text = plainLabel(QStringLiteral("Hidden space cannot be staged, trashed, or deleted. It includes "
                                                 "purgeable caches, local snapshots, and other system-managed "
                                                 "allocations."),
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
    link->addWidget(symbolLabel("chevron.right.circle", 11, ThemeColors::accent(), cardLink_));
    cardLink_->setFixedSize(link->sizeHint() + QSize(2, 2));
    connect(cardLink_, &QPushButton::clicked, this, call(&Actions::quickLook));
    column->addWidget(cardLink_, 0, Qt::AlignLeft);
    layout_->insertWidget(at++, card_);
}

void NodeMetadataSection::rebuildKindRow()
{
    const bool app = InspectorTexts::isApplicationFolder(node_);
    if (!kindRow_) {
        kindRow_ = new QWidget(this);
        kindRow_->setObjectName(QStringLiteral("inspector.kindRow"));
        auto* row = new QHBoxLayout(kindRow_);
        row->setContentsMargins(0, 2, 0, 0);
        row->setSpacing(12);
        iconTile_ = new QLabel(kindRow_);
        iconTile_->setFixedSize(48, 48);
        iconTile_->setAlignment(Qt::AlignCenter);
        iconTile_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                     .arg(ThemeColors::styleSheetColor(QColor::fromRgbF(0.08f, 0.22f, 0.28f))));
        row->addWidget(iconTile_);
        appIcon_ = new AppIconView(std::string(node_.path()), 48, kindRow_);
        row->addWidget(appIcon_);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(3);
        nameLabel_ = plainLabel(QString(), textFont(16, QFont::Bold), QColor(Qt::white), kindRow_);
        kindLabel_ = plainLabel(QString(), textFont(12), white(0.6), kindRow_);
        badgeLabel_ = plainLabel(QString(), textFont(10, QFont::DemiBold), QColor(Qt::white), kindRow_);
        badgeLabel_->setObjectName(QStringLiteral("inspector.safetyBadge"));
        titles->addWidget(nameLabel_);
        titles->addWidget(kindLabel_);
        titles->addWidget(badgeLabel_, 0, Qt::AlignLeft);
        row->addLayout(titles, 1);
        layout_->addWidget(kindRow_);
    }
    iconTile_->setVisible(!app);
    appIcon_->setVisible(app);
    if (app) {
        appIcon_->setPath(std::string(node_.path()));
    } else {
        iconTile_->setPixmap(Symbols::pixmap(node_.isDirectory() ? "folder" : "doc", 22,
                                             QColor::fromRgbF(0.35f, 0.78f, 0.98f), devicePixelRatioF()));
    }
    const QString name = displayText(node_.name());
    nameLabel_->setText(name);
    nameLabel_->setToolTip(plainToolTip(name));
    kindLabel_->setText(InspectorTexts::kindLine(node_));
    const InspectorTexts::SafetyBadge badge =
        InspectorTexts::safetyBadge(node_, details_ ? &*details_ : nullptr);
    badgeLabel_->setText(badge.title);
    badgeLabel_->setContentsMargins(7, 2, 7, 2);
    badgeLabel_->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 8px;")
                                   .arg(ThemeColors::styleSheetColor(badge.color), ThemeColors::styleSheetColor(ThemeColors::withOpacity(badge.color, 0.14)),
                                        ThemeColors::styleSheetColor(ThemeColors::withOpacity(badge.color, 0.4))));
}

void NodeMetadataSection::rebuildSections()
{
    const ItemDetails* details = details_ ? &*details_ : nullptr;
    blocks_ = InspectorTexts::blocks(node_, details);
    sections_.clear();
    sections_.push_back({QStringLiteral("STORAGE"), InspectorTexts::storageRows(node_, details), {}});
    if (blocks_.contents) sections_.push_back({QStringLiteral("CONTENTS"), InspectorTexts::contentsRows(node_), {}});
    sections_.push_back({QStringLiteral("DATES"), InspectorTexts::datesRows(node_, details), {}});
    sections_.push_back({QStringLiteral("PERMISSIONS"), InspectorTexts::permissionsRows(node_, details), {}});
    if (blocks_.application)
        sections_.push_back({QStringLiteral("APPLICATION"), InspectorTexts::applicationRows(details), {}});
    if (blocks_.whereFrom) {
        Section where{QStringLiteral("WHERE FROM"), {}, {}};
        for (const std::string& entry : details->whereFrom) where.lines.push_back(displayText(entry));
        sections_.push_back(std::move(where));
    }

    // The fact sections hold no controls, so they are rebuilt in place.
    auto* facts = new QWidget(this);
    auto* column = new QVBoxLayout(facts);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(18);
    for (const Section& section : sections_) column->addWidget(sectionWidget(section, facts));
    if (facts_) {
        // The layout item of the old widget is ours to delete.
        delete layout_->replaceWidget(facts_, facts);
        delete facts_;
    } else {
        layout_->addWidget(facts);
    }
    facts_ = facts;
    emit refreshed();
}

}  // namespace brackwyn
