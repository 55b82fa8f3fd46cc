#pragma once

#include <string>
#include <string_view>

namespace brackwyn::platform {

// Replaces `path` with `contents` so that a reader sees either the old file or
// the whole new one: writes "<path>.tmp", flushes it, renames it over `path`
// and flushes the folder. Creates missing parent folders (mode 0700).
// Returns false, leaving any old file in place, when a step fails.
bool writeFileAtomically(const std::string& path, std::string_view contents);

// Flushes a folder's entries (after a rename inside it).
bool syncDirectory(const std::string& dirPath);

}  // namespace brackwyn::platform
