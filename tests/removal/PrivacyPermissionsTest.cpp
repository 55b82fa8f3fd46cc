// The privacy permissions: their rows and status labels, the probes of Full
// Disk Access and the automation status, and the one command a Flatpak
// sandbox offers.

#include "removal/PrivacyPermissions.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

namespace brackwyn {
namespace {

TEST(PrivacyPermissions, EachPermissionHasItsRow)
{
    struct Row {
        AppPermission permission;
        std::string raw;
        std::string title;
        std::string symbol;
        // Empty for a permission that has no hint, as with the personal folders.
        std::optional<PermissionHint> hint;
        std::string explanation;
    };
    const std::vector<Row> rows{
        {AppPermission::fullDiskAccess, "fullDiskAccess", "Folder Access", "externaldrive.badge.checkmark",
         PermissionHint::fullDiskAccess,
         "Brackwyn reads what your user account may read. Folders that belong to other users or to the system stay "
         "closed to it, and what they hold is counted in the hidden space."},
        {AppPermission::automation, "automation", "File Manager", "gearshape.2", PermissionHint::automation,
         "Brackwyn reaches the file manager over D-Bus to show items; nothing needs to be allowed for it."},
        {AppPermission::appManagement, "appManagement", "Removing Apps", "square.grid.2x2",
         PermissionHint::appManagement,
         "Removing an app needs write access to its folder; apps installed for all users need an administrator."},
        {AppPermission::filesAndFolders, "filesAndFolders", "Personal Folders", "folder", std::nullopt,
         "Nothing asks before Brackwyn reads your Desktop, Documents, Downloads or another drive: your user account's "
         "permissions decide."},
    };
    // A permission added without a row stops the test here. It is an assertion because the loop
    // uses the row index to read allAppPermissions, whose order the rows must follow.
    ASSERT_EQ(rows.size(), allAppPermissions.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allAppPermissions[i], row.permission);
        EXPECT_EQ(rawValue(row.permission), row.raw);
        // The raw value has to lead back to the same permission, so the two conversions cannot
        // drift apart.
        EXPECT_EQ(appPermissionFromRaw(row.raw), row.permission);
        EXPECT_EQ(title(row.permission), row.title);
        EXPECT_EQ(symbolName(row.permission), row.symbol);
        EXPECT_EQ(hint(row.permission), row.hint);
        EXPECT_EQ(explanation(row.permission), row.explanation);
    }
    // The lookup is case-sensitive: a capital F is enough to make the name unknown.
    EXPECT_EQ(appPermissionFromRaw("FullDiskAccess"), std::nullopt);
    EXPECT_EQ(label(PermissionStatus::granted), "Allowed");
    EXPECT_EQ(label(PermissionStatus::denied), "Not allowed");
    EXPECT_EQ(label(PermissionStatus::notDetermined), "Not asked yet");
    EXPECT_EQ(label(PermissionStatus::unknown), "Status unavailable");
}

// Granted at the first probe that can be listed; a probe that cannot be
// listed or does not exist proves nothing.
TEST(PrivacyPermissions, FullDiskAccessIsGrantedByTheFirstListableProbe)
{
    // The three answers a probe can give: true for a folder that was listed, false for one that
    // exists but cannot be listed, and empty for one that does not exist.
    const std::map<std::string, std::optional<bool>> answers{
        {"/h/Library/Safari", false}, {"/h/Library/Mail", true}, {"/h/Library/Messages", std::nullopt}};
    std::vector<std::string> asked;
    const auto canList = [&](const std::string& path) {
        asked.push_back(path);
        // at() throws for a path that is not in the table, so an unplanned probe fails the test.
        return answers.at(path);
    };
    struct Row {
        std::vector<std::string> probes;
        PermissionStatus status;
        // The probes expected to be tried, in order. In the first row Mail answers true, so
        // Messages is never asked; without a yes, the whole list is gone through.
        std::vector<std::string> asked;
    };
    // A folder that refuses to be listed gives unknown and not denied, and so does an empty list
    // of probes.
    const std::vector<Row> rows{
        {{"/h/Library/Safari", "/h/Library/Mail", "/h/Library/Messages"},
         PermissionStatus::granted,
         {"/h/Library/Safari", "/h/Library/Mail"}},
        {{"/h/Library/Safari", "/h/Library/Messages"},
         PermissionStatus::unknown,
         {"/h/Library/Safari", "/h/Library/Messages"}},
        {{"/h/Library/Messages"}, PermissionStatus::unknown, {"/h/Library/Messages"}},
        {{}, PermissionStatus::unknown, {}},
    };
    for (const Row& row : rows) {
        // canList writes to this one list for every row, so it has to start empty each time.
        asked.clear();
        const PermissionsService service{canList, {}, row.probes};
        EXPECT_EQ(service.fullDiskAccessStatus(), row.status);
        EXPECT_EQ(asked, row.asked);
    }
}

// Outside a sandbox the probe is the real home; inside one only a sandbox
// that shows the host's files has a probe at all.
TEST(PrivacyPermissions, TheProbeIsTheRealHomeUnlessASandboxHidesIt)
{
    using platform::SandboxState;
    struct Row {
        std::optional<std::string> home;
        SandboxState sandbox;
        bool host;
        std::vector<std::string> probes;
    };
    // The host flag matters only in an enabled sandbox: /home/ann is probed there when the flag is
    // true and dropped when it is false. With the sandbox disabled the home is probed although the
    // flag is false. An unknown state gets no probe, and neither does a missing or empty home.
    const std::vector<Row> rows{
        {"/home/ann", SandboxState::disabled, false, {"/home/ann"}},
        {"/home/ann", SandboxState::enabled, true, {"/home/ann"}},
        {"/home/ann", SandboxState::enabled, false, {}},
        {"/home/ann", SandboxState::unknown, false, {}},
        {std::nullopt, SandboxState::disabled, false, {}},
        {"", SandboxState::disabled, false, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PermissionsService::fullDiskAccessProbesFor(row.home, row.sandbox, row.host), row.probes)
            << row.home.value_or("(none)") << " " << platform::rawValue(row.sandbox);

    // A service without probes, as for an unknown home, reports unknown.
    PermissionsService standard = PermissionsService::standard();
    // The standard service has no automation status to report, even when it is allowed to ask.
    EXPECT_EQ(standard.automationPermissionStatus(true), PermissionStatus::unknown);
    standard.fullDiskAccessProbes = PermissionsService::fullDiskAccessProbesFor(std::nullopt, SandboxState::disabled, false);
    EXPECT_EQ(standard.fullDiskAccessStatus(), PermissionStatus::unknown);
}

TEST(PrivacyPermissions, FolderProbesListTheRealFolder)
{
    testing::TempDir temp;
    // The child below may run as another user, who needs to pass through the temporary folder to
    // reach the ones inside it.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string open = temp.mkdir("open");
    const std::string closed = temp.mkdir("closed");
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    const std::string file = temp.write("file", "x");
    EXPECT_EQ(PermissionsService::defaultCanListFolder(open), true);
    // A plain file exists but cannot be listed, so it gives false; a path with nothing there gives
    // an empty answer.
    EXPECT_EQ(PermissionsService::defaultCanListFolder(file), false);
    EXPECT_EQ(PermissionsService::defaultCanListFolder(temp.file("absent")), std::nullopt);
    // Mode 0 does not keep root out of a folder, so the closed one is tested in a child that has
    // given up its privileges. The body returns an empty string on success, otherwise what went
    // wrong.
    const auto result = testing::runInChild(
        [&]() -> std::string {
            // An empty optional also differs from false, so this catches a closed folder reported
            // as absent as well as one that was listed.
            if (PermissionsService::defaultCanListFolder(closed) != false) return "a closed folder was listed";
            // The closed folder comes first to show, with real folders, that a refusal does not
            // end the search: the open one after it still grants.
            const PermissionsService service{PermissionsService::defaultCanListFolder, {}, {closed, open}};
            if (service.fullDiskAccessStatus() != PermissionStatus::granted) return "the open folder did not grant";
            return {};
        },
        true);
    ::chmod(closed.c_str(), 0755);
    // Where the child could not be run without privileges there is nothing to judge, so the test
    // skips. The folder's mode has been restored by then, so it can be cleaned up.
    if (!result.ran) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(PrivacyPermissions, AutomationStatusCodesMapToStates)
{
    // Three codes have a state of their own; any other, negative or positive, is expected to give
    // unknown, as -600 and 1 do.
    const std::vector<std::pair<std::int32_t, PermissionStatus>> rows{
        {0, PermissionStatus::granted},        {-1743, PermissionStatus::denied},
        {-1744, PermissionStatus::notDetermined}, {-600, PermissionStatus::unknown},
        {1, PermissionStatus::unknown},
    };
    for (const auto& [code, status] : rows) {
        bool askedWith = false;
        // `code` is a structured binding, so the lambda takes its own copy under the same name.
        const PermissionsService service{{}, [&, code = code](bool ask) {
                                             askedWith = ask;
                                             return code;
                                         },
                                         {}};
        EXPECT_EQ(service.automationPermissionStatus(true), status) << code;
        // The flag starts out false, so it is true only if the service called the function and
        // passed its argument on.
        EXPECT_TRUE(askedWith);
        // Not asking must not change how a code is read. Labels are compared here, so a mismatch
        // prints as words.
        EXPECT_EQ(std::string(label(service.automationPermissionStatus(false))), std::string(label(status)));
    }
}

TEST(PrivacyPermissions, OnlyAFlatpakThatKeepsTheHostOutHasACommandToGrantIt)
{
    using platform::SandboxState;
    // Ends in a space because the app id is appended straight to it.
    const std::string command = "flatpak override --user --filesystem=host ";
    struct Case {
        const char* name;
        SandboxState sandbox;
        bool host;
        std::optional<std::string> id;
        std::optional<std::string> expected;
    };
    // A command is offered only when the sandbox is enabled and the host's files are hidden. The
    // id then goes into the command if it has the form of an app id; a missing one, or "x; rm -rf
    // ~", is replaced by com.brackwyn.Brackwyn, so no stray shell text ends up in a line meant for
    // copying. An unknown state gives no command even with a valid id.
    const std::vector<Case> cases{
        {"outside a sandbox: nothing to grant", SandboxState::disabled, false, std::nullopt, std::nullopt},
        {"a sandbox that sees the host already", SandboxState::enabled, true, "com.brackwyn.Brackwyn", std::nullopt},
        {"a sandbox that keeps it out", SandboxState::enabled, false, "org.example.Brackwyn",
         command + "org.example.Brackwyn"},
        {"no id in the metadata: this build's", SandboxState::enabled, false, std::nullopt,
         command + "com.brackwyn.Brackwyn"},
        {"an id that is no id is not copied into a command", SandboxState::enabled, false, "x; rm -rf ~",
         command + "com.brackwyn.Brackwyn"},
        {"an unreadable marker is not a sandbox to advise on", SandboxState::unknown, false, "a.b", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileSystemAccessCommandFor(c.sandbox, c.host, c.id), c.expected) << c.name;

    // The id comes from the sandbox's metadata.
    EXPECT_EQ(platform::SandboxEnvironment::flatpakAppID("[Application]\nname=org.example.App\nruntime=x\n"),
              "org.example.App");
    // Metadata without a name in its Application section gives no id, which is the case that falls
    // back to this build's own above.
    EXPECT_EQ(platform::SandboxEnvironment::flatpakAppID("[Context]\nfilesystems=host;\n"), std::nullopt);
    // This test does not run in a Flatpak.
    if (platform::SandboxEnvironment::shared().state == SandboxState::disabled) EXPECT_FALSE(fileSystemAccessCommand());
}

}  // namespace
}  // namespace brackwyn
