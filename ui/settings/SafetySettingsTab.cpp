/*
 * Builds the Safety & Rules tab: one switch for how cleanups open, and fixed rows that state
 * protections without offering a control. The switch is bound to a single stored key, and
 * showStored sets both the box and the footer from it. That method runs at the end of
 * construction, after a click and whenever the key changes in the store, so the sentence under the
 * group matches the switch.
 */
#include "ui/settings/SafetySettingsTab.h"

#include "platform/UserDefaults.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace brackwyn {

// The pixmap is drawn for the badge's device pixel ratio, so the shield stays sharp on
// high-density screens. The badge may be made without a parent, as addBadgeRow does;
// addLabelledRow then gives it one.
QWidget* alwaysOnBadge(QWidget* parent)
{
    auto* badge = new QWidget(parent);
    badge->setObjectName(QStringLiteral("alwaysOnBadge"));
    auto* row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(badge);
    icon->setPixmap(Symbols::pixmap("checkmark.shield.fill", 14, ThemeColors::success(), badge->devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(plainLabel(QStringLiteral("Always on"), textFont(TextStyle::body, QFont::DemiBold),
                              ThemeColors::success(), badge));
    return badge;
}

namespace {

// A labelled row read as one element: the label and the badge together.
void addBadgeRow(SettingsSection* section, const QString& label)
{
    // The name goes on the row that holds both parts, so assistive technology can announce, for
    // example, "System protection guards, Always on".
    QWidget* row = section->addLabelledRow(label, alwaysOnBadge());
    row->setAccessibleName(label + QStringLiteral(", Always on"));
}

}  // namespace

// Display text only: nothing in this class computes or checks the list, so a change in what the
// removal gate refuses has to be carried over here by hand.
QString SafetySettingsTab::protectionText()
{
    return QStringLiteral(
        "System locations (/usr, /bin, /sbin, /etc, /var\u2026) and whole containers such as /home, your home "
        "folder, ~/Documents, /media and /mnt mounts and disk roots can never be staged or deleted. Links into "
        "protected locations are refused too.");
}

SafetySettingsTab::SafetySettingsTab(platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), defaults_(defaults)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(QStringLiteral("settings.safety"), this);
    layout->addWidget(form);

    SettingsSection* deletion = form->addSection(QStringLiteral("Deletion Safety"));
    toggle_ = new QCheckBox(QStringLiteral("Start cleanups on Move to Trash"));
    toggle_->setObjectName(QStringLiteral("settings.safety.preferTrash"));
    deletion->addRow(toggle_);
    addBadgeRow(deletion, QStringLiteral("Confirmation before anything is deleted"));
    // Starts empty, but the label must exist before showStored runs, which writes through this
    // pointer.
    footer_ = deletion->setFooter({});
    // The default of true appears here and again in showStored. The two have to agree, or the box
    // would change state between the refresh after a click and the next store change.
    bindStoredToggle(
        toggle_, [this] { return defaults_.boolean(QString::fromLatin1(alwaysPreferTrashKey)).value_or(true); },
        [this](bool value) {
            defaults_.setBool(QString::fromLatin1(alwaysPreferTrashKey), value);
            showStored();
        });

    SettingsSection* protection = form->addSection(QStringLiteral("System Protection"));
    addBadgeRow(protection, QStringLiteral("System protection guards"));
    QLabel* text = captionLabel(protectionText());
    text->setObjectName(QStringLiteral("settings.safety.protectionText"));
    protection->addRow(text);

    // The store announces changes for any key, so the others are filtered out here.
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(alwaysPreferTrashKey)) showStored();
    });
    // Binding has already set the box, but the footer still has no text until this call.
    showStored();
}

void SafetySettingsTab::showStored()
{
    const bool prefersTrash = defaults_.boolean(QString::fromLatin1(alwaysPreferTrashKey)).value_or(true);
    {
        // Only the box is blocked, and only while it is set; the footer below is updated outside
        // this scope.
        const QSignalBlocker block(toggle_);
        toggle_->setChecked(prefersTrash);
    }
    footer_->setText(prefersTrash
                         ? QStringLiteral("Cleanups open with Move to Trash selected, so items can be put back. You "
                                          "can still choose Direct Purge for a cleanup.")
                         : QStringLiteral("Cleanups open with Direct Purge selected. You can still choose Move to "
                                          "Trash for a cleanup. Uninstalling apps always starts on Move to Trash."));
}

}  // namespace brackwyn

#include "moc_SafetySettingsTab.cpp"
