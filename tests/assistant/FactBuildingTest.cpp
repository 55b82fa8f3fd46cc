/*
 * Checks how facts about one file or folder are put together from a scan snapshot, the details
 * read for the item and the disk as it is now. Each fixture test starts from a small folder tree
 * that is written, scanned and reported on, then builds facts for a path in it and compares them
 * with the snapshot. Later tests vary one source at a time: details added, snapshot left out, item
 * deleted, folder closed to the reader. The protection tests carry the facts further, through the
 * prompt text, the suggestion, the fallback answer, the validator and JSON, to see that they
 * agree. The last test builds its tree in memory, because it needs more entries than the walk will
 * read.
 */
#include "assistant/facts/LiveAgentDataSource.h"

#include "FactsTestSupport.h"
#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/model/RepetitionGuard.h"
#include "assistant/model/ReplyValidator.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace brackwyn {
namespace {

using Kind = AgentSubject::Kind;
using Source = LiveAgentDataSource;
using testing::TempDir;

// The rows as first written: the temporary folders these tests write in
// are system places on this system, and the categorizer has tests of its
// own for both layouts.
Source::FactSources sourcesFor(const std::string& home)
{
    return Source::FactSources{platform::ItemPlaces::places(platform::ItemPlaces::Layout::classicDesktop, home, "", ""),
                               &OwnerAppLookup::none};
}

// Runs the builder as a caller would, with each source optional: a null snapshot means no scan,
// null details mean nothing was read for the item. The default home holds none of the test files,
// so no path counts as a place in the home folder unless a test passes its own.
ItemFacts build(const std::string& path, Kind kind, const Source::Snapshot* snapshot,
                const ItemDetails* details = nullptr, const std::string& home = "/home/nobody-here")
{
    // The name is what follows the last slash, so "/big" gives "big". A path without a slash gives
    // itself, since npos + 1 wraps to 0.
    const AgentSubject subject(path, path.substr(path.rfind('/') + 1), kind);
    return Source::buildFacts(subject, snapshot, details, sourcesFor(home));
}

std::vector<std::string> namesOf(const std::vector<ChildFact>& children)
{
    std::vector<std::string> names;
    for (const ChildFact& c : children) names.push_back(c.name);
    return names;
}

// Members are filled in order, each from the one before: folder, store, report, snapshot. A test
// that changes the store has to take a new snapshot, as the flag test below does.
class FactBuilding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything the scan should know has to be written before scanFolder runs. Files a test
        // adds later exist on disk but not in the snapshot.
        dir.write("proj/package.json", "{}");
        // The capital P is deliberate: the marker test expects this file to be found and reported
        // in the rule's own spelling, "package.json".
        dir.write("web/Package.json", "{}");
        dir.mkdir("web/App.xcodeproj");
        dir.write("proj/node_modules/left-pad/index.js", std::string(20'000, 'j'));
        dir.write("proj/src/main.py", std::string(9'000, 'p'));
        // The three sizes in media lie far apart, so rounding up to whole disk blocks can't change
        // their order by size.
        dir.write("media/clip.mp4", std::string(300'000, 'v'));
        dir.write("media/deep/photo.jpg", std::string(100'000, 'i'));
        dir.write("media/notes.txt", std::string(3'000, 't'));
        // Two files of the same size and of no known kind make up about 98% of this folder
        // (180,000 of 184,000 bytes). That gives both the tie and the empty breakdown that
        // KindsOfTheContents checks.
        dir.write("blobs/a.dat", std::string(90'000, 'a'));
        dir.write("blobs/b.dat", std::string(90'000, 'b'));
        dir.write("blobs/c.mp4", std::string(4'000, 'c'));
        dir.write("gone.txt", "soon gone");
        store = testing::scanFolder(dir.path());
        // scanFolder returns null when no scan finished. The fatal assertion leaves SetUp before
        // the store is dereferenced, and the test body is then not run.
        ASSERT_TRUE(store);
        report = testing::reportOf(*store);
        // The last argument is the disk's total size. It is a fixed 10 GB, so the share of the
        // disk can be worked out without asking the real disk.
        snapshot = testing::snapshotOf(*store, report, 10'000'000'000);
    }

    std::string at(const std::string& relative) const { return dir.path() + "/" + relative; }

    TempDir dir;
    std::shared_ptr<ScanStore> store;
    std::shared_ptr<const HighlightReport> report;
    Source::Snapshot snapshot;
};

TEST_F(FactBuilding, AFolderFromTheScan)
{
    const ItemFacts f = build(at("media"), Kind::folder, &snapshot);
    EXPECT_TRUE(f.inScan);
    EXPECT_FALSE(f.isMissing);
    EXPECT_EQ(f.scan, snapshot.scan);
    // The expected size comes from the snapshot and not from the bytes written, because the space
    // a file takes on disk depends on the file system.
    EXPECT_EQ(f.sizeOnDisk, testing::sizeAt(snapshot, at("media")));
    // Compared exactly, not approximately: both sides divide the same two integers as doubles, so
    // rounding or going through a percentage in the builder would show up here.
    EXPECT_EQ(f.shareOfParent, double(f.sizeOnDisk) / double(testing::sizeAt(snapshot, dir.path())));
    EXPECT_EQ(f.shareOfDisk, double(f.sizeOnDisk) / 1e10);
    // The counts cover all levels but not the folder itself: clip.mp4, notes.txt and
    // deep/photo.jpg are the files, deep is the one folder.
    EXPECT_EQ(f.fileCount, 3);
    EXPECT_EQ(f.folderCount, 1);
    EXPECT_FALSE(f.contentsPartial);
    ASSERT_TRUE(f.madeOf);
    ASSERT_FALSE(f.madeOf->empty());
    // Videos lead by size, not by number: each kind here has a single file, and the clip holds
    // about 300,000 of 403,000 bytes.
    EXPECT_EQ(f.madeOf->front().name, "videos");
    EXPECT_EQ(f.madeOf->front().files, 1);
    // Directly inside: the plain name; further down: the path from the item.
    ASSERT_TRUE(f.biggestFiles);
    EXPECT_EQ(namesOf(*f.biggestFiles), (std::vector<std::string>{"clip.mp4", "deep/photo.jpg", "notes.txt"}));
    // Unlike the list above, this one stays at the first level and ranks a folder by all it holds,
    // so deep comes second through its 100,000-byte photo.
    EXPECT_EQ(namesOf(f.largestChildren), (std::vector<std::string>{"clip.mp4", "deep", "notes.txt"}));
    EXPECT_TRUE(f.largestChildren[1].isDirectory);
    // Eight or fewer children: nothing left out.
    EXPECT_EQ(f.smallerItemsCount, 0);
    EXPECT_EQ(f.smallerItemsBytes, 0);
    EXPECT_TRUE(f.projectMarkers.empty());
    EXPECT_TRUE(f.modified);
    // No details were passed, and the scan alone gives only a modification date.
    EXPECT_FALSE(f.created);
    EXPECT_FALSE(f.lastOpened);
    EXPECT_EQ(f.category, "Folder of videos");
}

TEST_F(FactBuilding, ProjectMarkersAndLabelsFromTheReport)
{
    const ItemFacts web = build(at("web"), Kind::folder, &snapshot);
    // Markers are reported as the rule writes them, not as they are on disk: Package.json matches
    // without regard to case, and App.xcodeproj appears as the pattern it matched.
    EXPECT_EQ(web.projectMarkers, (std::vector<std::string>{"package.json", "*.xcodeproj"}));
    EXPECT_EQ(web.category, "Code project");
    const ItemFacts p = build(at("proj"), Kind::folder, &snapshot);
    EXPECT_EQ(p.projectMarkers, (std::vector<std::string>{"package.json"}));
    ASSERT_FALSE(p.insideCategories.empty());
    EXPECT_EQ(p.insideCategories.front().name, std::string(title(DevBloatFilter::nodeJS)));
    // Looked up by name, so the check doesn't depend on where node_modules ranks by size among its
    // siblings.
    const auto modules = std::find_if(p.largestChildren.begin(), p.largestChildren.end(),
                                      [](const ChildFact& c) { return c.name == "node_modules"; });
    ASSERT_NE(modules, p.largestChildren.end());
    // The matched folder itself is safe, while the file deep inside it, built next, is only up for
    // review. The two expectations together fix that difference.
    EXPECT_EQ(modules->label, SafetyLabel::safe);

    // A file inside a matched folder takes its categories, told from
    // inside; a part of an installed package is no safe item on its own.
    const ItemFacts file = build(at("proj/node_modules/left-pad/index.js"), Kind::file, &snapshot);
    EXPECT_EQ(file.label, SafetyLabel::review);
    ASSERT_FALSE(file.categories.empty());
    EXPECT_EQ(file.category, file.categories.front());
    EXPECT_TRUE(file.labelReason->starts_with("inside node_modules, which is "));
    // A breakdown and counts belong to folders. For a file they are absent, not empty or zero.
    EXPECT_FALSE(file.madeOf);
    EXPECT_FALSE(file.fileCount);

    // The same file, protected by the system: protected, categories kept.
    store->withTree([&](ScanTree& tree) {
        tree.insertFlags(*tree.nodeID(at("proj/node_modules/left-pad/index.js"), store->rootPath()),
                         ScanNodeFlags::systemProtected);
    });
    // A new snapshot is needed to carry the flag set just above. The report is the old one, made
    // before the flag, so the categories still match and only the label can change.
    const auto flagged = testing::snapshotOf(*store, report);
    const ItemFacts guarded = build(at("proj/node_modules/left-pad/index.js"), Kind::file, &flagged);
    EXPECT_EQ(guarded.label, SafetyLabel::protected_);
    EXPECT_TRUE(guarded.isProtected);
    EXPECT_EQ(guarded.protectionReason, "System protection");
    EXPECT_EQ(guarded.categories, file.categories);
}

TEST_F(FactBuilding, KindsOfTheContents)
{
    // Almost all of no known kind: an empty breakdown, not an absent one.
    const ItemFacts blobs = build(at("blobs"), Kind::folder, &snapshot);
    // Checks presence first, then emptiness: absent would mean that nothing was worked out, empty
    // that no kind was worth naming.
    ASSERT_TRUE(blobs.madeOf);
    EXPECT_TRUE(blobs.madeOf->empty());
    // Equal sizes keep the order the walk met them in.
    ASSERT_TRUE(blobs.biggestFiles);
    ASSERT_EQ(blobs.biggestFiles->size(), 3u);
    EXPECT_EQ(blobs.biggestFiles->back().name, "c.mp4");
    std::vector<std::string> tied;
    // The order in which a directory lists a.dat and b.dat isn't fixed, so the expected order of
    // the tie is read from the tree instead of being written down.
    for (const NodeID id : snapshot.tree.childIDs(testing::nodeAt(snapshot, at("blobs"))))
        if (snapshot.tree.name(id)->ends_with(".dat")) tied.push_back(*snapshot.tree.name(id));
    EXPECT_EQ(namesOf(blobs.largestChildren), (std::vector<std::string>{tied[0], tied[1], "c.mp4"}));

    // The walk stops at its budget and says so.
    const auto root = Source::contentsBreakdown(rootID, snapshot.tree, snapshot.root, snapshot.root, 3);
    EXPECT_TRUE(root.partial);
    // A count from a walk that stopped early would be too low, so the folder count is left out
    // altogether.
    EXPECT_FALSE(root.folderCount);
    const auto whole = Source::contentsBreakdown(rootID, snapshot.tree, snapshot.root, snapshot.root, 1'000);
    EXPECT_FALSE(whole.partial);
    // proj, node_modules, left-pad, src, web, App.xcodeproj, media, deep, blobs.
    EXPECT_EQ(whole.folderCount, 9);
}

TEST_F(FactBuilding, DetailsFillWhatTheScanDoesNotKnow)
{
    ItemDetails details;
    // Unlike anything the scan would report for this 3,000-byte file, so the checks can tell which
    // source a size came from.
    details.sizeOnDisk = 123;
    details.kindDescription = "Plain text document";
    details.createdDate = Date(std::chrono::seconds(1'600'000'000));
    details.lastOpenedDate = Date(std::chrono::seconds(1'650'000'000));
    details.ownerName = "ann";
    details.userAccess = UserAccess::readOnly;
    details.flags.isHidden = true;
    // The entries are tried in order: the first has no host and is passed over, the second gives
    // downloads.example.org, and the third is not used.
    details.whereFrom = {"not a url", "https://downloads.example.org/x/notes.txt", "https://other.example/"};
    details.removalCapability = RemovalCapability::blocked("It is part of the system.", RemovalCapability::Guard::system);

    const ItemFacts f = build(at("media/notes.txt"), Kind::file, &snapshot, &details);
    // The kind every view names, then the desktop's name for the format.
    EXPECT_EQ(f.typeDescription, "Document (Plain text document)");
    EXPECT_EQ(f.access, "read only");
    EXPECT_EQ(f.owner, "ann");
    EXPECT_TRUE(f.isHidden);
    EXPECT_EQ(f.whereFromDomain, "downloads.example.org");
    EXPECT_TRUE(f.isProtected);
    EXPECT_EQ(f.protectionReason, "It is part of the system.");
    EXPECT_EQ(f.label, SafetyLabel::protected_);
    // The scan's size and date win; created and opened come from the details.
    EXPECT_EQ(f.sizeOnDisk, testing::sizeAt(snapshot, at("media/notes.txt")));
    EXPECT_TRUE(f.modified && f.created && f.lastOpened);

    // Not in the scan: the details' dates, no modification date.
    const ItemFacts outside = build(dir.path() + "/new.txt", Kind::file, &snapshot, &details);
    EXPECT_FALSE(outside.inScan);
    EXPECT_TRUE(outside.isMissing);
    EXPECT_EQ(outside.sizeOnDisk, 123);
    EXPECT_TRUE(outside.created && outside.lastOpened);
    EXPECT_FALSE(outside.modified);
    // A missing item is not judged by its removal capability.
    EXPECT_FALSE(outside.isProtected);
}

// The same verdict as the inspector's badge: a folder Brackwyn's own rule
// keeps (it holds other data as a whole, as Downloads does) is protected,
// and every sentence about it says whose rule that is.
TEST_F(FactBuilding, BrackwynsOwnRuleIsNotCalledTheSystems)
{
    ItemDetails details;
    // The guard says who keeps the item, and the reason is only the sentence shown. The second
    // half of the test changes both and expects different wording for the same folder.
    details.removalCapability = RemovalCapability::blocked(
        "\u201C" + at("media") + "\u201D contains other data and can't be removed as a whole.",
        RemovalCapability::Guard::brackwyn);
    const ItemFacts kept = build(at("media"), Kind::folder, &snapshot, &details);
    EXPECT_TRUE(kept.isProtected);
    EXPECT_TRUE(kept.protectedByBrackwyn);
    EXPECT_EQ(kept.label, SafetyLabel::protected_);
    EXPECT_NE(kept.category, "Protected by macOS");
    // A budget of 2,000 tokens leaves room for the whole sheet, so a phrase that isn't found was
    // not written, rather than dropped for length.
    const std::string prompt = kept.promptText(2000, Date{});
    EXPECT_NE(prompt.find("PROTECTED: yes, by Brackwyn's own safety rules"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("system protects"), std::string::npos);
    ASSERT_TRUE(AdvisorSuggestion::suggest(kept, Date{}));
    EXPECT_EQ(AdvisorSuggestion::suggest(kept, Date{})->reason, "Brackwyn's own safety rules keep it, so it stays");
    // Stored and read back, it keeps whose rule it was.
    EXPECT_EQ(ItemFacts::fromJson(kept.toJson()).value(), kept);

    details.removalCapability = RemovalCapability::blocked("System critical path", RemovalCapability::Guard::system);
    const ItemFacts system = build(at("media"), Kind::folder, &snapshot, &details);
    EXPECT_TRUE(system.isProtected);
    EXPECT_FALSE(system.protectedByBrackwyn);
    EXPECT_EQ(AdvisorSuggestion::suggest(system, Date{})->reason, "The system protects it, so it stays");
}

// One verdict wherever the assistant speaks of a kept item: its category
// (the fact card's heading), the prompt, the rules' suggestion, the
// summary that stands in for an answer and the validator's note all use
// the verdict the inspector, Quick Look and the Collector show, and a
// mount keeps the person's own item under the removal's words, never as
// the system's protection.
TEST_F(FactBuilding, EveryReadingOfAKeptItemUsesTheRemovalsVerdict)
{
    using Guard = RemovalCapability::Guard;
    const std::string mountedAt = "It's the image of the disk mounted at \u201C/mnt/vm\u201D. Unmount that disk, then "
                                  "try again.";
    const std::string volumeHere = "A volume is mounted here. Unmount that volume, then try again.";
    // One row for each guard tested, with the words expected from each reader of the facts. The
    // summaries of the last two rows stop at "clip.mp4 is ", so they fix only how the sentence
    // starts.
    const struct {
        const char* row;
        Guard guard;
        std::string reason;
        SafetyVerdict::Kind verdict;
        std::optional<std::string> category;  // nothing: not the badge's words
        const char* promptLine;
        const char* suggestion;
        const char* summary;  // the fallback's first words
        const char* validatorNote;
    } rows[] = {
        {"a disk image whose disk is mounted", Guard::diskInUse, mountedAt, SafetyVerdict::Kind::diskInUse, "Disk in Use",
         "PROTECTED: yes, while its disk is in use", "It's kept while its disk is in use, so it stays for now",
         "clip.mp4 is kept while its disk is in use and uses ",
         "Marked Protected: Brackwyn keeps this item while its disk is in use, so it isn't offered for removal."},
        {"a folder where a volume is mounted", Guard::mountedVolume, volumeHere, SafetyVerdict::Kind::volumeMounted,
         "Volume Mounted Here", "PROTECTED: yes, while a volume is mounted there",
         "It's kept while a volume is mounted there, so it stays for now",
         "clip.mp4 is kept while a volume is mounted there and uses ",
         "Marked Protected: Brackwyn keeps this folder while a volume is mounted there, so it isn't offered for "
         "removal."},
        {"Brackwyn's own rule", Guard::brackwyn, "It holds other data", SafetyVerdict::Kind::brackwynProtected,
         std::nullopt, "PROTECTED: yes, by Brackwyn's own safety rules",
         "Brackwyn's own safety rules keep it, so it stays", "clip.mp4 is ",
         "Marked Protected: Brackwyn's own safety rules keep this item, so Brackwyn never offers it for removal."},
        {"the system's protection", Guard::system, "System critical path", SafetyVerdict::Kind::systemProtected,
         std::nullopt, "PROTECTED: yes \u2014 System critical path", "The system protects it, so it stays",
         "clip.mp4 is ", "Marked Protected: the system protects this item, so Brackwyn never offers it for removal."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        ItemDetails details;
        details.removalCapability = RemovalCapability::blocked(r.reason, r.guard);
        // Every row uses the same file, even the one worded for a folder, so any difference in the
        // results comes from the guard and its reason.
        const ItemFacts kept = build(at("media/clip.mp4"), Kind::file, &snapshot, &details);
        ASSERT_TRUE(kept.isProtected);
        EXPECT_EQ(kept.protection, r.verdict);
        EXPECT_EQ(kept.protectionReason, r.reason);
        // Only the two mount verdicts have a category of their own. For the other rows it is
        // enough that neither of those headings appears.
        if (r.category) {
            EXPECT_EQ(kept.category, r.category);
        } else {
            EXPECT_NE(kept.category, "Disk in Use");
            EXPECT_NE(kept.category, "Volume Mounted Here");
        }
        if (r.verdict != SafetyVerdict::Kind::systemProtected) EXPECT_NE(kept.category, "Protected by the system");
        const std::string prompt = kept.promptText(2000, Date{});
        EXPECT_NE(prompt.find(r.promptLine), std::string::npos) << prompt;
        ASSERT_TRUE(AdvisorSuggestion::suggest(kept, Date{}));
        EXPECT_EQ(AdvisorSuggestion::suggest(kept, Date{})->reason, r.suggestion);
        EXPECT_TRUE(FallbackAnswer::compose(kept, Date{}).answer.starts_with(r.summary))
            << FallbackAnswer::compose(kept, Date{}).answer;
        // An answer that contradicts the facts on purpose: it calls a kept item safe to remove, so
        // the validator has to add its note. Comparing the whole list also shows that it adds
        // nothing else.
        AdvisorAnswer claim;
        claim.verdict = AdvisorAnswer::Verdict::safeToRemove;
        claim.answer = "It can go.";
        EXPECT_EQ(ReplyValidator::validate(claim, kept, ActionContext{}, {}, Date{}).validatorNotes,
                  std::vector<std::string>{r.validatorNote});
        // Stored and read back, the verdict stays; a sheet stored before
        // the verdict was kept reads it from its flags.
        EXPECT_EQ(ItemFacts::fromJson(kept.toJson()).value(), kept);
        // Without the stored verdict only the protection flags are left, and they tell just two
        // cases apart: kept by Brackwyn or by the system. The two mount verdicts can't be
        // recovered from them, so those rows are left out.
        if (r.verdict == SafetyVerdict::Kind::brackwynProtected || r.verdict == SafetyVerdict::Kind::systemProtected) {
            platform::Json::Object old = *kept.toJson().object();
            platform::Json::Object without;
            // Copies every member except the verdict, which gives the older form of the sheet.
            // Reading it must still give facts equal to the full ones.
            for (const auto& m : old.members())
                if (m.key != "protection") without.add(m.key, m.value);
            EXPECT_EQ(ItemFacts::fromJson(without).value(), kept);
        }
    }
}

TEST_F(FactBuilding, WithoutASnapshotOrOnceGone)
{
    // The test folder is passed as the home here, so media lies directly in it. With no scan to
    // say what it holds, the category falls back on that place: "Your folder".
    const ItemFacts bare = build(at("media"), Kind::folder, nullptr, nullptr, dir.path());
    EXPECT_FALSE(bare.inScan);
    EXPECT_FALSE(bare.scan);
    EXPECT_EQ(bare.label, SafetyLabel::unlabelled);
    EXPECT_TRUE(bare.categories.empty());
    EXPECT_FALSE(bare.fileCount || bare.madeOf || bare.biggestFiles || bare.folderCount);
    EXPECT_TRUE(bare.largestChildren.empty());
    EXPECT_EQ(bare.category, "Your folder");
    // Zero stands for an unknown size here, as neither a scan nor details gave one.
    EXPECT_EQ(bare.sizeOnDisk, 0);

    // Read before the file is deleted. The snapshot isn't taken again, so the facts must keep this
    // scanned size while a look at the disk reports the item missing.
    const std::int64_t scanned = testing::sizeAt(snapshot, at("gone.txt"));
    ASSERT_EQ(::unlink(at("gone.txt").c_str()), 0);
    const ItemFacts gone = build(at("gone.txt"), Kind::file, &snapshot);
    EXPECT_EQ(gone.isMissing, true);
    EXPECT_TRUE(gone.inScan);
    EXPECT_EQ(gone.sizeOnDisk, scanned);
    EXPECT_TRUE(gone.modified);
}

TEST_F(FactBuilding, AnItemThatCannotBeReadStillExistsAndIsJudged)
{
    dir.write("closed/inner.txt", "x");
    // Only the owner may enter the folder. Once the child process has given up its privileges,
    // looking up the file fails for lack of permission, which must not be taken for a file that
    // doesn't exist.
    ASSERT_EQ(::chmod(at("closed").c_str(), 0700), 0);
    const std::string path = at("closed/inner.txt");
    // Runs in a child process because dropped privileges would affect the tests that follow. Each
    // failed check returns a text saying what went wrong, and an empty string means success.
    const auto result = testing::runInChild(
        [&]() -> std::string {
            const ItemFacts f = build(path, Kind::file, nullptr);
            if (f.isMissing) return "counted as missing";
            if (!f.isProtected) return "not judged by its removal capability";
            if (f.label != SafetyLabel::protected_) return "not labelled protected";
            return {};
        },
        true);
    // Where privileges can't be dropped, the folder stays readable and the checks would prove
    // nothing, so the test is skipped instead of passed or failed.
    if (!result.ran || result.exitCode == testing::kChildSkipped) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(FactBuildingBudget, AFolderOfMoreEntriesThanTheWalkReads)
{
    ScanTree tree;
    std::vector<DirectoryFileItem> files;
    // One entry more than the walk reads is the smallest folder that makes the breakdown partial.
    const std::int64_t count = Source::contentsBudget + 1;
    files.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        DirectoryFileItem item;
        item.name = "f" + std::to_string(i) + (i % 2 ? ".png" : ".mov");
        // Each size differs by one byte, so there is no tie for the biggest file and the search
        // below has a single right answer.
        item.allocatedSize = 4096 + i;
        item.modifiedTime = 1'700'000'000;
        files.push_back(std::move(item));
    }
    // The children are put straight into the tree under the root and nothing is written to disk.
    // The totals are recomputed afterwards, before the tree moves into the store.
    tree.appendChildren(files, {}, rootID, 0);
    tree.recomputeTotals();
    ScanStore store(std::move(tree), 0, "/big", true);
    const auto snapshot = testing::snapshotOf(store);
    const ItemFacts f = build("/big", Kind::folder, &snapshot);
    EXPECT_EQ(f.contentsPartial, true);
    EXPECT_FALSE(f.folderCount);
    ASSERT_TRUE(f.madeOf && f.biggestFiles);
    EXPECT_EQ(f.madeOf->size(), 2u);
    std::int64_t files_ = 0;
    for (const KindShare& k : *f.madeOf) files_ += k.files;
    // The kinds must add up to exactly the budget: one file less or more would mean that the walk
    // stopped at the wrong entry.
    EXPECT_EQ(files_, Source::contentsBudget);
    // The biggest of the part read: the last child in the tree's order is
    // beyond the budget.
    const std::vector<NodeID> order = snapshot.tree.childIDs(rootID);
    NodeID biggest = order.front();
    // The bound i + 1 leaves out the last child, the one entry the walk doesn't reach.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        if (snapshot.tree.rawSize(order[i]) > snapshot.tree.rawSize(biggest)) biggest = order[i];
    EXPECT_EQ(f.biggestFiles->front().name, *snapshot.tree.name(biggest));
    EXPECT_NE(f.biggestFiles->front().name, *snapshot.tree.name(order.back()));
    EXPECT_EQ(f.biggestFiles->size(), 5u);
    // The count and the list of largest children cover the whole folder even though the walk was
    // cut short, so they include the entry beyond the budget.
    EXPECT_EQ(f.fileCount, count);
    EXPECT_EQ(f.largestChildren.size(), 8u);
    // Eight children are listed by name, and the rest are only counted.
    EXPECT_EQ(f.smallerItemsCount, count - 8);
}

}  // namespace
}  // namespace brackwyn
