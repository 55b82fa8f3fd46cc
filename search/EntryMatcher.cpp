// The inner loop of a search: run one work item over the name index, test
// every entry it reaches, score and count the matches, keep the best.

#include "search/SearchExecutor.h"

#include <algorithm>
#include <cstring>

namespace brackwyn::SearchQueryExecutor {

namespace {

// The 64-bit FNV-1a parameters, shared by constHash and extensionHash. consider compares the
// results of the two, so both must keep the same constants and the same order of xor before
// multiply.
constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

// Usable at compile time, but unlike extensionHash it does not fold case, so a literal passed here
// must already be lower case to compare equal.
constexpr std::uint64_t constHash(std::string_view text)
{
    std::uint64_t h = fnvOffset;
    for (const char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= fnvPrime;
    }
    return h;
}

constexpr std::uint64_t appExtensionHash = constHash("app");

// A plain byte search, so both sides must be folded the same way beforehand. An empty needle
// matches every name.
bool contains(std::string_view haystack, std::string_view needle)
{
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// Gives the part after the last dot as a view into `name`, valid only as long as the name's bytes
// are. "archive.tar.gz" gives "gz", while "readme", ".profile" and "notes." all give an empty
// view.
std::string_view extensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// Whether `node` lies strictly below one of `places` (a place 0 admits
// every node).
bool liesBelowAny(std::int32_t node, const std::vector<std::int32_t>& places, const ScanTree& tree)
{
    for (const std::int32_t place : places)
        if (place == rootID) return true;
    // The walk starts at the parent, so a place does not lie below itself. Limiting the steps to
    // the node count ends the loop even if the parent links form a ring.
    const std::int64_t n = tree.nodeCount();
    std::int32_t current = tree.parent(node);
    for (std::int64_t steps = 0; current != noneID && steps < n; ++steps) {
        if (std::find(places.begin(), places.end(), current) != places.end()) return true;
        if (!tree.inRange(current)) return false;
        current = tree.parent(current);
    }
    return false;
}

// Scans [start, end) of the blob for `pattern` and calls `hit(entry)` for
// every entry it finds, moving on to the next entry after each hit.
template <typename Hit>
void scanStretch(const SearchIndex& index, const EntryRange& range, std::string_view pattern,
                 const std::stop_token& stop, Hit&& hit)
{
    // offsets[hi] is read below as the end of the last entry, so `hi` is exclusive for entries yet
    // must still be a valid index into the offsets.
    if (pattern.empty() || range.lo >= range.hi) return;
    const auto& offsets = index.offsets();
    const auto& blob = index.foldedBlob();
    const std::int64_t start = offsets[range.lo];
    const std::int64_t end = offsets[range.hi];
    if (!(start < end && end <= static_cast<std::int64_t>(blob.size()))) return;
    const auto* base = reinterpret_cast<const char*>(blob.data());
    const auto length = static_cast<std::int64_t>(pattern.size());
    // `p` counts bytes from `start`, while `position` further down counts from the beginning of
    // the blob.
    std::int64_t p = 0;
    std::int64_t hits = 0;
    std::int64_t checked = 0;
    std::int64_t hint = range.lo;
    while (end - (start + p) >= length) {
        const void* found = ::memmem(base + start + p, static_cast<std::size_t>(end - start - p), pattern.data(),
                                     pattern.size());
        if (!found) return;
        const std::int64_t position = static_cast<const char*>(found) - base;
        std::optional<std::int64_t> entry;
        // The entry right after the last hit is tried first, which spares a lookup when
        // neighbouring names match. The last byte of an entry's stretch is not part of its name,
        // hence the -1: with offsets 10 and 16 the name fills bytes 10 to 14.
        if (hint >= 0 && hint < index.count() && offsets[hint] <= position &&
            position < std::int64_t(offsets[hint + 1]) - 1) {
            entry = hint;
        } else {
            entry = index.entryIndex(position, -1);
        }
        if (!entry) {
            // The match starts in no entry's name, so the search resumes one byte further on.
            p = position - start + 1;
            continue;
        }
        // Jumping to the start of the next entry means one call reports an entry at most once,
        // however often the pattern occurs in its name.
        p = std::int64_t(offsets[*entry + 1]) - start;
        ++hits;
        // The stop token is polled on the 256th hit since the last poll, or at a hit once 64 KiB
        // have gone by. If a stop was requested, the current hit is not reported.
        if (hits > 255 || p - checked >= 65'536) {
            if (stop.stop_requested()) return;
            hits = 0;
            checked = p;
        }
        hit(*entry);
        hint = *entry + 1;
    }
}

}  // namespace

// FNV-1a over the bytes with ASCII capitals folded, so "APP" and "app" hash alike. Other bytes go
// in unchanged. No extension gives 0.
std::uint64_t extensionHash(std::string_view extension)
{
    if (extension.empty()) return 0;
    std::uint64_t h = fnvOffset;
    for (const char ch : extension) {
        auto c = static_cast<std::uint8_t>(ch);
        if (c >= 'A' && c <= 'Z') c |= 0x20;
        h ^= c;
        h *= fnvPrime;
    }
    return h;
}

// Grades how well `term` fits a name that the caller already knows contains it; the base of 250 is
// given without checking. For "report": "report" scores 1000, "report.pdf" 900, "report.final.pdf"
// 600, "annual report.pdf" 400 and "myreport.pdf" 250.
std::int64_t nameScore(std::string_view name, std::string_view term, bool isFolder, SearchKind kind)
{
    std::int64_t score = 250;
    if (name == term) {
        score = 1000;
    } else if (name.size() > term.size() && name.starts_with(term) && name[term.size()] == '.' &&
               name.find('.', term.size() + 1) == std::string_view::npos) {
        score = 900;
    } else if (name.starts_with(term)) {
        score = 600;
    } else if (name.size() > term.size() && !term.empty()) {
        // Starting at 1 keeps name[at - 1] valid, and a match at 0 was handled by the branch
        // above. Later occurrences are tried too, because the first may sit inside a word.
        for (std::size_t at = name.find(term, 1); at != std::string_view::npos && at <= name.size() - term.size();
             at = name.find(term, at + 1)) {
            const char before = name[at - 1];
            if (before == ' ' || before == '-' || before == '_') {
                score = 400;
                break;
            }
        }
    }
    // The bonus of 30 is smaller than the narrowest gap between two grades, 100, so it only orders
    // names within a grade.
    if (isFolder || kind == SearchKind::application) score += 30;
    return score;
}

// With the root as ancestor every node passes, the root included. Otherwise a node is not its own
// descendant, and the step limit ends a walk over circular parent links.
bool isDescendant(std::int32_t node, std::int32_t ancestor, const ScanTree& tree)
{
    if (ancestor == rootID) return true;
    if (node == ancestor || node == noneID) return false;
    const std::int64_t n = tree.nodeCount();
    std::int32_t current = node;
    for (std::int64_t steps = 0; steps < n; ++steps) {
        if (!tree.inRange(current)) return false;
        current = tree.parent(current);
        if (current == ancestor) return true;
        if (current == noneID) return false;
    }
    return false;
}

// Tests entry `i` against each filter and returns at the first failure, so nothing is counted or
// kept until all have passed. The ancestor walks come last because they cost the most.
void Evaluator::consider(std::int64_t i, bool isLeadTerm, std::optional<std::int32_t> root,
                         WorkResult& result) const
{
    const SearchIndex& idx = *index;
    const std::int32_t node = idx.nodeIDs()[static_cast<std::size_t>(i)];
    if (node < 0 || node >= tree.nodeCount()) return;

    const std::uint8_t type = tree.type(node);
    if (type == ScanNodeType::removed) return;
    const bool isFolder = type == ScanNodeType::folder || type == ScanNodeType::mountPoint;
    // A folder is measured by its total, a file by its own raw size, and the size bounds apply to
    // either.
    const std::int64_t size = isFolder ? tree.total(node) : tree.rawSize(node);
    const std::uint32_t modified = tree.modified(node);
    const SearchZone zone = idx.zone(i);

    if (size < compiled.minimumSize || size > compiled.maximumSize) return;
    // The lower date bound is inclusive and the upper one exclusive, whereas both size bounds
    // above are inclusive.
    if (modified < compiled.minimumModified || modified >= compiled.maximumModified) return;
    if ((compiled.allowedZones & zoneBit(zone)) == 0) return;
    const std::uint8_t flags = tree.flags(node).rawValue;
    const bool isPackage = (flags & ScanNodeFlags::package) != 0;
    // Packages are folders in the tree but pass a files-only search.
    if (isFolder && compiled.excludesFolders && !isPackage) return;

    const auto& offsets = idx.offsets();
    const std::int64_t s = offsets[static_cast<std::size_t>(i)];
    const std::int64_t e = std::int64_t(offsets[static_cast<std::size_t>(i) + 1]) - 1;
    if (e < s) return;
    const std::string_view name(reinterpret_cast<const char*>(idx.foldedBlob().data()) + s,
                                static_cast<std::size_t>(e - s));
    const std::string_view extension = extensionOf(name);
    if (!compiled.allowsExtension(extension)) return;

    const std::uint64_t h = extensionHash(extension);
    SearchKind kind;
    // This must come before the folder test, since an application package is usually a folder too
    // and would be classed as one.
    if (isPackage && h == appExtensionHash) {
        kind = SearchKind::application;
    } else if (isFolder) {
        kind = SearchKind::folder;
    } else {
        // The kind the scan gave the file from the one kind table.
        kind = searchKindForFile(ItemKind(tree.kind(node)));
        if (kind == SearchKind::other && h == appExtensionHash) kind = SearchKind::application;
    }
    const std::uint16_t bit = kindBit(kind);
    // An include mask of 0 means no kind was asked for, so every kind passes.
    if (compiled.includeKindMask != 0 && (compiled.includeKindMask & bit) == 0) return;
    if ((compiled.excludeKindMask & bit) != 0) return;

    // A sweep for the lead term has already found terms[0] in this name, so testing resumes at the
    // second term.
    for (std::size_t t = isLeadTerm ? 1 : 0; t < compiled.terms.size(); ++t)
        if (!contains(name, compiled.terms[t])) return;

    std::int64_t alternativesScore = 0;
    for (std::size_t g = 0; g < compiled.alternatives.size(); ++g) {
        // Each group needs at least one word in the name. The best word sets the group's score,
        // but only the first group's score is kept for ranking.
        std::optional<std::int64_t> best;
        for (const auto& word : compiled.alternatives[g]) {
            if (!contains(name, word)) continue;
            const std::int64_t score = nameScore(name, word, isFolder, kind);
            if (!best || score > *best) best = score;
        }
        if (!best) return;
        if (g == 0) alternativesScore = *best;
    }
    for (const auto& word : compiled.excludedTerms)
        if (contains(name, word)) return;

    if (root && !isDescendant(node, *root, tree)) return;
    if (!includePlaces.empty() && !liesBelowAny(node, includePlaces, tree)) return;
    if (!excludePlaces.empty()) {
        if (std::find(excludePlaces.begin(), excludePlaces.end(), rootID) != excludePlaces.end()) return;
        if (liesBelowAny(node, excludePlaces, tree)) return;
    }

    // Counting happens before the kind filter, so the counts per kind and the total still cover
    // matches that the filter keeps out of the heap.
    result.kindCounts[static_cast<std::size_t>(kind)] += 1;
    result.totalMatches += 1;
    if (kindFilter && *kindFilter != kind) return;

    // Only the first term, the longest, is graded. Without terms the first group of alternatives
    // decides, and with neither the name adds 0.
    std::int64_t score = compiled.terms.empty() ? alternativesScore
                                                : nameScore(name, compiled.terms.front(), isFolder, kind);
    score += scoreBonus(zone);
    score += recencyBonus(modified, compiled.nowSeconds);
    result.heap.push(Candidate{node, score, size, modified, kind});
}

// Runs one work item and feeds the entries it reaches to consider. After a stop request the result
// holds whatever was gathered so far.
WorkResult evaluate(const WorkItem& work, const Evaluator& evaluator, std::optional<std::int32_t> root,
                    std::int64_t limit, const RankingComparator& isBetter, std::stop_token stop)
{
    WorkResult result{CandidateHeap(limit, isBetter), {}, 0};
    const SearchIndex& index = *evaluator.index;
    if (const auto* range = std::get_if<Work::Range>(&work)) {
        for (std::int64_t i = range->entries.lo; i < range->entries.hi; ++i) {
            if (i % 512 == 0 && stop.stop_requested()) break;
            evaluator.consider(i, false, root, result);
        }
    } else if (const auto* list = std::get_if<Work::Positions>(&work)) {
        for (std::size_t j = 0; j < list->positions.size(); ++j) {
            if (j % 512 == 0 && stop.stop_requested()) break;
            evaluator.consider(list->positions[j], false, std::nullopt, result);
        }
    } else if (const auto* sweep = std::get_if<Work::Sweep>(&work)) {
        scanStretch(index, sweep->entries, sweep->pattern, stop,
                    [&](std::int64_t entry) { evaluator.consider(entry, sweep->isLeadTerm, root, result); });
    } else if (const auto* any = std::get_if<Work::SweepAny>(&work)) {
        // A name can contain several of the patterns. Hits are collected, sorted and made unique
        // first, so that each entry is counted once, and in index order.
        std::vector<std::int64_t> hit;
        for (const auto& pattern : any->patterns)
            scanStretch(index, any->entries, pattern, stop, [&](std::int64_t entry) { hit.push_back(entry); });
        std::sort(hit.begin(), hit.end());
        hit.erase(std::unique(hit.begin(), hit.end()), hit.end());
        for (const std::int64_t entry : hit) evaluator.consider(entry, false, root, result);
    }
    return result;
}

}  // namespace brackwyn::SearchQueryExecutor
