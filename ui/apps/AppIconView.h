#pragma once

// The icon of the application at a path, as a square of a given side. The
// icon's name comes from the application's desktop entry ("Icon"), read on
// a worker when the view is first shown or its path changes; it is drawn
// from the icon theme (or the image file an absolute name points at), else
// the theme's generic executable. Until then the view shows a faint
// rounded square. No application is ever run to learn its icon.
//
// Names are kept in one process-wide cache by path, so every view of the
// same application (the inspector, the Applications screen, Quick Look)
// reads its desktop entry once.

#include <QIcon>
#include <QWidget>

class QPainter;

#include <functional>
#include <optional>
#include <string>

namespace brackwyn {

class AppIconView : public QWidget {
    Q_OBJECT
public:
    // The icon name of the application at a path: a theme name or an
    // absolute image path; nothing when its entry names none. Runs on a
    // worker.
    using IconNameReader = std::function<std::optional<std::string>(const std::string& path)>;

    AppIconView(std::string path, int side, QWidget* parent = nullptr);

    const std::string& path() const { return path_; }
    void setPath(std::string path);
    // The icon has been looked up (it may be the generic one).
    bool isLoaded() const { return icon_.has_value(); }
    // The icon drawn; nothing while loading.
    const std::optional<QIcon>& icon() const { return icon_; }

    QSize sizeHint() const override { return {side_, side_}; }

    // The reader every view uses from now on (tests); empty: the desktop
    // entries. Clears the cache.
    static void setIconNameReader(IconNameReader reader);
    // How many times a name was read since the last setIconNameReader.
    static int readCount();
    // The icon for an icon name as the view draws it.
    static QIcon iconForName(const std::optional<std::string>& name);
    // The theme's picture for a file type's icon name ("video-mp4"): the
    // type's own picture, else its generic one ("video-x-generic", as the
    // shared MIME database names it), else a plain page; never the
    // application picture, which would make a video look like a program.
    static QIcon iconForFileType(const std::string& name);
    // For views that paint many icons themselves (the Applications grid
    // and table): the cached icon of the app at `path`; otherwise nothing,
    // a read starts (one per path) and `whenLoaded` runs on the main thread
    // with the icon once it is known.
    static std::optional<QIcon> cachedIcon(const std::string& path, std::function<void(const QIcon&)> whenLoaded);
    // Draws the icon in `bounds`, or the faint placeholder while loading.
    static void paintIcon(QPainter& painter, const QRectF& bounds, const std::optional<QIcon>& icon);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    std::string path_;
    int side_;
    std::optional<QIcon> icon_;
};

}  // namespace brackwyn
