/*
 * Derives the capability flags from sandbox state and distribution channel, and maps channels to
 * and from their text names.
 */
#include "config/Capabilities.h"

namespace brackwyn {

std::string_view rawValue(DistributionChannel channel)
{
    return channel == DistributionChannel::appStore ? "appStore" : "direct";
}

std::optional<DistributionChannel> distributionChannelFromRaw(std::string_view raw)
{
    // Matching is exact, so "AppStore" gives nullopt.
    if (raw == "direct") return DistributionChannel::direct;
    if (raw == "appStore") return DistributionChannel::appStore;
    return std::nullopt;
}

ProductCapabilities ProductCapabilities::make(SandboxState sandbox, DistributionChannel channel)
{
    // A state other than disabled counts as confined: file grants are required, and terminating
    // apps and Finder deletion are off.
    const bool unconfined = sandbox == SandboxState::disabled;
    ProductCapabilities c;
    c.requiresFileGrants = !unconfined;
    c.canTerminateOtherApps = unconfined;
    c.canAskFinderToDelete = unconfined;
    c.hasInAppUpdater = channel == DistributionChannel::direct;
    return c;
}

const ProductCapabilities& ProductCapabilities::current()
{
    static const ProductCapabilities capabilities =
        make(platform::SandboxEnvironment::shared().state, DistributionChannel::direct);
    return capabilities;
}

}  // namespace brackwyn
