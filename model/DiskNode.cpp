/*
 * Builds, searches, counts, compares and hashes the nodes of a file tree held as values. The
 * constructor packs a node's texts into one buffer and records offsets, while child lists sit
 * behind shared pointers to const, so a copied node shares its subtree. A change deep down
 * therefore builds new lists along the way up to the root. Searches, counts and the destructor use
 * an explicit stack; replacement, equality and hashing recurse level by level. Equality and
 * hashing read the same fields and have to change together.
 */
#include "model/DiskNode.h"

#include "model/Hasher.h"
#include "model/LowercaseText.h"

#include "platform/PathText.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace brackwyn {

namespace {

// Throws std::length_error when the length does not fit in 32 bits, since a plain cast would wrap:
// 4 GiB plus 5 bytes would be stored as 5.
std::uint32_t length32(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("DiskNode text longer than 4 GiB");
    return static_cast<std::uint32_t>(text.size());
}

const std::shared_ptr<const DiskNode::Children>& emptyChildren()
{
    // One shared empty list, so that "projected, but no children" costs no
    // allocation per node.
    static const auto empty = std::make_shared<const DiskNode::Children>();
    return empty;
}

FileKind fileKindForCategory(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return FileKind::dev;
    case StorageCategory::media: return FileKind::video;
    case StorageCategory::documents: return FileKind::doc;
    case StorageCategory::system:
    case StorageCategory::apps:
    case StorageCategory::other: return FileKind::other;
    }
    return FileKind::other;
}

}  // namespace

bool DiskNode::isPackageExtension(std::string_view extension)
{
    if (extension.empty()) return false;
    const std::string lowered = lowercasedText(extension);
    return std::ranges::find(packageExtensions, std::string_view(lowered)) != packageExtensions.end();
}

bool DiskNode::isPackageName(std::string_view name)
{
    return isPackageExtension(platform::PathText::pathExtension(name));
}

// For id "::smaller:/a/b", name "b" and path "/a/b" the 14 bytes of the id hold everything: the
// path starts at offset 10 and the name at 13. Offsets, unlike pointers, stay right in a copy,
// whose buffer has another address.
DiskNode::DiskNode(std::string_view id, std::string_view name, std::string_view path)
{
    text_.reserve(id.size() + (id.ends_with(path) ? 0 : path.size()));
    text_.assign(id);
    idLength_ = length32(id);

    // An item's identifier is its path; a folded-items node's identifier ends
    // with the folder's path. Either way the path is already in the buffer.
    if (id.ends_with(path)) {
        pathOffset_ = idLength_ - length32(path);
    } else {
        pathOffset_ = length32(text_);
        text_.append(path);
    }
    pathLength_ = length32(path);

    // The name is usually the path's last component.
    const std::string_view storedPath(text_.data() + pathOffset_, pathLength_);
    if (storedPath.ends_with(name)) {
        nameOffset_ = pathOffset_ + pathLength_ - length32(name);
    } else {
        nameOffset_ = length32(text_);
        text_.append(name);
    }
    nameLength_ = length32(name);
    // Each text may fit while their sum does not. The call is made for its throw alone, so that
    // offsets into the buffer stay within 32 bits.
    length32(text_);
}

DiskNode::~DiskNode()
{
    if (!children_ || children_.use_count() != 1) return;
    const auto hasList = [](const DiskNode& child) { return child.children_ && !child.children_->empty(); };
    // With no non-empty list below the children, ordinary destruction nests only one level, so the
    // work list and its allocation are skipped.
    if (std::none_of(children_->begin(), children_->end(), hasList)) return;
    // Each list freed here first hands its children's lists to `pending`, so
    // the children's own destructors only drop a reference.
    std::vector<std::shared_ptr<const Children>> pending;
    pending.push_back(std::move(children_));
    while (!pending.empty()) {
        std::shared_ptr<const Children> list = std::move(pending.back());
        pending.pop_back();
        // A list still held elsewhere is released but not opened; its last owner takes it apart.
        if (list.use_count() != 1) continue;
        // The list is const, so pointers are copied, not moved. Each inner list then has at least
        // two owners when `list` dies at the end of this pass, which makes the child's destructor
        // return at its first check.
        for (const DiskNode& child : *list)
            if (hasList(child)) pending.push_back(child.children_);
    }
}

