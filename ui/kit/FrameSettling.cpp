/*
 * Holds work that must be done before a window's next frame. beforeNextFrame hands the same work
 * to the window's Settler, if it has one, and to Qt's event queue; a shared flag lets whichever
 * comes first run it and makes the other do nothing. The Settler filters the window's
 * UpdateRequest events, so its pending work and the waiting layout passes run just ahead of
 * painting.
 */
#include "ui/kit/FrameSettling.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace brackwyn::FrameSettling {

namespace {

constexpr const char* settlerName = "brackwyn.frameSettler";

struct Work {
    QPointer<QWidget> context;
    std::shared_ptr<bool> done;
    std::function<void()> run;
};

class Settler final : public QObject {
public:
    explicit Settler(QWidget* window) : QObject(window), window_(window)
    {
        setObjectName(QString::fromLatin1(settlerName));
        window->installEventFilter(this);
    }

    void add(Work work) { pending_.push_back(std::move(work)); }

    void settle()
    {
        // Work may ask for more work and lay out anew: a few rounds, until
        // nothing is left.
        for (int round = 0; round < 6; ++round) {
            // Emptying the list first lets work add more while this loop runs; additions wait for
            // the next round, and what six rounds leave stays for a later settle.
            std::vector<Work> works = std::exchange(pending_, {});
            for (Work& work : works)
                if (work.context && !*work.done) {
                    *work.done = true;
                    // The flag is already set, so work that settles again or turns the event loop
                    // cannot start itself twice.
                    work.run();
                }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            if (pending_.empty()) break;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window's frame is painted when it handles this request.
        if (watched == window_ && event->type() == QEvent::UpdateRequest) settle();
        return false;
    }

private:
    QWidget* window_;
    std::vector<Work> pending_;
};

Settler* settlerOf(const QWidget* widget)
{
    if (!widget) return nullptr;
    const QWidget* window = widget->window();
    // Settler has no meta-object of its own, so the name is what finds it; direct children only,
    // or a child dialog's settler could match.
    return window->findChild<Settler*>(QString::fromLatin1(settlerName), Qt::FindDirectChildrenOnly);
}

}  // namespace

void settleBeforePainting(QWidget* window)
{
    if (!window || settlerOf(window)) return;
    new Settler(window->window());
}

bool settles(const QWidget* widget) { return settlerOf(widget) != nullptr; }

void beforeNextFrame(QWidget* widget, std::function<void()> work)
{
    if (!widget) return;
    auto done = std::make_shared<bool>(false);
    auto run = std::make_shared<std::function<void()>>(std::move(work));
    if (Settler* settler = settlerOf(widget)) settler->add({widget, done, [run] { (*run)(); }});
    QMetaObject::invokeMethod(
        widget,
        [done, run] {
            if (*done) return;
            *done = true;
            (*run)();
        },
        Qt::QueuedConnection);
}

void settle(QWidget* widget)
{
    if (Settler* settler = settlerOf(widget))
        settler->settle();
    else
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace brackwyn::FrameSettling
