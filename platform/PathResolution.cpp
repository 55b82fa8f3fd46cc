#include "platform/PathResolution.h"

#include "platform/PathText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <functional>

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

// Resolves `path`; `mayFollow`, when given, judges each link before it is
// followed (the link's path, the folder holding it) and a refusal ends the
// walk with `refused` set.
using MayFollow = std::function<bool(const std::string& link, std::string_view folder)>;

std::string resolve(std::string_view path, const MayFollow& mayFollow, bool& refused)
{
    refused = false;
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
        const bool tooMany = static_cast<std::size_t>(length) >= target.size() || ++linksFollowed > maximumLinks;
        if (mayFollow && (tooMany || !mayFollow(resolved, std::string_view(resolved).substr(0, before ? before : 1)))) {
            refused = true;
            return resolved;
        }
        if (tooMany) {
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

// Root owns the link and the folder that holds it, and no one else may
// write that folder: only an administrator could have put the link there.
bool isSystemLink(const std::string& link, std::string_view folder)
{
    struct stat linkStat {};
    struct stat folderStat {};
    if (::lstat(link.c_str(), &linkStat) != 0 || !S_ISLNK(linkStat.st_mode) || linkStat.st_uid != 0) return false;
    if (::stat(std::string(folder).c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) return false;
    return folderStat.st_uid == 0 && (folderStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Root or the person owns the link, and the folder holding it is root's or
// the person's and closed to everyone else's writes: only they could have
// put the link there.
bool isOwnLink(const std::string& link, std::string_view folder, std::uint32_t uid)
{
    struct stat linkStat {};
    struct stat folderStat {};
    if (::lstat(link.c_str(), &linkStat) != 0 || !S_ISLNK(linkStat.st_mode)) return false;
    if (linkStat.st_uid != 0 && linkStat.st_uid != uid) return false;
    if (::stat(std::string(folder).c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) return false;
    return (folderStat.st_uid == 0 || folderStat.st_uid == uid) && (folderStat.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string resolvingSymlinks(std::string_view path)
{
    bool refused = false;
    return resolve(path, nullptr, refused);
}

std::expected<std::string, int> resolvingSystemSymlinks(std::string_view path)
{
    bool refused = false;
    std::string resolved = resolve(path, isSystemLink, refused);
    if (refused) return std::unexpected(ELOOP);
    return resolved;
}

std::expected<std::string, int> resolvingOwnSymlinks(std::string_view path, std::uint32_t uid)
{
    bool refused = false;
    std::string resolved = resolve(
        path, [uid](const std::string& link, std::string_view folder) { return isOwnLink(link, folder, uid); },
        refused);
    if (refused) return std::unexpected(ELOOP);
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
