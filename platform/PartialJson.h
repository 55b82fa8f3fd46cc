#pragma once

// The value tree of JSON text that is still being generated: a model's
// reply arrives a few characters at a time, and the panel shows its answer
// while it grows. The prefix is closed off where it stands (an open string
// ends, open objects and arrays close), what cannot stand yet is dropped (a
// key without its value, a half-written literal or number, an unfinished
// escape), and the result is read by the strict reader of Json.h, so both
// agree on every value that is complete.
//
// Text before the first "{" or "[" is skipped (a model may open with a code
// fence), and so is anything after the first complete value.

#include "platform/Json.h"

#include <optional>
#include <string_view>

namespace brackwyn::platform::Json {

// The tree of what `prefix` holds so far; nothing when it holds no object
// or array yet, or when what it holds cannot be JSON however it goes on.
std::optional<Value> readPartial(std::string_view prefix);

}  // namespace brackwyn::platform::Json
