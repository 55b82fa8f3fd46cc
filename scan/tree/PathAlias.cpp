/*
 * Leaves standardising to the platform helper, then settles only the trailing slash and the empty
 * result.
 */
#include "scan/tree/PathAlias.h"

#include "platform/PathText.h"

namespace brackwyn::PathAlias {

std::string normalize(std::string_view path)
{
    std::string out = platform::PathText::standardizingPath(path);
    if (out.size() >= 2 && out.back() == '/') out.pop_back();
    if (out.empty()) return "/";
    return out;
}

}  // namespace brackwyn::PathAlias
