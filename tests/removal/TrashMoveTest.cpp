// The guarded purge moving items to a freedesktop Trash, read back the way
// another program reads a Trash: its info files.

#include "PurgeTestSupport.h"

#include "support/ChildProcess.h"

#include <cstdlib>
#include <ctime>
#include <map>

namespace brackwyn {
namespace {

using testing::exists;
using testing::itemNode;
using testing::namesIn;
using testing::readText;
using testing::writeText;

// What a Trash client takes from an info file.
struct TrashInfo {
    std::string path;  // decoded
    std::string deletionDate;
};

std::string percentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// Every item of a Trash folder by its name in `files`, as a Trash listing
// reads it: one info file per item, "[Trash Info]" first.
std::map<std::string, TrashInfo> readTrash(const std::string& trashFolder)
{
    std::map<std::string, TrashInfo> items;
    for (const std::string& infoName : namesIn(trashFolder + "/info")) {
        const std::string suffix = ".trashinfo";
        if (infoName.size() <= suffix.size() || !infoName.ends_with(suffix)) continue;
        const std::string name = infoName.substr(0, infoName.size() - suffix.size());
        if (!exists(trashFolder + "/files/" + name)) continue;
        const std::string text = readText(trashFolder + "/info/" + infoName);
        if (!text.starts_with("[Trash Info]\n")) continue;
        TrashInfo info;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            if (line.starts_with("Path=")) info.path = percentDecoded(line.substr(5));
            if (line.starts_with("DeletionDate=")) info.deletionDate = line.substr(13);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        items[name] = info;
    }
    return items;
}

class TrashMove : public testing::PurgeFixture {};

TEST_F(TrashMove, ReportTakesTheNextFreeNumberBesideItsNamesakes)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The Trash holds "Report.pdf" with its info file, and "Report 2.pdf"
    // whose info file is missing: both names are taken.
    temp.write("data/Trash/files/Report.pdf", "old");
    temp.write("data/Trash/info/Report.pdf.trashinfo", "[Trash Info]\nPath=/x/Report.pdf\n");
    temp.write("data/Trash/files/Report 2.pdf", "older");
    const std::string node = temp.write("work/Report.pdf", "new");

    const PurgeSummary summary = service().purge({itemNode(node, 3000)}, PurgeMode::trash, {});

    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{node});
    EXPECT_EQ(summary.trashedPaths, (PurgeSummary::PathMap{{node, trash + "/files/Report 3.pdf"}}));
    EXPECT_EQ(summary.trashedItemPaths, PurgeSummary::PathSet{node});
    EXPECT_EQ(summary.bytesMovedToTrash, 3000);
    EXPECT_EQ(summary.bytesReclaimed, 0);
    EXPECT_FALSE(exists(node));
    EXPECT_EQ(readText(trash + "/files/Report 3.pdf"), "new");
    EXPECT_EQ(readText(trash + "/info/Report 3.pdf.trashinfo"),
              "[Trash Info]\nPath=" + node + "\nDeletionDate=2023-11-14T22:13:20\n");
    EXPECT_EQ(namesIn(trash + "/info"), (std::vector<std::string>{"Report 3.pdf.trashinfo", "Report.pdf.trashinfo"}));
    EXPECT_EQ(namesIn(work), std::vector<std::string>{});
}

