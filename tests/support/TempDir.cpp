/*
 * Gives a test a uniquely named scratch folder and small helpers for looking at files. The
 * constructor creates the folder and keeps its path, the methods build full paths from that, and
 * the destructor deletes the tree, so returned paths hold only while the object lives.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace brackwyn::testing {

namespace {

std::string defaultBase()
{
    // An empty TMPDIR counts as unset; used as it is, it would put the folder directly under "/".
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(defaultBase()) {}

TempDir::TempDir(const std::string& base)
{
    std::string tmpl = base + "/bkwn-test-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real name only afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The walk opens a folder on the next increment, so its permissions must be widened before
        // that. Links are left out because changing permissions follows them, possibly outside the
        // tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& relative) const { return path_ + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& contents) const
{
    const std::string full = file(relative);
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << contents;
    return full;
}

std::string TempDir::mkdir(const std::string& relative) const
{
    const std::string full = file(relative);
    fs::create_directories(full);
    return full;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(name);
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace brackwyn::testing
