/*
 * Starts a dbus-daemon on a socket in a temporary folder and reads the address it prints, which
 * connect() uses to open named connections. A failed start leaves its reason in `problem`, and
 * connect() then gives nothing. FakeService records and answers calls while waitFor() runs the
 * event loop.
 */
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace brackwyn::testing {

PrivateBus::PrivateBus()
{
    const std::string config = temp.write("bus.conf", R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + temp.path() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon this QProcess's own child, so terminate() reaches it; descriptor 1
    // is the stdout read below.
    daemon.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
    daemon.start();
    if (!daemon.waitForStarted(5000)) {
        problem = "dbus-daemon could not be started";
        return;
    }
    // Output may arrive in pieces, so the loop waits for a whole line, not just for some bytes.
    QElapsedTimer timer;
    timer.start();
    while (!daemon.canReadLine() && timer.elapsed() < 5000) daemon.waitForReadyRead(100);
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    if (address.isEmpty()) problem = "dbus-daemon printed no address";
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (daemon.state() == QProcess::NotRunning) return;
    daemon.terminate();
    if (!daemon.waitForFinished(5000)) {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
}

std::optional<QDBusConnection> PrivateBus::connect(const QString& name)
{
    if (!problem.empty()) return std::nullopt;
    QDBusConnection connection = QDBusConnection::connectToBus(address, name);
    // Recorded before the check, so the destructor also drops a failed connection's name from Qt's
    // process-wide table.
    connections_.push_back(name);
    if (!connection.isConnected()) return std::nullopt;
    return connection;
}

bool FakeService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    // Kept before answering: `respond` finds the current call last in `calls`.
    calls.push_back(message);
    connection.send(respond ? respond(message) : message.createReply());
    return true;
}

QStringList FakeService::members() const
{
    QStringList members;
    for (const QDBusMessage& call : calls) members.push_back(call.interface() + QLatin1Char('.') + call.member());
    return members;
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again, so a condition met in the last round counts even past the limit.
    return done();
}

}  // namespace brackwyn::testing
