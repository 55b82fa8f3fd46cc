/*
 * Turns folder paths into navigation values and finds or builds the nodes that stand for folders.
 * History entries and sidebar locations pass their paths through ScanTree::normalizePath before
 * comparing them. isPathWithin and nodeAtPath compare the text exactly as given, so both of their
 * arguments must already be written in the same form.
 */
#include "explorer/ExplorerTypes.h"

#include "model/Hasher.h"
#include "scan/tree/ScanTree.h"

namespace brackwyn {

NavigationLocation::NavigationLocation(ScanTarget target, std::string_view path)
    : target_(std::move(target)), path_(ScanTree::normalizePath(path))
{
}

std::size_t NavigationLocation::hashValue() const
{
    Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(std::hash<ScanTarget>{}(target_)));
    hasher.combine(std::string_view(path_));
    return hasher.finalize();
}

ScanLocation scanLocationForTarget(const ScanTarget& target, std::string_view path, std::string_view home)
{
    const std::string normalisedHome = ScanTree::normalizePath(home);
    if (target.kind() == ScanTarget::Kind::thisMac)
        return ScanTree::normalizePath(path) == normalisedHome ? ScanLocation::home() : ScanLocation::thisMac();
    std::string own = ScanTree::normalizePath(target.path());
    if (own == normalisedHome) return ScanLocation::home();
    return ScanLocation::folder(std::move(own));
}

bool isPathWithin(std::string_view path, std::string_view root)
{
    // The general test below looks for a slash right after the root, which for "/" would refuse
    // "/home", where index 1 holds 'h'.
    if (root == "/") return path.starts_with('/');
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

DiskNode emptyFolderNode(std::string_view path, std::string_view name, StorageCategory category, Date now)
{
    DiskNode node(path, name, path);
    node.setSize(0)
        .setSizeIsKnown(true)
        .setCategory(category)
        .setIsDirectory(true)
        .setModifiedDate(now)
        .setAccessedDate(now)
        .setChildren(DiskNode::Children{});
    return node;
}

std::optional<DiskNode> nodeAtPath(const DiskNode& root, std::string_view path)
{
    const DiskNode* node = &root;
    while (true) {
        if (node->path() == path) return *node;
        const DiskNode::Children* children = node->children();
        if (!children) return std::nullopt;
        const DiskNode* next = nullptr;
        for (const DiskNode& child : *children) {
            const std::string_view p = child.path();
            if (p == path) return child;
            // For "/a/bc/d" a child "/a/b" does not lead there, since index 4 holds 'c', while
            // "/a/bc" does. A child path that itself ends in a slash needs no further separator.
            const bool leads = !p.empty() && path.size() > p.size() && path.starts_with(p) &&
                               (p.back() == '/' || path[p.size()] == '/');
            if (leads) {
                next = &child;
                // The first leading child is followed without turning back, which relies on
                // sibling paths not overlapping.
                break;
            }
        }
        if (!next) return std::nullopt;
        node = next;
    }
}

}  // namespace brackwyn
