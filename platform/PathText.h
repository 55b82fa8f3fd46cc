#pragma once

// Path text functions with the semantics file paths have everywhere in the
// application: pure text operations on byte strings, no file-system access.
// They never fail; odd input ("", "/", "a//b/") gives a well-defined answer.

#include <string>
#include <string_view>

namespace brackwyn::platform::PathText {

// The last component: "/tmp/a.txt" -> "a.txt", "/tmp/" -> "tmp", "/" -> "/",
// "" -> "". Trailing slashes are ignored.
std::string lastPathComponent(std::string_view path);

// The text after the final "." of the last component, without the dot.
// Empty when there is no dot, when the only dot starts the component
// (".bashrc"), or when the dot ends it ("file."). Case is kept.
std::string pathExtension(std::string_view path);

// The path without its last component: "/tmp/a.txt" -> "/tmp",
// "/tmp" -> "/", "/" -> "/", "a.txt" -> "". Trailing slashes are ignored.
std::string deletingLastPathComponent(std::string_view path);
// The same as a view into `path` (or of a static "/"), for walks up a path
// that must not allocate a string per step.
std::string_view parentPathView(std::string_view path);

// The path without the extension of its last component (and its dot):
// "/tmp/a.tar.gz" -> "/tmp/a.tar", ".bashrc" -> ".bashrc", "/tmp/" -> "/tmp".
std::string deletingPathExtension(std::string_view path);

// Whether the path starts at the root.
inline bool isAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Appends a component with exactly one "/" between the two.
std::string appendingPathComponent(std::string_view path, std::string_view component);

// Standardised form: a leading "~" or "~/" becomes the home folder, repeated
// "/" collapse to one, "." components are dropped, ".." removes the component
// before it in an absolute path (at the root it stays at the root), and a
// trailing "/" is removed except for "/" itself. Purely lexical: links are
// not resolved, so the result never depends on what is on disk.
std::string standardizingPath(std::string_view path);
std::string standardizingPath(std::string_view path, std::string_view home);

// Whether `path` is `ancestor` itself or lies below it (component-wise, so
// "/a/bc" is not inside "/a/b"). An empty ancestor contains nothing.
bool isSameOrInside(std::string_view path, std::string_view ancestor);

}  // namespace brackwyn::platform::PathText
