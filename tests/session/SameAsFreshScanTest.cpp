// The map says what a fresh scan says, whatever changed: each row of the
// table is one kind of change made to a real folder tree, either while its
// map is kept live (the session's own scan, live monitor and updater) or
// while the application is closed (the map saved, the session gone, the
// change made, the saved map restored at the next launch and caught up).
// Then what the window is built on is compared with a fresh scan of the
// same tree: every item with its bytes and marks, the unreadable folders
// and their count, the highlight report (per category its matches and
// bytes) and what Free Up offers.
//
// Every row runs in a child process as an unprivileged user over a tree it
// owns: as root, which CI runs as, no folder's permissions refuse anything.
//
// A row is a name, the modes it runs in, the tree it starts from, the change
// and, where the row would prove nothing otherwise, what a fresh scan of
// the changed tree must show. Adding a kind of change is adding a row.

#include "SessionTestSupport.h"

#include "rules/KeptHighlightReport.h"
#include "session/LaunchCoordinator.h"
#include "support/ChildProcess.h"
#include "support/ForkServer.h"
#include "support/SameAsScan.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace brackwyn;
using namespace brackwyn::testing;

// Named, so that nothing here meets the names of the other tests built
// with it in one unit.
namespace freshScanRows {
namespace {

// --- the steps rows are made of ---------------------------------------------------

// Where a row works: the folder its map is made of, and a folder beside it
// on the same file system that no map holds.
struct Place {
    std::string root;
    std::string aside;
    std::string at(std::string_view relative) const { return root + "/" + std::string(relative); }
    std::string beside(std::string_view relative) const { return aside + "/" + std::string(relative); }
};

[[noreturn]] void failed(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

void makeFolder(const std::string& path, mode_t mode = 0755)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) failed("mkdir", path);
    // The mode as asked, whatever the umask.
    if (::chmod(path.c_str(), mode) != 0) failed("chmod", path);
}

// A file of `bytes` bytes, its folders made as needed.
void write(const std::string& path, std::size_t bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << std::string(bytes, 'b');
    if (!out) failed("write", path);
}

void setMode(const std::string& path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0) failed("chmod", path);
}

void move(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) failed("rename", from);
}

// A second name for the file at `from`, its folder made as needed.
void hardLink(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path(), error);
    if (::link(from.c_str(), to.c_str()) != 0) failed("link", to);
}

void remove(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) failed("unlink", path);
}

// Every folder below `path` opened to its owner again, so the tree can go.
void openUp(const std::string& path)
{
    ::chmod(path.c_str(), 0755);
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) openUp(it->path().string());
}

