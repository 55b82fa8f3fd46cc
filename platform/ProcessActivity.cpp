/*
 * Holds a login manager lock against sleep and idling for as long as an activity is open. begin()
 * hands out a token at once and asks for the lock in the background; the reply's descriptor is
 * stored under that token, and closing it in end() or the destructor releases the lock. The map of
 * open activities has no mutex, so begin(), end() and the reply handler must run on one thread.
 */
#include "platform/ProcessActivity.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

#include <map>
#include <optional>

namespace brackwyn::platform {

namespace {

// Must be owned by a shared_ptr, as loginManager() arranges: otherwise weak_from_this() is empty
// and each arriving lock would be closed at once.
class LoginManagerInhibitor final : public ProcessActivity, public std::enable_shared_from_this<LoginManagerInhibitor> {
public:
    Token begin(const std::string& reason) override
    {
        const Token token = next_++;
        QDBusConnection bus = QDBusConnection::systemBus();
        // Without a bus or an application object the caller still gets a token. It is not in the
        // map, so end() does nothing with it.
        if (!bus.isConnected() || !QCoreApplication::instance()) return token;
        // The empty optional means the reply is still to come. The entry has to exist before then,
        // or landed() would take the activity for ended.
        open_.emplace(token, std::nullopt);
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Brackwyn") << QString::fromStdString(reason)
             << QStringLiteral("block");
        // The reply carries the lock's descriptor; asked for without
        // blocking the main thread on the bus.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        // The weak pointer keeps a pending request from prolonging the inhibitor's life.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [weak = weak_from_this(), token](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusMessage reply = finished->reply();
                             int fd = -1;
                             // An error reply leaves fd at -1; the activity then stays open
                             // without a lock.
                             if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                                 const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
                                 // The descriptor object closes its own copy.
                                 if (descriptor.isValid()) fd = ::dup(descriptor.fileDescriptor());
                             }
                             auto self = weak.lock();
                             if (!self) {
                                 // Nobody is left to own the copy, and while it stays open the
                                 // lock would hold.
                                 if (fd >= 0) ::close(fd);
                                 return;
                             }
                             self->landed(token, fd);
                         });
        return token;
    }

    // An unknown or already ended token is ignored. If the reply is still pending, erasing the
    // entry is what tells landed() to close the descriptor.
    void end(Token token) override
    {
        auto it = open_.find(token);
        if (it == open_.end()) return;
        if (it->second && *it->second >= 0) ::close(*it->second);
        open_.erase(it);
    }

    ~LoginManagerInhibitor() override
    {
        for (auto& [token, fd] : open_)
            if (fd && *fd >= 0) ::close(*fd);
    }

private:
    // A lock that arrives after its activity ended is let go at once.
    void landed(Token token, int fd)
    {
        auto it = open_.find(token);
        if (it == open_.end()) {
            if (fd >= 0) ::close(fd);
            return;
        }
        it->second = fd;
    }

    // Counts up with each begin(), so a late reply does not meet the entry of a newer activity.
    Token next_ = 1;
    // Activities begun and not ended, with their descriptor once it came.
    std::map<Token, std::optional<int>> open_;
};

}  // namespace

std::shared_ptr<ProcessActivity> ProcessActivity::loginManager()
{
    return std::make_shared<LoginManagerInhibitor>();
}

}  // namespace brackwyn::platform
