// The guarded purge on real folders: what it removes and what it leaves,
// the file system changed under it between its steps, recovery, stops,
// progress, and the cases that need another user or a mount namespace.

#include "PurgeTestSupport.h"

#include "support/Await.h"
#include "platform/LoopDisks.h"
#include "support/ChildProcess.h"
#include "support/DiskImage.h"

#include <QStringList>

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <stop_token>

namespace brackwyn {
namespace {

using testing::exists;
using testing::itemNode;
using testing::namesIn;
using testing::readText;
using testing::writeText;
using Step = CleanupService::Step;

constexpr const char* kRestored = "The original item was restored.";
constexpr const char* kReadOnlyInside =
    "The folder \u201Cro\u201D in it is read-only, so it can't be emptied. That folder is yours: make it writable "
    "(Properties \u25B8 Permissions in Files, or chmod u+w), then try again.";

class Purge : public testing::PurgeFixture {};

TEST_F(Purge, PermanentRemovalTakesTheItemAndNothingElse)
{
    const std::string outside = temp.mkdir("work/outside");
    writeText(outside + "/keep.txt", "keep");
    temp.write("work/outside/dir/x", "x");

    const std::string item = temp.mkdir("work/item");
    ASSERT_EQ(::symlink(outside.c_str(), (item + "/link-to-outside").c_str()), 0);
    ASSERT_EQ(::mkfifo((item + "/fifo").c_str(), 0600), 0);
    for (const char* name : {"new\nline", "bad \xff\xfe utf-8", "-leading-dash", "--", ".hidden"})
        writeText(item + "/" + name, "odd");
    ASSERT_EQ(::link((outside + "/keep.txt").c_str(), (item + "/hard").c_str()), 0);
    temp.write("work/item/nested/deeper/file", "deep");
    temp.mkdir("work/item/empty");

    const std::string itemLink = work + "/single-link";
    ASSERT_EQ(::symlink((outside + "/keep.txt").c_str(), itemLink.c_str()), 0);
    const std::string hardTop = work + "/hard-top";
    ASSERT_EQ(::link((outside + "/keep.txt").c_str(), hardTop.c_str()), 0);

    // A name ending in blanks: the gate judges the path trimmed, the purge
    // still acts on the name as it is.
    const std::string blanks = work + "/ends in blanks \n ";
    writeText(blanks, "b");

    const ConfirmedItems nodes{itemNode(item, 100), itemNode(itemLink, 1), itemNode(hardTop, 4096),
                                      itemNode(blanks, 0)};
    const PurgeSummary summary = service().purge(nodes, PurgeMode::permanent, {});

    EXPECT_EQ(summary.successfulPaths, testing::pathsOf(nodes));
    EXPECT_TRUE(summary.failedPaths.empty()) << summary.failedPaths.begin()->second;
    EXPECT_EQ(summary.bytesReclaimed, 4197);  // sizes as given, a hard link's in full
    EXPECT_EQ(summary.bytesMovedToTrash, 0);
    EXPECT_EQ(namesIn(work), std::vector<std::string>{"outside"});  // no temporary names left
    EXPECT_EQ(namesIn(outside), (std::vector<std::string>{"dir", "keep.txt"}));
    EXPECT_EQ(readText(outside + "/keep.txt"), "keep");
    EXPECT_TRUE(exists(outside + "/dir/x"));
    struct stat st {};
    ASSERT_EQ(::stat((outside + "/keep.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(Purge, RefusalsTouchNothingAndSayWhy)
{
    writeText(work + "/file.txt", "x");
    const std::string etcLink = work + "/etc-link";
    ASSERT_EQ(::symlink("/etc/passwd", etcLink.c_str()), 0);
    temp.mkdir("work/folder");

    struct Row {
        DiskNode node;
        std::string sentence;
    };
    const std::vector<Row> rows{
        {DiskNode("::smaller:" + work, "Smaller items", work + "/smaller"), "Synthetic system rollup cannot be removed."},
        {DiskNode(work + "/hidden", "::hidden", work + "/hidden"), "Synthetic system rollup cannot be removed."},
        {itemNode(work + "/folder").setIsSIPProtected(true),
         "This location is protected by the system: " + work + "/folder"},
        {itemNode("work/folder"), "Only absolute paths can be cleaned up: work/folder"},
        {itemNode(etcLink), "\u201C" + etcLink + "\u201D is a link to a protected location (/etc/passwd)."},
        {itemNode(work + "/gone"), "The item no longer exists."},
        {itemNode(work + "/file.txt/inside"), "Parent folder cannot be accessed securely: Not a directory"},
        {itemNode(work + "/missing/inside"), "Parent folder cannot be accessed securely: No such file or directory"},
    };
    ConfirmedItems nodes;
    for (const Row& row : rows) nodes.push_back(row.node);
    const PurgeSummary summary = service().purge(nodes, PurgeMode::permanent, {});

    EXPECT_TRUE(summary.successfulPaths.empty());
    for (const Row& row : rows) {
        const auto found = summary.failedPaths.find(std::string(row.node.path()));
        ASSERT_NE(found, summary.failedPaths.end()) << row.node.path();
        EXPECT_EQ(found->second, row.sentence) << row.node.path();
    }
    EXPECT_EQ(namesIn(work), (std::vector<std::string>{"etc-link", "file.txt", "folder"}));
    EXPECT_TRUE(exists("/etc/passwd"));
}

TEST_F(Purge, VerdictRefusesSyntheticAndProtectedNodes)
{
    const CleanupService cleanup = service();
    const auto synthetic = cleanup.validate(DiskNode("::hidden", "Hidden space", "/home/x"));
    ASSERT_FALSE(synthetic);
    EXPECT_EQ(synthetic.error(), (PathSafetyError{PathSafetyRefusal::protectedContainer, "/home/x", {}}));
    const auto sip = cleanup.validate(itemNode(work + "/a").setIsSIPProtected(true));
    ASSERT_FALSE(sip);
    EXPECT_EQ(sip.error(), PathSafetyError::sipProtected(work + "/a"));
    EXPECT_FALSE(cleanup.validate(itemNode("/usr/bin")));
    EXPECT_TRUE(cleanup.validate(itemNode(work + "/a")));
}

TEST_F(Purge, TheSamePathTwiceSucceedsOnceThenNoLongerExists)
{
    const std::string item = work + "/twice.txt";
    writeText(item, "x");
    const PurgeSummary summary =
        service().purge({itemNode(item, 7), itemNode(item, 7)}, PurgeMode::permanent, {});
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{item});
    EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{item, "The item no longer exists."}}));
    EXPECT_EQ(summary.bytesReclaimed, 7);
}

// The parent replaced by another folder after it was opened: the open
// folder is no longer the one the path names.
TEST_F(Purge, ParentSwappedAfterTheOpenIsRefused)
{
    const std::string parent = temp.mkdir("work/p");
    writeText(parent + "/item", "original");
    const std::string node = parent + "/item";
    const PurgeSummary summary = service([&](Step step, const DiskNode&) {
        if (step != Step::parentOpened) return;
        ASSERT_EQ(::rename(parent.c_str(), (work + "/p-old").c_str()), 0);
        temp.mkdir("work/p");
        writeText(node, "newcomer");
    }).purge({itemNode(node)}, PurgeMode::permanent, {});

    EXPECT_EQ(summary.failedPaths.at(node), "Parent folder identity mismatch; operation aborted for safety.");
    EXPECT_EQ(readText(work + "/p-old/item"), "original");
    EXPECT_EQ(readText(node), "newcomer");
}

// Between the look and the rename the item is swapped for something else:
// that object is isolated instead, then put back; nothing is removed.
TEST_F(Purge, ItemSwappedBetweenLookAndRenameIsPutBack)
{
    const std::string outsideFile = temp.write("outside/target.txt", "target");
    struct Case {
        const char* label;
        PurgeMode mode;
        bool link;
    };
    for (const Case c : {Case{"file, permanent", PurgeMode::permanent, false},
                         Case{"link, permanent", PurgeMode::permanent, true},
                         Case{"file, trash", PurgeMode::trash, false}}) {
        SCOPED_TRACE(c.label);
        const std::string parent = temp.mkdir(std::string("work/") + (c.link ? "l" : "f") + rawValue(c.mode).data());
        const std::string node = parent + "/item";
        writeText(node, "original");
        const PurgeSummary summary = service([&](Step step, const DiskNode&) {
            if (step != Step::itemExamined) return;
            ASSERT_EQ(::rename(node.c_str(), (parent + "/item-original").c_str()), 0);
            if (c.link) {
                ASSERT_EQ(::symlink(outsideFile.c_str(), node.c_str()), 0);
            } else {
                writeText(node, "newcomer");
            }
        }).purge({itemNode(node)}, c.mode, {});

        EXPECT_EQ(summary.failedPaths.at(node),
                  std::string("Item identity changed unexpectedly before cleanup; ") + kRestored);
        EXPECT_TRUE(summary.successfulPaths.empty());
        EXPECT_EQ(namesIn(parent), (std::vector<std::string>{"item", "item-original"}));
        EXPECT_EQ(readText(parent + "/item-original"), "original");
        if (c.link) {
            char target[256] = {};
            ASSERT_GT(::readlink(node.c_str(), target, sizeof target - 1), 0);
            EXPECT_EQ(std::string(target), outsideFile);
        } else {
            EXPECT_EQ(readText(node), "newcomer");
        }
        EXPECT_EQ(readText(outsideFile), "target");
        EXPECT_TRUE(namesIn(trash + "/files").empty());
    }
}

// A name is only a name: between the staging and the purge, and between
// two steps of the purge, another file, folder or link may take it.
// Whenever the swap comes, only the object the person confirmed is acted
// on; the other stays where it is and nothing counts as done.
TEST_F(Purge, ASwapAtAnyStepTouchesOnlyTheConfirmedObject)
{
    const std::string outsideFile = temp.write("outside/target.txt", "target");
    enum class Kind { file, folder, link };
    // Puts a newcomer of `kind` at `path`.
    const auto plant = [&](Kind kind, const std::string& path) {
        if (kind == Kind::file) writeText(path, "newcomer");
        if (kind == Kind::folder) temp.write(path.substr(temp.path().size() + 1) + "/inside", "newcomer");
        if (kind == Kind::link) ASSERT_EQ(::symlink(outsideFile.c_str(), path.c_str()), 0);
    };
    const auto isNewcomer = [&](Kind kind, const std::string& path) {
        if (kind == Kind::file) return readText(path) == "newcomer";
        if (kind == Kind::folder) return readText(path + "/inside") == "newcomer";
        char target[512] = {};
        return ::readlink(path.c_str(), target, sizeof target - 1) > 0 && std::string(target) == outsideFile;
    };
    const std::string changed(changedSentence);
    const std::string swappedWhileIsolating =
        std::string("Item identity changed unexpectedly before cleanup; ") + kRestored;
    struct Case {
        const char* label;
        std::optional<Step> step;  // none: after the staging, before the purge
        PurgeMode mode;
        Kind kind;
        // The sentence; the newcomer stays under the item's name unless
        // `atTemporaryName`.
        std::function<std::string(const std::string& folder)> sentence;
        bool atTemporaryName = false;
    };
    const auto fixed = [](std::string text) { return [text](const std::string&) { return text; }; };
    std::vector<Case> cases;
    for (const PurgeMode mode : {PurgeMode::permanent, PurgeMode::trash}) {
        for (const Kind kind : {Kind::file, Kind::folder, Kind::link}) {
            cases.push_back({"before the purge", std::nullopt, mode, kind, fixed(changed)});
            cases.push_back({"parent opened", Step::parentOpened, mode, kind, fixed(changed)});
        }
        cases.push_back({"item examined", Step::itemExamined, mode, Kind::file, fixed(swappedWhileIsolating)});
    }
    // After the proof the temporary name itself is swapped.
    cases.push_back({"ready to act", Step::readyToAct, PurgeMode::permanent, Kind::file,
                     fixed("It changed while it was being removed: something else took the place of it, which was "
                           "left untouched. The temporary name now refers to a different item; it was left "
                           "untouched."),
                     true});
    cases.push_back({"ready to act", Step::readyToAct, PurgeMode::trash, Kind::file,
                     [&](const std::string& folder) {
                         return "Failed to move item to Trash; something else took its place while it was being "
                                "moved, and it was put back under " +
                                folder + "/" + temporaryName(1) +
                                ". The item itself was not moved: check its folder before retrying.";
                     },
                     true});

    int index = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(c.label) + ", " + std::string(rawValue(c.mode)) + ", kind " +
                                  std::to_string(static_cast<int>(c.kind));
        SCOPED_TRACE(label);
        *uuidsGiven = 0;
        const std::string folder = temp.mkdir("work/s" + std::to_string(index++));
        const std::string path = folder + "/item";
        writeText(path, "original");
        const ItemIdentity confirmed = ItemIdentity::examine(path);
        ASSERT_EQ(confirmed.kind, ItemIdentity::Kind::file);
        const std::string swapAt = c.atTemporaryName ? folder + "/" + temporaryName(1) : path;
        const auto swap = [&] {
            ASSERT_EQ(::rename(swapAt.c_str(), (folder + "/original").c_str()), 0);
            plant(c.kind, swapAt);
        };
        if (!c.step) swap();
        const PurgeSummary summary = service([&](Step step, const DiskNode&) {
            if (c.step && step == *c.step) swap();
        }).purge({ConfirmedItem(itemNode(path, 5), confirmed)}, c.mode, {});

        EXPECT_TRUE(summary.successfulPaths.empty());
        EXPECT_EQ(summary.bytesReclaimed + summary.bytesMovedToTrash, 0);
        EXPECT_TRUE(summary.trashedItemPaths.empty());
        EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{path, c.sentence(folder)}}));
        EXPECT_TRUE(isNewcomer(c.kind, c.atTemporaryName ? swapAt : path));
        EXPECT_EQ(readText(folder + "/original"), "original");
        EXPECT_TRUE(namesIn(trash + "/files").empty());
        EXPECT_TRUE(namesIn(trash + "/info").empty());
        EXPECT_EQ(readText(outsideFile), "target");
    }
}

