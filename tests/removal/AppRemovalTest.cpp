// The uninstaller's standard operations on real folders: the isolated moves
// of an application to a Trash of the test's own, read back through its
// info files, and the immediate deletion; the file system changed under
// them between their steps, failures with their true sentences, and the
// cases that need a person who is not root.

#include "PurgeTestSupport.h"

#include "platform/PathText.h"
#include "removal/AppUninstaller.h"
#include "support/ChildProcess.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace brackwyn {
namespace {

using testing::namesIn;
using testing::numberedUuid;
using testing::readText;
using testing::writeText;

constexpr const char* kDate = "2023-11-14T22:13:20";

class AppRemoval : public testing::PurgeFixture {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    std::string trashTemporary(int uuid, const std::string& extension) const
    {
        return "Brackwyn Temporary " + numberedUuid(uuid) + (extension.empty() ? "" : "." + extension);
    }
    std::string deletionTemporary(int uuid) const { return ".brackwyn_iso_" + numberedUuid(uuid); }
    std::string infoText(const std::string& path) const
    {
        return "[Trash Info]\nPath=" + path + "\nDeletionDate=" + kDate + "\n";
    }
};

// An AppImage and two application folders go to a Trash that already holds
// their names: each is first renamed beside itself to the temporary name
// that keeps its extension, then takes the next free name in the Trash,
// with an info file that records where it came from.
TEST_F(AppRemoval, TrashMovesIsolateThenTakeTheNextFreeName)
{
    temp.write("data/Trash/files/Tool.AppImage", "old");
    temp.write("data/Trash/info/Tool.AppImage.trashinfo", infoText("/old/Tool.AppImage"));
    temp.mkdir("data/Trash/files/Tool");
    temp.write("data/Trash/info/Tool.trashinfo", infoText("/old/Tool"));
    struct Case {
        std::string relative;  // below work
        bool folder;
        std::string temporary;
        std::string inTrash;
    };
    const std::vector<Case> cases{
        {"Tool.AppImage", false, trashTemporary(1, "AppImage"), "Tool 2.AppImage"},
        {"Applications/Tool", true, trashTemporary(2, ""), "Tool 2"},
        {"Apps/Editor.app", true, trashTemporary(3, "app"), "Editor.app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = work + "/" + c.relative;
        const std::string folder = platform::PathText::deletingLastPathComponent(path);
        if (c.folder) {
            temp.write("work/" + c.relative + "/bin/tool", "program");
        } else {
            temp.write("work/" + c.relative, "program");
        }
        std::vector<std::string> isolatedNames;
        const RemovalEnvironment environment = this->environment([&](RemovalStep step, const DiskNode& node) {
            EXPECT_EQ(node.path(), path);
            if (step == RemovalStep::readyToAct) isolatedNames = namesIn(folder);
        });
        const TrashMoveResult moved = WorkspaceTrasher::moveToTrash(path, environment);

        ASSERT_TRUE(moved.has_value()) << moved.error().description;
        EXPECT_EQ(isolatedNames, std::vector<std::string>{c.temporary});
        EXPECT_EQ(*moved, trash + "/files/" + c.inTrash);
        EXPECT_FALSE(testing::exists(path));
        EXPECT_TRUE(namesIn(folder).empty());
        EXPECT_EQ(readText(trash + "/files/" + c.inTrash + (c.folder ? "/bin/tool" : "")), "program");
        EXPECT_EQ(readText(trash + "/info/" + c.inTrash + ".trashinfo"), infoText(path));
    }
    // The names that were there stay theirs; no temporary name reaches the Trash.
    EXPECT_EQ(namesIn(trash + "/files"),
              (std::vector<std::string>{"Editor.app", "Tool", "Tool 2", "Tool 2.AppImage", "Tool.AppImage"}));
    EXPECT_EQ(namesIn(trash + "/info"),
              (std::vector<std::string>{"Editor.app.trashinfo", "Tool 2.AppImage.trashinfo", "Tool 2.trashinfo",
                                        "Tool.AppImage.trashinfo", "Tool.trashinfo"}));
    // The administrator's road is the same move here.
    const std::string more = temp.write("work/More.AppImage", "more");
    const TrashMoveResult viaFinder = FinderTrasher::moveToTrash(more, environment());
    ASSERT_TRUE(viaFinder.has_value());
    EXPECT_EQ(*viaFinder, trash + "/files/More.AppImage");
}

// Between the look and the rename the application is swapped for another
// file: that file is renamed back at once and nothing reaches the Trash.
TEST_F(AppRemoval, IdentitySwapBeforeIsolationFailsBusyAndPutsBack)
{
    const std::string path = temp.write("work/Tool.AppImage", "original");
    const TrashMoveResult moved =
        WorkspaceTrasher::moveToTrash(path, environment([&](RemovalStep step, const DiskNode&) {
            if (step != RemovalStep::itemExamined) return;
            ASSERT_EQ(::rename(path.c_str(), (work + "/Tool-original.AppImage").c_str()), 0);
            writeText(path, "newcomer");
        }));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().domain, RemovalError::Domain::posix);
    EXPECT_EQ(moved.error().code, EBUSY);
    EXPECT_EQ(moved.error().description, "The selected item changed while preparing the Trash operation.");
    EXPECT_EQ(moved.error().recoverySuggestion, "the original item was restored.");
    EXPECT_EQ(readText(path), "newcomer");
    EXPECT_EQ(readText(work + "/Tool-original.AppImage"), "original");
    EXPECT_TRUE(namesIn(trash + "/files").empty());
}

// The Trash refuses the move (its folder is a file here): the item comes
// back, and the sentences say why and how, whatever happened to it
// meanwhile.
TEST_F(AppRemoval, AFailedTrashMoveSaysWhereTheItemIs)
{
    temp.write("data/Trash", "not a folder");  // no Trash can be made
    const std::string unusable = "the Trash folder " + trash + " can't be used (Not a directory)";
    struct Case {
        const char* label;
        std::function<void(const std::string& path, const std::string& isolated)> meanwhile;
        std::string suggestion;
        std::string holder;  // where the original is afterwards; empty when nowhere
        std::string reason = "";
    };
    const std::string folder = work + "/c";
    const std::string restored = "Tool.AppImage (Restored 00000002)";
    const std::vector<Case> cases{
        {"nothing", [](const std::string&, const std::string&) {}, "the original item was restored.", "Tool.AppImage"},
        {"name taken",
         [](const std::string& path, const std::string&) { writeText(path, "newcomer"); },
         "the item was restored as " + restored + " because its original name is occupied.", restored},
        {"both names taken",
         [&](const std::string& path, const std::string&) {
             writeText(path, "newcomer");
             writeText(folder + "/" + restored, "other");
         },
         "the item remains at " + folder + "/" + trashTemporary(1, "AppImage") + "; locate it there before retrying.",
         trashTemporary(1, "AppImage")},
        {"temporary item gone",
         [&](const std::string&, const std::string& isolated) { ASSERT_EQ(::unlink(isolated.c_str()), 0); },
         "the temporary source is gone; check the Trash before retrying.", "",
         "it couldn't be examined just before the move (No such file or directory)"},
        {"temporary name holds another file",
         [&](const std::string&, const std::string& isolated) {
             ASSERT_EQ(::rename(isolated.c_str(), (folder + "/moved-away").c_str()), 0);
             writeText(isolated, "stranger");
         },
         "the temporary source now refers to a different item; it was left untouched.", "moved-away"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        *uuidsGiven = 0;
        ASSERT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
        const std::string path = temp.write("work/c/Tool.AppImage", "original");
        const TrashMoveResult moved =
            WorkspaceTrasher::moveToTrash(path, environment([&](RemovalStep step, const DiskNode&) {
                if (step == RemovalStep::readyToAct) c.meanwhile(path, folder + "/" + trashTemporary(1, "AppImage"));
            }));
        ASSERT_FALSE(moved.has_value());
        EXPECT_EQ(moved.error().domain, RemovalError::Domain::fileManager);
        EXPECT_EQ(moved.error().code, 512);
        EXPECT_EQ(moved.error().description,
                  "Couldn't move it to the Trash: " + (c.reason.empty() ? unusable : c.reason) + ".");
        EXPECT_EQ(moved.error().recoverySuggestion, c.suggestion);
        if (!c.holder.empty()) {
            EXPECT_EQ(readText(folder + "/" + c.holder), "original");
        }
    }
}

TEST_F(AppRemoval, PathsWithoutANameAreRefusedBeforeAnythingOpens)
{
    for (const std::string path : {"/", "/..", "/."}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(WorkspaceTrasher::moveToTrash(path, environment()).error(), RemovalError::posix(EINVAL));
        EXPECT_EQ(AppRemovalStrategies::defaultDeleteImmediately(path, environment()).error(),
                  RemovalError::posix(EINVAL));
    }
    EXPECT_EQ(WorkspaceTrasher::moveToTrash(work + "/missing.AppImage", environment()).error(),
              RemovalError::posix(ENOENT));
}

// Deleting at once: the application goes with all it holds under the
// hidden temporary name, a link inside it goes without what it leads to.
TEST_F(AppRemoval, ImmediateDeletionTakesTheAppAndNothingElse)
{
    const std::string outside = temp.write("outside/keep.txt", "keep");
    const std::string app = work + "/Tool.app";
    temp.write("work/Tool.app/bin/tool", "program");
    temp.write("work/Tool.app/share/deep/data", "data");
    ASSERT_EQ(::symlink(outside.c_str(), (app + "/share/link").c_str()), 0);
    temp.write("work/Other.AppImage", "other");
    std::vector<std::string> isolatedNames;
    const auto deleted = AppRemovalStrategies::defaultDeleteImmediately(
        app, environment([&](RemovalStep step, const DiskNode&) {
            if (step == RemovalStep::readyToAct) isolatedNames = namesIn(work);
        }));
    ASSERT_TRUE(deleted.has_value()) << deleted.error().description;
    EXPECT_EQ(isolatedNames, (std::vector<std::string>{deletionTemporary(1), "Other.AppImage"}));
    EXPECT_EQ(namesIn(work), std::vector<std::string>{"Other.AppImage"});
    EXPECT_EQ(readText(outside), "keep");
    EXPECT_TRUE(namesIn(trash + "/files").empty());
}

// An application that is gone before the call, and one swapped for
// another object between the look and the rename.
TEST_F(AppRemoval, ImmediateDeletionOfAVanishedOrSwappedApp)
{
    const std::string gone = work + "/Gone.AppImage";
    const auto missing = AppRemovalStrategies::defaultDeleteImmediately(work + "//./Gone.AppImage", environment());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), RemovalError::fileNoSuchFile(gone));
    EXPECT_EQ(missing.error().code, 4);
    EXPECT_EQ(missing.error().filePath, gone);
    // A folder that is not there is the open's failure.
    EXPECT_EQ(AppRemovalStrategies::defaultDeleteImmediately(work + "/none/Tool.app", environment()).error(),
              RemovalError::posix(ENOENT));

