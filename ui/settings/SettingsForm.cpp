/*
 * Provides the layout pieces that the settings tabs are assembled from. A SettingsForm is a scroll
 * area whose column holds sections; a SettingsSection stacks an optional header, a framed group of
 * rows and an optional footer. Widgets passed in are given a parent inside the form, so callers
 * can create them without one. bindStoredToggle stands apart from the layout and ties a check box
 * to a stored value.
 */
#include "ui/settings/SettingsForm.h"

#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QHBoxLayout>

namespace brackwyn {

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, textFont(TextStyle::caption), ThemeColors::textSecondary(), parent);
    label->setWordWrap(true);
    // The vertical Minimum policy treats the hinted height as a floor, so a layout short of space
    // does not squeeze the caption below it.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent) : QWidget(parent)
{
    QWidget* title = nullptr;
    if (!header.isEmpty()) {
        title = plainLabel(header, textFont(TextStyle::subheadline, QFont::DemiBold), ThemeColors::textSecondary(),
                           this);
    }
    // An empty header passes null, and build then leaves the header out altogether instead of
    // reserving space for it.
    build(title);
}

SettingsSection::SettingsSection(QWidget* header, QWidget* parent) : QWidget(parent) { build(header); }

void SettingsSection::build(QWidget* header)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    header_ = header;
    if (header) {
        header->setParent(this);
        column->addWidget(header);
    }
    group_ = new QFrame(this);
    group_->setObjectName(QStringLiteral("settingsGroup"));
    // The style is limited to this object name because labels are frames too: a plain QFrame rule
    // would draw the border and background around the labels in the rows.
    group_->setStyleSheet(QStringLiteral("QFrame#settingsGroup { background: %1; border: 1px solid %2; border-radius: 8px; }")
                              .arg(ThemeColors::raisedSurface().name(QColor::HexArgb),
                                   ThemeColors::divider().name(QColor::HexArgb)));
    rows_ = new QVBoxLayout(group_);
    rows_->setContentsMargins(12, 6, 12, 6);
    rows_->setSpacing(0);
    column->addWidget(group_);
}

// A hairline goes before each row except the first, so three rows make five layout items. Lines
// are not tied to their rows: hiding a row later leaves its line, so an unwanted row should not be
// added. The row's own contents margins are replaced here.
QWidget* SettingsSection::addRow(QWidget* row)
{
    if (rows_->count() > 0) {
        auto* line = new QFrame(group_);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ThemeColors::divider().name(QColor::HexArgb)));
        rows_->addWidget(line);
    }
    row->setParent(group_);
    row->setContentsMargins(0, 6, 0, 6);
    rows_->addWidget(row);
    return row;
}

QWidget* SettingsSection::addLabelledRow(const QString& label, QWidget* value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* text = plainLabel(label, textFont(TextStyle::body), ThemeColors::textPrimary(), row);
    text->setWordWrap(true);
    // The label takes all the spare width and wraps, while the value keeps its own size at the
    // right edge.
    layout->addWidget(text, 1);
    value->setParent(row);
    layout->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
    return addRow(row);
}

QLabel* SettingsSection::setFooter(const QString& text)
{
    // The label is made on the first call and appended below the group; later calls only change
    // its text, so a returned pointer stays good. The cast holds because build installs a
    // QVBoxLayout.
    if (!footer_) {
        footer_ = captionLabel(text, this);
        footer_->setContentsMargins(4, 0, 4, 0);
        static_cast<QVBoxLayout*>(layout())->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

SettingsForm::SettingsForm(const QString& identifier, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(identifier);
    // Its controls take the keyboard, and the area scrolls to each; the
    // area itself is no stop, and would show no focus.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long captions wrap and no horizontal bar
    // is needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(identifier + QStringLiteral(".content"));
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(18);
    // The stretch goes in first and stays last, keeping the sections at the top of a tall window.
    // addWidget counts on it being there.
    column_->addStretch();
    setWidget(content_);
}

SettingsSection* SettingsForm::addSection(const QString& header)
{
    auto* section = new SettingsSection(header, content_);
    addWidget(section);
    return section;
}

SettingsSection* SettingsForm::addSection(QWidget* header)
{
    auto* section = new SettingsSection(header, content_);
    addWidget(section);
    return section;
}

// With only the stretch present the count is 1 and the widget goes in at index 0; the next goes in
// at index 1, so blocks keep the order in which they were added.
void SettingsForm::addWidget(QWidget* widget)
{
    widget->setParent(content_);
    // Before the closing stretch.
    column_->insertWidget(column_->count() - 1, widget);
}

// Listens to clicked, which setChecked does not emit, so a refresh never calls `change`. `stored`
// is called at once, so what it reads must be ready. The connection ends with the box, but the
// returned function holds a plain pointer and must not be called after the box is gone.
std::function<void()> bindStoredToggle(QCheckBox* box, std::function<bool()> stored, std::function<void(bool)> change)
{
    auto refresh = [box, stored] {
        const QSignalBlocker block(box);
        box->setChecked(stored());
    };
    refresh();
    QObject::connect(box, &QCheckBox::clicked, box, [refresh, change = std::move(change)](bool value) {
        change(value);
        refresh();
    });
    return refresh;
}

}  // namespace brackwyn

#include "moc_SettingsForm.cpp"
