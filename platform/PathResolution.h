#pragma once

// Symbolic-link resolution of absolute paths, read from the file system one
// component at a time, for judging where a path really leads before anything
// acts on it. Nothing is opened or changed: only readlink is asked.
//
// Resolution never fails. Where it cannot go on (a component is missing or
// unreadable, names something that is not a folder, or more than
// `maximumLinks` links were followed, as in a loop) the part already
// resolved is kept and the rest of the path is appended as text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brackwyn::platform::PathResolution {

// The kernel's own limit on links followed in one lookup.
inline constexpr int maximumLinks = 40;

// The path with every symbolic link among its components replaced by its
// target: an absolute target starts again at "/", a relative one is read
// against the folder holding the link. "." components are dropped and ".."
// goes to the parent of what was resolved so far. A path that is not
// absolute, or holds a NUL byte, comes back unchanged.
std::string resolvingSymlinks(std::string_view path);

// The same resolution for a path that something will be done in (a removal,
// a move to the Trash), where a link is followed only when the system put it
// there: root owns the link and the folder holding it, and no one else may
// write that folder (layout links such as /home -> /var/home). Any other
// link, or a loop, gives ELOOP: another person's folder swapped for a link
// must not redirect the work into this person's files.
std::expected<std::string, int> resolvingSystemSymlinks(std::string_view path);

// The same for a place of the person's own that their tools may have moved
// elsewhere (a dotfile manager links ~/.local/share into a repository): a
// link is followed when root or the person `uid` owns it and the folder
// holding it belongs to root or to the person and no one else may write
// it. ELOOP for any other link, or a loop.
std::expected<std::string, int> resolvingOwnSymlinks(std::string_view path, std::uint32_t uid);

// The standardised form of an absolute path (repeated "/" and "." dropped,
// no trailing "/", as PathText::standardizingPath) with one difference:
// ".." goes to the parent of the folder that the components before it name
// on disk, links resolved, as the kernel goes, rather than removing the
// previous component's text. "/home/ann/link/../x" with link -> /etc/ssl is
// "/etc/x", the place the kernel would reach.
std::string standardizingPath(std::string_view path);

}  // namespace brackwyn::platform::PathResolution