TEST_F(TrashMove, OddNamesRoundTripThroughTheInfoFile)
{
    const std::string longName = std::string(250, 'a') + ".pdf";
    const std::vector<std::string> names{"new\nline.txt",  "bad \xff\xfe.bin", "-leading",   "100% sure #1?.txt",
                                         "a b;c=d&e+f",     "\xC3\xBCml\xC3\xA4ut",  ".hidden", longName};
    ConfirmedItems nodes;
    for (const std::string& name : names) nodes.push_back(itemNode(temp.write("work/" + name, name), 1));
    const PurgeSummary summary = service().purge(nodes, PurgeMode::trash, {});
    ASSERT_TRUE(summary.failedPaths.empty()) << summary.failedPaths.begin()->second;

    const std::map<std::string, TrashInfo> items = readTrash(trash);
    ASSERT_EQ(items.size(), names.size());
    for (const std::string& name : names) {
        // A name too long for its info file is shortened in the Trash, its
        // extension kept; the recorded path stays whole.
        const std::string inTrash = name == longName ? std::string(241, 'a') + ".pdf" : name;
        const auto found = items.find(inTrash);
        ASSERT_NE(found, items.end()) << name;
        EXPECT_EQ(found->second.path, work + "/" + name);
        EXPECT_EQ(readText(trash + "/files/" + inTrash), name);
        EXPECT_EQ(summary.trashedPaths.at(work + "/" + name), trash + "/files/" + inTrash);
    }
    EXPECT_TRUE(namesIn(work).empty());
    // The Trash it had to make is private, its data folder too.
    for (const std::string& folder : {temp.file("data"), trash, trash + "/files", trash + "/info"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

TEST_F(TrashMove, ItemAlreadyInTheTrash)
{
    const std::string inTrash = temp.write("data/Trash/files/old.txt", "old");
    const std::string info = temp.write("data/Trash/info/old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\n");
    const PurgeSummary moved = service().purge({itemNode(inTrash, 3)}, PurgeMode::trash, {});
    EXPECT_EQ(moved.failedPaths,
              (PurgeSummary::PathMap{{inTrash, "It's already in the Trash. Emptying the Trash is what frees its space."}}));
    EXPECT_TRUE(exists(inTrash) && exists(info));

    // Removed for good, it takes its info file along.
    const PurgeSummary removed = service().purge({itemNode(inTrash, 3)}, PurgeMode::permanent, {});
    EXPECT_EQ(removed.successfulPaths, std::vector<std::string>{inTrash});
    EXPECT_EQ(removed.bytesReclaimed, 3);
    EXPECT_FALSE(exists(inTrash));
    EXPECT_FALSE(exists(info));
}

// An entry of the Trash without a record, removed for good from the map,
// while another program trashes something of the same name: it writes its
// record first, then moves its item in under the name the isolation freed.
// The removal takes only the entry it examined; the other program's record
// and item stay, as does a record written under the name of an entry that
// had none.
TEST_F(TrashMove, RemovingAnEntryForGoodLeavesARecordWrittenSince)
{
    const std::string bare = temp.write("data/Trash/files/report.pdf", "ours");
    const std::string theirs = temp.write("elsewhere/report.pdf", "theirs");
    temp.mkdir("data/Trash/info");
    const std::string record = trash + "/info/report.pdf.trashinfo";
    const std::string recordText = "[Trash Info]\nPath=/home/other/report.pdf\nDeletionDate=2023-11-14T22:13:20\n";
    const PurgeSummary removed =
        service([&](CleanupService::Step step, const DiskNode&) {
            if (step != CleanupService::Step::readyToAct) return;
            writeText(record, recordText);
            ASSERT_EQ(::rename(theirs.c_str(), bare.c_str()), 0);
        }).purge({itemNode(bare, 4)}, PurgeMode::permanent, {});
    EXPECT_EQ(removed.successfulPaths, std::vector<std::string>{bare});
    EXPECT_EQ(readText(record), recordText);
    EXPECT_EQ(readText(bare), "theirs");
    EXPECT_EQ(namesIn(trash + "/files"), std::vector<std::string>{"report.pdf"});
}

// The record of where an item came from is on disk before the item moves:
// the info file and its folder are synced before the rename, the `files`
// folder after it, so that a power loss never leaves a trashed item
// without the way back.
TEST_F(TrashMove, TheInfoFileIsDurableBeforeTheItemMoves)
{
    const std::string node = temp.write("work/report.txt", "r");
    const std::string isolated = work + "/" + temporaryName(1);
    std::vector<std::string> syncs;
    CleanupService::Environment e = environment();
    e.trash->sync = [&](int fd) {
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        struct stat infoFolder {};
        struct stat filesFolder {};
        struct stat infoFile {};
        std::string what = "something else";
        if (::stat((trash + "/info").c_str(), &infoFolder) == 0 && st.st_ino == infoFolder.st_ino)
            what = "info folder";
        else if (::stat((trash + "/files").c_str(), &filesFolder) == 0 && st.st_ino == filesFolder.st_ino)
            what = "files folder";
        else if (::stat((trash + "/info/report.txt.trashinfo").c_str(), &infoFile) == 0 && st.st_ino == infoFile.st_ino)
            what = "info file";
        syncs.push_back(what + (exists(isolated) ? ", item not moved yet" : ", item moved"));
        return ::fsync(fd);
    };
    const PurgeSummary summary = CleanupService(e).purge({itemNode(node, 1)}, PurgeMode::trash, {});
    ASSERT_EQ(summary.successfulPaths, std::vector<std::string>{node});
    EXPECT_EQ(syncs, (std::vector<std::string>{"info file, item not moved yet", "info folder, item not moved yet",
                                               "files folder, item moved"}));
}

// A dotfile manager made ~/.local/share a link into the person's own
// repository: the home Trash is found through it, as a link the person
// made in a folder only they can write; the items themselves stay guarded.
// A link in a folder others may write is not followed, and the sentence
// says which Trash could not be used and why. The person is not root
// here, or every link would count as the system's.
TEST_F(TrashMove, TheHomeTrashIsFoundThroughThePersonsOwnLinks)
{
    const std::string dotfiles = work + "/dotfiles";
    const std::string share = work + "/share";
    const std::string open = work + "/open";
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        if (::mkdir(dotfiles.c_str(), 0755) != 0 || ::symlink("dotfiles", share.c_str()) != 0) return "setup";
        const std::string node = work + "/notes.txt";
        writeText(node, "notes");
        CleanupService::Environment e = environment();
        e.trash->homeTrash = share + "/Trash";
        const PurgeSummary summary = CleanupService(e).purge({itemNode(node, 5)}, PurgeMode::trash, {});
        if (summary.successfulPaths != std::vector<std::string>{node})
            return "not moved: " + (summary.failedPaths.empty() ? "" : summary.failedPaths.begin()->second);
        if (summary.trashedPaths.at(node) != dotfiles + "/Trash/files/notes.txt")
            return "in the Trash at " + summary.trashedPaths.at(node);
        if (readText(dotfiles + "/Trash/files/notes.txt") != "notes") return "not in the linked Trash";

        // Anyone may write the folder holding this link.
        if (::mkdir(open.c_str(), 0777) != 0 || ::chmod(open.c_str(), 0777) != 0 ||
            ::symlink(dotfiles.c_str(), (open + "/share").c_str()) != 0)
            return "setup open";
        const std::string other = work + "/other.txt";
        writeText(other, "other");
        e.trash->homeTrash = open + "/share/Trash";
        const PurgeSummary refused = CleanupService(e).purge({itemNode(other, 5)}, PurgeMode::trash, {});
        const std::string expected = "Failed to move item to Trash: the Trash folder " + open +
                                     "/share/Trash can't be used (Too many levels of symbolic links); The original "
                                     "item was restored.";
        if (refused.failedPaths.count(other) == 0 || refused.failedPaths.at(other) != expected)
            return "refusal: " + (refused.failedPaths.empty() ? "none" : refused.failedPaths.begin()->second);
        if (readText(other) != "other") return "the item is not back";
        return {};
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

// On another mount the item goes to that mount's own Trash, by rename: the
// home Trash is on another file system.
TEST_F(TrashMove, CrossDeviceMoveUsesTheMountsOwnTrash)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string uid = std::to_string(::getuid());
    const std::string elsewhere = temp.mkdir("elsewhere");
    struct Case {
        const char* label;
        std::function<void(const std::string& volume)> plant;
        std::string trashFolder;  // relative to the volume; empty: refused
    };
    const std::vector<Case> cases{
        {"nothing planted", [](const std::string&) {}, ".Trash-" + uid},
        {".Trash is a link",
         [&](const std::string& v) { ::symlink(elsewhere.c_str(), (v + "/.Trash").c_str()); }, ".Trash-" + uid},
        {".Trash is not sticky", [](const std::string& v) { ::mkdir((v + "/.Trash").c_str(), 0777); },
         ".Trash-" + uid},
        {".Trash is sticky",
         [](const std::string& v) {
             ::mkdir((v + "/.Trash").c_str(), 0777);
             ::chmod((v + "/.Trash").c_str(), 01777);
         },
         ".Trash/" + uid},
        {".Trash-uid is a link",
         [&](const std::string& v) { ::symlink(elsewhere.c_str(), (v + "/.Trash-" + uid).c_str()); }, ""},
    };
    const auto result = testing::runInChild([&]() -> std::string {
        testing::enterPrivateMountNamespace();
        int index = 0;
        for (const Case& c : cases) {
            const std::string label = std::string(c.label) + ": ";
            const std::string volume = work + "/vol" + std::to_string(index++);
            if (::mkdir(volume.c_str(), 0755) != 0) return label + "mkdir failed";
            testing::mountTmpfs(volume);
            c.plant(volume);
            if (::mkdir((volume + "/dir").c_str(), 0755) != 0) return label + "mkdir dir failed";
            const std::string node = volume + "/dir/file.txt";
            writeText(node, "data");

            const PurgeSummary summary = service().purge({itemNode(node, 4)}, PurgeMode::trash, {});
            if (exists(trash)) return label + "the home Trash was used";
            if (!namesIn(elsewhere).empty()) return label + "a planted link was followed";
            if (c.trashFolder.empty()) {
                // The sentence says which Trash folder could not be used.
                const std::string expected = "Failed to move item to Trash: the Trash folder " + volume + "/.Trash-" +
                                             uid + " can't be used (Not a directory); The original item was restored.";
                if (summary.failedPaths.count(node) == 0) return label + "not refused";
                if (summary.failedPaths.at(node) != expected) return label + summary.failedPaths.at(node);
                if (readText(node) != "data") return label + "the item is not back";
                continue;
            }
            const std::string folder = volume + "/" + c.trashFolder;
            if (summary.successfulPaths != std::vector<std::string>{node})
                return label + "not moved: " + (summary.failedPaths.empty() ? "" : summary.failedPaths.begin()->second);
            if (summary.trashedPaths.at(node) != folder + "/files/file.txt") return label + summary.trashedPaths.at(node);
            const auto items = readTrash(folder);
            if (items.size() != 1 || items.begin()->second.path != "dir/file.txt")
                return label + "info file: " + readText(folder + "/info/file.txt.trashinfo");
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700)
                return label + "the Trash folder is not private";
        }
        return {};
    }, false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace brackwyn
