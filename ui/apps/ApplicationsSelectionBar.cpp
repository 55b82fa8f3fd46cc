/*
 * Turns the selected apps and the actions bundle into a summary line and three buttons, built as
 * two parallel rows. The constructor makes both rows once, and refresh then rewrites their text,
 * help and enabled state from summaryText and buttons. setSelected and setActions store the new
 * value and call refresh, so the widgets follow the two stored members. A click goes the other
 * way: it filters selected_ through ApplicationContextMenu and hands the result to the matching
 * callback, if that callback is set.
 */
#include "ui/apps/ApplicationsSelectionBar.h"

#include "config/Formatting.h"
#include "ui/apps/ApplicationContextMenu.h"
#include "ui/kit/AdaptiveChoice.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/Shortcuts.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace brackwyn {

namespace {

// The bars' background, sRGB (0.118, 0.118, 0.125).
QColor barBackground() { return QColor::fromRgbF(0.118f, 0.118f, 0.125f); }

}  // namespace

QString ApplicationsSelectionBar::summaryText(const std::vector<InstalledApp>& selected)
{
    const std::int64_t total = InstalledApp::totalSize(selected);
    const QString count =
        selected.size() == 1 ? QStringLiteral("1 app selected") : QStringLiteral("%1 apps selected").arg(selected.size());
    return count + QString::fromUtf8(" \u00B7 ") + QString::fromStdString(ByteFormatter::format(total));
}

ApplicationsSelectionBar::Buttons ApplicationsSelectionBar::buttons(const std::vector<InstalledApp>& selected,
                                                                    const ApplicationActions& actions)
{
    Buttons b;
    const std::vector<InstalledApp> quittable = ApplicationContextMenu::quittableApps(selected, actions);
    b.showsQuit = !quittable.empty();
    // With none to quit this reads "Quit 0 Apps", but showsQuit is then false and the button is
    // hidden.
    b.quitTitle = quittable.size() == 1 ? QStringLiteral("Quit") : QStringLiteral("Quit %1 Apps").arg(quittable.size());
    const std::vector<InstalledApp> stageable = ApplicationContextMenu::stageableApps(selected);
    b.stageEnabled = !stageable.empty();
    b.stageRemoves = ApplicationContextMenu::allStageableStaged(selected, actions);
    b.stageTitle = b.stageRemoves ? QStringLiteral("Remove from Collector") : QStringLiteral("Add to Collector");
    const std::vector<InstalledApp> removable = ApplicationContextMenu::removableApps(selected);
    b.uninstallEnabled = !removable.empty();
    // The title is worked out from the whole selection, while the enabled state looks only at the
    // removable part.
    b.uninstallTitle = ApplicationContextMenu::uninstallTitle(selected);
    // One removable app is enough for the shortcut help. With none, the tip gives the first
    // selected app's block reason, and stays empty when there is no reason or nothing is selected.
    if (!removable.empty())
        b.uninstallHelp = Shortcuts::withKey(QStringLiteral("Move to the Trash"), Shortcuts::uninstall());
    else if (!selected.empty())
        b.uninstallHelp = QString::fromStdString(selected.front().removalBlockReason().value_or(std::string()));
    return b;
}

