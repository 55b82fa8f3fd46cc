#pragma once

// What the application may do to other applications and to files depends on
// whether it runs sandboxed, and whether it carries its own updater on how it
// is distributed.

#include "platform/SandboxEnvironment.h"

#include <optional>
#include <string_view>

namespace brackwyn {

using platform::SandboxState;

enum class DistributionChannel { direct, appStore };

std::string_view rawValue(DistributionChannel channel);
std::optional<DistributionChannel> distributionChannelFromRaw(std::string_view raw);

struct ProductCapabilities {
    bool requiresFileGrants = false;
    bool canTerminateOtherApps = false;
    bool canAskFinderToDelete = false;
    bool hasInAppUpdater = false;

    bool operator==(const ProductCapabilities&) const = default;

    static ProductCapabilities make(SandboxState sandbox, DistributionChannel channel);
    // The running application's capabilities (shared sandbox state, direct
    // channel), computed once.
    static const ProductCapabilities& current();
};

}  // namespace brackwyn