    // What goes back is the newcomer, and the sentence says so: the
    // application itself was never set aside.
    struct Case {
        std::string label;
        // After the newcomer was set aside in the application's place.
        std::function<void(const std::string& app)> afterIsolation;
        std::string suggestion;
        // The newcomer's name after the call.
        std::string newcomerName;
    };
    const std::vector<Case> cases{
        {"its name free again", [](const std::string&) {},
         "Another item took its name just before it was set aside; that item was put back, and nothing was deleted.",
         "Tool.AppImage"},
        // The temporary name took UUID 1, the restore name UUID 2.
        {"its name taken once more", [](const std::string& app) { writeText(app, "third"); },
         "Another item took its name just before it was set aside; that item was put back as Tool.AppImage "
         "(Restored 00000002) because the name is taken, and nothing was deleted.",
         "Tool.AppImage (Restored 00000002)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        *uuidsGiven = 0;
        ASSERT_EQ(std::system(("rm -rf '" + work + "' && mkdir '" + work + "'").c_str()), 0);
        const std::string app = temp.write("work/Tool.AppImage", "original");
        const auto swapped = AppRemovalStrategies::defaultDeleteImmediately(
            app, environment([&](RemovalStep step, const DiskNode&) {
                if (step == RemovalStep::isolated) c.afterIsolation(app);
                if (step != RemovalStep::itemExamined) return;
                ASSERT_EQ(::rename(app.c_str(), (work + "/Tool-original.AppImage").c_str()), 0);
                writeText(app, "newcomer");
            }));
        ASSERT_FALSE(swapped.has_value());
        EXPECT_EQ(swapped.error(), RemovalError::posix(EBUSY, c.suggestion));
        EXPECT_EQ(readText(work + "/" + c.newcomerName), "newcomer");
        EXPECT_EQ(readText(work + "/Tool-original.AppImage"), "original");
    }
}

// The operations act only on the application the person confirmed: one
// replaced under its path since (before the call, or after its folder was
// opened) is left alone by the move and by the deletion; a name that held
// nothing when it was confirmed keeps what appeared under it.
TEST_F(AppRemoval, OnlyTheConfirmedApplicationIsMovedOrDeleted)
{
    using Operation = std::function<std::expected<std::string, RemovalError>(
        const std::string&, const RemovalEnvironment&, const std::optional<ItemIdentity>&)>;
    const Operation trashMove = [](const std::string& path, const RemovalEnvironment& e,
                                   const std::optional<ItemIdentity>& confirmed) -> std::expected<std::string, RemovalError> {
        const TrashMoveResult moved = WorkspaceTrasher::moveToTrash(path, e, confirmed);
        if (!moved) return std::unexpected(moved.error());
        return moved->value_or("");
    };
    const Operation deletion = [](const std::string& path, const RemovalEnvironment& e,
                                  const std::optional<ItemIdentity>& confirmed) -> std::expected<std::string, RemovalError> {
        const auto deleted = AppRemovalStrategies::defaultDeleteImmediately(path, e, confirmed);
        if (!deleted) return std::unexpected(deleted.error());
        return std::string();
    };
    const RemovalError changed = RemovalError::fileManager(512, std::string(changedSentence));
    struct Case {
        const char* label;
        Operation operation;
        std::optional<RemovalStep> step;  // none: before the call
        bool appeared = false;           // nothing there when confirmed
    };
    const std::vector<Case> cases{
        {"move, replaced before", trashMove, std::nullopt},
        {"move, replaced once its folder was open", trashMove, RemovalStep::parentOpened},
        {"move, appeared", trashMove, std::nullopt, true},
        {"deletion, replaced before", deletion, std::nullopt},
        {"deletion, replaced once its folder was open", deletion, RemovalStep::parentOpened},
        {"deletion, appeared", deletion, std::nullopt, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = temp.mkdir("work/o" + std::to_string(index++));
        const std::string path = folder + "/Tool.AppImage";
        if (!c.appeared) writeText(path, "original");
        const ItemIdentity confirmed = ItemIdentity::examine(path);
        const auto replace = [&] {
            if (!c.appeared) ASSERT_EQ(::rename(path.c_str(), (folder + "/original").c_str()), 0);
            writeText(path, "newcomer");
        };
        if (!c.step) replace();
        const auto done = c.operation(path, environment([&](RemovalStep step, const DiskNode&) {
            if (c.step && step == *c.step) replace();
        }), confirmed);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), changed);
        EXPECT_EQ(readText(path), "newcomer");
        if (!c.appeared) EXPECT_EQ(readText(folder + "/original"), "original");
        EXPECT_TRUE(namesIn(trash + "/files").empty());
    }
    // The confirmed application itself goes.
    const std::string tool = temp.write("work/Tool.AppImage", "tool");
    const auto moved = WorkspaceTrasher::moveToTrash(tool, environment(), ItemIdentity::examine(tool));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, trash + "/files/Tool.AppImage");
}

