#include "rules/TreeBox.h"

#include "platform/PathText.h"
#include "rules/TextFold.h"

namespace brackwyn {

TreeBox::TreeBox(const ScanTree& tree, std::string rootPath) : tree_(tree), rootPath_(std::move(rootPath)) {}

void TreeBox::lowerName(NodeID id, std::string& out) const
{
    std::string scratch;
    lowercaseInto(out, tree_.nameView(id, scratch));
}

std::string TreeBox::ancestorName(NodeID id) const
{
    if (id < 0) return {};
    if (id == rootID) {
        if (rootPath_ == "/") return {};
        return lowercased(platform::PathText::lastPathComponent(rootPath_));
    }
    std::string out;
    lowerName(id, out);
    return out;
}

std::unordered_set<std::string> TreeBox::childNames(NodeID id) const
{
    std::unordered_set<std::string> names;
    anyChildName(id, [&](std::string_view name) {
        names.emplace(name);
        return false;
    });
    return names;
}

std::string TreeBox::path(NodeID id)
{
    if (!isLive(id)) return {};
    if (id == rootID) return rootPath_.empty() ? std::string("/") : rootPath_;
    if (const auto it = folderPaths_.find(id); it != folderPaths_.end()) return it->second;

    std::string base;
    if (rootPath_ == "/") {
        // The names below start the path themselves.
    } else if (!rootPath_.empty() && rootPath_.back() == '/') {
        base.assign(rootPath_, 0, rootPath_.size() - 1);
    } else {
        base = rootPath_;
    }

    // Climb to the first cached or removed ancestor; the root is never part
    // of the chain. A corrupted parent column cannot make this loop: at most
    // as many steps as the tree has nodes.
    chain_.clear();
    const std::int64_t n = tree_.nodeCount();
    std::int64_t steps = 0;
    for (NodeID cur = id; cur >= 0 && cur < n && steps <= n; ++steps) {
        if (tree_.type(cur) == ScanNodeType::removed) break;
        if (const auto it = folderPaths_.find(cur); it != folderPaths_.end()) {
            base = it->second;
            break;
        }
        chain_.push_back(cur);
        const NodeID up = tree_.parent(cur);
        if (up < 1 || up >= n) break;
        cur = up;
    }

    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        const std::string_view name = tree_.nameView(*it, scratch_);
        if (!name.empty()) {
            // A bare "/" (left by an empty name at the top) takes the name
            // directly, so an empty-named node never adds a separator.
            if (base != "/") base.push_back('/');
            base.append(name);
        } else if (base.empty()) {
            base = "/";
        }
        if (tree_.isFolder(*it)) folderPaths_.emplace(*it, base);
    }
    return base;
}

}  // namespace brackwyn
