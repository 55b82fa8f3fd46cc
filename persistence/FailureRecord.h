#pragma once

// Support failures of scan persistence, recorded under dotted identifiers
// ("persistence.tree_corrupted", "database.recreated"). Recording only
// reports: it never changes what the caller does next. By default the
// records go to the "persistence" log category and, while crash reporting
// runs, to the crash reporter (identifier, allow-listed domain and code; the
// detail stays in the log). A test installs its own sink instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::FailureRecord {

struct Failure {
    std::string identifier;           // "persistence.tree_unreadable"
    std::optional<std::string> domain;  // the underlying error's domain ("posix", "Brackwyn.TreeFile"), if any
    std::int64_t code = 0;            // the underlying error's code, 0 without one
    std::string detail;               // the underlying error's sentence, if any
};

using FailureSink = std::function<void(const Failure&)>;
using EventSink = std::function<void(std::string_view name)>;

void recordFailure(Failure failure);
void recordEvent(std::string_view name);

// Replace the sinks; an empty function restores the log. Both return the
// sink they replaced.
FailureSink setFailureSink(FailureSink sink);
EventSink setEventSink(EventSink sink);

}  // namespace brackwyn::FailureRecord
