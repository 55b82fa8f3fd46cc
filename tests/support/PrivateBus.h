#pragma once

// A dbus-daemon of the test's own, listening in a temporary folder, so that
// tests of D-Bus clients talk to stand-ins and never to the machine's
// session or system bus. Without a dbus-daemon `problem` says why, and the
// tests skip.

#include "support/TempDir.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <string>

namespace brackwyn::testing {

class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    TempDir temp;
    QProcess daemon;
    QString address;
    std::string problem;
};

// Spins the event loop until `done` holds or ten seconds pass.
bool waitFor(const std::function<bool()>& done);

}  // namespace brackwyn::testing
