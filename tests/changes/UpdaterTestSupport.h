#pragma once

// Real trees for the change-tracking tests: scanned by the scan engine's
// traversal, then compared by what a person sees of them (every path with
// its type, and each file's size and date).

#include "platform/ChangeHistory.h"
#include "scan/engine/TraversalScanner.h"
#include "scan/tree/ScanStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace brackwyn::testing {

inline std::shared_ptr<ScanStore> scanFolder(const std::string& root,
                                             std::optional<TraversalScanner::PassOptions> options = std::nullopt)
{
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    scanner.overrideWorkerCount(2);
    auto store = std::make_shared<ScanStore>(ScanTree(1024), platform::ChangeHistory::currentEventID(), root, false);
    const auto result = scanner.scan(root, store, options.value_or(TraversalScanner::PassOptions{}));
    EXPECT_TRUE(result.has_value());
    store->markComplete();
    return store;
}

struct Seen {
    std::uint8_t type = 0;
    std::int64_t size = 0;  // files and snapshots only: the bytes they hold, counted or not
    std::uint32_t modified = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{type " << int(s.type) << ", size " << s.size << ", modified " << s.modified << "}";
}

// Every live node below the root by its path relative to the root.
inline std::map<std::string, Seen> contents(const ScanStore& store)
{
    return store.inspectTree([](const ScanTree& tree) {
        std::map<std::string, Seen> out;
        std::vector<std::pair<NodeID, std::string>> stack{{rootID, ""}};
        while (!stack.empty()) {
            auto [node, path] = stack.back();
            stack.pop_back();
            for (const NodeID c : tree.childIDs(node)) {
                const std::string sub = path + "/" + tree.name(c).value_or("?");
                Seen seen{tree.type(c), 0, 0};
                if (tree.type(c) == ScanNodeType::file) {
                    const auto link = tree.hardLink(c);
                    seen.size = link ? link->allocatedSize : tree.rawSize(c);
                    seen.modified = tree.modified(c);
                } else if (tree.type(c) == ScanNodeType::snapshot) {
                    seen.size = tree.rawSize(c);
                } else {
                    stack.emplace_back(c, sub);
                }
                out.emplace(sub, seen);
            }
        }
        return out;
    });
}

// Every total, file count and use time is what recomputing the whole tree
// gives.
inline void expectTotalsWhole(const ScanStore& store)
{
    store.inspectTree([](const ScanTree& tree) {
        ScanTree full = tree;
        full.recomputeTotals();
        std::int64_t wrong = 0;
        NodeID first = noneID;
        for (NodeID id = 0; id < tree.nodeCount(); ++id) {
            if (!tree.isLive(id)) continue;
            if (tree.total(id) == full.total(id) && tree.fileCount(id) == full.fileCount(id) &&
                tree.lastUse(id) == full.lastUse(id))
                continue;
            if (wrong++ == 0) first = id;
        }
        EXPECT_EQ(wrong, 0) << "first at " << tree.path(first, "").value_or("?");
    });
}

// What the map says and what a fresh scan says agree.
inline void expectSameAsFreshScan(const ScanStore& updated, const std::string& root)
{
    expectTotalsWhole(updated);
    const auto fresh = scanFolder(root);
    EXPECT_EQ(contents(updated), contents(*fresh));
    EXPECT_EQ(updated.rootTotalBytes(), fresh->rootTotalBytes());
    EXPECT_EQ(updated.rootFileCount(), fresh->rootFileCount());
    // The store's own root figure follows its tree.
    const auto total = updated.inspectTree([](const ScanTree& t) { return t.total(rootID); });
    EXPECT_EQ(total, updated.rootTotalBytes());
}

// What the map says of every item, folders included, and of its links:
// the bytes and files it counts, whether it holds a hard-link record and
// whether it is a further link counted at another.
struct Counted {
    std::uint8_t type = 0;
    std::int64_t total = 0;
    std::uint32_t files = 0;
    bool linked = false;
    bool elsewhere = false;
    friend bool operator==(const Counted&, const Counted&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Counted& c)
{
    return out << "{type " << int(c.type) << ", total " << c.total << ", files " << c.files
               << (c.linked ? ", linked" : "") << (c.elsewhere ? ", counted elsewhere" : "") << "}";
}

// Every live node by its path relative to the root ("/" the root).
inline std::map<std::string, Counted> counted(const ScanStore& store)
{
    return store.inspectTree([](const ScanTree& tree) {
        std::map<std::string, Counted> out;
        std::vector<std::pair<NodeID, std::string>> stack{{rootID, ""}};
        while (!stack.empty()) {
            auto [node, path] = stack.back();
            stack.pop_back();
            out[path.empty() ? "/" : path] = {tree.type(node), tree.total(node), tree.fileCount(node),
                                              tree.hardLink(node).has_value(),
                                              tree.flags(node).contains(ScanNodeFlags::hardLinkDuplicate)};
            for (const NodeID c : tree.childIDs(node)) stack.emplace_back(c, path + "/" + tree.name(c).value_or("?"));
        }
        return out;
    });
}

// expectSameAsFreshScan, and every folder's figures and every link's
// marks as the scan has them too.
inline void expectCountedAsFreshScan(const ScanStore& updated, const std::string& root)
{
    expectSameAsFreshScan(updated, root);
    EXPECT_EQ(counted(updated), counted(*scanFolder(root)));
}

inline constexpr std::int64_t MiB = 1'048'576;

// Writes `bytes` more (whole MiB) at the end of a file, made when missing,
// in place: once the file exists, its folder keeps its entries and so its
// change time.
inline void appendBytes(const std::string& path, std::int64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string chunk(MiB, 'v');
    for (std::int64_t written = 0; written < bytes; written += MiB)
        ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    ::close(fd);
}

inline std::int64_t allocated(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace brackwyn::testing
