/*
 * Decides which highlight categories a file or folder belongs to, and builds the index that keeps
 * the decision cheap. A node is reduced to a HighlightNodeInfo with lowercased text; mask then
 * picks candidate rules by name, extension or size, tests each one's target and conditions, and
 * sets one bit per matching category. Conditions ask about surroundings through a facts object:
 * PathFacts knows only a path, TreeFacts asks the walk's TreeBox, and the same templates serve
 * both. Text is compared in lower case, so rule names and extensions must already be written that
 * way.
 */
#include "rules/HighlightMatcher.h"

#include "model/DependencyFolders.h"
#include "model/FileKind.h"
#include "platform/FreedesktopTrash.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "rules/TextFold.h"
#include "rules/TreeBox.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>

namespace brackwyn {

namespace {

// These values are what a KindIs condition lists, so changing one means changing the rules that
// use it.
std::uint8_t itemKindByte(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return 1;
    case FileKind::video: return 2;
    case FileKind::dev: return 3;
    case FileKind::doc: return 4;
    case FileKind::archive: return 5;
    case FileKind::other: return 0;
    }
    return 0;
}

// Coarser than the FileKind version: a media category gives 2, the video value, so image (1) and
// archive (5) come only from a classified name.
std::uint8_t itemKindByte(StorageCategory category)
{
    switch (category) {
    case StorageCategory::developer: return 3;
    case StorageCategory::media: return 2;
    case StorageCategory::documents: return 4;
    case StorageCategory::system:
    case StorageCategory::apps:
    case StorageCategory::other: return 0;
    }
    return 0;
}

// Times before 1970 become 0 and times past the 32-bit range become 4294967295. isOlderThanDays
// takes 0 as unknown, so such an item is not called old.
std::uint32_t clampedSeconds(Date date)
{
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, 4294967295LL));
}

// Facts of the plain variant: the node's own path only.
class PathFacts {
public:
    // Keeps a view, not a copy, so the path's text must outlive this object.
    explicit PathFacts(std::string_view path) : path_(path) {}

    std::string_view path() const { return path_; }
    const std::string& lowerPath()
    {
        if (!lowerPath_) lowerPath_ = lowercased(path_);
        return *lowerPath_;
    }
    const std::string& parentName()
    {
        if (!parent_) {
            const std::string up = platform::PathText::deletingLastPathComponent(path_);
            parent_ = lowercased(platform::PathText::lastPathComponent(up));
        }
        return *parent_;
    }
    const std::string& grandparentName()
    {
        if (!grandparent_) {
            const std::string up = platform::PathText::deletingLastPathComponent(
                platform::PathText::deletingLastPathComponent(path_));
            grandparent_ = lowercased(platform::PathText::lastPathComponent(up));
        }
        return *grandparent_;
    }
    // A path says nothing of neighbours, so a rule with a SiblingAny or ChildAny condition cannot
    // match through PathFacts.
    template <class Test>
    bool anySibling(Test&&) { return false; }
    template <class Test>
    bool anyChild(Test&&) { return false; }

private:
    std::string_view path_;
    std::optional<std::string> lowerPath_;
    std::optional<std::string> parent_;
    std::optional<std::string> grandparent_;
};

// Facts of the tree variant: everything from the walk's TreeBox, each asked
// at most once per node.
class TreeFacts {
public:
    // Holds the box by reference and caches texts for this one node, so every node needs a new
    // object.
    TreeFacts(TreeBox& box, NodeID node, NodeID parent, NodeID grandparent)
        : box_(box), node_(node), parent_(parent), grandparent_(grandparent)
    {
    }

    const std::string& lowerPath()
    {
        if (!lowerPath_) lowerPath_ = lowercased(box_.path(node_));
        return *lowerPath_;
    }
    const std::string& parentName()
    {
        if (!parentName_) parentName_ = box_.parentName(parent_);
        return *parentName_;
    }
    const std::string& grandparentName()
    {
        if (!grandparentName_) grandparentName_ = box_.grandparentName(grandparent_);
        return *grandparentName_;
    }
    template <class Test>
    bool anySibling(Test&& test)
    {
        return box_.anyChildName(parent_, test);
    }
    template <class Test>
    bool anyChild(Test&& test)
    {
        return box_.anyChildName(node_, test);
    }

private:
    TreeBox& box_;
    NodeID node_;
    NodeID parent_;
    NodeID grandparent_;
    std::optional<std::string> lowerPath_;
    std::optional<std::string> parentName_;
    std::optional<std::string> grandparentName_;
};

