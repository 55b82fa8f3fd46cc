#pragma once

// "file://" URIs of local paths, for what is handed to other programs (a
// file manager, an opener, an application's %u). File names are bytes, so
// the path's bytes are percent-encoded as they are: a name that is not
// valid UTF-8 still names the same file at the other end. For paths that
// are valid UTF-8 the result is exactly QUrl::fromLocalFile's encoded form.

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::FileUri {

// The URI of an absolute path ("/tmp/a b" -> "file:///tmp/a%20b").
std::string fromPath(std::string_view absolutePath);

// The path of a "file://" URI with an empty or "localhost" host, its
// percent-escapes decoded to bytes; nothing for anything else.
std::optional<std::string> toPath(std::string_view uri);

// The text with every "%XX" of two hex digits turned into its byte; a "%"
// not followed by two hex digits stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace brackwyn::platform::FileUri
