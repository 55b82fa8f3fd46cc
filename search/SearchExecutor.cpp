/*
 * Answers a query from a search index and turns the best matches into displayable results. execute
 * chooses the tree to read, narrows the search to a folder where it can, cuts the index entries
 * into work items and has worker threads evaluate them. The calling thread merges what they post,
 * counting matches apart from the heap of best candidates, and materialize builds names and paths
 * for the hits. streamResults runs execute on a thread pool and sends partial and final results
 * through a channel, whose termination asks the search to stop.
 */
#include "search/SearchExecutor.h"

#include "platform/PathText.h"
#include "platform/System.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace brackwyn::SearchQueryExecutor {

// Half the processors, at most 4, share a search, so 8 processors give 4 workers and 3 give 1. In
// low power mode or under serious heat the cap is 2. The result is at least 1, even for a
// processor count of 0 or less.
int workerCount(int processors, bool lowPowerMode, platform::PowerState::ThermalState thermal)
{
    const int m = std::max(processors, 1);
    using platform::PowerState::ThermalState;
    if (lowPowerMode || thermal == ThermalState::serious || thermal == ThermalState::critical) return std::min(m, 2);
    return processors > 1 ? std::min(m / 2, 4) : 1;
}

int workerCount()
{
    return workerCount(platform::processorCount(), platform::PowerState::isLowPowerMode(),
                       platform::PowerState::thermalState());
}

// Walks the subtree with its own stack, so a deep folder tree does not use up the call stack. The
// root itself is left out, and the positions come in walk order, not sorted. A root outside the
// tree gives an empty list.
std::vector<std::int64_t> descendantPositions(std::int32_t root, const ScanTree& tree, const SearchIndex& index)
{
    std::vector<std::int64_t> result;
    if (!tree.inRange(root)) return result;
    const std::int64_t n = tree.nodeCount();
    std::vector<std::int32_t> stack{root};
    std::int64_t visited = 0;
    while (!stack.empty()) {
        const std::int32_t node = stack.back();
        stack.pop_back();
        // Together with the limit on sibling steps below, this ends the walk even if damaged links
        // form a loop: a sound tree cannot yield more nodes than it holds.
        if (visited > n) break;
        if (node != root) {
            // Without removed nodes before it, a node's entry is its own
            // identifier; look that up before searching.
            if (node < index.count() && index.nodeIDs()[static_cast<std::size_t>(node)] == node)
                result.push_back(node);
            else if (const auto entry = index.entryIndex(node))
                result.push_back(*entry);
        }
        std::int64_t steps = 0;
        for (std::int32_t child = tree.firstChild(node); child != noneID && steps < n; ++steps) {
            if (!tree.inRange(child)) break;
            // A removed node is not pushed, so whatever hangs below it is not visited either.
            if (tree.type(child) != ScanNodeType::removed) stack.push_back(child);
            child = tree.nextSibling(child);
        }
        ++visited;
    }
    return result;
}

// Keeps the candidates in the order given, so the caller must pass them already ranked. A
// candidate whose node lies outside the tree still gives a row, with an empty name and folder.
SearchResults materialize(const ScanTree& tree, std::string_view rootPath, const std::vector<Candidate>& candidates,
                          const KindCounts& kindCounts, std::int64_t totalMatches, bool isComplete)
{
    SearchResults results;
    results.files.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        std::string name;
        std::string directory;
        if (tree.inRange(c.node)) {
            // The raw bytes, as the folder path below: a name that is not
            // valid UTF-8 must still lead to its file when revealed, copied
            // or collected. The views decode it for display.
            name = tree.name(c.node).value_or(std::string());
            const std::int32_t parent = tree.parent(c.node);
            if (parent == noneID) {
                // The scanned folder itself: shown in the folder that holds
                // it, under its own name, so its path is the scanned path.
                directory = platform::PathText::deletingLastPathComponent(rootPath);
                if (name.empty() && rootPath != "/") name = platform::PathText::lastPathComponent(rootPath);
            } else if (parent == rootID) {
                directory = std::string(rootPath);
            } else {
                directory = tree.path(parent, rootPath).value_or(std::string());
            }
        }
        // Named by its path, not its node: a node number is one tree's, and
        // a new index or a rescan may give it to another item.
        const std::int64_t id = IndexedFile::pathID(directory, name);
        // The name and folder are moved away here, so the identifier has to be computed from them
        // beforehand.
        results.files.emplace_back(id, std::move(name), std::move(directory), c.size, c.kind,
                                   Date(std::chrono::seconds(c.modified)));
    }
    // Kinds without a match get no entry in the map, so readers must take a missing kind as zero.
    for (std::size_t k = 0; k < kindCounts.size(); ++k)
        if (kindCounts[k] != 0) results.kindCounts[static_cast<SearchKind>(k)] = kindCounts[k];
    results.totalMatches = totalMatches;
    results.isScanInProgress = false;
    results.isComplete = isComplete;
    results.isPreparingIndex = false;
    return results;
}

