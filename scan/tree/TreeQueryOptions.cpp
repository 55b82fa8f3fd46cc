#include "scan/tree/TreeQueryOptions.h"

#include "config/Settings.h"
#include "model/FileKind.h"
#include "model/LowercaseText.h"
#include "model/StorageCategory.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <utility>

namespace brackwyn {

TreeQueryOptions::TreeQueryOptions(SmartLens lens, std::int64_t minimumSizeBytes, bool filterDormantOnly,
                                   bool filterSafeOnly, std::string searchQuery, std::int64_t limit)
    : lens_(lens),
      minimumSizeBytes_(minimumSizeBytes),
      filterDormantOnly_(filterDormantOnly),
      filterSafeOnly_(filterSafeOnly),
      searchQuery_(std::move(searchQuery)),
      limit_(std::max<std::int64_t>(limit, 1))
{
}

bool TreeQueryOptions::isActive() const
{
    return lens_ != SmartLens::all || minimumSizeBytes_ >= 1 || filterDormantOnly_ || filterSafeOnly_ ||
           !SettingsText::trimWhitespaceAndNewlines(searchQuery_).empty();
}

// ---- text ---------------------------------------------------------------------

namespace TreeQueryText {

namespace {

bool isASCII(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString composed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_C);
}

}  // namespace

std::string prepared(std::string_view searchQuery)
{
    std::string lowered = lowercasedText(SettingsText::trimWhitespaceAndNewlines(searchQuery));
    if (isASCII(lowered)) return lowered;
    // Composed once here, so that every comparison below sees the query in
    // the form names are composed into.
    const QByteArray bytes = composed(lowered).toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool contains(std::string_view lowered, std::string_view query)
{
    if (query.empty()) return true;
    if (isASCII(lowered)) {
        // An ASCII name is its own composed form, so it cannot hold a
        // composed query with any other character.
        return isASCII(query) && lowered.find(query) != std::string_view::npos;
    }
    // A decomposed "é" in a name must be found by a precomposed one typed
    // in the search box, and the other way round: compare composed forms.
    return composed(lowered).contains(composed(query));
}

bool nameContains(std::string_view rawName, std::string_view query)
{
    if (query.empty()) return true;
    return contains(lowercasedText(rawName), query);
}

}  // namespace TreeQueryText

// ---- node test ------------------------------------------------------------------

namespace TreeFilterQuery {

bool matches(const DiskNode& node, const TreeQueryOptions& options, std::string_view query, bool isDormant,
             bool insideDormant, const TreeLensRules& rules)
{
    if (node.id().starts_with("::") || node.name().starts_with("::")) return false;
    if (options.minimumSizeBytes() >= 1 && node.size() < options.minimumSizeBytes()) return false;
    if (options.filterSafeOnly() && !node.isSafeToDelete()) return false;
    if (options.filterDormantOnly() && !(isDormant && !insideDormant)) return false;
    if (!query.empty()) {
        const bool byName = TreeQueryText::nameContains(node.name(), query);
        if (!byName && !TreeQueryText::contains(rawValue(node.category()), query)) return false;
    }
    switch (options.lens()) {
    case SmartLens::all: return true;
    case SmartLens::large: return node.size() > 1'000'000'000;
    case SmartLens::dormant: return isDormant && !insideDormant;
    case SmartLens::developer:
        if (node.category() == StorageCategory::developer) return true;
        // One mask per node; the group's bits are then tested against it.
        return rules.matchMask && (rules.matchMask(node, node.path()) & rules.developerGroupMask) != 0;
    case SmartLens::archives: return classifyFileKind(node.name()) == FileKind::archive;
    case SmartLens::leftovers: return node.category() == StorageCategory::apps && node.isSafeToDelete();
    case SmartLens::snapshots:
    case SmartLens::duplicates: return false;
    }
    return false;
}

}  // namespace TreeFilterQuery

// ---- node tree query --------------------------------------------------------------

namespace TreeQuery {

namespace {

struct Kept {
    const DiskNode* node;
    std::uint64_t order;  // when it was met
};

// Larger first; of equal sizes the one met first. The heap keeps the worst
// kept node at its front, so a node of the same size as the worst never
// displaces it: among equal sizes at the boundary the first met stays.
bool better(const Kept& a, const Kept& b)
{
    if (a.node->size() != b.node->size()) return a.node->size() > b.node->size();
    return a.order < b.order;
}

}  // namespace

std::vector<DiskNode> filterNodes(const DiskNode& root, const TreeQueryOptions& options, const TreeLensRules& rules,
                                  Date now)
{
    const std::string query = TreeQueryText::prepared(options.searchQuery());
    const Date cutoff = now - std::chrono::seconds(dormantInterval);
    // Dormancy (a calendar computation per node) matters only to these two.
    const bool needsDormancy = options.filterDormantOnly() || options.lens() == SmartLens::dormant;
    const auto limit = static_cast<std::size_t>(options.limit());

    std::vector<Kept> best;
    best.reserve(std::min<std::size_t>(limit + 1, 4096));
    std::uint64_t met = 0;

    struct Visit {
        const DiskNode* node;
        bool insideDormant;
    };
    std::vector<Visit> stack{{&root, false}};
    const std::string_view rootID = root.id();
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const DiskNode& node = *visit.node;
        bool childrenInsideDormant = false;
        if (node.id() != rootID) {
            bool isDormant = false;
            if (needsDormancy) {
                isDormant = node.modifiedDate() < cutoff && node.accessedDate() < cutoff;
                if (!isDormant && rules.ageGroup) {
                    const AgeGroup age = rules.ageGroup(node.accessedDate(), now);
                    isDormant = age == AgeGroup::dormant || age == AgeGroup::stale;
                }
            }
            if (TreeFilterQuery::matches(node, options, query, isDormant, visit.insideDormant, rules)) {
                const Kept kept{&node, met++};
                if (best.size() < limit) {
                    best.push_back(kept);
                    std::push_heap(best.begin(), best.end(), better);
                } else if (!best.empty() && best.front().node->size() < node.size()) {
                    std::pop_heap(best.begin(), best.end(), better);
                    best.back() = kept;
                    std::push_heap(best.begin(), best.end(), better);
                }
            }
            childrenInsideDormant = visit.insideDormant || (node.isDirectory() && isDormant);
        }
        if (const DiskNode::Children* children = node.children()) {
            // Reversed, so that children are visited in list order.
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                stack.push_back({&*it, childrenInsideDormant});
        }
    }

    std::ranges::sort(best, better);
    std::vector<DiskNode> out;
    out.reserve(best.size());
    for (const Kept& kept : best) out.push_back(*kept.node);
    return out;
}

std::vector<DiskNode> filterNodes(const DiskNode& root, const TreeQueryOptions& options, const TreeLensRules& rules)
{
    return filterNodes(root, options, rules, std::chrono::system_clock::now());
}

}  // namespace TreeQuery

}  // namespace brackwyn
