#pragma once

// The value that stands for one file or folder outside the scan tree: the
// charts, lists, inspector, Collector, review sheets, rules and assistant all
// pass DiskNodes. A node may carry its projected children, so a bounded slice
// of a scan travels to a view or a background task without a lock.
//
// Nodes travel by the thousand in projections and by the million in match
// lists, so the representation is compact: identifier, path and name share
// one text buffer (an item's identifier is its path, and its name is usually
// the path's last component), the flags are bits, and the children are an
// immutable list shared between copies. Sharing is invisible to users of the
// value: nothing ever changes a list once a node holds it, so a copy behaves
// as an independent value.
//
// Identifiers beginning "::" mark synthetic nodes: "::smaller:<folder path>"
// for the small items folded away under a folder, "::hidden" for a volume's
// hidden space. Names and paths are raw bytes.

#include "model/Date.h"
#include "model/FileKind.h"
#include "model/StorageCategory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class Hasher;

class DiskNode {
public:
    using Children = std::vector<DiskNode>;

    // The 17 lower-case extensions of folders that are one opaque item.
    static constexpr std::array<std::string_view, 17> packageExtensions{
        "app",       "photoslibrary", "musiclibrary", "tvlibrary", "fcpbundle",  "bundle",
        "framework", "xcarchive",     "utm",          "pvm",       "vmwarevm",   "pages",
        "key",       "numbers",       "rtfd",         "playground", "xcodeproj"};
    // Whether an extension (any case, without its dot) is a package extension.
    static bool isPackageExtension(std::string_view extension);
    // Whether a name's extension is a package extension.
    static bool isPackageName(std::string_view name);

    // An empty node: empty texts, size 0, category other, epoch dates, no
    // file count, no children.
    DiskNode() = default;
    // A node with its three texts; every other field as above, to be set with
    // the setters below (each returns the node, so they chain).
    DiskNode(std::string_view id, std::string_view name, std::string_view path);
    // Releasing the last copy of a deep chain of folders frees its levels one
    // after another, not one inside the other: a destructor that recursed per
    // level would run out of stack on a folder tree thousands of levels deep.
    ~DiskNode();
    DiskNode(const DiskNode&) = default;
    DiskNode(DiskNode&&) noexcept = default;
    DiskNode& operator=(const DiskNode&) = default;
    DiskNode& operator=(DiskNode&&) noexcept = default;
    // A node for an item on disk: the identifier is the path.
    static DiskNode item(std::string_view path, std::string_view name) { return DiskNode(path, name, path); }

    // Fields, in the order of equality and hashing.
    std::string_view id() const { return {text_.data(), idLength_}; }
    std::string_view name() const { return {text_.data() + nameOffset_, nameLength_}; }
    std::string_view path() const { return {text_.data() + pathOffset_, pathLength_}; }
    std::int64_t size() const { return size_; }
    bool sizeIsKnown() const { return sizeIsKnown_; }
    StorageCategory category() const { return category_; }
    bool isDirectory() const { return isDirectory_; }
    Date modifiedDate() const { return modifiedDate_; }
    Date accessedDate() const { return accessedDate_; }
    bool isSafeToDelete() const { return isSafeToDelete_; }
    bool isSIPProtected() const { return isSIPProtected_; }
    // A read-only snapshot of a subvolume (btrfs): one item, never entered,
    // named "Snapshot" by every view.
    bool isSnapshot() const { return isSnapshot_; }
    std::optional<std::int64_t> fileCount() const
    {
        return hasFileCount_ ? std::optional<std::int64_t>(fileCount_) : std::nullopt;
    }
    // Absent (no list given) is different from an empty list.
    bool hasChildren() const { return children_ != nullptr; }
    // The children, or nullptr when absent.
    const Children* children() const { return children_.get(); }