// A home's worth of folders and a Node project, which every row starts
// from: the report has categories and Free Up has an offer to lose.
void startingTree(const Place& p)
{
    for (int i = 0; i < 6; ++i) write(p.at("docs/report" + std::to_string(i) + ".txt"), 3000 + 700 * i);
    for (int i = 0; i < 4; ++i) write(p.at("data/set010/part" + std::to_string(i) + ".csv"), 9000 + 100 * i);
    write(p.at("proj/package.json"), 300);
    write(p.at("proj/index.js"), 1200);
    for (int i = 0; i < 5; ++i) {
        write(p.at("proj/node_modules/left-pad/lib/pad" + std::to_string(i) + ".js"), 5000 + 1000 * i);
        write(p.at("proj/node_modules/chalk/source/c" + std::to_string(i) + ".js"), 2500);
    }
    write(p.at("proj/node_modules/left-pad/package.json"), 400);
    write(p.at("Downloads/setup.tar.gz"), 40'000);
    write(p.at(".cache/thumbnails/normal/t1.png"), 12'000);
}

// A folder of `files` files and a sub-folder with a few more.
void folderOfFiles(const std::string& path, int files)
{
    for (int i = 0; i < files; ++i) write(path + "/f" + std::to_string(i) + ".bin", 4096 + 512 * i);
    for (int i = 0; i < 3; ++i) write(path + "/inner/g" + std::to_string(i) + ".bin", 8192);
}

// --- what the window is built on ------------------------------------------------------

// One map as the window shows it: its items, its unreadable folders and
// count, its highlight report and Free Up.
struct Figures {
    std::shared_ptr<ScanStore> store;
    std::string unreadable;
    std::shared_ptr<const HighlightReport> report;
    std::string reportText;
};

std::string relative(std::string_view path, const std::string& root)
{
    if (path.starts_with(root)) path.remove_prefix(root.size());
    return path.empty() ? std::string("/") : std::string(path);
}

// The unreadable count the window shows (refused folders), the marks the
// map holds and the folders they are on, and, where the summary keeps the
// scan's list of what it skipped, that list.
std::string unreadableText(const ScanStore& store, std::optional<std::int64_t> shown,
                           const std::vector<SkippedItem>* skipped)
{
    const std::string root = store.rootPath();
    std::ostringstream out;
    out << "shown unreadable: " << (shown ? std::to_string(*shown) : std::string("none")) << "\n";
    const auto marks = store.inspectTree([](const ScanTree& t) { return t.unreadableMarks(); });
    out << "marked: " << marks.all << ", refused " << marks.refused << "\n";
    for (const std::string& path : store.unreadableFolders(std::numeric_limits<std::int64_t>::max()).paths)
        out << "  marked " << relative(path, root) << "\n";
    if (skipped) {
        std::vector<std::string> lines;
        for (const SkippedItem& item : *skipped)
            lines.push_back("  skipped " + relative(item.path, root) + " " + std::string(rawValue(item.reason)));
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) out << line << "\n";
    }
    return out.str();
}

// Per category its matches with their bytes; the bytes counted once; and
// Free Up: every candidate offered, the tiers' sums and the review's.
std::string reportText(const HighlightReport& report, const std::string& root)
{
    std::ostringstream out;
    for (const auto& [filter, stat] : report.stats()) {
        if (stat.matches.empty() && stat.bytes == 0) continue;
        out << rawValue(filter) << ": " << stat.matches.size() << " matches, " << stat.bytes << " bytes, "
            << stat.reclaimableBytes << " reclaimable\n";
        for (const DiskNode& match : stat.matches) out << "  " << relative(match.path(), root) << " " << match.size() << "\n";
    }
    out << "unique " << report.uniqueBytes() << ", reclaimable " << report.uniqueReclaimableBytes() << "\n";
    const CleanupCandidateAnalysis& freeUp = report.cleanupAnalysis();
    out << "free up: tier A " << freeUp.tierABytes << ", tier B " << freeUp.tierBBytes << "\n";
    for (const FreeUpCandidate& c : freeUp.candidates)
        out << "  offers " << relative(c.node.path(), root) << " " << c.node.size() << " " << rawValue(c.category) << "\n";
    for (const FreeUpCandidate& c : report.reviewCandidates())
        out << "  reviews " << relative(c.node.path(), root) << " " << c.node.size() << "\n";
    return out.str();
}

// The first line where two texts part, each side's.
std::string firstDifference(const std::string& map, const std::string& scan)
{
    std::istringstream a(map), b(scan);
    std::string left, right;
    for (;;) {
        const bool moreLeft = static_cast<bool>(std::getline(a, left));
        const bool moreRight = static_cast<bool>(std::getline(b, right));
        if (!moreLeft && !moreRight) return {};
        if (!moreLeft) left = "(nothing)";
        if (!moreRight) right = "(nothing)";
        if (left != right) return "map: " + left + "\n    scan: " + right;
    }
}

std::string compare(const Figures& map, const Figures& scan)
{
    std::string difference = differenceFromScan(*map.store, *scan.store);
    if (const std::string d = firstDifference(map.unreadable, scan.unreadable); !d.empty())
        difference += "unreadable folders differ:\n    " + d + "\n";
    if (const std::string d = firstDifference(map.reportText, scan.reportText); !d.empty())
        difference += "highlights or Free Up differ:\n    " + d + "\n";
    return difference;
}

// One judging for every report of a run: the same rules, places and
// moment.
const HighlightJudging& judging()
{
    static const platform::ManualClock clock(platform::Clock::system().now());
    static const HighlightJudging judging{&HighlightRule::loadIndex(), &clock,
                                          CleanupEligibilityEvaluator::Places::running()};
    return judging;
}

// The report of a map kept up as the window keeps it: made once, then
// followed through each version of the map, made again only when the
// map was numbered anew or the changes are most of it.
class FollowedReport {
public:
    std::shared_ptr<const HighlightReport> follow(const ScanStore& store)
    {
        const ScanStore::VersionedTree map = store.versionedTree();
        if (kept_ && map.numbering == numbering_ && map.version == version_) return kept_->report();
        KeptHighlightReport::Followed followed = KeptHighlightReport::Followed::passNeeded;
        if (kept_ && map.numbering == numbering_) followed = kept_->follow(map.tree);
        if (followed == KeptHighlightReport::Followed::passNeeded) {
            kept_.reset();
            if (auto whole = KeptHighlightReport::build(map.tree, store.rootPath(), judging()))
                kept_.emplace(std::move(*whole));
        }
        numbering_ = map.numbering;
        version_ = map.version;
        return kept_ ? kept_->report() : nullptr;
    }

private:
    std::optional<KeptHighlightReport> kept_;
    std::uint64_t numbering_ = 0;
    std::uint64_t version_ = 0;
};

Figures figuresOf(std::shared_ptr<ScanStore> store, std::shared_ptr<const HighlightReport> report,
                  std::optional<std::int64_t> shownUnreadable, const std::vector<SkippedItem>* skipped)
{
    Figures f;
    f.store = std::move(store);
    f.unreadable = unreadableText(*f.store, shownUnreadable, skipped);
    f.report = std::move(report);
    f.reportText = f.report ? reportText(*f.report, f.store->rootPath()) : std::string("no report\n");
    return f;
}

// A new instance's scan of `root`, with what it shows.
std::optional<ScanSummary> scanOnce(const std::string& root)
{
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto stream = engine.scan(ScanTarget::folder(root));
    std::optional<ScanSummary> summary;
    while (auto event = stream->receive())
        if (auto* finished = event->get<ScanEvent::Finished>()) summary = finished->summary;
    return summary;
}

Figures freshScan(const std::string& root, bool withSkipped)
{
    const std::optional<ScanSummary> summary = scanOnce(root);
    if (!summary || !summary->store) throw std::runtime_error("the fresh scan of " + root + " ended without a map");
    std::shared_ptr<const HighlightReport> report;
    if (auto built = KeptHighlightReport::build(summary->store->sharedTree(), root, judging())) report = built->report();
    const std::vector<SkippedItem> skipped = summary->coverage ? summary->coverage->skippedItems : std::vector<SkippedItem>();
    return figuresOf(summary->store, std::move(report), summary->refusedCount, withSkipped ? &skipped : nullptr);
}

// --- the table ---------------------------------------------------------------------------

enum Mode : unsigned { live = 1, closed = 2, both = live | closed };

struct Row {
    const char* name;
    unsigned modes = both;
    std::function<void(const Place&)> setup;
    std::function<void(const Place&)> change;
    // What a fresh scan of the changed tree shows, for the row to prove
    // what it names; an empty text when it does.
    std::function<std::string(const Place&, const Figures& scan)> shows;
    // A further change made while the map is live, once it shows the
    // first (closed: after the launch caught up): what the first change
    // made is watched too.
    std::function<void(const Place&)> then = {};
};

std::string marks(const Figures& scan, const Place& p, std::string_view folder)
{
    const std::string line = "  marked " + relative(p.at(folder), p.root) + "\n";
    return scan.unreadable.find(line) == std::string::npos ? std::string(folder) + " is not marked unreadable" : "";
}

bool isOffered(const Figures& scan, const Place& p, std::string_view folder)
{
    return scan.reportText.find("  offers " + relative(p.at(folder), p.root) + " ") != std::string::npos;
}

std::string offers(const Figures& scan, const Place& p, std::string_view folder)
{
    return isOffered(scan, p, folder) ? "" : "Free Up does not offer " + std::string(folder) + "\n" + scan.reportText;
}

// A folder nobody can read counts as the person's own files: Free Up
// withholds a folder that holds one.
std::string withdraws(const Figures& scan, const Place& p, std::string_view folder)
{
    return isOffered(scan, p, folder) ? "Free Up still offers " + std::string(folder) + "\n" + scan.reportText : "";
}

// The files at `paths` are one file's links, counted once: one carries
// its bytes, the others none.
std::string countedOnce(const Figures& scan, const Place& p, const std::vector<std::string>& paths)
{
    return scan.store->inspectTree([&](const ScanTree& t) -> std::string {
        int carrying = 0;
        for (const std::string& path : paths) {
            const auto id = t.nodeID(p.at(path), p.root);
            if (!id || !t.hardLink(*id)) return path + " is not a hard link in the scan";
            if (t.rawSize(*id) > 0) ++carrying;
        }
        return carrying == 1 ? "" : std::to_string(carrying) + " of the links carry the bytes";
    });
}

// The file at `path` is its inode's only link again, with its bytes.
std::string countsAlone(const Figures& scan, const Place& p, std::string_view path)
{
    return scan.store->inspectTree([&](const ScanTree& t) -> std::string {
        const auto id = t.nodeID(p.at(path), p.root);
        if (!id || t.hardLink(*id) || t.rawSize(*id) == 0) return std::string(path) + " does not count its bytes alone";
        return "";
    });
}

std::string holds(const Figures& scan, const Place& p, std::string_view path)
{
    return scan.store->inspectTree([&](const ScanTree& t) {
        return t.nodeID(p.at(path), p.root) ? std::string() : std::string(path) + " is not in the scan";
    });
}

// A film, large enough to be among the map's large files.
constexpr std::size_t filmBytes = 9 * 1024 * 1024;

const std::vector<Row>& rows()
{
    static const std::vector<Row> table{
        {"a folder made unreadable, one inside it unreadable already",
         both,
         [](const Place& p) {
             folderOfFiles(p.at("data/set050"), 12);
             write(p.at("data/set050/private/secret.bin"), 6000);
             setMode(p.at("data/set050/private"), 0);
         },
         [](const Place& p) { setMode(p.at("data/set050"), 0); },
         [](const Place& p, const Figures& scan) { return marks(scan, p, "data/set050"); }},
        {"a folder made readable, then a file made in it",
         both,
         [](const Place& p) {
             folderOfFiles(p.at("data/closed"), 8);
             setMode(p.at("data/closed"), 0);
         },
         [](const Place& p) { setMode(p.at("data/closed"), 0755); },
         [](const Place& p, const Figures& scan) {
             return scan.store->inspectTree([&](const ScanTree& t) {
                 return t.nodeID(p.at("data/closed/inner/new.bin"), p.root) ? ""
                                                                           : "data/closed/inner/new.bin is not in the scan";
             });
         },
         [](const Place& p) { write(p.at("data/closed/inner/new.bin"), 20'000); }},
        {"a new folder unreadable from the start (mkdir -m 000)",
         both,
         [](const Place&) {},
         [](const Place& p) { makeFolder(p.at("data/fresh"), 0); },
         [](const Place& p, const Figures& scan) { return marks(scan, p, "data/fresh"); }},
        {"a folder moved in holding one nobody can read",
         both,
         [](const Place& p) {
             folderOfFiles(p.beside("incoming"), 3);
             write(p.beside("incoming/locked/b.bin"), 7000);
             setMode(p.beside("incoming/locked"), 0);
         },
         [](const Place& p) { move(p.beside("incoming"), p.at("data/incoming")); },
         [](const Place& p, const Figures& scan) { return marks(scan, p, "data/incoming/locked"); }},
        {"an unreadable folder renamed",
         both,
         [](const Place& p) {
             folderOfFiles(p.at("data/before"), 4);
             setMode(p.at("data/before"), 0);
         },
         [](const Place& p) { move(p.at("data/before"), p.at("data/after")); },
         [](const Place& p, const Figures& scan) { return marks(scan, p, "data/after"); }},
        {"a folder inside node_modules made unreadable",
         both,
         [](const Place&) {},
         [](const Place& p) { setMode(p.at("proj/node_modules/left-pad/lib"), 0); },
         [](const Place& p, const Figures& scan) { return withdraws(scan, p, "proj/node_modules"); }},
        {"a folder inside node_modules made readable",
         both,
         [](const Place& p) {
             write(p.at("app/package.json"), 250);
             folderOfFiles(p.at("app/node_modules/react/dist"), 6);
             setMode(p.at("app/node_modules/react/dist"), 0);
         },
         [](const Place& p) { setMode(p.at("app/node_modules/react/dist"), 0755); },
         [](const Place& p, const Figures& scan) { return offers(scan, p, "app/node_modules"); }},
        {"several at once: one closed, one opened, one made closed",
         both,
         [](const Place& p) {
             folderOfFiles(p.at("data/set060"), 5);
             folderOfFiles(p.at("data/set070"), 5);
             setMode(p.at("data/set070"), 0);
         },
         [](const Place& p) {
             setMode(p.at("data/set060"), 0);
             setMode(p.at("data/set070"), 0755);
             makeFolder(p.at("docs/drafts"), 0);
         },
         [](const Place& p, const Figures& scan) { return marks(scan, p, "docs/drafts"); }},
        // The map read these files with one link: nothing in the map pairs
        // a new link with them but their size, date and inode.
        {"a hard link of a large file made in its own folder",
         both,
         [](const Place& p) { write(p.at("media/film.mkv"), filmBytes); },
         [](const Place& p) { hardLink(p.at("media/film.mkv"), p.at("media/film (copy).mkv")); },
         [](const Place& p, const Figures& scan) {
             return countedOnce(scan, p, {"media/film.mkv", "media/film (copy).mkv"});
         }},
        {"a hard link of a large file made in another folder, which sorts first",
         both,
         [](const Place& p) { write(p.at("media/film.mkv"), filmBytes); },
         [](const Place& p) { hardLink(p.at("media/film.mkv"), p.at("backup/2024/film.mkv")); },
         [](const Place& p, const Figures& scan) {
             return countedOnce(scan, p, {"media/film.mkv", "backup/2024/film.mkv"});
         }},
        // The link in node_modules sorts first and carries the bytes: the
        // folder Free Up offers grows by them.
        {"hard links made into a node_modules from a package store",
         both,
         [](const Place& p) {
             write(p.at("store/lodash/index.js"), 70'000);
             write(p.at("store/react/index.js"), 90'000);
         },
         [](const Place& p) {
             hardLink(p.at("store/lodash/index.js"), p.at("proj/node_modules/lodash/index.js"));
             hardLink(p.at("store/react/index.js"), p.at("proj/node_modules/react/index.js"));
         },
         [](const Place& p, const Figures& scan) {
             return countedOnce(scan, p, {"store/react/index.js", "proj/node_modules/react/index.js"}) +
                    offers(scan, p, "proj/node_modules");
         }},
        // The link that carried the bytes goes: the other carries them.
        {"one of two links removed, the one that counted the bytes",
         both,
         [](const Place& p) {
             write(p.at("media/film.mkv"), filmBytes);
             hardLink(p.at("media/film.mkv"), p.at("backup/film.mkv"));
         },
         [](const Place& p) { remove(p.at("backup/film.mkv")); },
         [](const Place& p, const Figures& scan) { return countsAlone(scan, p, "media/film.mkv"); }},
        // Renamed while closed, the folder's own change times are read under
        // its old name: only reading its subtree again finds what changed
        // inside. Under its new name its yarn cache is one Free Up offers.
        {"a cache folder renamed, files written and removed below it at several depths",
         both,
         [](const Place& p) {
             move(p.at(".cache"), p.at(".cache_f"));
             write(p.at(".cache_f/yarn/v6/d1/pkg.tgz"), 40'000);
             write(p.at(".cache_f/yarn/v6/d1/old.tgz"), 15'000);
             write(p.at(".cache_f/yarn/v6/meta.json"), 200);
         },
         [](const Place& p) {
             move(p.at(".cache_f"), p.at(".cache"));
             write(p.at(".cache/yarn/v6/d2/a.tgz"), 30'000);
             write(p.at(".cache/yarn/v6/d2/b.tgz"), 20'000);
             write(p.at(".cache/yarn/v6/d1/more.tgz"), 10'000);
             remove(p.at(".cache/yarn/v6/d1/old.tgz"));
             write(p.at(".cache/thumbnails/normal/t2.png"), 9'000);
         },
         [](const Place& p, const Figures& scan) {
             return holds(scan, p, ".cache/yarn/v6/d2/a.tgz") + offers(scan, p, ".cache/yarn");
         }},
        {"a folder deep down moved to another parent, changes below it at several depths",
         both,
         [](const Place& p) {
             folderOfFiles(p.at("data/set020/a/b"), 3);
             write(p.at("data/set020/a/b/c/d/e.bin"), 5000);
         },
         [](const Place& p) {
             move(p.at("data/set020/a"), p.at("docs/a"));
             write(p.at("docs/a/b/new.bin"), 6000);
             write(p.at("docs/a/b/c/d/new.bin"), 7000);
             remove(p.at("docs/a/b/inner/g0.bin"));
         },
         [](const Place& p, const Figures& scan) { return holds(scan, p, "docs/a/b/c/d/new.bin"); }},
        {"a new folder with a subtree, a Node project among it",
         both,
         [](const Place&) {},
         [](const Place& p) {
             write(p.at("web/package.json"), 300);
             for (int i = 0; i < 4; ++i) write(p.at("web/node_modules/react/dist/r" + std::to_string(i) + ".js"), 6000);
             write(p.at("web/src/a/b/c.js"), 800);
         },
         [](const Place& p, const Figures& scan) { return offers(scan, p, "web/node_modules"); }},
    };
    return table;
}

// --- running the rows ----------------------------------------------------------------------

// The pieces of a session of the application, built as the suite builds
// them; the live monitor flushes every 50 ms.
class Rig {
public:
    Rig()
    {
        monitor = std::make_shared<LiveChangeMonitor>(std::make_shared<platform::SerialQueue>("test-fresh-scan"),
                                                      std::vector<std::string>{}, 1.0, 0.05);
    }

    std::unique_ptr<ScanSession> session(std::shared_ptr<ScanServicing> engine, PersistenceCoordinator* persistence)
    {
        ScanSessionEnvironment environment;
        environment.scheduler = &scheduler;
        environment.pool = &pool;
        environment.activity = std::make_shared<FakeActivity>();
        environment.memoryPressure = std::make_shared<platform::SimulatedMemoryPressure>();
        environment.returnFreeMemory = [] {};
        return std::make_unique<ScanSession>(std::move(engine), persistence, monitor, nullptr, 10'000'000'000, 3, 30,
                                             true, 30s, std::make_unique<ScanProgressModel>(100, scheduler),
                                             [] { return true; }, environment);
    }

    void settle()
    {
        pool.waitForDone(10);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    // Settles until `done`, for at most `limit`.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
    {
        return QTest::qWaitFor(
            [&] {
                settle();
                return done();
            },
            static_cast<int>(limit.count()));
    }

    // Follows `current` until it says what `scan` says, at most `limit`;
    // the last difference when it never does.
    std::string sameAs(const std::function<Figures()>& current, const Figures& scan,
                       std::chrono::milliseconds limit = 20s)
    {
        std::string difference;
        waitFor([&] { return (difference = compare(current(), scan)).empty(); }, limit);
        return difference;
    }

    platform::ManualScheduler scheduler;
    QThreadPool pool;
    std::shared_ptr<LiveChangeMonitor> monitor;
};

// While the map is live: a folder map scanned by the session's engine and
// monitored from the end of its scan, the change made, the batches applied
// through the session, the report followed.
std::string runLive(const Row& row, const Place& p)
{
    Rig rig;
    const ScanTarget target = ScanTarget::folder(p.root);
    auto session = rig.session(std::make_shared<ScanEngine>(ScanTargetType::singleFolder, SchedulingClass::userInitiated),
                               nullptr);
    session->startScan(target);
    if (!rig.waitFor([&] { return session->stage().is<ScanStage::Completed>(); }, 60s)) return "the scan did not end";
    const std::shared_ptr<ScanStore> store = session->store(target);
    rig.monitor->queue().sync([] {});  // the watches are in place
    if (!store || session->monitoredTarget() != target || !rig.monitor->status().isRunning)
        return "the map is not monitored";
    FollowedReport report;
    const auto current = [&] {
        const auto state = session->state(target);
        const ScanSummary& summary = *state->completeSummary;
        return figuresOf(store, report.follow(*store), summary.refusedCount,
                         summary.coverage ? &summary.coverage->skippedItems : nullptr);
    };
    // What the window showed before the change is what a scan shows.
    if (std::string before = rig.sameAs(current, freshScan(p.root, true), 2s); !before.empty())
        return "before the change: " + before;

    row.change(p);
    if (std::string after = rig.sameAs(current, freshScan(p.root, true)); !after.empty() || !row.then) return after;
    row.then(p);
    return rig.sameAs(current, freshScan(p.root, true));
}

// The row's own check of what the scan shows once every change was made.
std::string proves(const Row& row, const Place& p, const Figures& scan)
{
    if (!row.shows) return {};
    const std::string missing = row.shows(p, scan);
    return missing.empty() ? std::string() : "the row proves nothing: " + missing;
}

// While the application is closed: This Computer's map of the tree saved
// by one session, the session gone, the change made, and the next launch
// restoring the saved map and catching it up from the folders' change
// times before it is monitored.
constexpr const char* savedBuild = "6.1.0-18-amd64";

std::string runClosed(const Row& row, const Place& p, const std::string& data)
{
    platform::ManualClock dataClock;
    PersistenceEnvironment persisted;
    persisted.clock = &dataClock;
    persisted.osBuild = [] { return std::optional<std::string>(savedBuild); };
    const ScanTarget thisComputer = ScanTarget::thisMac();
    const auto engine = std::make_shared<FakeScanService>();
    {
        Rig rig;
        auto coordinator = std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(data, dataClock),
                                                                    persisted);
        (void)coordinator->restoreAtLaunch().get();  // this launch takes the data folder
        auto session = rig.session(engine, coordinator.get());
        const std::optional<ScanSummary> scanned = scanOnce(p.root);
        if (!scanned || !scanned->store) return "the first scan ended without a map";
        const std::shared_ptr<ScanStore> store = scanned->store;
        store->setAppliedEventID(scanned->eventID);
        TreeFileHeader header;
        header.generation = 1;
        header.rootPath = p.root;
        header.totalAllocatedBytes = static_cast<std::uint64_t>(store->rootTotalBytes());
        header.fileCount = static_cast<std::uint64_t>(store->rootFileCount());
        header.unreadableCount =
            static_cast<std::uint32_t>(store->inspectTree([](const ScanTree& t) { return t.unreadableMarks().all; }));
        header.fullScanDurationMs = 1000;
        header.lastFSEventID = scanned->eventID;
        header.lastUpdatedAt = std::chrono::duration<double>(dataClock.now().time_since_epoch()).count();
        session->installRestoredMap(store, header, false);
        rig.settle();
        const std::uint64_t generation = session->persistedGeneration();
        session->resumeSavingMap();
        if (!rig.waitFor([&] { return session->persistedGeneration() > generation; })) return "the map was not saved";
        session->waitForPendingSaves().get();
    }

    row.change(p);

    Rig rig;
    rig.scheduler.manualClock().setNow(dataClock.now() + std::chrono::hours(2));
    auto coordinator =
        std::make_unique<PersistenceCoordinator>(std::make_shared<DataDirectory>(data, dataClock), persisted);
    auto session = rig.session(engine, coordinator.get());
    platform::UserDefaults defaults(QString::fromStdString(data + "/defaults.json"));
    defaults.setBool("hasCompletedScan", true);
    LaunchCoordinatorEnvironment environment;
    environment.clock = &rig.scheduler.clock();
    environment.recordEvent = [](const CrashReportEvent&) {};
    environment.remembersLastScan = [] { return true; };
    LaunchCoordinator launch(*session, nullptr, nullptr, [] { return std::string(savedBuild); }, defaults, environment);
    // The window's report is made of the map as it was restored, then
    // follows the catch-up.
    FollowedReport report;
    QObject::connect(&launch, &LaunchCoordinator::stateChanged, [&] {
        if (launch.state().is<LaunchCoordinator::LaunchState::CheckingForChanges>())
            (void)report.follow(*session->state(thisComputer)->completeStore);
    });
    launch.start();
    using State = LaunchCoordinator::LaunchState;
    if (!rig.waitFor([&] { return launch.state().is<State::UpToDate>() || launch.state().is<State::Outdated>(); }))
        return "the launch did not end";
    if (!launch.state().is<State::UpToDate>()) return "the launch left the map out of date";
    const std::shared_ptr<ScanStore> store = session->state(thisComputer)->completeStore;
    const auto current = [&] {
        return figuresOf(store, report.follow(*store), session->state(thisComputer)->completeSummary->refusedCount,
                         nullptr);
    };
    // The catch-up alone, the way the launch left the map: what the live
    // monitor meets afterwards must not be what makes it right.
    rig.settle();
    if (std::string after = compare(current(), freshScan(p.root, false)); !after.empty())
        return "once the launch caught up: " + after;
    if (!row.then) return {};
    rig.monitor->queue().sync([] {});  // the watches are in place
    if (!rig.monitor->status().isRunning) return "the map is not monitored after the launch";
    row.then(p);
    return rig.sameAs(current, freshScan(p.root, false));
}

// In the child: every row of the mode, each in a folder of its own below
// `base`; what went wrong, a paragraph per row.
std::string checkRows(const std::string& argument)
{
    const auto newline = argument.find('\n');
    const Mode mode = argument.substr(0, newline) == "live" ? live : closed;
    const std::string base = argument.substr(newline + 1);
    ::umask(022);
    struct Running {
        const Row* row;
        Place place;
        std::string data;
    };
    std::vector<Running> running;
    std::string report;
    try {
        for (std::size_t i = 0; i < rows().size(); ++i) {
            if (!(rows()[i].modes & mode)) continue;
            const std::string dir = base + "/" + std::to_string(i);
            Running r{&rows()[i], Place{dir + "/tree", dir + "/aside"}, dir + "/data"};
            makeFolder(r.place.root);
            makeFolder(r.place.aside);
            makeFolder(r.data);
            startingTree(r.place);
            r.row->setup(r.place);
            running.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        return std::string("setting up: ") + e.what();
    }
    // The trees are older than the maps by more than the margin of the
    // folders' change times, so that only a change counts as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    for (const Running& r : running) {
        std::string difference;
        try {
            difference = mode == live ? runLive(*r.row, r.place) : runClosed(*r.row, r.place, r.data);
            if (difference.empty()) difference = proves(*r.row, r.place, freshScan(r.place.root, false));
        } catch (const std::exception& e) {
            difference = e.what();
        }
        if (!difference.empty()) report += std::string("\n[") + r.row->name + "]\n" + difference;
        openUp(r.place.root);
        openUp(r.place.aside);
    }
    return report;
}

// The base folder of a run, which the unprivileged user owns.
std::string sharedBase(TempDir& dir)
{
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string base = dir.mkdir("rows");
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(base.c_str(), kNobody, kNobody), 0);
    }
    return base;
}

ForkedResult runRows(const std::string& mode, const std::string& base)
{
    ForkOptions options;
    options.dropToNobody = true;
    options.timeLimit = std::chrono::seconds(600);
    return runForked(checkRows, mode + "\n" + base, options);
}

}  // namespace
}  // namespace freshScanRows

TEST(SameAsFreshScan, EveryKindOfChangeMadeWhileTheMapIsLive)
{
    TempDir dir;
    const ForkedResult result = freshScanRows::runRows("live", freshScanRows::sharedBase(dir));
    ASSERT_TRUE(result.ran) << "the rows must run as an unprivileged user: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

TEST(SameAsFreshScan, EveryKindOfChangeMadeWhileTheApplicationIsClosed)
{
    TempDir dir;
    const ForkedResult result = freshScanRows::runRows("closed", freshScanRows::sharedBase(dir));
    ASSERT_TRUE(result.ran) << "the rows must run as an unprivileged user: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}
