#pragma once

// Shared helpers of the tree file tests: trees to save (a real folder walked
// into a tree, and a synthetic one with every kind of record), raw byte
// access to a written file, and patching of single fields with their
// checksums kept right, so that a test reaches the check it aims at.

#include "persistence/TreeFileFormat.h"
#include "scan/tree/ScanTree.h"
#include "support/TempDir.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::testing {

// The volume the tree files of these tests were scanned from.
inline const QUuid kVolume = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using brackwyn::testing::exists;

template <class T>
T getLE(const std::string& bytes, std::size_t at)
{
    T v{};
    std::memcpy(&v, bytes.data() + at, sizeof(T));
    return v;
}

template <class T>
void putLE(std::string& bytes, std::size_t at, T v)
{
    std::memcpy(bytes.data() + at, &v, sizeof(T));
}

inline std::uint32_t zlibCRC(const char* data, std::size_t n)
{
    return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

// Stores a fresh header CRC after a header field was changed on purpose.
inline void resealHeader(std::string& bytes)
{
    putLE<std::uint32_t>(bytes, 16, 0);
    putLE<std::uint32_t>(bytes, 16, zlibCRC(bytes.data(), 512));
}

inline std::size_t entryOffset(std::size_t tableIndex) { return 512 + 40 * tableIndex; }

// The table index of a section's entry (the writer puts them in kind order).
inline std::size_t indexOf(TreeSectionKind kind) { return TreeSectionKinds::rawValue(kind) - 1; }

inline TreeSectionEntry entryAt(const std::string& bytes, std::size_t tableIndex)
{
    auto e = TreeSectionEntry::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()) + entryOffset(tableIndex), 40));
    EXPECT_TRUE(e.has_value());
    return e.value_or(TreeSectionEntry{});
}

inline TreeSectionEntry entryOf(const std::string& bytes, TreeSectionKind kind) { return entryAt(bytes, indexOf(kind)); }

// Changes element `index` of a section and stores the section's new CRC, so
// that the file passes every check up to the structural ones.
template <class T>
void patchElement(std::string& bytes, TreeSectionKind kind, std::size_t index, T value)
{
    const TreeSectionEntry e = entryOf(bytes, kind);
    ASSERT_EQ(sizeof(T), e.elementSize);
    ASSERT_LT(index, e.count);
    putLE<T>(bytes, e.offset + index * sizeof(T), value);
    putLE<std::uint32_t>(bytes, entryOffset(indexOf(kind)) + 32,
                         zlibCRC(bytes.data() + e.offset, e.storedLength));
}

template <class T>
T elementOf(const std::string& bytes, TreeSectionKind kind, std::size_t index)
{
    const TreeSectionEntry e = entryOf(bytes, kind);
    return getLE<T>(bytes, e.offset + index * sizeof(T));
}

// Walks a real folder into a tree the way a scan does: one listing per
// folder, appended with the tree's own append.
inline ScanTree scanFolder(const std::string& root)
{
    ScanTree tree;
    struct Work {
        NodeID id;
        std::string path;
    };
    std::vector<Work> work{{rootID, root}};
    while (!work.empty()) {
        Work w = std::move(work.back());
        work.pop_back();
        const int fd = ::open(w.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            continue;
        }
        std::vector<DirectoryFileItem> files;
        std::vector<DirectorySubdirItem> folders;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                DirectorySubdirItem d;
                d.name = name;
                d.modifiedTime = static_cast<std::uint32_t>(st.st_mtime);
                d.accessedTime = static_cast<std::uint32_t>(st.st_atime);
                d.fileID = st.st_ino;
                folders.push_back(std::move(d));
            } else {
                DirectoryFileItem f;
                f.name = name;
                f.allocatedSize = static_cast<std::int64_t>(st.st_blocks) * 512;
                f.modifiedTime = static_cast<std::uint32_t>(st.st_mtime);
                f.accessedTime = static_cast<std::uint32_t>(st.st_atime);
                f.linkCount = static_cast<std::uint32_t>(st.st_nlink);
                f.fileID = st.st_ino;
                files.push_back(std::move(f));
            }
        }
        ::closedir(dir);
        for (const NodeID child : tree.appendChildren(files, folders, w.id, 0))
            work.push_back({child, w.path + "/" + tree.name(child).value_or("")});
    }
    tree.recomputeTotals();
    return tree;
}

inline DirectoryFileItem fileItem(std::string name, std::int64_t size, std::uint32_t modified = 1'600'000'000,
                                  std::uint32_t linkCount = 1, std::uint64_t fileID = 0)
{
    DirectoryFileItem f;
    f.name = std::move(name);
    f.allocatedSize = size;
    f.modifiedTime = modified;
    f.accessedTime = modified + 10;
    f.linkCount = linkCount;
    f.fileID = fileID;
    return f;
}

