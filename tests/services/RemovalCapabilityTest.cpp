// Whether an item may go to the Trash: the fourteen tests in their order on
// real files. The tests about other users' items run in a child that gives
// up root; root itself passes the owner tests.

#include "removal/PathSafetyValidator.h"
#include "services/RemovalCapability.h"
#include "support/ChildProcess.h"
#include "support/FileSystemTricks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brackwyn {
namespace {

using testing::kNobody;

// One text for three ways to be synthetic: the caller's flag, a folded node's path and the
// synthetic scheme.
const std::string kSynthetic = "Synthetic system rollup cannot be removed.";

// A refusal by the system's rule, and one by Brackwyn's own.
RemovalCapability bySystem(std::string reason)
{
    return RemovalCapability::blocked(std::move(reason), RemovalCapability::Guard::system);
}
RemovalCapability kept(std::string reason)
{
    return RemovalCapability::blocked(std::move(reason), RemovalCapability::Guard::brackwyn);
}

// The cases fill these fields by position, so their order matters. The field what serves only to
// name a failed case.
struct Case {
    std::string what;
    std::string path;
    bool isSynthetic = false;
    RemovalCapability expected;
};

// Empty when every case gives its result, else what went wrong.
std::string mismatches(const std::vector<Case>& cases)
{
    // Differences are gathered as text and not asserted here, because this function also runs
    // inside a child process, where a recorded gtest failure would not reach the parent.
    std::string failures;
    for (const Case& c : cases) {
        const RemovalCapability got = RemovalCapability::evaluate(c.path, c.isSynthetic);
        // The whole capability is compared, so a right reason under the wrong guard still fails.
        // In the message, any guard other than system is printed as Brackwyn.
        if (got != c.expected)
            failures += c.what + ": got " + std::string(got.label()) +
                        (got.guard() == RemovalCapability::Guard::system ? " (system) " : " (Brackwyn) ") +
                        got.reason().value_or("-") + "; ";
    }
    return failures;
}

std::string gateMessage(const std::string& path)
{
    // Works only for a path that the validator refuses, since the error is read without asking
    // first. Using the validator's own text checks that evaluate passes it on unchanged.
    return PathSafetyValidator::validate(path).error().message();
}

// The mode is set with chmod because the umask trims the modes given at creation but not this one.
// A failed ASSERT leaves only this helper, and the calling test goes on.
void own(const std::string& path, uid_t uid, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), uid, uid == 0 ? 0 : kNobody), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(RemovalCapability, TheTestsInTheirOrder)
{
    testing::TempDir dir;
    const std::string file = dir.write("plain.txt", "x");
    const std::string app = dir.mkdir("Tool.app");
    const std::string appImage = dir.write("Tool.AppImage", "x");
    ::chmod(appImage.c_str(), 0755);
    // A real file at a folded node's path: only the path text decides.
    const std::string folded = dir.write("::smaller:here", "x");

    const std::vector<Case> cases{
        {"synthetic by the caller's word", file, true, kept(kSynthetic)},
        {"folded small items", folded, false, kept(kSynthetic)},
        {"synthetic scheme", "synthetic://hidden", false, kept(kSynthetic)},
        {"the root", "/", false, bySystem("Root volume directory cannot be deleted.")},
        {"a system folder", "/usr/bin/env", false, bySystem(gateMessage("/usr/bin/env"))},
        {"a relative path", "plain.txt", false, kept(gateMessage("plain.txt"))},
        {"gone", dir.file("missing"), false, kept("This item no longer exists.")},
        {"unreadable status", file + "/below", false,
         kept("Unable to inspect item attributes (error 20).")},
        {"an application we may write", app, false, RemovalCapability::trash()},
        {"an AppImage we may write", appImage, false, RemovalCapability::trash()},
        {"an ordinary file", file, false, RemovalCapability::trash()},
    };
    EXPECT_EQ(mismatches(cases), "");
}

