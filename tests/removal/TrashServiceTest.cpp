// The Trash service on a Trash of the test's own: what the listing shows
// (names and dates from the info files, sizes from a measuring function the
// test gives, four at a time, largest first), and what the permanent
// deletion removes and leaves, with the file system changed under it
// between its steps and failures that need a person who is not root.

#include "PurgeTestSupport.h"

#include "platform/PathText.h"
#include "removal/CleanupService.h"
#include "removal/TrashService.h"
#include "support/ChildProcess.h"
#include "support/FileSystemTricks.h"
#include "support/ForkServer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace brackwyn {
namespace {

using testing::exists;
using testing::namesIn;
using testing::numberedUuid;
using testing::readText;
using testing::writeText;

constexpr const char* kNoLonger = "It's no longer in the Trash.";
constexpr const char* kNotInTrash = "Not in the Trash.";
constexpr const char* kNotFound = "The Trash couldn't be found.";
constexpr const char* kRelisted = "The item was restored to the Trash list.";
constexpr const char* kNotExamined =
    "It wasn't deleted: it couldn't be examined when the Trash was listed, and only what was examined is deleted.";

// 2023-11-14 22:13:20 UTC.
const Date kWhen{std::chrono::seconds(1'700'000'000)};

class TrashServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        temp.mkdir("data/Trash/files");
        temp.mkdir("data/Trash/info");
    }

    testing::TempDir temp;
    std::string trash = temp.file("data/Trash");
    std::string files = temp.file("data/Trash/files");
    std::shared_ptr<int> uuidsGiven = std::make_shared<int>(0);
    // What the measuring function answers for each entry name; an entry
    // not named here cannot be measured.
    std::map<std::string, std::int64_t> sizes;

    // The home Trash alone: no mounted volume's Trash folder joins it.
    static RemovalEnvironment homeOnly()
    {
        RemovalEnvironment environment;
        environment.trash = platform::FreedesktopTrash::Roots{
            {}, static_cast<std::uint32_t>(::getuid()), [] { return std::vector<platform::MountInfo::Mount>(); }, {}};
        return environment;
    }
    static TrashService::Measure measureWith(std::map<std::string, std::int64_t> sizes)
    {
        return [sizes = std::move(sizes)](const std::string& path,
                                          const platform::IsCancelled&) -> std::optional<std::int64_t> {
            const auto found = sizes.find(platform::PathText::lastPathComponent(path));
            if (found == sizes.end()) return std::nullopt;
            return found->second;
        };
    }
    TrashService::Measure measure() const { return measureWith(sizes); }
    static TrashService serviceOver(const std::string& trashURL, TrashService::Measure measure,
                                    std::shared_ptr<int> uuidsGiven,
                                    std::function<void(RemovalStep, const DiskNode&)> hook = {})
    {
        RemovalEnvironment environment = homeOnly();
        environment.uuids = [given = std::move(uuidsGiven)] { return numberedUuid(++*given); };
        environment.stepHook = std::move(hook);
        return TrashService(trashURL, std::move(measure), std::move(environment));
    }
    TrashService service(std::function<void(RemovalStep, const DiskNode&)> hook = {},
                         std::optional<std::string> trashURL = std::nullopt) const
    {
        return serviceOver(trashURL ? *trashURL : files, measure(), uuidsGiven, std::move(hook));
    }
    // An entry of `files` with its info file.
    std::string trashed(const std::string& name, const std::string& originalPath, bool folder = false)
    {
        const std::string path = files + "/" + name;
        if (folder) {
            temp.write("data/Trash/files/" + name + "/inside/file", "content");
        } else {
            writeText(path, "content");
        }
        temp.write("data/Trash/info/" + name + ".trashinfo",
                   "[Trash Info]\nPath=" + originalPath + "\nDeletionDate=2023-11-14T22:13:20\n");
        return path;
    }
    std::vector<TrashItem> listed() const
    {
        auto items = service().listItems();
        EXPECT_TRUE(items);
        return items ? *items : std::vector<TrashItem>();
    }
    static const TrashItem* find(const std::vector<TrashItem>& items, const std::string& url)
    {
        for (const TrashItem& item : items)
            if (item.url == url) return &item;
        return nullptr;
    }
    static std::string temporaryName(int uuid)
    {
        return std::string(TrashService::temporaryPrefix) + numberedUuid(uuid);
    }

    // Run in children of the fork server over the Trash below `root` that
    // the test made (the checks run threads, which a fork of this threaded
    // program must not start).
    static std::string checkFailedRemovals(const std::string& root);
    static std::string checkEveryVolumesTrash(const std::string& root);
};

std::vector<std::string> urlsOf(const std::vector<TrashItem>& items)
{
    std::vector<std::string> urls;
    for (const TrashItem& item : items) urls.push_back(item.url);
    return urls;
}

// Every entry but ".DS_Store" and ".localized" exactly, largest first, those
// without a size last; names and dates from the info files.
TEST_F(TrashServiceTest, ListingShowsEveryEntryButTheMarkerFilesLargestFirst)
{
    const std::string project = trashed("Project", "/home/ann/Project", true);
    const std::string report = trashed("Report 2.pdf", "/home/ann/Report%20%FF.pdf");
    const std::string small = trashed("small.txt", "/home/ann/small.txt");
    const std::string hidden = trashed(".hidden", "/home/ann/.hidden");
    const std::string leftover = files + "/" + temporaryName(7);
    writeText(leftover, "left by a failed deletion");
    const std::string noInfo = files + "/no-info";
    writeText(noInfo, "x");
    const std::string garbage = trashed("garbage", "/home/ann/garbage");
    writeText(trash + "/info/garbage.trashinfo", "not an info file");
    const std::string link = files + "/link";
    ASSERT_EQ(::symlink(temp.mkdir("elsewhere").c_str(), link.c_str()), 0);
    for (const char* name : {".DS_Store", ".localized", ".ds_store", "x.DS_Store", ".localizedX"})
        writeText(files + "/" + name, "marker");
    sizes = {{"Project", 300}, {"Report 2.pdf", 50}, {".hidden", 20}, {"small.txt", 10}, {".localizedX", 9},
             {"x.DS_Store", 8}, {".ds_store", 7},  {temporaryName(7), 5}, {"link", 1}, {"garbage", 0}};

    const std::vector<TrashItem> items = listed();
    const std::vector<std::string> urls = urlsOf(items);
    ASSERT_EQ(urls.size(), 11u);
    const std::vector<std::string> sized(urls.begin(), urls.begin() + 9);
    EXPECT_EQ(sized, (std::vector<std::string>{project, report, hidden, small, files + "/.localizedX",
                                                files + "/x.DS_Store", files + "/.ds_store", leftover, link}));
    // Equal sizes (0 and none) keep the order their measuring finished in.
    EXPECT_EQ(std::set<std::string>(urls.begin() + 9, urls.end()), (std::set<std::string>{garbage, noInfo}));

    EXPECT_EQ(*find(items, project), (TrashItem{project, "Project", true, 300, kWhen, {}}));
    EXPECT_EQ(*find(items, report), (TrashItem{report, "Report \uFFFD.pdf", false, 50, kWhen, {}}));
    EXPECT_EQ(*find(items, leftover), (TrashItem{leftover, temporaryName(7), false, 5, std::nullopt, {}}));
    EXPECT_EQ(*find(items, garbage), (TrashItem{garbage, "garbage", false, 0, std::nullopt, {}}));
    EXPECT_EQ(*find(items, noInfo), (TrashItem{noInfo, "no-info", false, std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(*find(items, link), (TrashItem{link, "link", false, 1, std::nullopt, {}}));
    struct stat st {};
    ASSERT_EQ(::lstat(project.c_str(), &st), 0);
    EXPECT_EQ(find(items, project)->listedIdentity, (platform::SecureFs::Identity{st.st_dev, st.st_ino}));
}

TEST_F(TrashServiceTest, ListingMeasuresAtMostFourEntriesAtOnce)
{
    for (int i = 0; i < 12; ++i) writeText(files + "/entry-" + std::to_string(i), "x");
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0;
    int peak = 0;
    int calls = 0;
    // Each measurement waits until four run at once, so a listing that
    // allows fewer never gets there and one that allows more shows it.
    const TrashService::Measure measure = [&](const std::string&, const platform::IsCancelled&) {
        std::unique_lock lock(mutex);
        ++calls;
        peak = std::max(peak, ++inFlight);
        changed.notify_all();
        const bool reached = changed.wait_for(lock, std::chrono::seconds(30), [&] { return peak >= 4; });
        --inFlight;
        return reached ? std::optional<std::int64_t>(1) : std::nullopt;
    };
    const auto items = TrashService(files, measure, homeOnly()).listItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 12u);
    EXPECT_EQ(calls, 12);
    EXPECT_EQ(peak, TrashService::maximumMeasuredAtOnce);
    for (const TrashItem& item : *items) EXPECT_EQ(item.size, 1) << item.url;
}

// A stop reaches the measuring; the entries are listed all the same.
TEST_F(TrashServiceTest, AStoppedListingListsEverythingWithoutSizes)
{
    for (int i = 0; i < 6; ++i) writeText(files + "/entry-" + std::to_string(i), "x");
    std::stop_source stop;
    stop.request_stop();
    const TrashService::Measure measure = [](const std::string&, const platform::IsCancelled& isCancelled) {
        return isCancelled && isCancelled() ? std::nullopt : std::optional<std::int64_t>(1);
    };
    const auto items = TrashService(files, measure, homeOnly()).listItems(stop.get_token());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 6u);
    for (const TrashItem& item : *items) EXPECT_EQ(item.size, std::nullopt) << item.url;
}

// The folder decides between an empty Trash and an error before anything
// inside it is read; a deletion without a usable Trash fails every item.
TEST_F(TrashServiceTest, TheTrashFolderItselfDecidesBetweenEmptyAndAnError)
{
    const std::string real = temp.mkdir("real-folder");
    writeText(real + "/inside", "x");
    const std::string linked = temp.file("linked-files");
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    const std::string regular = temp.write("regular-file", "x");
    const TrashListError notAFolder = TrashListError::unreadable("The Trash isn't a folder.");
    struct Row {
        std::optional<std::string> trashURL;
        std::expected<std::vector<TrashItem>, TrashListError> listing;
    };
    const std::vector<Row> rows{
        {std::nullopt, std::vector<TrashItem>()},
        {temp.file("missing/files"), std::vector<TrashItem>()},
        {linked, std::unexpected(notAFolder)},
        {linked + "/", std::unexpected(notAFolder)},
        {regular, std::unexpected(notAFolder)},
    };
    const std::vector<TrashItem> request{TrashItem{linked + "/inside", "inside", false, 1, std::nullopt, {}}};
    for (const Row& row : rows) {
        const TrashService service(row.trashURL, measure(), homeOnly());
        SCOPED_TRACE(row.trashURL.value_or("(none)"));
        EXPECT_EQ(service.listItems(), row.listing);
        EXPECT_EQ(service.deletePermanently({}), TrashDeletionResult{});
        EXPECT_EQ(service.deletePermanently(request),
                  (TrashDeletionResult{{}, 0, {{linked + "/inside", kNotFound}}}));
    }
    EXPECT_TRUE(exists(real + "/inside"));
    EXPECT_EQ(TrashService(linked, measure()).resolveTrashDirectory(), std::unexpected(notAFolder));
    const auto resolved = TrashService(files, measure()).resolveTrashDirectory();
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved, std::optional<std::string>(files));
}

// Three items listed with sizes 10, none and 5 and a link: all go with
// their info files and cached sizes, the link's target stays, and what is
// freed is what the listing measured.
TEST_F(TrashServiceTest, DeletionRemovesListedItemsAndCountsTheirListedSizes)
{
    const std::string a = trashed("a.txt", "/home/ann/a.txt");
    const std::string b = trashed("b", "/home/ann/b", true);
    temp.write("data/Trash/files/b/deeper/still/file", "deep");
    const std::string c = trashed("c", "/home/ann/c");
    const std::string target = temp.write("target/keep.txt", "keep");
    const std::string link = files + "/link";
    ASSERT_EQ(::symlink(temp.file("target").c_str(), link.c_str()), 0);
    const std::string kept = trashed("kept", "/home/ann/kept", true);
    writeText(trash + "/directorysizes", "4096 1700000000 b\n8192 1700000000 kept\n");
    sizes = {{"a.txt", 10}, {"c", 5}, {"kept", 8192}};

    const std::vector<TrashItem> items = listed();
    std::vector<TrashItem> request;
    for (const std::string& url : {c, b, link, a}) request.push_back(*find(items, url));
    const TrashDeletionResult result = service().deletePermanently(request);
    EXPECT_EQ(result, (TrashDeletionResult{{c, b, link, a}, 15, {}}));
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"kept"});
    EXPECT_EQ(namesIn(trash + "/info"), std::vector<std::string>{"kept.trashinfo"});
    EXPECT_EQ(readText(trash + "/directorysizes"), "8192 1700000000 kept\n");
    EXPECT_EQ(readText(target), "keep");
}

