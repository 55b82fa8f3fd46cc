/*
 * Sorts candidates for freeing space into two tiers and builds the analysis with their lists and
 * byte totals. Each path test folds the path into the same standardised, lower-cased form that
 * `Places::of` gives its tables, so plain string comparison is enough. The tier tests combine
 * metadata, size, age and those path tests, reading the clock they are handed. `buildAnalysis`
 * gathers one candidate per path, drops those nested in a kept one, orders the rest by size and
 * leaves the tier split to `makeAnalysis`. The only state kept between calls is the place table
 * cached by `Places::running`.
 */
#include "rules/CleanupEligibility.h"

#include "model/DependencyFolders.h"
#include "model/RunningAppHold.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"
#include "rules/TextFold.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

namespace brackwyn::CleanupEligibilityEvaluator {

namespace {

using platform::PathText::deletingLastPathComponent;
using platform::PathText::standardizingPath;

// Counted items between two cancellation polls. `buildAnalysis` runs one counter through both its
// walks, so the callback is asked at items 128, 256 and so on, not for each item.
constexpr int kPollInterval = 128;

// The standardised path, lower-cased, and judged as the folder a twin
// stands for.
std::string loweredPath(std::string_view path, const Places& places)
{
    // Folding must come before the twin lookup, since the twin paths were folded the same way.
    // With a twin from "/a" to "/b", "/A/x" becomes "/a/x" and then "/b/x". The first twin that
    // matches wins and its result is not looked up again, so the order of the table matters.
    std::string lowered;
    lowercaseInto(lowered, standardizingPath(path));
    for (const auto& [from, to] : places.twins) {
        if (platform::PathText::isSameOrInside(lowered, from)) {
            lowered.replace(0, from.size(), to);
            break;
        }
    }
    return lowered;
}

bool isSynthetic(const DiskNode& node) { return RunningAppHold::isSyntheticByIdOrName(node); }

// Checks 1-7 of the tier-A test: everything but the protected roots.
bool passesTierACore(const FreeUpCandidate& candidate, const platform::Clock& clock, const Places& places)
{
    // The cheap metadata and size tests come first and the path test, which builds strings, last.
    // A size is read only once it is known to exist, and an empty item fails because at least 1
    // byte is required.
    const CleanupRuleMetadata& m = candidate.metadata;
    const DiskNode& node = candidate.node;
    if (m.tier != CleanupTier::a || m.confidence != CleanupConfidence::high) return false;
    if (m.role != CleanupDataRole::regenerable && m.role != CleanupDataRole::disposableEphemeral) return false;
    if (!node.sizeIsKnown() || node.size() < 1) return false;
    if (node.isSIPProtected()) return false;
    if (isSynthetic(node)) return false;
    if (m.deletionUnit == CleanupDeletionUnit::childrenOnly) return false;
    if (!isOldEnough(node, m, clock)) return false;
    return !containsPersonalContent(node.path(), places);
}

// Whether the node is a running application's bundle or lies inside one
// (the removal paths' own rule).
bool isHeldByRunningApp(const DiskNode& node, const PathSet& runningAppPaths)
{
    // The targets are built from the whole set at every call, so an empty set returns before that
    // work.
    if (runningAppPaths.empty()) return false;
    return RunningAppHold::holder(node, RunningAppHold::targets(runningAppPaths)).has_value();
}

std::size_t depthOf(std::string_view path)
{
    // Counts the non-empty pieces between slashes, so repeated and trailing slashes add nothing:
    // "/a//b/" gives 2 and "/" gives 0. A piece is counted at its first character.
    std::size_t depth = 0;
    bool inPiece = false;
    for (const char c : path) {
        if (c == '/') {
            inPiece = false;
        } else if (!inPiece) {
            inPiece = true;
            ++depth;
        }
    }
    return depth;
}

}  // namespace

Places Places::of(const platform::FreeUpPlaces::Table& table)
{
    // Roots, folders and both sides of a twin are standardised and lower-cased, while personal
    // names are only lower-cased because they are compared with single path components. A table
    // filled in without this folding would miss matches in the path tests.
    auto folder = [](std::string_view path) { return lowercased(standardizingPath(path)); };
    Places p;
    for (const std::string& root : table.protectedRoots) p.protectedRoots.push_back(folder(root));
    for (const std::string& name : table.personalNames) p.personalNames.push_back(lowercased(name));
    for (const std::string& f : table.personalFolders) p.personalFolders.push_back(folder(f));
    for (const auto& [from, to] : table.twins) p.twins.emplace_back(folder(from), folder(to));
    return p;
}

const Places& Places::running()
{
    // Built at the first call, which the language makes safe across threads, and then kept for the
    // life of the process. A later change in the person's folders is not picked up here.
    static const Places places = of(platform::FreeUpPlaces::running());
    return places;
}

bool containsPersonalContent(std::string_view path, const Places& places)
{
    // The twin replacement has already happened here, so the components compared are those of the
    // folder the twin stands for.
    const std::string lowered = loweredPath(path, places);
    std::size_t start = 0;
    while (start <= lowered.size()) {
        std::size_t end = lowered.find('/', start);
        if (end == std::string::npos) end = lowered.size();
        // Skips the empty piece before the leading slash. Names must equal a whole component: with
        // "mail" in the table, "/x/mail/y" matches and "/x/mailbox" does not.
        if (end > start) {
            const std::string_view component = std::string_view(lowered).substr(start, end - start);
            for (const std::string& name : places.personalNames)
                if (component == name) return true;
        }
        // After the last component `end` is the length of the path, so this steps past it and ends
        // the loop.
        start = end + 1;
    }
    for (const std::string& folder : places.personalFolders)
        if (platform::PathText::isSameOrInside(lowered, folder)) return true;
    return false;
}

bool isInsideProtectedRoot(std::string_view path, const Places& places)
{
    const std::string lowered = loweredPath(path, places);
    for (const std::string& root : places.protectedRoots)
        if (platform::PathText::isSameOrInside(lowered, root)) return true;
    return false;
}

bool isOldEnough(const DiskNode& node, const CleanupRuleMetadata& metadata, const platform::Clock& clock)
{
    using Seconds = std::chrono::duration<double>;
    // Each date to seconds first, so that far-apart dates cannot overflow.
    const double now = std::chrono::duration_cast<Seconds>(clock.now().time_since_epoch()).count();
    const double modified = std::chrono::duration_cast<Seconds>(node.modifiedDate().time_since_epoch()).count();
    const double age = now - modified;
    if (!(age >= 0)) return false;  // in the future, or not a number
    // The limit itself passes: with a minimum of 30 days, an age of exactly 2592000 seconds is old
    // enough. A minimum of 0 accepts any date that is not in the future.
    return age >= static_cast<double>(metadata.minimumAgeDays) * 86400.0;
}

bool isTierAEligible(const FreeUpCandidate& candidate, const platform::Clock& clock, const Places& places)
{
    return passesTierACore(candidate, clock, places) && !isInsideProtectedRoot(candidate.node.path(), places);
}

bool isTierBEligible(const FreeUpCandidate& candidate, const platform::Clock& clock, const Places& places)
{
    const CleanupRuleMetadata& m = candidate.metadata;
    const DiskNode& node = candidate.node;
    // Looser than tier A on confidence, where only high passes: here anything but low does. The
    // category and file tests that follow narrow the tier to single downloads.
    if (m.tier != CleanupTier::b || m.confidence == CleanupConfidence::low) return false;
    if (candidate.category != DevBloatFilter::downloads) return false;
    if (node.isDirectory()) return false;
    if (!node.sizeIsKnown() || node.size() < 1) return false;
    if (!isOldEnough(node, m, clock)) return false;
    if (containsPersonalContent(node.path(), places)) return false;
    return !isInsideProtectedRoot(node.path(), places);
}

bool isPreselectable(const FreeUpCandidate& candidate, const PathSet& runningAppPaths, const platform::Clock& clock,
                     const Places& places)
{
    return passesTierACore(candidate, clock, places) && !isHeldByRunningApp(candidate.node, runningAppPaths);
}

std::vector<FreeUpCandidate> preselectableCandidates(const std::vector<FreeUpCandidate>& candidates,
                                                     const PathSet& runningAppPaths, const platform::Clock& clock,
                                                     const Places& places)
{
    std::vector<FreeUpCandidate> out;
    for (const FreeUpCandidate& c : candidates)
        if (isPreselectable(c, runningAppPaths, clock, places)) out.push_back(c);
    return out;
}

std::vector<FreeUpCandidate> eligibleCandidates(const std::vector<FreeUpCandidate>& candidates,
                                                const platform::Clock& clock, const Places& places)
{
    std::vector<FreeUpCandidate> out;
    for (const FreeUpCandidate& c : candidates)
        if (isTierBEligible(c, clock, places)) out.push_back(c);
    return out;
}

namespace {

// One body for both set types. Building the key from the view copies the text for a set of strings
// and copies nothing for a set of views. The keys must be standardised paths, since the lookups
// are.
template <class Set>
bool hasProperAncestorIn(std::string_view path, const Set& keptPaths)
{
    // The parent views point into this string, so it has to outlive the loop. The search starts at
    // the parent, so a path that is itself in the set does not count: "/a/b/c" looks up "/a/b",
    // then "/a".
    const std::string standardized = standardizingPath(path);
    std::string_view current = platform::PathText::parentPathView(standardized);
    if (current == "/") return false;
    while (true) {
        if (keptPaths.contains(typename Set::key_type(current))) return true;
        const std::string_view up = platform::PathText::parentPathView(current);
        // The walk ends below the root, or where a path is its own parent, which would otherwise
        // loop for ever.
        if (up == current || up == "/") return false;
        current = up;
    }
}

}  // namespace

bool hasCandidateAncestor(std::string_view path, const PathSet& keptPaths)
{
    return hasProperAncestorIn(path, keptPaths);
}

bool hasCandidateAncestor(std::string_view path, const PathViewSet& keptPaths)
{
    return hasProperAncestorIn(path, keptPaths);
}

CleanupCandidateAnalysis makeAnalysis(std::vector<FreeUpCandidate> candidates,
                                      std::optional<std::vector<FreeUpCandidate>> tierACandidates,
                                      std::optional<std::vector<FreeUpCandidate>> tierBCandidates,
                                      const platform::Clock& clock, const Places& places)
{
    CleanupCandidateAnalysis analysis;
    // A list handed in is taken as it stands, without running the tier test on its entries.
    if (tierACandidates) {
        analysis.tierACandidates = std::move(*tierACandidates);
    } else {
        for (const FreeUpCandidate& c : candidates)
            if (isTierAEligible(c, clock, places)) analysis.tierACandidates.push_back(c);
    }
    if (tierBCandidates) {
        analysis.tierBCandidates = std::move(*tierBCandidates);
    } else {
        for (const FreeUpCandidate& c : candidates)
            if (isTierBEligible(c, clock, places)) analysis.tierBCandidates.push_back(c);
    }
    // The sums stop at the limit of the type instead of overflowing, which for a signed count
    // would be undefined behaviour.
    for (const FreeUpCandidate& c : analysis.tierACandidates)
        analysis.tierABytes = platform::saturatingAdd(analysis.tierABytes, c.node.size());
    for (const FreeUpCandidate& c : analysis.tierBCandidates)
        analysis.tierBBytes = platform::saturatingAdd(analysis.tierBBytes, c.node.size());
    // Moved last, because the loops above still read `candidates`.
    analysis.candidates = std::move(candidates);
    return analysis;
}

std::optional<CleanupCandidateAnalysis> buildAnalysis(const HighlightReport::Stats& stats,
                                                      const std::vector<FreeUpCandidate>& reviewCandidates,
                                                      const HighlightReport::VetoedRoots& vetoedRoots,
                                                      const std::function<bool()>& isCancelled,
                                                      const platform::Clock& clock, const Places& places,
                                                      const OfferCheck& canOffer)
{
    auto cancelled = [&] { return isCancelled && isCancelled(); };

    // One candidate per path, in the order first stored (the seeds first),
    // so that equal depths and sizes keep a stable order.
    std::vector<FreeUpCandidate> stored;
    // Holds positions in `stored`, not pointers, so entries stay valid when the vector grows.
    std::unordered_map<std::string, std::size_t> byPath;
    stored.reserve(reviewCandidates.size());
    for (const FreeUpCandidate& seed : reviewCandidates) {
        // The first of two seeds with one path wins. Seeds skip the veto and place tests made on
        // the matches below; the tier tests in `makeAnalysis` still decide whether they enter a
        // tier list.
        const auto [it, inserted] = byPath.emplace(std::string(seed.node.path()), stored.size());
        if (inserted) stored.push_back(seed);
    }

    // The union of all vetoes, so that a category nobody vetoed skips the walk up the folders for
    // each of its matches.
    CategoryMask vetoedAnywhere = 0;
    for (const auto& [path, mask] : vetoedRoots) vetoedAnywhere |= mask;

    std::int64_t counted = 0;
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        const auto entry = stats.find(filter);
        if (entry == stats.end() || entry->second.bytes <= 0) continue;
        const CleanupRuleMetadata metadata = cleanupMetadata(filter);
        if (metadata.tier != CleanupTier::a && metadata.tier != CleanupTier::b) continue;
        // Each category owns one bit of the mask: index 3 gives 8.
        const CategoryMask bit = CategoryMask{1} << caseIndex(filter);

        for (const DiskNode& node : entry->second.matches) {
            // Counted before any test, so that long runs of withheld matches still reach a poll.
            if (++counted % kPollInterval == 0 && cancelled()) return std::nullopt;

            // Withheld when the node or one of its ancestors, up to "/", is a
            // vetoed root for this category.
            if ((vetoedAnywhere & bit) != 0) {
                // The node's own path is looked up first, then each parent. A veto at "/a" thus
                // withholds "/a/b/c" at the third lookup, if its mask holds this category's bit.
                bool vetoed = false;
                std::string path = standardizingPath(node.path());
                while (!path.empty()) {
                    if (const auto v = vetoedRoots.find(path); v != vetoedRoots.end() && (v->second & bit) != 0) {
                        vetoed = true;
                        break;
                    }
                    std::string up = deletingLastPathComponent(path);
                    if (up == path) break;
                    path = std::move(up);
                }
                if (vetoed) continue;
            }

            if (!node.sizeIsKnown() || node.size() <= 0 || node.isSIPProtected() || isSynthetic(node)) continue;
            if (containsPersonalContent(node.path(), places) || isInsideProtectedRoot(node.path(), places)) continue;
            // Part of an installed package: it goes with its dependency
            // folder or not at all.
            if (DependencyFolders::liesInside(node.path())) continue;

            FreeUpCandidate candidate{node, filter, metadata};
            // The position is the size before the push, so it names the slot filled next. If the
            // path is already there, nothing is inserted and `it` leads to the earlier candidate.
            const auto [it, inserted] = byPath.emplace(std::string(node.path()), stored.size());
            if (inserted) {
                // A lower tier value replaces the stored candidate in its slot, keeping its place
                // in the order; on equal tiers the earlier one stays.
                stored.push_back(std::move(candidate));
            } else if (candidate.metadata.tier < stored[it->second].metadata.tier) {
                stored[it->second] = std::move(candidate);
            }
        }
    }
    if (cancelled()) return std::nullopt;

