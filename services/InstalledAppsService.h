#pragma once

// The applications inventory behind the applications screen: the
// discoveries' roots, read one by one into InstalledApp records, each
// application once, sorted by name; and the measuring of their sizes, one
// at a time or as a stream that measures several at once.
//
// Each application once: two roots are the same application when, links
// resolved, they are the same file (device and inode), or, when that cannot
// be read, the same standardised path. Paths are never lower-cased for this:
// "/opt/Foo" and "/opt/foo" are two applications on this system. A record
// keeps the path as it was found (a link in ~/Applications stays the link).
//
// The service keeps no state and no cache: every call discovers and reads
// again. Nothing reports an error: an unreadable root is left out, unless it
// was asked for by name, when it gets a fallback record that says it lies
// in a protected place and needs an administrator.

#include "model/InstalledApp.h"
#include "platform/Background.h"
#include "platform/Channel.h"
#include "services/AllocatedSizeCalculator.h"
#include "services/AppDiscovery.h"
#include "services/AppMetadataReader.h"

#include <QFuture>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// One application's size from the measuring stream: its path as in its
// record, and nothing when it could not be measured.
struct AppMeasurement {
    std::string path;
    std::optional<Measurement> measurement;
    // For an app of the package manager, the bytes of each of its package
    // lists, in their order (the measurement is their sum); else empty.
    std::vector<std::int64_t> packageSizes;
    friend bool operator==(const AppMeasurement&, const AppMeasurement&) = default;
};

using AppMeasurements = std::shared_ptr<platform::Channel<AppMeasurement>>;

class InstalledAppsProviding {
public:
    virtual ~InstalledAppsProviding() = default;

    // Whether the inventory covers every application the desktop knows, not
    // only the standard folders.
    virtual bool isInventoryComplete() const = 0;
    // The inventory, found on the shared background pool; attach the
    // continuation with QFuture::then(context, ...).
    virtual QFuture<std::vector<InstalledApp>> loadApps() const = 0;
    // The same with `extraBundles` taken in after the discoveries.
    virtual QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string> extraBundles) const = 0;
    // One record per distinct application root among `bundles`, by name.
    virtual QFuture<std::vector<InstalledApp>> apps(std::vector<std::string> bundles) const = 0;
    virtual QFuture<std::optional<Measurement>> measuredSize(InstalledApp app) const = 0;
    // One element per application, in the order they finish, then the end;
    // at most `limit` at once. Stopping to listen (cancel) stops the work.
    // This default keeps max(1, limit) calls of measuredSize in flight from
    // the calling (main) thread.
    virtual AppMeasurements measureSizes(std::vector<InstalledApp> apps, int limit) const;

    // No provider knows single applications by path: always nothing.
    std::optional<InstalledApp> knownApp(std::string_view bundle) const;
};

class InstalledAppsService final : public InstalledAppsProviding {
public:
    // Complete unless told otherwise exactly when one discovery is the
    // desktop's index.
    InstalledAppsService(std::vector<std::shared_ptr<const AppDiscovery>> discoveries, AppMetadataReader reader,
                         std::optional<bool> isInventoryComplete = std::nullopt);
    // The standard folders only (an incomplete inventory).
    InstalledAppsService(std::vector<std::string> roots, int maxDepth, std::optional<std::string> ownBundleIdentifier,
                         std::optional<std::string> ownBundlePath,
                         AppMetadataReader::Sources sources = AppMetadataReader::Sources::running());

    bool isInventoryComplete() const override { return isInventoryComplete_; }
    QFuture<std::vector<InstalledApp>> loadApps() const override;
    QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string> extraBundles) const override;
    QFuture<std::vector<InstalledApp>> apps(std::vector<std::string> bundles) const override;
    QFuture<std::optional<Measurement>> measuredSize(InstalledApp app) const override;
    // Measures on the parallel measurer with at most `limit` workers, then
    // measures alone, in order, those that failed there.
    AppMeasurements measureSizes(std::vector<InstalledApp> apps, int limit) const override;

    const std::vector<std::shared_ptr<const AppDiscovery>>& discoveries() const { return discoveries_; }
    const AppMetadataReader& reader() const { return reader_; }
    // Where measureSizes runs its work (null: the application's pool, which
    // the application waits for when it ends).
    void setPool(QThreadPool* pool) { pool_ = pool; }

    // The work of the operations above, on the calling thread.
    std::vector<InstalledApp> inventory(const std::vector<std::string>& extraBundles,
                                        const platform::IsCancelled& isCancelled = {}) const;
    std::vector<InstalledApp> selectedApps(const std::vector<std::string>& bundles,
                                           const platform::IsCancelled& isCancelled = {}) const;
    // The record of a root, or its fallback record.
    InstalledApp makeApp(std::string_view bundle, const AppMetadataReader& reader) const;

    // One root measured alone: the bulk reader, then the plain walk when the
    // bulk reader could not read every folder. Nothing when neither could.
    static std::optional<Measurement> measureOne(const std::string& path,
                                                 const platform::IsCancelled& isCancelled = {});
    // An application of the package manager measured by the files its
    // packages' lists name, each list on its own (a file belongs to one
    // package), then summed; nothing when a list cannot be read or an item
    // cannot be looked at.
    static std::optional<std::vector<Measurement>> measurePackageParts(const std::vector<std::string>& lists,
                                                                       const platform::IsCancelled& isCancelled = {});
    static std::optional<Measurement> measurePackages(const std::vector<std::string>& lists,
                                                      const platform::IsCancelled& isCancelled = {});
    // The record of a root asked for by name that cannot be read.
    static InstalledApp fallbackRecord(std::string_view bundle);
    // What tells two roots apart (see the top of this file).
    static std::string duplicateKey(std::string_view bundle);
    // By name, numbers by value and letter case aside; equal names keep
    // their order.
    static void sortByName(std::vector<InstalledApp>& apps);

private:
    std::vector<std::shared_ptr<const AppDiscovery>> discoveries_;
    AppMetadataReader reader_;
    bool isInventoryComplete_ = false;
    QThreadPool* pool_ = nullptr;
};

}  // namespace brackwyn
