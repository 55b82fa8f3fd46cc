#pragma once

// Shared pieces of the purge tests: real folders in a temporary directory,
// a Trash of their own, a fixed clock and numbered UUIDs.

#include "platform/MountInfo.h"
#include "removal/CleanupService.h"
#include "removal/RemovalError.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace brackwyn {

// How a failed expectation shows a removal error.
inline void PrintTo(const RemovalError& error, std::ostream* out)
{
    *out << "{domain " << static_cast<int>(error.domain) << ", code " << error.code << ", \"" << error.description
         << "\", \"" << error.recoverySuggestion << "\"";
    if (!error.filePath.empty()) *out << ", path " << error.filePath;
    if (error.underlying) {
        *out << ", underlying ";
        PrintTo(*error.underlying, out);
    }
    *out << "}";
}

}  // namespace brackwyn

namespace brackwyn::testing {

// The i-th UUID of a test: "0000000I-0000-4000-8000-000000000000".
inline std::string numberedUuid(int i)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", i);
    return text;
}

inline bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The names in a folder, sorted; empty when it cannot be read.
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline DiskNode itemNode(const std::string& path, std::int64_t size = 0)
{
    const std::size_t slash = path.rfind('/');
    return DiskNode::item(path, slash == std::string::npos ? path : path.substr(slash + 1)).setSize(size);
}

inline std::vector<std::string> pathsOf(const std::vector<DiskNode>& nodes)
{
    std::vector<std::string> paths;
    for (const DiskNode& node : nodes) paths.emplace_back(node.path());
    return paths;
}

inline std::vector<std::string> pathsOf(const ConfirmedItems& items)
{
    std::vector<std::string> paths;
    for (const ConfirmedItem& item : items) paths.emplace_back(item.node.path());
    return paths;
}

// A temporary folder with "work" for the items and "data/Trash" for the
// home Trash, a clock fixed at 2023-11-14 22:13:20 UTC, and UUIDs numbered
// from 1 in the order the purge asks for them.
class PurgeFixture : public ::testing::Test {
protected:
    TempDir temp;
    std::string work = temp.mkdir("work");
    std::string trash = temp.file("data/Trash");
    platform::ManualClock clock;
    std::shared_ptr<int> uuidsGiven = std::make_shared<int>(0);

    CleanupService::Environment environment(std::function<void(CleanupService::Step, const DiskNode&)> hook = {})
    {
        CleanupService::Environment e;
        e.clock = &clock;
        e.uuids = [given = uuidsGiven] { return numberedUuid(++*given); };
        e.trash = platform::FreedesktopTrash::Roots{trash, static_cast<std::uint32_t>(::getuid()),
                                                    [] { return platform::MountInfo::current(); }, {}};
        e.stepHook = std::move(hook);
        return e;
    }
    CleanupService service(std::function<void(CleanupService::Step, const DiskNode&)> hook = {})
    {
        return CleanupService(environment(std::move(hook)));
    }
    std::string temporaryName(int uuid) const { return std::string(CleanupService::temporaryPrefix) + numberedUuid(uuid); }

    // Runs `body` in a child that is not root, owning "work" (everything
    // above it readable), so its own links are no system links and
    // read-only folders hold.
    ChildResult runAsOwnerOfWork(const std::function<std::string()>& body)
    {
        EXPECT_EQ(::chmod(temp.path().c_str(), 0755), 0);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(work.c_str(), kNobody, kNobody), 0);
        }
        return runInChild(body, true);
    }
};

// Three items the person cannot fully remove, made by their owner: `whole`
// keeps a file in a read-only folder (nothing can go), `partly` keeps a
// writable folder with a file in a read-only one (the file goes first),
// `taken` is made like `whole`. Empty on success, else what failed.
inline std::string makeReadOnlyItems(const std::string& whole, const std::string& partly, const std::string& taken)
{
    for (const std::string& folder :
         {whole, whole + "/ro", partly, partly + "/ro", partly + "/ro/sub", taken, taken + "/ro"})
        if (::mkdir(folder.c_str(), 0755) != 0) return "mkdir " + folder;
    writeText(whole + "/ro/g", "g");
    writeText(partly + "/ro/sub/f", "f");
    writeText(taken + "/ro/g", "g");
    for (const std::string& folder : {whole + "/ro", partly + "/ro", taken + "/ro"})
        if (::chmod(folder.c_str(), 0555) != 0) return "chmod failed";
    return {};
}

// What `makeReadOnlyItems` left after a failed removal of each, the name of
// `taken` having been taken meanwhile ("newcomer") so that it came back as
// `takenRestored`. Empty when all is as the sentences tell.
inline std::string checkReadOnlyItems(const std::string& whole, const std::string& partly, const std::string& taken,
                                      const std::string& takenRestored)
{
    if (readText(whole + "/ro/g") != "g") return "whole lost its file";
    if (exists(partly + "/ro/sub/f") || !exists(partly + "/ro/sub")) return "partly is not as told";
    if (readText(taken) != "newcomer" || readText(takenRestored + "/ro/g") != "g") return "taken is not as told";
    return {};
}

}  // namespace brackwyn::testing
