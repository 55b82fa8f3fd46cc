/*
 * Answers which cleanup categories claim a path and which label follows from them. The constructor
 * folds the matches of a highlight report into entries_, one per distinct path with a bit for each
 * category, and into slots_, an open-addressing hash table over them. Questions about a path go
 * through nearest, which tries the path and then its parents, then through withholding, which can
 * take the safe label away, and finally through labelOf. The entries hold views of paths owned by
 * the report's nodes, so report_ has to live as long as the index.
 */
#include "assistant/facts/LabelIndex.h"

#include "model/DependencyFolders.h"
#include "platform/Saturating.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>

namespace brackwyn {

namespace {

// The categories in title order: titles compared by code point (UTF-8 byte
// order is code-point order) in composed form, upper case before lower.
const std::array<DevBloatFilter, devBloatFilterCount>& titleOrder()
{
    // Sorted once, on first use. The order decides more than the list of titles: the first
    // claiming category in it also supplies the reason text of a verdict. Composing the titles
    // first keeps two spellings of one accented letter from sorting apart.
    static const std::array<DevBloatFilter, devBloatFilterCount> order = [] {
        std::array<std::pair<std::string, DevBloatFilter>, devBloatFilterCount> keyed;
        for (int i = 0; i < devBloatFilterCount; ++i) {
            const DevBloatFilter f = allDevBloatFilters()[static_cast<std::size_t>(i)];
            const std::string_view t = title(f);
            keyed[static_cast<std::size_t>(i)] = {
                QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()))
                    .normalized(QString::NormalizationForm_C)
                    .toStdString(),
                f};
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::array<DevBloatFilter, devBloatFilterCount> out{};
        for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].second;
        return out;
    }();
    return order;
}

const std::array<bool, devBloatFilterCount>& safeTable()
{
    // A category is safe when all three conditions hold: tier a, high confidence, and a
    // regenerable or disposable role. High confidence in tier a with another role still gives
    // false. The answers are indexed by caseIndex, as are the mask bits.
    static const std::array<bool, devBloatFilterCount> table = [] {
        std::array<bool, devBloatFilterCount> t{};
        for (const DevBloatFilter f : allDevBloatFilters()) {
            const CleanupRuleMetadata m = cleanupMetadata(f);
            t[static_cast<std::size_t>(caseIndex(f))] =
                m.tier == CleanupTier::a && m.confidence == CleanupConfidence::high &&
                (m.role == CleanupDataRole::regenerable || m.role == CleanupDataRole::disposableEphemeral);
        }
        return t;
    }();
    return table;
}

// The case index has to stay below the width of CategoryMask, since a larger shift is undefined.
constexpr CategoryMask bit(DevBloatFilter f) { return CategoryMask{1} << caseIndex(f); }

// The path without its last component: "/a" -> "/", "a" -> "".
std::string_view parentOf(std::string_view path)
{
    // The root is its own parent, so a loop that climbs with this function must stop at "/" itself
    // or it never ends.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One category that is withheld or not safe is enough for review, however many safe ones claim the
// same path. An empty mask falls through to safe, so callers have to rule out the case of no
// category themselves.
SafetyLabel labelOf(CategoryMask filters, CategoryMask withheld = 0)
{
    if ((filters & withheld) != 0) return SafetyLabel::review;
    for (const DevBloatFilter f : titleOrder())
        if ((filters & bit(f)) != 0 && !LabelIndex::isSafe(f)) return SafetyLabel::review;
    return SafetyLabel::safe;
}

}  // namespace

std::vector<DevBloatFilter> LabelIndex::Entry::filterList() const
{
    std::vector<DevBloatFilter> out;
    for (const DevBloatFilter f : allDevBloatFilters())
        if ((filters & bit(f)) != 0) out.push_back(f);
    return out;
}

LabelIndex::LabelIndex() = default;

