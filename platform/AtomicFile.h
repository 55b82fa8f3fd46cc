#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brackwyn::platform {

// Replaces `path` with `contents` so that a reader sees either the old file or
// the whole new one: writes "<path>.tmp", flushes it, renames it over `path`
// and flushes the folder. Creates missing parent folders (createFolders).
// Returns false, leaving any old file in place, when a step fails.
bool writeFileAtomically(const std::string& path, std::string_view contents);

// Flushes a folder's entries (after a rename inside it). A link in the
// folder's place is not followed (false).
bool syncDirectory(const std::string& dirPath);

// Creates `path` and the missing folders above it, each new one with mode
// 0700 (as the umask allows); folders that exist keep their permissions.
// Succeeds when a folder (or a link to one) is at `path` in the end; fails
// with the errno of the step that failed, ENOTDIR when something else is
// in the way.
std::expected<void, int> createFolders(const std::string& path);

}  // namespace brackwyn::platform