// The confirmed object itself goes, in both modes, though a folder's
// contents changed since; a name that held nothing when it was confirmed
// keeps whatever appeared under it.
TEST_F(Purge, TheConfirmedObjectGoesAndNothingElse)
{
    for (const PurgeMode mode : {PurgeMode::permanent, PurgeMode::trash}) {
        SCOPED_TRACE(rawValue(mode));
        const std::string folder = temp.mkdir("work/" + std::string(rawValue(mode)));
        const std::string file = temp.write("work/" + std::string(rawValue(mode)) + "/file", "f");
        const std::string tree = temp.mkdir("work/" + std::string(rawValue(mode)) + "/tree");
        const std::string later = folder + "/later";
        const ConfirmedItems items{ConfirmedItem(itemNode(file, 1), ItemIdentity::examine(file)),
                                   ConfirmedItem(itemNode(tree, 2), ItemIdentity::examine(tree)),
                                   ConfirmedItem(itemNode(later, 3), ItemIdentity::examine(later))};
        writeText(tree + "/added after the staging", "x");
        writeText(later, "appeared after the staging");

        const PurgeSummary summary = service().purge(items, mode, {});
        EXPECT_EQ(summary.successfulPaths, (std::vector<std::string>{file, tree}));
        EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{later, std::string(changedSentence)}}));
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"later"});
    }
}

