/*
 * Passes the login manager's wake signal on to registered observers: the bus calls prepareForSleep
 * on a listener, which calls post on the shared notifier, which runs the observers. The mutex
 * guards the observer map and the token counter.
 */
#include "platform/WakeNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMetaObject>
#include <QObject>

#include <vector>

namespace brackwyn::platform {

namespace {

class LoginManagerListener : public QObject {
    Q_OBJECT
public:
    explicit LoginManagerListener(WakeNotifier& notifier) : notifier_(notifier) {}

    void listen()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) return;
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
    }

public slots:
    void prepareForSleep(bool goingToSleep)
    {
        if (!goingToSleep) notifier_.post();
    }

private:
    WakeNotifier& notifier_;
};

}  // namespace

WakeNotifier& WakeNotifier::shared()
{
    // Lives for the whole process, as does its listener.
    static WakeNotifier* notifier = [] {
        auto* n = new WakeNotifier();
        // This runs only on the first call, so shared must first be called once the application
        // object exists; otherwise no listener is made.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Queued to the application's thread, so the listener is created and connected there
            // whichever thread called first.
            QMetaObject::invokeMethod(
                app,
                [n, app] {
                    auto* listener = new LoginManagerListener(*n);
                    listener->setParent(app);
                    listener->listen();
                },
                Qt::QueuedConnection);
        }
        return n;
    }();
    return *notifier;
}

WakeNotifier::Token WakeNotifier::addObserver(std::function<void()> observer)
{
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void WakeNotifier::removeObserver(Token token)
{
    std::lock_guard lock(mutex_);
    observers_.erase(token);
}

void WakeNotifier::post()
{
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    // Runs on a copy with the lock released, so an observer may add or remove observers without a
    // deadlock. One removed in the meantime can still run this once.
    for (const auto& observer : observers) observer();
}

}  // namespace brackwyn::platform

#include "WakeNotifier.moc"
