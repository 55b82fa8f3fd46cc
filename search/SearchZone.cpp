/*
 * Sorts absolute paths into zones by comparing them with a table of folder prefixes, one path at a
 * time or for a whole scanned tree at once. Both ways start from the rows that prefixRows makes
 * out of the platform's raw ones. The tree version finds the nodes of those prefixes, climbs from
 * each unclassified node to the nearest known zone and hands that zone back down. Nodes with no
 * such folder above them take the zone classify gives the scan root.
 */
#include "search/SearchZone.h"

#include "scan/tree/ScanTree.h"

namespace brackwyn {

namespace {

// Marks a node not yet classified; real zone values end at 5, so 255 cannot be mistaken for one.
constexpr std::uint8_t unknownZone = 255;

// Compares whole path components: "/usr" covers "/usr" and "/usr/bin" but not "/usrlocal". A
// prefix of "/" would not cover "/usr", which is why zones tests for that root separately.
bool isAtOrBelow(std::string_view path, std::string_view prefix)
{
    if (!path.starts_with(prefix)) return false;
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace

std::optional<SearchZone> searchZoneFromRaw(std::uint8_t raw)
{
    if (raw > static_cast<std::uint8_t>(SearchZone::protectedSystem)) return std::nullopt;
    return static_cast<SearchZone>(raw);
}

int scoreBonus(SearchZone zone)
{
    switch (zone) {
    case SearchZone::userContent: return 80;
    case SearchZone::userLibrary: return 20;
    case SearchZone::applications: return 10;
    case SearchZone::shared:
    case SearchZone::system: return 0;
    case SearchZone::protectedSystem: return -60;
    }
    return 0;
}

namespace SearchZones {

// Keeps the platform's order, because classify settles ties by it. A raw zone outside the enum
// becomes shared, so its row still takes part in matching.
std::vector<SearchZoneRow> prefixRows(const std::optional<std::string>& home, Layout layout)
{
    std::vector<SearchZoneRow> rows;
    for (const auto& row : platform::SearchPlaces::zoneRows(home, layout))
        rows.push_back({row.prefix, searchZoneFromRaw(row.zone).value_or(SearchZone::shared)});
    return rows;
}

SearchZone classify(std::string_view path, const std::optional<std::string>& home, Layout layout)
{
    return classify(path, prefixRows(home, layout), home);
}

SearchZone classify(std::string_view path, const std::vector<SearchZoneRow>& rows,
                    const std::optional<std::string>& home)
{
    const SearchZoneRow* kept = nullptr;
    for (const auto& row : rows) {
        if (!isAtOrBelow(path, row.prefix)) continue;
        if (!kept || row.prefix.size() > kept->prefix.size()) kept = &row;
    }
    if (!kept) return SearchZone::shared;
    // With home "/home/u" (7 characters), "/home/u/.config/x" has its dot at index 8 and becomes
    // userLibrary. The size test comes first so that index 8 exists.
    if (kept->zone == SearchZone::userContent && home && path.size() > home->size() + 1 &&
        path.starts_with(*home) && path[home->size()] == '/' && path[home->size() + 1] == '.')
        return SearchZone::userLibrary;
    return kept->zone;
}

std::vector<std::uint8_t> zones(const ScanTree& tree, std::string_view rootPath,
                                const std::optional<std::string>& home, Layout layout)
{
    const std::int64_t n = tree.nodeCount();
    if (n == 0) return {};
    std::vector<std::uint8_t> result(static_cast<std::size_t>(n), unknownZone);

    // Anchor the rows whose folders lie in the tree; a later row landing on
    // the same node wins.
    std::vector<std::pair<NodeID, SearchZone>> anchors;
    for (const auto& row : prefixRows(home, layout)) {
        const bool inside = rootPath == "/" ? row.prefix.starts_with("/") : isAtOrBelow(row.prefix, rootPath);
        if (!inside) continue;
        const auto node = tree.nodeID(row.prefix, rootPath);
        if (!node) continue;
        bool replaced = false;
        for (auto& anchor : anchors)
            if (anchor.first == *node) {
                anchor.second = row.zone;
                replaced = true;
            }
        if (!replaced) anchors.emplace_back(*node, row.zone);
    }
    std::optional<NodeID> homeNode;
    if (home && (rootPath == "/" ? home->starts_with("/") : isAtOrBelow(*home, rootPath)))
        homeNode = tree.nodeID(*home, rootPath);
    // Rows whose folders lie above the scan root get no anchor, so their effect reaches the tree
    // only through this value.
    const auto rootZone = static_cast<std::uint8_t>(classify(rootPath, home, layout));

    // Anchors are few: a flat list beats a map here.
    auto anchorZone = [&](NodeID id) -> std::optional<std::uint8_t> {
        for (const auto& anchor : anchors)
            if (anchor.first == id) return static_cast<std::uint8_t>(anchor.second);
        return std::nullopt;
    };

    std::vector<NodeID> stack;
    std::string scratch;
    for (NodeID start = 0; start < n; ++start) {
        if (result[start] != unknownZone) continue;
        stack.clear();
        std::uint8_t zone = rootZone;
        NodeID current = start;
        while (true) {
            if (const auto z = anchorZone(current)) {
                result[current] = *z;
                zone = *z;
                break;
            }
            stack.push_back(current);
            const NodeID parent = tree.parent(current);
            // Besides the root, this stops at a parent link that leads nowhere; the stack size
            // limit ends a walk that would otherwise circle forever.
            if (parent == noneID || parent == current || !tree.inRange(parent) ||
                static_cast<std::int64_t>(stack.size()) >= n) {
                zone = rootZone;
                break;
            }
            if (result[parent] != unknownZone) {
                zone = result[parent];
                break;
            }
            current = parent;
        }
        // Hand the zone down, nearest the stop first.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            const NodeID node = *it;
            std::uint8_t own = zone;
            // Only a direct child of home can switch zone here. Because zone then takes that
            // child's value, everything deeper on the stack inherits userLibrary from a folder
            // such as ".config".
            if (homeNode && tree.parent(node) == *homeNode &&
                zone == static_cast<std::uint8_t>(SearchZone::userContent)) {
                const std::string_view name = tree.nameView(node, scratch);
                own = !name.empty() && name.front() == '.' ? static_cast<std::uint8_t>(SearchZone::userLibrary)
                                                           : zone;
            }
            result[node] = own;
            zone = own;
        }
    }
    return result;
}

}  // namespace SearchZones

}  // namespace brackwyn
