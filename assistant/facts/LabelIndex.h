#pragma once

// The highlight report turned around by path: for a path, which categories
// claim it or the nearest folder above it that they matched, what safety
// label that gives, in what words the rule explains itself, and which
// categories hold how many bytes inside a folder. Built from one report for
// one request (a fact sheet or a tool answer) and dropped afterwards.
//
// Building costs one hash insertion per match into an open-addressed table:
// the keys are views of the matched nodes' paths inside the report, which
// the index keeps alive, and the categories of an entry are a bit mask
// (bit i: the category at case index i), read in title order when a label
// is wanted. A lookup walks up one hash lookup per path component; the
// root "/" is never an ancestor.
//
// A category counts as safe when its rule has tier A, high confidence and
// the role "regenerable" or "disposable"; any other rule asks for a review.
// So does a safe category where Free Up withholds it: where the highlight
// pass found the person's own files in the matched folder (the report's
// vetoed roots), and for whatever lies inside a dependency folder, which
// comes back only when the dependencies are installed again
// (DependencyFolders). Nothing here says such an item comes back by itself.

#include "assistant/facts/ItemFacts.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

class LabelIndex {
public:
    struct Entry {
        // Every category that matched a node with this path; at least one.
        CategoryMask filters = 0;
        // The size of the first matched node seen for the path.
        std::int64_t size = 0;
        std::vector<DevBloatFilter> filterList() const;
    };

    struct Verdict {
        SafetyLabel label = SafetyLabel::unlabelled;
        std::vector<std::string> titles;
        std::optional<std::string> reason;
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    // An empty index: every path unlabelled.
    LabelIndex();
    explicit LabelIndex(std::shared_ptr<const HighlightReport> report);

    // The verdict of a set of categories (at least one), from the matched
    // item itself (no ancestor name) or from something inside the matched
    // folder of that name.
    static Verdict label(const std::vector<DevBloatFilter>& filters, const std::optional<std::string>& ancestorName);
    static Verdict label(CategoryMask filters, const std::optional<std::string>& ancestorName);
    // A path's own entry, else the nearest matched folder above it.
    Verdict label(std::string_view path) const;
    // The label alone, without building titles or a reason.
    SafetyLabel labelOnly(std::string_view path) const;
    // The categories strictly inside a folder, the four largest by bytes.
    std::vector<CategoryShare> insideCategories(std::string_view path) const;

    static bool isSafe(DevBloatFilter filter);

    // The distinct matched paths.
    std::size_t size() const { return entries_.size(); }
    const Entry* find(std::string_view path) const;

private:
    struct Keyed {
        std::string_view path;
        std::size_t hash = 0;
        Entry entry;
    };

    const Entry* nearest(std::string_view path, std::string_view& matchedPath) const;

    // The safe categories Free Up withholds at a path, and why in the
    // verdict's words.
    struct Withholding {
        CategoryMask categories = 0;
        std::string_view why;
    };
    Withholding withholding(std::string_view path) const;
    static Verdict label(CategoryMask filters, const std::optional<std::string>& ancestorName,
                         const Withholding& withheld);

    std::shared_ptr<const HighlightReport> report_;
    // The entries in the order first met, and a table of their positions
    // plus one (0: free), a power of two at most half full.
    std::vector<Keyed> entries_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace brackwyn