template <class Facts>
bool conditionHolds(const HighlightRule::Condition& condition, const HighlightNodeInfo& info, Facts& facts,
                    const HighlightRuleIndex& index, const platform::Clock& clock)
{
    using C = HighlightRule::Condition;
    return std::visit(
        [&](const auto& c) -> bool {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::ParentIs>) {
                return !c.names.empty() && c.names.contains(facts.parentName());
            } else if constexpr (std::is_same_v<T, C::GrandparentIs>) {
                return !c.names.empty() && c.names.contains(facts.grandparentName());
            } else if constexpr (std::is_same_v<T, C::PathIsInHome>) {
                const std::string& path = facts.lowerPath();
                const std::string& home = index.homePath;
                // The slash test keeps "/home/annex/x" out of the home "/home/ann". The length
                // test makes sure that something follows the slash and that the index into path
                // stays in range.
                if (path.size() <= home.size() + 1 || !path.starts_with(home) || path[home.size()] != '/') return false;
                const std::string_view below = std::string_view(path).substr(home.size() + 1);
                // Whole relative paths are compared: with that home, "/home/ann/library/caches"
                // leaves "library/caches", which a listed "library" does not match.
                return std::find(c.relativePaths.begin(), c.relativePaths.end(), below) != c.relativePaths.end();
            } else if constexpr (std::is_same_v<T, C::PathContains>) {
                return facts.lowerPath().find(c.text) != std::string::npos;
            } else if constexpr (std::is_same_v<T, C::SiblingAny>) {
                return facts.anySibling([&](std::string_view name) {
                    if (c.names.contains(name)) return true;
                    for (const std::string& suffix : c.suffixes)
                        if (name.ends_with(suffix)) return true;
                    return false;
                });
            } else if constexpr (std::is_same_v<T, C::ChildAny>) {
                return facts.anyChild([&](std::string_view name) { return c.names.contains(name); });
            } else if constexpr (std::is_same_v<T, C::NameHasPrefix>) {
                return info.name.starts_with(c.prefix);
            } else if constexpr (std::is_same_v<T, C::NameContainsAny>) {
                for (const std::string& text : c.texts)
                    if (info.name.find(text) != std::string::npos) return true;
                return false;
            } else if constexpr (std::is_same_v<T, C::MinSize>) {
                return info.size >= c.bytes;
            } else if constexpr (std::is_same_v<T, C::KindIs>) {
                return std::find(c.kinds.begin(), c.kinds.end(), info.kind) != c.kinds.end();
            } else if constexpr (std::is_same_v<T, C::OlderThanDays>) {
                return HighlightIndexer::isOlderThanDays(info.modified, c.days, clock);
            } else if constexpr (std::is_same_v<T, C::ParentIsHome>) {
                return platform::PathText::deletingLastPathComponent(facts.lowerPath()) == index.homePath;
            } else if constexpr (std::is_same_v<T, C::OutsideDependencies>) {
                return !DependencyFolders::liesInside(facts.lowerPath());
            } else {
                // Makes a newly added condition type fail to compile here instead of being treated
                // as the Trash test.
                static_assert(std::is_same_v<T, C::IsTrashFolder>);
                const auto& trash = index.trash;
                if (info.name == ".trash" &&
                    platform::PathText::deletingLastPathComponent(facts.lowerPath()) == index.homePath)
                    return true;
                if (!trash.ownName.empty() && info.name == trash.ownName) return true;
                // A bare user id could be any folder's name, so it counts only directly under
                // ".trash". The emptiness tests keep an unset place from matching.
                if (!trash.userName.empty() && info.name == trash.userName && facts.parentName() == ".trash")
                    return true;
                return !trash.homePath.empty() && facts.lowerPath() == trash.homePath;
            }
        },
        condition.value);
}

// Checks the target, then the conditions in their listed order, stopping at the first that fails;
// a rule without conditions matches by target alone. Names, extensions and the size trigger are
// not looked at here.
template <class Facts>
bool testRule(const HighlightRule& rule, const HighlightNodeInfo& info, Facts& facts, const HighlightRuleIndex& index,
              const platform::Clock& clock)
{
    switch (rule.target) {
    case HighlightRule::Target::directories:
        if (!info.isDirectory) return false;
        break;
    case HighlightRule::Target::files:
        if (info.isDirectory) return false;
        break;
    case HighlightRule::Target::any: break;
    }
    for (const HighlightRule::Condition& condition : rule.conditions)
        if (!conditionHolds(condition, info, facts, index, clock)) return false;
    return true;
}