// An entry listed without a record, deleted while another program trashes
// something of the same name: it writes its record first, then moves its
// item in under the name the isolation freed. The deletion takes only the
// listed entry and the record read with it; the other program's record and
// item stay.
TEST_F(TrashServiceTest, ARecordWrittenSinceTheListingStays)
{
    const std::string bare = files + "/report.pdf";
    writeText(bare, "ours");
    const std::string notes = trashed("notes", "/home/ann/notes");
    const std::string theirs = temp.write("elsewhere/report.pdf", "theirs");
    const std::string record = trash + "/info/report.pdf.trashinfo";
    const std::string recordText = "[Trash Info]\nPath=/home/other/report.pdf\nDeletionDate=2023-11-14T22:13:20\n";
    const std::vector<TrashItem> items = listed();
    const TrashService racing = service([&](RemovalStep step, const DiskNode& node) {
        if (step != RemovalStep::readyToAct || node.path() != bare) return;
        writeText(record, recordText);
        ASSERT_EQ(::rename(theirs.c_str(), bare.c_str()), 0);
    });
    EXPECT_EQ(racing.deletePermanently({*find(items, bare), *find(items, notes)}),
              (TrashDeletionResult{{bare, notes}, 0, {}}));
    EXPECT_EQ(readText(record), recordText);
    EXPECT_EQ(readText(bare), "theirs");
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"report.pdf"});
    EXPECT_EQ(namesIn(trash + "/info"), std::vector<std::string>{"report.pdf.trashinfo"});
}

