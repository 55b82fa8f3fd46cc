#pragma once

// Which on-device model this computer has: the local model server named by
// BRACKWYN_LOCAL_MODEL_URL (empty by default) and BRACKWYN_LOCAL_MODEL,
// read through the layered settings lookup. Without an address there is no
// model, and the assistant shows its facts and rule-based answers alone.

#include "config/Settings.h"
#include "platform/ModelPlatform.h"

#include <memory>
#include <string>

namespace brackwyn {

struct LocalModelSettings {
    std::string url;    // trimmed of spaces and tabs; empty: none configured
    std::string model;  // likewise; empty: the server's first model

    static LocalModelSettings make(const SettingsSources& sources);

    // NoModelPlatform without an address, else the local model server
    // (which refuses any address that is not this computer's).
    std::shared_ptr<platform::ModelPlatform> platform() const;

    friend bool operator==(const LocalModelSettings&, const LocalModelSettings&) = default;
};

}  // namespace brackwyn
