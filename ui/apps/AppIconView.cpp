#include "ui/apps/AppIconView.h"

#include "platform/MainThread.h"
#include "services/AppMetadataReader.h"
#include "ui/kit/ThemeColors.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace brackwyn {

namespace {

// The process-wide cache. Read and written on the main thread only; the
// reader runs on a worker and posts its answer back.
struct IconCache {
    AppIconView::IconNameReader reader;
    std::map<std::string, QIcon> icons;
    // Paths whose name is being read, with what waits for it.
    std::map<std::string, std::vector<std::function<void(const QIcon&)>>> waiting;
    std::set<std::string> reading;
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    // Answers of an earlier reader (before setIconNameReader) are dropped.
    std::uint64_t generation = 0;
};

IconCache& cache()
{
    // Never destroyed: its icons must not outlive the application object
    // into the static destructors.
    static IconCache* instance = new IconCache;
    return *instance;
}

std::optional<std::string> desktopEntryIcon(const std::string& path)
{
    const AppMetadataReader reader = AppMetadataReader::forMainBundle();
    if (auto info = reader.readInfoPlist(path)) return info->icon;
    return std::nullopt;
}

}  // namespace

AppIconView::AppIconView(std::string path, int side, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), side_(side)
{
    setFixedSize(side_, side_);
    // Decoration: the row beside it names the application.
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void AppIconView::setPath(std::string path)
{
    if (path == path_) return;
    path_ = std::move(path);
    icon_.reset();
    update();
    if (isVisible()) load();
}

void AppIconView::setIconNameReader(IconNameReader reader)
{
    IconCache& c = cache();
    c.reader = std::move(reader);
    c.icons.clear();
    c.waiting.clear();
    c.reading.clear();
    c.reads = std::make_shared<std::atomic<int>>(0);
    ++c.generation;
}

int AppIconView::readCount() { return cache().reads->load(); }

QIcon AppIconView::iconForName(const std::optional<std::string>& name)
{
    QIcon icon;
    if (name && !name->empty()) {
        const QString text = QString::fromStdString(*name);
        if (text.startsWith(u'/')) {
            if (QFileInfo(text).isFile()) icon = QIcon(text);
        } else {
            icon = QIcon::fromTheme(text);
        }
    }
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon;
}

QIcon AppIconView::iconForFileType(const std::string& name)
{
    QString text = QString::fromStdString(name);
    if (!text.isEmpty()) {
        QIcon icon = QIcon::fromTheme(text);
        if (!icon.isNull()) return icon;
        // An icon name is the type's name with its "/" as "-".
        const QMimeType type = QMimeDatabase().mimeTypeForName(text.replace(text.indexOf(u'-'), 1, u'/'));
        if (type.isValid()) {
            icon = QIcon::fromTheme(type.genericIconName());
            if (!icon.isNull()) return icon;
        }
    }
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

void AppIconView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!icon_) load();
}

void AppIconView::load()
{
    const std::optional<QIcon> cached = cachedIcon(path_, [guard = QPointer(this), path = path_](const QIcon& icon) {
        if (!guard || guard->path_ != path) return;
        guard->icon_ = icon;
        guard->update();
    });
    if (cached) {
        icon_ = *cached;
        update();
    }
}

std::optional<QIcon> AppIconView::cachedIcon(const std::string& path, std::function<void(const QIcon&)> whenLoaded)
{
    IconCache& c = cache();
    if (const auto it = c.icons.find(path); it != c.icons.end()) return it->second;
    auto& waiters = c.waiting[path];
    if (whenLoaded) waiters.push_back(std::move(whenLoaded));
    if (c.reading.contains(path)) return std::nullopt;  // a read of this path is under way
    c.reading.insert(path);

    IconNameReader reader = c.reader ? c.reader : IconNameReader(desktopEntryIcon);
    QThreadPool::globalInstance()->start([reader = std::move(reader), path, reads = c.reads,
                                          generation = c.generation] {
        ++*reads;
        std::optional<std::string> name = reader(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path, name = std::move(name), generation] {
                IconCache& c = cache();
                if (generation != c.generation) return;
                const QIcon icon = iconForName(name);
                c.icons[path] = icon;
                c.reading.erase(path);
                const auto it = c.waiting.find(path);
                if (it == c.waiting.end()) return;
                const std::vector<std::function<void(const QIcon&)>> waiters = std::move(it->second);
                c.waiting.erase(it);
                for (const auto& waiter : waiters) waiter(icon);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void AppIconView::paintIcon(QPainter& painter, const QRectF& bounds, const std::optional<QIcon>& icon)
{
    // Lists paint many icons on every scroll step: each is drawn once per
    // size and copied after that, the placeholder as well (a rounded fill
    // per card is slow).
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize side = bounds.size().toSize();
    const bool placeholder = !icon || icon->isNull();
    const QString key = QStringLiteral("brackwyn.appIcon:%1:%2x%3:%4")
                            .arg(placeholder ? qint64(-1) : icon->cacheKey())
                            .arg(side.width())
                            .arg(side.height())
                            .arg(ratio);
    QPixmap drawn;
    if (!QPixmapCache::find(key, &drawn)) {
        if (placeholder) {
            // The quaternary fill: a faint square with the corners of an icon.
            drawn = QPixmap(side * ratio);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(Qt::transparent);
            QPainter shapePainter(&drawn);
            shapePainter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            const double radius = side.width() * 0.2237;
            shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(side)), radius, radius);
            shapePainter.fillPath(shape, ThemeColors::withOpacity(QColor(Qt::white), 0.1));
        } else {
            drawn = icon->pixmap(side, ratio);
        }
        QPixmapCache::insert(key, drawn);
    }
    // Centred, as an icon smaller than the room is.
    const QSizeF drawnSize = drawn.deviceIndependentSize();
    const QPointF topLeft(std::round(bounds.center().x() - drawnSize.width() / 2),
                          std::round(bounds.center().y() - drawnSize.height() / 2));
    painter.drawPixmap(QRectF(topLeft, drawnSize), drawn, QRectF(QPointF(0, 0), drawn.size()));
}

void AppIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, rect(), icon_);
}

}  // namespace brackwyn

#include "moc_AppIconView.cpp"
