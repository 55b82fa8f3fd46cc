#pragma once

// Which highlighted items may be offered for freeing space ("Free Up"), which
// of them start selected, and the candidate analysis built once per highlight
// pass.
//
// Two groups are ever offered: tier A, known rebuildable data that is old
// enough, of known size and outside every protected place (these start
// selected); and tier B, old incomplete downloads (these start unchecked).
// Tier C and separate actions never are. Paths that hold the person's own
// files (by folder name, the person's own folders and other disks) and the
// system's places are excluded from both groups (platform/FreeUpPlaces).
// The current time is read from the given clock at each test.

#include "model/HighlightReport.h"
#include "platform/Clock.h"
#include "platform/FreeUpPlaces.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brackwyn {

namespace CleanupEligibilityEvaluator {

using PathSet = std::unordered_set<std::string>;
// Paths viewed in place (the strings they view must outlive the set): the
// ancestor checks over thousands of report matches then copy nothing.
using PathViewSet = std::unordered_set<std::string_view>;

// The places the two path tests know, standardised and lower-cased once:
// the running person's, unless a caller gives others.
struct Places {
    std::vector<std::string> protectedRoots;
    std::vector<std::string> personalNames;
    std::vector<std::string> personalFolders;
    std::vector<std::pair<std::string, std::string>> twins;

    static Places of(const platform::FreeUpPlaces::Table& table);
    static const Places& running();
};

// A component of the standardised path, lower-cased, is one of the personal
// folder names (documents, desktop, mail, .git, volumes, ...; "system" and
// "usr"), or the path is one of the person's folders (a named folder under
// whatever name it has, another disk's mount place) or lies below one.
bool containsPersonalContent(std::string_view path, const Places& places = Places::running());
// The standardised, lower-cased path is one of the protected roots or lies
// below one ("/usr" covers /usr/local/bin, not /usrdata).
bool isInsideProtectedRoot(std::string_view path, const Places& places = Places::running());

// At least `minimumAgeDays` whole days (of 86400 seconds) since the node's
// modification date, and that date not in the future.
bool isOldEnough(const DiskNode& node, const CleanupRuleMetadata& metadata,
                 const platform::Clock& clock = platform::Clock::system());

// The tier-A membership test.
bool isTierAEligible(const FreeUpCandidate& candidate, const platform::Clock& clock = platform::Clock::system(),
                     const Places& places = Places::running());
// The tier-B test: an old, non-empty incomplete download outside personal
// and protected places.
bool isTierBEligible(const FreeUpCandidate& candidate, const platform::Clock& clock = platform::Clock::system(),
                     const Places& places = Places::running());
// The tier-A test with the protected-root check replaced by: the node is
// neither a running application's bundle nor inside one.
bool isPreselectable(const FreeUpCandidate& candidate, const PathSet& runningAppPaths,
                     const platform::Clock& clock = platform::Clock::system(),
                     const Places& places = Places::running());

std::vector<FreeUpCandidate> preselectableCandidates(const std::vector<FreeUpCandidate>& candidates,
                                                     const PathSet& runningAppPaths,
                                                     const platform::Clock& clock = platform::Clock::system(),
                                                     const Places& places = Places::running());
// The candidates that pass the tier-B test, order kept.
std::vector<FreeUpCandidate> eligibleCandidates(const std::vector<FreeUpCandidate>& candidates,
                                                const platform::Clock& clock = platform::Clock::system(),
                                                const Places& places = Places::running());

// Whether a proper ancestor of the standardised path (never the root "/")
// is in `keptPaths`.
bool hasCandidateAncestor(std::string_view path, const PathSet& keptPaths);
bool hasCandidateAncestor(std::string_view path, const PathViewSet& keptPaths);

// An analysis of the given candidates; a tier list that is absent is worked
// out from `candidates` with the tier's test.
CleanupCandidateAnalysis makeAnalysis(std::vector<FreeUpCandidate> candidates,
                                      std::optional<std::vector<FreeUpCandidate>> tierACandidates = std::nullopt,
                                      std::optional<std::vector<FreeUpCandidate>> tierBCandidates = std::nullopt,
                                      const platform::Clock& clock = platform::Clock::system(),
                                      const Places& places = Places::running());

// Whether an item may be offered at all, by what only the file system can
// tell: that the running person's own removal would take it, that it lies
// on a disk Free Up offers from. Asked in the analysis of a pass once for
// each candidate that would be kept; an empty check lets every one pass.
using OfferCheck = std::function<bool(const DiskNode&)>;

// The analysis of one highlight pass: the review candidates as seeds, then
// every match of the tier-A and tier-B categories that no vetoed root
// withholds and that lies inside no dependency folder (DependencyFolders);
// one candidate per path (the better tier wins), none inside another kept
// candidate, largest first. A candidate `canOffer` turns down
// is left out and hides nothing below it: what is offered and counted is
// only what staging and the removal take. Nothing when `isCancelled`
// answers true at one of its polls (every 128 items and after each of the
// two walks).
std::optional<CleanupCandidateAnalysis> buildAnalysis(const HighlightReport::Stats& stats,
                                                      const std::vector<FreeUpCandidate>& reviewCandidates,
                                                      const HighlightReport::VetoedRoots& vetoedRoots,
                                                      const std::function<bool()>& isCancelled,
                                                      const platform::Clock& clock = platform::Clock::system(),
                                                      const Places& places = Places::running(),
                                                      const OfferCheck& canOffer = {});

}  // namespace CleanupEligibilityEvaluator

}  // namespace brackwyn
