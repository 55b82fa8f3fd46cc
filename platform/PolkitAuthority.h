#pragma once

// The owner's authentication through polkit: CheckAuthorization of the
// system's authority over D-Bus for our own action, with this process as the
// subject and user interaction allowed, so that the desktop's agent asks
// for the person's own password. Nothing is taken as authorized unless the
// authority says so.
//
// The call carries no details: polkit refuses details from every caller
// but root and the action's owner, so the reason a caller gives cannot
// travel; the prompt shows the message of our action in its policy file.
//
// Each answer has its own outcome: authorized; not authorized or dismissed
// (refused); the action not registered, no agent to ask, the authority
// refusing the call itself, or no authority at all (unavailable, each with
// a sentence that says what to do about it).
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

#include <optional>
#include <string>

namespace brackwyn::platform {

namespace Polkit {

inline constexpr const char* service = "org.freedesktop.PolicyKit1";
inline constexpr const char* path = "/org/freedesktop/PolicyKit1/Authority";
inline constexpr const char* interface = "org.freedesktop.PolicyKit1.Authority";
// The action of packaging/com.brackwyn.Brackwyn.policy.
inline constexpr const char* removeAction = "com.brackwyn.Brackwyn.remove";
// CheckAuthorizationFlags.AllowUserInteraction.
inline constexpr quint32 allowUserInteraction = 1;
// The file that registers the action, and the only folder the authority
// reads actions from.
inline constexpr const char* policyFileName = "com.brackwyn.Brackwyn.policy";
inline constexpr const char* systemActionsFolder = "/usr/share/polkit-1/actions";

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

// The policy file shipped beside the program (<executable dir>/../share/
// polkit-1/actions, in the installed layout and the build tree alike), or
// nothing when it is not there.
std::optional<std::string> shippedPolicyFile();

// The sentences of the unavailable outcomes. `policyFile` is the shipped
// policy file the install command copies.
std::string actionNotInstalledSentence(const std::optional<std::string>& policyFile);
std::string noAgentSentence();

// The outcome of a reply, or of an error by its D-Bus name and message.
OwnerAuthenticator::Answer answerFor(const AuthorizationResult& result);
OwnerAuthenticator::Answer answerForError(const QString& errorName, const QString& errorMessage,
                                          const std::optional<std::string>& policyFile);

}  // namespace Polkit

class PolkitAuthenticator final : public QObject, public OwnerAuthenticator {
public:
    // The system bus unless another connection is given; the shipped policy
    // file unless another is named (the install command of an unregistered
    // action copies it).
    explicit PolkitAuthenticator(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr,
                                 std::optional<std::string> policyFile = Polkit::shippedPolicyFile());
    // `reason` is not sent (see the top of this file).
    void authenticate(const std::string& reason, std::function<void(Answer)> reply) override;

private:
    QDBusConnection bus_;
    std::optional<std::string> policyFile_;
};

}  // namespace brackwyn::platform

Q_DECLARE_METATYPE(brackwyn::platform::Polkit::Subject)
Q_DECLARE_METATYPE(brackwyn::platform::Polkit::AuthorizationResult)

QDBusArgument& operator<<(QDBusArgument& argument, const brackwyn::platform::Polkit::Subject& subject);
const QDBusArgument& operator>>(const QDBusArgument& argument, brackwyn::platform::Polkit::Subject& subject);
QDBusArgument& operator<<(QDBusArgument& argument, const brackwyn::platform::Polkit::AuthorizationResult& result);
const QDBusArgument& operator>>(const QDBusArgument& argument, brackwyn::platform::Polkit::AuthorizationResult& result);
