/*
 * Turns symbol names into pictures and paints them in a single colour. A name is looked up in a
 * table of theme icon names and then among the bundled SVGs; sourceIcon joins the two lookups, and
 * both icon and pixmap pass its result through tinted. The finished icons stay in a map behind a
 * mutex for the life of the process, while finished pixmaps go to QPixmapCache, which may drop
 * them. useIconThemes has to run before the lookups can be relied on, because it registers the
 * bundled pictures and sets where themes are searched.
 */
#include "ui/kit/Symbols.h"

#include "ui/kit/ThemeColors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QPainter>
#include <QPixmapCache>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

// The library's resources are linked in only when something names them.
static void loadKitResources() { Q_INIT_RESOURCE(kit); }

namespace brackwyn::Symbols {

namespace {

// The symbols the views name, and the theme icon that stands for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 150> kThemeNames{{
    {"app", "application-x-executable-symbolic"},
    {"app.badge", "application-x-executable-symbolic"},
    {"app.fill", "application-x-executable-symbolic"},
    {"archivebox", "package-x-generic-symbolic"},
    {"archivebox.circle.fill", "package-x-generic-symbolic"},
    {"archivebox.fill", "package-x-generic-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.down.app.fill", "system-software-install-symbolic"},
    {"arrow.down.circle", "folder-download-symbolic"},
    {"arrow.down.circle.fill", "folder-download-symbolic"},
    {"arrow.down.right.circle", "go-jump-symbolic"},
    {"arrow.down.to.line", "document-save-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"arrow.turn.up.right", "go-jump-symbolic"},
    {"arrow.up", "go-up-symbolic"},
    {"arrow.up.arrow.down", "view-sort-descending-symbolic"},
    {"arrow.up.circle.fill", "go-up-symbolic"},
    {"arrow.up.forward.app", "preferences-system-symbolic"},
    {"arrow.uturn.backward", "edit-undo-symbolic"},
    {"arrow.uturn.backward.circle", "edit-undo-symbolic"},
    {"book.fill", "accessories-dictionary-symbolic"},
    {"brain.fill", "applications-science-symbolic"},
    {"bubble.left.and.bubble.right.fill", "chat-message-new-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    {"camera.fill", "camera-photo-symbolic"},
    {"camera.viewfinder", "applets-screenshooter-symbolic"},
    {"character.cursor.ibeam", "insert-text-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"checkmark.circle", "emblem-ok-symbolic"},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"checkmark.seal.fill", "emblem-ok-symbolic"},
    {"checkmark.shield", "security-high-symbolic"},
    {"checkmark.shield.fill", "security-high-symbolic"},
    {"chevron.down", "pan-down-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.right.circle", "go-next-symbolic"},
    {"chevron.up", "pan-up-symbolic"},
    {"circle.fill", "media-record-symbolic"},
    {"clock", "document-open-recent-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"clock.badge.exclamationmark.fill", "task-past-due-symbolic"},
    {"cube.fill", "application-x-addon-symbolic"},
    {"cup.and.saucer.fill", "emoji-food-symbolic"},
    {"curlybraces", "text-editor-symbolic"},
    {"desktopcomputer", "computer-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"doc.badge.gearshape", "document-properties-symbolic"},
    {"doc.fill", "text-x-generic-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"doc.richtext.fill", "x-office-document-symbolic"},
    {"doc.text", "text-x-generic-symbolic"},
    {"doc.text.fill", "text-x-generic-symbolic"},
    {"doc.text.image.fill", "x-office-drawing-symbolic"},
    {"ellipsis.circle", "view-more-horizontal-symbolic"},
    {"envelope.fill", "mail-unread-symbolic"},
    {"exclamationmark.bubble", "dialog-warning-symbolic"},
    {"exclamationmark.circle.fill", "dialog-warning-symbolic"},
    {"exclamationmark.octagon.fill", "dialog-error-symbolic"},
    {"exclamationmark.triangle", "dialog-warning-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    {"externaldrive", "drive-harddisk-usb-symbolic"},
    {"externaldrive.badge.checkmark", "drive-harddisk-symbolic"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk-symbolic"},
    {"externaldrive.fill", "drive-harddisk-usb-symbolic"},
    {"eye", "view-reveal-symbolic"},
    {"eye.fill", "view-reveal-symbolic"},
    {"eye.slash", "view-conceal-symbolic"},
    {"film", "video-x-generic-symbolic"},
    {"film.fill", "video-x-generic-symbolic"},
    {"film.stack.fill", "video-x-generic-symbolic"},
    {"folder", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"folder.fill.badge.plus", "folder-new-symbolic"},
    {"gamecontroller.fill", "input-gaming-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"gearshape.2", "emblem-system-symbolic"},
    {"gearshape.2.fill", "emblem-system-symbolic"},
    {"hammer", "applications-engineering-symbolic"},
    {"hammer.fill", "applications-engineering-symbolic"},
    {"hand.raised", "action-unavailable-symbolic"},
    {"hand.raised.fill", "action-unavailable-symbolic"},
    {"heart", "emblem-favorite-symbolic"},
    {"house", "user-home-symbolic"},
    {"house.fill", "user-home-symbolic"},
    {"icloud.fill", "folder-remote-symbolic"},
    {"info.circle.fill", "dialog-information-symbolic"},
    {"internaldrive", "drive-harddisk-symbolic"},
    {"internaldrive.fill", "drive-harddisk-symbolic"},
    {"iphone", "phone-symbolic"},
    {"iphone.and.arrow.forward", "phone-apple-iphone-symbolic"},
    {"iphone.gen3", "phone-apple-iphone-symbolic"},
    {"leaf", "emblem-ok-symbolic"},
    {"list.bullet", "view-list-bullet-symbolic"},
    {"list.bullet.rectangle", "view-list-bullet-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"lock.shield", "security-medium-symbolic"},
    {"lock.shield.fill", "security-high-symbolic"},
    {"lock.trianglebadge.exclamationmark", "dialog-warning-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"menubar.dock.rectangle", "user-desktop-symbolic"},
    {"message.fill", "chat-message-new-symbolic"},
    {"minus.circle", "list-remove-symbolic"},
    {"moon", "weather-clear-night-symbolic"},
    {"music.note", "audio-x-generic-symbolic"},
    {"opticaldiscdrive.fill", "media-optical-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"photo.fill", "image-x-generic-symbolic"},
    {"photo.stack.fill", "image-x-generic-symbolic"},
    {"pianokeys", "emblem-music-symbolic"},
    {"play.square.stack.fill", "multimedia-player-symbolic"},
    {"plus.bubble", "list-add-symbolic"},
    {"questionmark.circle", "dialog-question-symbolic"},
    {"questionmark.circle.fill", "dialog-question-symbolic"},
    {"safari.fill", "web-browser-symbolic"},
    {"scissors", "edit-cut-symbolic"},
    {"scope", "find-location-symbolic"},
    {"server.rack", "network-server-symbolic"},
    {"shield.checkerboard", "security-high-symbolic"},
    {"shield.lefthalf.filled", "security-medium-symbolic"},
    {"shippingbox.and.arrow.backward.fill", "package-x-generic-symbolic"},
    {"shippingbox.fill", "package-x-generic-symbolic"},
    {"sidebar.leading", "sidebar-show-symbolic"},
    {"sidebar.trailing", "sidebar-show-right-symbolic"},
    {"sparkle.magnifyingglass", "system-search-symbolic"},
    {"square.and.arrow.up", "send-to-symbolic"},
    {"square.and.pencil", "document-edit-symbolic"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"square.grid.2x2.fill", "view-grid-symbolic"},
    {"square.grid.3x3", "view-app-grid-symbolic"},
    {"square.grid.3x3.square", "view-app-grid-symbolic"},
    {"square.on.square", "edit-copy-symbolic"},
    {"square.stack.3d.up.fill", "drive-multidisk-symbolic"},
    {"star", "starred-symbolic"},
    {"tag.fill", "bookmark-new-symbolic"},
    {"touchid", "dialog-password-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"trash.circle.fill", "user-trash-full-symbolic"},
    {"trash.fill", "user-trash-symbolic"},
    {"tray.and.arrow.down", "document-save-symbolic"},
    {"tray.and.arrow.down.fill", "document-save-symbolic"},
    {"video.bubble.fill", "camera-video-symbolic"},
    {"video.fill", "video-x-generic-symbolic"},
    {"waveform", "audio-x-generic-symbolic"},
    {"wrench.and.screwdriver.fill", "applications-system-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.bin", "user-trash-symbolic"},
    {"xmark.circle", "window-close-symbolic"},
    {"xmark.circle.fill", "window-close-symbolic"},
}};

// Symbols that no common theme draws, bundled with the program.
constexpr std::array<std::string_view, 12> kBundled{"arrow.up.right.square", "chart.bar.xaxis", "chart.pie",
                                                  "chevron.left.forwardslash.chevron.right", "cube", "hourglass",
                                                  "info.circle", "line.3.horizontal.decrease",
                                                  "line.3.horizontal.decrease.circle",
                                                  "line.3.horizontal.decrease.circle.fill", "scalemass", "sparkles"};

}  // namespace

// An exact, case-sensitive scan from the top, so the table needs no sorting and the first of two
// equal names would win. The returned view points into a string literal and stays valid after the
// caller's symbol is gone. For example "trash.circle.fill" gives "user-trash-full-symbolic".
std::optional<std::string_view> themeName(std::string_view symbol)
{
    for (const auto& [name, icon] : kThemeNames)
        if (name == symbol) return icon;
    return std::nullopt;
}

// Builds the resource path from the name alone, so "cube" becomes ":/symbols/cube.svg". A name
// listed in kBundled gets a path whether or not the file is present; sourceIcon tests for that.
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
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why the call sits in a helper at
    // global scope.
    loadKitResources();
    // Platforms without a desktop theme (offscreen, minimal) look nowhere
    // but the resources: give them the XDG icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    // The user's own folder goes to the front, so it is searched before the system ones. The test
    // keeps a folder that is already listed at its present place.
    const QString home = QDir::homePath() + QStringLiteral("/.icons");
    if (!paths.contains(home)) paths.prepend(home);
    // locateAll returns just the folders that exist, in order of priority. Appending them keeps
    // that order and leaves the paths Qt already had ahead of them.
    for (const QString& folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory))
        if (!paths.contains(folder)) paths << folder;
    QIcon::setThemeSearchPaths(paths);
    // The fallback theme is asked for an icon that the current theme lacks, so a desktop's own
    // theme stays in front.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString current = QIcon::themeName();
    // hicolor is the base theme that icon themes fall back to, and it holds mostly application
    // icons. As the current theme it means that the desktop chose none, so it is treated like an
    // empty name.
    if (current.isEmpty() || current == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
}

namespace {

// The picture as the theme or the resources draw it, in their colours.
QIcon sourceIcon(std::string_view symbol)
{
    // No name is in both tables, so a symbol from the theme table whose icon is not installed
    // comes out null and gets no bundled picture. Adding its name to kBundled, with an SVG, would
    // give it one through the fall-through here.
    if (const auto name = themeName(symbol)) {
        const QString themed = QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
        if (QIcon::hasThemeIcon(themed)) return QIcon::fromTheme(themed);
    }
    // A QIcon made from a file name is not null even when the file does not exist. The exists test
    // keeps a null icon as the sign of "nothing found", which icon and pixmap both check.
    if (const auto path = bundledPath(symbol); path && QFile::exists(*path)) return QIcon(*path);
    return {};
}

// Renders the source once at exactly the device resolution and recolours it. `size` is in logical
// pixels: 13 at a ratio of 2 makes a pixmap of 26 by 26 device pixels that still measures 13 when
// drawn.
QPixmap tinted(const QIcon& source, int size, const QColor& color, qreal devicePixelRatio)
{
    // At least one pixel, since a pixmap of size zero is null and cannot be painted on.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap out(device, device);
    // A new pixmap holds undefined pixels. The recolouring below depends on alpha, so whatever the
    // picture leaves blank must start out transparent.
    out.fill(Qt::transparent);
    // Set before the painter opens, so that the painter works in logical pixels and both
    // rectangles below can use `size` unscaled.
    out.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&out);
    source.paint(&painter, QRect(0, 0, size, size));
    // Monochrome: keep the picture's coverage, paint it in the asked colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour's alpha by the alpha already there: blank pixels stay blank,
    // and a half-covered edge pixel gets half of the colour's opacity.
    painter.fillRect(QRect(0, 0, size, size), color);
    return out;
}

}  // namespace

QIcon icon(std::string_view symbol)
{
    // Buttons and menus draw the icon as given: symbolic themes draw in a
    // dark grey meant for light windows, so the icon is made in the text
    // colours of ours (dimmer when disabled), once per symbol.
    static std::mutex lock;
    // The colours are baked into the stored icons, so an icon made once keeps them even if the
    // theme or the text colours change later.
    static std::unordered_map<std::string, QIcon> made;
    // Held through the rendering too, so two callers cannot make the same icon twice or touch the
    // map together.
    const std::lock_guard guard(lock);
    const std::string key(symbol);
    if (const auto it = made.find(key); it != made.end()) return it->second;
    const QIcon source = sourceIcon(symbol);
    // An unknown symbol is not remembered: the themes may not be set up yet.
    if (source.isNull()) return {};
    QIcon out;
    // Five sizes at two ratios make ten pixmaps for each mode, twenty in all. QIcon scales pixmaps
    // down but not up, so 32 logical pixels is the largest these icons are drawn.
    for (const int size : {12, 16, 20, 24, 32})
        for (const qreal ratio : {1.0, 2.0}) {
            out.addPixmap(tinted(source, size, ThemeColors::textPrimary(), ratio), QIcon::Normal);
            // Without a Disabled pixmap, Qt would derive a greyed one from the Normal one by the
            // style's own rule.
            out.addPixmap(tinted(source, size, ThemeColors::textTertiary(), ratio), QIcon::Disabled);
        }
    made.emplace(key, out);
    return out;
}

// The key holds everything that changes the pixels: name, size, colour with alpha, and ratio.
// "star" at 13 in opaque white at a ratio of 2 gives "bkwn.symbol:star:13:ffffffff:2". A new
// parameter that affects the drawing must join the key, or callers would get each other's
// pictures.
QPixmap pixmap(std::string_view symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    // Views draw their symbols on every paint; reading and rendering the
    // picture each time costs more than the rest of a row, so each tinted
    // size is kept in the process's pixmap cache.
    const QString key = QStringLiteral("bkwn.symbol:%1:%2:%3:%4")
                            .arg(QLatin1String(symbol.data(), static_cast<qsizetype>(symbol.size())))
                            .arg(size)
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    // There is no mutex here as there is in icon: QPixmapCache is meant for the main thread, where
    // views paint.
    if (QPixmapCache::find(key, &cached)) return cached;
    const QIcon source = sourceIcon(symbol);
    if (source.isNull()) {
        // Same size and ratio as tinted would give, so a view's layout does not depend on whether
        // the symbol was found. This blank is not cached, so the symbol can still appear once the
        // themes are set up.
        QPixmap out(qMax(1, qRound(size * devicePixelRatio)), qMax(1, qRound(size * devicePixelRatio)));
        out.fill(Qt::transparent);
        out.setDevicePixelRatio(devicePixelRatio);
        return out;
    }
    QPixmap out = tinted(source, size, color, devicePixelRatio);
    // The cache has a size limit and may refuse or later evict the entry. The local pixmap is what
    // gets returned, so that costs no more than another rendering next time.
    QPixmapCache::insert(key, out);
    return out;
}

}  // namespace brackwyn::Symbols
