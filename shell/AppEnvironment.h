#pragma once

// The service container: the seven services a view reaches when it holds
// no model of its own (the main window's cleanup run, the Settings
// window's Permissions and Storage tabs). The live container is built once
// per process on its first read, on the main thread, and never replaced.
//
// Its scan engine and volume service are its own, not the ones the
// start-up hands the explorer: the process runs two volume services that
// both watch the mount table. The persistence coordinator is the shared
// one. It is released by a routine Qt runs while the application object is
// destroyed, on the main thread, never at static destruction when the
// event loop and the threads it talks to are gone.
//
// Tests build their own with the constructor and hand it to the window.

#include "removal/PrivacyPermissions.h"

#include <memory>
#include <optional>
#include <string>

namespace brackwyn {

class AppUninstalling;
class CleanupServiceProtocol;
class PersistenceCoordinator;
class ScanServicing;
class StorageScannerProtocol;
class VolumeProviding;

class AppEnvironment {
public:
    AppEnvironment(std::shared_ptr<const StorageScannerProtocol> scanner, std::shared_ptr<ScanServicing> scanService,
                   std::shared_ptr<const CleanupServiceProtocol> cleanupService,
                   std::shared_ptr<const AppUninstalling> appUninstaller, PermissionsService permissions,
                   std::shared_ptr<VolumeProviding> volumeService, PersistenceCoordinator& persistence);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment&) = delete;
    AppEnvironment& operator=(const AppEnvironment&) = delete;

    // The container of the running program; built on the first call, which
    // must be on the main thread with the application object alive.
    static AppEnvironment& live();
    // Whether live() was called yet (the start-up builds nothing).
    static bool isLiveBuilt();

    // The members, constants from construction on.
    const std::shared_ptr<const StorageScannerProtocol> scanner;
    const std::shared_ptr<ScanServicing> scanService;
    const std::shared_ptr<const CleanupServiceProtocol> cleanupService;
    const std::shared_ptr<const AppUninstalling> appUninstaller;
    const PermissionsService permissions;
    const std::shared_ptr<VolumeProviding> volumeService;
    PersistenceCoordinator& persistence;
};

}  // namespace brackwyn
