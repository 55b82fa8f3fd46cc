#include "ui/settings/PermissionsSettingsTab.h"

#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/settings/SettingsForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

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
    text->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; padding: 2px 7px; }")
                            .arg(ThemeColors::withOpacity(tint, 0.14).name(QColor::HexArgb)));
    layout->addWidget(text);
}

PermissionsSettingsTab::PermissionsSettingsTab(PermissionsService service, platform::UserDefaults& defaults,
                                               QWidget* parent, OpenSettings openSettings)
    : QWidget(parent), service_(std::move(service)), defaults_(defaults), openSettings_(std::move(openSettings))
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
    section->setFooter(QStringLiteral("Status updates when you come back to Brackwyn. Brackwyn works without these; "
                                      "some items just can't be measured or removed."));
    rebuild();

    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(appManagementBlockedKey)) rebuild();
    });
    // Coming back from the settings pages.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) refresh();
    });
}

QUrl PermissionsSettingsTab::filesAndFoldersURL()
{
    return QUrl(privacySettingsURL().toString() + QStringLiteral("?Privacy_FilesAndFolders"));
}

PermissionStatus PermissionsSettingsTab::status(AppPermission permission) const
{
    switch (permission) {
    case AppPermission::fullDiskAccess: return fullDiskAccess_;
    case AppPermission::automation: return automation_;
    case AppPermission::appManagement:
        return defaults_.boolean(QString::fromLatin1(appManagementBlockedKey)).value_or(false)
                   ? PermissionStatus::denied
                   : PermissionStatus::unknown;
    case AppPermission::filesAndFolders: return PermissionStatus::unknown;
    }
    return PermissionStatus::unknown;
}

std::optional<PermissionsSettingsTab::Action> PermissionsSettingsTab::action(AppPermission permission)
{
    const QString openTitle = QStringLiteral("Open Settings");
    const auto openHint = [this](PermissionHint hint) { return [this, hint] { openSettings_(settingsURL(hint)); }; };
    switch (permission) {
    case AppPermission::fullDiskAccess:
        if (fullDiskAccess_ == PermissionStatus::granted) return std::nullopt;
        return Action{openTitle, openHint(PermissionHint::fullDiskAccess)};
    case AppPermission::automation:
        if (automation_ == PermissionStatus::notDetermined)
            return Action{isAskingForAutomation_ ? QString::fromUtf8("Asking\u2026") : QString::fromUtf8("Allow\u2026"),
                          [this] { requestAutomation(); }};
        if (automation_ == PermissionStatus::granted) return std::nullopt;
        return Action{openTitle, openHint(PermissionHint::automation)};
    case AppPermission::appManagement: return Action{openTitle, openHint(PermissionHint::appManagement)};
    case AppPermission::filesAndFolders:
        return Action{openTitle, [this] { openSettings_(filesAndFoldersURL()); }};
    }
    return std::nullopt;
}

void PermissionsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void PermissionsSettingsTab::refresh()
{
    // Full Disk Access first, then Automation without a prompt.
    read(Row::fullDiskAccess, [service = service_] { return service.fullDiskAccessStatus(); }, [this] {
        read(Row::automation, [service = service_] { return service.automationPermissionStatus(false); });
    });
}

void PermissionsSettingsTab::requestAutomation()
{
    isAskingForAutomation_ = true;
    rebuild();
    read(Row::automation, [service = service_] { return service.automationPermissionStatus(true); }, [this] {
        isAskingForAutomation_ = false;
        rebuild();
    });
}

void PermissionsSettingsTab::read(Row row, std::function<PermissionStatus()> probe, std::function<void()> then)
{
    const auto index = static_cast<size_t>(row);
    const std::uint64_t number = ++started_[index];
    auto land = platform::replyOnMain(this, [this, row, index, number, then = std::move(then)](PermissionStatus status) {
        // An older read that ends after a newer one has landed says less
        // than it: it is dropped.
        if (number > landed_[index]) {
            landed_[index] = number;
            (row == Row::fullDiskAccess ? fullDiskAccess_ : automation_) = status;
            rebuild();
        }
        if (then) then();
    });
    QThreadPool::globalInstance()->start(
        [probe = std::move(probe), land = std::move(land)]() mutable { land(probe()); });
}

void PermissionsSettingsTab::rebuild()
{
    clearLayout(rows_, RemovedWidgets::later);
    for (const AppPermission permission : allAppPermissions) {
        const QString raw = qtext(rawValue(permission));
        const PermissionStatus current = status(permission);
        auto* row = new QWidget(rows_->parentWidget());
        row->setObjectName(QStringLiteral("settings.permissions.row.") + raw);
        row->setAccessibleName(QString::fromStdString(title(permission)) + QStringLiteral(", ") + qtext(label(current)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(24);
        icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        icon->setPixmap(Symbols::pixmap(symbolName(permission), 20, ThemeColors::textSecondary(), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* heading = new QHBoxLayout;
        heading->setSpacing(8);
        heading->addWidget(plainLabel(QString::fromStdString(title(permission)), textFont(TextStyle::headline),
                                      ThemeColors::textPrimary(), row));
        auto* badge = new StatusBadge(current, row);
        badge->setObjectName(QStringLiteral("settings.permissions.status.") + raw);
        heading->addWidget(badge);
        heading->addStretch();
        texts->addLayout(heading);
        QLabel* explanationText = plainLabel(QString::fromStdString(explanation(permission)),
                                             textFont(TextStyle::callout), ThemeColors::textSecondary(), row);
        explanationText->setWordWrap(true);
        texts->addWidget(explanationText);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (std::optional<Action> act = action(permission)) {
            auto* button = new QPushButton(withoutMnemonics(act->title), row);
            button->setObjectName(QStringLiteral("settings.permissions.") + raw);
            connect(button, &QPushButton::clicked, this, [perform = act->perform] { perform(); });
            line->addWidget(button, 0, Qt::AlignTop);
        }
        rows_->addWidget(row);
    }
    emit statusesChanged();
}

}  // namespace brackwyn