// What is asked for must still be there, and be what the listing saw: a
// second request for it, one removed by someone else and one replaced under
// its name are no longer in the Trash, and the replacement stays. An entry
// no listing examined is never deleted blind.
TEST_F(TrashServiceTest, WhatIsGoneOrReplacedIsNoLongerInTheTrash)
{
    const std::string twice = trashed("twice", "/x/twice");
    const std::string gone = trashed("gone", "/x/gone");
    const std::string replaced = trashed("replaced", "/x/replaced", true);
    const std::string unlisted = files + "/unlisted";
    writeText(unlisted, "x");
    const std::vector<TrashItem> items = listed();
    ASSERT_EQ(::unlink(gone.c_str()), 0);
    ASSERT_EQ(::rename(replaced.c_str(), temp.file("moved-away").c_str()), 0);
    writeText(replaced, "newcomer");

    // An item built by hand carries no listed identity, like an entry the
    // listing could not examine: it stays.
    const TrashItem byHand{unlisted, "unlisted", false, 3, std::nullopt, {}};
    const TrashDeletionResult result = service().deletePermanently(
        {*find(items, twice), *find(items, twice), *find(items, gone), *find(items, replaced), byHand});
    EXPECT_EQ(result, (TrashDeletionResult{{twice},
                                           0,
                                           {{twice, kNoLonger},
                                            {gone, kNoLonger},
                                            {replaced, kNoLonger},
                                            {unlisted, kNotExamined}}}));
    EXPECT_EQ(readText(unlisted), "x");
    EXPECT_EQ(readText(replaced), "newcomer");
    EXPECT_EQ(readText(temp.file("moved-away/inside/file")), "content");
    EXPECT_TRUE(exists(trash + "/info/replaced.trashinfo"));
}

