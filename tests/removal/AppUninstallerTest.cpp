// The uninstaller's choices with stand-in operations and readers: which
// operation each mode and administrator rule calls, what the summary keeps,
// the refusals in their order, sentences joined with their suggestions, and
// stops; then the standard operations end to end on real folders.

#include "PurgeTestSupport.h"

#include "platform/PathText.h"
#include "removal/AppUninstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <stop_token>

namespace brackwyn {
namespace {

using testing::itemNode;
using testing::namesIn;
using testing::readText;
using Protection = InstalledApp::Protection;

constexpr const char* kNoPermission =
    "You don't have permission to remove this item. It belongs to another user or to the system, so it needs an "
    "administrator.";

bool writableByUser(std::string_view path)
{
    const std::string item(path);
    const std::string parent = platform::PathText::deletingLastPathComponent(item);
    return ::faccessat(AT_FDCWD, parent.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, item.c_str(), W_OK, AT_EACCESS) == 0;
}

// A reader over fixed answers: identifiers by path, protections by path,
// and the own-application test by the reader's own path and identifier.
struct FakeReader {
    std::optional<std::string> ownPath;
    std::optional<std::string> ownIdentifier;
    std::map<std::string, std::string> identifiers;
    std::map<std::string, Protection> protections;
    std::set<std::string> adminOnly;

    AppUninstallReader reader() const
    {
        AppUninstallReader r;
        r.ownBundleIdentifier = ownIdentifier;
        r.ownBundlePath = ownPath;
        r.bundleIdentifier = [ids = identifiers](std::string_view path) -> std::optional<std::string> {
            const auto found = ids.find(std::string(path));
            if (found == ids.end()) return std::nullopt;
            return found->second;
        };
        r.protectionStatus = [self = *this](std::string_view path, const std::optional<std::string>& identifier) {
            if (const auto found = self.protections.find(std::string(path)); found != self.protections.end())
                return found->second;
            if (path == self.ownPath || (identifier && identifier == self.ownIdentifier)) return Protection::thisApp;
            return Protection::none;
        };
        r.isWritableByUser = [admin = adminOnly](std::string_view path) {
            return !admin.contains(std::string(path));
        };
        return r;
    }
};

// Stand-in operations that record what they were asked and answer as told.
struct Calls {
    std::vector<std::string> log;  // "trash path", "finder path", "delete path"
    std::map<std::string, RemovalError> failures;
    std::map<std::string, std::optional<std::string>> trashedAt;
    std::function<void()> duringMove;
    // The object each operation was told to act on, by path.
    std::map<std::string, std::optional<ItemIdentity>> confirmed;

    AppRemovalStrategies strategies(const AppUninstallReader& reader)
    {
        AppRemovalStrategies s;
        const auto move = [this](const char* how) {
            return [this, how](const std::string& path, const std::optional<ItemIdentity>& identity) -> TrashMoveResult {
                log.push_back(std::string(how) + " " + path);
                confirmed.insert_or_assign(path, identity);
                if (duringMove) duringMove();
                if (const auto failed = failures.find(path); failed != failures.end())
                    return std::unexpected(failed->second);
                if (const auto at = trashedAt.find(path); at != trashedAt.end()) return at->second;
                return "/T/files/" + platform::PathText::lastPathComponent(path);
            };
        };
        s.moveToTrash = move("trash");
        s.moveToTrashWithFinder = move("finder");
        s.deleteImmediately = [this](const std::string& path,
                                     const std::optional<ItemIdentity>& identity) -> std::expected<void, RemovalError> {
            log.push_back("delete " + path);
            confirmed.insert_or_assign(path, identity);
            if (const auto failed = failures.find(path); failed != failures.end())
                return std::unexpected(failed->second);
            return {};
        };
        s.needsAdmin = [reader](const std::string& path) { return AppRemovalStrategies::defaultNeedsAdmin(reader, path); };
        return s;
    }
};

class Uninstall : public testing::PurgeFixture {
protected:
    std::string app(const std::string& name) { return temp.write("work/" + name, name); }
};

TEST_F(Uninstall, ModeAndAdministratorChooseTheOperation)
{
    const std::string plain = app("Plain.AppImage");
    const std::string shared = app("Shared.AppImage");
    const std::string noPlace = app("NoPlace.app");
    FakeReader fake;
    fake.adminOnly = {shared};
    Calls calls;
    calls.trashedAt[noPlace] = std::nullopt;
    const AppUninstaller uninstaller(calls.strategies(fake.reader()), fake.reader());
    const ConfirmedItems apps{itemNode(plain, 100), itemNode(shared, 20), itemNode(noPlace, 3)};

    const PurgeSummary trashed = uninstaller.uninstall(apps, PurgeMode::trash, {}, {});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"trash " + plain, "finder " + shared, "trash " + noPlace}));
    // A move that cannot tell where the app went still counts as moved.
    EXPECT_EQ(trashed, (PurgeSummary(0, 123, {plain, shared, noPlace}, {}, {},
                                     {{plain, "/T/files/Plain.AppImage"}, {shared, "/T/files/Shared.AppImage"}},
                                     PurgeSummary::PathSet{plain, shared, noPlace}, false, {})));

    calls.log.clear();
    const PurgeSummary deleted = uninstaller.uninstall(apps, PurgeMode::permanent, {}, {});
    // Installed for all users: nothing is asked, nothing moves, no hint.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"delete " + plain, "delete " + noPlace}));
    EXPECT_EQ(deleted,
              (PurgeSummary(103, 0, {plain, noPlace},
                            {{shared, "It was installed for all users, so only an administrator can remove it."}}, {},
                            {}, std::nullopt, false, {})));

    EXPECT_EQ(uninstaller.uninstall({}, PurgeMode::trash, {}, {}), PurgeSummary());
}