    DiskNode& setSize(std::int64_t size) { size_ = size; return *this; }
    DiskNode& setSizeIsKnown(bool known) { sizeIsKnown_ = known; return *this; }
    DiskNode& setCategory(StorageCategory category) { category_ = category; return *this; }
    DiskNode& setIsDirectory(bool directory) { isDirectory_ = directory; return *this; }
    DiskNode& setModifiedDate(Date date) { modifiedDate_ = date; return *this; }
    DiskNode& setAccessedDate(Date date) { accessedDate_ = date; return *this; }
    DiskNode& setIsSafeToDelete(bool safe) { isSafeToDelete_ = safe; return *this; }
    DiskNode& setIsSIPProtected(bool isProtected) { isSIPProtected_ = isProtected; return *this; }
    DiskNode& setIsSnapshot(bool snapshot) { isSnapshot_ = snapshot; return *this; }
    DiskNode& setFileCount(std::optional<std::int64_t> count);
    DiskNode& setChildren(std::optional<Children> children);
    // Shares an existing immutable list (nullptr: absent).
    DiskNode& setChildren(std::shared_ptr<const Children> children);
    const std::shared_ptr<const Children>& sharedChildren() const { return children_; }

    // Synthetic nodes (identifier beginning "::") are never dragged, staged
    // or removed.
    bool isSynthetic() const { return id().starts_with("::"); }
    // The name's extension, lower-cased, is a package extension.
    bool isPackage() const;
    // A folder whose lower-cased extension is exactly "app".
    bool isApplicationBundle() const;
    // A folder the views may open as the current folder: not a package, not
    // synthetic by identifier or name.
    bool isBrowsableFolder() const;

    // The first node of the subtree (this node first, then depth first in
    // list order) whose path equals `path` byte for byte.
    std::optional<DiskNode> descendantAtPath(std::string_view path) const;
    // A copy of the subtree with every node whose identifier equals `id`
    // replaced by `replacement` (a replaced node's own subtree is not
    // searched). Untouched lists stay shared with this node.
    DiskNode replacingDescendant(std::string_view id, const DiskNode& replacement) const;
    // Files in the subtree, using stored counts where present.
    std::int64_t totalFileCount() const;
    // Children by size, largest first, equal sizes in list order; nothing
    // when the children are absent or empty.
    std::optional<Children> sizeSortedChildren() const;
    // Nodes of the subtree, this one included.
    std::int64_t subtreeNodeCount() const;
    // The kind by the name's extension, if any.
    std::optional<FileKind> extensionKind() const;
    // The kind by extension, else by storage category.
    FileKind fileKind() const;
    // The word the views name a file's kind by: "Snapshot" for a snapshot,
    // else the title of its extension's kind ("Audio" for sound), else of
    // fileKind(). The same for a folder's name; views that show folders
    // say "Folder" first.
    std::string_view kindTitle() const;
    // A file whose extension marks the person's own content: a photo, a
    // film, music or a document (never a folder).
    bool isPersonalContent() const;

    // Deep: all fourteen fields in order, children at every depth.
    friend bool operator==(const DiskNode& a, const DiskNode& b);
    std::size_t hashValue() const;

private:
    void feed(Hasher& hasher) const;

    // id at offset 0; path and name at their offsets, often inside the id.
    std::string text_;
    std::uint32_t idLength_ = 0;
    std::uint32_t pathOffset_ = 0;
    std::uint32_t pathLength_ = 0;
    std::uint32_t nameOffset_ = 0;
    std::uint32_t nameLength_ = 0;
    StorageCategory category_ = StorageCategory::other;
    bool sizeIsKnown_ : 1 = true;
    bool isDirectory_ : 1 = false;
    bool isSafeToDelete_ : 1 = false;
    bool isSIPProtected_ : 1 = false;
    bool isSnapshot_ : 1 = false;
    bool hasFileCount_ : 1 = false;
    std::int64_t size_ = 0;
    std::int64_t fileCount_ = 0;
    Date modifiedDate_{};
    Date accessedDate_{};
    std::shared_ptr<const Children> children_;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::DiskNode> {
    std::size_t operator()(const brackwyn::DiskNode& node) const noexcept { return node.hashValue(); }
};
