#include "ui/review/SidebarRows.h"

#include "ui/kit/Accessibility.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/Shortcuts.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>

namespace brackwyn {

namespace {

LineLimitedLabel* rowLabel(const QString& text, bool oneLine, const QFont& font, const QColor& color, QWidget* parent)
{
    // A one-line text is shortened at its end rather than widen the row.
    auto* label = new LineLimitedLabel(oneLine ? 1 : 4, parent);
    label->setFont(font);
    label->setFullText(text);
    setTextColor(label, color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

SidebarShortcutRow::SidebarShortcutRow(const Look& look, std::function<void()> action, QWidget* parent)
    : SidebarRowButton(40, parent), titleOneLine_(look.titleOneLine)
{
    QHBoxLayout* row = contentLayout();
    row->setSpacing(10);
    // The labels take the row's whole height (their text centred in it), so
    // that a title wrapped to a second line is not held to one line's
    // height; the tile stays centred as the layout places it.
    row->setAlignment(Qt::AlignLeft);
    row->addWidget(new SidebarIconTileView(look.systemImage, look.tileColor, this));
    title_ = rowLabel(look.title, look.titleOneLine, textFont(TextStyle::title3), ThemeColors::textPrimary(), this);
    row->addWidget(title_, 1);
    hint_ = rowLabel(look.shortcutHint, look.hintOneLine, textFont(TextStyle::callout), ThemeColors::textTertiary(),
                     this);
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(hint_);
    setPlainToolTip(this, look.tooltip);
    // The row reads as its title, and as its key only where that is read
    // aloud too.
    setAccessibleName(look.hintReadAloud ? look.title + QStringLiteral(", ") + look.shortcutHint : look.title);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SidebarShortcutRow::resizeEvent(QResizeEvent* event)
{
    SidebarRowButton::resizeEvent(event);
    if (!titleOneLine_) return;  // a title that wraps makes room itself
    // A one-line title too long for the row beside its key hint keeps the
    // whole row and the hint steps aside: the key is in the row's tooltip.
    const QMargins margins = contentLayout()->contentsMargins();
    int used = margins.left() + margins.right() + title_->sizeHint().width();
    for (int i = 0; i < contentLayout()->count(); ++i) {
        QWidget* item = contentLayout()->itemAt(i)->widget();
        if (item && item != title_ && item != hint_) used += item->sizeHint().width() + contentLayout()->spacing();
    }
    const bool fits = used + contentLayout()->spacing() + hint_->sizeHint().width() <= width();
    if (hint_->isHidden() == fits) hint_->setVisible(fits);
}

QString SidebarShortcutRow::titleText() const { return title_->fullText(); }

QString SidebarShortcutRow::shortcutText() const { return hint_->fullText(); }

namespace {
SidebarShortcutRow::Look applicationsLook()
{
    const QString keys = Shortcuts::text(Shortcuts::applications());
    return {"square.grid.2x2.fill", QColor::fromRgbF(0.2f, 0.6f, 0.95f),     QStringLiteral("Applications"), true,
            keys,                   true,                                   false,
            QStringLiteral("Show installed apps (") + keys + QLatin1Char(')')};
}

SidebarShortcutRow::Look chooseFolderLook()
{
    return {"folder.fill.badge.plus", QColor::fromRgbF(0.18f, 0.62f, 0.82f), QString::fromUtf8("Choose Folder\u2026"),
            false,                    Shortcuts::text(Shortcuts::scanFolder()),         false,
            true,                     QStringLiteral("Scan a folder of your choice")};
}
}  // namespace

ApplicationsRow::ApplicationsRow(bool isSelected, std::function<void()> onOpen, QWidget* parent)
    : SidebarShortcutRow(applicationsLook(), std::move(onOpen), parent)
{
    setObjectName(QStringLiteral("sidebar.applications"));
    // Checked marks the chosen row, which assistive technology hears as
    // the list's selected item.
    setCheckable(true);
    Accessibility::setButtonRole(this, QAccessible::ListItem, Accessibility::CheckMeaning::selected);
    setSelected(isSelected);
}

void ApplicationsRow::setSelected(bool isSelected)
{
    setActive(isSelected);
    setChecked(isSelected);
}

ChooseFolderRow::ChooseFolderRow(std::function<void()> onChoose, QWidget* parent)
    : SidebarShortcutRow(chooseFolderLook(), std::move(onChoose), parent)
{
    setObjectName(QStringLiteral("sidebar.chooseFolder"));
}

}  // namespace brackwyn

#include "moc_SidebarRows.cpp"
