#pragma once

// What the saver child (a program whose savers restore the saved map and
// then save maps in a loop, as the application does, until they are
// killed) and the tests that kill them share: the two maps saved in turn,
// how a map is recognised after a restore, and the lines reported.
//
// The program forks one saver per command (see SaverChild.cpp). Each
// writes one line per event to descriptor 3, each with a single write(2),
// so that the lines in the pipe after a SIGKILL are exactly what the saver
// did before it died:
//   saver <pid>                     a saver started
//   phase restore                   the launch restore starts (when told to
//                                   restore)
//   phase read                      the restore starts reading the whole tree
//   restored loaded|interrupted <generation> <nodes> <fingerprint>
//   restored rescan <sentence>      the restore found no usable map
//   restored clean|first            nothing saved (a first scan was running)
//   saving <generation> <nodes> <fingerprint>
//                                   a save starts: volume and running rows
//   phase write                     the running row is in; the writer runs
//   phase flushed                   the temporary file is complete and
//                                   flushed; its rename is next
//   phase renamed                   the rename is done (the folder's flush
//                                   is next)
//   phase rows                      the writer returned; the finishing
//                                   rows are next
//   phase history                   the history row is next
//   saved <generation>              the save returned
//   failed <sentence>               the save returned an error
//   paused <point>                  the saver stopped at a chosen point and
//                                   waits to be killed
// and the program itself, once the saver is gone:
//   ended signal <n>|exit <n>
// Points a saver can be told to stop at: read, write, flushed, renamed,
// rows, history (each right after its line above is written).

#include "ScanFactsSupport.h"

#include "persistence/PersistenceCoordinator.h"
#include "scan/tree/ScanTree.h"

#include <QUuid>

#include <cstdint>
#include <string>
#include <vector>

namespace brackwyn::testing::saver {

constexpr int reportDescriptor = 3;
constexpr const char* rootPath = "/srv/kill-test";

inline const QUuid& volumeUUID()
{
    static const QUuid uuid("{5a7e0c11-0000-4000-8000-0000000000aa}");
    return uuid;
}

inline const QUuid& historyUUID()
{
    static const QUuid uuid("{5a7e0c11-0000-4000-8000-0000000000bb}");
    return uuid;
}

// About 20,000 nodes: 20 folders of 10 folders of 99 files. The two
// variants differ in every file size and by one file, so neither can pass
// for the other.
inline ScanTree buildTree(int variant)
{
    constexpr int top = 20, middle = 10, files = 99;
    ScanTree tree(top * middle * (files + 1) + top + 2);
    std::vector<DirectorySubdirItem> topFolders;
    for (int i = 0; i < top; ++i) {
        DirectorySubdirItem d;
        d.name = "area-" + std::to_string(i);
        d.modifiedTime = 1'600'000'000 + static_cast<std::uint32_t>(i);
        d.fileID = 1000 + static_cast<std::uint64_t>(i);
        topFolders.push_back(std::move(d));
    }
    std::vector<DirectoryFileItem> rootFiles;
    if (variant == 1) {
        DirectoryFileItem extra;
        extra.name = "only-in-the-second-map.bin";
        extra.allocatedSize = 4096;
        extra.fileID = 7;
        rootFiles.push_back(std::move(extra));
    }
    std::uint64_t fileID = 100'000;
    const auto areas = tree.appendChildren(rootFiles, topFolders, rootID, 0);
    for (std::size_t a = 0; a < areas.size(); ++a) {
        std::vector<DirectorySubdirItem> subfolders;
        for (int m = 0; m < middle; ++m) {
            DirectorySubdirItem d;
            d.name = "part-" + std::to_string(m);
            d.modifiedTime = 1'600'100'000 + static_cast<std::uint32_t>(m);
            d.fileID = ++fileID;
            subfolders.push_back(std::move(d));
        }
        for (const NodeID part : tree.appendChildren({}, subfolders, areas[a], 0)) {
            std::vector<DirectoryFileItem> items;
            for (int f = 0; f < files; ++f) {
                DirectoryFileItem item;
                item.name = "file-" + std::to_string(f) + ".dat";
                item.allocatedSize = 4096 * (1 + f % 17) + 512 * variant;
                item.modifiedTime = 1'650'000'000 + static_cast<std::uint32_t>(f * 60 + variant);
                item.accessedTime = item.modifiedTime + 30;
                item.fileID = ++fileID;
                items.push_back(std::move(item));
            }
            tree.appendChildren(items, {}, part, 0);
        }
    }
    tree.recomputeTotals();
    return tree;
}

// A map as the tests recognise it: its node count and a hash of every node
// in pre-order (depth, type, name bytes, size, dates), which does not depend
// on how the nodes are numbered.
struct Identity {
    std::int64_t nodes = 0;
    std::uint64_t fingerprint = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

inline Identity identify(const ScanTree& tree)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    const auto mix = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ull;
        }
    };
    std::int64_t nodes = 0;
    if (tree.isEmpty()) return {};
    std::vector<std::pair<NodeID, std::uint32_t>> stack{{rootID, 0}};
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        ++nodes;
        const std::string name = tree.name(id).value_or("");
        const std::uint8_t type = tree.type(id);
        const std::int64_t size = tree.rawSize(id);
        const std::uint32_t modified = tree.modified(id);
        const std::uint32_t accessed = tree.accessed(id);
        const auto length = static_cast<std::uint32_t>(name.size());
        mix(&depth, sizeof depth);
        mix(&type, sizeof type);
        mix(&length, sizeof length);
        mix(name.data(), name.size());
        mix(&size, sizeof size);
        mix(&modified, sizeof modified);
        mix(&accessed, sizeof accessed);
        const auto children = tree.childIDs(id);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
    }
    return {nodes, hash};
}

}  // namespace brackwyn::testing::saver