// Only direct entries of the Trash folder, named by one whole component.
TEST_F(TrashServiceTest, OnlyDirectEntriesOfTheTrashAreDeleted)
{
    trashed("dir", "/x/dir", true);
    const std::string other = temp.write("other/.Trash-1000/files/x", "x");
    const std::vector<std::string> urls{
        files + "/dir/inside",
        other,
        files + "/.",
        files + "/..",
        files + "/dir/..",
        files,
        trash + "/info",
        files + "/dir" + std::string(1, '\0') + "x",
        "relative/dir",
    };
    std::vector<TrashItem> request;
    std::map<std::string, std::string> failures;
    for (const std::string& url : urls) {
        request.push_back(TrashItem{url, "x", false, 1, std::nullopt, {}});
        failures[url] = kNotInTrash;
    }
    EXPECT_EQ(service().deletePermanently(request), (TrashDeletionResult{{}, 0, failures}));
    EXPECT_EQ(readText(files + "/dir/inside/file"), "content");
    EXPECT_EQ(readText(other), "x");
    // A path that reaches the entry in a roundabout way still names it.
    const std::string roundabout = files + "/../files//dir/";
    TrashItem byRoundabout = *find(listed(), files + "/dir");
    byRoundabout.url = roundabout;
    byRoundabout.size = 2;
    EXPECT_EQ(service().deletePermanently({byRoundabout}), (TrashDeletionResult{{roundabout}, 2, {}}));
    EXPECT_EQ(namesIn(files), std::vector<std::string>{});
}

