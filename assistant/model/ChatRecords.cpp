/*
 * Converts chat messages to JSON and back, with each role stored as text through one table that
 * serves both directions. toJson and fromJson must agree on every key and its type, so a change to
 * one needs the same change in the other.
 */
#include "assistant/model/ChatRecords.h"

#include "assistant/facts/RawNames.h"
#include "platform/Uuid.h"

namespace brackwyn {

namespace Json = platform::Json;

namespace {
// A new role needs a row here and a larger count. Changing a text would leave messages already
// written with the old one without a matching role.
constexpr RawNames::Table<ChatMessage::Role, 3> roleNames{{
    {ChatMessage::Role::user, "user"},
    {ChatMessage::Role::assistant, "assistant"},
    {ChatMessage::Role::note, "note"},
}};
}  // namespace

std::string_view rawValue(ChatMessage::Role role) { return RawNames::nameOf(roleNames, role); }
std::optional<ChatMessage::Role> chatMessageRole(std::string_view raw) { return RawNames::valueOf(roleNames, raw); }

ChatMessage::ChatMessage(QUuid id, std::int64_t exchange, Role role, std::string text,
                         std::optional<AdvisorAnswer> answer, std::optional<ItemFacts> facts,
                         std::vector<ToolCallRecord> toolCalls, Date date)
    : id(id), exchange(exchange), role(role), text(std::move(text)), answer(std::move(answer)),
      facts(std::move(facts)), toolCalls(std::move(toolCalls)), date(date)
{
}

Json::Value ChatMessage::toJson() const
{
    Json::Object o;
    o.add("id", platform::Uuid::text(id)).add("exchange", exchange).add("role", rawValue(role)).add("text", text);
    // An absent answer or fact sheet leaves its key out, which is why fromJson reads both as
    // optional; toolCalls is written even when empty.
    if (answer) o.add("answer", answer->toJson());
    if (facts) o.add("facts", facts->toJson());
    o.add("toolCalls", Json::arrayOf(toolCalls)).add("date", Json::dateValue(date));
    return o;
}

Json::Decoded<ChatMessage> ChatMessage::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "ChatMessage");
    ChatMessage m;
    m.id = r.parsed<QUuid>("id", platform::Uuid::parse);
    m.exchange = r.int64("exchange");
    m.role = r.enumeration<Role>("role", chatMessageRole);
    m.text = r.string("text");
    m.answer = r.optionalRecord<AdvisorAnswer>("answer", AdvisorAnswer::fromJson);
    m.facts = r.optionalRecord<ItemFacts>("facts", ItemFacts::fromJson);
    m.toolCalls = r.list<ToolCallRecord>("toolCalls", ToolCallRecord::fromJson);
    m.date = r.date("date");
    // The reads above are not checked one by one: the outcome is settled here, so a new field must
    // be read before this line.
    return r.finish(std::move(m));
}

}  // namespace brackwyn