DiskNode& DiskNode::setFileCount(std::optional<std::int64_t> count)
{
    hasFileCount_ = count.has_value();
    fileCount_ = count.value_or(0);
    return *this;
}

// An absent list, an empty one and a filled one stay three distinct cases. Copies of this node
// made earlier keep their old list.
DiskNode& DiskNode::setChildren(std::optional<Children> children)
{
    if (!children) {
        children_.reset();
    } else if (children->empty()) {
        children_ = emptyChildren();
    } else {
        children_ = std::make_shared<const Children>(std::move(*children));
    }
    return *this;
}

// The caller's list is held without copying, so it must not be altered through another pointer
// afterwards: copies of the node and the pointer shortcut in == rely on it.
DiskNode& DiskNode::setChildren(std::shared_ptr<const Children> children)
{
    children_ = std::move(children);
    return *this;
}

bool DiskNode::isPackage() const
{
    return isPackageName(name());
}

bool DiskNode::isApplicationBundle() const
{
    return isDirectory_ && lowercasedPathExtension(name()) == "app";
}

bool DiskNode::isBrowsableFolder() const
{
    return isDirectory_ && !isPackage() && !id().starts_with("::") && !name().starts_with("::");
}

std::optional<DiskNode> DiskNode::descendantAtPath(std::string_view wanted) const
{
    if (path() == wanted) return *this;
    if (!children_ || children_->empty()) return std::nullopt;
    // Depth first, pre-order, children in list order; an explicit stack so a
    // deep chain of folders cannot exhaust the call stack.
    std::vector<const DiskNode*> stack;
    // Pushed in reverse so that the first child is popped first: for children A and B the stack
    // holds B, A, and A's whole subtree is searched before B. A folder wins over an entry below it
    // with the same path.
    for (auto it = children_->rbegin(); it != children_->rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        if (node->path() == wanted) return *node;
        if (node->children_)
            for (auto it = node->children_->rbegin(); it != node->children_->rend(); ++it) stack.push_back(&*it);
    }
    return std::nullopt;
}