// Whose rule keeps an item: the system's own places are the system's;
// a folder that holds the person's other data as a whole (Downloads, the
// home folder) is kept by Brackwyn's own rule, which no view may call the
// system's protection.
TEST(RemovalCapability, RefusalsSayWhoseRuleTheyAre)
{
    testing::TempDir dir;
    const std::string home = dir.mkdir("alice");
    const std::string downloads = dir.mkdir("alice/Downloads");
    const std::string inside = dir.write("alice/Downloads/setup.iso", "x");
    // The table is built for a home inside the temporary folder, so the answers do not depend on
    // the account that runs the test.
    const PathSafetyValidator::Places places(
        platform::ProtectedPlaces::table(platform::ProtectedPlaces::Person::below(home, 1000),
                                         platform::ProtectedPlaces::Layout::linuxDesktop));
    const auto evaluate = [&](const std::string& path) {
        return RemovalCapability::evaluate(
            path, false, [&](std::string_view p) { return PathSafetyValidator::validate(p, places); },
            platform::AppRoots::Layout::running());
    };
    const RemovalCapability ofDownloads = evaluate(downloads);
    EXPECT_EQ(ofDownloads.kind(), RemovalCapability::Kind::blocked);
    EXPECT_EQ(ofDownloads.guard(), RemovalCapability::Guard::brackwyn) << ofDownloads.reason().value_or("");
    EXPECT_EQ(evaluate(home).guard(), RemovalCapability::Guard::brackwyn);
    // Protection covers the folder as a whole, not what is in it: Downloads stays, but setup.iso
    // inside may go.
    EXPECT_EQ(evaluate(inside), RemovalCapability::trash());
    // The same table also yields the system's guard, so the two kinds of refusal are told apart
    // within one set of places.
    const RemovalCapability ofSystem = evaluate("/usr/bin/env");
    EXPECT_EQ(ofSystem.kind(), RemovalCapability::Kind::blocked);
    EXPECT_EQ(ofSystem.guard(), RemovalCapability::Guard::system);
}

TEST(RemovalCapability, OtherUsersItemsNeedAnAdministratorUnlessWeAreRoot)
{
    if (::geteuid() != 0) GTEST_SKIP() << "preparing items of two users needs root";
    testing::TempDir dir;
    // The child without root must be able to pass through this folder. If it were closed to
    // others, each case would stop at a refused status and none of the later tests would be
    // reached.
    own(dir.path(), 0, 0755);
    // Parents: root's and closed to others, root's and open to all, root's
    // sticky, nobody's sticky.
    const std::string closed = dir.mkdir("closed");
    const std::string open = dir.mkdir("open");
    const std::string sticky = dir.mkdir("sticky");
    const std::string ownSticky = dir.mkdir("own-sticky");
    const std::string hidden = dir.mkdir("hidden");
    // Removing an item changes its parent, so the parent's mode matters first. With 0755 others
    // may enter but not remove; with 0777 anyone may remove; with the sticky bit added, only the
    // owner of the item or of the folder may, root aside.
    own(closed, 0, 0755);
    own(open, 0, 0777);
    own(sticky, 0, 01777);
    own(ownSticky, kNobody, 01777);
    // Without search permission on the folder, even reading the item's status fails with EACCES,
    // which is 13 on Linux.
    own(hidden, 0, 0700);

    // Owning the item does not help here, since the folder that holds it cannot be changed.
    const std::string mineInClosed = dir.write("closed/mine", "x");
    own(mineInClosed, kNobody, 0644);
    // The item is writable by all, so neither the parent's mode nor the item's own can be the
    // cause: the sticky bit alone decides.
    const std::string theirsWritableInSticky = dir.write("sticky/theirs", "x");
    own(theirsWritableInSticky, 0, 0666);
    // The sticky rule lets the folder's owner through, so this case reaches the later owner test,
    // which stops it because the item is neither ours nor writable.
    const std::string theirsInOwnSticky = dir.write("own-sticky/theirs", "x");
    own(theirsInOwnSticky, 0, 0644);
    // Differs from the item before only in mode 0666: write permission is enough to pass the owner
    // test.
    const std::string theirsWritableInOwnSticky = dir.write("own-sticky/shared", "x");
    own(theirsWritableInOwnSticky, 0, 0666);
    // The opposite of the shared item: read-only but ours, so ownership is enough without write
    // permission.
    const std::string oursInOwnSticky = dir.write("own-sticky/ours", "x");
    own(oursInOwnSticky, kNobody, 0444);
    const std::string theirsInOpen = dir.write("open/theirs", "x");
    own(theirsInOpen, 0, 0644);
    const std::string mineInOpen = dir.write("open/mine", "x");
    own(mineInOpen, kNobody, 0644);
    // Same owner and parent as open/theirs, but the name ends in .app, so the application's own
    // message must come before the general one.
    const std::string theirApp = dir.mkdir("open/Tool.app");
    own(theirApp, 0, 0755);
    const std::string unreachable = dir.write("hidden/item", "x");

    const auto admin = RemovalCapability::trashNeedsAdmin;
    const std::vector<Case> asNobody{
        {"status refused", unreachable, false,
         kept("Unable to inspect item attributes (error 13).")},
        {"parent not writable", mineInClosed, false,
         admin("Modifying parent folder requires administrator privileges.")},
        {"sticky parent, theirs", theirsWritableInSticky, false,
         admin("Parent folder is sticky and item is owned by another user.")},
        {"our sticky parent, theirs", theirsInOwnSticky, false, admin("Item is owned by another user.")},
        {"our sticky parent, theirs but writable", theirsWritableInOwnSticky, false, RemovalCapability::trash()},
        {"our sticky parent, ours", oursInOwnSticky, false, RemovalCapability::trash()},
        {"theirs", theirsInOpen, false, admin("Item is owned by another user.")},
        {"their application", theirApp, false, admin("Application is owned by system or administrator.")},
        {"ours", mineInOpen, false, RemovalCapability::trash()},
    };
    // The last argument makes the child give up root; the mount tests below pass false because
    // they need to keep it. The items were prepared beforehand, while this process could still
    // change owners.
    const auto result = testing::runInChild([&] { return mismatches(asNobody); }, true);
    // A child that could not be set up proves nothing about the rules, so it skips the test. One
    // that ran must end with 0, which stands for an empty list of mismatches.
    if (!result.ran) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result.exitCode, 0);

    // Root may write anywhere and passes the sticky and owner tests, even
    // for another user's read-only item in that user's sticky folder.
    std::vector<Case> asRoot;
    // The path serves as both label and subject. Four of these seven needed an administrator as
    // the other user; as root all may go.
    for (const std::string& path :
         {mineInClosed, theirsWritableInSticky, theirsInOwnSticky, oursInOwnSticky, theirsInOpen, mineInOpen, theirApp})
        asRoot.push_back({path, path, false, RemovalCapability::trash()});
    EXPECT_EQ(mismatches(asRoot), "");
}

