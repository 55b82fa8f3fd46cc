/*
 * Turns a flat list of relative paths into a scan tree and reads facts back out of it for the rule
 * tests. The constructor first groups the items into one listing per folder, then walks the
 * folders breadth first from the root and appends each listing under the node its folder received.
 * Totals are recomputed last, because infoOf takes folder sizes from them. Lookups use the same
 * root path that the tree was set up with.
 */
#include "RulesTestSupport.h"

#include "rules/FoldedNameHash.h"
#include "rules/TextFold.h"

#include <gtest/gtest.h>

#include <map>
#include <queue>

namespace brackwyn::testing {

namespace {

// directoryPaths runs parallel to directories: entry i is the full relative path of subfolder i,
// which leads from a new node back to its own listing.
struct Listing {
    std::vector<DirectoryFileItem> files;
    std::vector<DirectorySubdirItem> directories;
    std::vector<std::string> directoryPaths;
};

}  // namespace

FixtureTree::FixtureTree(std::string rootPath, const std::vector<Item>& items) : rootPath_(std::move(rootPath))
{
    std::map<std::string, Listing> listings;  // folder relative path ("" root) -> listing
    std::map<std::string, bool> knownFolders{{"", true}};
    std::uint64_t nextFileID = 1;

    // A lambda cannot name itself, so it gets itself as self. For a new "a/b/c" it files "a" under
    // "", then "b" under "a", then "c" under "a/b"; the "" entry in knownFolders ends the climb.
    auto ensureFolder = [&](const std::string& folder, std::uint32_t modified, auto& self) -> void {
        // The first mention of a folder fixes its time: a folder item listed after one of its
        // files keeps the 100 days given to implied parents.
        if (knownFolders.contains(folder)) return;
        knownFolders[folder] = true;
        const std::size_t slash = folder.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : folder.substr(0, slash);
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        self(parent, modified, self);
        DirectorySubdirItem dir;
        dir.name = name;
        dir.modifiedTime = modified;
        dir.fileID = nextFileID++;
        listings[parent].directories.push_back(dir);
        listings[parent].directoryPaths.push_back(folder);
    };

    for (const Item& item : items) {
        if (item.path.ends_with('/')) {
            ensureFolder(item.path.substr(0, item.path.size() - 1), item.modified, ensureFolder);
            continue;
        }
        const std::size_t slash = item.path.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : item.path.substr(0, slash);
        ensureFolder(parent, daysAgo(100), ensureFolder);
        DirectoryFileItem file;
        file.name = slash == std::string::npos ? item.path : item.path.substr(slash + 1);
        file.allocatedSize = item.size;
        file.modifiedTime = item.modified;
        file.fileID = nextFileID++;
        listings[parent].files.push_back(file);
    }

    std::queue<std::pair<std::string, NodeID>> pending;
    pending.emplace("", rootID);
    while (!pending.empty()) {
        const auto [folder, id] = pending.front();
        pending.pop();
        const Listing& listing = listings[folder];
        const std::vector<NodeID> sub = tree_.appendChildren(listing.files, listing.directories, id, 0);
        EXPECT_EQ(sub.size(), listing.directoryPaths.size());
        // EXPECT_EQ does not stop the constructor, so the loop is bounded by both sizes.
        for (std::size_t i = 0; i < sub.size() && i < listing.directoryPaths.size(); ++i)
            pending.emplace(listing.directoryPaths[i], sub[i]);
    }
    tree_.recomputeTotals();
}

NodeID FixtureTree::id(std::string_view relativePath) const
{
    std::string path(relativePath);
    while (path.ends_with('/')) path.pop_back();
    const std::optional<NodeID> found = tree_.nodeID(path, rootPath_);
    EXPECT_TRUE(found.has_value()) << "no node " << path;
    // The failed expectation lets the test run on, so the caller then gets noneID.
    return found.value_or(noneID);
}

std::string FixtureTree::absolute(std::string_view relativePath) const
{
    std::string path(relativePath);
    while (path.ends_with('/')) path.pop_back();
    // A root of "/" already ends in the separator; joining as below would give "//Users".
    if (rootPath_ == "/") return "/" + path;
    return rootPath_ + "/" + path;
}

HighlightNodeInfo infoOf(const ScanTree& tree, NodeID id)
{
    HighlightNodeInfo info;
    std::string scratch;
    // The name is lowercased before the extension is cut from it, so ext is lowercase too.
    info.name = lowercased(tree.nameView(id, scratch));
    info.ext = std::string(nameExtension(info.name));
    info.isDirectory = tree.isFolder(id);
    info.size = info.isDirectory ? tree.total(id) : tree.rawSize(id);
    info.modified = tree.modified(id);
    info.kind = tree.kind(id);
    return info;
}

}  // namespace brackwyn::testing
