// The path-safety gate: its rules in the layout they were written for, the
// places of this system, and real links in a temporary folder.

#include "model/IndexedFile.h"
#include "platform/System.h"
#include "removal/PathSafetyValidator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace brackwyn {
namespace {

using platform::ProtectedPlaces::Layout;
using platform::ProtectedPlaces::Person;
using R = PathSafetyRefusal;
namespace Gate = PathSafetyValidator;

// Takes the layout as an argument rather than from the host, so the classicDesktop and
// linuxDesktop rules are both exercised on whatever machine runs the tests.
Gate::Places placesFor(const Person& person, Layout layout)
{
    return Gate::Places(platform::ProtectedPlaces::table(person, layout));
}

// One line of a rule table. When refusal holds nothing, payload isn't looked at, so passing rows
// leave it empty.
struct Row {
    // Has to be a std::string: some rows carry a NUL byte. "/tmp/a\0.log"s keeps all 11 bytes,
    // while a plain C string would end after the 6 bytes of "/tmp/a" and test a different path.
    std::string input;
    std::optional<R> refusal;  // nothing: the path passes
    // The expected path after clean-up, which can differ from input: "  ~ " is named as "~", and
    // "/Users/alice//Documents/" as "/Users/alice/Documents". It is empty for emptyPath and
    // rootDirectoryForbidden.
    std::string payload;       // the path the refusal names
};

// Checks one row, and that the yes-or-no answers agree with it.
void expectRow(const Row& row, const Gate::Places& places)
{
    const auto result = Gate::validate(row.input, places);
    if (!row.refusal) {
        // The streamed text is evaluated only when the expectation fails, so error() is not called
        // on a result that holds a success.
        EXPECT_TRUE(result.has_value()) << row.input << ": " << result.error().message();
    } else {
        // Leaves only this function, not the calling test: the remaining checks of this row are
        // skipped, and a loop over rows goes on with the next one. It also keeps error() below
        // from being read on a success.
        ASSERT_FALSE(result.has_value()) << row.input;
        EXPECT_EQ(result.error().refusal, *row.refusal) << row.input;
        EXPECT_EQ(result.error().path, row.payload) << row.input;
        // A target belongs to link refusals only. /proc/1/root is itself a link on Linux, yet its
        // row expects systemCriticalPath and no target, so the rules on the path's own text have
        // to answer before links are followed.
        EXPECT_EQ(result.error().target, "") << row.input;
    }
    // Derived from the row and not from result, so each shortcut below is compared with the table
    // and can't merely agree with a wrong validate(). For a passing row the argument is an empty
    // optional.
    const bool system = isSystemProtection(row.refusal);
    EXPECT_EQ(Gate::isProtectedLocation(row.input, places), system) << row.input;
    EXPECT_EQ(isSystemProtection(Gate::asCheck(places)(row.input)), system) << row.input;
    // The check returned by asCheck() gives just the refusal, without path or target. Comparing it
    // with an empty optional covers the passing rows as well.
    EXPECT_EQ(Gate::asCheck(places)(row.input), row.refusal) << row.input;
}

TEST(PathSafetyError, MessagesAreTheGatesOwnSentences)
{
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, but not at commas inside parentheses.
    EXPECT_EQ((PathSafetyError{R::relativePath, "Documents/report.pdf", {}}).message(),
              "Only absolute paths can be cleaned up: Documents/report.pdf");
    EXPECT_EQ((PathSafetyError{R::systemCriticalPath, "/usr/bin", {}}).message(),
              "System critical path cannot be modified: /usr/bin");
    EXPECT_EQ(PathSafetyError::sipProtected("/usr/lib/x").message(),
              "This location is protected by the system: /usr/lib/x");
    // No fourth member is given, so this is the default form of the container sentence, the one
    // that ends with advice. Other forms are set through PathSafetyError::Form.
    EXPECT_EQ((PathSafetyError{R::protectedContainer, "/home/ann", {}}).message(),
              "\u201C/home/ann\u201D contains other data and can't be removed as a whole. Remove items inside it "
              "instead.");
    // Both paths appear here: first the link as it was asked for, then in parentheses the place it
    // leads to.
    EXPECT_EQ((PathSafetyError{R::symlinkToProtectedLocation, "/home/ann/link", "/etc"}).message(),
              "\u201C/home/ann/link\u201D is a link to a protected location (/etc).");
    EXPECT_EQ((PathSafetyError{R::invalidPath, "/a", {}}).message(), "Invalid path specified: /a");
    EXPECT_EQ((PathSafetyError{R::emptyPath, {}, {}}).message(), "Path is empty.");
    EXPECT_EQ((PathSafetyError{R::rootDirectoryForbidden, {}, {}}).message(), "Root volume directory cannot be deleted.");
}

// The rules as first written, with the home folder /Users/alice.
TEST(PathSafetyGate, ClassicLayoutFollowsItsRulesWordForWord)
{
    const Gate::Places places = placesFor(Person{"/Users/alice", {}, {}, 501}, Layout::classicDesktop);
    using namespace std::string_literals;
    // Several rows come in pairs that mark a border. /usr/local/bin/tool is critical but /usrdata
    // is only a top-level item, so a prefix has to end at a slash. /Library/Apple is critical,
    // /Library itself is a container, and /Library/Caches/x passes. /SYSTEM matches regardless of
    // case, and the payload keeps the spelling of the input. White space is trimmed before the NUL
    // check, as the payload of " /tmp/a\0.log\n" shows.
    const Row rows[] = {
        {"", R::emptyPath, ""},
        {" \n\t\r\n ", R::emptyPath, ""},
        {"Documents/report.pdf", R::relativePath, "Documents/report.pdf"},
        {"~/Documents/report.pdf", R::relativePath, "~/Documents/report.pdf"},
        {"  ~ ", R::relativePath, "~"},
        {"  /tmp/a.log \n", std::nullopt, ""},
        {"/tmp/a\0.log"s, R::invalidPath, "/tmp/a\0.log"s},
        {" /tmp/a\0.log\n"s, R::invalidPath, "/tmp/a\0.log"s},
        {"/", R::rootDirectoryForbidden, ""},
        {"/.", R::rootDirectoryForbidden, ""},
        {"//./", R::rootDirectoryForbidden, ""},
        {"/System/Library/Caches/x", R::systemCriticalPath, "/System/Library/Caches/x"},
        {"/SYSTEM", R::systemCriticalPath, "/SYSTEM"},
        {"/usr/local/bin/tool", R::systemCriticalPath, "/usr/local/bin/tool"},
        {"/private/var/folders/zz/x", R::systemCriticalPath, "/private/var/folders/zz/x"},
        {"/Library/Apple", R::systemCriticalPath, "/Library/Apple"},
        {"/Library/Preferences/SystemConfiguration/x.plist", R::systemCriticalPath,
         "/Library/Preferences/SystemConfiguration/x.plist"},
        {"/var/tmp/x", R::systemCriticalPath, "/var/tmp/x"},
        {"/usrdata", R::protectedContainer, "/usrdata"},
        {"/Library", R::protectedContainer, "/Library"},
        {"/Applications", R::protectedContainer, "/Applications"},
        {"/opt", R::protectedContainer, "/opt"},
        {"/foo.txt", R::protectedContainer, "/foo.txt"},
        {"/Library/Caches/x", std::nullopt, ""},
        {"/Users/alice", R::protectedContainer, "/Users/alice"},
        {"/Volumes/Backup", R::protectedContainer, "/Volumes/Backup"},
        {"/Applications/Utilities", R::protectedContainer, "/Applications/Utilities"},
        {"/Users/alice/Documents", R::protectedContainer, "/Users/alice/Documents"},
        {"/Users/alice//Documents/", R::protectedContainer, "/Users/alice/Documents"},
        {"/Users/alice/Documents/report.pdf", std::nullopt, ""},
        {"/Volumes/Backup/old", std::nullopt, ""},
        {"/Applications/Utilities/Tool.app", std::nullopt, ""},
        {"/Users/Shared/Library", R::protectedContainer, "/Users/Shared/Library"},
        {"/Users/alice/Projects", std::nullopt, ""},
        // This layout knows neither the Trash nor translated folder names.
        {"/Users/alice/.Trash", std::nullopt, ""},
        {"/Users/alice/Dokumente", std::nullopt, ""},
        {"/home/alice/.local/share/Trash/files", std::nullopt, ""},
    };
    for (const Row& row : rows) expectRow(row, places);

    // The home folder's own rule, for a home outside /Users, and the
    // critical prefixes before it.
    const Gate::Places elsewhere = placesFor(Person{"/data/Alice", {}, {}, 501}, Layout::classicDesktop);
    // The home is /data/Alice and the input /data/alice, so the comparison ignores case. The path
    // is neither top-level nor below /Users, which leaves the home rule as the one that refuses
    // it.
    expectRow({"/data/alice", R::protectedContainer, "/data/alice"}, elsewhere);
    expectRow({"/data/Alice/Movies", R::protectedContainer, "/data/Alice/Movies"}, elsewhere);
    expectRow({"/data/Alice/Movies/clip.mov", std::nullopt, ""}, elsewhere);
    // This home lies below the critical /var. Its Documents folder would match both the critical
    // prefix and the rule for named home folders; expecting systemCriticalPath fixes which of the
    // two is asked first.
    const Gate::Places rootHome = placesFor(Person{"/var/root", {}, {}, 0}, Layout::classicDesktop);
    expectRow({"/var/root/Documents", R::systemCriticalPath, "/var/root/Documents"}, rootHome);
    // Without a known home only the rules for any home apply.
    const Gate::Places noHome = placesFor(Person{std::nullopt, {}, {}, 501}, Layout::classicDesktop);
    // The same path was refused above when /data/Alice was the home. With no home known, nothing
    // ties Movies to a person, and it passes.
    expectRow({"/data/Alice/Movies", std::nullopt, ""}, noHome);
}

TEST(PathSafetyGate, TrimsWholeWhiteSpaceCharactersAndKeepsTheInputsBytes)
{
    const Gate::Places places = placesFor(Person{"/home/alice", {}, {}, 1000}, Layout::linuxDesktop);
    // No-break space, line separator, ideographic space and NEL are white
    // space; a lone lead byte is not, and stays in the payload.
    expectRow({"\u00A0\u3000/tmp/a.log\u2028\u0085", std::nullopt, ""}, places);
    // The no-break space in front is the two bytes C2 A0 and goes as a whole. The C2 at the end
    // could begin such a character but has no second byte, so trimming byte by byte would wrongly
    // eat it.
    expectRow({"\u00A0rel\xFFpath\xC2", R::relativePath, "rel\xFFpath\xC2"}, places);
    // Names on a volume need not be valid UTF-8. The byte FF must neither stop the rule for /media
    // from matching nor be replaced in the payload. When adding rows, remember that a \x escape
    // swallows all hex digits after it, so the next letter must not be one of a to f.
    expectRow({"/media/\xFFusb", R::protectedContainer, "/media/\xFFusb"}, places);
    expectRow({"/etc/\xE9t\xE9", R::systemCriticalPath, "/etc/\xE9t\xE9"}, places);
}

// This system's places, for a person whose documents folder is translated
// and whose downloads live outside the home.
TEST(PathSafetyGate, NativeLayoutProtectsThisSystemsPlaces)
{
    // The third argument is text in the form of the XDG user-dirs file. $HOME stands for the home
    // given first, so the documents folder becomes /home/alice/Dokumente, while /data/dl is
    // absolute and stays as it is.
    const Person person = Person::below("/home/alice", 1000,
                                        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n");
    const Gate::Places places = placesFor(person, Layout::linuxDesktop);
    // Longer names again guard the borders: /var/tmp/build/x.o passes, but /var/tmpfiles/x falls
    // back to the critical /var. Trash folders depend on the uid: for uid 1000, .Trash-1000 is
    // refused and .Trash-1001 passes. /home/alice/Downloads stays refused although this person's
    // downloads are in /data/dl, so the configured names add to the usual English ones and don't
    // replace them.
    const Row rows[] = {
        {"~", R::relativePath, "~"},
        {"/", R::rootDirectoryForbidden, ""},
        // The rules written for the other layout still stand.
        {"/System/Library/x", R::systemCriticalPath, "/System/Library/x"},
        {"/Users/bob", R::protectedContainer, "/Users/bob"},
        // Critical folders of this system.
        {"/boot/vmlinuz", R::systemCriticalPath, "/boot/vmlinuz"},
        {"/dev/null", R::systemCriticalPath, "/dev/null"},
        {"/etc", R::systemCriticalPath, "/etc"},
        {"/lib/x", R::systemCriticalPath, "/lib/x"},
        {"/lib32/x", R::systemCriticalPath, "/lib32/x"},
        {"/lib64/ld.so", R::systemCriticalPath, "/lib64/ld.so"},
        {"/libx32/x", R::systemCriticalPath, "/libx32/x"},
        {"/lost+found/#123", R::systemCriticalPath, "/lost+found/#123"},
        {"/proc/1/root", R::systemCriticalPath, "/proc/1/root"},
        {"/root/.bashrc", R::systemCriticalPath, "/root/.bashrc"},
        {"/run/user/1000/x", R::systemCriticalPath, "/run/user/1000/x"},
        {"/sbin/init", R::systemCriticalPath, "/sbin/init"},
        {"/snap/core/1", R::systemCriticalPath, "/snap/core/1"},
        {"/sys/kernel", R::systemCriticalPath, "/sys/kernel"},
        {"/usr/share/doc", R::systemCriticalPath, "/usr/share/doc"},
        {"/var/log/syslog.1", R::systemCriticalPath, "/var/log/syslog.1"},
        {"/ETC/Passwd", R::systemCriticalPath, "/ETC/Passwd"},
        // /var/tmp: the folder stays, what is in it may go.
        {"/var/tmp", R::protectedContainer, "/var/tmp"},
        {"/var/tmp/", R::protectedContainer, "/var/tmp"},
        {"/var/tmp/build/x.o", std::nullopt, ""},
        {"/var/tmpfiles/x", R::systemCriticalPath, "/var/tmpfiles/x"},
        // Folders below /var that stand in for top-level ones.
        {"/var/home", R::protectedContainer, "/var/home"},
        {"/var/home/bob", R::protectedContainer, "/var/home/bob"},
        {"/var/home/bob/Documents", R::protectedContainer, "/var/home/bob/Documents"},
        {"/var/home/alice/Dokumente", R::protectedContainer, "/var/home/alice/Dokumente"},
        {"/var/home/bob/notes.txt", std::nullopt, ""},
        {"/var/mnt/usb", R::protectedContainer, "/var/mnt/usb"},
        {"/var/mnt/usb/x", std::nullopt, ""},
        {"/var/opt", R::protectedContainer, "/var/opt"},
        {"/var/opt/tool", std::nullopt, ""},
        {"/var/srv/www", std::nullopt, ""},
        {"/var/lib/x", R::systemCriticalPath, "/var/lib/x"},
        // Top-level items, homes, volumes.
        {"/tmp", R::protectedContainer, "/tmp"},
        {"/tmp/a.log", std::nullopt, ""},
        {"/opt/app", std::nullopt, ""},
        {"/home", R::protectedContainer, "/home"},
        {"/home/bob", R::protectedContainer, "/home/bob"},
        {"/home/bob/Documents", R::protectedContainer, "/home/bob/Documents"},
        {"/home/bob/Videos", R::protectedContainer, "/home/bob/Videos"},
        {"/home/bob/Templates", R::protectedContainer, "/home/bob/Templates"},
        {"/home/bob/Documents/x.txt", std::nullopt, ""},
        {"/home/bob/Projects", std::nullopt, ""},
        {"/media/alice", R::protectedContainer, "/media/alice"},
        {"/media/alice/USB", R::protectedContainer, "/media/alice/USB"},
        {"/media/alice/USB/film.mkv", std::nullopt, ""},
        {"/mnt/data", R::protectedContainer, "/mnt/data"},
        {"/mnt/data/old", std::nullopt, ""},
        // The person's named folders by their real names, wherever they are.
        {"/home/alice/Dokumente", R::protectedContainer, "/home/alice/Dokumente"},
        {"/home/alice/Dokumente/brief.odt", std::nullopt, ""},
        {"/data/dl", R::protectedContainer, "/data/dl"},
        {"/data/dl/image.iso", std::nullopt, ""},
        {"/home/alice/Downloads", R::protectedContainer, "/home/alice/Downloads"},
        // The XDG base folders.
        {"/home/alice/.local", R::protectedContainer, "/home/alice/.local"},
        {"/home/alice/.local/share", R::protectedContainer, "/home/alice/.local/share"},
        {"/home/alice/.config", R::protectedContainer, "/home/alice/.config"},
        {"/home/alice/.cache", R::protectedContainer, "/home/alice/.cache"},
        {"/home/alice/.cache/thumbnails", std::nullopt, ""},
        // Every Trash folder, and never the items in them.
        {"/home/alice/.local/share/Trash", R::protectedContainer, "/home/alice/.local/share/Trash"},
        {"/home/alice/.local/share/Trash/files", R::protectedContainer, "/home/alice/.local/share/Trash/files"},
        {"/home/alice/.local/share/Trash/info", R::protectedContainer, "/home/alice/.local/share/Trash/info"},
        {"/home/alice/.local/share/Trash/files/old.txt", std::nullopt, ""},
        {"/media/alice/USB/.Trash-1000", R::protectedContainer, "/media/alice/USB/.Trash-1000"},
        {"/media/alice/USB/.Trash-1000/files", R::protectedContainer, "/media/alice/USB/.Trash-1000/files"},
        {"/media/alice/USB/.Trash-1000/info", R::protectedContainer, "/media/alice/USB/.Trash-1000/info"},
        {"/media/alice/USB/.Trash-1000/files/x", std::nullopt, ""},
        {"/media/alice/USB/.Trash-1001", std::nullopt, ""},
        {"/mnt/data/.Trash", R::protectedContainer, "/mnt/data/.Trash"},
        {"/mnt/data/.Trash/1000", R::protectedContainer, "/mnt/data/.Trash/1000"},
        {"/mnt/data/.Trash/1000/files", R::protectedContainer, "/mnt/data/.Trash/1000/files"},
        {"/mnt/data/.Trash/1000/info", R::protectedContainer, "/mnt/data/.Trash/1000/info"},
        {"/mnt/data/.Trash/1000/info/x.trashinfo", std::nullopt, ""},
    };
    for (const Row& row : rows) expectRow(row, places);
}

// "Remove items inside it instead." is said only where the person can:
// not of a Trash folder (the Trash empties it), not of a folder they can
// change nothing in; a folder mounted again is named by what it shows.
TEST(PathSafetyError, WhatCanBeDoneInsteadIsSaidOnlyWhereItCan)
{
    const Gate::Places places = placesFor(Person::below("/home/alice", 1000), Layout::linuxDesktop);
    // Both sentences start with a space because the loop puts them straight after the closing
    // quotation mark.
    const std::string inside = " contains other data and can't be removed as a whole. Remove items inside it instead.";
    const std::string trash = " is a folder of the Trash and can't be removed. Emptying the Trash is what frees its space.";
    const struct {
        const char* path;
        std::string sentence;
    } rows[] = {
        {"/home/alice/Downloads", inside},
        {"/home/bob", inside},
        {"/mnt/data", inside},
        {"/home/alice/.local/share/Trash", trash},
        {"/home/alice/.local/share/Trash/files", trash},
        {"/home/alice/.local/share/Trash/info", trash},
        {"/media/alice/USB/.Trash-1000", trash},
        {"/media/alice/USB/.Trash-1000/files", trash},
        {"/mnt/data/.Trash", trash},
        {"/mnt/data/.Trash/1000/files", trash},
    };
    for (const auto& row : rows) {
        const auto result = Gate::validate(row.path, places);
        // This one stands in the test body, so a row that passes the gate ends the whole test,
        // including the checks after the loop.
        ASSERT_FALSE(result.has_value()) << row.path;
        EXPECT_EQ(result.error().message(), "\u201C" + std::string(row.path) + "\u201D" + row.sentence);
    }
    // Same refusal and path as the /home/bob row above; only the form differs, and with it the
    // advice about removing items inside is dropped.
    PathSafetyError closed{R::protectedContainer, "/home/bob", {}, PathSafetyError::Form::closedContainer};
    EXPECT_EQ(closed.message(), "\u201C/home/bob\u201D contains other data and can't be removed as a whole.");
    // The sentence names the second argument, the folder that is shown, and not the place where it
    // is shown. In the same way the mountPoint() sentence names the volume DATA and leaves out
    // /mnt/data.
    EXPECT_EQ(PathSafetyError::boundFolder("/home/alice/shown", "/home/alice/Videos").message(),
              "It's where the folder \u201C/home/alice/Videos\u201D is mounted again (a bind mount). Unmount it here, "
              "then try again.");
    EXPECT_EQ(PathSafetyError::mountPoint("/mnt/data", "DATA").message(),
              "It's where the volume \u201CDATA\u201D is mounted. Unmount that volume, then try again.");
}

TEST(PathSafetyGate, RunningPlacesAreThoseOfThisUser)
{
    const Person& me = Person::running();
    EXPECT_EQ(me.uid, static_cast<std::uint32_t>(::getuid()));
    EXPECT_EQ(me.home, platform::userDatabaseHomePath());
    // Called without places, validate() uses those of the running process, so from here on the
    // answers depend on the real user and machine.
    EXPECT_EQ(Gate::validate("/usr/bin/env").error().refusal, R::systemCriticalPath);
    // An account may have no home, and an empty optional must not be dereferenced. Only the fact
    // of a refusal is checked, since the reason varies: in the Linux layout /root is critical,
    // while /home/bob is a container.
    if (me.home) {
        EXPECT_FALSE(Gate::validate(*me.home).has_value());
    }
    EXPECT_FALSE(Gate::validate(platform::xdgDataHome() + "/Trash/files").has_value());
}

// Real links below a temporary folder that holds the person's home.
class PathSafetyLinks : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so links made by one test are not there in
    // the next.
    void SetUp() override
    {
        char real[PATH_MAX];
        // The base has to be free of links. The tests compare targets with strings built from it,
        // and if the temporary folder were reached through a link, the gate's resolved paths would
        // be spelled differently. A failure here also keeps the test body from running.
        ASSERT_NE(::realpath(temp.path().c_str(), real), nullptr);
        base = real;
        home = base + "/home/alice";
        temp.mkdir("home/alice/Documents");
        temp.mkdir("work/real");
        temp.mkdir("nowhere");
        // The places depend on home, which is known only after realpath(), so they are filled in
        // here and held in an optional until then.
        places.emplace(placesFor(Person::below(home, 1000), Layout::linuxDesktop));
    }

    // The target is stored as written and need not exist. A relative one is resolved from the
    // folder of the link, not from base: "b" in work/a means work/b.
    void link(const std::string& at, const std::string& target)
    {
        ASSERT_EQ(::symlink(target.c_str(), (base + "/" + at).c_str()), 0) << at;
    }

    // Needs SetUp() to have filled places, which it dereferences without asking.
    std::expected<void, PathSafetyError> validate(const std::string& path) const
    {
        return Gate::validate(path, *places);
    }

    testing::TempDir temp;
    std::string base;
    std::string home;
    std::optional<Gate::Places> places;
};

TEST_F(PathSafetyLinks, LinksIntoProtectedPlacesAreRefusedWithBothPaths)
{
    link("work/etc", "/etc");
    link("work/ssl", "/etc/ssl");
    link("work/home", home);
    // Resolved from work: ".." leads to the base, and from there to home/alice/Documents.
    link("work/docs", "../home/alice/Documents");
    // A chain of three links, relative and absolute mixed: a leads to b, b to c, c to /usr. So
    // work/a/share has to come out as /usr/share and not stop at the first hop.
    link("work/a", "b");
    link("work/b", base + "/work/c");
    link("work/c", "/usr");
    // At the root, ".." stays at the root, so surplus steps do no harm. There must be at least as
    // many as work is deep, or the link would end inside some other folder.
    link("work/up", "../../../../../../../../../../../../../../../../../../../../etc");
    link("work/fine", "real");

    struct LinkRow {
        std::string input;
        std::optional<std::string> target;  // nothing: the path passes
    };
    // The inputs lie below the temporary folder and pass by their own text, so each refusal comes
    // from where the link leads. The target is judged by the ordinary rules: work/docs is the
    // Documents folder itself and is refused, while work/docs/letter.odt is an item inside it and
    // passes.
    const LinkRow rows[] = {
        {base + "/work/etc", "/etc"},
        {base + "/work/etc/passwd", "/etc/passwd"},
        {base + "/work/home", home},
        {base + "/work/docs", home + "/Documents"},
        {base + "/work/docs/letter.odt", std::nullopt},
        {base + "/work/a/share", "/usr/share"},
        {base + "/work/up/hosts", "/etc/hosts"},
        {base + "/work/fine/x", std::nullopt},
        {base + "/work/fine", std::nullopt},
    };
    for (const LinkRow& row : rows) {
        const auto result = validate(row.input);
        if (!row.target) {
            EXPECT_TRUE(result.has_value()) << row.input << ": " << result.error().message();
            continue;
        }
        ASSERT_FALSE(result.has_value()) << row.input;
        // Compares the whole error: the path is the input with its link unresolved, and the target
        // is the fully resolved place.
        EXPECT_EQ(result.error(), (PathSafetyError{R::symlinkToProtectedLocation, row.input, *row.target}));
        // True even for work/home, whose target is a container and not a critical path: any link
        // refused in this table counts as a protected location.
        EXPECT_EQ(Gate::isProtectedLocation(row.input, *places), true) << row.input;
        EXPECT_EQ(Gate::asCheck(*places)(row.input), R::symlinkToProtectedLocation) << row.input;
    }
    EXPECT_EQ(validate(base + "/work/home").error().message(),
              "\u201C" + base + "/work/home\u201D is a link to a protected location (" + home + ").");

    // ".." after a link climbs from where the link leads, as the kernel
    // does: this is /etc/passwd, not <base>/work/passwd.
    const auto parent = validate(base + "/work/ssl/../passwd");
    ASSERT_FALSE(parent.has_value());
    // work/ssl leads to /etc/ssl, ".." climbs to /etc, and passwd is added there. The refusal is
    // systemCriticalPath with the resolved path and no target, not symlinkToProtectedLocation.
    EXPECT_EQ(parent.error(), (PathSafetyError{R::systemCriticalPath, "/etc/passwd", {}}));
    // The harmless counterpart: real is a plain folder, so ".." returns to work, and fine leads
    // back into real.
    EXPECT_TRUE(validate(base + "/work/real/../fine/x").has_value());
}

TEST_F(PathSafetyLinks, LoopsDanglingLinksAndMissingPathsAreJudgedByTheirText)
{
    // The two links point at each other, so resolving them never reaches a file. That must end in
    // a verdict on the text and not in an endless walk or a refusal.
    link("work/loop1", "loop2");
    link("work/loop2", "loop1");
    // Here nowhere exists but gone does not, so the target is missing from a middle component on,
    // not just its last name.
    link("work/dangling", base + "/nowhere/gone/x");
    link("work/dangling-etc", "/etc/brackwyn-no-such-file");
    link("work/dangling-home", "../home/alice/Documents/gone");

    EXPECT_TRUE(validate(base + "/work/loop1").has_value());
    EXPECT_TRUE(validate(base + "/work/loop1/x").has_value());
    EXPECT_TRUE(validate(base + "/work/dangling").has_value());
    // The missing target would be an item inside Documents, which passes just as an existing one
    // does.
    EXPECT_TRUE(validate(base + "/work/dangling-home").has_value());
    EXPECT_TRUE(validate(base + "/work/missing/deeper/file").has_value());
    const auto intoEtc = validate(base + "/work/dangling-etc");
    ASSERT_FALSE(intoEtc.has_value());
    // The file doesn't exist, yet its place below /etc is enough to refuse the link, and the
    // target is still reported in full.
    EXPECT_EQ(intoEtc.error().target, "/etc/brackwyn-no-such-file");
    // A missing path is still judged: its text names a protected folder.
    EXPECT_EQ(validate(home + "/Documents").error().refusal, R::protectedContainer);
}

TEST(PathSafetyGate, SearchHitsInSystemFoldersAreMarkedProtected)
{
    // Made without places, so the check works with those of the running process. It is handed to
    // asDiskNode(), which is how the gate's verdict ends up as a mark on a search hit.
    const PathSafetyCheck check = Gate::asCheck();
    const IndexedFile system(1, "ls", "/usr/bin", 4096, SearchKind::application, Date{});
    EXPECT_TRUE(system.asDiskNode(check).isSIPProtected());
    // The file need not exist: an item below /tmp passes by its text, so the node stays unmarked.
    const IndexedFile mine(2, "notes.txt", "/tmp/brackwyn-gate", 10, SearchKind::document, Date{});
    EXPECT_FALSE(mine.asDiskNode(check).isSIPProtected());
}

}  // namespace
}  // namespace brackwyn
