#pragma once

// An inventory that hands out the records it is given, at once, and never
// measures anything by itself (the measuring stream stays open and empty,
// so sizes arrive only through the model's applyMeasurement). For the
// tests and benchmarks of the Applications screen that need exact records
// (protections, sizes, dates) the real inventory cannot make on demand.
// Header-only.

#include "services/InstalledAppsService.h"

#include <QPromise>

#include <vector>

namespace brackwyn::testing {

class ReadyAppsProvider final : public InstalledAppsProviding {
public:
    bool isInventoryComplete() const override { return true; }
    QFuture<std::vector<InstalledApp>> loadApps() const override
    {
        QPromise<std::vector<InstalledApp>> promise;
        promise.start();
        // Handed over, not copied: the provider's own work is not timed.
        promise.addResult(std::move(next));
        next.clear();
        promise.finish();
        return promise.future();
    }
    QFuture<std::vector<InstalledApp>> loadAppsWithOption(std::vector<std::string>) const override { return loadApps(); }
    QFuture<std::vector<InstalledApp>> apps(std::vector<std::string>) const override { return {}; }
    QFuture<std::optional<Measurement>> measuredSize(InstalledApp) const override { return {}; }
    AppMeasurements measureSizes(std::vector<InstalledApp>, int) const override
    {
        return std::make_shared<platform::Channel<AppMeasurement>>();
    }
    // What the next load hands out.
    mutable std::vector<InstalledApp> next;
};

}  // namespace brackwyn::testing
