#pragma once

// The chat history's records: a chat (one per inspected item) with its
// subject, goal, last fact sheet and running summary; one stored message;
// one row of the history list. Plain values with field-by-field equality.

#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ToolCallLog.h"
#include "model/Date.h"
#include "platform/Json.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct ChatRecord {
    QUuid id;
    AgentSubject subject;
    std::optional<std::string> goal;  // the goal's raw text, once a turn recorded one
    std::int64_t promptVersion = 0;   // of the model instructions when the chat began
    Date createdAt;
    Date updatedAt;                   // orders the history list and retention
    std::optional<ItemFacts> lastFacts;
    std::string summary;              // exchanges folded away by compaction

    friend bool operator==(const ChatRecord&, const ChatRecord&) = default;
};

struct ChatMessage {
    enum class Role { user, assistant, note };

    // The note that starts a new conversation inside a chat.
    static constexpr std::string_view newConversationText = "New conversation";
    // The note that takes the place of the answer to a question the
    // person stopped; it shares the question's exchange.
    static constexpr std::string_view stoppedText = "You stopped this answer.";
    // The reply to small talk the model answered with nothing: a waving
    // hand (U+1F44B). Stored as the character; views draw it as a symbol,
    // since no installed font may have it.
    static constexpr std::string_view wavingHandText = "\U0001F44B";

    QUuid id;
    // A question and its answer share one number; a note has its own.
    std::int64_t exchange = 0;
    Role role = Role::user;
    std::string text;
    std::optional<AdvisorAnswer> answer;  // only on assistant messages that have one
    std::optional<ItemFacts> facts;
    std::vector<ToolCallRecord> toolCalls;  // empty except on assistant messages
    Date date;

    ChatMessage() = default;
    ChatMessage(QUuid id, std::int64_t exchange, Role role, std::string text, std::optional<AdvisorAnswer> answer,
                std::optional<ItemFacts> facts, std::vector<ToolCallRecord> toolCalls, Date date);

    bool isNewConversationNote() const { return role == Role::note && text == newConversationText; }
    bool isStoppedNote() const { return role == Role::note && text == stoppedText; }

    // Dates as seconds since 1970.
    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ChatMessage> fromJson(const platform::Json::Value& value);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

std::string_view rawValue(ChatMessage::Role role);
// Exactly "user", "assistant" or "note"; nothing for any other text.
std::optional<ChatMessage::Role> chatMessageRole(std::string_view raw);

struct ChatSummary {
    QUuid id;
    AgentSubject subject;
    Date updatedAt;
    std::optional<std::string> lastQuestion;
    // Of the latest stored answer, unless that answer reports an action.
    std::optional<AdvisorAnswer::Verdict> lastVerdict;
    std::int64_t exchangeCount = 0;  // the person's messages still stored

    friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
};

}  // namespace brackwyn