// Collects candidates by three routes and ORs their bits, so a rule reached both by name and by
// extension may be tested twice but sets the same bit. The routes are alternatives: any one of
// them is enough to bring a rule up for testing.
template <class Facts>
CategoryMask mask(const HighlightNodeInfo& info, Facts& facts, const HighlightRuleIndex& index,
                  const platform::Clock& clock)
{
    CategoryMask m = 0;
    auto testListed = [&](const std::vector<int>& listed) {
        for (const int i : listed) {
            const HighlightRule& rule = index.rules[static_cast<std::size_t>(i)];
            if (testRule(rule, info, facts, index, clock)) m |= HighlightIndexer::categoryBit(rule.category);
        }
    };
    if (!index.byName.empty())
        if (const auto it = index.byName.find(std::string_view(info.name)); it != index.byName.end()) testListed(it->second);
    if (!info.ext.empty())
        if (const auto it = index.byExtension.find(std::string_view(info.ext)); it != index.byExtension.end())
            testListed(it->second);
    // The lowest trigger of all rules spares small files the loop. With triggers of 500 and 2000,
    // a file of 800 enters, has the first rule tested and skips the second.
    if (!info.isDirectory && info.size >= index.minimumSizeTrigger) {
        for (const int i : index.sizeTriggered) {
            const HighlightRule& rule = index.rules[static_cast<std::size_t>(i)];
            if (info.size < rule.minFileSizeTrigger.value_or(std::numeric_limits<std::int64_t>::max())) continue;
            if (testRule(rule, info, facts, index, clock)) m |= HighlightIndexer::categoryBit(rule.category);
        }
    }
    return m;
}

}  // namespace

// The extension is cut from the lowercased name, so name must be declared before ext in the class.
// "Photo.JPG" gives "photo.jpg" and "jpg", while ".profile" and "notes." give an empty extension.
HighlightNodeInfo::HighlightNodeInfo(const DiskNode& node)
    : name(lowercased(node.name())),
      ext(nameExtension(name)),
      isDirectory(node.isDirectory()),
      size(node.size()),
      modified(clampedSeconds(node.modifiedDate()))
{
    // The node's category is only the fallback for a name that cannot be classified.
    const std::optional<FileKind> byName = classifyFileKind(node.name());
    kind = byName ? itemKindByte(*byName) : itemKindByte(node.category());
}

HighlightTrashPlaces HighlightTrashPlaces::running()
{
    const platform::FreedesktopTrash::Roots roots = platform::FreedesktopTrash::Roots::running();
    return {roots.homeTrash, roots.uid};
}

// Built on the first call from this process's home and Trash places, then shared; later changes to
// them are not picked up.
const HighlightRuleIndex& HighlightRule::loadIndex()
{
    static const HighlightRuleIndex index =
        HighlightIndexer::buildIndex(builtIn(), platform::realHomePath(), HighlightTrashPlaces::running());
    return index;
}