// Another object slipped in under the name between the look and the
// rename: it is put back under the name and nothing is removed.
TEST_F(TrashServiceTest, AnEntrySwappedWhileIsolatedIsPutBack)
{
    const std::string item = trashed("item", "/x/item");
    const std::vector<TrashItem> items = listed();
    const TrashService swapping = service([&](RemovalStep step, const DiskNode& node) {
        EXPECT_EQ(node.path(), item);
        if (step != RemovalStep::itemExamined) return;
        ASSERT_EQ(::rename(item.c_str(), temp.file("original").c_str()), 0);
        writeText(item, "newcomer");
    });
    EXPECT_EQ(swapping.deletePermanently(items),
              (TrashDeletionResult{{}, 0, {{item, std::string("Item identity changed unexpectedly in the Trash. ") + kRelisted}}}));
    EXPECT_EQ(readText(item), "newcomer");
    EXPECT_EQ(readText(temp.file("original")), "content");
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"item"});
}

// A file the system refuses to remove, even to root: the failure reads as
// the short sentence and the item is back under its name.
TEST_F(TrashServiceTest, ALockedItemReadsAsLockedAndIsPutBack)
{
    const std::string locked = trashed("locked", "/x/locked", true);
    testing::InodeFlags flags;
    if (!flags.set(locked + "/inside/file", FS_IMMUTABLE_FL)) GTEST_SKIP() << "cannot set the immutable flag here";
    const TrashDeletionResult result = service().deletePermanently(listed());
    EXPECT_EQ(result, (TrashDeletionResult{{}, 0, {{locked, std::string("It's locked or protected by the system. ") + kRelisted}}}));
    EXPECT_EQ(namesIn(files), std::vector<std::string>{"locked"});
    EXPECT_TRUE(exists(trash + "/info/locked.trashinfo"));
}

// Folders the person may not change inside the items: a removal that fails
// at once, one that fails after it took something, one whose name was
// taken meanwhile, and one whose restore name was taken too, each with a
// true sentence; their info files stay.
std::string TrashServiceTest::checkFailedRemovals(const std::string& root)
{
    const std::string trash = root + "/data/Trash";
    const std::string files = trash + "/files";
    const std::string whole = files + "/whole";
    const std::string partly = files + "/partly";
    const std::string taken = files + "/taken";
    const std::string both = files + "/both";
    const auto uuidsGiven = std::make_shared<int>(0);
    if (const std::string failed = testing::makeReadOnlyItems(whole, partly, taken); !failed.empty())
        return failed;
    if (::mkdir(both.c_str(), 0755) != 0 || ::mkdir((both + "/ro").c_str(), 0755) != 0) return "mkdir both";
    writeText(both + "/ro/g", "g");
    if (::chmod((both + "/ro").c_str(), 0555) != 0) return "chmod both";
    for (const char* name : {"whole", "partly", "taken", "both"})
        writeText(trash + "/info/" + name + ".trashinfo", "[Trash Info]\nPath=/x/" + std::string(name) + "\n");
    auto items = serviceOver(files, measureWith({}), uuidsGiven).listItems();
    if (!items) return "listing failed";
    std::vector<TrashItem> request;
    for (const std::string& url : {whole, partly, taken, both})
        for (const TrashItem& item : *items)
            if (item.url == url) request.push_back(item);
    // UUIDs: whole 1, partly 2, taken 3 and its restore name 4, both
    // 5 and 6.
    const auto hook = [&](RemovalStep step, const DiskNode& node) {
        if (step != RemovalStep::readyToAct) return;
        if (node.path() == taken) writeText(taken, "newcomer");
        if (node.path() == both) {
            writeText(both, "newcomer");
            writeText(both + " (Restored 00000006)", "another");
        }
    };
    const TrashService changing = serviceOver(files, measureWith({}), uuidsGiven, hook);
    const TrashDeletionResult deleted = changing.deletePermanently(request);
    const std::string denied = "Permission denied ";
    const TrashDeletionResult expected{
        {},
        0,
        {{whole, denied + kRelisted},
         {partly, denied + "Part of it was already removed; the rest was restored to the Trash list."},
         {taken, denied + "The item was restored as taken (Restored 00000004)."},
         {both, denied + "The item may remain under the temporary name " + temporaryName(5) +
                    "; refresh the Trash list before retrying."}}};
    if (deleted != expected) {
        std::string text;
        for (const auto& [path, sentence] : deleted.failures) text += path + ": " + sentence + "\n";
        return "unexpected result:\n" + text;
    }
    if (const std::string wrong =
            testing::checkReadOnlyItems(whole, partly, taken, taken + " (Restored 00000004)");
        !wrong.empty())
        return wrong;
    if (readText(files + "/" + temporaryName(5) + "/ro/g") != "g") return "both is not where told";
    if (namesIn(trash + "/info") != std::vector<std::string>{"both.trashinfo", "partly.trashinfo",
                                                             "taken.trashinfo", "whole.trashinfo"})
        return "an info file went";
    return {};
}

