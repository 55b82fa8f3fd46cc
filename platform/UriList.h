#pragma once

// The "text/uri-list" a file manager puts on a drag (one URI a line, CRLF
// or LF, "#" starting a comment line), read as the local paths it names.
//
// Only "file:" URIs of this machine count: an empty authority, "localhost"
// or this machine's own host name (some file managers write it). The path
// is percent-decoded byte for byte, since file names are bytes and a name
// that is not UTF-8 must arrive as the same bytes (QUrl would turn them
// into U+FFFD and name another file). A URI of another scheme or host, a
// relative path, a path holding a NUL or a "." or ".." component gives
// nothing; the other lines still count.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::UriList {

// The local path of one URI of the list, or nothing. `thisHost` is the
// machine's host name; a host is compared without regard to case. A
// trailing "/" is removed ("/" stays).
std::optional<std::string> localPath(std::string_view uri, std::string_view thisHost);

// The local paths of the list's lines, in order.
std::vector<std::string> localPaths(std::string_view list, std::string_view thisHost);

// This machine's host name (gethostname), read once.
const std::string& thisHost();

}  // namespace brackwyn::platform::UriList
