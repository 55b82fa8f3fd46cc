#pragma once

// The grouped form every Settings tab is made of: sections with a header,
// a rounded group of rows and a caption under it, in a column that scrolls
// inside the window when a tab is taller than the frame. Also the toggle
// that always shows what is stored.

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace brackwyn {

// A caption: the caption font in the secondary colour, wrapping onto as
// many lines as it needs.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);

class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // A section whose header is a text (none when empty) or a widget.
    explicit SettingsSection(const QString& header, QWidget* parent = nullptr);
    SettingsSection(QWidget* header, QWidget* parent);

    // Adds a row to the group; rows are parted by a hairline.
    QWidget* addRow(QWidget* row);
    // A row with the label on the left and `value` on the right.
    QWidget* addLabelledRow(const QString& label, QWidget* value);
    // The caption under the group; one per section, set again to change it.
    QLabel* setFooter(const QString& text);
    QLabel* footer() const { return footer_; }
    QWidget* header() const { return header_; }

private:
    void build(QWidget* header);

    QWidget* header_ = nullptr;
    QFrame* group_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* footer_ = nullptr;
};

class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    // `identifier` names the form ("settings.general").
    explicit SettingsForm(const QString& identifier, QWidget* parent = nullptr);

    SettingsSection* addSection(const QString& header = {});
    SettingsSection* addSection(QWidget* header);
    // Any other block (a status line) in the column.
    void addWidget(QWidget* widget);
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

// Binds a check box to a stored value: it shows `stored()`, a click hands
// the new value to `change`, and the box is then set back from `stored()`,
// so a refused write or a pending confirmation shows what is stored.
// `refresh` (returned) sets it from the store again.
std::function<void()> bindStoredToggle(QCheckBox* box, std::function<bool()> stored,
                                       std::function<void(bool)> change);

}  // namespace brackwyn