TEST_F(TrashServiceTest, FailedRemovalsPutTheRestBackAndSaySo)
{
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp.file("data").c_str(), 0755), 0);
    if (::geteuid() == 0) {
        for (const std::string& folder : {trash, files, trash + "/info"})
            ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    const auto result = testing::runForkedAsNobody(checkFailedRemovals, temp.path());
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
}

// Access refused to the Trash asks for Full Disk Access when listing; a
// deletion says the Trash could not be found, or could not be opened.
TEST_F(TrashServiceTest, RefusedAccessAsksForFullDiskAccess)
{
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string base = temp.mkdir("nobody");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(base.c_str(), testing::kNobody, testing::kNobody), 0);
    }
    const auto result = testing::runInChild(
        [&]() -> std::string {
            const std::string closedTrash = base + "/closed/Trash";
            const std::string closedFiles = base + "/open/Trash/files";
            for (const std::string& folder : {base + "/closed", closedTrash, closedTrash + "/files", base + "/open",
                                              base + "/open/Trash", closedFiles})
                if (::mkdir(folder.c_str(), 0700) != 0) return "mkdir " + folder;
            writeText(closedFiles + "/x", "x");
            if (::chmod((base + "/closed").c_str(), 0) != 0 || ::chmod(closedFiles.c_str(), 0) != 0) return "chmod";
            const TrashItem item{closedFiles + "/x", "x", false, 1, std::nullopt, {}};
            const TrashListError needs = TrashListError::needsFullDiskAccess();
            if (TrashService(closedTrash + "/files", measure(), homeOnly()).listItems() != std::unexpected(needs))
                return "a Trash out of reach listed";
            if (TrashService(closedFiles, measure(), homeOnly()).listItems() != std::unexpected(needs))
                return "an unreadable Trash listed";
            if (TrashService(closedTrash + "/files", measure(), homeOnly()).deletePermanently({item}) !=
                TrashDeletionResult{{}, 0, {{item.url, kNotFound}}})
                return "a Trash out of reach was found";
            if (TrashService(closedFiles, measure(), homeOnly()).deletePermanently({item}) !=
                TrashDeletionResult{
                    {}, 0, {{item.url, "The Trash directory couldn't be opened securely: Permission denied"}}})
                return "an unreadable Trash was opened";
            ::chmod(closedFiles.c_str(), 0700);
            ::chmod((base + "/closed").c_str(), 0700);
            return {};
        },
        true);
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

