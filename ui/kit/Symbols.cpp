#include "ui/kit/Symbols.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QPainter>

#include <array>
#include <utility>

// The library's resources are linked in only when something names them.
static void loadKitResources() { Q_INIT_RESOURCE(kit); }

namespace brackwyn::Symbols {

namespace {

// The symbols the views name, and the theme icon that stands for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kThemeNames{{
    {"archivebox", "package-x-generic-symbolic"},
    {"archivebox.fill", "package-x-generic-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.seal.fill", "emblem-default-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"checkmark.shield.fill", "security-high-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up", "pan-up-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"doc.fill", "text-x-generic-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"heart", "emblem-favorite-symbolic"},
    {"info.circle.fill", "dialog-information-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"internaldrive.fill", "drive-harddisk-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"moon", "weather-clear-night-symbolic"},
    {"sidebar.leading", "sidebar-show-symbolic"},
    {"sidebar.trailing", "sidebar-show-right-symbolic"},
    {"sparkle.magnifyingglass", "system-search-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.grid.2x2.fill", "view-grid-symbolic"},
    {"star", "starred-symbolic"},
    {"tray.and.arrow.down", "document-save-symbolic"},
    {"tray.and.arrow.down.fill", "document-save-symbolic"},
    {"xmark.bin", "user-trash-symbolic"},
    {"xmark.circle.fill", "window-close-symbolic"},
}};

// Symbols that no common theme draws, bundled with the program.
constexpr std::array<std::string_view, 7> kBundled{"arrow.up.right.square",
                                                  "chevron.left.forwardslash.chevron.right", "cube", "hourglass",
                                                  "info.circle", "line.3.horizontal.decrease.circle",
                                                  "line.3.horizontal.decrease.circle.fill"};

}  // namespace

std::optional<std::string_view> themeName(std::string_view symbol)
{
    for (const auto& [name, icon] : kThemeNames)
        if (name == symbol) return icon;
    return std::nullopt;
}

std::optional<QString> bundledPath(std::string_view symbol)
{
    for (const std::string_view name : kBundled)
        if (name == symbol)
            return QStringLiteral(":/symbols/") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                   QStringLiteral(".svg");
    return std::nullopt;
}

void useIconThemes()
{
    loadKitResources();
    // Platforms without a desktop theme (offscreen, minimal) look nowhere
    // but the resources: give them the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    const QString home = QDir::homePath() + QStringLiteral("/.icons");
    if (!paths.contains(home)) paths.prepend(home);
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(folder)) paths << folder;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon icon(std::string_view symbol)
{
    if (const auto name = themeName(symbol)) {
        const QString themed = QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
        if (QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
    }
    if (const auto path = bundledPath(symbol); path && QFile::exists(*path)) return QIcon(*path);
    return {};
}

QPixmap pixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(devicePixelRatio);
    const QIcon source = icon(symbol);
    if (source.isNull()) return out;
    QPainter painter(&out);
    source.paint(&painter, QRect(0, 0, size, size));
    // Monochrome: keep the picture's coverage, paint it in the asked colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, size, size), color);
    return out;
}

}  // namespace brackwyn::Symbols
