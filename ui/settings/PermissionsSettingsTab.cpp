/*
 * Shows a row for each app permission with its status, an explanation and, where a person can act,
 * a button. The facts come from the user defaults, the explorer's count of unreadable folders, a
 * probe and a file manager lookup run on a pool thread, and the folders' owners, which arrive
 * later. Each of these sources ends in rebuild(), which replaces all rows using the values held at
 * that moment. Background results carry a number or a key, so an outdated answer is dropped
 * instead of overwriting a newer one.
 */
#include "ui/settings/PermissionsSettingsTab.h"

#include "config/Formatting.h"
#include "explorer/ExplorerViewModel.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/UrlOpener.h"
#include "ui/settings/SettingsForm.h"
#include "ui/sheets/FullDiskAccessSheet.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// Passes the length along, because a string_view need not end in a null character.
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Statuses that say neither yes nor no share the secondary text colour. The switch has no default,
// so a compiler can warn when a new status is not handled.
QColor StatusBadge::color(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::granted: return ThemeColors::success();
    case PermissionStatus::denied: return ThemeColors::red();
    case PermissionStatus::notDetermined:
    case PermissionStatus::unknown: break;
    }
    return ThemeColors::textSecondary();
}

StatusBadge::StatusBadge(PermissionStatus status, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor tint = color(status);
    QLabel* text = plainLabel(qtext(label(status)), textFont(TextStyle::caption, QFont::DemiBold), tint, this);
    text->setObjectName(QStringLiteral("statusBadge"));
    // The background is a faint tint of the text's own colour. HexArgb is needed because the plain
    // colour name leaves out the alpha, which would make it solid.
    text->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 7px; }")
                            .arg(ThemeColors::withOpacity(tint, 0.14).name(QColor::HexArgb)));
    layout->addWidget(text);
}

// Builds the rows at once from what is known without waiting; the probe and the file manager
// lookup start only when the tab is first shown. The explorer is optional, and without it the
// count stays 0 and no map signals are connected.
PermissionsSettingsTab::PermissionsSettingsTab(PermissionsService service, platform::UserDefaults& defaults,
                                               QWidget* parent, Environment environment)
    : QWidget(parent), service_(std::move(service)), defaults_(defaults), environment_(std::move(environment))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(QStringLiteral("settings.permissions"), this);
    layout->addWidget(form);
    SettingsSection* section = form->addSection();
    auto* rowsHost = new QWidget;
    rows_ = new QVBoxLayout(rowsHost);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    section->addRow(rowsHost);
    section->setFooter(QStringLiteral("Brackwyn reads and removes what your account's permissions allow. Outside a "
                                      "Flatpak sandbox there is nothing to grant it."));
    rebuild();

    // Only this key decides a status here, so other changes to the defaults leave the rows alone.
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(appManagementBlockedKey)) rebuild();
    });
    if (environment_.explorer) {
        connect(environment_.explorer, &ExplorerViewModel::fullDiskAccessStatusChanged, this,
                &PermissionsSettingsTab::rebuild);
        // The same count says another thing about another kind of map.
        connect(environment_.explorer, &ExplorerViewModel::displayedTargetChanged, this,
                &PermissionsSettingsTab::rebuild);
        // The count follows the map as it changes, as the banner and the
        // status bar do.
        connect(&environment_.explorer->scanSession(), &ScanSession::statesChanged, this, [this] {
            // Compares with the count the rows were built from, so state changes that leave it
            // alone do not replace the widgets.
            if (unreadableCount() != shownUnreadable_) rebuild();
        });
    }
    // Coming back to the application.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Permissions may have been changed in another program meanwhile. A hidden tab skips this,
        // since showEvent() refreshes it anyway.
        if (state == Qt::ApplicationActive && isVisible()) refresh();
    });
}

std::int64_t PermissionsSettingsTab::unreadableCount() const
{
    return environment_.explorer ? environment_.explorer->fullDiskAccessSkippedCount() : 0;
}

// Reads only stored values and the explorer's count, never the disk, so it can be called several
// times during one rebuild.
PermissionStatus PermissionsSettingsTab::status(AppPermission permission) const
{
    switch (permission) {
    case AppPermission::fullDiskAccess:
        // Folders the map could not read decide; without them, the probe.
        if (unreadableCount() > 0) return PermissionStatus::denied;
        return probedFolderAccess_;
    // folderViewer_ is an optional within an optional. Outer empty: not looked up yet. Outer set,
    // inner empty: looked up, none found. Only when both are set is the status granted.
    case AppPermission::automation:
        // Nothing to allow where something shows items; unknown until asked.
        return folderViewer_ && *folderViewer_ ? PermissionStatus::granted : PermissionStatus::unknown;
    case AppPermission::appManagement: {
        // Known only from the last uninstall: refused, or an app removed.
        const std::optional<bool> blocked = defaults_.boolean(QString::fromLatin1(appManagementBlockedKey));
        if (!blocked) return PermissionStatus::unknown;
        return *blocked ? PermissionStatus::denied : PermissionStatus::granted;
    }
    case AppPermission::filesAndFolders: return PermissionStatus::granted;
    }
    return PermissionStatus::unknown;
}

