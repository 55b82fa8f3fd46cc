/*
 * Asks polkit over D-Bus whether this process may perform one action, and turns whatever comes
 * back into an Answer. The constructor registers the D-Bus types; authenticate() then builds the
 * message around currentProcess() and sends it without blocking. When the watcher finishes, an
 * error message goes to answerForError() and a well-formed reply to answerFor(), and the caller's
 * function gets the result. The stream operators at the end define the wire layout of the two
 * structures, so their field order must match the D-Bus signatures.
 */
#include "platform/PolkitAuthority.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <mutex>

namespace brackwyn::platform {

namespace Polkit {

namespace {

using Outcome = OwnerAuthenticator::Outcome;

bool isOneOf(const QString& name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names)
        if (name == QLatin1String(candidate)) return true;
    return false;
}

// A path as one word of a shell command: as it is when nothing in it is
// special to a shell, else in single quotes.
std::string shellWord(const std::string& path)
{
    // An empty path does not count as plain: unquoted it would vanish from the command, while
    // quoted it stays one (empty) argument. A blank is not in the list either, so /opt/my app/x
    // becomes '/opt/my app/x'.
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%").find(c) != std::string_view::npos;
    });
    if (plain) return path;
    std::string quoted = "'";
    for (const char c : path) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace

// Removes the ".." as text, so a program in /opt/b/bin gives /opt/b/share/polkit-1/actions/ plus
// the file name. stat follows links, so a link to a regular file counts, while a folder of that
// name does not.
std::optional<std::string> shippedPolicyFile()
{
    const std::string candidate = PathText::standardizingPath(
        executableDir() + "/../share/polkit-1/actions/" + policyFileName, {});
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return candidate;
}

// The install command needs a file to copy, so without one the sentence asks for a reinstall
// instead. The path goes through shellWord because the person pastes the command into a shell.
std::string actionNotInstalledSentence(const std::optional<std::string>& policyFile)
{
    const std::string folder = systemActionsFolder;
    if (!policyFile)
        return "Brackwyn's authorization rule is not installed, so polkit cannot ask for your password. Reinstall "
               "Brackwyn with its polkit action (" + std::string(policyFileName) + " in " + folder +
               "), then try again.";
    return "Brackwyn's authorization rule is not installed, so polkit cannot ask for your password. Install it "
           "with this command, then try again: sudo install -m 0644 " + shellWord(*policyFile) + " " + folder + "/";
}

std::string noAgentSentence()
{
    return "No polkit authentication agent is running to ask for your password. Desktops start one with the "
           "session; elsewhere install one and start it, such as policykit-1-gnome or polkit-kde-agent-1.";
}

// The casts fix the D-Bus type inside each variant: polkit expects pid as uint32, start-time as
// uint64 and uid as int32. Another integer width would change the type on the wire.
Subject currentProcess()
{
    const pid_t pid = ::getpid();
    Subject subject;
    subject.kind = QStringLiteral("unix-process");
    subject.details.insert(QStringLiteral("pid"), QVariant::fromValue(static_cast<quint32>(pid)));
    // With the start time the authority knows the subject is this process
    // and not a later one that reused its pid.
    subject.details.insert(QStringLiteral("start-time"),
                           QVariant::fromValue(static_cast<quint64>(processStartTime(pid).value_or(0))));
    subject.details.insert(QStringLiteral("uid"), QVariant::fromValue(static_cast<qint32>(::getuid())));
    return subject;
}

// Qt can only marshal these structures once their operators are registered, so this has to run
// before a message carries one. The once flag lets every authenticator call it, from any thread.
void registerTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qDBusRegisterMetaType<Subject>();
        qDBusRegisterMetaType<AuthorizationResult>();
        qDBusRegisterMetaType<Details>();
    });
}

// isAuthorized is tested first, so the challenge flag only matters when it is false: false and
// true gives unavailable, false and false gives refused.
OwnerAuthenticator::Answer answerFor(const AuthorizationResult& result)
{
    if (result.isAuthorized) return {Outcome::authenticated, {}};
    // A challenge in the answer, although interaction was allowed, means no
    // agent was there to show the prompt.
    if (result.isChallenge) return {Outcome::unavailable, noAgentSentence()};
    // Not authorized, or the person dismissed the agent's prompt
    // ("polkit.dismissed" in the details).
    return {Outcome::refused, {}};
}

