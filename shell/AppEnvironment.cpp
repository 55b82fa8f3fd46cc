#include "shell/AppEnvironment.h"

#include "persistence/PersistenceCoordinator.h"
#include "removal/AppUninstaller.h"
#include "removal/CleanupService.h"
#include "scan/engine/ScanEngine.h"
#include "services/AppMetadataReader.h"
#include "services/RealStorageScanner.h"
#include "services/VolumeService.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cassert>
#include <mutex>

namespace brackwyn {

namespace {

std::once_flag liveOnce;
std::atomic<AppEnvironment*> liveContainer{nullptr};
std::atomic<bool> liveBuilt{false};

void releaseLive()
{
    // Runs inside ~QCoreApplication on the main thread: the volume service
    // (a QObject of this thread) and the scan engine stop here.
    delete liveContainer.exchange(nullptr);
}

AppEnvironment* buildLive()
{
    // 1. The container's own scan engine.
    auto engine = std::make_shared<ScanEngine>(ScanTargetType::wholeVolume, SchedulingClass::userInitiated);
    // 2. The uninstaller knows this program by the same identity as the
    //    applications model.
    const AppMetadataReader reader = AppMetadataReader::forMainBundle();
    const AppUninstallReader uninstallReader = reader.uninstallReader();
    auto uninstaller =
        std::make_shared<const AppUninstaller>(AppRemovalStrategies::standard(uninstallReader), uninstallReader);
    // 3. The probe paths are computed now, once.
    PermissionsService permissions = PermissionsService::standard();
    // 4. A second volume service; it watches the mount table from now on.
    auto volumes = std::make_shared<VolumeService>();
    // 5 and 6.
    return new AppEnvironment(std::make_shared<const RealStorageScanner>(), std::move(engine),
                              std::make_shared<const CleanupService>(), std::move(uninstaller),
                              std::move(permissions), std::move(volumes), PersistenceCoordinator::shared());
}

}  // namespace

AppEnvironment::AppEnvironment(std::shared_ptr<const StorageScannerProtocol> scanner,
                               std::shared_ptr<ScanServicing> scanService,
                               std::shared_ptr<const CleanupServiceProtocol> cleanupService,
                               std::shared_ptr<const AppUninstalling> appUninstaller, PermissionsService permissions,
                               std::shared_ptr<VolumeProviding> volumeService, PersistenceCoordinator& persistence)
    : scanner(std::move(scanner)),
      scanService(std::move(scanService)),
      cleanupService(std::move(cleanupService)),
      appUninstaller(std::move(appUninstaller)),
      permissions(std::move(permissions)),
      volumeService(std::move(volumeService)),
      persistence(persistence)
{
}

AppEnvironment::~AppEnvironment() = default;

AppEnvironment& AppEnvironment::live()
{
    std::call_once(liveOnce, [] {
        assert(QCoreApplication::instance() &&
               QCoreApplication::instance()->thread() == QThread::currentThread());
        liveContainer.store(buildLive());
        liveBuilt.store(true);
        qAddPostRoutine(releaseLive);
    });
    return *liveContainer.load();
}

bool AppEnvironment::isLiveBuilt() { return liveBuilt.load(); }

}  // namespace brackwyn