namespace {

void addCounts(KindCounts& into, const KindCounts& from)
{
    for (std::size_t k = 0; k < into.size(); ++k) into[k] += from[k];
}

// Finished work items travel from the workers to the parent through this.
struct Mailbox {
    // Guards the queue below; the workers and the parent take it for each post and each pickup.
    std::mutex mutex;
    std::condition_variable ready;
    // An empty entry stands for an item that was taken but not evaluated because the search was
    // stopped.
    std::deque<std::optional<WorkResult>> finished;
};

}  // namespace

// Blocks until the search ends, and calls progress on the calling thread. A stopped search returns
// what was merged so far, marked as not complete.
SearchResults execute(const std::shared_ptr<const SearchIndex>& index, const FinderSearchQuery& query,
                      FinderSearchScope scope, std::optional<SearchKind> kindFilter,
                      const std::optional<std::string>& path, std::int64_t limit, const ProgressFunction& progress,
                      std::stop_token stop, const Environment& environment)
{
    if (!index || index->count() < 1) return SearchResults::empty();

    // The tree the index was built from, unless its map moved on since (a
    // cleanup removed items, live changes patched sizes and dates): then
    // the map as it is now, so that no hit is an item the map no longer
    // holds and every hit has today's figures. Node identifiers stay valid
    // while the map only appends nodes and marks the ones it removes; once
    // it was compacted (numbered anew) they name other nodes, and nothing
    // is answered until the index is built again.
    std::optional<ScanTree> tree;
    const std::shared_ptr<ScanStore>& store = index->store();
    if (store && (!index->treeSnapshot() || store->version() != index->generation())) {
        // The copy and the numbering are taken in the same inspection, so the comparison below
        // speaks about this copy and not about a later state of the map.
        auto [now, numbering] = store->inspectTree(
            [&](const ScanTree& live) { return std::pair<ScanTree, std::uint64_t>(live, store->numbering()); });
        if (numbering != index->numbering()) return SearchResults::empty();
        tree = std::move(now);
    } else if (index->treeSnapshot()) {
        tree = *index->treeSnapshot();
    }
    if (!tree) return SearchResults::empty();

    const std::string rootPath = ScanTree::normalizePath(index->store() ? index->store()->rootPath() : "/");
    const SearchPlaceFolders& places = environment.places ? *environment.places : SearchPlaceFolders::running();

    // The scope.
    std::optional<std::int32_t> scopeNode;
    // A non-empty path takes precedence over the folder of the scope. If neither gives a folder,
    // the whole scanned tree is searched.
    std::optional<std::string> scopeFolder =
        path && !path->empty() ? std::optional<std::string>(*path) : places.folder(scope);
    if (scopeFolder) {
        const std::string folder = ScanTree::normalizePath(*scopeFolder);
        // A folder at or above the scanned one restricts nothing. With /Users/ann scanned, /Users
        // qualifies because the path starts with /Users/, while the added slash keeps /Use from
        // matching.
        const bool unrestricted = folder == rootPath || folder == "/" || rootPath.starts_with(folder + "/");
        if (!unrestricted) {
            scopeNode = tree->nodeID(folder, rootPath);
            // The folder may lie outside the scanned tree, and then nothing in the index can be
            // inside it.
            if (!scopeNode) return SearchResults::empty();
        }
    }

    // The time is read once, so one search measures relative dates from a single instant, however
    // long it runs.
    const SearchDate now = environment.now ? *environment.now
                                           : std::chrono::time_point_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now());
    CompiledSearchQuery compiled(query, now);
    const RankingComparator isBetter = comparator(compiled.ranking, compiled.prefersSize);

    // Places.
    auto placeNodes = [&](const std::vector<SearchLocation>& locations) {
        // Folders that are not in the tree are dropped, and a node reached through two locations
        // is listed once.
        std::vector<std::int32_t> nodes;
        for (const SearchLocation location : locations)
            for (const auto& folder : places.folders(location))
                if (const auto node = tree->nodeID(ScanTree::normalizePath(folder), rootPath))
                    if (std::find(nodes.begin(), nodes.end(), *node) == nodes.end()) nodes.push_back(*node);
        return nodes;
    };
    const auto included = query.includedLocations();
    std::vector<std::int32_t> includePlaces = placeNodes(included);
    std::vector<std::int32_t> excludePlaces = placeNodes(query.excludedLocations());
    // Without this return, a query naming only places missing from the tree would hand the
    // evaluator an empty list, just as a query naming no place does, and would match everywhere.
    if (!included.empty() && includePlaces.empty()) return SearchResults::empty();

    // The root restriction.
    std::optional<std::int32_t> root = scopeNode;
    // A single place inside the scope replaces it as the root, being the narrower of the two, and
    // need not be tested again for each entry. A place outside or above the scope stays in the
    // evaluator's list, as do several places.
    if (includePlaces.size() == 1) {
        const std::int32_t place = includePlaces.front();
        if (!scopeNode || isDescendant(place, *scopeNode, *tree)) {
            root = place;
            includePlaces.clear();
        }
    }
    // The scanned folder as root would restrict nothing, so the search goes over the whole index
    // instead of walking the tree first.
    if (root && *root == rootID) root.reset();

    Evaluator evaluator{index, *tree, compiled, kindFilter, std::move(includePlaces), std::move(excludePlaces)};

    std::optional<std::vector<std::int64_t>> positions;
    if (root) {
        positions = descendantPositions(*root, *tree, *index);
        // With terms to look for, a subtree holding at least a quarter of the entries is searched
        // by sweeping the whole index. For 100000 entries that begins at 25000 positions. The root
        // stays set and goes to evaluate with each item, since a sweep also covers entries outside
        // the subtree.
        if (!compiled.terms.empty() && static_cast<std::int64_t>(positions->size()) >= index->count() / 4)
            positions.reset();
    }

    std::optional<std::string> lead;
    // The lead is the one text a sweep looks for: the first term, or else a lone extension when
    // there are no alternatives. With several extensions and no term there is no single text, and
    // the lead stays empty.
    if (!compiled.terms.empty()) {
        lead = compiled.terms.front();
    } else if (compiled.alternatives.empty() && compiled.includeExtensions.size() == 1) {
        lead = "." + compiled.includeExtensions.front();
        // The closing NUL makes the lead for pdf the five bytes of .pdf and NUL, which the text
        // .pdfx does not contain.
        lead->push_back('\0');
    }

    std::vector<WorkItem> items;
    if (positions) {
        for (std::size_t at = 0; at < positions->size(); at += chunkSize) {
            const std::size_t to = std::min(positions->size(), at + static_cast<std::size_t>(chunkSize));
            items.push_back(Work::Positions{std::vector<std::int64_t>(positions->begin() + at, positions->begin() + to)});
        }
    } else {
        // The upper bound is exclusive: it is the next range's lower bound, and the last one is
        // cut to the entry count.
        for (std::int64_t lo = 0; lo < index->count(); lo += chunkSize) {
            const EntryRange range{lo, std::min(index->count(), lo + chunkSize)};
            // The last field of the sweep tells a lead that is a term from one that was made from
            // an extension.
            if (lead)
                items.push_back(Work::Sweep{range, *lead, !compiled.terms.empty()});
            else if (!compiled.alternatives.empty())
                items.push_back(Work::SweepAny{range, compiled.alternatives.front()});
            else
                items.push_back(Work::Range{range});
        }
    }
    // Happens when the root has no indexed entries below it; an index with entries yields at least
    // one range.
    if (items.empty()) return SearchResults::empty();

    // A single item is evaluated on the calling thread, without starting workers or reporting
    // progress.
    if (items.size() == 1) {
        WorkResult result = evaluate(items.front(), evaluator, root, limit, isBetter, stop);
        return materialize(*tree, rootPath, result.heap.sorted(), result.kindCounts, result.totalMatches,
                           !stop.stop_requested());
    }

    // Several items: a few workers take the items in order; the parent
    // merges each result as it arrives.
    CandidateHeap global(limit, isBetter);
    KindCounts kindCounts{};
    // Matches are summed from the items rather than counted in the heap, which is built with the
    // limit.
    std::int64_t totalMatches = 0;
    std::size_t finishedCount = 0;
    std::optional<std::chrono::steady_clock::time_point> lastEmission;

    // At least one worker is needed: with none, no item would be taken and the parent would wait
    // forever. More workers than items would have nothing to do.
    const int wanted = environment.workers ? std::max(*environment.workers, 1) : workerCount();
    const std::size_t workers = std::min(static_cast<std::size_t>(wanted), items.size());
    Mailbox mailbox;
    // Guards next and started, which change together so that the parent does not see an item taken
    // but not yet counted as started.
    std::mutex nextMutex;
    std::size_t next = 0;
    std::size_t started = 0;
    {
        // Declared in an inner block, after the mailbox and the counters the workers use. Leaving
        // the block joins the threads while those are still alive.
        std::vector<std::jthread> threads;
        threads.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back([&] {
                while (true) {
                    std::size_t mine;
                    {
                        std::lock_guard lock(nextMutex);
                        // A stopped search starts nothing new.
                        if (next >= items.size() || stop.stop_requested()) break;
                        mine = next++;
                        ++started;
                    }
                    // Posted even when it stays empty. Each started item must arrive, or received
                    // would not catch up with started and the parent would keep waiting.
                    std::optional<WorkResult> result;
                    if (!stop.stop_requested())
                        result = evaluate(items[mine], evaluator, root, limit, isBetter, stop);
                    {
                        std::lock_guard lock(mailbox.mutex);
                        mailbox.finished.push_back(std::move(result));
                    }
                    mailbox.ready.notify_one();
                }
                // The parent may be waiting for this worker's last word.
                { std::lock_guard lock(mailbox.mutex); }
                // Passing through the mailbox lock first means the parent is either already
                // waiting or has yet to test its condition. Otherwise this wake-up could fall
                // between its test and its sleep and be lost.
                mailbox.ready.notify_all();
            });
        }

        std::size_t received = 0;
        while (true) {
            std::optional<WorkResult> result;
            {
                std::unique_lock lock(mailbox.mutex);
                mailbox.ready.wait(lock, [&] {
                    if (!mailbox.finished.empty()) return true;
                    // Taken while the mailbox lock is held. Workers release one of the two locks
                    // before taking the other, so this order cannot deadlock; a worker holding
                    // both the other way round could.
                    std::lock_guard nextLock(nextMutex);
                    // Everything started has arrived and nothing more will start.
                    return received == started && (next >= items.size() || stop.stop_requested());
                });
                // The wait also ends when no more results will come, and an empty queue is how
                // that shows here.
                if (mailbox.finished.empty()) break;
                result = std::move(mailbox.finished.front());
                mailbox.finished.pop_front();
            }
            ++received;
            // Already counted as received, but a skipped item has nothing to merge.
            if (!result) continue;
            addCounts(kindCounts, result->kindCounts);
            totalMatches += result->totalMatches;
            for (const Candidate& c : result->heap.elements()) global.push(c);
            ++finishedCount;
            // Nothing is reported after the last item, because the return value carries the full
            // result.
            if (progress && finishedCount < items.size() && !stop.stop_requested()) {
                const auto nowTick = std::chrono::steady_clock::now();
                // The first result is reported at once and later ones at least 80 ms apart: with
                // arrivals at 0, 50 and 90 ms, those at 0 and 90 are reported. Building names and
                // paths for each arrival would slow the merging.
                if (!lastEmission || nowTick - *lastEmission >= std::chrono::milliseconds(80)) {
                    lastEmission = nowTick;
                    progress(materialize(*tree, rootPath, global.sorted(), kindCounts, totalMatches, false));
                }
            }
        }
    }
    return materialize(*tree, rootPath, global.sorted(), kindCounts, totalMatches, !stop.stop_requested());
}

