/*
 * Turns URI text into local paths in two layers: localPaths cuts a list into lines and hands each
 * one to localPath, which strips the scheme and the authority, decodes the rest and checks the
 * decoded bytes. Refused lines are skipped, so the result can be shorter than the list. The host
 * name is a parameter of both; thisHost supplies the machine's own.
 */
#include "platform/UriList.h"

#include "platform/FileUri.h"
#include "platform/PathComponents.h"

#include <unistd.h>

#include <climits>

namespace brackwyn::platform::UriList {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}


}  // namespace

std::optional<std::string> localPath(std::string_view uri, std::string_view host)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !equalIgnoringCase(uri.substr(0, scheme.size()), scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        const std::size_t slash = uri.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view authority = uri.substr(0, slash);
        // An empty `host` matches no named authority, so when the host name is unknown only an
        // empty authority and "localhost" pass.
        if (!authority.empty() && !equalIgnoringCase(authority, "localhost") &&
            (host.empty() || !equalIgnoringCase(authority, host)))
            return std::nullopt;
        uri.remove_prefix(slash);
    }
    // "file:/path" has no authority; "file:path" is relative.
    if (uri.empty() || uri.front() != '/') return std::nullopt;
    // A query or fragment is no part of a file's name; an escaped "?" or
    // "#" is.
    std::string path = FileUri::percentDecoded(uri.substr(0, uri.find_first_of("?#")));
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || PathComponents::hasDotComponent(path))
        return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::vector<std::string> localPaths(std::string_view list, std::string_view host)
{
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t newline = list.find('\n');
        const std::string_view line = trimmed(list.substr(0, newline));
        // Without a newline the line above took the whole rest, so the list must end here; npos +
        // 1 would wrap to 0 and read the same line for ever.
        list = newline == std::string_view::npos ? std::string_view() : list.substr(newline + 1);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = localPath(line, host)) paths.push_back(std::move(*path));
    }
    return paths;
}

const std::string& thisHost()
{
    static const std::string name = [] {
        char buffer[HOST_NAME_MAX + 1] = {};
        // The last byte is held back and stays zero, so even a cut-off name is terminated.
        if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
        return std::string(buffer);
    }();
    return name;
}

}  // namespace brackwyn::platform::UriList