LabelIndex::LabelIndex(std::shared_ptr<const HighlightReport> report) : report_(std::move(report))
{
    if (!report_) return;
    std::size_t matches = 0;
    for (const auto& [filter, stat] : report_->stats()) matches += stat.matches.size();
    if (matches == 0) return;
    entries_.reserve(matches);
    // Slots hold an entry's number plus one, and 0 means free. At least twice as many slots as
    // matches keeps the table at most half full, so every probe meets a free slot and ends. The
    // power of two lets a mask replace the modulo: 3 matches give 8 slots and the mask 7.
    slots_.assign(std::bit_ceil(2 * matches), 0);
    const std::size_t mask = slots_.size() - 1;
    const std::hash<std::string_view> hasher;
    // Hashes are taken a few matches ahead and their slots fetched early,
    // so that the table's cache misses overlap the hashing.
    constexpr std::size_t ahead = 8;
    // A ring of hashes for the next eight matches, filled afresh for each category because its
    // cells are numbered by the position in that category's list.
    std::array<std::size_t, ahead> upcoming{};
    for (const auto& [filter, stat] : report_->stats()) {
        const CategoryMask b = bit(filter);
        const std::vector<DiskNode>& matches = stat.matches;
        const auto prepare = [&](std::size_t j) {
            upcoming[j % ahead] = hasher(matches[j].path());
            __builtin_prefetch(&slots_[upcoming[j % ahead] & mask]);
        };
        for (std::size_t j = 0; j < std::min(ahead, matches.size()); ++j) prepare(j);
        for (std::size_t j = 0; j < matches.size(); ++j) {
            const DiskNode& node = matches[j];
            const std::string_view path = node.path();
            // Must be read before prepare(j + ahead), which writes to the same cell of the ring:
            // for j = 3, match 11 also lands in cell 3.
            const std::size_t hash = upcoming[j % ahead];
            if (j + ahead < matches.size()) prepare(j + ahead);
            for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
                const std::uint32_t slot = slots_[i];
                if (slot == 0) {
                    entries_.push_back(Keyed{path, hash, Entry{b, node.size()}});
                    slots_[i] = static_cast<std::uint32_t>(entries_.size());
                    break;
                }
                Keyed& keyed = entries_[slot - 1];
                if (keyed.hash == hash && keyed.path == path) {
                    // A path matched by several categories keeps one entry and collects their
                    // bits; its size stays that of the first match.
                    keyed.entry.filters |= b;
                    break;
                }
            }
        }
    }
}

const LabelIndex::Entry* LabelIndex::find(std::string_view path) const
{
    // An index without matches has no slots, and the mask below would wrap around to all ones.
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(path);
    // Follows the same probe sequence as the constructor, so hash function and step must stay
    // alike in both. The stored hash is compared first, which spares most text comparisons.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint32_t slot = slots_[i];
        if (slot == 0) return nullptr;
        const Keyed& keyed = entries_[slot - 1];
        if (keyed.hash == hash && keyed.path == path) return &keyed.entry;
    }
}

bool LabelIndex::isSafe(DevBloatFilter filter) { return safeTable()[static_cast<std::size_t>(caseIndex(filter))]; }

LabelIndex::Verdict LabelIndex::label(const std::vector<DevBloatFilter>& filters,
                                      const std::optional<std::string>& ancestorName)
{
    CategoryMask mask = 0;
    for (const DevBloatFilter f : filters) mask |= bit(f);
    return label(mask, ancestorName);
}

LabelIndex::Verdict LabelIndex::label(CategoryMask filters, const std::optional<std::string>& ancestorName)
{
    return label(filters, ancestorName, Withholding{});
}

LabelIndex::Verdict LabelIndex::label(CategoryMask filters, const std::optional<std::string>& ancestorName,
                                      const Withholding& withheld)
{
    Verdict v;
    // For an empty mask this yields safe, but the return of a fresh Verdict below discards it.
    v.label = labelOf(filters, withheld.categories);
    std::optional<DevBloatFilter> first;
    for (const DevBloatFilter f : titleOrder()) {
        if ((filters & bit(f)) == 0) continue;
        if (!first) first = f;
        v.titles.emplace_back(title(f));
    }
    if (!first) return Verdict{};
    if (ancestorName)
        v.reason = "inside " + *ancestorName + ", which is " + std::string(title(*first)) + ": " +
                   std::string(subtitle(*first));
    else
        v.reason = std::string(subtitle(*first));
    // Said only where it is why a safe category is not called safe.
    for (const DevBloatFilter f : titleOrder())
        if ((filters & withheld.categories & bit(f)) != 0 && isSafe(f)) {
            v.reason->append(" \u00B7 ").append(withheld.why);
            break;
        }
    return v;
}

