#pragma once

// A small test on a path's components that the openings beneath a folder
// and the reader of dropped URIs share: a "." or ".." component would let
// a path name something other than what it spells.

#include <string_view>

namespace brackwyn::platform::PathComponents {

// Whether a component of the path is "." or "..".
inline bool hasDotComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (component == "." || component == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace brackwyn::platform::PathComponents
