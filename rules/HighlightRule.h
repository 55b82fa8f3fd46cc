#pragma once

// The built-in highlight rules: which files and folders belong to which
// highlight category. A rule names the items it is about (exact names,
// extensions, or a size trigger), the kind of item, conditions on the item's
// surroundings, and the cleanup metadata a match carries.
//
// The catalogue is fixed. A rule's position in `builtIn()` is its rule index
// in the lookup index, so the order of the rules never changes. Every name,
// extension and text of the catalogue is lower case; the matcher lower-cases
// the node's side before comparing.

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brackwyn {

struct HighlightRuleIndex;

// A small set of lower-case names; the catalogue's sets hold at most a few
// dozen entries, so a plain list is the fastest container for them.
class NameSet {
public:
    NameSet() = default;
    NameSet(std::initializer_list<std::string_view> names);

    bool empty() const { return names_.empty(); }
    std::size_t size() const { return names_.size(); }
    bool contains(std::string_view name) const;
    const std::vector<std::string>& names() const { return names_; }

    friend bool operator==(const NameSet&, const NameSet&) = default;

private:
    std::vector<std::string> names_;
};

struct HighlightRule {
    enum class Target : std::uint8_t { directories, files, any };

    // One condition on a node's surroundings. The alternatives are in tag
    // order 0...11.
    struct Condition {
        struct ParentIs { NameSet names; };
        struct GrandparentIs { NameSet names; };
        // Paths relative to the home folder; the node's path must equal
        // home + "/" + one of them.
        struct PathIsInHome { std::vector<std::string> relativePaths; };
        struct PathContains { std::string text; };
        // Some child of the parent (the node included) has one of the names
        // or ends with one of the suffixes.
        struct SiblingAny { NameSet names; std::vector<std::string> suffixes; };
        struct ChildAny { NameSet names; };
        struct NameHasPrefix { std::string prefix; };
        struct NameContainsAny { std::vector<std::string> texts; };
        struct MinSize { std::int64_t bytes = 0; };
        struct KindIs { std::vector<std::uint8_t> kinds; };
        struct OlderThanDays { std::int64_t days = 0; };
        struct ParentIsHome {};
        // The node is one of the person's Trash folders: the home Trash
        // ($XDG_DATA_HOME/Trash), a volume's ".Trash-<uid>" or
        // ".Trash/<uid>", or ~/.Trash where a system keeps it there. The
        // index knows which (HighlightRuleIndex::trash) and lists their
        // names under the rule.
        struct IsTrashFolder {};
        // No folder above the node is a dependency folder (node_modules,
        // site-packages, ...: DependencyFolders): what a package ships is
        // the package's, not output of the person's builds.
        struct OutsideDependencies {};

        using Value = std::variant<ParentIs, GrandparentIs, PathIsInHome, PathContains, SiblingAny, ChildAny,
                                   NameHasPrefix, NameContainsAny, MinSize, KindIs, OlderThanDays, ParentIsHome,
                                   IsTrashFolder, OutsideDependencies>;
        Value value;

        // 0 parentIs ... 11 parentIsHome, 12 isTrashFolder,
        // 13 outsideDependencies.
        int tag() const { return static_cast<int>(value.index()); }

        static Condition parentIs(std::initializer_list<std::string_view> names) { return {ParentIs{NameSet(names)}}; }
        static Condition grandparentIs(std::initializer_list<std::string_view> names)
        {
            return {GrandparentIs{NameSet(names)}};
        }
        static Condition pathIsInHome(std::initializer_list<std::string_view> relativePaths);
        static Condition pathIsInHome(std::string_view relative) { return pathIsInHome({relative}); }
        static Condition pathContains(std::string_view text) { return {PathContains{std::string(text)}}; }
        static Condition siblingAny(std::initializer_list<std::string_view> names,
                                    std::initializer_list<std::string_view> suffixes = {});
        static Condition childAny(std::initializer_list<std::string_view> names) { return {ChildAny{NameSet(names)}}; }
        static Condition nameHasPrefix(std::string_view prefix) { return {NameHasPrefix{std::string(prefix)}}; }
        static Condition nameContainsAny(std::initializer_list<std::string_view> texts);
        static Condition minSize(std::int64_t bytes) { return {MinSize{bytes}}; }
        static Condition kindIs(std::initializer_list<std::uint8_t> kinds) { return {KindIs{kinds}}; }
        static Condition olderThanDays(std::int64_t days) { return {OlderThanDays{days}}; }
        static Condition parentIsHome() { return {ParentIsHome{}}; }
        static Condition isTrashFolder() { return {IsTrashFolder{}}; }
        static Condition outsideDependencies() { return {OutsideDependencies{}}; }
    };

    DevBloatFilter category = DevBloatFilter::nodeJS;
    std::vector<std::string> names;
    std::vector<std::string> extensions;
    std::optional<std::int64_t> minFileSizeTrigger;
    Target target = Target::any;
    std::vector<Condition> conditions;
    CleanupRuleMetadata cleanupMetadata;

    // The five parts of the catalogue, each built once.
    static const std::vector<HighlightRule>& developerRules();     // 43 rules
    static const std::vector<HighlightRule>& cacheRules();         // 10 rules
    static const std::vector<HighlightRule>& mediaRules();         // 13 rules
    static const std::vector<HighlightRule>& fileRules();          // 11 rules
    static const std::vector<HighlightRule>& deviceAndAppRules();  // 13 rules
    // All 90 rules: the five parts in that order. Built once, shared by all
    // threads.
    static const std::vector<HighlightRule>& builtIn();

    // The process-wide lookup index over `builtIn()` and the real home
    // folder, built on first use.
    static const HighlightRuleIndex& loadIndex();
};

}  // namespace brackwyn
