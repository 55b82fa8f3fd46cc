#include "ui/kit/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace brackwyn::ScreenFit {

namespace {

QMargins& lastFrame()
{
    static QMargins frame;
    return frame;
}

QMargins frameFor(const QWidget& window)
{
    const QMargins reported = reportedFrame(window);
    return reported.isNull() ? knownFrame() : reported;
}

// Watches a window until the window manager frames it.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget& window, std::function<void(QMargins)> framed)
        : QObject(&window), window_(window), framed_(std::move(framed))
    {
        window.installEventFilter(this);
        poll_.setInterval(pollInterval);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (++polls_ >= pollCount) poll_.stop();
            look();
        });
        if (window.isVisible()) start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_) return false;
        if (event->type() == QEvent::Show) start();
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) look();
        return false;
    }

private:
    static constexpr int pollInterval = 20;
    static constexpr int pollCount = 250;

    void start()
    {
        polls_ = 0;
        poll_.start();
        look();
    }

    void look()
    {
        if (done_ || !window_.isVisible()) return;
        const QMargins frame = reportedFrame(window_);
        if (frame.isNull()) return;
        done_ = true;
        poll_.stop();
        noteFrame(frame);
        // Once the event that told has been handled.
        QMetaObject::invokeMethod(
            this,
            [this, frame] {
                framed_(frame);
                deleteLater();
            },
            Qt::QueuedConnection);
    }

    QWidget& window_;
    std::function<void(QMargins)> framed_;
    QTimer poll_;
    int polls_ = 0;
    bool done_ = false;
};

// Fits its window when it is shown, grows, is framed or changes screens.
class Keeper final : public QObject {
public:
    Keeper(QWidget& window, std::function<void()> refit)
        : QObject(&window), window_(window), refit_(std::move(refit))
    {
        setObjectName(QStringLiteral("screenFit"));
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_ || fitting_) return false;
        switch (event->type()) {
        case QEvent::Show:
            // Its size now, its place once it has one: a dialog places
            // itself over its window in its own show event, after this one.
            fit(true, false);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window_.isVisible()) fit(false);
                },
                Qt::QueuedConnection);
            // Fitted again once the window manager has framed it.
            if (usedFrame_.isNull() && !watching_) {
                watching_ = true;
                whenFramed(window_, [this](QMargins frame) {
                    watching_ = false;
                    if (frame != usedFrame_ && window_.isVisible()) fit(true);
                });
            }
            break;
        case QEvent::ScreenChangeInternal: fit(true); break;
        case QEvent::Resize:
            // Grown by its content (or shrunk): inside again, where it was.
            if (window_.isVisible()) fit(false);
            break;
        case QEvent::Move: {
            // A frame that changed (the window manager's first one, another
            // decoration): fitted again with it. A move by the person is
            // theirs.
            const QMargins frame = reportedFrame(window_);
            if (window_.isVisible() && frame != usedFrame_ && !frame.isNull()) {
                noteFrame(frame);
                fit(true);
            }
            break;
        }
        default: break;
        }
        return false;
    }

private:
    void fit(bool roomChanged, bool place = true)
    {
        fitting_ = true;
        if (roomChanged && refit_) refit_();
        const QRect available = availableFor(window_);
        const QMargins frame = frameFor(window_);
        usedFrame_ = reportedFrame(window_);
        const QSize most = room(available, frame);
        // The least size gives way first: the content scrolls.
        const QSize least = window_.minimumSize().boundedTo(most);
        if (least != window_.minimumSize()) window_.setMinimumSize(least);
        if (!place) {
            if (window_.size().boundedTo(most) != window_.size()) window_.resize(window_.size().boundedTo(most));
        } else {
            const QRect geometry = window_.geometry();
            const QRect fitted = inside(geometry, frame, available);
            if (fitted != geometry) window_.setGeometry(fitted);
        }
        fitting_ = false;
    }

    QWidget& window_;
    std::function<void()> refit_;
    QMargins usedFrame_;
    bool fitting_ = false;
    bool watching_ = false;
};

}  // namespace

QMargins reportedFrame(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QMargins knownFrame() { return lastFrame(); }

void whenFramed(QWidget& window, std::function<void(QMargins)> framed) { new FrameWatch(window, std::move(framed)); }

void noteFrame(const QMargins& frame)
{
    if (!frame.isNull()) lastFrame() = frame;
}

QSize room(const QRect& available, const QMargins& frame)
{
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

QRect inside(const QRect& geometry, const QMargins& frame, const QRect& available)
{
    const QRect inner = available.marginsRemoved(frame);
    QRect fitted(geometry.topLeft(), geometry.size().boundedTo(room(available, frame)));
    // The least move: first off the right and bottom edges, then off the
    // left and top ones (which win on a window as large as the room).
    if (fitted.right() > inner.right()) fitted.moveRight(inner.right());
    if (fitted.bottom() > inner.bottom()) fitted.moveBottom(inner.bottom());
    if (fitted.left() < inner.left()) fitted.moveLeft(inner.left());
    if (fitted.top() < inner.top()) fitted.moveTop(inner.top());
    return fitted;
}

QRect availableFor(const QWidget& window)
{
    const QScreen* screen = nullptr;
    // A sheet lies over the window it belongs to.
    if (window.parentWidget()) screen = window.parentWidget()->window()->screen();
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize roomFor(const QWidget& window)
{
    const QRect available = availableFor(window);
    if (!available.isValid()) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return room(available, frameFor(window));
}

void keepInside(QWidget& window, std::function<void()> refit)
{
    if (window.findChild<QObject*>(QStringLiteral("screenFit"), Qt::FindDirectChildrenOnly)) return;
    new Keeper(window, std::move(refit));
}

int fitHeight(QWidget& sheet, QWidget& scrolling, int wanted, int least)
{
    const auto needed = [&sheet, &scrolling] {
        // The layouts between the part and the sheet learn of its new
        // height only on a later turn of the event loop: told now, the
        // sheet's height counts it at once.
        for (QWidget* w = &scrolling; w && w != &sheet; w = w->parentWidget()) w->updateGeometry();
        QLayout* layout = sheet.layout();
        if (!layout) return sheet.sizeHint().height();
        layout->activate();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet.width())
                                           : layout->totalSizeHint().height();
    };
    least = std::min(least, wanted);
    scrolling.setFixedHeight(wanted);
    int height = needed();
    const int most = roomFor(sheet).height();
    int given = wanted;
    if (height > most) {
        given = std::max(least, wanted - (height - most));
        scrolling.setFixedHeight(given);
        height = needed();
    }
    sheet.setFixedHeight(std::min(height, most));
    return given;
}

void placeOver(QWidget& window, const QWidget* over)
{
    QScreen* screen = over ? over->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    window.setScreen(screen);
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameFor(window);
    const QSize most = room(available, frame);
    // A least size larger than the room gives way: the content scrolls.
    const QSize least = window.minimumSizeHint();
    if (least.isValid() && most.expandedTo(least) != most) window.setMinimumSize(least.boundedTo(most));
    window.adjustSize();
    QRect framed(QPoint(), window.size().boundedTo(most).grownBy(frame));
    framed.moveCenter(available.center());
    window.setGeometry(inside(framed.marginsRemoved(frame), frame, available));
    keepInside(window);
}

}  // namespace brackwyn::ScreenFit
