#pragma once

// One row of the file-name search index, and one hit the search overlay
// lists: name, containing folder, size, kind and modification date, with the
// lower-cased keys the matcher compares against.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/PathSafetyCheck.h"
#include "model/SearchKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace brackwyn {

class IndexedFile {
public:
    // The only way to make a hit; derives the three matching keys.
    IndexedFile(std::int64_t id, std::string name, std::string directory, std::int64_t size, SearchKind kind,
                Date modified);

    // The hit's identity. A search of a map gives pathID: the same item
    // keeps its id through every search of it, whichever index or map
    // answered, so a selection kept by id stays on the same item.
    std::int64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    const std::string& directory() const { return directory_; }
    std::int64_t size() const { return size_; }
    SearchKind kind() const { return kind_; }
    Date modified() const { return modified_; }
    // `name` and `directory` lower-cased (full Unicode lower-casing).
    const std::string& searchName() const { return searchName_; }
    const std::string& searchPath() const { return searchPath_; }
    // The name's extension lower-cased; empty for folders, whatever the name.
    const std::string& fileExtension() const { return fileExtension_; }

    // The folder and the name joined by exactly one "/" (so a hit in "/" is
    // "/name", not "//name").
    std::string path() const;
    // The id of the item at `directory` joined to `name` as path() joins
    // them: 64-bit FNV-1a over the path's bytes. Two paths meeting on one
    // id within a page of hits is beyond any realistic chance.
    static std::int64_t pathID(std::string_view directory, std::string_view name);
    // The folder with the user's home folder shown as "~" when the folder is
    // the home folder or lies inside it ("/home/ann/Documents" ->
    // "~/Documents"); any other folder, "/home/anna" among them, unchanged.
    std::string displayDirectory() const;
    std::string displayDirectory(std::string_view home) const;

    // The hit as a node of the map. `check` is the path-safety gate; the node
    // is marked system-protected when the gate refuses the path as part of
    // the system. The refusal is not reported otherwise.
    DiskNode asDiskNode(const PathSafetyCheck& check) const;

    friend bool operator==(const IndexedFile&, const IndexedFile&) = default;
    std::size_t hashValue() const;

private:
    std::int64_t id_;
    std::string name_;
    std::string directory_;
    std::int64_t size_;
    SearchKind kind_;
    Date modified_;
    std::string searchName_;
    std::string searchPath_;
    std::string fileExtension_;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::IndexedFile> {
    std::size_t operator()(const brackwyn::IndexedFile& file) const noexcept { return file.hashValue(); }
};