ApplicationsSelectionBar::ApplicationsSelectionBar(std::vector<InstalledApp> selected, ApplicationActions actions,
                                                   QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("apps.selectionBar"));
    setAccessibleName(QStringLiteral("Selected applications"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(10);
    summary_ = plainLabel({}, monospacedFont(textFont(TextStyle::callout)), ThemeColors::textSecondary(), this);
    summary_->setObjectName(QStringLiteral("apps.selectionBar.summary"));
    // The summary keeps its width before the buttons.
    summary_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(summary_);
    row->addSpacing(8);
    // Spare width goes here, which pushes the buttons to the right edge.
    row->addStretch(1);

    rows_ = new AdaptiveChoice(this);
    // The order fixes the row numbers: 0 is titled and 1 shows icons only, as the button getters
    // expect. Both rows get the same handlers, so it does not matter which one is clicked.
    for (int r = 0; r < 2; ++r) {
        auto* buttonsRow = new QWidget;
        auto* layout = new QHBoxLayout(buttonsRow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        const auto make = [&](const char* symbol, const char* name) {
            auto* button = new QToolButton(buttonsRow);
            button->setIcon(QIcon(Symbols::pixmap(symbol, 14, ThemeColors::textPrimary(), devicePixelRatioF())));
            button->setToolButtonStyle(r == 0 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
            button->setObjectName(QString::fromLatin1(name));
            layout->addWidget(button);
            return button;
        };
        quit_[r] = make("xmark.circle", "apps.selectionBar.quit");
        stage_[r] = make("archivebox", "apps.selectionBar.stage");
        uninstall_[r] = make("trash", "apps.selectionBar.uninstall");
        // Each click judges the apps again as they are at the click.
        connect(quit_[r], &QToolButton::clicked, this, [this] {
            if (actions_.quit) actions_.quit(ApplicationContextMenu::quittableApps(selected_, actions_));
        });
        connect(stage_[r], &QToolButton::clicked, this, [this] {
            // The list is taken before the callback runs, and the direction is decided from the
            // apps as they are now rather than from the title shown.
            const std::vector<InstalledApp> stageable = ApplicationContextMenu::stageableApps(selected_);
            if (ApplicationContextMenu::allStageableStaged(selected_, actions_)) {
                if (actions_.unstage) actions_.unstage(stageable);
            } else if (actions_.stage) {
                actions_.stage(stageable);
            }
            // Staging need not change the selection or the bundle, so the title and icon are
            // brought up to date here.
            refresh();
        });
        connect(uninstall_[r], &QToolButton::clicked, this, [this] {
            if (actions_.uninstall) actions_.uninstall(ApplicationContextMenu::removableApps(selected_));
        });
        rows_->addAlternative(buttonsRow);
    }
    row->addWidget(rows_);
    refresh();
}

int ApplicationsSelectionBar::rowIndex() const { return rows_->currentIndex(); }

void ApplicationsSelectionBar::setSelected(std::vector<InstalledApp> selected)
{
    selected_ = std::move(selected);
    refresh();
}

void ApplicationsSelectionBar::setActions(ApplicationActions actions)
{
    actions_ = std::move(actions);
    refresh();
}

// Updates both rows, the one not showing too, so that a resize can switch rows without another
// refresh.
void ApplicationsSelectionBar::refresh()
{
    summary_->setText(summaryText(selected_));
    const Buttons b = buttons(selected_, actions_);
    for (int r = 0; r < 2; ++r) {
        quit_[r]->setVisible(b.showsQuit);
        quit_[r]->setText(b.quitTitle);
        quit_[r]->setAccessibleName(b.quitTitle);
        quit_[r]->setToolTip(QStringLiteral("Quit, as if you chose Quit in the app (it may ask to save)"));
        stage_[r]->setText(b.stageTitle);
        // The icon-only row draws no text, so the accessible name and the tip have to carry the
        // title.
        stage_[r]->setAccessibleName(b.stageTitle);
        stage_[r]->setToolTip(b.stageTitle);
        stage_[r]->setEnabled(b.stageEnabled);
        stage_[r]->setIcon(QIcon(Symbols::pixmap(b.stageRemoves ? "archivebox.fill" : "archivebox", 14,
                                                 ThemeColors::textPrimary(), devicePixelRatioF())));
        // An ampersand in a button's text would be taken as a mnemonic mark; the accessible name
        // below keeps the title as it is.
        uninstall_[r]->setText(withoutMnemonics(b.uninstallTitle));
        uninstall_[r]->setAccessibleName(b.uninstallTitle);
        setPlainToolTip(uninstall_[r], b.uninstallHelp);
        uninstall_[r]->setEnabled(b.uninstallEnabled);
    }
    // New titles change the rows' natural widths, so the layout is told to ask for them again.
    rows_->updateGeometry();
}

void ApplicationsSelectionBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::withOpacity(barBackground(), 0.6));
    // Drawn after the translucent fill, so the one-pixel line along the top edge is not tinted by
    // it.
    painter.fillRect(QRect(0, 0, width(), 1), ThemeColors::hairline());
}

}  // namespace brackwyn

#include "moc_ApplicationsSelectionBar.cpp"