TEST_F(Purge, StopBeforeTheFirstItemTouchesNothing)
{
    const std::string a = temp.write("work/a", "a");
    const std::string b = temp.write("work/b", "b");
    std::stop_source stop;
    stop.request_stop();
    std::vector<PurgeProgress> reports;
    const PurgeSummary summary = service().purgeWithProgress(
        {itemNode(a), itemNode(b)}, PurgeMode::permanent, stop.get_token(),
        [&](PurgeProgress p) { reports.push_back(p); });
    EXPECT_EQ(summary, (PurgeSummary(0, 0, {}, {}, {}, {}, std::nullopt, true, {a, b})));
    EXPECT_EQ(reports, (std::vector<PurgeProgress>{PurgeProgress{0, 2}}));
    EXPECT_TRUE(exists(a) && exists(b));
}

// A stop that arrives while an item is isolated: the item goes back, is the
// first of the remaining paths, and is no failure when it got its own name
// back; when its name was taken meanwhile the sentence says where it is.
TEST_F(Purge, StopAfterTheIsolationPutsTheItemBack)
{
    struct Case {
        const char* label;
        bool takeName;
        bool takeRestoreName;
        std::optional<std::string> sentence;  // under the first path
        std::string holder;                   // the name holding the original now
    };
    const std::string restoreName = "item (Restored 00000002)";
    const std::vector<Case> cases{
        {"name free", false, false, std::nullopt, "item"},
        {"name taken", true, false,
         "The item was restored as " + restoreName + " because its original name is occupied.", restoreName},
        {"both names taken", true, true,
         "Recovery failed; the item may remain at " + work + "/c2/" + temporaryName(1) +
             ". Locate it before retrying.",
         temporaryName(1)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        *uuidsGiven = 0;
        const std::string folder = "work/c" + std::to_string(index++);
        const std::string parent = temp.mkdir(folder);
        const std::string first = parent + "/item";
        const std::string second = temp.write(folder + "/second", "2");
        writeText(first, "original");
        std::stop_source stop;
        std::vector<PurgeProgress> reports;
        const PurgeSummary summary = service([&](Step step, const DiskNode&) {
            if (step != Step::isolated) return;
            stop.request_stop();
            if (c.takeName) writeText(first, "newcomer");
            if (c.takeRestoreName) writeText(parent + "/" + restoreName, "other");
        }).purgeWithProgress({itemNode(first), itemNode(second)}, PurgeMode::trash, stop.get_token(),
                             [&](PurgeProgress p) { reports.push_back(p); });

        EXPECT_TRUE(summary.wasCancelled);
        EXPECT_EQ(summary.remainingPaths, (std::vector<std::string>{first, second}));
        EXPECT_TRUE(summary.successfulPaths.empty());
        if (c.sentence) {
            EXPECT_EQ(summary.failedPaths, (PurgeSummary::PathMap{{first, *c.sentence}}));
        } else {
            EXPECT_TRUE(summary.failedPaths.empty());
        }
        EXPECT_EQ(readText(parent + "/" + c.holder), "original");
        EXPECT_EQ(readText(second), "2");
        EXPECT_EQ(reports, (std::vector<PurgeProgress>{PurgeProgress{0, 2}}));
        EXPECT_TRUE(namesIn(trash + "/files").empty());
    }
}

TEST_F(Purge, ProgressIsThinnedToAboutFiftyReports)
{
    const auto expected = [](std::int64_t n) {
        std::vector<PurgeProgress> reports{{0, n}};
        const std::int64_t stride = n >= 50 ? n / 50 : 1;
        for (std::int64_t done = 1; done <= n; ++done)
            if (done % stride == 0 || done == n) reports.push_back({done, n});
        return reports;
    };
    // 101 items: stride 2, reports after 2, 4, ..., 100 and 101.
    EXPECT_EQ(expected(101).back(), (PurgeProgress{101, 101}));
    EXPECT_EQ(expected(101)[expected(101).size() - 2], (PurgeProgress{100, 101}));
    for (const std::int64_t n : {0, 49, 101, 120}) {
        SCOPED_TRACE(n);
        ConfirmedItems nodes;
        // Items that are not there: failures count like the others.
        for (std::int64_t i = 0; i < n; ++i) nodes.push_back(itemNode(work + "/none-" + std::to_string(i)));
        std::vector<PurgeProgress> reports;
        const PurgeSummary summary = service().purgeWithProgress(nodes, PurgeMode::permanent, {},
                                                                 [&](PurgeProgress p) { reports.push_back(p); });
        EXPECT_EQ(reports, expected(n));
        EXPECT_EQ(static_cast<std::int64_t>(summary.failedPaths.size()), n);
    }
    // 120 items: every second one.
    EXPECT_EQ(expected(120).size(), 61u);
    EXPECT_EQ(expected(49).size(), 50u);
}

TEST_F(Purge, EmptyBatchReportsOnceAndReturnsAnEmptySummary)
{
    std::vector<PurgeProgress> reports;
    const PurgeSummary summary =
        service().purgeWithProgress({}, PurgeMode::trash, {}, [&](PurgeProgress p) { reports.push_back(p); });
    EXPECT_EQ(summary, PurgeSummary{});
    EXPECT_EQ(reports, (std::vector<PurgeProgress>{PurgeProgress{0, 0}}));
}

std::mutex gLogMutex;
QStringList gLogLines;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(gLogMutex);
    gLogLines << message;
}

