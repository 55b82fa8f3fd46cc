// Writes the seed corpus of the tree file fuzzer: valid files of a few
// shapes, and the first 1312 bytes of one (header and table alone). Each
// seed starts with the fuzzer's mode byte (1: checksums are recomputed).
// Usage: tree_file_seeds <folder>

#include "persistence/TreeFileWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// The defaults describe a file with a single name. Passing the same id with a link count of 2, as
// main does for "a" and "b", describes two names of one hard-linked file. The fixed times keep
// these entries the same from run to run.
DirectoryFileItem file(std::string name, std::int64_t size, std::uint32_t links = 1, std::uint64_t id = 0)
{
    DirectoryFileItem f;
    f.name = std::move(name);
    f.allocatedSize = size;
    f.modifiedTime = 1'600'000'000;
    f.accessedTime = 1'600'000'500;
    f.linkCount = links;
    f.fileID = id;
    return f;
}

DirectorySubdirItem folder(std::string name, std::uint64_t id, bool mount = false)
{
    DirectorySubdirItem d;
    d.name = std::move(name);
    d.modifiedTime = 1'500'000'000;
    d.fileID = id;
    d.isMountPoint = mount;
    return d;
}

// The writer leaves its result under a fixed name in scanDir, and the seed is a copy of it behind
// the mode byte. Removing the original counts as part of success: a leftover would also keep
// main's final rmdir from working, since that needs an empty folder.
bool save(const ScanTree& tree, const std::string& scanDir, const std::string& out, std::vector<QUuid> volumes)
{
    const TreeFileWriter writer(TreeFileWriter::Hooks{[](int) { return 0; }, {}, nullptr});
    // The ids are random, so two runs give seeds of the same shape but not the same bytes.
    const auto r = writer.write(tree, true, "/home/seed", scanDir, 3, QUuid::createUuid(), QUuid::createUuid(), 77,
                                1000, "6.1.0-seed", volumes);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().description().c_str());
        return false;
    }
    const std::string written = scanDir + "/current.tree";
    std::ifstream in(written, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(out, std::ios::binary) << '\x01' << bytes;
    return ::unlink(written.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const std::string scanDir = outDir + "/.scan";
    ::mkdir(outDir.c_str(), 0755);
    ::mkdir(scanDir.c_str(), 0700);

    bool ok = save(ScanTree(), scanDir, outDir + "/root-only.tree", {});

    ScanTree sample;
    // The result is indexed by the folders in the order given: top[0] is docs and top[1] is src.
    const auto top = sample.appendChildren({file("readme.txt", 4096), file("x", 512)},
                                           {folder("docs", 11), folder("src", 12), folder("mnt", 13, true)}, rootID, 0);
    // A lone 0xE9 byte is not valid UTF-8, so this seed carries a name that cannot be decoded as
    // such.
    const auto docs = sample.appendChildren({file(std::string("caf\xe9"), 8192), file("a", 100, 2, 70)},
                                            {folder("denied", 14)}, top[0], 0);
    sample.insertFlags(docs[0], ScanNodeFlags::accessDenied);
    sample.appendChildren({file("b", 100, 2, 70), file("main.cpp", 2048)}, {}, top[1], 1);
    // The folder is added and taken out again so that the saved tree has been through a removal;
    // the totals are recomputed before it is written.
    const auto gone = sample.appendChildren({file("gone.bin", 1 << 20)}, {folder("gone", 15)}, top[1], 1);
    sample.removeSubtree(gone[0]);
    sample.recomputeTotals();
    ok = ok && save(sample, scanDir, outDir + "/sample.tree", {QUuid::createUuid(), QUuid::createUuid()});

    // The further folder and leaf types the format accepts.
    ScanTreeColumns c;
    // Each index is one node, and each name spells the type number of its node. The root holds
    // "five" and "one"; "five" holds "two" and "four".
    c.type = {0, 5, 2, 4, 1};
    c.flags = {0, 0x10, 0, 0, 0x40};
    c.kind = {0, 0, 0, 0, 3};
    c.rawSize = {0, 0, 7, 9, -5};
    c.parent = {-1, 0, 1, 1, 0};
    c.firstChild = {1, 2, -1, -1, -1};
    c.nextSibling = {-1, 4, 3, -1, -1};
    c.modified = {0, 1, 2, 3, 4};
    c.accessed = {0, 5, 6, 7, 8};
    c.nameBytes = {'f', 'i', 'v', 'e', 't', 'w', 'o', 'f', 'o', 'u', 'r', 'o', 'n', 'e'};
    // Six offsets bound five names: node 2 spans bytes 4 to 7, "two", and the root's name is
    // empty.
    c.nameOffset = {0, 0, 4, 7, 11, 14};
    c.directoryFileIDs = {{1, {0, 5}}};
    c.hardLinks = {{4, {0, 9, 4096}}};
    ok = ok && save(ScanTree(std::move(c)), scanDir, outDir + "/other-types.tree", {});

    // Header and table only: reaches the length and table checks.
    std::ifstream in(outDir + "/sample.tree", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // 1313 is the mode byte plus the 1312 bytes of header and table.
    std::ofstream(outDir + "/header-and-table.bin", std::ios::binary).write(bytes.data(), 1313);

    ::rmdir(scanDir.c_str());
    return ok ? 0 : 1;
}
