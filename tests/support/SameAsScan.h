#pragma once

// Whether a map says what a fresh scan of its folder says: every item below
// the root by its path, with its type, each file's bytes and date, and each
// folder's unreadable marks, bytes, files and date (so the folder that
// counts a hard-linked file is the scan's, and age rules judge the date the
// scan reads); the root's bytes and files; and every folder's figures those
// its own tree adds up to. Compared through one 64-bit fingerprint per item,
// sorted, so that a map of millions of items costs a few tens of megabytes;
// the first item that differs is named. Serves the tests and the benchmark
// drivers that keep a map live while its folder changes.

#include "model/Hasher.h"
#include "scan/tree/ScanStore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brackwyn::testing {

namespace sameAsScan {

// (fingerprint of path, fingerprint of path and what is seen of the item)
using Prints = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Calls `visit(node, path, stop)` for every live item below the root, with
// its path from the root ("/a/b"); the walk goes below the items it
// answers true for (folders), and ends once `visit` sets `stop`.
template <class Visit>
void forEachItem(const ScanTree& tree, Visit&& visit)
{
    std::vector<std::pair<NodeID, std::string>> stack{{rootID, ""}};
    std::string scratch;
    bool stop = false;
    while (!stack.empty() && !stop) {
        auto [node, path] = std::move(stack.back());
        stack.pop_back();
        for (NodeID c = tree.firstChild(node); c != noneID && !stop; c = tree.nextSibling(c)) {
            if (!tree.isLive(c)) continue;
            std::string sub = path + "/" + std::string(tree.nameView(c, scratch));
            if (visit(c, sub, stop)) stack.emplace_back(c, std::move(sub));
        }
    }
}

inline std::uint64_t printOfPath(const std::string& path)
{
    Hasher where;
    where.combine(path);
    return static_cast<std::uint64_t>(where.finalize());
}

inline bool holdsItems(std::uint8_t type) { return type != ScanNodeType::file && type != ScanNodeType::snapshot; }

// A folder's marks of a read that failed: whether it could not be read, and
// whether that was a refusal.
inline std::uint8_t unreadableMarks(ScanNodeFlags flags)
{
    return static_cast<std::uint8_t>(flags.rawValue & (ScanNodeFlags::accessDenied | ScanNodeFlags::readError));
}

inline Prints fingerprints(const ScanTree& tree)
{
    Prints out;
    out.reserve(static_cast<std::size_t>(tree.liveCount()));
    forEachItem(tree, [&](NodeID c, const std::string& sub, bool&) {
        Hasher seen;
        seen.combine(sub);
        seen.combine(static_cast<std::uint64_t>(tree.type(c)));
        if (tree.type(c) == ScanNodeType::file) {
            const auto link = tree.hardLink(c);
            seen.combine(link ? link->allocatedSize : tree.rawSize(c));
            seen.combine(static_cast<std::uint64_t>(tree.modified(c)));
        } else if (tree.type(c) == ScanNodeType::snapshot) {
            seen.combine(tree.rawSize(c));
        } else {
            seen.combine(static_cast<std::uint64_t>(unreadableMarks(tree.flags(c))));
            seen.combine(tree.total(c));
            seen.combine(static_cast<std::uint64_t>(tree.fileCount(c)));
            seen.combine(static_cast<std::uint64_t>(tree.modified(c)));
        }
        out.emplace_back(printOfPath(sub), static_cast<std::uint64_t>(seen.finalize()));
        return holdsItems(tree.type(c));
    });
    std::sort(out.begin(), out.end());
    return out;
}

// The path of the item whose path has the fingerprint `print`.
inline std::string pathWithPrint(const ScanTree& tree, std::uint64_t print)
{
    std::string found = "?";
    forEachItem(tree, [&](NodeID c, const std::string& sub, bool& stop) {
        if (printOfPath(sub) == print) {
            found = sub;
            stop = true;
        }
        return holdsItems(tree.type(c));
    });
    return found;
}

// The first live node whose total or file count is not what its tree adds
// up to, or noneID.
inline NodeID firstWrongTotal(const ScanTree& tree)
{
    ScanTree whole = tree;
    whole.recomputeTotals();
    for (NodeID id = 0; id < tree.nodeCount(); ++id)
        if (tree.isLive(id) && (tree.total(id) != whole.total(id) || tree.fileCount(id) != whole.fileCount(id)))
            return id;
    return noneID;
}

}  // namespace sameAsScan

// Empty when `map` says what `fresh`, a scan of the same folder, says;
// otherwise where they part, a line each.
inline std::string differenceFromScan(const ScanStore& map, const ScanStore& fresh)
{
    const std::string root = map.rootPath();
    std::string difference;
    if (map.rootTotalBytes() != fresh.rootTotalBytes() || map.rootFileCount() != fresh.rootFileCount()) {
        difference += "map " + std::to_string(map.rootTotalBytes()) + " bytes " + std::to_string(map.rootFileCount()) +
                      " files, scan " + std::to_string(fresh.rootTotalBytes()) + " bytes " +
                      std::to_string(fresh.rootFileCount()) + " files\n";
    }
    const NodeID wrong = map.inspectTree([](const ScanTree& t) { return sameAsScan::firstWrongTotal(t); });
    if (wrong != noneID) {
        difference += "the map's figures of " +
                      map.inspectTree([&](const ScanTree& t) { return t.path(wrong, root).value_or("?"); }) +
                      " are not what its items add up to\n";
    }
    const sameAsScan::Prints inMap = map.inspectTree([](const ScanTree& t) { return sameAsScan::fingerprints(t); });
    const sameAsScan::Prints inScan = fresh.inspectTree([](const ScanTree& t) { return sameAsScan::fingerprints(t); });
    if (inMap != inScan) {
        const auto [m, s] = std::mismatch(inMap.begin(), inMap.end(), inScan.begin(), inScan.end());
        const bool fromMap = m != inMap.end() && (s == inScan.end() || m->first <= s->first);
        const std::uint64_t print = fromMap ? m->first : s->first;
        const auto named = [print](const ScanTree& t) { return sameAsScan::pathWithPrint(t, print); };
        const std::string where = fromMap ? map.inspectTree(named) : fresh.inspectTree(named);
        difference += "map " + std::to_string(inMap.size()) + " items, scan " + std::to_string(inScan.size()) +
                      "; the first that differs: " + where + (fromMap ? " (as the map has it)\n" : " (as the scan has it)\n");
    }
    return difference;
}

}  // namespace brackwyn::testing