TEST_F(Purge, SignpostIntervalOfABatchEndsOnce)
{
    Signposter signposter(true);
    CleanupService::Environment e = environment();
    e.signposter = &signposter;
    gLogLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    writeText(work + "/a", "a");
    CleanupService(e).purge({itemNode(work + "/a"), itemNode(work + "/missing")}, PurgeMode::permanent, {});
    qInstallMessageHandler(previous);

    std::lock_guard lock(gLogMutex);
    EXPECT_EQ(gLogLines.filter("begin Cleanup Execute Purge").size(), 1) << gLogLines.join("\n").toStdString();
    EXPECT_EQ(gLogLines.filter("end Cleanup Execute Purge").size(), 1);
    EXPECT_EQ(gLogLines.filter("Interval already ended").size(), 0);

    // A signposter that is off begins nothing.
    Signposter off(false);
    e.signposter = &off;
    gLogLines.clear();
    qInstallMessageHandler(captureLog);
    CleanupService(e).purge({}, PurgeMode::permanent, {});
    qInstallMessageHandler(previous);
    EXPECT_TRUE(gLogLines.isEmpty());
}

// A link root puts in a folder only root can write is the system's own
// layout (as /home -> /var/home) and is followed.
TEST_F(Purge, SystemLinkAboveTheItemIsFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a link the system owns";
    const std::string real = temp.mkdir("work/real");
    writeText(real + "/item", "x");
    ASSERT_EQ(::symlink("real", (work + "/layout").c_str()), 0);
    const std::string node = work + "/layout/item";
    const PurgeSummary summary = service().purge({itemNode(node, 1)}, PurgeMode::permanent, {});
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{node});
    EXPECT_TRUE(namesIn(real).empty());
}

