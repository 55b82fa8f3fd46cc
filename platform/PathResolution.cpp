#include "platform/PathResolution.h"

#include "platform/PathText.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace brackwyn::platform::PathResolution {

namespace {

// Drops the last component of an absolute path held without a trailing "/".
void removeLastComponent(std::string& path)
{
    const std::size_t slash = path.rfind('/');
    path.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
}

void appendComponent(std::string& path, std::string_view component)
{
    if (path.size() > 1) path.push_back('/');
    path.append(component);
}

bool hasParentComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string resolvingSymlinks(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::string(path);

    // What is left to walk; replaced by "target/rest" whenever a link is met.
    std::string remaining(path);
    std::size_t position = 0;
    std::string resolved = "/";
    int linksFollowed = 0;
    bool resolving = true;
    std::array<char, PATH_MAX> target{};

    while (position <= remaining.size()) {
        std::size_t end = remaining.find('/', position);
        if (end == std::string::npos) end = remaining.size();
        const std::string_view component = std::string_view(remaining).substr(position, end - position);
        position = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            removeLastComponent(resolved);
            continue;
        }

        const std::size_t before = resolved.size();
        appendComponent(resolved, component);
        if (!resolving) continue;

        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0) {
            // EINVAL: a real file or folder. Anything else (missing,
            // unreadable, not a folder) ends the resolution here.
            if (errno != EINVAL) resolving = false;
            continue;
        }
        if (static_cast<std::size_t>(length) >= target.size() || ++linksFollowed > maximumLinks) {
            resolving = false;  // a target we cannot hold whole, or a loop
            continue;
        }
        const std::string_view linkTarget(target.data(), static_cast<std::size_t>(length));
        std::string next(linkTarget);
        if (position <= remaining.size()) {
            next.push_back('/');
            next.append(std::string_view(remaining).substr(position));
        }
        remaining = std::move(next);
        position = 0;
        if (!linkTarget.empty() && linkTarget.front() == '/') {
            resolved = "/";
        } else {
            resolved.resize(before);
        }
    }
    return resolved;
}

std::string standardizingPath(std::string_view path)
{
    if (path.empty() || path.front() != '/' || !hasParentComponent(path)) return PathText::standardizingPath(path, {});

    std::string result = "/";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            result = resolvingSymlinks(result);
            removeLastComponent(result);
            continue;
        }
        appendComponent(result, component);
    }
    return result;
}

}  // namespace brackwyn::platform::PathResolution
