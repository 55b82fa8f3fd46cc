/*
 * Splits, joins and normalises paths purely as text, so ".." cancels the component before it even
 * where that is a link on disk. Trailing slashes are trimmed before a path is taken apart, which
 * lets "/a/b/" and "/a/b" give the same parts. standardizingPath first scans for a path already in
 * form and rebuilds it from its components if it is not. The home folder is looked up when the
 * one-argument form meets a leading "~".
 */
#include "platform/PathText.h"

#include "platform/System.h"

#include <vector>

namespace brackwyn::platform::PathText {

namespace {

std::string_view trimTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Position of the extension's dot inside the last component, or npos.
size_t extensionDot(std::string_view path)
{
    path = trimTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start) return std::string_view::npos;
    // A dot that opens the name (".profile") or closes it ("name.") marks no extension.
    if (dot == start || dot + 1 == path.size()) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string lastPathComponent(std::string_view path)
{
    if (path.empty()) return {};
    path = trimTrailingSlashes(path);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path)
{
    const std::string_view trimmed = trimTrailingSlashes(path);
    const size_t dot = extensionDot(trimmed);
    if (dot == std::string_view::npos) return {};
    return std::string(trimmed.substr(dot + 1));
}

std::string_view parentPathView(std::string_view path)
{
    // Static, so the view returned for "/a" or "/" outlives the call; other non-empty results
    // point into the caller's text.
    static constexpr std::string_view root = "/";
    if (path.empty()) return {};
    path = trimTrailingSlashes(path);
    if (path == "/") return root;
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // For "/a//b" this is "/a/", and the trim that follows leaves "/a".
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty()) return root;
    return parent;
}

std::string deletingLastPathComponent(std::string_view path)
{
    return std::string(parentPathView(path));
}

std::string deletingPathExtension(std::string_view path)
{
    const std::string_view trimmed = trimTrailingSlashes(path);
    const size_t dot = extensionDot(trimmed);
    if (dot == std::string_view::npos) return std::string(trimmed);
    return std::string(trimmed.substr(0, dot));
}

std::string appendingPathComponent(std::string_view path, std::string_view component)
{
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    std::string result(path);
    // An empty path adds no slash, so "" with "/x" gives the relative "x". An empty component
    // still gets one: "/a" with "" gives "/a/".
    if (result.empty()) return std::string(component);
    if (result.back() != '/') result.push_back('/');
    result.append(component);
    return result;
}

namespace {

// Already in standard form: no empty, "." or ".." component and no
// trailing "/" ("/" itself aside). Most paths are; they need no rebuild.
bool isStandard(std::string_view path)
{
    // The path must not be empty, as front() is read; standardizingPath returns early for that
    // case.
    std::size_t start = path.front() == '/' ? 1 : 0;
    if (start == path.size()) return start == 1;
    for (;;) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

}  // namespace

std::string standardizingPath(std::string_view path)
{
    if (!path.empty() && path.front() == '~') return standardizingPath(path, realHomePath());
    return standardizingPath(path, {});
}

std::string standardizingPath(std::string_view path, std::string_view home)
{
    // Declared outside the branch because path, and later the parts, may view into it until the
    // result is built.
    std::string expanded;
    // "~/x" with home "/home/ann" becomes "/home/ann/x"; "~bob" is left as a plain name.
    if (!path.empty() && path.front() == '~' && (path.size() == 1 || path[1] == '/') && !home.empty()) {
        expanded = std::string(home);
        expanded.append(path.substr(1));
        path = expanded;
    }
    if (path.empty()) return {};
    if (isStandard(path)) return std::string(path);

    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
            // dropped
        } else if (part == ".." && absolute) {
            // At the root there is nothing to pop: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else {
            // A relative path keeps a ".." it cannot cancel: "a/../../b" pops "a", stores "..",
            // and ends as "../b".
            parts.push_back(part);
        }
        i = j + 1;
    }

    std::string result;
    if (absolute) result.push_back('/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) result.push_back('/');
        result.append(parts[k]);
    }
    // "a/.." leaves no parts and gives ".", while "/.." has already received its "/".
    if (result.empty() && !absolute) return ".";
    return result;
}

bool isSameOrInside(std::string_view path, std::string_view ancestor)
{
    // No folder is named by the empty text, so nothing lies inside it.
    if (ancestor.empty()) return false;
    // The comparison is by bytes and cancels no "..", so both paths should come in standard form.
    ancestor = trimTrailingSlashes(ancestor);
    path = trimTrailingSlashes(path);
    if (path.size() < ancestor.size() || path.substr(0, ancestor.size()) != ancestor) return false;
    if (path.size() == ancestor.size()) return true;
    // The slash test keeps "/opt/ab" out of "/opt/a". "/" is tested apart because its own slash is
    // already part of the matched prefix.
    return ancestor == "/" || path[ancestor.size()] == '/';
}

}  // namespace brackwyn::platform::PathText