namespace HighlightIndexer {

const std::unordered_map<DevBloatFilter, int>& categoryBitIndex()
{
    static const std::unordered_map<DevBloatFilter, int> table = [] {
        std::unordered_map<DevBloatFilter, int> t;
        for (const DevBloatFilter filter : allDevBloatFilters()) t.emplace(filter, caseIndex(filter));
        return t;
    }();
    return table;
}

CategoryMask categoryBit(DevBloatFilter filter)
{
    // The case index is the table's value; reading it straight from the
    // enumeration keeps the matcher's inner loop free of map lookups.
    const int index = caseIndex(filter);
    // Shifting a 64-bit value by 64 or more is undefined, so an index out of range gives an empty
    // mask, which adds nothing when ORed and matches nothing when ANDed.
    if (index < 0 || index >= 64) return 0;
    return CategoryMask{1} << index;
}

std::vector<int> categoryIndices(CategoryMask mask)
{
    std::vector<int> indices;
    while (mask != 0) {
        indices.push_back(std::countr_zero(mask));
        // Clears the lowest set bit: 22 (bits 1, 2 and 4) becomes 20, then 16, then 0, so the list
        // is 1, 2, 4 in rising order.
        mask &= mask - 1;
    }
    return indices;
}

// The maps and sizeTriggered store a rule's position in index.rules, so that list must not be
// reordered afterwards.
HighlightRuleIndex buildIndex(const std::vector<HighlightRule>& rules, std::string_view home,
                              const HighlightTrashPlaces& trash)
{
    HighlightRuleIndex index;
    index.rules = rules;
    // Brought to the same lower case as lowerPath, because the conditions compare the two byte by
    // byte.
    index.homePath = lowercased(ScanTree::normalizePath(home));
    if (!trash.homeTrash.empty()) index.trash.homePath = lowercased(ScanTree::normalizePath(trash.homeTrash));
    if (trash.uid) {
        index.trash.ownName = lowercased(platform::FreedesktopTrash::ownTrashName(*trash.uid));
        index.trash.userName = std::to_string(*trash.uid);
    }
    const auto looksForTrash = [](const HighlightRule& rule) {
        return std::any_of(rule.conditions.begin(), rule.conditions.end(), [](const HighlightRule::Condition& c) {
            return std::holds_alternative<HighlightRule::Condition::IsTrashFolder>(c.value);
        });
    };
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const int ruleIndex = static_cast<int>(i);
        std::vector<std::string> names = rules[i].names;
        // Without these keys, mask would not find the rule by such a folder's name. They only
        // bring the rule up: with user id 1000, a folder "1000" is looked up, but the
        // IsTrashFolder condition still decides. The duplicate check keeps the rule from being
        // listed twice under one key.
        if (looksForTrash(rules[i])) {
            // The Trash folders go by names of their own on this system.
            for (const std::string& name : {platform::PathText::lastPathComponent(index.trash.homePath),
                                            index.trash.ownName, index.trash.userName})
                if (!name.empty() && name != "/" && std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
        }
        for (const std::string& name : names) index.byName[name].push_back(ruleIndex);
        for (const std::string& ext : rules[i].extensions) index.byExtension[ext].push_back(ruleIndex);
        if (rules[i].minFileSizeTrigger) {
            index.sizeTriggered.push_back(ruleIndex);
            index.minimumSizeTrigger = std::min(index.minimumSizeTrigger, *rules[i].minFileSizeTrigger);
        }
    }
    // Taken only now that both maps are full, so that the Trash names added above are hashed too.
    const std::vector<std::uint64_t> names = foldedKeyHashes(index.byName);
    const std::vector<std::uint64_t> exts = foldedKeyHashes(index.byExtension);
    index.nameHashes = FoldedHashSet(names);
    index.extensionHashes = FoldedHashSet(exts);
    return index;
}

bool isOlderThanDays(std::uint32_t modified, std::int64_t days, const platform::Clock& clock)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    if (now < 0) return false;
    const auto now32 = static_cast<std::uint32_t>(std::min<std::int64_t>(now, 4294967295LL));
    if (modified < 631152000u) return false;  // before 1990: unknown
    // Guards the unsigned subtraction below, where a time in the future would wrap round to a huge
    // age.
    if (now32 <= modified) return false;
    // Strictly more: for 30 days the limit is 2592000 seconds, so exactly that age is not old and
    // one second more is.
    return static_cast<std::int64_t>(now32 - modified) > days * 86400;
}

// The info and the path must describe the same node, since name tests read the one and parent and
// home tests the other.
CategoryMask matchMask(const HighlightNodeInfo& info, std::string_view path, const HighlightRuleIndex& index,
                       const platform::Clock& clock)
{
    PathFacts facts(path);
    return mask(info, facts, index, clock);
}

CategoryMask matchMask(const DiskNode& node, std::string_view path, const HighlightRuleIndex& index,
                       const platform::Clock& clock)
{
    return matchMask(HighlightNodeInfo(node), path, index, clock);
}

bool matchesAny(const DiskNode& node, DevBloatFilter filter, const HighlightRuleIndex& index,
                const platform::Clock& clock)
{
    // A filter without a valid bit gives 0 here, and so no match.
    return (matchMask(node, node.path(), index, clock) & categoryBit(filter)) != 0;
}

// Unlike the path version, this can match SiblingAny and ChildAny conditions, because the box can
// be asked for neighbours. The caller must pass the node's own parent and grandparent, which are
// used as given.
CategoryMask treeMatchMask(const HighlightNodeInfo& info, TreeBox& tree, NodeID node, NodeID parent,
                           NodeID grandparent, const HighlightRuleIndex& index, const platform::Clock& clock)
{
    TreeFacts facts(tree, node, parent, grandparent);
    return mask(info, facts, index, clock);
}

// Runs target and conditions without the index's lookups, so true does not mean that the node's
// name, extension or size would have brought the rule up in mask. The index still supplies the
// home and Trash places.
bool ruleMatches(const HighlightRule& rule, const HighlightNodeInfo& info, std::string_view path,
                 const HighlightRuleIndex& index, const platform::Clock& clock)
{
    PathFacts facts(path);
    return testRule(rule, info, facts, index, clock);
}

// Looks up no names, extensions or size triggers either, but takes the surroundings from the tree.
bool ruleMatchesInTree(const HighlightRule& rule, const HighlightNodeInfo& info, TreeBox& tree, NodeID node,
                       NodeID parent, NodeID grandparent, const HighlightRuleIndex& index,
                       const platform::Clock& clock)
{
    TreeFacts facts(tree, node, parent, grandparent);
    return testRule(rule, info, facts, index, clock);
}

}  // namespace HighlightIndexer

}  // namespace brackwyn
