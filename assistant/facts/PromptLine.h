#pragma once

// Text that lands in the model's prompt: the facts block and the tool
// answers. File names, paths, owners, types and hosts come from outside (any
// program may name a file), so every line is decoded for display and each
// line break or control character in it (C0, DEL, C1, U+2028, U+2029)
// becomes U+FFFD: no name can start a line of its own and pass for one of
// the system's labelled lines ("BRACKWYN LABEL: ", "PROTECTED: ").
//
// Only the text is repaired; fact sheets keep the raw bytes, since a
// repaired name would name another file.

#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::PromptLine {

// One line as it may stand in a prompt.
std::string safe(std::string_view line);

// Pieces of one line joined with `separator` (nothing is made safe here).
std::string joined(const std::vector<std::string>& items, std::string_view separator);

// Each line made safe, joined with "\n" (no line break at the end).
std::string join(const std::vector<std::string>& lines);

}  // namespace brackwyn::PromptLine