// A failed operation's line is the failure sentence, one space and the
// suggestion its error carries; the hint goes into the summary.
TEST_F(Uninstall, FailuresReadTheirSentenceAndWhereTheAppIs)
{
    struct Row {
        std::string name;
        RemovalError error;
        std::string line;
        std::optional<PermissionHint> hint;
    };
    const std::vector<Row> rows{
        {"Busy.AppImage", RemovalError::posix(EBUSY, "the original item was restored."),
         "The item is in use. Quit the app using it, then try again. the original item was restored.", std::nullopt},
        // A refusal of the folder's permissions or of the system says this
        // account may not remove apps there: the App Management hint.
        {"Denied.AppImage", RemovalError::posix(EACCES), kNoPermission, PermissionHint::appManagement},
        {"Locked.app", RemovalError::posix(EPERM),
         "The system doesn't allow removing this app: it's locked or protected, so it needs an administrator.",
         PermissionHint::appManagement},
        {"Trash.AppImage",
         RemovalError::fileManager(512, "Couldn't confirm the move to Trash.", RemovalError::posix(EXDEV))
             .withRecoverySuggestion("the temporary source is gone; check the Trash before retrying."),
         "Couldn't confirm the move to Trash. the temporary source is gone; check the Trash before retrying.",
         std::nullopt},
        {"Events.AppImage", RemovalError::status(-1743, "not allowed"),
         "The file manager refused to remove apps for Brackwyn. The app wasn't removed.", std::nullopt},
    };
    FakeReader fake;
    Calls calls;
    ConfirmedItems apps;
    PurgeSummary::PathMap expected;
    std::set<PermissionHint> hints;
    for (const Row& row : rows) {
        const std::string path = app(row.name);
        calls.failures.emplace(path, row.error);
        apps.push_back(itemNode(path, 7));
        expected[path] = row.line;
        if (row.hint) hints.insert(*row.hint);
    }
    const PurgeSummary summary =
        AppUninstaller(calls.strategies(fake.reader()), fake.reader()).uninstall(apps, PurgeMode::trash, {}, {});
    EXPECT_EQ(summary, PurgeSummary(0, 0, {}, expected, hints, {}, std::nullopt, false, {}));
}