// Before the purge the person's folder is swapped for a link to their own
// files elsewhere: the link is nobody's system layout, so nothing is removed.
// The person is not root here, or the link would count as a system link.
TEST_F(Purge, ParentSwappedForALinkBeforeThePurgeIsRefused)
{
    const std::string mine = work + "/mine";
    const std::string shared = work + "/shared";
    const std::string node = shared + "/item";
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        if (::mkdir(mine.c_str(), 0755) != 0) return "mkdir failed";
        writeText(mine + "/item", "mine");
        if (::symlink("mine", shared.c_str()) != 0) return "symlink failed";
        const PurgeSummary summary = service().purge({itemNode(node)}, PurgeMode::permanent, {});
        const auto found = summary.failedPaths.find(node);
        if (found == summary.failedPaths.end()) return "the item was not refused";
        if (found->second != "Parent folder cannot be accessed securely: Too many levels of symbolic links")
            return "sentence: " + found->second;
        if (readText(mine + "/item") != "mine") return "the target was touched";
        return {};
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

// Folders the person made read-only: a removal that fails at once, one
// that fails after it took something, and one whose name was taken while
// it was isolated, each saying which folder is read-only and that it is
// theirs to change (no administrator needed), and where the rest is.
TEST_F(Purge, ReadOnlySubfoldersFailWithTheirTrueSentence)
{
    const std::string whole = work + "/whole";
    const std::string partly = work + "/partly";
    const std::string taken = work + "/taken";
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        if (const std::string failed = testing::makeReadOnlyItems(whole, partly, taken); !failed.empty()) return failed;
        const PurgeSummary summary =
            service([&](Step step, const DiskNode& node) {
                if (step == Step::readyToAct && node.path() == taken) writeText(taken, "newcomer");
            }).purge({itemNode(whole, 10), itemNode(partly, 20), itemNode(taken, 30)}, PurgeMode::permanent, {});
        if (!summary.successfulPaths.empty() || summary.bytesReclaimed != 0) return "reported a success";
        const std::map<std::string, std::string> expected{
            {whole, std::string(kReadOnlyInside) + " " + kRestored},
            {partly, std::string(kReadOnlyInside) + " Part of it was already removed; the rest was restored."},
            // Three temporary names came first: the restore name has UUID 4.
            {taken, std::string(kReadOnlyInside) +
                        " The item was restored as taken (Restored 00000004) because its original name is occupied."},
        };
        for (const auto& [path, sentence] : expected)
            if (summary.failedPaths.at(path) != sentence) return path + ": " + summary.failedPaths.at(path);
        if (const std::string wrong = testing::checkReadOnlyItems(whole, partly, taken, taken + " (Restored 00000004)");
            !wrong.empty())
            return wrong;
        if (namesIn(work) != std::vector<std::string>{"partly", "taken", "taken (Restored 00000004)", "whole"})
            return "temporary names left";
        return {};
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

// Folders of the person's own that shut even them out (no read or no
// search permission) say so and that it is theirs to open again; a folder
// of another person's still needs an administrator, and a read-only one
// of theirs is told as read-only. Nothing of any item is lost.
TEST_F(Purge, FoldersThatShutThePersonOutSayItIsTheirsToOpen)
{
    constexpr const char* kClosedInside =
        "The folder \u201Csub\u201D in it doesn't let you in, so it can't be emptied. That folder is yours: give "
        "yourself access to it (Properties \u25B8 Permissions in Files, or chmod u+rwx), then try again.";
    struct Row {
        std::string name;
        mode_t itemMode;  // the item's own mode once filled
        bool sub;         // the file lies in "sub", of mode `subMode`
        mode_t subMode;
        std::string sentence;
    };
    std::vector<Row> rows{
        {"closed", 0000, false, 0, "It's a folder that doesn't let you in, so what's in it can't be removed. It's yours: "
                                   "give yourself access to it (Properties \u25B8 Permissions in Files, or chmod u+rwx), "
                                   "then try again."},
        {"unlistable", 0300, false, 0, "It's a folder that doesn't let you in, so what's in it can't be removed. It's "
                                       "yours: give yourself access to it (Properties \u25B8 Permissions in Files, or "
                                       "chmod u+rwx), then try again."},
        {"closed-inside", 0755, true, 0000, kClosedInside},
        {"unsearchable-inside", 0755, true, 0600, kClosedInside},
        {"read-only", 0555, false, 0, "It's a read-only folder, so what's in it can't be removed. It's yours: make it "
                                      "writable (Properties \u25B8 Permissions in Files, or chmod u+w), then try again."},
    };
    // Root makes a folder of its own inside one of the person's items.
    const std::string others = work + "/others";
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::mkdir(others.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((others + "/sub").c_str(), 0700), 0);
        writeText(others + "/sub/file", "kept");
        ASSERT_EQ(::chown(others.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        ConfirmedItems items;
        for (const Row& row : rows) {
            const std::string item = work + "/" + row.name;
            const std::string holder = row.sub ? item + "/sub" : item;
            if (::mkdir(item.c_str(), 0755) != 0 || (row.sub && ::mkdir(holder.c_str(), 0755) != 0)) return "mkdir";
            writeText(holder + "/file", "kept");
            if ((row.sub && ::chmod(holder.c_str(), row.subMode) != 0) || ::chmod(item.c_str(), row.itemMode) != 0)
                return "chmod";
            items.push_back(itemNode(item, 1));
        }
        if (asRoot) items.push_back(itemNode(others, 1));
        const PurgeSummary summary = service().purge(items, PurgeMode::permanent, {});
        if (!summary.successfulPaths.empty()) return "reported a success";
        std::string wrong;
        for (const Row& row : rows) {
            const std::string item = work + "/" + row.name;
            const std::string told = summary.failedPaths.at(item);
            if (told != row.sentence + " " + kRestored) wrong += row.name + ": " + told + "\n";
            if (::chmod(item.c_str(), 0755) != 0 || (row.sub && ::chmod((item + "/sub").c_str(), 0755) != 0) ||
                readText(item + (row.sub ? "/sub/file" : "/file")) != "kept")
                wrong += row.name + ": lost its file\n";
        }
        if (asRoot && summary.failedPaths.at(others) !=
                          "You don't have permission to remove this item. It belongs to another user or to the "
                          "system, so it needs an administrator. " + std::string(kRestored))
            wrong += "others: " + summary.failedPaths.at(others) + "\n";
        return wrong;
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
    if (asRoot) EXPECT_EQ(readText(others + "/sub/file"), "kept");
}

// A folder holding a mount (a file system of its own or a bind mount of
// another folder), or a mount point itself, is refused on both roads
// before anything moves, and the sentence names the mounted volume: the
// Trash would take the mounted files along, and a removal for good would
// take the folder's own files up to the mount. A mount the check before
// does not see (the table lacks it) still stops a removal for good where
// it is met, and says so.
TEST_F(Purge, MountsAreRefusedOnBothRoadsNamingTheVolume)
{
    enum class Setup { tmpfsInside, bindInside, point };
    struct Row {
        std::string name;
        Setup setup;
        PurgeMode mode;
    };
    const std::vector<Row> rows{
        {"tmpfs-inside-trash", Setup::tmpfsInside, PurgeMode::trash},
        {"tmpfs-inside-gone", Setup::tmpfsInside, PurgeMode::permanent},
        {"bind-inside-trash", Setup::bindInside, PurgeMode::trash},
        {"bind-inside-gone", Setup::bindInside, PurgeMode::permanent},
        {"point-trash", Setup::point, PurgeMode::trash},
        {"point-gone", Setup::point, PurgeMode::permanent},
    };
    const std::string bound = temp.write("bound/inside", "bound");
    const std::string unseen = work + "/unseen";
    const auto result = testing::runInChild([&]() -> std::string {
        testing::enterPrivateMountNamespace();
        for (const Row& row : rows) {
            const std::string item = work + "/" + row.name;
            if (::mkdir(item.c_str(), 0755) != 0) return "mkdir " + item;
            if (row.setup == Setup::point) {
                testing::mountTmpfs(item);
                writeText(item + "/inside", "mounted");
                continue;
            }
            writeText(item + "/own", "own");
            if (::mkdir((item + "/mnt").c_str(), 0755) != 0) return "mkdir mnt";
            if (row.setup == Setup::tmpfsInside) {
                testing::mountTmpfs(item + "/mnt");
                writeText(item + "/mnt/inside", "mounted");
            } else if (::mount(temp.file("bound").c_str(), (item + "/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                testing::skipChild("bind mount refused");
            }
        }
        // How the table names each volume.
        std::map<std::string, std::string> sources;
        for (const platform::MountInfo::Mount& mount : platform::MountInfo::current())
            sources[mount.mountPoint] = mount.source;
        std::string wrong;
        for (const PurgeMode mode : {PurgeMode::trash, PurgeMode::permanent}) {
            ConfirmedItems items;
            for (const Row& row : rows)
                if (row.mode == mode) items.push_back(itemNode(work + "/" + row.name, 1));
            const PurgeSummary summary = service().purge(items, mode, {});
            if (!summary.successfulPaths.empty()) wrong += "a success\n";
            for (const Row& row : rows) {
                if (row.mode != mode) continue;
                const std::string item = work + "/" + row.name;
                // A folder mounted again is named by the folder it shows.
                const std::string expected =
                    row.setup == Setup::point
                        ? "It's where the volume \u201C" + sources[item] + "\u201D is mounted. Unmount that volume, "
                                                                             "then try again."
                    : row.setup == Setup::bindInside
                        ? "It holds the folder \u201C" + temp.file("bound") + "\u201D mounted again at " + item +
                              "/mnt (a bind mount), whose files must not go with it. Unmount it there, then try again."
                        : "It holds the mounted volume \u201C" + sources[item + "/mnt"] + "\u201D at " + item +
                              "/mnt, whose files must not go with it. Unmount that volume, then try again.";
                if (summary.failedPaths.at(item) != expected) wrong += row.name + ": " + summary.failedPaths.at(item) + "\n";
                if (row.setup != Setup::point && readText(item + "/own") != "own") wrong += row.name + ": lost own\n";
                const std::string inside = row.setup == Setup::point ? item + "/inside" : item + "/mnt/inside";
                if (readText(inside) != (row.setup == Setup::bindInside ? "bound" : "mounted"))
                    wrong += row.name + ": a mounted file moved\n";
            }
        }
        if (!namesIn(trash + "/files").empty()) wrong += "the Trash holds something\n";
        if (readText(bound) != "bound") wrong += "the bound folder lost its file\n";

        // A table that lacks the mount: the removal meets it and stops there.
        if (::mkdir(unseen.c_str(), 0755) != 0 || ::mkdir((unseen + "/mnt").c_str(), 0755) != 0) return "mkdir";
        for (int i = 0; i < 40; ++i) writeText(unseen + "/f" + std::to_string(i), "f");
        testing::mountTmpfs(unseen + "/mnt");
        writeText(unseen + "/mnt/inside", "mounted");
        CleanupService::Environment blind = environment();
        blind.trash->mounts = [] { return std::vector<platform::MountInfo::Mount>(); };
        const PurgeSummary summary = CleanupService(blind).purge({itemNode(unseen, 5)}, PurgeMode::permanent, {});
        if (readText(unseen + "/mnt/inside") != "mounted") wrong += "the mount was entered\n";
        const bool partly = namesIn(unseen).size() < 41;
        const std::string expected =
            "Another volume is mounted at \u201Cmnt\u201D in it, and its files must not go with it. Unmount that "
            "volume, then try again. " +
            std::string(partly ? "Part of it was already removed; the rest was restored." : kRestored);
        if (summary.failedPaths.at(unseen) != expected) wrong += "unseen: " + summary.failedPaths.at(unseen) + "\n";
        return wrong;
    }, false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

// A disk may be mounted at any folder (/srv/backup, ~/usb): the verdict
// that decides staging refuses the mount point itself with the sentence
// the removal gives, and accepts a folder that merely holds a mount (the
// removal refuses that one, naming the volume) and a link to a mount point
// (only the link would go).
TEST_F(Purge, TheVerdictRefusesAMountPointWithTheRemovalsSentence)
{
    const std::string point = work + "/usb";
    const std::string holder = work + "/srv";
    const std::string link = work + "/usb-link";
    const auto result = testing::runInChild([&]() -> std::string {
        testing::enterPrivateMountNamespace();
        for (const std::string& folder : {point, holder, holder + "/backup"})
            if (::mkdir(folder.c_str(), 0755) != 0) return "mkdir " + folder;
        if (::symlink(point.c_str(), link.c_str()) != 0) return "symlink";
        testing::mountTmpfs(point);
        testing::mountTmpfs(holder + "/backup");
        const CleanupService cleanup = service();
        std::string wrong;
        const std::string sentence = "It's where the volume \u201Ctmpfs\u201D is mounted. Unmount that volume, then try again.";
        for (const std::string& refused : {point, holder + "/backup", holder + "//backup/"}) {
            const auto verdict = cleanup.validate(itemNode(refused));
            if (verdict) {
                wrong += refused + ": accepted\n";
                continue;
            }
            if (verdict.error() != PathSafetyError::mountPoint(refused, "tmpfs")) wrong += refused + ": another refusal\n";
            if (verdict.error().message() != sentence) wrong += refused + ": " + verdict.error().message() + "\n";
            if (isSystemProtection(verdict.error().refusal)) wrong += refused + ": told as the system's\n";
        }
        for (const std::string& accepted : {holder, link, work + "/plain"})
            if (!cleanup.validate(itemNode(accepted))) wrong += accepted + ": refused\n";
        const PurgeSummary summary = cleanup.purge({itemNode(point, 1)}, PurgeMode::permanent, {});
        if (summary.failedPaths.at(point) != sentence) wrong += "the removal says " + summary.failedPaths.at(point) + "\n";
        return wrong;
    }, false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

// Real programs write into a folder as fast as they can while it is
// removed for good, holding it open as an app would. The removal gives up
// within its bound on the real clock, puts back what is left under the
// item's name and says that something keeps writing into it.
TEST_F(Purge, ARemovalUnderAnEndlessWriterEndsAndSaysSo)
{
    const std::string item = temp.mkdir("work/filled");
    for (int i = 0; i < 100; ++i) writeText(item + "/seed" + std::to_string(i), "x");
    const int folder = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::vector<pid_t> writers;
    for (char writer : {'a', 'b'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only system calls from here: another thread of the test may
            // have held a lock at the fork.
            char name[32] = {'w', writer};
            for (unsigned long n = 0;; ++n) {
                char digits[24];
                int count = 0;
                for (unsigned long rest = n; count == 0 || rest > 0; rest /= 10) digits[count++] = char('0' + rest % 10);
                for (int i = 0; i < count; ++i) name[2 + i] = digits[count - 1 - i];
                name[2 + count] = '\0';
                const int fd = ::openat(folder, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::close(fd);
                else if (errno == ENOENT)
                    ::_exit(0);  // the folder is gone
            }
        }
        writers.push_back(pid);
    }
    ::close(folder);
    ASSERT_TRUE(testing::waitUntil([&] { return namesIn(item).size() > 2000; }));

    CleanupService::Environment real = environment();
    real.clock = nullptr;
    const auto result = testing::runInChild([&]() -> std::string {
        ::alarm(120);
        const PurgeSummary summary = CleanupService(real).purge({itemNode(item, 1)}, PurgeMode::permanent, {});
        if (!summary.successfulPaths.empty()) return "removed while the writers wrote";
        const std::string told = summary.failedPaths.at(item);
        if (!told.starts_with("Something keeps writing into it, so it couldn't be emptied. Quit the app that writes "
                              "there, then try again. "))
            return "sentence: " + told;
        if (!exists(item)) return "not put back";
        return {};
    }, false);
    for (const pid_t pid : writers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(result.exitCode, 0);
}

// A stop that arrives while a large folder is being removed ends the
// removal there: what is left goes back under the item's name, the
// sentence says part of it went, and the later items remain.
TEST_F(Purge, AStopDuringARemovalPutsBackWhatIsLeft)
{
    const std::string big = temp.mkdir("work/big");
    const std::string after = temp.write("work/after", "a");
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        const int fd = ::open((big + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The removal reads the monotonic clock before each entry it takes: once
    // a tenth of the folder has gone, the person stops the run. Counting the
    // reads, rather than watching the folder from another thread, puts the
    // stop at the same place however fast the removal runs.
    class StopPartWay final : public platform::Clock {
    public:
        StopPartWay(const platform::Clock& time, std::stop_source stop) : time_(time), stop_(std::move(stop)) {}
        WallTime now() const override { return time_.now(); }
        Monotonic monotonicNow() const override
        {
            if (armed && ++reads_ == kFiles / 10) stop_.request_stop();
            return time_.monotonicNow();
        }
        bool armed = false;

    private:
        const platform::Clock& time_;
        std::stop_source stop_;
        mutable int reads_ = 0;
    };
    std::stop_source stop;
    StopPartWay partWay(clock, stop);
    CleanupService::Environment e = environment([&](Step step, const DiskNode& node) {
        if (step == Step::readyToAct && node.path() == big) partWay.armed = true;
    });
    e.clock = &partWay;
    const PurgeSummary summary =
        CleanupService(e).purge({itemNode(big, 1), itemNode(after, 1)}, PurgeMode::permanent, stop.get_token());

    EXPECT_TRUE(summary.wasCancelled);
    EXPECT_EQ(summary.remainingPaths, (std::vector<std::string>{after}));
    EXPECT_TRUE(summary.successfulPaths.empty());
    EXPECT_EQ(summary.failedPaths,
              (PurgeSummary::PathMap{
                  {big, "Stopped while it was being removed. Part of it was already removed; the rest was restored."}}));
    const std::size_t left = namesIn(big).size();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(readText(after), "a");
    EXPECT_EQ(namesIn(work), (std::vector<std::string>{"after", "big"}));
}

// Deep trees stay within a small descriptor budget.
TEST_F(Purge, ThreeThousandLevelsUnderADescriptorLimitOf256)
{
    const std::string memory = temp.mkdir("work/memory");
    const std::string deep = memory + "/deep";
    const auto result = testing::runInChild([&]() -> std::string {
        // Thousands of folders cost a disk real time: where the child may
        // have a mount namespace of its own they live in memory.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            ::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=64m");
        if (::mkdir(deep.c_str(), 0755) != 0) return "mkdir failed";
        const rlimit limit{256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit failed";
        int fd = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < 3000 && fd >= 0; ++level) {
            if (::mkdirat(fd, "d", 0755) != 0) return "mkdirat failed";
            if (level % 500 == 0) ::close(::openat(fd, "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd < 0) return "open failed";
        ::close(fd);
        const PurgeSummary summary = service().purge({itemNode(deep, 1)}, PurgeMode::permanent, {});
        if (summary.successfulPaths != std::vector<std::string>{deep})
            return "not removed: " + (summary.failedPaths.empty() ? "" : summary.failedPaths.begin()->second);
        if (exists(deep)) return "still there";
        return {};
    }, false);
    ASSERT_TRUE(result.ran);
    EXPECT_EQ(result.exitCode, 0);
}

// What the removal would free nothing by: an item in a Trash is neither
// staged nor moved to the Trash again (the Trash's own road removes it for
// good), and the file of a disk attached now goes by neither road.
TEST_F(Purge, TheTrashAndDisksInUseAreRefusedWhereTheyWouldFreeNothing)
{
    const std::string inTrash = "It's already in the Trash. Emptying the Trash is what frees its space.";
    const std::string top = trash + "/files/old.iso";
    const std::string deep = trash + "/files/olddir/setup.iso";
    for (const std::string& path : {top, deep}) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        writeText(path, "trashed");
    }
    std::filesystem::create_directories(trash + "/info");
    const std::string image = work + "/disk.img";
    writeText(image, std::string(1 << 20, '\0'));
    const CleanupService cleanup = service();
    struct Row {
        std::string path;
        std::string refusal;
    };
    std::vector<Row> rows{{top, inTrash}, {deep, inTrash}, {trash + "/files/olddir", inTrash}};
    for (const Row& row : rows) {
        const auto verdict = cleanup.validate(itemNode(row.path));
        ASSERT_FALSE(verdict) << row.path;
        EXPECT_EQ(verdict.error().message(), row.refusal) << row.path;
        const PurgeSummary moved = cleanup.purge({itemNode(row.path, 7)}, PurgeMode::trash, {});
        EXPECT_EQ(moved.failedPaths.at(row.path), row.refusal) << row.path;
        EXPECT_TRUE(exists(row.path)) << row.path;
    }
    EXPECT_EQ(namesIn(trash + "/files"), (std::vector<std::string>{"old.iso", "olddir"}));
    const PurgeSummary emptied = cleanup.purge({itemNode(deep, 7)}, PurgeMode::permanent, {});
    EXPECT_EQ(emptied.successfulPaths, std::vector<std::string>{deep});
    EXPECT_FALSE(exists(deep));

    if (::geteuid() != 0 || !testing::runProgram({"losetup", "-f", image}).empty())
        GTEST_SKIP() << "no loop device can be attached here";
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    std::string device;
    for (const platform::LoopDisks::Disk& disk : platform::LoopDisks::attached())
        if (disk.fileDevice == st.st_dev && disk.fileInode == st.st_ino) device = disk.device;
    ASSERT_FALSE(device.empty());
    const std::string inUse = "It's the image of the disk " + device + ", which is in use. Detach that disk, then try again.";
    const auto verdict = cleanup.validate(itemNode(image));
    const PurgeSummary moved = cleanup.purge({itemNode(image, 1 << 20)}, PurgeMode::trash, {});
    const PurgeSummary removed = cleanup.purge({itemNode(image, 1 << 20)}, PurgeMode::permanent, {});
    testing::runProgram({"losetup", "-d", device});
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message(), inUse);
    EXPECT_EQ(verdict.error().refusal, PathSafetyRefusal::diskImageInUse);
    EXPECT_EQ(moved.failedPaths.at(image), inUse);
    EXPECT_EQ(removed.failedPaths.at(image), inUse);
    EXPECT_TRUE(exists(image));
    // Let go of, it is a file like any other.
    EXPECT_TRUE(cleanup.validate(itemNode(image)));
}

}  // namespace
}  // namespace brackwyn
