/*
 * Checks how agent settings are read from environment values: which defaults apply, which words
 * switch the agent on or off, and how numbers are limited. Each case builds a fresh configuration
 * from a small map, so no case affects another.
 */
#include "config/AgentConfig.h"

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {
AgentConfig agentWith(SettingsMap env)
{
    SettingsSources s;
    s.environment = std::move(env);
    return AgentConfig::make(s);
}
}  // namespace

TEST(AgentConfig, DefaultsAndSwitchWords)
{
    const AgentConfig d = agentWith({});
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.maxChats, 100);
    EXPECT_EQ(d.maxExchangesPerChat, 10);
    EXPECT_EQ(d.liveSessions, 5);
    EXPECT_EQ(d.contextBudgetTokens, 1000);
    EXPECT_DOUBLE_EQ(d.temperature, 0.3);
    EXPECT_EQ(d.modelKind, "system");

    // Case and surrounding spaces don't matter. An unknown word or a blank value keeps the
    // default, which is on.
    const std::vector<std::pair<std::string, bool>> words = {
        {"TRUE", true}, {" yes ", true}, {"On", true}, {"1", true}, {"FALSE", false},
        {"no", false},  {" Off", false}, {"0", false}, {"maybe", true}, {"  ", true},
    };
    for (const auto& [text, expected] : words) {
        SCOPED_TRACE(text);
        EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_ENABLED", text}}).enabled, expected);
    }
}

TEST(AgentConfig, NumbersClampAndTemperatureRejectsNonFinite)
{
    // Out-of-range numbers move to the nearest limit, 5 to 10 and 1000 to 500, but text that is no
    // number gives the default 100.
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_MAX_CHATS", "5"}}).maxChats, 10);
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_MAX_CHATS", "1000"}}).maxChats, 500);
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_MAX_CHATS", "lots"}}).maxChats, 100);
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_LIVE_SESSIONS", "0"}}).liveSessions, 1);
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_MAX_EXCHANGES_PER_CHAT", "99"}}).maxExchangesPerChat, 50);
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_CONTEXT_BUDGET_TOKENS", "1"}}).contextBudgetTokens, 300);

    // Infinity isn't clamped to 1.0 as 2 is; like nan and the decimal comma, it gives the default
    // 0.3.
    const std::vector<std::pair<std::string, double>> temperatures = {
        {"0.7", 0.7}, {"2", 1.0}, {"-0.5", 0.0}, {"0", 0.0}, {"nan", 0.3}, {"inf", 0.3}, {"-inf", 0.3}, {"0,7", 0.3},
    };
    for (const auto& [text, expected] : temperatures) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(agentWith({{"BRACKWYN_AGENT_TEMPERATURE", text}}).temperature, expected);
    }
    EXPECT_EQ(agentWith({{"BRACKWYN_AGENT_ENABLED", "no"}}).modelKind, "system");
}