// The first refusal that applies gives the sentence, an open application's
// first of all; no operation runs for a refused node.
TEST_F(Uninstall, RefusalsInTheirOrder)
{
    const std::string open = app("Open");  // not even an app, but open
    const std::string folder = temp.mkdir("work/Folder");
    const std::string upper = app("Upper.APP");
    const std::string system = app("System.AppImage");
    const std::string protectedApp = app("Locked.AppImage");
    const std::string self = app("Brackwyn.AppImage");
    const std::string selfById = app("Brackwyn-copy.AppImage");
    const std::string gone = work + "/Gone.AppImage";
    FakeReader fake;
    fake.ownPath = self;
    fake.ownIdentifier = "com.brackwyn.Brackwyn";
    fake.identifiers = {{selfById, "com.brackwyn.Brackwyn"}, {upper, "org.upper"}};
    fake.protections = {{system, Protection::system}, {protectedApp, Protection::protectedLocation}};
    Calls calls;
    const AppUninstaller uninstaller(calls.strategies(fake.reader()), fake.reader());

    const std::string partOfSystem = "It's part of the system and can't be removed.";
    const std::vector<std::pair<DiskNode, std::optional<std::string>>> rows{
        {itemNode(open), "\u201COpen\u201D is open. Quit it, then try again."},
        {DiskNode("::folded", "Small items", work + "/x.AppImage"), "Synthetic system rollup cannot be uninstalled."},
        {DiskNode(work + "/y.AppImage", "::hidden", work + "/y.AppImage"),
         "Synthetic system rollup cannot be uninstalled."},
        {itemNode(folder), "Only apps can be uninstalled here."},
        {itemNode(upper), std::nullopt},
        {itemNode(app("Flagged.AppImage")).setIsSIPProtected(true), partOfSystem},
        {itemNode("/usr/lib/Tool.app"), "System critical path cannot be modified: /usr/lib/Tool.app"},
        {itemNode(system), partOfSystem},
        {itemNode(protectedApp), "It's in a protected location and can't be removed."},
        {itemNode(self), "Brackwyn can't uninstall itself."},
        {itemNode(selfById), "Brackwyn can't uninstall itself."},
        {itemNode(gone), "The app no longer exists."},
    };
    ConfirmedItems apps;
    PurgeSummary::PathMap expected;
    for (const auto& [node, sentence] : rows) {
        SCOPED_TRACE(std::string(node.path()));
        if (node.path() != open) {
            EXPECT_EQ(uninstaller.refusalReason(node), sentence);
        }
        apps.push_back(node);
        if (sentence) expected[std::string(node.path())] = *sentence;
    }
    const PurgeSummary summary = uninstaller.uninstall(apps, PurgeMode::permanent, {open}, {});
    EXPECT_EQ(summary.failedPaths, expected);
    EXPECT_EQ(summary.successfulPaths, std::vector<std::string>{upper});
    EXPECT_EQ(calls.log, std::vector<std::string>{"delete " + upper});
}

// A stop while the first application moves: it is finished and reported;
// each later one is cancelled by sentence, and the batch is not marked
// cancelled. A stop before the batch cancels every application.
TEST_F(Uninstall, AStopIsHonouredBeforeEachApplication)
{
    const std::string a = app("A.AppImage");
    const std::string b = app("B.AppImage");
    const std::string c = app("C.AppImage");
    FakeReader fake;
    Calls calls;
    std::stop_source stop;
    calls.duringMove = [&] { stop.request_stop(); };
    const AppUninstaller uninstaller(calls.strategies(fake.reader()), fake.reader());
    const std::string cancelled = "Cancelled before this app was removed.";

    const PurgeSummary summary =
        uninstaller.uninstall({itemNode(a, 1), itemNode(b, 2), itemNode(c, 4)}, PurgeMode::trash, {}, stop.get_token());
    EXPECT_EQ(summary, (PurgeSummary(0, 1, {a}, {{b, cancelled}, {c, cancelled}}, {}, {{a, "/T/files/A.AppImage"}},
                                     std::nullopt, false, {})));
    EXPECT_EQ(calls.log, std::vector<std::string>{"trash " + a});

    calls.log.clear();
    const PurgeSummary before =
        uninstaller.uninstall({itemNode(a), DiskNode("::x", "::x", "::x")}, PurgeMode::trash, {}, stop.get_token());
    EXPECT_EQ(before.failedPaths, (PurgeSummary::PathMap{{a, cancelled}, {"::x", cancelled}}));
    EXPECT_FALSE(before.wasCancelled);
    EXPECT_TRUE(before.remainingPaths.empty());
    EXPECT_TRUE(calls.log.empty());
}

