#pragma once

// The one normal form under which the scan engine, the tree projections and
// the session compare paths.

#include <string>
#include <string_view>

namespace brackwyn::PathAlias {

// The path standardised ("." and ".." resolved, repeated and trailing "/"
// removed, a leading "~" expanded), then one trailing "/" removed when at
// least two characters remain; an empty result becomes "/". Never fails.
std::string normalize(std::string_view path);

}  // namespace brackwyn::PathAlias
