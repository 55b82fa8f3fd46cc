// Feeds arbitrary bytes to the tree file reader: whatever "current.tree"
// holds, reading it must end in a tree or a ReadError, never a crash, a hang,
// an out-of-bounds access or an allocation beyond what the file can hold.
//
// The first input byte picks a mode. With its low bit set, the rest of the
// input gets its header CRC and every in-range section CRC recomputed before
// it is read, so that mutations reach the structural checks behind the
// checksums instead of stopping at them.
//
// A file the reader accepts must be a tree the writer can save again and the
// reader load again with the same shape.
//
// Build with fuzz/build.sh (or BRACKWYN_FUZZ=ON under clang), then:
//   TMPDIR=/dev/shm fuzz-build/fuzz/tree_file_fuzz CORPUS_COPY fuzz/tree_file/corpus \
//       -max_len=400000 -malloc_limit_mb=256 -max_total_time=600
// Seeds: fuzz/tree_file/corpus, written by fuzz-build/fuzz/tree_file_seeds.

#include "persistence/TreeFileReader.h"
#include "persistence/TreeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace brackwyn;

void removeWorkDir();

std::string makeWorkDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tree-file-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    ::mkdir((tmpl + "/scan").c_str(), 0700);
    return tmpl;
}

// Never destroyed, so that the exit handler can still read it.
const std::string& workDir()
{
    static const std::string* dir = [] {
        auto* made = new std::string(makeWorkDir());
        std::atexit(removeWorkDir);
        return made;
    }();
    return *dir;
}

void removeWorkDir()
{
    const std::string& dir = workDir();
    ::unlink((dir + "/input.tree").c_str());
    ::unlink((dir + "/scan/current.tree").c_str());
    ::unlink((dir + "/scan/current.tree.tmp").c_str());
    ::rmdir((dir + "/scan").c_str());
    ::rmdir(dir.c_str());
}

template <class T>
T get(const std::vector<std::uint8_t>& b, std::size_t at)
{
    T v;
    std::memcpy(&v, b.data() + at, sizeof(T));
    return v;
}

void fixChecksums(std::vector<std::uint8_t>& b)
{
    namespace F = TreeFileFormat;
    if (b.size() >= F::minimumFileSize) {
        for (std::size_t i = 0; i < F::sectionCount; ++i) {
            const std::size_t e = F::sectionTableOffset + i * F::sectionEntrySize;
            const auto offset = get<std::uint64_t>(b, e + 16);
            const auto length = get<std::uint64_t>(b, e + 24);
            if (offset <= b.size() && length <= b.size() - offset) {
                const std::uint32_t crc = CRC32::checksum(b.data() + offset, length);
                std::memcpy(b.data() + e + 32, &crc, 4);
            }
        }
    }
    if (b.size() >= F::headerSize) {
        std::memset(b.data() + 16, 0, 4);
        const std::uint32_t crc = CRC32::checksum(b.data(), F::headerSize);
        std::memcpy(b.data() + 16, &crc, 4);
    }
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t r = ::write(fd, data + done, size - done);
        if (r <= 0) std::abort();
        done += static_cast<std::size_t>(r);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) fixChecksums(bytes);
    const std::string path = workDir() + "/input.tree";
    writeFile(path, bytes.data(), bytes.size());

    const auto header = TreeFileReader().readHeader(path);
    const auto loaded = TreeFileReader().read(path);
    if (loaded && !(header && *header == loaded->header)) std::abort();
    if (!loaded) {
        (void)loaded.error().description();
        return 0;
    }

    // Every node of an accepted tree hangs under the root by its parent
    // links and has a path.
    const ScanTree& tree = loaded->tree;
    if (tree.nodeCount() != loaded->header.nodeCount) std::abort();
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        if (id < 256 && !tree.path(id, "/")) std::abort();  // paths walk up: keep it linear
        if (id > 0 && !tree.inRange(tree.parent(id))) std::abort();
    }

    // Whatever loads must save and load again unchanged in shape.
    const TreeFileWriter writer(TreeFileWriter::Hooks{[](int) { return 0; }, {}, nullptr});
    const TreeFileHeader& h = loaded->header;
    const auto saved = writer.write(tree, true, "/", workDir() + "/scan", h.generation, h.volumeUUID,
                                    h.fseventsDatabaseUUID, h.lastFSEventID, h.fullScanDurationMs, h.osBuild, {});
    if (!saved) {
        std::fprintf(stderr, "accepted tree not saved again: %s\n", saved.error().description().c_str());
        std::abort();
    }
    const auto again = TreeFileReader().read(workDir() + "/scan/current.tree");
    if (!again) {
        std::fprintf(stderr, "saved tree not read again: %s\n", again.error().description().c_str());
        std::abort();
    }
    const ScanTree& t2 = again->tree;
    if (t2.nodeCount() != tree.nodeCount() || t2.total(rootID) != tree.total(rootID) ||
        t2.fileCount(rootID) != tree.fileCount(rootID) || t2.nameByteCount() != tree.nameByteCount() ||
        again->header.fileCount != h.fileCount || again->header.directoryCount != h.directoryCount ||
        again->header.totalAllocatedBytes != h.totalAllocatedBytes) {
        std::abort();
    }
    return 0;
}
