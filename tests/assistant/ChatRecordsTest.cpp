/*
 * Checks how chat messages are named, compared and turned into JSON and back. The first test
 * covers the role names and the note that marks a new conversation. The second encodes a bare and
 * a full message, decodes them again, then leaves out or spoils one field at a time to show which
 * ones the decoder insists on.
 */
#include "assistant/model/ChatRecords.h"

#include "AssistantTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using testing::at;
using Role = ChatMessage::Role;

TEST(ChatMessage, RolesAndTheConversationBreak)
{
    EXPECT_EQ(chatMessageRole("user"), Role::user);
    EXPECT_EQ(chatMessageRole("assistant"), Role::assistant);
    EXPECT_EQ(chatMessageRole("note"), Role::note);
    EXPECT_EQ(chatMessageRole("Assistant"), std::nullopt);
    EXPECT_EQ(chatMessageRole(""), std::nullopt);
    // Ties the enumerators to their raw names in both directions, so a stored role reads back as
    // the same role.
    for (const Role r : {Role::user, Role::assistant, Role::note}) EXPECT_EQ(chatMessageRole(rawValue(r)), r);

    // Only role and text vary, because the conversation break depends on both: the exact text, and
    // only in a note.
    const auto message = [](Role role, std::string text) {
        return ChatMessage(QUuid::createUuid(), 1, role, std::move(text), std::nullopt, std::nullopt, {}, Date{});
    };
    EXPECT_TRUE(message(Role::note, "New conversation").isNewConversationNote());
    EXPECT_FALSE(message(Role::user, "New conversation").isNewConversationNote());
    EXPECT_FALSE(message(Role::note, "new conversation").isNewConversationNote());
}

TEST(ChatMessage, JsonLeavesAbsentRecordsOutAndRequiresToolCalls)
{
    // The half second is exact in a double, so equality after the round trip shows that fractions
    // of a second are kept.
    const ChatMessage bare = testing::userMessage(3, "What is this?", 1'700'000'000.5);
    const Json::Value json = bare.toJson();
    std::vector<std::string> keys;
    for (const auto& m : json.object()->members()) keys.push_back(m.key);
    // Without answer and facts their keys are left out, but the empty tool call list is still
    // written: the decoder refuses a message that lacks it.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "exchange", "role", "text", "toolCalls", "date"}));
    EXPECT_EQ(ChatMessage::fromJson(*Json::read(*Json::write(json))), bare);

    ChatMessage full = testing::assistantMessage(3, testing::sampleAnswer(), 1'700'000'001,
                                                 {testing::sampleToolCall(), testing::sampleToolCall("findInScan")});
    full.facts = testing::fullFacts();
    const std::string text = *Json::write(full.toJson());
    const auto back = ChatMessage::fromJson(*Json::read(text));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, full);
    EXPECT_EQ(*Json::write(back->toJson()), text) << "encode, decode, encode gives the same text";

    // A message that differs in one tool call's duration is another message.
    ChatMessage other = full;
    other.toolCalls[1].durationMs += 1;
    EXPECT_NE(other, full);

    const Json::Value fullJson = full.toJson();
    // Copies the full message's members except one, in their order.
    const auto without = [&](const std::string& key) {
        Json::Object o;
        for (const auto& m : fullJson.object()->members())
            if (m.key != key) o.add(m.key, m.value);
        return Json::Value(o);
    };
    for (const char* key : {"toolCalls", "id", "exchange", "role", "text", "date"})
        EXPECT_FALSE(ChatMessage::fromJson(without(key)).has_value()) << key;
    const auto noAnswer = ChatMessage::fromJson(without("answer"));
    ASSERT_TRUE(noAnswer.has_value());
    EXPECT_EQ(noAnswer->answer, std::nullopt);
    EXPECT_EQ(noAnswer->facts, full.facts);

    Json::Object badRole = *full.toJson().object();
    badRole.add("role", "Assistant");
    EXPECT_FALSE(ChatMessage::fromJson(badRole).has_value());
    Json::Object badAnswer = *full.toJson().object();
    // The verdict is a known name, so the refusal comes from the answer's other fields being
    // absent.
    badAnswer.add("answer", Json::Object().add("verdict", "keep"));
    EXPECT_FALSE(ChatMessage::fromJson(badAnswer).has_value()) << "a present answer must decode";
}

}  // namespace
}  // namespace brackwyn
