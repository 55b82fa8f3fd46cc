// The search executor and its entry matching, checked against a plain
// brute-force evaluation of the same query over every node's full path, on
// random trees and random queries, plus the work-item, scope, place and
// cancellation rules.

#include "scan/tree/ListingFixture.h"
#include "scan/tree/ScanStore.h"
#include "search/SearchExecutor.h"
#include "search/SearchFolding.h"
#include "search/SearchIndex.h"
#include "SearchFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <random>
#include <set>
#include <unordered_map>

namespace brackwyn {
namespace {

namespace SQE = SearchQueryExecutor;
using Filter = FinderSearchQuery::Filter;
using Value = FinderSearchQuery::Filter::Value;
using testing::Listing;

using brackwyn::testing::kNow;
using brackwyn::testing::kNowSeconds;
// Zones, places and the random trees are all built around this folder, so changing it means
// changing the "home" and "ann" folders that the tests create as well.
const std::string kHome = "/home/ann";

// Fixes the place folders, the moment and the number of workers, so that neither the real user's
// home, nor the clock, nor the processor count of the machine can change a result.
SQE::Environment environment(int workers = 2)
{
    SQE::Environment env;
    env.places = SearchPlaceFolders::below(kHome);
    env.now = kNow;
    env.workers = workers;
    return env;
}

using brackwyn::testing::query;

// A set loses order and duplicates, so tests that go through it check which items were found and
// say nothing about ranking.
std::set<std::string> names(const SearchResults& r)
{
    std::set<std::string> out;
    for (const auto& f : r.files) out.insert(f.path());
    return out;
}

// --- the reference --------------------------------------------------------

struct RefNode {
    NodeID id;
    std::string path;
    // Matching, scoring and the extension all work on this folded form; the path keeps the name's
    // own bytes.
    std::string folded;
    SearchZone zone;
    bool isFolder;
    bool isPackage;
    // A folder's size is the total of its contents, a file's its own size.
    std::int64_t size;
    std::uint32_t modified;
    std::uint8_t kindCode;
};

// Has the score, size and time that the executor's comparator ranks by, so the reference is sorted
// with the same comparator; the path serves to look a hit up.
struct RefCandidate {
    std::string path;
    std::int64_t score;
    std::int64_t size;
    std::uint32_t modified;
    SearchKind kind;
};

// The counts and the total are taken before the kind filter, the ranked list after it. The list is
// not cut to the limit; expectSame does that.
struct RefResult {
    std::vector<RefCandidate> ranked;  // best first
    std::map<SearchKind, std::int64_t> counts;
    std::int64_t total = 0;
};

// The folder itself does not count as below. The character after the prefix must be a slash, so
// "/home/annex" is not below "/home/ann", and at least one more character must follow it. The root
// needs its own case because it already ends in the slash.
bool strictlyBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/") return path != "/";
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Scores a folded name that is known to contain the term, which is why 250 is the floor. An exact
// name gets 1000, the term plus one extension 900, any other start 600, and a term after a space,
// dash or underscore 400. "report.pdf" leaves ".pdf" with no second dot and gets 900;
// "report.final.pdf" has one and gets 600.
std::int64_t refNameScore(const std::string& name, const std::string& term, bool bonus)
{
    std::int64_t s = 250;
    // The minimum keeps substr within the name: a start position past the end would throw when the
    // term is longer than the name.
    const auto afterTerm = name.substr(std::min(term.size(), name.size()));
    if (name == term)
        s = 1000;
    else if (name.starts_with(term) && !afterTerm.empty() && afterTerm[0] == '.' &&
             afterTerm.find('.', 1) == std::string::npos)
        s = 900;
    else if (name.starts_with(term))
        s = 600;
    else {
        // Searching for separator and term together finds later occurrences too, so "myreport
        // report" reaches 400 although its first occurrence has no separator before it.
        for (const char sep : {' ', '-', '_'})
            if (name.find(std::string(1, sep) + term) != std::string::npos) s = 400;
    }
    return s + (bonus ? 30 : 0);
}

// The limits are 1, 4, 8, 31 and 91 days in seconds, each excluded: a file changed exactly 86,400
// seconds ago has left the first step and gets 45, not 60.
int refRecency(std::uint32_t m)
{
    // Zero stands for an unknown time. Times in the future have to leave here as well, because the
    // unsigned subtraction below would wrap round to a huge age.
    if (m == 0 || m > kNowSeconds) return 0;
    const std::uint32_t age = kNowSeconds - m;
    for (const auto& [limit, bonus] :
         std::vector<std::pair<std::uint32_t, int>>{{86'400, 60}, {345'600, 45}, {691'200, 30}, {2'678'400, 15},
                                                    {7'862'400, 5}})
        if (age < limit) return bonus;
    return 0;
}

// Answers a query by visiting every live node with its whole path, without an index, work items or
// heaps. It shares the compiled query, the folding, the zone rules and the comparator with the
// executor, so what the comparison proves is the walk over the tree, the matching, the kinds, the
// name and recency scores, the counts and the merging.
class Reference {
public:
    Reference(const ScanTree& tree, std::string rootPath) : rootPath_(std::move(rootPath))
    {
        const auto rows = SearchZones::prefixRows(kHome);
        // Children come after their parents, so each path extends its
        // parent's.
        std::vector<std::string> paths(static_cast<std::size_t>(tree.nodeCount()));
        for (NodeID id = 0; id < tree.nodeCount(); ++id) {
            const NodeID parent = tree.parent(id);
            // A parent of "/" contributes nothing before the slash, so its child becomes "/home"
            // and not "//home".
            paths[id] = parent == noneID ? rootPath_
                                         : (paths[parent] == "/" ? "" : paths[parent]) + "/" + *tree.name(id);
            // Removed nodes are skipped only after their path has been stored, so the table of
            // paths has no gaps.
            if (!tree.isLive(id)) continue;
            RefNode n;
            n.id = id;
            n.path = paths[id];
            n.folded = NameFolding::fold(*tree.name(id));
            // Zones by classifying the whole path, not by the tree pass.
            n.zone = SearchZones::classify(n.path, rows, kHome);
            n.isFolder = tree.isFolder(id);
            n.isPackage = tree.flags(id).contains(ScanNodeFlags::package);
            // Folder totals are read here, so the tree needs its totals recomputed before a
            // Reference is made from it.
            n.size = n.isFolder ? tree.total(id) : tree.rawSize(id);
            n.modified = tree.modified(id);
            n.kindCode = tree.kind(id);
            paths_.insert(n.path);
            nodes_.push_back(std::move(n));
        }
    }

    // Looks among the paths of all live nodes, so it tells whether the path exists in the scan;
    // callers ask with folder paths.
    bool hasFolder(const std::string& path) const { return paths_.contains(path); }

    // nullopt: the executor must answer with the empty result.
    std::optional<RefResult> run(const FinderSearchQuery& q, FinderSearchScope scope, std::optional<SearchKind> kindFilter,
                                 const std::optional<std::string>& path, std::int64_t limit) const
    {
        const SearchPlaceFolders places = SearchPlaceFolders::below(kHome);
        const CompiledSearchQuery c(q, kNow);
        // A path that is given and not empty takes the place of the scope's folder; an empty one
        // counts as none.
        std::optional<std::string> scopeFolder = path && !path->empty() ? path : places.folder(scope);
        // The path is normalised first, so that a trailing slash does not keep
        // "/home/ann/Downloads/" from matching the stored path.
        if (scopeFolder) {
            *scopeFolder = ScanTree::normalizePath(*scopeFolder);
            // A scope equal to the scanned folder or above it covers the whole scan, so the
            // restriction is dropped. With a scan of "/home/ann", the scope "/home" has no node of
            // its own, and looking it up would wrongly give nothing.
            if (*scopeFolder == rootPath_ || *scopeFolder == "/" || rootPath_.starts_with(*scopeFolder + "/"))
                scopeFolder.reset();
            else if (!hasFolder(*scopeFolder))
                return std::nullopt;
        }
        std::vector<std::string> includes, excludes;
        for (const auto l : q.includedLocations())
            for (const auto& f : places.folders(l))
                if (hasFolder(f)) includes.push_back(f);
        // An excluded place that the scan does not contain is simply left out, since there is
        // nothing to take away.
        for (const auto l : q.excludedLocations())
            for (const auto& f : places.folders(l))
                if (hasFolder(f)) excludes.push_back(f);
        // Places were asked for, but none is in the scan: the answer must be empty. Without this
        // check the empty list would look like no restriction and let everything through.
        if (!q.includedLocations().empty() && includes.empty()) return std::nullopt;

        RefResult out;
        for (const auto& n : nodes_) {
            if (scopeFolder && !strictlyBelow(n.path, *scopeFolder)) continue;
            // Several places are alternatives, so lying below one of them is enough, whereas a
            // single excluded place rejects the node.
            if (!includes.empty() &&
                std::none_of(includes.begin(), includes.end(), [&](auto& f) { return strictlyBelow(n.path, f); }))
                continue;
            if (std::any_of(excludes.begin(), excludes.end(), [&](auto& f) { return strictlyBelow(n.path, f); }))
                continue;
            // Both size limits are included. The time range in the next check includes its start
            // but not its end.
            if (n.size < c.minimumSize || n.size > c.maximumSize) continue;
            if (n.modified < c.minimumModified || n.modified >= c.maximumModified) continue;
            if (!(c.allowedZones & (1u << static_cast<unsigned>(n.zone)))) continue;
            // A package is a folder on disk but passes as a file, so a files-only query keeps it.
            if (n.isFolder && c.excludesFolders && !n.isPackage) continue;
            // The extension is what follows the last dot. A dot in first place marks a hidden name
            // and a dot at the end is followed by nothing, so ".hidden" and "report." have none,
            // while "a.tar.gz" has "gz".
            const auto dot = n.folded.rfind('.');
            const std::string ext =
                dot == std::string::npos || dot == 0 || dot + 1 == n.folded.size() ? "" : n.folded.substr(dot + 1);
            if (!c.includeExtensions.empty() &&
                std::find(c.includeExtensions.begin(), c.includeExtensions.end(), ext) == c.includeExtensions.end())
                continue;
            if (std::find(c.excludeExtensions.begin(), c.excludeExtensions.end(), ext) != c.excludeExtensions.end())
                continue;
            static const std::set<std::string> audio{"mp3", "wav", "flac", "m4a", "aac", "ogg", "aiff", "opus"};
            // The order of the cases matters. A package ending in "app" is an application before
            // it is a folder, and an ordinary folder of that name stays a folder. For files the
            // tree's own kind code comes first, and the extension decides only when the code is
            // outside 1 to 5.
            SearchKind kind = SearchKind::other;
            if (n.isPackage && ext == "app")
                kind = SearchKind::application;
            else if (n.isFolder)
                kind = SearchKind::folder;
            else if (n.kindCode >= 1 && n.kindCode <= 5)
                kind = std::array{SearchKind::image, SearchKind::video, SearchKind::code, SearchKind::document,
                                  SearchKind::archive}[n.kindCode - 1];
            else if (audio.contains(ext))
                kind = SearchKind::audio;
            else if (ext == "app")
                kind = SearchKind::application;
            // A mask of zero means that no kind was asked for, so it must not reject everything.
            if (c.includeKindMask && !(c.includeKindMask & (1u << static_cast<unsigned>(kind)))) continue;
            if (c.excludeKindMask & (1u << static_cast<unsigned>(kind))) continue;
            auto has = [&](const std::string& w) { return n.folded.find(w) != std::string::npos; };
            if (!std::all_of(c.terms.begin(), c.terms.end(), has)) continue;
            const bool bonus = n.isFolder || kind == SearchKind::application;
            bool groupsOk = true;
            std::int64_t altScore = 0;
            // Every group needs at least one matching word. Within a group the best-scoring word
            // counts, and only the first group passes its score on.
            for (std::size_t g = 0; g < c.alternatives.size(); ++g) {
                std::optional<std::int64_t> best;
                for (const auto& w : c.alternatives[g])
                    if (has(w)) best = std::max(best.value_or(INT64_MIN), refNameScore(n.folded, w, bonus));
                if (!best) groupsOk = false;
                if (g == 0 && best) altScore = *best;
            }
            if (!groupsOk) continue;
            if (std::any_of(c.excludedTerms.begin(), c.excludedTerms.end(), has)) continue;
            // Counting comes before the kind filter, so the counts still show all kinds while one
            // of them is listed.
            out.counts[kind] += 1;
            out.total += 1;
            if (kindFilter && *kindFilter != kind) continue;
            // The first term alone gives the name score. The first group of alternatives stands in
            // when there are no terms, and without either the name score is 0.
            std::int64_t score = c.terms.empty() ? altScore : refNameScore(n.folded, c.terms.front(), bonus);
            score += scoreBonus(n.zone) + refRecency(n.modified);
            out.ranked.push_back({n.path, score, n.size, n.modified, kind});
        }
        // The full list is sorted and kept. Entries that compare equal stay in node order, an
        // order the executor is free not to share.
        std::stable_sort(out.ranked.begin(), out.ranked.end(), comparator(c.ranking, c.prefersSize));
        return out;
    }

private:
    std::string rootPath_;
    std::vector<RefNode> nodes_;
    std::set<std::string> paths_;
};

// Compares the counts exactly but the order only by rank, since items that compare equal may come
// in any order and the limit may cut through such a tie.
void expectSame(const SearchResults& got, const std::optional<RefResult>& ref, const FinderSearchQuery& q,
                std::int64_t limit, const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_TRUE(got.isComplete);
    // Without a reference result the answer must equal the empty result in every field, not just
    // have no files.
    if (!ref) {
        EXPECT_EQ(got, SearchResults::empty());
        return;
    }
    EXPECT_EQ(got.totalMatches, ref->total);
    EXPECT_EQ(got.kindCounts, ref->counts);
    // The limit is raised to at least one, so 0 still asks for one file.
    const std::size_t expected = std::min<std::size_t>(ref->ranked.size(), std::max<std::int64_t>(limit, 1));
    ASSERT_EQ(got.files.size(), expected);
    // Hits are looked up by path, because a tied hit may stand at another position than in the
    // reference.
    std::unordered_map<std::string, RefCandidate> byPath;
    for (const auto& r : ref->ranked) byPath[r.path] = r;
    const auto cmp = comparator(CompiledSearchQuery(q, kNow).ranking, CompiledSearchQuery(q, kNow).prefersSize);
    // Catches an item that two work items both returned; comparing ranks alone could miss it among
    // ties.
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < got.files.size(); ++i) {
        const IndexedFile& f = got.files[i];
        ASSERT_TRUE(seen.insert(f.id()).second) << "duplicate " << f.id();
        const auto it = byPath.find(f.path());
        ASSERT_NE(it, byPath.end()) << "not a match: " << f.path();
        EXPECT_EQ(f.kind(), it->second.kind) << f.path();
        EXPECT_EQ(f.size(), it->second.size) << f.path();
        // Same rank as the reference's candidate at this place.
        EXPECT_FALSE(cmp(it->second, ref->ranked[i]) || cmp(ref->ranked[i], it->second))
            << "rank differs at " << i << ": " << f.path() << " score " << it->second.score << " vs "
            << ref->ranked[i].score;
    }
}

// --- random trees and queries ---------------------------------------------

struct RandomTree {
    ScanTree tree;
    // Only folders that are still there after the removals, so a search path picked from this list
    // exists in the scan.
    std::vector<std::string> folders;  // absolute paths
};

// Mixes cases that matching can get wrong: hidden names, one or two words joined by a separator,
// capitals, and extensions that now and then land on folders too.
std::string randomName(std::mt19937& rng, bool folder)
{
    // The same accented word appears composed (C3 A9) and as a plain e with a combining accent (CC
    // 81), and one entry is not valid UTF-8. Its literal is split before "bad" because a hex
    // escape goes on as long as hex digits follow, and b is one.
    static const std::vector<std::string> words = {
        "report", "Report", "photo", "Draft", "data", "backup", "caf\xC3\xA9", "Cafe\xCC\x81", "\xC3\x84RGER",
        "notes", "x", "a", "e", "mix-up", "old_file", "final report", "\xFF\xFE" "bad", "Q1", "2024", "zeta"};
    // Three of the fifteen entries are empty, so about a fifth of the files have no extension; the
    // lone dot gives names that end in one.
    static const std::vector<std::string> extensions = {
        "", "", "", ".jpg", ".JPEG", ".pdf", ".txt", ".mp3", ".app", ".zip", ".tar.gz", ".cpp", ".mov", ".md", "."};
    std::string name;
    if (rng() % 10 == 0) name += ".";
    name += words[rng() % words.size()];
    if (rng() % 3 == 0) name += std::string(1, " -_."[rng() % 4]) + words[rng() % words.size()];
    if (!folder || rng() % 5 == 0) name += extensions[rng() % extensions.size()];
    return name;
}

// The same seed and budget give the same tree, so a failure can be repeated from the seed in its
// message. The budget is checked before each listing, so the last listing can take the tree a few
// nodes past it.
RandomTree makeTree(std::uint32_t seed, std::int64_t budget)
{
    std::mt19937 rng(seed);
    RandomTree out;
    ScanTree& tree = out.tree;
    // A fixed skeleton comes first, so that every tree has a home folder with its usual places as
    // well as folders outside it, whatever the random part adds.
    Listing().dir("home").dir("usr").dir("var").dir("opt").dir("srv").into(tree, rootID);
    Listing().dir("ann").into(tree, testing::at(tree, "home"));
    Listing().dir("Documents").dir("Downloads").dir("Desktop").dir(".cache").dir("Applications").dir("Music").into(
        tree, testing::at(tree, "home/ann"));
    Listing().dir("local").dir("bin").into(tree, testing::at(tree, "usr"));
    // Holds the possible parents. At this point every node is a folder, so all ids can go in.
    std::vector<NodeID> queue;
    for (NodeID id = 0; id < tree.nodeCount(); ++id) queue.push_back(id);
    std::size_t head = 0;
    // The second condition ends the loop even if the listings add too little to reach the budget:
    // head moves on in about a third of the rounds and may go round the list four times.
    while (tree.nodeCount() < budget && head < queue.size() * 4) {
        // One pick in three goes through the folders in turn, so none is left out for long; the
        // others are random, so some folders are filled several times and grow large.
        const NodeID parent = queue[(rng() % 3 == 0) ? head++ % queue.size() : rng() % queue.size()];
        Listing listing;
        std::set<std::string> used;
        // A folder can be picked again, so the names it already has must be known, or two children
        // could end up with the same path.
        for (NodeID c : tree.childIDs(parent)) used.insert(*tree.name(c));
        const int files = static_cast<int>(rng() % 12);
        const int dirs = static_cast<int>(rng() % 3);
        for (int i = 0; i < files; ++i) {
            const std::string n = randomName(rng, false);
            if (!used.insert(n).second) continue;
            // One file in eight has no known time. The others lie up to 200 days back, but the
            // added hour puts a few in the future, where no recency bonus is due.
            const std::uint32_t modified =
                rng() % 8 == 0 ? 0 : kNowSeconds - static_cast<std::uint32_t>(rng() % (200 * 86'400)) + 3600;
            listing.file(n, testing::FileSpec{.size = static_cast<std::int64_t>(rng() % 5000), .modified = modified});
        }
        for (int i = 0; i < dirs; ++i) {
            const std::string n = randomName(rng, true);
            if (!used.insert(n).second) continue;
            listing.dir(n, testing::DirSpec{.modified = kNowSeconds - static_cast<std::uint32_t>(rng() % 9'000'000)});
        }
        for (const NodeID d : listing.into(tree, parent)) queue.push_back(d);
    }
    // Some folders are packages; a few subtrees are removed.
    for (NodeID id = 1; id < tree.nodeCount(); ++id)
        if (tree.isFolder(id) && rng() % 7 == 0) tree.insertFlags(id, ScanNodeFlags::package);
    // Victims start at id 20, past the fifteen nodes of the skeleton, so the folders that places
    // and scopes refer to survive. A victim may already have gone with an earlier one, hence the
    // check before removal.
    for (int i = 0; i < 3; ++i) {
        const NodeID victim = static_cast<NodeID>(20 + rng() % (tree.nodeCount() - 20));
        if (tree.isLive(victim)) tree.removeSubtree(victim);
    }
    // The removals have changed what the folders contain, so the totals are computed again before
    // the index and the reference read them.
    tree.recomputeTotals();
    for (NodeID id = 0; id < tree.nodeCount(); ++id)
        if (tree.isLive(id) && tree.isFolder(id)) out.folders.push_back(*tree.path(id, "/"));
    return out;
}

// The defaults restrict nothing; randomSearch overrides some of them for each case.
struct RandomSearch {
    FinderSearchQuery q;
    FinderSearchScope scope = FinderSearchScope::thisMac;
    std::optional<SearchKind> kind;
    std::optional<std::string> path;
    std::int64_t limit = 200;
};

// Draws each part of a query on its own, so contradictions such as a minimum size above the
// maximum also occur; both sides must then find nothing.
RandomSearch randomSearch(std::mt19937& rng, const std::vector<std::string>& folders)
{
    // Some words are capitalised or accented and so test the folding of the query too. EF BF BD is
    // the replacement character, aimed at names that are not valid UTF-8.
    static const std::vector<std::string> words = {"report", "e", "a", "caf\xC3\xA9", "cafe", "\xC3\xA4rger", "pdf",
                                                   "data", "draft", "x", "o", "zzz", "t", "final report", "REPORT",
                                                   "\xEF\xBF\xBD", ".app", "q1"};
    RandomSearch s;
    auto pick = [&](std::size_t n) { return rng() % n; };
    // The result lies between -1 and 3, and -1 behaves like 0 because the loop then does not run.
    const int termCount = static_cast<int>(pick(4)) - (pick(3) == 0 ? 0 : 1);
    for (int i = 0; i < termCount; ++i) s.q.terms.push_back(words[pick(words.size())]);
    if (pick(4) == 0) s.q.alternatives.push_back({words[pick(words.size())], words[pick(words.size())]});
    // Now and then there is a second group, which has to match as well but adds nothing to the
    // score.
    if (pick(8) == 0) s.q.alternatives.push_back({words[pick(words.size())], words[pick(words.size())]});
    auto add = [&](Value v) { s.q.filters.push_back(Filter{std::move(v), {}}); };
    const auto kindAt = [&] { return allSearchKinds[pick(allSearchKinds.size())]; };
    if (pick(5) == 0) add(Value::kind(kindAt()));
    if (pick(8) == 0) add(Value::excludedKind(kindAt()));
    static const std::vector<std::string> exts = {"jpg", "pdf", "txt", "mp3", "app", "gz", "md", "zip"};
    if (pick(6) == 0) add(Value::fileExtension(exts[pick(exts.size())]));
    if (pick(10) == 0) add(Value::excludedExtension(exts[pick(exts.size())]));
    if (pick(6) == 0) add(Value::minimumSize(static_cast<std::int64_t>(pick(3000))));
    if (pick(8) == 0) add(Value::maximumSize(static_cast<std::int64_t>(pick(3000))));
    // The range starts up to 59 days back. Half of the ranges have no end, the others stop at the
    // fixed moment.
    if (pick(6) == 0)
        add(Value::modified(DateSpan{SearchDate(std::chrono::seconds(kNowSeconds - pick(60) * 86'400)),
                                     pick(2) ? std::optional<SearchDate>() : std::optional<SearchDate>(kNow), "d"}));
    if (pick(8) == 0) add(Value::userFiles());
    if (pick(8) == 0) add(Value::hideSystem());
    if (pick(10) == 0) add(Value::filesOnly());
    if (pick(6) == 0) add(Value::excludedTerm(words[pick(words.size())]));
    if (pick(6) == 0) add(Value::location(allSearchLocations[pick(allSearchLocations.size())]));
    // A second place may be added, which widens the search to either of the two.
    if (pick(8) == 0) add(Value::location(allSearchLocations[pick(allSearchLocations.size())]));
    if (pick(6) == 0) add(Value::excludedLocation(allSearchLocations[pick(allSearchLocations.size())]));
    static const std::array intents{RankingIntent::relevance, RankingIntent::newest, RankingIntent::oldest,
                                    RankingIntent::largest, RankingIntent::smallest};
    if (pick(3) == 0) add(Value::ranking(intents[pick(intents.size())]));
    s.scope = allFinderSearchScopes[pick(allFinderSearchScopes.size())];
    if (pick(4) == 0) s.path = folders[pick(folders.size())];
    // Sometimes replaces the path with one that no tree contains, so the empty answer for a
    // missing folder is tested too.
    if (pick(30) == 0) s.path = "/home/ann/not-here";
    if (pick(5) == 0) s.kind = kindAt();
    // The limit 0 is drawn on purpose, since it must behave like 1.
    s.limit = std::array<std::int64_t, 5>{0, 1, 5, 40, 200}[pick(5)];
    return s;
}

// Spells out the whole search for the failure message, so a case can be understood without running
// the generator again.
std::string describe(const RandomSearch& s)
{
    std::string out = "terms:";
    for (const auto& t : s.q.terms) out += "[" + t + "]";
    for (const auto& g : s.q.alternatives) {
        out += " or(";
        for (const auto& w : g) out += w + "|";
        out += ")";
    }
    for (const auto& f : s.q.filters) out += " " + f.value.description();
    out += " scope:" + std::string(rawValue(s.scope)) + " path:" + s.path.value_or("-") + " limit:" +
           std::to_string(s.limit) + " kind:" + (s.kind ? std::string(rawValue(*s.kind)) : "-");
    return out;
}

// Twelve trees of about 750 to 2,400 nodes get 60 searches each. Trees this small are quick to
// check completely, and the larger test below covers the merging.
TEST(SearchExecutor, AgreesWithBruteForceOnSmallRandomTrees)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const RandomTree t = makeTree(seed, 600 + seed * 150);
        const auto index = SearchIndex::build(t.tree, 1, "/", kHome);
        const Reference ref(t.tree, "/");
        // The queries get their own generator with another seed, so they do not replay the numbers
        // that shaped the tree.
        std::mt19937 rng(seed * 7919);
        for (int i = 0; i < 60; ++i) {
            const RandomSearch s = randomSearch(rng, t.folders);
            const auto got = SQE::execute(index, s.q, s.scope, s.kind, s.path, s.limit, nullptr, {}, environment());
            expectSame(got, ref.run(s.q, s.scope, s.kind, s.path, s.limit), s.q, s.limit,
                       "seed " + std::to_string(seed) + " " + describe(s));
            // Stops at the first search that differs, because a broken rule would otherwise flood
            // the output with hundreds of similar failures.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// More than one work item: merged heaps and counts, with one to four workers.
TEST(SearchExecutor, AgreesWithBruteForceAcrossWorkItems)
{
    const RandomTree t = makeTree(4242, 140'000);
    const auto index = SearchIndex::build(t.tree, 1, "/", kHome);
    // Guards the purpose of the test: if the work items were made larger, the tree could fit into
    // one or two of them and the merging would go unchecked.
    ASSERT_GT(index->count(), 2 * SQE::chunkSize);
    const Reference ref(t.tree, "/");
    std::mt19937 rng(99);
    for (int i = 0; i < 16; ++i) {
        const RandomSearch s = randomSearch(rng, t.folders);
        // Runs through one to four workers, so the same comparison covers the sequential and the
        // parallel way.
        const int workers = 1 + i % 4;
        std::atomic<int> partials = 0;
        const auto got = SQE::execute(
            index, s.q, s.scope, s.kind, s.path, s.limit,
            [&](const SearchResults& r) {
                // Whatever arrives through the callback is provisional; the complete result is
                // only ever the return value.
                EXPECT_FALSE(r.isComplete);
                ++partials;
            },
            {}, environment(workers));
        expectSame(got, ref.run(s.q, s.scope, s.kind, s.path, s.limit), s.q, s.limit,
                   "workers " + std::to_string(workers) + " " + describe(s));
        if (::testing::Test::HasFailure()) return;
    }
}

// --- work items -------------------------------------------------------------

ScanTree flatTree(std::int64_t files, std::string folder = {})
{
    // The root is a node as well, so without a folder the tree has one entry more than it has
    // files.
    ScanTree tree;
    NodeID parent = rootID;
    if (!folder.empty()) {
        // The extra file beside the folder must not be counted when a search is limited to the
        // folder.
        Listing().dir(folder).file("outside.txt", 1).into(tree, rootID);
        parent = testing::at(tree, folder);
    }
    Listing listing;
    for (std::int64_t i = 0; i < files; ++i) listing.file("f" + std::to_string(i) + ".txt", 10);
    listing.into(tree, parent);
    return tree;
}

// Three work items' worth of "f<n>.txt" files, built once.
const std::shared_ptr<const SearchIndex>& threeChunkIndex()
{
    // The index is built when a test first asks for it and then reused, since creating that many
    // nodes takes time; it is const, so the tests cannot influence each other through it.
    static const auto index = SearchIndex::build(flatTree(3 * SQE::chunkSize), 0, "/", std::nullopt);
    return index;
}

// The last work item's outcome goes into the final result, so a single item has nothing to
// announce and two items announce once, after the first.
TEST(SearchExecutor, OneWorkItemSendsNoPartialResultsTwoSendOne)
{
    struct Case {
        std::int64_t entries;  // the root and its files
        int partials;
    };
    for (const Case c : {Case{SQE::chunkSize, 0}, Case{SQE::chunkSize + 1, 1}}) {
        // The root takes one entry, so one file fewer is created to hit the size exactly.
        const auto index = SearchIndex::build(flatTree(c.entries - 1), 0, "/", std::nullopt);
        ASSERT_EQ(index->count(), c.entries);
        int partials = 0;
        const auto r = SQE::execute(index, query({"f1"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 3,
                                    [&](const SearchResults& p) {
                                        EXPECT_FALSE(p.isComplete);
                                        ++partials;
                                    },
                                    {}, environment(4));
        EXPECT_EQ(partials, c.partials) << c.entries;
        EXPECT_TRUE(r.isComplete);
        EXPECT_EQ(r.files.size(), 3u);
        // With the limit at 3 the order shows as well: "f1.txt" is the term plus one extension,
        // while "f10.txt" only starts with it and scores 600.
        EXPECT_EQ(r.files.front().name(), "f1.txt");  // 900: the word plus one extension
    }
    // With a root, the number of its descendants decides the same way.
    for (const Case c : {Case{SQE::chunkSize, 0}, Case{SQE::chunkSize + 1, 1}}) {
        // Here all the files lie below the folder, so the number passed is the number of
        // descendants, without the correction for the root.
        const auto index = SearchIndex::build(flatTree(c.entries, "d"), 0, "/", std::nullopt);
        int partials = 0;
        const auto r = SQE::execute(index, query({}), FinderSearchScope::thisMac, std::nullopt, std::string("/d"), 1,
                                    [&](const SearchResults&) { ++partials; }, {}, environment(4));
        EXPECT_EQ(partials, c.partials) << c.entries;
        EXPECT_EQ(r.totalMatches, c.entries);  // "outside.txt" and "d" itself are not below /d
    }
}

TEST(SearchExecutor, LimitZeroKeepsOneAndCountsEverything)
{
    const auto index = SearchIndex::build(flatTree(50), 0, "/", std::nullopt);
    // A negative limit is treated like zero: one file is kept, and the counting is not affected.
    for (const std::int64_t limit : {0, -3}) {
        const auto r = SQE::execute(index, query({"f"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, limit,
                                    nullptr, {}, environment());
        EXPECT_EQ(r.files.size(), 1u);
        EXPECT_EQ(r.totalMatches, 50);
        EXPECT_EQ(r.kindCounts.at(SearchKind::document), 50);
    }
}

TEST(SearchExecutor, KindFilterRanksOneKindButCountsAll)
{
    ScanTree tree;
    // Four items match the same term, each of another kind, so any mix-up between listing and
    // counting shows.
    Listing().file("trip.jpg", 5).file("trip.pdf", 5).file("trip.mp3", 5).dir("trip").into(tree, rootID);
    const auto index = SearchIndex::build(tree, 0, "/", std::nullopt);
    const auto r = SQE::execute(index, query({"trip"}), FinderSearchScope::thisMac, SearchKind::image, std::nullopt,
                                200, nullptr, {}, environment());
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].name(), "trip.jpg");
    EXPECT_EQ(r.totalMatches, 4);
    EXPECT_EQ(r.kindCounts, (std::map<SearchKind, std::int64_t>{{SearchKind::folder, 1},
                                                               {SearchKind::document, 1},
                                                               {SearchKind::image, 1},
                                                               {SearchKind::audio, 1}}));
}

TEST(SearchExecutor, EmptyIndexOrNoTreeGivesTheEmptyResult)
{
    EXPECT_EQ(SQE::execute(SearchIndex::empty(), query({"a"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt,
                           10, nullptr, {}, environment()),
              SearchResults::empty());
    // This index has one name but no tree behind it. The name would match the query, so the empty
    // answer comes from the missing tree and not from the matching.
    const auto bare = std::make_shared<SearchIndex>(std::vector<std::uint8_t>{'a', 0}, std::vector<std::uint32_t>{0, 2},
                                                    std::vector<std::int32_t>{0}, std::vector<std::uint8_t>{}, 0,
                                                    std::nullopt, nullptr);
    EXPECT_EQ(SQE::execute(bare, query({"a"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 10, nullptr, {},
                           environment()),
              SearchResults::empty());
}

// --- scope, places and rows -------------------------------------------------

// A scan of the home folder /home/ann, through a store.
std::shared_ptr<const SearchIndex> homeIndex(std::shared_ptr<ScanStore>* keep = nullptr)
{
    // Tree paths here are relative to the scanned folder: "Documents" in the tree is
    // "/home/ann/Documents" in a result. Desktop and Pictures are left out so that tests can ask
    // for places the scan does not have.
    ScanTree tree;
    Listing().dir("Documents").dir("Downloads").dir("Music").file("notes.txt", 1).into(tree, rootID);
    Listing().file("notes.md", 1).dir("work").into(tree, testing::at(tree, "Documents"));
    Listing().file("notes.pdf", 1).into(tree, testing::at(tree, "Documents/work"));
    Listing().file("notes.zip", 1).into(tree, testing::at(tree, "Downloads"));
    Listing().file("notes.mp3", 1).into(tree, testing::at(tree, "Music"));
    tree.recomputeTotals();
    auto store = std::make_shared<ScanStore>(tree, 0, kHome, true);
    // Hands the store to a caller that wants to hold on to it; the other callers need only the
    // index.
    if (keep) *keep = store;
    return SearchIndex::build(store, false);
}

TEST(SearchExecutor, ScopeRestrictsToWhatLiesBelowItsFolder)
{
    const auto index = homeIndex();
    // Five items contain "notes", one in each folder that has files, so the returned paths show
    // exactly which folders were searched.
    auto run = [&](FinderSearchScope scope, std::optional<std::string> path, FinderSearchQuery q = query({"notes"})) {
        return names(SQE::execute(index, q, scope, std::nullopt, path, 200, nullptr, {}, environment()));
    };
    using S = std::set<std::string>;
    const S all{"/home/ann/notes.txt", "/home/ann/Documents/notes.md", "/home/ann/Documents/work/notes.pdf",
                "/home/ann/Downloads/notes.zip", "/home/ann/Music/notes.mp3"};
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::nullopt), all);
    EXPECT_EQ(run(FinderSearchScope::home, std::nullopt), all);
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::string("/home")), all);  // above the scanned folder
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::string("")), all);       // an empty path is no path
    EXPECT_EQ(run(FinderSearchScope::documents, std::nullopt),
              (S{"/home/ann/Documents/notes.md", "/home/ann/Documents/work/notes.pdf"}));
    // The path takes the scope's place.
    EXPECT_EQ(run(FinderSearchScope::documents, std::string("/home/ann/Downloads/")), (S{"/home/ann/Downloads/notes.zip"}));
    // A scope folder missing from the scan must give nothing and must not fall back to searching
    // everything.
    EXPECT_EQ(run(FinderSearchScope::desktop, std::nullopt), S{});  // no Desktop in the scan
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::string("/home/ann/Documents/work")),
              (S{"/home/ann/Documents/work/notes.pdf"}));
    // The scope's folder itself is not a hit.
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::string("/home/ann/Documents"), query({"documents"})), S{});
    // Items inside the folder are found, and folders among them too, so only the starting folder
    // itself is left out.
    EXPECT_EQ(run(FinderSearchScope::thisMac, std::string("/home/ann/Documents"), query({"work"})),
              S{"/home/ann/Documents/work"});
}

TEST(SearchExecutor, PlacesNarrowOrExclude)
{
    const auto index = homeIndex();
    // The filters carry no source words, since only their values matter to the search.
    auto run = [&](std::vector<Value> filters, FinderSearchScope scope = FinderSearchScope::thisMac) {
        return names(SQE::execute(index, query({"notes"}, std::move(filters)), scope, std::nullopt, std::nullopt, 200,
                                  nullptr, {}, environment()));
    };
    using S = std::set<std::string>;
    EXPECT_EQ(run({Value::location(SearchLocation::downloads)}), S{"/home/ann/Downloads/notes.zip"});
    // A place not in the scan: nothing; an excluded place not in the scan: ignored.
    EXPECT_EQ(run({Value::location(SearchLocation::pictures)}), S{});
    // A place without a folder in the scan gives nothing, even though all other items would match
    // the term.
    EXPECT_EQ(run({Value::location(SearchLocation::iCloud)}), S{});
    EXPECT_EQ(run({Value::excludedLocation(SearchLocation::pictures)}).size(), 5u);
    EXPECT_EQ(run({Value::excludedLocation(SearchLocation::documents), Value::excludedLocation(SearchLocation::music)}),
              (S{"/home/ann/notes.txt", "/home/ann/Downloads/notes.zip"}));
    // Two places: either.
    EXPECT_EQ(run({Value::location(SearchLocation::downloads), Value::location(SearchLocation::music)}),
              (S{"/home/ann/Downloads/notes.zip", "/home/ann/Music/notes.mp3"}));
    // One place below the scope becomes the root.
    EXPECT_EQ(run({Value::location(SearchLocation::documents)}, FinderSearchScope::home),
              (S{"/home/ann/Documents/notes.md", "/home/ann/Documents/work/notes.pdf"}));
    // One place not below the scope: both must hold.
    EXPECT_EQ(run({Value::location(SearchLocation::downloads)}, FinderSearchScope::documents), S{});
    // The home folder encloses the scope, so its condition holds for everything in Documents and
    // the scope alone decides.
    EXPECT_EQ(run({Value::location(SearchLocation::home)}, FinderSearchScope::documents),
              (S{"/home/ann/Documents/notes.md", "/home/ann/Documents/work/notes.pdf"}));
    // Excluding the scanned folder itself leaves nothing.
    EXPECT_EQ(run({Value::excludedLocation(SearchLocation::home)}), S{});
}

// Asks for everything and looks at how a result splits its path into folder, name and extension,
// above all at the scanned folder, which has no parent in the tree.
TEST(SearchExecutor, RowsNameTheirFolderAndTheScannedFolderShowsInItsParent)
{
    std::shared_ptr<ScanStore> store;
    const auto index = homeIndex(&store);
    const auto r = SQE::execute(index, query({}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200, nullptr,
                                {}, environment());
    // Five files, the four folders Documents, Downloads, Music and work, and the scanned folder
    // itself.
    EXPECT_EQ(r.totalMatches, 10);
    // The pointers lead into the result's own list, so the result has to stay alive and unchanged
    // while the map is in use.
    std::map<std::string, const IndexedFile*> byPath;
    for (const auto& f : r.files) byPath[f.path()] = &f;
    ASSERT_TRUE(byPath.contains("/home/ann"));
    // The scanned folder has no parent node, so its directory can only come from the root path:
    // "/home/ann" is shown as "ann" in "/home".
    EXPECT_EQ(byPath["/home/ann"]->directory(), "/home");
    EXPECT_EQ(byPath["/home/ann"]->name(), "ann");
    EXPECT_EQ(byPath["/home/ann"]->kind(), SearchKind::folder);
    ASSERT_TRUE(byPath.contains("/home/ann/Documents/work/notes.pdf"));
    const IndexedFile& pdf = *byPath["/home/ann/Documents/work/notes.pdf"];
    EXPECT_EQ(pdf.directory(), "/home/ann/Documents/work");
    EXPECT_EQ(pdf.fileExtension(), "pdf");
    EXPECT_EQ(byPath["/home/ann/notes.txt"]->directory(), "/home/ann");
    EXPECT_EQ(byPath["/home/ann/Documents"]->fileExtension(), "");
}

TEST(SearchExecutor, HitsKeepTheRawBytesOfNamesThatAreNotUtf8)
{
    // "caf\xE9" is Latin-1: shown with a replacement character, but the
    // hit's path must be the file's own bytes or Reveal and Collect miss it.
    ScanTree tree;
    // Each hex escape ends at a character that is no hex digit, such as s, a space or a dot. A
    // letter from a to f right behind it would be read as part of the escape and change the name.
    Listing().dir("r\xE9sum\xE9s").file("caf\xE9 notes.txt", 1).into(tree, rootID);
    Listing().file("notes \xFF.md", 1).into(tree, testing::at(tree, "r\xE9sum\xE9s"));
    tree.recomputeTotals();
    auto store = std::make_shared<ScanStore>(tree, 0, kHome, true);
    const auto index = SearchIndex::build(store, false);
    const auto r = SQE::execute(index, query({"notes"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200,
                                nullptr, {}, environment());
    // The comparison is made on bytes, so a path in which E9 or FF had been replaced by another
    // character would fail.
    EXPECT_EQ(names(r), (std::set<std::string>{"/home/ann/caf\xE9 notes.txt", "/home/ann/r\xE9sum\xE9s/notes \xFF.md"}));
}

// A hit is known by its path, whatever node number its map gave it: the
// same item has the same id in an index of a map whose folders were
// reached in another order and which holds one more item (a rescan), and
// no two hits share one.
TEST(SearchExecutor, AHitsIdNamesTheSameItemInEveryIndex)
{
    ScanTree first;
    Listing().dir("ann").dir("bob").into(first, rootID);
    Listing().file("report-a.txt", 1).file("report-b.txt", 1).into(first, testing::at(first, "ann"));
    Listing().file("report.txt", 1).into(first, testing::at(first, "bob"));
    ScanTree second;
    // The folders and their files come in another order here and a new file is added, so the same
    // paths get different node numbers than in the first tree. Ids based on those numbers would
    // differ.
    Listing().dir("bob").dir("ann").file("new-report.txt", 1).into(second, rootID);
    Listing().file("report.txt", 1).into(second, testing::at(second, "bob"));
    Listing().file("report-b.txt", 1).file("report-a.txt", 1).into(second, testing::at(second, "ann"));
    const auto idsByPath = [](const ScanTree& tree) {
        // Both indexes have the same root path. That is needed because the id depends on the full
        // path.
        const auto r = SQE::execute(SearchIndex::build(tree, 0, "/home", std::nullopt), query({"report"}),
                                    FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200, nullptr, {},
                                    environment());
        std::map<std::string, std::int64_t> ids;
        for (const auto& f : r.files) ids[f.path()] = f.id();
        return ids;
    };
    const auto before = idsByPath(first);
    const auto after = idsByPath(second);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 4u);
    // A path missing from the second result makes at throw, which fails the test just as a changed
    // id does.
    for (const auto& [path, id] : before) EXPECT_EQ(after.at(path), id) << path;
    std::set<std::int64_t> distinct;
    for (const auto& [path, id] : after) distinct.insert(id);
    EXPECT_EQ(distinct.size(), after.size());
}

// --- matching and scoring ---------------------------------------------------

TEST(EntryMatching, NameScores)
{
    struct Case {
        std::string name;
        std::string term;
        bool isFolder;
        SearchKind kind;
        std::int64_t score;
    };
    // Folders and applications get 30 on top: 1000 becomes 1030 for the folder "report", and 900
    // becomes 930 for "report.app". The other rows show the bare steps.
    const std::vector<Case> cases = {
        {"report", "report", true, SearchKind::folder, 1030},
        {"report", "report", false, SearchKind::document, 1000},
        {"report.app", "report", true, SearchKind::application, 930},
        {"report.pdf", "report", false, SearchKind::document, 900},
        {"report.final.pdf", "report", false, SearchKind::document, 600},
        {"reports", "report", false, SearchKind::document, 600},
        {"q1 report", "report", false, SearchKind::document, 400},
        {"q1-report", "report", false, SearchKind::document, 400},
        {"q1_report", "report", false, SearchKind::document, 400},
        {"myreport", "report", false, SearchKind::document, 250},
        {"myreport report", "report", false, SearchKind::document, 400},  // a later occurrence counts
        {"report.", "report", false, SearchKind::document, 900},          // a trailing dot counts as one
    };
    for (const auto& c : cases)
        EXPECT_EQ(SQE::nameScore(c.name, c.term, c.isFolder, c.kind), c.score) << c.name;
    // Having no extension is represented by hash 0, and letter case must not matter, or "APP" and
    // "app" would be different extensions.
    EXPECT_EQ(SQE::extensionHash(""), 0u);
    EXPECT_EQ(SQE::extensionHash("APP"), SQE::extensionHash("app"));
}

// Uses one small tree to pin the rules at their exact limits, which random trees rarely hit.
TEST(EntryMatching, KindsFlagsBoundsAndRecency)
{
    ScanTree tree;
    const std::uint32_t day = 86'400;
    // Three folders tell the package flag and the extension apart: Bundle.app has both, Plain.app
    // only the name and Pkg only the flag.
    Listing()
        .file("Tool.app", testing::FileSpec{.size = 10, .modified = kNowSeconds - day})  // a file: application
        .file(".hidden", testing::FileSpec{.size = 20, .modified = kNowSeconds - day + 1})
        .file("song.FLAC", testing::FileSpec{.size = 30, .modified = kNowSeconds + 5})  // future: no bonus
        .file("edge", testing::FileSpec{.size = 40, .modified = 1'000})
        .dir("Bundle.app")
        .dir("Plain.app")
        .dir("Pkg")
        .into(tree, rootID);
    // The flags are set before the index is built, as the index is made from the tree in this
    // state.
    tree.insertFlags(testing::at(tree, "Bundle.app"), ScanNodeFlags::package);
    tree.insertFlags(testing::at(tree, "Pkg"), ScanNodeFlags::package);
    tree.recomputeTotals();
    const auto index = SearchIndex::build(tree, 0, "/", std::nullopt);
    // Keyed by name alone, which works because no two items in this tree share one; the scanned
    // folder appears under the empty name.
    auto run = [&](std::vector<Value> filters, std::vector<std::string> terms = {}) {
        std::map<std::string, SearchKind> out;
        const auto r = SQE::execute(index, query(std::move(terms), std::move(filters)), FinderSearchScope::thisMac,
                                    std::nullopt, std::nullopt, 200, nullptr, {}, environment());
        for (const auto& f : r.files) out[f.name()] = f.kind();
        return out;
    };
    const auto all = run({});
    EXPECT_EQ(all.at("Tool.app"), SearchKind::application);
    EXPECT_EQ(all.at("Bundle.app"), SearchKind::application);
    EXPECT_EQ(all.at("Plain.app"), SearchKind::folder);
    EXPECT_EQ(all.at("song.FLAC"), SearchKind::audio);
    EXPECT_EQ(all.at(".hidden"), SearchKind::other);  // no extension

    // Only packages pass as files when folders are excluded.
    const auto filesOnly = run({Value::filesOnly()});
    EXPECT_TRUE(filesOnly.contains("Bundle.app"));
    EXPECT_TRUE(filesOnly.contains("Pkg"));
    EXPECT_FALSE(filesOnly.contains("Plain.app"));
    // The scanned folder is an ordinary folder, so it disappears together with the others.
    EXPECT_FALSE(filesOnly.contains(""));

    // Size bounds include both ends; the date's upper bound is excluded.
    const auto sized = run({Value::sizeRange(20, 30)});
    EXPECT_EQ(sized.size(), 2u);
    EXPECT_TRUE(sized.contains(".hidden") && sized.contains("song.FLAC"));
    // The file was changed at second 1000, exactly at the limit. As an end it shuts the file out,
    // and as a start, further down, it lets the file in.
    const auto exact = run({Value::modified(DateSpan{std::nullopt, SearchDate(std::chrono::seconds(1'000)), "t"})});
    EXPECT_FALSE(exact.contains("edge"));
    const auto after = run({Value::modified(DateSpan{SearchDate(std::chrono::seconds(1'000)), std::nullopt, "t"})});
    EXPECT_TRUE(after.contains("edge"));

    // Recency: exactly one day old gets 45, just under a day 60, future 0.
    EXPECT_EQ(recencyBonus(kNowSeconds - day, kNowSeconds), 45);
    EXPECT_EQ(recencyBonus(kNowSeconds - day + 1, kNowSeconds), 60);
    EXPECT_EQ(recencyBonus(kNowSeconds + 5, kNowSeconds), 0);
    EXPECT_EQ(recencyBonus(0, kNowSeconds), 0);
    // The last step reaches up to 91 days without including them, so 90 days still give 5 and 91
    // days give nothing.
    EXPECT_EQ(recencyBonus(kNowSeconds - 90 * day, kNowSeconds), 5);
    EXPECT_EQ(recencyBonus(kNowSeconds - 91 * day, kNowSeconds), 0);

    // Oldest first: unknown times last.
    ScanTree dated;
    Listing()
        .file("a1", testing::FileSpec{.size = 1, .modified = 0})
        .file("a2", testing::FileSpec{.size = 1, .modified = 500})
        .file("a3", testing::FileSpec{.size = 1, .modified = 100})
        .into(dated, rootID);
    const auto datedIndex = SearchIndex::build(dated, 0, "/", std::nullopt);
    // The known times 100 and 500 come first in rising order. Sorting by the bare number would put
    // the unknown time 0 at the top.
    const auto oldest = SQE::execute(datedIndex, query({"a"}, {Value::ranking(RankingIntent::oldest)}),
                                     FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200, nullptr, {},
                                     environment());
    ASSERT_EQ(oldest.files.size(), 3u);
    EXPECT_EQ(oldest.files[0].name(), "a3");
    EXPECT_EQ(oldest.files[1].name(), "a2");
    EXPECT_EQ(oldest.files[2].name(), "a1");
}

TEST(EntryMatching, ZoneBonusPutsOwnFilesFirst)
{
    ScanTree tree;
    Listing().dir("usr").dir("home").into(tree, rootID);
    // Both files have the same name, size and time, so nothing but the zone can decide their
    // order.
    Listing().file("budget.ods", 1).into(tree, testing::at(tree, "usr"));
    Listing().dir("ann").into(tree, testing::at(tree, "home"));
    Listing().file("budget.ods", 1).into(tree, testing::at(tree, "home/ann"));
    // The home path has to be passed here: it tells the index which files are the user's own.
    const auto index = SearchIndex::build(tree, 0, "/", kHome);
    const auto r = SQE::execute(index, query({"budget"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 200,
                                nullptr, {}, environment());
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].directory(), "/home/ann");
    // Both filters, own files only and no system files, leave the same single hit here, because
    // "/usr" is neither.
    const auto mine = SQE::execute(index, query({"budget"}, {Value::userFiles()}), FinderSearchScope::thisMac,
                                   std::nullopt, std::nullopt, 200, nullptr, {}, environment());
    EXPECT_EQ(names(mine), std::set<std::string>{"/home/ann/budget.ods"});
    const auto noSystem = SQE::execute(index, query({"budget"}, {Value::hideSystem()}), FinderSearchScope::thisMac,
                                       std::nullopt, std::nullopt, 200, nullptr, {}, environment());
    EXPECT_EQ(names(noSystem), std::set<std::string>{"/home/ann/budget.ods"});
}

// --- cancellation -----------------------------------------------------------

TEST(SearchExecutor, StoppedRangeEndsAtTheNextCheck)
{
    // The files and the root make 3001 entries; the ranges below end at 3000.
    const auto index = SearchIndex::build(flatTree(3000), 0, "/", std::nullopt);
    // Calls the evaluation of a single work item directly, so the exact point at which it notices
    // a stop can be measured without threads.
    SQE::Evaluator evaluator{index, *index->treeSnapshot(), CompiledSearchQuery(query({}), kNow), std::nullopt, {}, {}};
    std::stop_source stopped;
    stopped.request_stop();
    const RankingComparator cmp;
    auto count = [&](SQE::WorkItem work, std::stop_token stop) {
        return SQE::evaluate(work, evaluator, std::nullopt, 10, cmp, stop).totalMatches;
    };
    EXPECT_EQ(count(SQE::Work::Range{{0, 3000}}, {}), 3000);
    EXPECT_EQ(count(SQE::Work::Range{{0, 3000}}, stopped.get_token()), 0);
    // The stop is checked at positions that are multiples of 512. A range starting at 100
    // therefore still handles 100 to 511, which is 412 entries, whereas one starting at 0 meets a
    // check at once and handles none.
    EXPECT_EQ(count(SQE::Work::Range{{100, 3000}}, stopped.get_token()), 412);  // up to position 512
    std::vector<std::int64_t> positions(1000);
    // Fills in 1 to 1000, leaving out the root at 0. In a list the place in the list counts for
    // the check and not the value, so the first check comes before any entry.
    std::iota(positions.begin(), positions.end(), 1);
    EXPECT_EQ(count(SQE::Work::Positions{positions}, stopped.get_token()), 0);
    EXPECT_EQ(count(SQE::Work::Positions{positions}, {}), 1000);
    const auto kept = SQE::evaluate(SQE::Work::Range{{100, 3000}}, evaluator, std::nullopt, 10, cmp,
                                    stopped.get_token());
    // Of the 412 entries handled before the stop, the limit of 10 keeps ten.
    EXPECT_EQ(kept.heap.count(), 10);  // what was kept is handed back

    // A whole search stopped before it starts: incomplete, nothing found.
    const auto r = SQE::execute(index, query({}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 5, nullptr,
                                stopped.get_token(), environment());
    EXPECT_FALSE(r.isComplete);
}

// Runs the event loop while waiting, because an answer posted to this thread is delivered only
// when its events are processed; plain sleeping would never see it. The condition is asked once
// more after the loop, so an answer that arrives just at the time limit still counts.
template <typename Predicate>
bool waitFor(Predicate done, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(SearchExecutor, StreamYieldsPartialsThenTheFinalOne)
{
    const auto& index = threeChunkIndex();
    // The argument true says that a scan is still running, and every result of the stream has to
    // repeat it.
    const auto stream =
        SQE::stream(index, query({"f"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 20, true,
                    environment(1));
    std::vector<SearchResults> received;
    while (auto r = stream->receive()) received.push_back(std::move(*r));
    ASSERT_FALSE(received.empty());
    // An empty receive marks the end of the stream, so the last result collected is the final one.
    EXPECT_TRUE(received.back().isComplete);
    EXPECT_EQ(received.back().totalMatches, 3 * SQE::chunkSize);
    // Written with i + 1 so that the unsigned size is never reduced below zero.
    for (std::size_t i = 0; i + 1 < received.size(); ++i) EXPECT_FALSE(received[i].isComplete);
    for (const auto& r : received) EXPECT_TRUE(r.isScanInProgress);
}

// Ending a stream from the consumer's side reaches the search itself: a
// search whose stream ended before it started does no work at all, one
// stopped under way sends nothing more, and in both cases its task ends.
TEST(SearchExecutor, CancellingTheStreamStopsTheSearch)
{
    const auto& index = threeChunkIndex();
    // A pool of its own with a single thread makes the order predictable: tasks run one after
    // another, and waiting for the pool waits for this search only.
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::mutex mutex;
    std::vector<SearchResults> ended;
    auto env = environment(1);
    env.pool = &pool;
    // Reports what the search ended with even when the consumer has gone. It runs on the pool's
    // thread, hence the lock.
    env.ended = [&](const SearchResults& r) {
        std::lock_guard lock(mutex);
        ended.push_back(r);
    };

    // The only pool thread is held until the stream has been ended, so the
    // search starts after the stop.
    std::binary_semaphore release(0);
    pool.start([&] { release.acquire(); });
    const auto stream =
        SQE::stream(index, query({}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 20, false, env);
    // Cancelling has to come before the release. The other way round, the search could start and
    // look at entries before the stop reaches it.
    stream->cancel();
    release.release();
    // Once the pool is idle the search task has ended, so the list of outcomes can be read here
    // without the lock.
    ASSERT_TRUE(pool.waitForDone(20'000));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].isComplete);
    EXPECT_EQ(ended[0].totalMatches, 0);  // not one entry was looked at
    EXPECT_EQ(stream->tryReceive(), std::nullopt);

    // Under way: after the first partial result the stop ends the search,
    // whose final result is never sent.
    const auto running =
        SQE::stream(index, query({}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 20, false, env);
    // Waits for the first result, so the cancel below meets a search that has really begun.
    const auto first = running->receive();
    running->cancel();
    ASSERT_TRUE(pool.waitForDone(20'000));
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_FALSE(ended[1].isComplete);
    if (first) {
        EXPECT_FALSE(first->isComplete);
    }
    // A receive on the ended stream returns nothing instead of waiting, which also shows that no
    // final result was queued.
    EXPECT_EQ(running->receive(), std::nullopt);
}

TEST(SearchIndexProvider, SearchAnswersOnTheMainThread)
{
    const auto index = SearchIndex::build(flatTree(100), 0, "/", std::nullopt);
    std::optional<SearchResults> result;
    const auto mainThread = std::this_thread::get_id();
    QObject requester;
    // The answer is delivered through the requester's event loop, so the requester must live on
    // the thread that is to receive it.
    index->search(query({"f1"}), FinderSearchScope::thisMac, std::nullopt, 5, {}, &requester, [&](SearchResults r) {
        EXPECT_TRUE(std::this_thread::get_id() == mainThread);
        result = std::move(r);
    });
    EXPECT_FALSE(result.has_value());  // never inside the call
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->isComplete);
    EXPECT_EQ(result->totalMatches, 11);  // f1 and f10 to f19
    EXPECT_EQ(result->files.size(), 5u);

    // The stream delivers on whichever thread receives, so no event loop is needed here; the loop
    // keeps only the last result.
    const auto stream = index->searchStream(query({"f1"}), FinderSearchScope::thisMac, std::nullopt, std::nullopt, 5);
    std::optional<SearchResults> last;
    while (auto r = stream->receive()) last = std::move(r);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->isComplete);
    EXPECT_FALSE(last->isScanInProgress);
}

// A requester that is gone when the answer comes never hears of it, and a
// stopped search answers incomplete.
TEST(SearchIndexProvider, AnswersOnlyARequesterThatIsStillThere)
{
    const auto index = SearchIndex::build(flatTree(100), 0, "/", std::nullopt);
    bool lateAnswer = false;
    auto requester = std::make_unique<QObject>();
    index->search(query({"f1"}), FinderSearchScope::thisMac, std::nullopt, 5, {}, requester.get(),
                  [&](SearchResults) { lateAnswer = true; });
    // The requester is destroyed without any events having been processed in between, so no answer
    // can have reached it before.
    requester.reset();
    std::optional<SearchResults> stopped;
    std::stop_source stop;
    stop.request_stop();
    QObject other;
    // The token is already stopped when the search begins. The requester must get an answer all
    // the same, marked as incomplete, and not be left waiting.
    index->search(query({"f1"}), FinderSearchScope::thisMac, std::nullopt, 5, stop.get_token(), &other,
                  [&](SearchResults r) { stopped = std::move(r); });
    // Both searches run on the application's pool: once it is idle both
    // answers have been posted, and handling the posted events delivers
    // whatever is still to be delivered.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20'000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(stopped.has_value());
    EXPECT_FALSE(lateAnswer);
    EXPECT_FALSE(stopped->isComplete);
}

TEST(SearchQueryExecutor, WorkerCountRule)
{
    using platform::PowerState::ThermalState;
    struct Case {
        int processors;
        bool lowPower;
        ThermalState thermal;
        int workers;
    };
    // Normally half the processors work, rounded down and kept between 1 and 4: 7 gives 3, 16
    // gives 4 and even 0 gives 1. Low power or serious heat allows at most two, but never more
    // than there are processors, so 3 gives 2 and 1 stays 1. Fair heat changes nothing.
    const std::vector<Case> cases = {
        {16, false, ThermalState::nominal, 4}, {8, false, ThermalState::fair, 4},  {7, false, ThermalState::nominal, 3},
        {6, false, ThermalState::nominal, 3},  {5, false, ThermalState::nominal, 2}, {4, false, ThermalState::nominal, 2},
        {3, false, ThermalState::nominal, 1},  {2, false, ThermalState::nominal, 1}, {1, false, ThermalState::nominal, 1},
        {0, false, ThermalState::nominal, 1},  {8, true, ThermalState::nominal, 2},  {3, true, ThermalState::nominal, 2},
        {1, true, ThermalState::nominal, 1},   {8, false, ThermalState::serious, 2}, {8, false, ThermalState::critical, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SQE::workerCount(c.processors, c.lowPower, c.thermal), c.workers) << c.processors << c.lowPower;
    // Without arguments the count depends on the machine running the test, so only its limits can
    // be checked.
    EXPECT_GE(SQE::workerCount(), 1);
    EXPECT_LE(SQE::workerCount(), 4);
}

}  // namespace
}  // namespace brackwyn
