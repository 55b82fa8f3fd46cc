#pragma once

// Settings of the on-device assistant, read once per process.

#include "config/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

struct AgentConfig {
    bool enabled = true;
    std::int64_t maxChats = 100;
    std::int64_t maxExchangesPerChat = 10;
    std::int64_t liveSessions = 5;
    std::int64_t contextBudgetTokens = 1000;
    double temperature = 0.3;
    std::string modelKind = "system";

    bool operator==(const AgentConfig&) const = default;

    static AgentConfig make(const SettingsSources& sources);
    static const AgentConfig& shared();

    // The settings file shipped with the application, when there is one.
    static std::optional<std::string> envFileURL();
    // The layered settings lookup shared by every record.
    static std::optional<std::string> lookup(std::string_view key, const SettingsSources& sources)
    {
        return SettingsReader::lookup(key, sources);
    }
};

}  // namespace brackwyn