inline DirectorySubdirItem folderItem(std::string name, std::uint64_t fileID, bool mountPoint = false)
{
    DirectorySubdirItem d;
    d.name = std::move(name);
    d.modifiedTime = 1'500'000'000;
    d.accessedTime = 1'500'000'100;
    d.fileID = fileID;
    d.isMountPoint = mountPoint;
    return d;
}

// A tree with folders, a mount point, hard links, a denied folder, a name
// that is not UTF-8, a one-byte name, a 255-byte name and a removed subtree
// that held folder and hard-link records of its own.
inline ScanTree sampleTree()
{
    ScanTree tree;
    const auto top = tree.appendChildren({fileItem("readme.txt", 4096), fileItem("x", 512)},
                                         {folderItem("docs", 101), folderItem("src", 102), folderItem("gone", 103),
                                          folderItem("mnt", 104, true)},
                                         rootID, 0);
    const NodeID docs = top[0];
    const NodeID src = top[1];
    const NodeID gone = top[2];
    tree.appendChildren({fileItem(std::string("caf\xe9.txt"), 8192), fileItem("linked-a", 16384, 1'600'000'000, 2, 77),
                         fileItem(std::string(255, 'n'), 1024)},
                        {folderItem("denied", 105)}, docs, 0);
    tree.appendChildren({fileItem("main.cpp", 2048), fileItem("linked-b", 16384, 1'600'000'000, 2, 77)}, {}, src, 0);
    const auto goneKids = tree.appendChildren({fileItem("old.bin", 1 << 20, 1'600'000'000, 3, 88)},
                                              {folderItem("deep", 106)}, gone, 0);
    tree.appendChildren({fileItem("buried", 100)}, {}, goneKids[0], 0);
    const auto denied = tree.nodeID("docs/denied", "/");
    if (denied) tree.insertFlags(*denied, ScanNodeFlags::accessDenied);
    tree.removeSubtree(gone);
    tree.recomputeTotals();
    return tree;
}

// Live nodes of a tree in pre-order, children in sibling order.
inline std::vector<NodeID> preorder(const ScanTree& tree)
{
    std::vector<NodeID> out;
    std::vector<NodeID> stack{rootID};
    while (!stack.empty()) {
        const NodeID id = stack.back();
        stack.pop_back();
        out.push_back(id);
        const auto kids = tree.childIDs(id);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

// The loaded tree holds exactly the live nodes of `original`, numbered 0...
// in pre-order, with every stored field, link and record equal.
inline void expectSameLiveStructure(const ScanTree& original, const ScanTree& loaded)
{
    const std::vector<NodeID> order = preorder(original);
    ASSERT_EQ(static_cast<std::int64_t>(order.size()), loaded.nodeCount());
    EXPECT_EQ(loaded.tombstoneCount(), 0);
    std::vector<NodeID> newID(static_cast<std::size_t>(original.nodeCount()), noneID);
    for (std::size_t j = 0; j < order.size(); ++j) newID[order[j]] = static_cast<NodeID>(j);
    for (std::size_t j = 0; j < order.size(); ++j) {
        const NodeID o = order[j];
        const auto n = static_cast<NodeID>(j);
        SCOPED_TRACE("node " + std::to_string(j));
        EXPECT_EQ(loaded.name(n), original.name(o));
        EXPECT_EQ(loaded.type(n), original.type(o));
        EXPECT_EQ(loaded.flags(n), original.flags(o));
        EXPECT_EQ(loaded.kind(n), original.kind(o));
        EXPECT_EQ(loaded.rawSize(n), original.rawSize(o));
        EXPECT_EQ(loaded.modified(n), original.modified(o));
        EXPECT_EQ(loaded.accessed(n), original.accessed(o));
        EXPECT_EQ(loaded.total(n), original.total(o));
        EXPECT_EQ(loaded.fileCount(n), original.fileCount(o));
        EXPECT_EQ(loaded.lastUse(n), original.lastUse(o));
        EXPECT_EQ(loaded.parent(n), o == rootID ? noneID : newID[original.parent(o)]);
        std::vector<NodeID> kids;
        for (const NodeID c : original.childIDs(o)) kids.push_back(newID[c]);
        EXPECT_EQ(loaded.childIDs(n), kids);
        EXPECT_EQ(loaded.directoryFileID(n), original.directoryFileID(o));
        EXPECT_EQ(loaded.hardLink(n), original.hardLink(o));
    }
    loaded.columns().hardLinks.forEach([&](NodeID, const HardLinkRecord& record) {
        EXPECT_TRUE(loaded.columns().hardLinkIndex.contains(record.key()));
    });
}

}  // namespace brackwyn::testing
