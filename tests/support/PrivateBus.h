#pragma once

// A dbus-daemon of the test's own, listening in a temporary folder, so that
// tests of D-Bus clients talk to stand-ins and never to the machine's
// session or system bus. Without a dbus-daemon `problem` says why, and the
// tests skip.

#include "support/TempDir.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::testing {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // A connection to this bus under its own name, closed with the bus;
    // nothing when it cannot connect.
    std::optional<QDBusConnection> connect(const QString& name);

    TempDir temp;
    QProcess daemon;
    QString address;
    std::string problem;

private:
    QStringList connections_;
};

// A stand-in service object: keeps every call it receives and answers it
// with `respond` (an empty reply when unset).
class FakeService final : public QDBusVirtualObject {
public:
    using Responder = std::function<QDBusMessage(const QDBusMessage&)>;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }
    // The members called, "interface.member", in order.
    QStringList members() const;

    std::vector<QDBusMessage> calls;
    Responder respond;
};

// Spins the event loop until `done` holds or ten seconds pass.
bool waitFor(const std::function<bool()>& done);

// Runs a blocking client call on the shared pool while this thread keeps
// serving the stand-ins, and gives its answer (nothing after ten seconds).
template <typename T>
std::optional<T> answeredOffThisThread(std::function<T()> call);

}  // namespace brackwyn::testing

#include <QThreadPool>

#include <memory>

template <typename T>
std::optional<T> brackwyn::testing::answeredOffThisThread(std::function<T()> call)
{
    // Shared with the work, which may outlive a wait that gave up.
    struct State {
        std::atomic<bool> done = false;
        std::optional<T> answer;
    };
    auto state = std::make_shared<State>();
    QThreadPool::globalInstance()->start([state, call = std::move(call)] {
        state->answer = call();
        state->done = true;
    });
    if (!waitFor([&] { return state->done.load(); })) return std::nullopt;
    return state->answer;
}
