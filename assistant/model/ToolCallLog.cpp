/*
 * Runs tool calls within a shared output budget and keeps a record of each finished or refused
 * one. A call measures what the kept records have used, runs its operation, cuts the text to what
 * is left and stores the same text it hands back. Copies of a log share one state, whose records
 * are reached only under its lock. Draining empties the records, and since the budget is counted
 * from them, it starts afresh too.
 */
#include "assistant/model/ToolCallLog.h"

#include "platform/Graphemes.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <chrono>

namespace brackwyn {

namespace Json = platform::Json;
namespace Graphemes = platform::Graphemes;

std::string ToolCallRecord::displayLabel() const
{
    if (tool == "listChildren") return "Listed the largest items";
    if (tool == "itemDetails") return "Read item details";
    if (tool == "classifyPath") return "Checked the safety label";
    if (tool == "findInScan") return "Searched the scan";
    if (tool == "recentChanges") return "Checked recent changes";
    // A tool without a label here shows under its own name.
    return tool;
}

Json::Value ToolCallRecord::toJson() const
{
    Json::Object o;
    o.add("id", platform::Uuid::text(id)).add("tool", tool).add("arguments", arguments).add("output", output);
    o.add("durationMs", durationMs).add("date", Json::dateValue(date));
    return o;
}

Json::Decoded<ToolCallRecord> ToolCallRecord::fromJson(const Json::Value& value)
{
    // The field names must stay the same as those toJson writes, or stored records no longer read
    // back.
    Json::FieldReader r(value, "ToolCallRecord");
    ToolCallRecord c;
    c.id = r.parsed<QUuid>("id", platform::Uuid::parse);
    c.tool = r.string("tool");
    c.arguments = r.string("arguments");
    c.output = r.string("output");
    c.durationMs = r.int64("durationMs");
    c.date = r.date("date");
    return r.finish(std::move(c));
}

ToolCallLog::ToolCallLog(const platform::Clock& clock) : state_(std::make_shared<State>(clock)) {}

std::int64_t ToolCallLog::usedCharacters() const
{
    return state_->calls.withLock([](const std::vector<ToolCallRecord>& calls) {
        std::int64_t used = 0;
        // Counts user-perceived characters, not bytes, in the same measure as the cut in run.
        for (const ToolCallRecord& c : calls) used += static_cast<std::int64_t>(Graphemes::count(c.output));
        return used;
    });
}

void ToolCallLog::append(ToolCallRecord record)
{
    state_->calls.withLock([&](std::vector<ToolCallRecord>& calls) { calls.push_back(std::move(record)); });
}

std::vector<ToolCallRecord> ToolCallLog::drain()
{
    // Taking and emptying happen under one lock, so no record is lost or handed out twice. A call
    // that finishes later lands in the next drain.
    return state_->calls.withLock([](std::vector<ToolCallRecord>& calls) { return std::exchange(calls, {}); });
}

QFuture<std::string> ToolCallLog::run(std::string tool, std::string arguments, std::int64_t limit,
                                      std::function<QFuture<std::string>()> operation)
{
    // The continuation holds the state itself, not this log, so the call can finish after the log
    // object is gone.
    const std::shared_ptr<State> state = state_;
    const platform::Clock::Monotonic start = state->clock.monotonicNow();
    const std::int64_t remaining = outputBudget - usedCharacters();
    // With too little budget left the operation is never started. The refusal is still recorded,
    // with a duration of 0, and the caller gets the message as if it were the tool's output.
    if (remaining < minimumRemaining) {
        append(ToolCallRecord{platform::Uuid::make(), std::move(tool), std::move(arguments),
                              std::string(exhaustedMessage), 0, state->clock.now()});
        return QtFuture::makeReadyFuture(std::string(exhaustedMessage));
    }
    // The smaller bound wins: with 300 characters left and a limit of 500 the call may keep 300.
    // The floor of 0 matters because a negative limit would turn into a huge size_t.
    const auto callLimit = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(remaining, limit)));

    // If the operation's future is cancelled or fails, this step is skipped: nothing is recorded
    // and the caller's future ends the same way.
    return operation().then(
        QtFuture::Launch::Sync,
        [state, start, callLimit, tool = std::move(tool), arguments = std::move(arguments)](std::string text) {
            const std::string_view kept = Graphemes::prefix(text, callLimit);
            // A shorter prefix means something was cut, which the ellipsis shows; it comes on top
            // of callLimit. The new string is complete before it replaces text, which kept still
            // points into.
            if (kept.size() < text.size()) text = std::string(kept) + "\u2026";
            // Measured on the monotonic clock, so setting the system time during a call does not
            // distort the duration.
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                state->clock.monotonicNow() - start);
            ToolCallRecord record{platform::Uuid::make(), tool, arguments, text, elapsed.count(), state->clock.now()};
            // Stored before the text is returned, so whoever waits for the future finds this
            // record when draining.
            state->calls.withLock([&](std::vector<ToolCallRecord>& calls) { calls.push_back(std::move(record)); });
            return text;
        });
}

}  // namespace brackwyn
