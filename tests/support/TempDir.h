#pragma once

#include <string>
#include <vector>

namespace brackwyn::testing {

// A fresh folder under $TMPDIR, removed with everything in it when the
// object goes away (read-only folders inside it are made writable first).
class TempDir {
public:
    TempDir();
    // The same under `base` instead of $TMPDIR.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes `contents` to path()/relative, creating parent folders.
    std::string write(const std::string& relative, const std::string& contents) const;
    std::string mkdir(const std::string& relative) const;

private:
    std::string path_;
};

// Whether anything is at `path`: a link counts as itself, not its target.
bool exists(const std::string& path);
// The bytes of a file; empty when it cannot be read.
std::string readBytes(const std::string& path);
// The names of the entries of `folder` that begin with `prefix`, sorted.
std::vector<std::string> entriesStartingWith(const std::string& folder, const std::string& prefix);

}  // namespace brackwyn::testing