// The standard operations behind the uninstaller, on real folders: an
// AppImage to the Trash and an application folder deleted at once.
TEST_F(Uninstall, StandardOperationsMoveAndDeleteRealApplications)
{
    const std::string tool = app("Tool.AppImage");
    const std::string editor = work + "/Editor.app";
    temp.write("work/Editor.app/bin/editor", "program");
    AppUninstallReader reader = FakeReader{}.reader();
    reader.isWritableByUser = writableByUser;
    const AppUninstaller uninstaller(AppRemovalStrategies::standard(reader, environment()), reader);

    const PurgeSummary trashed = uninstaller.uninstall({itemNode(tool, 4096)}, PurgeMode::trash, {}, {});
    EXPECT_EQ(trashed, (PurgeSummary(0, 4096, {tool}, {}, {}, {{tool, trash + "/files/Tool.AppImage"}}, std::nullopt,
                                     false, {})));
    EXPECT_EQ(readText(trash + "/files/Tool.AppImage"), "Tool.AppImage");
    EXPECT_TRUE(testing::exists(trash + "/info/Tool.AppImage.trashinfo"));

    const PurgeSummary deleted = uninstaller.uninstall({itemNode(editor, 8192)}, PurgeMode::permanent, {}, {});
    EXPECT_EQ(deleted, (PurgeSummary(8192, 0, {editor}, {}, {}, {}, std::nullopt, false, {})));
    EXPECT_TRUE(namesIn(work).empty());
    EXPECT_EQ(namesIn(trash + "/files"), std::vector<std::string>{"Tool.AppImage"});
}

// An AppImage leaves with its launchers: into the Trash together (each
// restorable from there, the bytes counted, the launchers no applications
// of their own), or deleted together. A launcher that cannot go is a
// failure under its own path; the application's removal stands.
TEST_F(Uninstall, LaunchersInThePersonsFolderLeaveWithTheApp)
{
    const std::string tool = app("Tool.AppImage");
    const std::string entries = temp.mkdir("home/applications");
    const std::string first = temp.write("home/applications/tool.desktop", "[Desktop Entry]\nExec=" + tool + "\n");
    const std::string second = temp.write("home/applications/tool-2.desktop", "[Desktop Entry]\nExec=" + tool + "\n");
    AppUninstallReader reader = FakeReader{}.reader();
    reader.isWritableByUser = writableByUser;
    std::vector<std::string> asked;
    reader.launcherEntries = [&](std::string_view path) {
        asked.emplace_back(path);
        // The application itself among them is never taken for a launcher.
        return std::vector<std::string>{first, second, std::string(path)};
    };
    const AppUninstaller uninstaller(AppRemovalStrategies::standard(reader, environment()), reader);

    const PurgeSummary trashed = uninstaller.uninstall({itemNode(tool, 4096)}, PurgeMode::trash, {}, {});
    EXPECT_EQ(trashed.successfulPaths, std::vector<std::string>{tool});
    EXPECT_TRUE(trashed.failedPaths.empty());
    EXPECT_EQ(trashed.trashedItemPaths, (PurgeSummary::PathSet{tool, first, second}));
    EXPECT_EQ(trashed.trashedPaths.at(first), trash + "/files/tool.desktop");
    EXPECT_EQ(trashed.trashedPaths.at(second), trash + "/files/tool-2.desktop");
    EXPECT_GT(trashed.bytesMovedToTrash, 4096);  // the launchers' blocks too
    EXPECT_TRUE(namesIn(entries).empty());
    EXPECT_EQ(namesIn(trash + "/files"), (std::vector<std::string>{"Tool.AppImage", "tool-2.desktop", "tool.desktop"}));
    // Each has its own record of where it came from.
    EXPECT_NE(readText(trash + "/info/tool.desktop.trashinfo").find("Path=" + first), std::string::npos);
    EXPECT_EQ(asked, std::vector<std::string>{tool});

    const std::string again = app("Again.AppImage");
    temp.write("home/applications/tool.desktop", "x");
    const PurgeSummary deleted = uninstaller.uninstall({itemNode(again, 10)}, PurgeMode::permanent, {}, {});
    EXPECT_EQ(deleted.successfulPaths, std::vector<std::string>{again});
    EXPECT_TRUE(deleted.trashedItemPaths.empty());
    EXPECT_TRUE(namesIn(entries).empty());
    EXPECT_FALSE(testing::exists(again));

    // An application known only by its entry has no launchers of its own
    // to look for; and a launcher that fails stays, said under its path.
    asked.clear();
    const std::string entryApp = temp.write("home/applications/plain.desktop", "[Desktop Entry]\n");
    (void)uninstaller.uninstall({itemNode(entryApp, 4)}, PurgeMode::trash, {}, {});
    EXPECT_TRUE(asked.empty());
    FakeReader fake;
    Calls calls;
    const std::string third = app("Third.AppImage");
    const std::string stuck = temp.write("home/applications/third.desktop", "x");
    calls.failures.emplace(stuck, RemovalError::posix(EACCES));
    AppUninstallReader withLauncher = fake.reader();
    withLauncher.launcherEntries = [&](std::string_view) { return std::vector<std::string>{stuck}; };
    const AppUninstaller failing(calls.strategies(withLauncher), withLauncher);
    const PurgeSummary partly = failing.uninstall({itemNode(third, 7)}, PurgeMode::trash, {}, {});
    EXPECT_EQ(partly.successfulPaths, std::vector<std::string>{third});
    ASSERT_TRUE(partly.failedPaths.contains(stuck));
    EXPECT_TRUE(partly.failedPaths.at(stuck).starts_with("The app was removed, but this launcher of it stayed: "))
        << partly.failedPaths.at(stuck);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"trash " + third, "trash " + stuck}));
    // The launcher goes as the object that was read as the launcher: one
    // that another file replaced meanwhile is not that one.
    EXPECT_EQ(calls.confirmed.at(stuck), ItemIdentity::examine(stuck));
    const std::string fourth = app("Fourth.AppImage");
    const ItemIdentity read = ItemIdentity::examine(stuck);
    calls.duringMove = [&] {
        if (calls.log.back() != "trash " + fourth) return;
        const std::string other = temp.write("home/applications/other.desktop", "another");
        ASSERT_EQ(::rename(other.c_str(), stuck.c_str()), 0);
    };
    (void)failing.uninstall({itemNode(fourth, 7)}, PurgeMode::trash, {}, {});
    ASSERT_TRUE(calls.confirmed.contains(stuck));
    EXPECT_EQ(calls.confirmed.at(stuck), read);
    EXPECT_NE(ItemIdentity::examine(stuck), read);
}