LabelIndex::Withholding LabelIndex::withholding(std::string_view path) const
{
    // Every bit is set, so whichever categories claim the path, none of them counts as safe. This
    // holds without a report too.
    if (DependencyFolders::liesInside(path))
        return {~CategoryMask{0}, "it is part of an installed package, which comes back only when the dependencies "
                                  "are installed again"};
    if (!report_ || report_->cleanupVetoedRoots().empty()) return {};
    const HighlightReport::VetoedRoots& vetoed = report_->cleanupVetoedRoots();
    CategoryMask mask = 0;
    std::string key;
    // Vetoes of the path and of all its parents add up: for "/a/b" the keys are "/a/b", "/a" and
    // "/". The break is needed because parentOf("/") is "/" again; a relative path ends on the
    // empty text instead.
    for (std::string_view at = path; !at.empty();) {
        key.assign(at);
        if (const auto found = vetoed.find(key); found != vetoed.end()) mask |= found->second;
        if (at == "/") break;
        at = parentOf(at);
    }
    return {mask, "the person's own files lie in it, so Free Up leaves it"};
}

const LabelIndex::Entry* LabelIndex::nearest(std::string_view path, std::string_view& matchedPath) const
{
    if (const Entry* own = find(path)) {
        matchedPath = path;
        return own;
    }
    // The climb stops short of the root, so an entry for "/" answers for "/" alone and does not
    // label the whole disk. matchedPath is left untouched when nothing is found.
    for (std::string_view up = parentOf(path); !up.empty() && up != "/"; up = parentOf(up)) {
        if (const Entry* above = find(up)) {
            matchedPath = up;
            return above;
        }
    }
    return nullptr;
}

LabelIndex::Verdict LabelIndex::label(std::string_view path) const
{
    std::string_view matched;
    const Entry* entry = nearest(path, matched);
    if (!entry) return Verdict{};
    if (matched == path) return label(entry->filters, std::nullopt, withholding(path));
    // The withholding is asked for the path itself, not for the matched parent, so a veto on a
    // folder between the two counts as well.
    return label(entry->filters, std::string(lastComponent(matched)), withholding(path));
}

SafetyLabel LabelIndex::labelOnly(std::string_view path) const
{
    std::string_view matched;
    const Entry* entry = nearest(path, matched);
    // Uses the same entry, mask and labelOf as label, so both agree, but builds no titles or
    // reason.
    return entry ? labelOf(entry->filters, withholding(path).categories) : SafetyLabel::unlabelled;
}

std::vector<CategoryShare> LabelIndex::insideCategories(std::string_view path) const
{
    // The added slash leaves out the folder's own entry and siblings that share its beginning:
    // "/a" looks for "/a/" and passes over "/ab".
    const std::string prefix = path == "/" ? std::string("/") : std::string(path) + "/";
    std::array<std::int64_t, devBloatFilterCount> bytes{};
    CategoryMask seen = 0;
    CategoryMask withheld = 0;
    for (const auto& [entryPath, hash, entry] : entries_) {
        if (!entryPath.starts_with(prefix)) continue;
        seen |= entry.filters;
        // A single withheld entry turns its category's whole share to review in the result, even
        // if the other entries are not withheld.
        withheld |= entry.filters & withholding(entryPath).categories;
        // Each round takes the lowest set bit and clears it: 0b0110 handles index 1, then 2. An
        // entry with two categories adds its full size to both, so the shares can sum to more than
        // the folder holds.
        for (CategoryMask m = entry.filters; m != 0; m &= m - 1) {
            const auto i = static_cast<std::size_t>(std::countr_zero(m));
            bytes[i] = platform::saturatingAdd(bytes[i], entry.size);
        }
    }
    std::vector<DevBloatFilter> found;
    for (const DevBloatFilter f : allDevBloatFilters())
        if ((seen & bit(f)) != 0) found.push_back(f);
    // Largest first, with ties left in the order of allDevBloatFilters; the cut below then keeps
    // the four largest.
    std::stable_sort(found.begin(), found.end(), [&](DevBloatFilter a, DevBloatFilter b) {
        return bytes[static_cast<std::size_t>(caseIndex(a))] > bytes[static_cast<std::size_t>(caseIndex(b))];
    });
    if (found.size() > 4) found.resize(4);
    std::vector<CategoryShare> out;
    out.reserve(found.size());
    for (const DevBloatFilter f : found)
        out.push_back(CategoryShare{std::string(title(f)), bytes[static_cast<std::size_t>(caseIndex(f))],
                                    isSafe(f) && (withheld & bit(f)) == 0 ? SafetyLabel::safe
                                                                          : SafetyLabel::review});
    return out;
}

}  // namespace brackwyn
