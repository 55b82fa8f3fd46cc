#pragma once

// The tools the model calls while it answers one question share a budget of
// output text: 2000 characters in all, at most the call's limit (800 for
// the model's tools) for one call, cut with "…", and no further call once
// fewer than 120 characters are left; a refused call answers with
// `exhaustedMessage`, so the model goes on with what it has. The log keeps
// one record per call (refused ones too, which count against the budget),
// and the model layer drains it at the start and the end of each turn, so
// the budget covers one turn. Characters are user-perceived characters.
//
// One log serves the five tools of a model session from any thread. Its
// lock guards only the list: a call's budget check and its record are two
// separate moments, so overlapping calls each see the budget as it stood
// when they began, and records are in the order the calls finished.

#include "config/Locks.h"
#include "model/Date.h"
#include "platform/Clock.h"
#include "platform/Json.h"

#include <QFuture>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct ToolCallRecord {
    QUuid id;
    std::string tool;       // the tool's registered name
    std::string arguments;  // "path: /x", or "name: a, minSizeMB: 5"
    std::string output;     // what the model received
    std::int64_t durationMs = 0;
    Date date;

    // The short label the prompt and the reply card show for the call.
    std::string displayLabel() const;

    // Dates as seconds since 1970.
    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ToolCallRecord> fromJson(const platform::Json::Value& value);

    friend bool operator==(const ToolCallRecord&, const ToolCallRecord&) = default;
};

class ToolCallLog {
public:
    static constexpr std::int64_t outputBudget = 2000;
    // Below this many characters left, a call is refused without running.
    static constexpr std::int64_t minimumRemaining = 120;
    static constexpr std::string_view exhaustedMessage =
        "That's enough looking for this question: answer with what you have.";

    explicit ToolCallLog(const platform::Clock& clock = platform::Clock::system());

    // Runs one call under the budget: the budget is checked first (a
    // refusal is recorded at once and `operation` never runs), then the
    // operation's text is cut to min(remaining, limit) characters and
    // recorded with the time from the check to the cut. A cancelled
    // operation gives a cancelled future and records nothing. The returned
    // future may finish on the operation's thread.
    QFuture<std::string> run(std::string tool, std::string arguments, std::int64_t limit,
                             std::function<QFuture<std::string>()> operation);

    std::int64_t usedCharacters() const;
    void append(ToolCallRecord record);
    // Takes every record out, in order, leaving the log empty.
    std::vector<ToolCallRecord> drain();

private:
    struct State {
        explicit State(const platform::Clock& c) : clock(c) {}
        const platform::Clock& clock;
        Locked<std::vector<ToolCallRecord>> calls;
    };
    // Shared with the continuations of running calls, which may finish
    // after the session that owned the log has gone.
    std::shared_ptr<State> state_;
};

}  // namespace brackwyn