// What is asked before an open application is quit for an uninstall: the
// uninstaller's own refusals, then whether the person can change it.
TEST_F(Uninstall, RemovalProblemsAreTheUninstallersOwnChecks)
{
    const std::string plain = app("Plain.AppImage");
    const std::string shared = app("Shared.AppImage");
    const std::string system = app("System.AppImage");
    FakeReader fake;
    fake.adminOnly = {shared};
    fake.protections = {{system, Protection::system}};
    Calls calls;
    const AppUninstaller uninstaller(calls.strategies(fake.reader()), fake.reader());
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
        {plain, std::nullopt},
        {shared, "It was installed for all users, so only an administrator can remove it."},
        {system, "It's part of the system and can't be removed."},
        {work + "/Gone.AppImage", "The app no longer exists."},
        {temp.mkdir("work/Data"), "Only apps can be uninstalled here."},
    };
    for (const auto& [path, problem] : rows) EXPECT_EQ(uninstaller.removalProblem(itemNode(path)), problem) << path;
    EXPECT_TRUE(calls.log.empty());  // asking removes nothing
}

// An application installed for all users, as a person who is not root sees
// it: deleting it at once is refused before anything is tried, and the move
// to the Trash fails for want of permission (App Management: not allowed);
// it stays where it is.
TEST_F(Uninstall, AnApplicationInstalledForAllUsers)
{
    const std::string tool = app("Tool.AppImage");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(work.c_str(), 0755), 0);
    const auto result = testing::runInChild(
        [&]() -> std::string {
            if (::geteuid() == 0) return "still root";
            AppUninstallReader reader = FakeReader{}.reader();
            reader.isWritableByUser = writableByUser;
            if (!AppRemovalStrategies::defaultNeedsAdmin(reader, tool)) return "needs no administrator";
            const AppUninstaller uninstaller(AppRemovalStrategies::standard(reader, environment()), reader);
            const PurgeSummary deleted = uninstaller.uninstall({itemNode(tool, 9)}, PurgeMode::permanent, {}, {});
            if (deleted.failedPaths.at(tool) != "It was installed for all users, so only an administrator can remove it.")
                return "permanent: " + deleted.failedPaths.at(tool);
            const PurgeSummary trashed = uninstaller.uninstall({itemNode(tool, 9)}, PurgeMode::trash, {}, {});
            if (trashed.failedPaths.at(tool) != kNoPermission) return "trash: " + trashed.failedPaths.at(tool);
            if (trashed.bytesMovedToTrash != 0) return "trash: counted";
            // Refused by the folder's permissions: this account may not
            // remove apps there, which the Applications screen says.
            if (trashed.permissionHints != std::set<PermissionHint>{PermissionHint::appManagement})
                return "trash: no App Management hint";
            return {};
        },
        true);
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readText(tool), "Tool.AppImage");
    EXPECT_EQ(namesIn(work), std::vector<std::string>{"Tool.AppImage"});
}

}  // namespace
}  // namespace brackwyn