    std::vector<std::size_t> depths(stored.size());
    std::vector<std::size_t> order(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        depths[i] = depthOf(stored[i].node.path());
        order[i] = i;
    }
    // Shallow paths first, so that a folder is decided before anything inside it: "/a" at depth 1
    // is kept before "/a/b" is checked against `keptPaths`. Sorting positions avoids moving whole
    // candidates.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return depths[x] < depths[y]; });

    PathSet keptPaths;
    std::vector<FreeUpCandidate> kept;
    for (const std::size_t i : order) {
        FreeUpCandidate& candidate = stored[i];
        if (hasCandidateAncestor(candidate.node.path(), keptPaths)) continue;
        // Asked only here, of the few that would be kept: one that is not
        // offered leaves the items below it to be judged on their own.
        if (canOffer && !canOffer(candidate.node)) continue;
        // Stored standardised, because the ancestor check looks up standardised parents. The path
        // must be read before the move on the next line empties the candidate.
        keptPaths.insert(standardizingPath(candidate.node.path()));
        kept.push_back(std::move(candidate));
        if (++counted % kPollInterval == 0 && cancelled()) return std::nullopt;
    }
    if (cancelled()) return std::nullopt;

    // Equal sizes keep the order of the walk above: shallower first, then first stored.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const FreeUpCandidate& x, const FreeUpCandidate& y) { return x.node.size() > y.node.size(); });
    // Both lists are left absent, so the tier tests run on what was kept. A kept candidate that
    // passes neither stays in `candidates` but adds to no total.
    return makeAnalysis(std::move(kept), std::nullopt, std::nullopt, clock, places);
}

}  // namespace brackwyn::CleanupEligibilityEvaluator
