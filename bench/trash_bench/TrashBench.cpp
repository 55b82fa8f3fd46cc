// The Trash service beside the tools it is measured against, in one run:
//
// 1. A Trash of E entries holding F files in all (each entry a folder of
//    ten subfolders; every third file holds 100 bytes, the others none),
//    with an info file per entry and a size cache. It is listed by the
//    service (sizes by the application's own measuring) and measured by
//    du -s -B1 over its entries, the order alternating by round. du counts
//    the folders' own blocks, which the listing leaves out, so the bytes
//    compare as listed + folder blocks = du. Median seconds of the rounds:
//      list_entries=... files=... ours_s=... du_s=... ratio=... listed_bytes=... folder_bytes=... du_bytes=... bytes_equal=...
// 2. Each round copies the Trash twice (cp -a); the service deletes every
//    entry of one copy, rm -rf removes the other copy's files folder.
//    Median seconds of the rounds:
//      delete_entries=... files=... ours_s=... rm_s=... ratio=...
//
// Usage: trash_bench [--dir FOLDER] [--entries E] [--files F] [--rounds R]
//   FOLDER (default /tmp) holds the Trash and its copies.

#include "bench/support/Programs.h"
#include "removal/TrashService.h"
#include "services/AllocatedSizeCalculator.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace brackwyn;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;
using bench::secondsSince;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "trash_bench: %s\n", what.c_str());
    std::exit(1);
}

bool run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    return bench::runProgram(argv, output);
}

void writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create " + path);
    if (!text.empty() && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail("cannot write " + path);
    ::close(fd);
}

// The Trash with its info files and size cache; the paths of its entries.
std::vector<std::string> makeTrash(const std::string& trash, int entries, int files)
{
    fs::create_directories(trash + "/files");
    fs::create_directories(trash + "/info");
    std::vector<std::string> paths;
    std::string cache;
    const int perEntry = std::max(1, files / entries);
    int made = 0;
    for (int e = 0; e < entries; ++e) {
        const std::string name = "Entry " + std::to_string(e);
        const std::string entry = trash + "/files/" + name;
        for (int s = 0; s < 10; ++s) fs::create_directories(entry + "/sub-" + std::to_string(s));
        const int count = e + 1 == entries ? files - made : perEntry;
        for (int i = 0; i < count; ++i, ++made)
            writeText(entry + "/sub-" + std::to_string(i % 10) + "/file-" + std::to_string(i),
                      std::string(made % 3 == 0 ? 100 : 0, 'x'));
        writeText(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/home/ann/Entry%20" + std::to_string(e) +
                                                              "\nDeletionDate=2023-11-14T22:13:20\n");
        cache += "4096 1700000000 Entry%20" + std::to_string(e) + "\n";
        paths.push_back(entry);
    }
    writeText(trash + "/directorysizes", cache);
    return paths;
}

// The folders' own blocks below and including each entry.
std::int64_t folderBytes(const std::vector<std::string>& entries)
{
    std::int64_t bytes = 0;
    const auto add = [&](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) bytes += static_cast<std::int64_t>(st.st_blocks) * 512;
    };
    for (const std::string& entry : entries) {
        add(entry);
        for (const fs::directory_entry& child : fs::recursive_directory_iterator(entry)) add(child.path());
    }
    return bytes;
}

std::int64_t duBytes(const std::vector<std::string>& entries, double& seconds)
{
    std::vector<std::string> argv{"du", "-s", "-B1", "--"};
    argv.insert(argv.end(), entries.begin(), entries.end());
    std::string output;
    const Clock::time_point start = Clock::now();
    if (!run(argv, &output)) fail("du failed");
    seconds = secondsSince(start);
    std::int64_t total = 0;
    std::size_t at = 0;
    while (at < output.size()) {
        total += std::strtoll(output.c_str() + at, nullptr, 10);
        const std::size_t newline = output.find('\n', at);
        if (newline == std::string::npos) break;
        at = newline + 1;
    }
    return total;
}

