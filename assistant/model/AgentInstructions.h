#pragma once

// The two instruction texts of the assistant's model ship beside the
// program, in share/brackwyn/ next to Brackwyn.env: the answering
// instructions "BrackwynAgent.instructions.md" and the small-talk
// instructions "BrackwynAgent.smalltalk.md". A file may open with a
// "version:" line; the coordinator stores the answering text's version with
// each chat. Each is read once per process; replacing a file needs a restart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::AgentInstructions {

inline constexpr std::string_view instructionsName = "BrackwynAgent.instructions";
inline constexpr std::string_view smalltalkName = "BrackwynAgent.smalltalk";

struct Text {
    std::string text;          // without its header line
    std::int64_t version = 0;  // 0 without a usable header
    friend bool operator==(const Text&, const Text&) = default;
};

// The header split off: a first line that begins, in any letter case, with
// "version:" gives the version (a signed decimal integer between spaces or
// tabs; anything else gives 0) and is removed; the rest is trimmed of white
// space and line breaks.
Text parse(std::string_view content);

// "<folder>/<name>.md" read as UTF-8 and parsed; nothing when it is
// missing, unreadable or not UTF-8.
std::optional<Text> load(const std::string& folder, std::string_view resourceName);

// share/brackwyn beside the running program (installed and build tree
// alike).
std::string shippedFolder();

// The shipped texts, each read on first use and kept for the process.
const std::optional<Text>& instructions();
const std::optional<Text>& smalltalk();

}  // namespace brackwyn::AgentInstructions
