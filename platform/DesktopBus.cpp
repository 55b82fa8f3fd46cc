/*
 * Builds D-Bus method calls, sends them as blocking calls on the caller's connection and reduces
 * the reply to a bool or a process id. Requests for an action go through succeeded(), which looks
 * at the reply's type alone, while the queries read the reply's first argument themselves. An
 * application id is checked by isApplicationBusName() before a call is built from it, because the
 * same text becomes both the service name and, through applicationObjectPath(), the object path.
 * Nothing is remembered between calls, so an answer describes the bus at that moment.
 */
#include "platform/DesktopBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>

namespace brackwyn::platform::DesktopBus {

namespace {

// Also used as the interface name in the calls, and as the name that hasFileManager() looks for.
const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

QStringList toStringList(const std::vector<std::string>& items)
{
    QStringList list;
    for (const std::string& item : items) list.push_back(QString::fromStdString(item));
    return list;
}

// An error reply, including the one Qt produces on a time-out, gives false. After a time-out the
// receiver may still carry out the request, so false does not prove that nothing happened.
bool succeeded(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs)
{
    if (!bus.isConnected()) return false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Expects an id that has passed isApplicationBusName(). The service keeps the id's "-", while the
// path does not: "org.a.b-c" is called at "/org/a/b_c".
QDBusMessage applicationCall(std::string_view appId, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromStdString(std::string(appId)),
                                          QString::fromStdString(applicationObjectPath(appId)), interface, method);
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

}  // namespace

bool showItems(const QDBusConnection& bus, const std::vector<std::string>& uris, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a string array and then a startup id, so the second string must be sent even
    // when there is no id to pass.
    call << toStringList(uris) << QString();
    return succeeded(bus, call, timeoutMs);
}

bool showFolders(const QDBusConnection& bus, const std::vector<std::string>& uris, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowFolders"));
    call << toStringList(uris) << QString();
    return succeeded(bus, call, timeoutMs);
}

bool hasFileManager(const QDBusConnection& bus, int timeoutMs)
{
    // Up to two blocking questions follow, each with its own time-out, so the wait can reach twice
    // timeoutMs.
    if (!bus.isConnected()) return false;
    const auto ask = [&](const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, timeoutMs);
    };
    const QDBusMessage owned = ask(QStringLiteral("NameHasOwner"), {fileManagerService});
    // value(0) yields an invalid QVariant when the reply has no arguments; that reads as false and
    // leads on to the second question.
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool()) return true;
    const QDBusMessage activatable = ask(QStringLiteral("ListActivatableNames"), {});
    return activatable.type() == QDBusMessage::ReplyMessage &&
           activatable.arguments().value(0).toStringList().contains(fileManagerService);
}

// Walks the elements between dots. 255 is the longest name D-Bus allows.
bool isApplicationBusName(std::string_view appId)
{
    if (appId.empty() || appId.size() > 255) return false;
    int elements = 0;
    size_t start = 0;
    // "<=" gives a trailing dot its own pass: in "a.b." start reaches 4, the size, the element is
    // empty and the name is refused. With "<" it would pass.
    while (start <= appId.size()) {
        size_t end = appId.find('.', start);
        if (end == std::string_view::npos) end = appId.size();
        const std::string_view element = appId.substr(start, end - start);
        if (element.empty() || (element.front() >= '0' && element.front() <= '9')) return false;
        for (const char c : element)
            if (!isLetter(c) && !(c >= '0' && c <= '9')) return false;
        ++elements;
        start = end + 1;
    }
    return elements >= 2;
}

std::string applicationObjectPath(std::string_view appId)
{
    std::string path = "/";
    // D-Bus object paths do not allow "-". The id itself is not checked here.
    for (const char c : appId) path.push_back(c == '.' ? '/' : c == '-' ? '_' : c);
    return path;
}

std::optional<pid_t> ownerProcess(const QDBusConnection& bus, std::string_view name, int timeoutMs)
{
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << QString::fromStdString(std::string(name));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    const uint pid = reply.arguments().front().toUInt(&ok);
    // A reply of another type fails the conversion, and 0 names no process, so neither reaches the
    // caller as a pid.
    if (!ok || pid == 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool activate(const QDBusConnection& bus, std::string_view appId, int timeoutMs)
{
    if (!isApplicationBusName(appId)) return false;
    QDBusMessage call = applicationCall(appId, applicationInterface, QStringLiteral("Activate"));
    // The argument is the platform data map; an empty QVariantMap still gives the message the
    // signature the method expects.
    call << QVariantMap();
    return succeeded(bus, call, timeoutMs);
}

bool open(const QDBusConnection& bus, std::string_view appId, const std::vector<std::string>& uris, int timeoutMs)
{
    if (!isApplicationBusName(appId)) return false;
    QDBusMessage call = applicationCall(appId, applicationInterface, QStringLiteral("Open"));
    call << toStringList(uris) << QVariantMap();
    return succeeded(bus, call, timeoutMs);
}

bool activateAction(const QDBusConnection& bus, std::string_view appId, std::string_view action, int timeoutMs)
{
    if (!isApplicationBusName(appId)) return false;
    QDBusMessage call = applicationCall(appId, applicationInterface, QStringLiteral("ActivateAction"));
    // The order is action name, parameter array, platform data. An empty array says that the
    // action has no parameter.
    call << QString::fromStdString(std::string(action)) << QVariantList() << QVariantMap();
    return succeeded(bus, call, timeoutMs);
}

bool offersAction(const QDBusConnection& bus, std::string_view appId, std::string_view action, int timeoutMs)
{
    // The connection is checked here because this call needs the reply's contents and so bypasses
    // succeeded().
    if (!isApplicationBusName(appId) || !bus.isConnected()) return false;
    const QDBusMessage call = applicationCall(appId, QStringLiteral("org.gtk.Actions"), QStringLiteral("List"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().front().toStringList().contains(QString::fromStdString(std::string(action)));
}

}  // namespace brackwyn::platform::DesktopBus