// Goes by the D-Bus error name. Only the general "Failed" error also needs its message text,
// because that name alone does not tell an unregistered action from other failures; without "not
// registered" in it, it ends as refused.
OwnerAuthenticator::Answer answerForError(const QString& errorName, const QString& errorMessage,
                                          const std::optional<std::string>& policyFile)
{
    if (errorName == QLatin1String("org.freedesktop.PolicyKit1.Error.Cancelled")) return {Outcome::interrupted, {}};
    // The authority's word for an action it does not know: ours is not
    // installed on this computer.
    if (errorName == QLatin1String("org.freedesktop.PolicyKit1.Error.Failed") &&
        errorMessage.contains(QLatin1String("not registered")))
        return {Outcome::unavailable, actionNotInstalledSentence(policyFile)};
    // The authority refused the call itself, not the person: nobody was
    // asked, so nobody refused. Its own sentence says why.
    if (errorName == QLatin1String("org.freedesktop.PolicyKit1.Error.NotAuthorized"))
        return {Outcome::unavailable, "polkit refused Brackwyn's question: " + errorMessage.toStdString()};
    // No authority on the bus, or it went away: this computer cannot ask.
    if (isOneOf(errorName, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                            "org.freedesktop.DBus.Error.Disconnected", "org.freedesktop.DBus.Error.NoServer",
                            "org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.UnknownMethod",
                            "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownInterface",
                            "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"}))
        return {Outcome::unavailable, {}};
    // An error not recognised above counts as a refusal, so no error can end as authenticated.
    return {Outcome::refused, {}};
}

}  // namespace Polkit

// Registers the types here so that they are known before authenticate() can put a Subject into a
// message.
PolkitAuthenticator::PolkitAuthenticator(QDBusConnection bus, QObject* parent, std::optional<std::string> policyFile)
    : QObject(parent), bus_(std::move(bus)), policyFile_(std::move(policyFile))
{
    Polkit::registerTypes();
}

// `reply` runs later from the event loop, not inside this call, so the thread needs a running
// event loop. If this object is destroyed first, `reply` is not called, since both the queued call
// and the watcher's connection are tied to it.
void PolkitAuthenticator::authenticate(const std::string&, std::function<void(Answer)> reply)
{
    if (!bus_.isConnected()) {
        // Queued rather than called directly, so that a caller sees the same order of events with
        // and without a bus.
        QMetaObject::invokeMethod(
            this, [reply = std::move(reply)] { reply({Outcome::unavailable, {}}); }, Qt::QueuedConnection);
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(Polkit::service),
                                                       QString::fromLatin1(Polkit::path),
                                                       QString::fromLatin1(Polkit::interface),
                                                       QStringLiteral("CheckAuthorization"));
    // The arguments follow CheckAuthorization's order: subject, action, details, flags,
    // cancellation id. Their C++ types make up the call's signature, which is why the empty
    // details are still sent as a typed map.
    call << QVariant::fromValue(Polkit::currentProcess()) << QString::fromLatin1(Polkit::removeAction)
         << QVariant::fromValue(Polkit::Details{}) << QVariant::fromValue(Polkit::allowUserInteraction) << QString();

    // No time-out: the agent's prompt waits for the person.
    const QDBusPendingCall pending = bus_.asyncCall(call, std::numeric_limits<int>::max());
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    // The handler holds its own copy of the policy file path, for the sentence about an
    // unregistered action.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [reply = std::move(reply), policyFile = policyFile_](QDBusPendingCallWatcher* finished) {
                // The handler runs inside the watcher's own signal, so the watcher may not be
                // deleted on the spot. deleteLater keeps it valid for the reply() call below.
                finished->deleteLater();
                const QDBusMessage message = finished->reply();
                if (message.type() == QDBusMessage::ErrorMessage) {
                    reply(Polkit::answerForError(message.errorName(), message.errorMessage(), policyFile));
                    return;
                }
                // The shape is checked before the cast, which does not report a mismatch itself. A
                // reply of another shape is a refusal, not a half-filled result.
                if (message.type() != QDBusMessage::ReplyMessage || message.signature() != QLatin1String("(bba{ss})") ||
                    message.arguments().size() != 1) {
                    reply({Outcome::refused, {}});
                    return;
                }
                reply(Polkit::answerFor(qdbus_cast<Polkit::AuthorizationResult>(message.arguments().at(0))));
            });
}

}  // namespace brackwyn::platform

using brackwyn::platform::Polkit::AuthorizationResult;
using brackwyn::platform::Polkit::Subject;

// Writes (sa{sv}), the kind and then the details.
QDBusArgument& operator<<(QDBusArgument& argument, const Subject& subject)
{
    argument.beginStructure();
    argument << subject.kind << subject.details;
    argument.endStructure();
    return argument;
}

// Registration needs both directions, so this reads back what the operator above writes, in the
// same order.
const QDBusArgument& operator>>(const QDBusArgument& argument, Subject& subject)
{
    argument.beginStructure();
    argument >> subject.kind >> subject.details;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const AuthorizationResult& result)
{
    argument.beginStructure();
    argument << result.isAuthorized << result.isChallenge << result.details;
    argument.endStructure();
    return argument;
}

// The qdbus_cast in authenticate() ends up here. Both flags are booleans, so swapping them would
// still match the signature (bba{ss}) but would read a challenge as an authorization.
const QDBusArgument& operator>>(const QDBusArgument& argument, AuthorizationResult& result)
{
    argument.beginStructure();
    argument >> result.isAuthorized >> result.isChallenge >> result.details;
    argument.endStructure();
    return argument;
}