// The Trash is reached through links only the person or the system could
// have made: a link in a folder anyone may write is not followed, neither
// to list nor to delete, whatever the Trash behind it holds.
TEST_F(TrashServiceTest, TheTrashIsReachedOnlyThroughLinksThePersonOrTheSystemMade)
{
    const std::string item = trashed("item", "/x/item");
    sizes = {{"item", 7}};
    const std::string open = temp.mkdir("open");
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(::symlink(temp.file("data").c_str(), (open + "/data").c_str()), 0);
    const std::string throughOpen = open + "/data/Trash/files";
    const TrashService untrusted = service({}, throughOpen);
    EXPECT_EQ(untrusted.listItems(),
              std::unexpected(TrashListError::unreadable("The Trash folder " + throughOpen +
                                                         " can't be reached safely (Too many levels of symbolic "
                                                         "links).")));
    TrashItem listedItem = *find(listed(), item);
    listedItem.url = throughOpen + "/item";
    EXPECT_EQ(untrusted.deletePermanently({listedItem}),
              (TrashDeletionResult{{}, 0, {{listedItem.url, kNotFound}}}));
    EXPECT_EQ(readText(item), "content");

    // The same Trash behind a link in a folder no one else may write.
    const std::string closed = temp.mkdir("closed");
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(temp.file("data").c_str(), (closed + "/data").c_str()), 0);
    const TrashService trusted = service({}, closed + "/data/Trash/files");
    const auto items = trusted.listItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(urlsOf(*items), std::vector<std::string>{item});
    EXPECT_EQ(trusted.deletePermanently(*items), (TrashDeletionResult{{item}, 7, {}}));
}

// The Trash on every disk: what was trashed from another volume lies in
// that volume's own Trash, which is listed and deleted from like the home
// Trash. A Trash folder that breaks the rules (a link, or one others may
// write) is neither listed nor deleted from.
std::string TrashServiceTest::checkEveryVolumesTrash(const std::string& root)
{
    const std::string files = root + "/data/Trash/files";
    const std::string home = files + "/home.txt";
    const std::string uid = std::to_string(::getuid());
    const std::string volumes = root + "/volumes";
    const std::string usb = volumes + "/usb";
    const std::string shared = volumes + "/shared";
    const std::string linked = volumes + "/linked";
    const std::string open = volumes + "/open";
    const std::string elsewhere = root + "/elsewhere";
    testing::enterPrivateMountNamespace();
    for (const std::string& volume : {usb, shared, linked, open}) {
        if (::mkdir(volume.c_str(), 0755) != 0) return "mkdir " + volume;
        testing::mountTmpfs(volume);
    }
    // Only the test's volumes: the machine's own mounts stay out.
    RemovalEnvironment environment = homeOnly();
    environment.trash->mounts = [volumes] {
        std::vector<platform::MountInfo::Mount> mounts = platform::MountInfo::current();
        std::erase_if(mounts, [&](const platform::MountInfo::Mount& mount) {
            return !platform::PathText::isSameOrInside(mount.mountPoint, volumes);
        });
        return mounts;
    };
    environment.uuids = [given = std::make_shared<int>(0)] { return numberedUuid(++*given); };

    // The application's own move from the USB disk; by hand into the
    // shared ".Trash" of another, and into two Trash folders that must
    // not be used.
    writeText(usb + "/photo.jpg", "photo");
    CleanupService::Environment moving = environment;
    const PurgeSummary moved = CleanupService(moving).purge({testing::itemNode(usb + "/photo.jpg", 5)},
                                                            PurgeMode::trash, {});
    if (moved.successfulPaths.size() != 1) return "the move failed";
    const std::string sharedTrash = shared + "/.Trash/" + uid;
    for (const std::string& folder : {shared + "/.Trash", sharedTrash, sharedTrash + "/files", sharedTrash + "/info"})
        if (::mkdir(folder.c_str(), 0700) != 0) return "mkdir " + folder;
    if (::chmod((shared + "/.Trash").c_str(), 01777) != 0) return "chmod";
    writeText(sharedTrash + "/files/notes.txt", "notes");
    writeText(sharedTrash + "/info/notes.txt.trashinfo",
              "[Trash Info]\nPath=docs/notes.txt\nDeletionDate=2023-11-14T22:13:20\n");
    for (const std::string& folder : {elsewhere + "/files", elsewhere + "/info"})
        if (::mkdir(folder.c_str(), 0700) != 0) return "mkdir " + folder;
    writeText(elsewhere + "/files/planted", "planted");
    if (::symlink(elsewhere.c_str(), (linked + "/.Trash-" + uid).c_str()) != 0) return "symlink";
    const std::string openTrash = open + "/.Trash-" + uid;
    for (const std::string& folder : {openTrash, openTrash + "/files"})
        if (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0) return "mkdir " + folder;
    writeText(openTrash + "/files/exposed", "exposed");

    const TrashService trashes(files,
                               measureWith({{"home.txt", 30}, {"photo.jpg", 20}, {"notes.txt", 10}, {"planted", 99},
                                            {"exposed", 99}}),
                               environment);
    const auto items = trashes.listItems();
    if (!items) return "listing failed";
    const std::string photo = usb + "/.Trash-" + uid + "/files/photo.jpg";
    const std::string notes = sharedTrash + "/files/notes.txt";
    if (urlsOf(*items) != std::vector<std::string>{home, photo, notes}) {
        std::string text;
        for (const std::string& url : urlsOf(*items)) text += url + "\n";
        return "listed:\n" + text;
    }
    if ((*items)[1].name != "photo.jpg" || (*items)[2].name != "notes.txt" || !(*items)[2].dateTrashed)
        return "names or dates from the info files";

    // Deleting: the listed items of both volumes go with their info
    // files; one replaced since the listing and one in a Trash that
    // must not be used stay.
    writeText(sharedTrash + "/files/later.txt", "later");
    std::vector<TrashItem> request{(*items)[1], (*items)[2]};
    const auto again = trashes.listItems();
    for (const TrashItem& item : *again)
        if (item.url == sharedTrash + "/files/later.txt") request.push_back(item);
    if (::unlink((sharedTrash + "/files/later.txt").c_str()) != 0) return "unlink";
    writeText(sharedTrash + "/files/later.txt", "replaced");
    TrashItem planted = (*items)[1];
    planted.url = linked + "/.Trash-" + uid + "/files/planted";
    TrashItem exposed = (*items)[1];
    exposed.url = openTrash + "/files/exposed";
    request.push_back(planted);
    request.push_back(exposed);
    const TrashDeletionResult deleted = trashes.deletePermanently(request);
    const TrashDeletionResult expected{{photo, notes},
                                       30,
                                       {{sharedTrash + "/files/later.txt", kNoLonger},
                                        {planted.url, kNotInTrash},
                                        {exposed.url, kNotInTrash}}};
    if (deleted != expected) {
        std::string text;
        for (const std::string& path : deleted.deletedPaths) text += "deleted " + path + "\n";
        for (const auto& [path, sentence] : deleted.failures) text += path + ": " + sentence + "\n";
        return "deletion:\n" + text;
    }
    if (!namesIn(usb + "/.Trash-" + uid + "/info").empty() || !namesIn(sharedTrash + "/info").empty())
        return "an info file stayed";
    if (readText(sharedTrash + "/files/later.txt") != "replaced" || readText(elsewhere + "/files/planted") != "planted" ||
        readText(openTrash + "/files/exposed") != "exposed")
        return "something else went";
    return {};
}

