/*
 * Builds the assistant's settings from the layered sources, with the struct's own values as
 * defaults, and keeps one copy for the process.
 */
#include "config/AgentConfig.h"

#include "platform/System.h"

#include <cmath>

namespace brackwyn {

std::optional<std::string> AgentConfig::envFileURL() { return platform::settingsFilePath(); }

AgentConfig AgentConfig::make(const SettingsSources& s)
{
    using namespace SettingsReader;
    AgentConfig c;

    if (const auto raw = lookup("BRACKWYN_AGENT_ENABLED", s)) {
        const std::string word = SettingsText::lowercased(SettingsText::trimSpacesAndTabs(*raw));
        if (word == "1" || word == "true" || word == "yes" || word == "on") {
            c.enabled = true;
        } else if (word == "0" || word == "false" || word == "no" || word == "off") {
            c.enabled = false;
        } else {
            // A word in neither list, such as "maybe", counts as enabled.
            c.enabled = true;
        }
    }
    c.maxChats = readInt("BRACKWYN_AGENT_MAX_CHATS", 100, 10, 500, s);
    c.maxExchangesPerChat = readInt("BRACKWYN_AGENT_MAX_EXCHANGES_PER_CHAT", 10, 2, 50, s);
    c.liveSessions = readInt("BRACKWYN_AGENT_LIVE_SESSIONS", 5, 1, 10, s);
    c.contextBudgetTokens = readInt("BRACKWYN_AGENT_CONTEXT_BUDGET_TOKENS", 1000, 300, 3000, s);

    if (const auto raw = lookup("BRACKWYN_AGENT_TEMPERATURE", s)) {
        const auto value = parseDouble(SettingsText::trimSpacesAndTabs(*raw));
        // NaN would fail both comparisons below and pass through unclamped, so it is refused here.
        // A finite 1.7 becomes 1.0 and -0.2 becomes 0.0.
        if (value && std::isfinite(*value)) {
            c.temperature = *value <= 0.0 ? 0.0 : (*value > 1.0 ? 1.0 : *value);
        }
    }
    c.modelKind = "system";
    return c;
}

const AgentConfig& AgentConfig::shared()
{
    // Built on the first call; settings changed later are not seen until the next launch.
    static const AgentConfig config = make(SettingsSources::current());
    return config;
}

}  // namespace brackwyn