// False in one case only: automation, once the lookup has ended without finding a file manager. A
// badge would make no sense there, as there is nothing to permit; while the lookup is still open
// the badge shows unknown.
bool PermissionsSettingsTab::showsStatus(AppPermission permission) const
{
    return permission != AppPermission::automation || !folderViewer_ || *folderViewer_;
}

// Returns early where the situation calls for its own words; each break leads to the permission's
// general explanation at the end.
QString PermissionsSettingsTab::explanationText(AppPermission permission) const
{
    switch (permission) {
    case AppPermission::fullDiskAccess: {
        // Comes before the count: in the sandbox the command is the remedy, however many folders
        // were unreadable.
        if (environment_.accessCommand)
            return QStringLiteral("Brackwyn runs in a Flatpak sandbox that keeps the files of this computer out. To "
                                  "let it read them, run this command in a terminal, then open Brackwyn again: ") +
                   QString::fromStdString(*environment_.accessCommand);
        const std::int64_t count = unreadableCount();
        if (count > 0) {
            // Where their contents went depends on the map: the whole
            // computer's counts them in Hidden Space, a folder's leaves them
            // out.
            const bool hiddenSpace = environment_.explorer && environment_.explorer->displayedTarget().hasHiddenSpace();
            const bool one = count == 1;
            QString where;
            if (hiddenSpace)
                where = one ? QStringLiteral("; what it holds is counted in Hidden Space.")
                            : QStringLiteral("; what they hold is counted in Hidden Space.");
            else
                where = one ? QStringLiteral("; what it holds isn't counted in that scan's map.")
                            : QStringLiteral("; what they hold isn't counted in that scan's map.");
            // With a count of 3 on a folder's map this reads "The last scan couldn't read 3
            // folders with your account's permissions; what they hold isn't counted in that scan's
            // map."
            QString text = QStringLiteral("The last scan couldn't read ") +
                           QString::fromStdString(USNumberFormat::format(count)) +
                           (one ? QStringLiteral(" folder") : QStringLiteral(" folders")) +
                           QStringLiteral(" with your account's permissions") + where;
            // What can be done about them, as the folders' sheet says it,
            // once their owners are known: one's own open to oneself.
            if (owners_ && ownersKey_ == unreadableKey())
                text += QLatin1Char(' ') + FullDiskAccessSheet::content(count, *owners_, std::nullopt, std::nullopt,
                                                                        hiddenSpace, false)
                                               .permissionText;
            // While the owners are still loading, the text simply ends earlier; loadOwners()
            // rebuilds the rows when they arrive. Comparing the keys keeps owners of another map
            // or count out of this text.
            return text;
        }
        break;
    }
    case AppPermission::appManagement:
        if (status(permission) == PermissionStatus::denied)
            return QStringLiteral("An uninstall was refused: your account can't change that app's folder. Apps "
                                  "installed for all users need an administrator.");
        if (status(permission) == PermissionStatus::granted)
            return QStringLiteral("The last uninstall removed an app: your account could change its folder. Apps "
                                  "installed for all users need an administrator.");
        break;
    case AppPermission::automation:
        // The order of the tests matters: each one makes the next dereference valid, first the
        // outer optional, then the inner one.
        if (!folderViewer_) return QStringLiteral("Looking for the file manager\u2026");
        if (!*folderViewer_)
            return QStringLiteral("No file manager is set up on this computer to show folders, so Show in Files has "
                                  "nothing to show items with. Install one; nothing needs to be allowed for Brackwyn "
                                  "to use it.");
        if (!(*folderViewer_)->overBus)
            return QStringLiteral("Brackwyn shows items by opening their folder in ") +
                   QString::fromStdString((*folderViewer_)->name) +
                   QStringLiteral("; nothing needs to be allowed for it.");
        break;
    case AppPermission::filesAndFolders: break;
    }
    return QString::fromStdString(explanation(permission));
}

std::optional<PermissionsSettingsTab::Action> PermissionsSettingsTab::action(AppPermission permission)
{
    // Only the sandbox's command is something a person can act on here.
    if (permission != AppPermission::fullDiskAccess || !environment_.accessCommand) return std::nullopt;
    // The command is copied into the closure, so it does not depend on the row or on the
    // environment's string. A copy function given in the environment takes the place of the
    // clipboard.
    return Action{QStringLiteral("Copy Command"), [this, command = QString::fromStdString(*environment_.accessCommand)] {
                      if (environment_.copy)
                          environment_.copy(command);
                      else
                          copyToClipboard(command);
                  }};
}

void PermissionsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Reads the disk probe and the file manager off the main thread, so a slow answer does not freeze
// the window. Calls may overlap; each takes a number, and only a number above the last landed one
// is accepted.
void PermissionsSettingsTab::refresh()
{
    const std::uint64_t number = ++started_;
    using Viewer = std::optional<FileOpeningService::FolderViewer>;
    auto land = platform::replyOnMain(this, [this, number](PermissionStatus status, std::optional<Viewer> viewer) {
        // An older read that ends after a newer one has landed says less
        // than it: it is dropped.
        if (number <= landed_) return;
        landed_ = number;
        probedFolderAccess_ = status;
        // Empty when the environment has no lookup function. folderViewer_ then keeps its value,
        // and is not mistaken for a lookup that found nothing.
        if (viewer) folderViewer_ = std::move(*viewer);
        rebuild();
    });
    // The job owns copies of the service and the lookup function and never touches the tab's
    // fields, which belong to the main thread. The results are stored only by the reply handler
    // above.
    QThreadPool::globalInstance()->start(
        [service = service_, viewer = environment_.folderViewer, land = std::move(land)]() mutable {
            land(service.fullDiskAccessStatus(), viewer ? std::optional<Viewer>(viewer()) : std::nullopt);
        });
}

// Names the question the owners answer: the map's path and its count, such as "/home", a line
// break and "3". A change in either makes a different key.
std::string PermissionsSettingsTab::unreadableKey() const
{
    if (!environment_.explorer) return {};
    return environment_.explorer->displayedTarget().path() + '\n' + std::to_string(unreadableCount());
}

// Called at the start of each rebuild, and itself causes a rebuild when the answer arrives. The
// test for an unchanged key is what stops this from going round for ever.
void PermissionsSettingsTab::loadOwners()
{
    // The owners of the folders, all of them as the sheet lists them, read
    // off the main thread; asked again when the map or its count changes.
    const std::string key = unreadableKey();
    if (!environment_.explorer || environment_.accessCommand || unreadableCount() < 1 || key == ownersKey_) return;
    // Stored before the request goes out, so rebuilds that happen while it is pending do not ask
    // again. The old owners are dropped at the same time, as they belong to the earlier key.
    ownersKey_ = key;
    owners_.reset();
    environment_.explorer->unreadableFolders(-1)
        .then(this, [this, key](std::vector<ExplorerViewModel::UnreadableFolder> found) {
            // The map or its count changed while this was being read, and a newer request has
            // taken its place.
            if (key != ownersKey_) return;
            std::vector<FullDiskAccessSheet::Folder> folders;
            for (ExplorerViewModel::UnreadableFolder& f : found)
                folders.push_back({std::move(f.path), std::move(f.owner), f.isYours});
            owners_ = std::move(folders);
            rebuild();
        });
}

// Replaces all rows rather than updating them, so status, badge, explanation and button always
// come from the same values.
void PermissionsSettingsTab::rebuild()
{
    // Must come before the explanations are written: it clears owners that no longer belong to the
    // present map and count.
    loadOwners();
    // Remembered for the statesChanged handler, which rebuilds only when the count moves away from
    // it.
    shownUnreadable_ = unreadableCount();
    clearLayout(rows_, RemovedWidgets::later);
    for (const AppPermission permission : allAppPermissions) {
        const QString raw = qtext(rawValue(permission));
        const PermissionStatus current = status(permission);
        auto* row = new QWidget(rows_->parentWidget());
        row->setObjectName(QStringLiteral("settings.permissions.row.") + raw);
        // Gives the row one spoken name, the title and then the status, or "none set up" where no
        // badge is shown.
        row->setAccessibleName(QString::fromStdString(title(permission)) + QStringLiteral(", ") +
                               (showsStatus(permission) ? qtext(label(current)) : QStringLiteral("none set up")));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        // Rendered for the screen's pixel ratio, so the symbol stays sharp on a scaled display.
        icon->setPixmap(Symbols::pixmap(symbolName(permission), 20, ThemeColors::textSecondary(), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(plainLabel(QString::fromStdString(title(permission)), textFont(TextStyle::headline),
                                      ThemeColors::textPrimary(), row));
        if (showsStatus(permission)) {
            auto* badge = new StatusBadge(current, row);
            badge->setObjectName(QStringLiteral("settings.permissions.status.") + raw);
            heading->addWidget(badge);
        }
        heading->addStretch();
        texts->addLayout(heading);
        QLabel* explanationLabel =
            plainLabel(explanationText(permission), textFont(TextStyle::callout), ThemeColors::textSecondary(), row);
        explanationLabel->setObjectName(QStringLiteral("settings.permissions.explanation.") + raw);
        explanationLabel->setWordWrap(true);
        // Lets a person select the text, which in the sandbox contains the command to run.
        explanationLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(explanationLabel);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (std::optional<Action> act = action(permission)) {
            // A button takes "&" as the mark of a shortcut key, so the title is passed through
            // withoutMnemonics() first.
            auto* button = new QPushButton(withoutMnemonics(act->title), row);
            button->setObjectName(QStringLiteral("settings.permissions.") + raw);
            // Copies the function out of `act`, which is gone at the end of this block, long
            // before a click.
            connect(button, &QPushButton::clicked, this, [perform = act->perform] { perform(); });
            line->addWidget(button, 0, Qt::AlignTop);
        }
        rows_->addWidget(row);
    }
    // Sent after each rebuild, once the new rows are in place, whether or not a status differs
    // from before. The one from the constructor's rebuild reaches nobody outside, as nothing can
    // be connected yet.
    emit statusesChanged();
}

}  // namespace brackwyn

#include "moc_PermissionsSettingsTab.cpp"
