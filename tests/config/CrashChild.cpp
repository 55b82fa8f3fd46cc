// A process that starts crash reporting with consent, records two events and
// then dies: by a memory fault ("fault") or by a C++ exception nothing
// catches ("uncaught"). Its cache is below $XDG_CACHE_HOME.

#include "config/CrashReporting.h"
#include "platform/SanitizerDefaults.h"

#include <QCoreApplication>

#include <sys/mman.h>

#include <cstring>
#include <optional>

using namespace brackwyn;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    CrashReportingManager::start(TelemetryConfiguration(true, argv[2], "production"), true);
    CrashReportingManager::recordEvent(CrashReportEvent::appLaunch());
    CrashReportingManager::recordEvent(CrashReportEvent::scanCompleted(ScanRootType::home, 12, 5000));
    CrashReportingManager::waitForTelemetryQueue();

    if (std::strcmp(argv[1], "fault") == 0) {
        // A page that may not be touched: a real fault, not a raised signal.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (std::strcmp(argv[1], "uncaught") == 0) {
        std::optional<int> nothing;
        return nothing.value();
    }
    return 3;
}
