#pragma once

// A tree of real, empty files in a temporary folder for the drivers that
// time work per path: folders 1 to 7 levels below the root, 100 files in
// the deepest, every 100th path reached through a symbolic link to its
// branch (the links the path-safety gate must follow).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace brackwyn::bench {

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The options of the drivers over a path tree: "--<countName> N" (at least
// 1) and "--dir FOLDER" (default /tmp). Nothing, after the usage line, for
// anything else.
struct PathTreeOptions {
    int count = 0;
    std::string base = "/tmp";
};

inline std::optional<PathTreeOptions> parsePathTreeOptions(int argc, char** argv, const char* program,
                                                           const char* countName, int defaultCount)
{
    PathTreeOptions options;
    options.count = defaultCount;
    const std::string countFlag = std::string("--") + countName;
    for (int i = 1; i < argc; ++i) {
        if (countFlag == argv[i] && i + 1 < argc) {
            options.count = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            options.base = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [%s N] [--dir FOLDER]\n", program, countFlag.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// A fresh folder "<base>/<prefix>.XXXXXX" as its real path; says why on
// standard error and gives nothing when it cannot be made.
inline std::optional<std::string> makeTempRoot(const std::string& base, const std::string& prefix)
{
    std::string templ = base + "/" + prefix + ".XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return std::nullopt;
    }
    char real[PATH_MAX];
    if (!::realpath(templ.c_str(), real)) return std::nullopt;
    return std::string(real);
}

inline std::vector<std::string> buildPathTree(const std::string& root, int pathCount)
{
    constexpr int filesPerFolder = 100;
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(pathCount));
    const int branches = (pathCount + filesPerFolder - 1) / filesPerFolder;
    for (int b = 0; b < branches; ++b) {
        const std::string branch = "b" + std::to_string(b);
        std::string folder = root + "/" + branch;
        ::mkdir(folder.c_str(), 0755);
        const int depth = 1 + b % 7;
        for (int level = 1; level < depth; ++level) {
            folder += "/level" + std::to_string(level);
            ::mkdir(folder.c_str(), 0755);
        }
        const std::string link = root + "/link" + std::to_string(b);
        if (::symlink(branch.c_str(), link.c_str()) != 0) std::perror("symlink");
        for (int f = 0; f < filesPerFolder && static_cast<int>(paths.size()) < pathCount; ++f) {
            const std::string file = folder + "/file" + std::to_string(f) + ".dat";
            const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            if (paths.size() % 100 == 99) {
                paths.push_back(link + file.substr(root.size() + 1 + branch.size()));
            } else {
                paths.push_back(file);
            }
        }
    }
    return paths;
}

// A tree made from the driver's options: its root (removed by the caller)
// and its paths.
struct PathTree {
    std::string root;
    std::vector<std::string> paths;
};

// Parses the options and builds the tree; on failure the driver's exit
// code (2 for bad options, 1 when the folder cannot be made).
inline std::expected<PathTree, int> pathTreeFromArguments(int argc, char** argv, const char* program,
                                                          const char* countName)
{
    const std::optional<PathTreeOptions> options = parsePathTreeOptions(argc, argv, program, countName, 100'000);
    if (!options) return std::unexpected(2);
    const std::optional<std::string> root = makeTempRoot(options->base, program);
    if (!root) return std::unexpected(1);
    return PathTree{*root, buildPathTree(*root, options->count)};
}

}  // namespace brackwyn::bench
