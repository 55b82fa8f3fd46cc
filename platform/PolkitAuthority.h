#pragma once

// The owner's authentication through polkit: CheckAuthorization of the
// system's authority over D-Bus for our own action, with this process as the
// subject and user interaction allowed, so that the desktop's agent asks
// for the person's own password. Nothing is taken as authorized unless the
// authority says so.
//
// The call has no time-out: the person may take as long as they like at the
// prompt.

#include "platform/OwnerAuthentication.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace brackwyn::platform {

namespace Polkit {

inline constexpr const char* service = "org.freedesktop.PolicyKit1";
inline constexpr const char* path = "/org/freedesktop/PolicyKit1/Authority";
inline constexpr const char* interface = "org.freedesktop.PolicyKit1.Authority";
// The action of packaging/com.brackwyn.Brackwyn.policy.
inline constexpr const char* removeAction = "com.brackwyn.Brackwyn.remove";
// CheckAuthorizationFlags.AllowUserInteraction.
inline constexpr quint32 allowUserInteraction = 1;
// The key of the details under which the reason travels.
inline constexpr const char* reasonKey = "reason";

using Details = QMap<QString, QString>;

// (sa{sv}): a subject kind and its details.
struct Subject {
    QString kind;
    QVariantMap details;
};

// (bba{ss}): the authority's answer.
struct AuthorizationResult {
    bool isAuthorized = false;
    bool isChallenge = false;
    Details details;
};

// This process as polkit knows it: "unix-process" with pid, start time and
// uid.
Subject currentProcess();

// Registers the D-Bus types above (once per process).
void registerTypes();

// The outcome of a reply, or of an error by its D-Bus name and message.
OwnerAuthenticator::Answer answerFor(const AuthorizationResult& result);
OwnerAuthenticator::Answer answerForError(const QString& errorName, const QString& errorMessage);

}  // namespace Polkit

class PolkitAuthenticator final : public QObject, public OwnerAuthenticator {
public:
    // The system bus unless another connection is given.
    explicit PolkitAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    void authenticate(const std::string& reason, std::function<void(Answer)> reply) override;

private:
    QDBusConnection bus_;
};

}  // namespace brackwyn::platform

Q_DECLARE_METATYPE(brackwyn::platform::Polkit::Subject)
Q_DECLARE_METATYPE(brackwyn::platform::Polkit::AuthorizationResult)

QDBusArgument& operator<<(QDBusArgument& argument, const brackwyn::platform::Polkit::Subject& subject);
const QDBusArgument& operator>>(const QDBusArgument& argument, brackwyn::platform::Polkit::Subject& subject);
QDBusArgument& operator<<(QDBusArgument& argument, const brackwyn::platform::Polkit::AuthorizationResult& result);
const QDBusArgument& operator>>(const QDBusArgument& argument, brackwyn::platform::Polkit::AuthorizationResult& result);