void streamResults(const SearchStream& continuation, std::shared_ptr<const SearchIndex> index,
                   FinderSearchQuery query, FinderSearchScope scope, std::optional<SearchKind> kindFilter,
                   std::optional<std::string> path, std::int64_t limit, bool isScanInProgress,
                   Environment environment)
{
    // Shared by the termination handler and the pool task, since either may outlive the other.
    auto source = std::make_shared<std::stop_source>();
    continuation->onTermination([source] { source->request_stop(); });
    QThreadPool* pool = environment.pool ? environment.pool : QThreadPool::globalInstance();
    // The task runs after this function has returned, so it owns its arguments instead of
    // referring to them.
    pool->start([continuation, source, index = std::move(index), query = std::move(query), scope, kindFilter,
                 path = std::move(path), limit, isScanInProgress, environment = std::move(environment)] {
        const std::stop_token stop = source->get_token();
        auto progress = [&](const SearchResults& partial) {
            continuation->send(SearchResults::withScanInProgress(isScanInProgress, partial));
        };
        SearchResults final = execute(index, query, scope, kindFilter, path, limit, progress, stop, environment);
        // Called for stopped searches too, and before the results are moved into the channel
        // below.
        if (environment.ended) environment.ended(final);
        if (!stop.stop_requested())
            continuation->send(SearchResults::withScanInProgress(isScanInProgress, std::move(final)));
        // Reached after a stop as well, so the reader learns that nothing more will come even when
        // no final result was sent.
        continuation->finish();
    });
}

SearchStream stream(std::shared_ptr<const SearchIndex> index, FinderSearchQuery query, FinderSearchScope scope,
                    std::optional<SearchKind> kindFilter, std::optional<std::string> path, std::int64_t limit,
                    bool isScanInProgress, Environment environment)
{
    // A slow reader may miss older partial results. Each later one is built from everything merged
    // up to then, so it replaces them.
    auto channel = std::make_shared<platform::Channel<SearchResults>>(platform::BufferingPolicy::keepNewest, 4);
    streamResults(channel, std::move(index), std::move(query), scope, kindFilter, std::move(path), limit,
                  isScanInProgress, std::move(environment));
    return channel;
}

}  // namespace brackwyn::SearchQueryExecutor