TEST_F(TrashServiceTest, EveryVolumesTrashIsListedAndDeletedFrom)
{
    const std::string home = trashed("home.txt", "/home/ann/home.txt");
    temp.mkdir("volumes");
    temp.mkdir("elsewhere");
    const auto result = testing::runForked(checkEveryVolumesTrash, temp.path());
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here: " << result.message;
    EXPECT_EQ(result.exitCode, 0) << result.message;
    EXPECT_EQ(readText(home), "content");
}

TEST(TrashServiceFailureText, ShortSentencesForLockedAndBusyItems)
{
    const RemovalError wrapped = RemovalError::fileManager(512, "Couldn't remove it.", RemovalError::posix(EPERM));
    const RemovalError wrappedBusy = RemovalError::fileManager(512, "Couldn't remove it.", RemovalError::posix(EBUSY));
    const RemovalError wrappedOther = RemovalError::fileManager(512, "Couldn't remove it.", RemovalError::posix(EIO));
    struct Row {
        RemovalError error;
        std::string sentence;
    };
    const std::vector<Row> rows{
        {RemovalError::fileManager(513, "No write permission."),
         "Brackwyn isn't allowed to delete it (it may be locked or belong to another user)."},
        {wrapped, "It's locked or protected by the system."},
        {wrappedBusy, "It's in use."},
        {wrappedOther, "Couldn't remove it."},
        {RemovalError::posix(EPERM), "It's locked or protected by the system."},
        {RemovalError::posix(EBUSY), "It's in use."},
        {RemovalError::posix(EACCES), "Permission denied"},
        {RemovalError::posix(ENOTEMPTY), "Directory not empty"},
    };
    for (const Row& row : rows) EXPECT_EQ(TrashService::failureText(row.error), row.sentence) << row.error.description;
}

}  // namespace
}  // namespace brackwyn