std::int64_t listedBytes(const TrashService& service, std::size_t expected, double& seconds)
{
    const Clock::time_point start = Clock::now();
    const auto items = service.listItems();
    seconds = secondsSince(start);
    if (!items || items->size() != expected) fail("the listing failed");
    std::int64_t total = 0;
    for (const TrashItem& item : *items) {
        if (!item.size) fail("an entry has no size: " + item.url);
        total += *item.size;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string dir = "/tmp";
    int entries = 200;
    int files = 200000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir") dir = argv[i + 1];
        else if (key == "--entries") entries = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--files") files = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string work = dir + "/bkwn-trash-bench-" + std::to_string(::getpid());
    const std::string trash = work + "/Trash";
    const std::vector<std::string> paths = makeTrash(trash, entries, files);
    ::sync();

    // 1. Listing beside du.
    const TrashService service(trash + "/files", AllocatedSizeCalculator::measuredBytes);
    std::vector<double> ours;
    std::vector<double> du;
    std::int64_t listed = 0;
    std::int64_t duTotal = 0;
    for (int round = 0; round < rounds; ++round) {
        double oursSeconds = 0;
        double duSeconds = 0;
        if (round % 2 == 0) {
            listed = listedBytes(service, paths.size(), oursSeconds);
            duTotal = duBytes(paths, duSeconds);
        } else {
            duTotal = duBytes(paths, duSeconds);
            listed = listedBytes(service, paths.size(), oursSeconds);
        }
        ours.push_back(oursSeconds);
        du.push_back(duSeconds);
    }
    const std::int64_t folders = folderBytes(paths);
    std::printf("list_entries=%d files=%d ours_s=%.3f du_s=%.3f ratio=%.2f listed_bytes=%lld folder_bytes=%lld "
                "du_bytes=%lld bytes_equal=%d\n",
                entries, files, median(ours), median(du), median(ours) / median(du), static_cast<long long>(listed),
                static_cast<long long>(folders), static_cast<long long>(duTotal), listed + folders == duTotal ? 1 : 0);
    std::fflush(stdout);

    // 2. Deleting everything beside rm -rf of a copy.
    std::vector<double> oursDelete;
    std::vector<double> rmDelete;
    for (int round = 0; round < rounds; ++round) {
        const std::string mine = work + "/ours-" + std::to_string(round);
        const std::string theirs = work + "/rm-" + std::to_string(round);
        if (!run({"cp", "-a", "--", trash, mine}) || !run({"cp", "-a", "--", trash + "/files", theirs}))
            fail("cp -a failed");
        const TrashService copy(mine + "/files", {});
        const auto items = copy.listItems();
        if (!items || items->size() != paths.size()) fail("the copy was not listed");
        ::sync();
        const auto deleteOurs = [&] {
            const Clock::time_point start = Clock::now();
            const TrashDeletionResult result = copy.deletePermanently(*items);
            oursDelete.push_back(secondsSince(start));
            if (!result.failures.empty())
                fail("deletion failed: " + result.failures.begin()->first + ": " + result.failures.begin()->second);
        };
        const auto deleteRm = [&] {
            const Clock::time_point start = Clock::now();
            if (!run({"rm", "-rf", "--", theirs})) fail("rm -rf failed");
            rmDelete.push_back(secondsSince(start));
        };
        if (round % 2 == 0) {
            deleteOurs();
            ::sync();
            deleteRm();
        } else {
            deleteRm();
            ::sync();
            deleteOurs();
        }
        ::sync();
        fs::remove_all(mine);
    }
    std::printf("delete_entries=%d files=%d ours_s=%.3f rm_s=%.3f ratio=%.2f\n", entries, files, median(oursDelete),
                median(rmDelete), median(oursDelete) / median(rmDelete));
    fs::remove_all(work);
    return 0;
}