// After the proof another object takes the temporary name: that object
// reached the Trash, not the application. The move fails, counts nothing,
// and the object goes back where it was taken from with its record gone.
TEST_F(AppRemoval, ATemporaryNameSwappedBeforeTheMoveFailsAndIsPutBack)
{
    const std::string path = temp.write("work/Tool.AppImage", "original");
    const std::string isolated = work + "/" + trashTemporary(1, "AppImage");
    const TrashMoveResult moved = WorkspaceTrasher::moveToTrash(path, environment([&](RemovalStep step, const DiskNode&) {
        if (step != RemovalStep::readyToAct) return;
        ASSERT_EQ(::rename(isolated.c_str(), (work + "/elsewhere").c_str()), 0);
        writeText(isolated, "stranger");
    }));
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error(), RemovalError::fileManager(
                                 512, "Something else took its place while it was being moved to the Trash, and it "
                                      "was put back under " +
                                          isolated + ". The app itself was not moved: check its folder before retrying."));
    EXPECT_EQ(readText(isolated), "stranger");
    EXPECT_EQ(readText(work + "/elsewhere"), "original");
    EXPECT_TRUE(namesIn(trash + "/files").empty());
    EXPECT_TRUE(namesIn(trash + "/info").empty());
}

// An application folder holding a mount point is neither moved to the
// Trash nor deleted: the sentence names the mounted volume and nothing of
// it or of the mounted files is touched.
TEST_F(AppRemoval, AnApplicationHoldingAMountIsRefused)
{
    const std::string app = work + "/Tool.app";
    const auto result = testing::runInChild([&]() -> std::string {
        testing::enterPrivateMountNamespace();
        for (const std::string& folder : {app, app + "/data"})
            if (::mkdir(folder.c_str(), 0755) != 0) return "mkdir " + folder;
        writeText(app + "/tool", "program");
        testing::mountTmpfs(app + "/data");
        writeText(app + "/data/file", "mounted");
        const RemovalError refused = RemovalError::fileManager(
            512, "It holds the mounted volume \u201Ctmpfs\u201D at " + app +
                     "/data, whose files must not go with it. Unmount that volume, then try again.");
        const TrashMoveResult moved = WorkspaceTrasher::moveToTrash(app, environment());
        if (moved || moved.error() != refused) return "the move was not refused";
        const auto deleted = AppRemovalStrategies::defaultDeleteImmediately(app, environment());
        if (deleted || deleted.error() != refused) return "the deletion was not refused";
        if (readText(app + "/tool") != "program" || readText(app + "/data/file") != "mounted") return "touched";
        if (namesIn(work) != std::vector<std::string>{"Tool.app"}) return "renamed";
        return {};
    }, false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

// The person's folder is swapped for a link to their own files elsewhere:
// neither the deletion nor the Trash move follows it, nothing is renamed.
// The person is not root here, or the link would count as a system link.
TEST_F(AppRemoval, ALinkedParentFolderIsNeverFollowed)
{
    const std::string mine = work + "/mine";
    const std::string shared = work + "/shared";
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        if (::mkdir(mine.c_str(), 0755) != 0) return "mkdir failed";
        writeText(mine + "/Tool.AppImage", "mine");
        if (::symlink("mine", shared.c_str()) != 0) return "symlink failed";
        const auto deleted = AppRemovalStrategies::defaultDeleteImmediately(shared + "/Tool.AppImage", environment());
        if (deleted || deleted.error() != RemovalError::posix(ELOOP)) return "the deletion followed the link";
        const TrashMoveResult moved = WorkspaceTrasher::moveToTrash(shared + "/Tool.AppImage", environment());
        if (moved || moved.error() != RemovalError::posix(ELOOP)) return "the Trash move followed the link";
        if (namesIn(mine) != std::vector<std::string>{"Tool.AppImage"}) return "something was renamed";
        if (readText(mine + "/Tool.AppImage") != "mine") return "the target was touched";
        return {};
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

// Folders the person made read-only inside the application: a deletion
// that fails at once, one that fails after it took something, and one
// whose name was taken while it was isolated, each naming the folder that
// is read-only (theirs to change, no administrator's) and saying where the
// rest is.
TEST_F(AppRemoval, ImmediateDeletionFailingPartWaySaysWhatRemains)
{
    const std::string whole = work + "/Whole.app";
    const std::string partly = work + "/Partly.app";
    const std::string taken = work + "/Taken.app";
    const auto result = runAsOwnerOfWork([&]() -> std::string {
        if (const std::string failed = testing::makeReadOnlyItems(whole, partly, taken); !failed.empty()) return failed;
        struct Case {
            std::string path;
            std::string suggestion;
        };
        const std::vector<Case> cases{
            {whole, "The original item was restored."},
            {partly, "Part of it was already removed; the rest was restored."},
            // The temporary name took UUID 1, the restore name UUID 2.
            {taken, "The item was restored as Taken.app (Restored 00000002) because its original name is occupied."},
        };
        for (const Case& c : cases) {
            *uuidsGiven = 0;
            const auto deleted = AppRemovalStrategies::defaultDeleteImmediately(
                c.path, environment([&](RemovalStep step, const DiskNode&) {
                    if (step == RemovalStep::readyToAct && c.path == taken) writeText(taken, "newcomer");
                }));
            if (deleted) return c.path + ": reported a success";
            const std::string readOnly =
                "The folder \u201Cro\u201D in it is read-only, so it can't be emptied. That folder is yours: make it "
                "writable (Properties \u25B8 Permissions in Files, or chmod u+w), then try again.";
            if (deleted.error() != RemovalError::fileManager(512, readOnly).withRecoverySuggestion(c.suggestion))
                return c.path + ": " + deleted.error().description + " / " + deleted.error().recoverySuggestion;
        }
        if (const std::string wrong = testing::checkReadOnlyItems(whole, partly, taken, taken + " (Restored 00000002)");
            !wrong.empty())
            return wrong;
        if (namesIn(work) != std::vector<std::string>{"Partly.app", "Taken.app", "Taken.app (Restored 00000002)",
                                                      "Whole.app"})
            return "temporary names left";
        return {};
    });
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace brackwyn