TEST(RemovalCapability, ImmutableAndAppendOnlyItemsAreProtected)
{
    testing::TempDir dir;
    const std::string immutable = dir.write("immutable", "x");
    const std::string appendOnly = dir.write("append-only", "x");
    // Declared after dir and therefore destroyed before it. The order matters because Linux
    // refuses to delete immutable or append-only files, even for root, until the flag is cleared.
    testing::InodeFlags flags;
    if (!flags.set(immutable, FS_IMMUTABLE_FL) || !flags.set(appendOnly, FS_APPEND_FL))
        GTEST_SKIP() << "the file system or the missing CAP_LINUX_IMMUTABLE refuses inode flags";
    const RemovalCapability expected = bySystem("This item is protected by system integrity flags.");
    // Ownership and mode would allow both files, so the inode flag is what blocks them.
    EXPECT_EQ(RemovalCapability::evaluate(immutable, false), expected);
    EXPECT_EQ(RemovalCapability::evaluate(appendOnly, false), expected);
}

TEST(RemovalCapability, ItemsOnAReadOnlyVolumeAreProtected)
{
    testing::TempDir dir;
    const std::string mountPoint = dir.mkdir("volume");
    // A private mount namespace in a child, so the mount never outlives it.
    const auto result = testing::runInChild(
        [&]() -> std::string {
            const std::string file = mountPoint + "/item";
            const std::string link = mountPoint + "/link";
            // The callback creates the file and the link, so it has to run while the volume can
            // still be written.
            if (!testing::mountReadOnlyVolume(mountPoint, [&] {
                    // The link leads out of the volume to the writable temporary folder, so
                    // following it would give a different answer from judging the link itself.
                    return testing::createEmptyFile(file) && ::symlink(dir.path().c_str(), link.c_str()) == 0;
                }))
                return "could not fill the volume";
            const RemovalCapability readOnly = bySystem("Item is located on a read-only volume.");
            if (RemovalCapability::evaluate(file, false) != readOnly) return "the item on the read-only volume";
            // A link is judged where it lies, not where it leads.
            if (RemovalCapability::evaluate(link, false) != readOnly) return "the link on the read-only volume";
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(RemovalCapability, ADiskMountedAtAFolderIsRefusedWhereItsFoldersAreNot)
{
    testing::TempDir dir;
    const std::string usb = dir.mkdir("usb");
    const auto result = testing::runInChild(
        [&]() -> std::string {
            // Must come before the mount: otherwise the tmpfs would appear in the machine's own
            // mount table and stay after the child ends.
            testing::enterPrivateMountNamespace();
            testing::mountTmpfs(usb);
            const RemovalCapability mounted = RemovalCapability::evaluate(usb, false);
            if (mounted.kind() != RemovalCapability::Kind::blocked) return "the mount point can go to the Trash";
            // A third guard, apart from the system's and Brackwyn's, because the user can lift
            // this refusal by unmounting.
            if (mounted.guard() != RemovalCapability::Guard::mountedVolume) return "the refusal is not the volume's";
            // Only the ending is fixed, since the start names the mount. The reason is optional
            // and is checked before it is read.
            if (!mounted.reason() || !mounted.reason()->ends_with(" is mounted. Unmount that volume, then try again."))
                return "the refusal does not name the mount: " + mounted.reason().value_or("");
            // Made after the mount, so the folder lies on the tmpfs and not in the directory
            // hidden beneath it.
            if (::mkdir((usb + "/photos").c_str(), 0755) != 0) return "mkdir";
            if (RemovalCapability::evaluate(usb + "/photos", false) != RemovalCapability::trash())
                return "a folder on the mounted disk is refused";
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
}  // namespace brackwyn
