#pragma once

// A volume provider with no volumes and no updates, for drivers whose
// explorer needs none.

#include "services/VolumeService.h"

namespace brackwyn::bench {

class NoVolumes final : public VolumeProviding {
public:
    platform::Task<std::vector<Volume>> currentVolumes() override
    {
        platform::Task<std::vector<Volume>> task;
        task.fulfil({});
        return task;
    }
    VolumeUpdates updates() const override { return nullptr; }
};

}  // namespace brackwyn::bench
