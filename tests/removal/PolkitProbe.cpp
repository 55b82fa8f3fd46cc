// Asks the system's polkit authority once, through the application's own
// client and preflight, and prints what came of it: "authorized", "denied"
// or "unavailable", then a tab and the sentence of an unavailable result.
// The real-authority test (polkit-under-private-bus) runs it as an
// unprivileged user against polkitd on a private system bus.
//   polkit_probe POLICY-FILE
// POLICY-FILE is the file the install command of a missing action names.

#include "platform/Clock.h"
#include "platform/PolkitAuthority.h"
#include "platform/SanitizerDefaults.h"
#include "removal/AccessPreflight.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: polkit_probe POLICY-FILE\n");
        return 2;
    }
    using namespace brackwyn;
    platform::PolkitAuthenticator authenticator(QDBusConnection::systemBus(), nullptr, std::string(argv[1]));
    platform::QtScheduler scheduler(&app);
    AccessPreflight preflight(authenticator, scheduler);
    preflight.authorize("Authorize cleanup of 1 MB", [](AuthorizationResult result) {
        switch (result.kind) {
        case AuthorizationResult::Kind::authorized: std::printf("authorized\n"); break;
        case AuthorizationResult::Kind::denied: std::printf("denied\n"); break;
        case AuthorizationResult::Kind::unavailable: std::printf("unavailable\t%s\n", result.sentence.c_str()); break;
        }
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    // An answer that never comes is a failure of its own, not a hang.
    QTimer::singleShot(30000, [] {
        std::printf("no answer within 30 s\n");
        QCoreApplication::exit(3);
    });
    return app.exec();
}