namespace {

// The node with the replacement applied, or nothing when no node of its
// subtree matched (so the caller can keep sharing the original list).
std::optional<DiskNode> replaced(const DiskNode& node, std::string_view id, const DiskNode& replacement)
{
    // The replacement goes in as given and is not searched, so one that contains the same
    // identifier cannot cause endless recursion.
    if (node.id() == id) return replacement;
    const DiskNode::Children* children = node.children();
    if (!children) return std::nullopt;
    std::optional<DiskNode::Children> changed;
    for (size_t i = 0; i < children->size(); ++i) {
        std::optional<DiskNode> child = replaced((*children)[i], id, replacement);
        // The new list starts only at the first changed child. With four children and a match at
        // index 2, children 0 and 1 are copied here, then the replacement and child 3 are appended
        // below.
        if (child && !changed) {
            changed.emplace();
            changed->reserve(children->size());
            changed->insert(changed->end(), children->begin(), children->begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (changed) changed->push_back(child ? std::move(*child) : (*children)[i]);
    }
    if (!changed) return std::nullopt;
    // The copy keeps this node's own size, dates and stored file count; only its child list
    // differs.
    DiskNode copy = node;
    copy.setChildren(std::move(changed));
    return copy;
}

}  // namespace

DiskNode DiskNode::replacingDescendant(std::string_view id, const DiskNode& replacement) const
{
    std::optional<DiskNode> result = replaced(*this, id, replacement);
    return result ? std::move(*result) : *this;
}

std::int64_t DiskNode::totalFileCount() const
{
    if (hasFileCount_) return fileCount_;
    if (!children_ || children_->empty()) return isDirectory_ ? 0 : 1;
    std::vector<const DiskNode*> stack;
    stack.reserve(children_->size());
    for (const DiskNode& child : *children_) stack.push_back(&child);
    std::int64_t count = 0;
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        // A stored count stands for the whole subtree, which is then not visited. A subfolder with
        // a stored count of 40, one file and one empty folder give 40 + 1 + 0 = 41.
        if (node->hasFileCount_) {
            count += node->fileCount_;
        } else if (node->children_ && !node->children_->empty()) {
            for (const DiskNode& child : *node->children_) stack.push_back(&child);
        } else if (!node->isDirectory_) {
            count += 1;
        }
    }
    return count;
}

std::optional<DiskNode::Children> DiskNode::sizeSortedChildren() const
{
    if (!children_ || children_->empty()) return std::nullopt;
    // The stored list is const and may be shared, so a copy is sorted instead.
    Children sorted = *children_;
    std::ranges::stable_sort(sorted, [](const DiskNode& a, const DiskNode& b) { return a.size() > b.size(); });
    return sorted;
}

std::int64_t DiskNode::subtreeNodeCount() const
{
    std::int64_t count = 0;
    std::vector<const DiskNode*> stack{this};
    while (!stack.empty()) {
        const DiskNode* node = stack.back();
        stack.pop_back();
        ++count;
        if (node->children_)
            for (const DiskNode& child : *node->children_) stack.push_back(&child);
    }
    return count;
}

std::optional<FileKind> DiskNode::extensionKind() const
{
    return classifyFileKind(name());
}

FileKind DiskNode::fileKind() const
{
    if (const auto kind = extensionKind()) return *kind;
    // Sound has a kind of its own in the table but none on the card: it
    // counts as other, not as the video its category would suggest.
    if (kindTitleForName(name())) return FileKind::other;
    return fileKindForCategory(category_);
}

std::string_view DiskNode::kindTitle() const
{
    if (isSnapshot_) return "Snapshot";
    if (const auto word = kindTitleForName(name())) return *word;
    return title(fileKind());
}

bool DiskNode::isPersonalContent() const
{
    if (isDirectory()) return false;
    const std::string extension = lowercasedPathExtension(name());
    return !extension.empty() && isPersonalContentKind(ItemKind::fromExtension(extension));
}

bool operator==(const DiskNode& a, const DiskNode& b)
{
    if (a.id() != b.id() || a.name() != b.name() || a.path() != b.path()) return false;
    if (a.size_ != b.size_ || a.sizeIsKnown_ != b.sizeIsKnown_ || a.category_ != b.category_) return false;
    if (a.isDirectory_ != b.isDirectory_) return false;
    if (a.modifiedDate_ != b.modifiedDate_ || a.accessedDate_ != b.accessedDate_) return false;
    if (a.isSafeToDelete_ != b.isSafeToDelete_ || a.isSIPProtected_ != b.isSIPProtected_) return false;
    if (a.isSnapshot_ != b.isSnapshot_) return false;
    if (a.fileCount() != b.fileCount()) return false;
    if (!a.children_ || !b.children_) return !a.children_ && !b.children_;
    // Lists do not change once held, so the same list means equal subtrees, and copies of one node
    // skip the deep comparison.
    if (a.children_ == b.children_) return true;
    return *a.children_ == *b.children_;
}

void DiskNode::feed(Hasher& hasher) const
{
    hasher.combine(id());
    hasher.combine(name());
    hasher.combine(path());
    hasher.combine(size_);
    hasher.combine(static_cast<bool>(sizeIsKnown_));
    hasher.combine(rawValue(category_));
    hasher.combine(static_cast<bool>(isDirectory_));
    hasher.combine(modifiedDate_);
    hasher.combine(accessedDate_);
    hasher.combine(static_cast<bool>(isSafeToDelete_));
    hasher.combine(static_cast<bool>(isSIPProtected_));
    // Only a snapshot feeds its mark, so other nodes hash as before.
    if (isSnapshot_) hasher.combine(true);
    // A leading 1 or 0 keeps a missing value apart from an empty one: a count of 0 feeds 1 then 0,
    // a missing count feeds only 0.
    if (hasFileCount_) {
        hasher.combine(std::uint64_t{1});
        hasher.combine(fileCount_);
    } else {
        hasher.combine(std::uint64_t{0});
    }
    if (children_) {
        hasher.combine(std::uint64_t{1});
        // The length goes in before the children to mark where a list ends, so a folder holding A
        // and B feeds differently from one holding A with B inside it.
        hasher.combine(static_cast<std::uint64_t>(children_->size()));
        for (const DiskNode& child : *children_) child.feed(hasher);
    } else {
        hasher.combine(std::uint64_t{0});
    }
}

// Walks the whole subtree on each call and stores no result, so the cost grows with the number of
// nodes below.
std::size_t DiskNode::hashValue() const
{
    Hasher hasher;
    feed(hasher);
    return hasher.finalize();
}

}  // namespace brackwyn
