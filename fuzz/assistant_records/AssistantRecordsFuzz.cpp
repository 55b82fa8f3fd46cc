// Feeds arbitrary bytes to the JSON reader and to the decoders of the
// records the chat history stores (subjects, fact sheets, answers,
// messages, tool calls). Whatever a stored column holds, reading it must
// neither crash nor hang; and whatever reads must write back to text that
// reads as the same value, so a record decoded once stays what it is
// through every later save.
#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ChatRecords.h"
#include "assistant/model/ToolCallLog.h"
#include "platform/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

namespace Json = brackwyn::platform::Json;

void check(bool condition)
{
    if (!condition) std::abort();
}

// Decoded once, a record encodes to text that decodes to the same record,
// and that text is then fixed.
template <typename Record>
void roundTrip(const Json::Value& value)
{
    const auto first = Record::fromJson(value);
    if (!first) return;
    const auto text = Json::write(first->toJson());
    check(text.has_value());
    const auto reread = Json::read(*text);
    check(reread.has_value());
    const auto second = Record::fromJson(*reread);
    check(second.has_value());
    check(*second == *first);
    check(*Json::write(second->toJson()) == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = Json::read(text);
    if (!value) return 0;

    // Any value read writes back (the reader never yields a number JSON
    // cannot hold), and its text is stable from then on.
    const auto written = Json::write(*value);
    check(written.has_value());
    const auto again = Json::read(*written);
    check(again.has_value());
    check(*Json::write(*again) == *written);

    roundTrip<brackwyn::AgentSubject>(*value);
    roundTrip<brackwyn::ScanReference>(*value);
    roundTrip<brackwyn::ItemFacts>(*value);
    roundTrip<brackwyn::AdvisorAnswer>(*value);
    roundTrip<brackwyn::ToolCallRecord>(*value);
    roundTrip<brackwyn::ChatMessage>(*value);
    return 0;
}
