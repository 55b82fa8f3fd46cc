/*
 * Checks how an item on disk gets its kind, identity and key, how these survive JSON, and how a
 * typed path becomes a path in the scan. The subject tests that need a disk create real entries in
 * a temporary folder and pass them through forPath; the rest build subjects directly from chosen
 * values. The key ties the parts together: it uses the volume and file number when both are known
 * and the path otherwise. The resolve table works on plain strings with a fixed home folder, so
 * its paths need not exist.
 */
#include "assistant/facts/AgentSubject.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

using testing::TempDir;
using Kind = AgentSubject::Kind;
namespace Json = platform::Json;

// The same path appears with the flag true and false: "Editor.APP" is an app as a folder but a
// plain file otherwise, so the extension counts only for folders. The upper-case endings check
// that letter case is ignored.
TEST(AgentSubject, KindComesFromTheNameAndFlagThenFromTheEntryOnDisk)
{
    TempDir dir;
    const std::string photos = dir.mkdir("Trip.PHOTOSLIBRARY");
    const std::string app = dir.mkdir("Editor.APP");
    const std::string folder = dir.mkdir("plain.d");
    const std::string file = dir.write("notes.txt", "x");
    // This only names a place in the folder; symlink would fail if something already stood there.
    const std::string link = dir.file("to-folder");
    ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);

    struct Row {
        std::string path;
        std::string name;
        bool isDirectory;
        Kind kind;
    };
    const std::vector<Row> rows = {
        {photos, "Trip.PHOTOSLIBRARY", true, Kind::package},
        {photos, "Trip.PHOTOSLIBRARY", false, Kind::file},
        {app, "Editor.APP", true, Kind::app},
        {app, "Editor.APP", false, Kind::file},
        {folder, "plain.d", true, Kind::folder},
        {file, "notes.txt", false, Kind::file},
        // A link is a link whatever the caller says; the name is not read.
        {link, "to-folder", true, Kind::symlink},
        // Missing items keep what the name and the flag say.
        {dir.file("Gone.app"), "Gone.app", true, Kind::app},
        {dir.file("gone.bundle"), "gone.bundle", true, Kind::package},
    };
    for (const Row& row : rows) {
        const AgentSubject s = AgentSubject::forPath(row.path, row.name, row.isDirectory);
        EXPECT_EQ(s.kind, row.kind) << row.path;
        EXPECT_EQ(s.name, row.name);
    }

    const AgentSubject linkSubject = AgentSubject::forPath(link, "to-folder", true);
    const AgentSubject folderSubject = AgentSubject::forPath(folder, "plain.d", true);
    // Asserted, not expected, because the next line dereferences both optionals.
    ASSERT_TRUE(linkSubject.fileID && folderSubject.fileID);
    EXPECT_NE(*linkSubject.fileID, *folderSubject.fileID) << "the link's own identity, not its target's";
}

TEST(AgentSubject, AMissingItemHasNoIdentityAndIsKeyedByItsNormalisedPath)
{
    TempDir dir;
    const std::string missing = dir.file("nothing-here");
    // Two slashes are added at the end and both must go, or the same item would get two different
    // path keys.
    const AgentSubject s = AgentSubject::forPath(missing + "//", "nothing-here", false);
    EXPECT_EQ(s.path, missing);
    EXPECT_EQ(s.volumeUUID, std::nullopt);
    EXPECT_EQ(s.fileID, std::nullopt);
    EXPECT_EQ(s.key(), "path:" + missing);
}

TEST(AgentSubject, ARenameOnTheSameVolumeKeepsTheIdentity)
{
    TempDir dir;
    const std::string before = dir.write("report.pdf", "x");
    const AgentSubject first = AgentSubject::forPath(before, "report.pdf", false);
    const std::string after = dir.file("renamed.pdf");
    // Both names lie in one folder, so this is a rename within a file system, which keeps the file
    // number.
    ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
    const AgentSubject second = AgentSubject::forPath(after, "renamed.pdf", false);
    ASSERT_TRUE(first.fileID.has_value());
    EXPECT_EQ(first.fileID, second.fileID);
    EXPECT_EQ(first.volumeUUID, second.volumeUUID);
    // Whether the temporary folder's volume has a UUID depends on the machine, so both outcomes
    // are accepted. Without one the key follows the path, and therefore changes with the rename.
    if (first.volumeUUID)
        EXPECT_EQ(first.key(), second.key());
    else
        EXPECT_EQ(second.key(), "path:" + after) << "a volume without a UUID falls back to the path";
}

TEST(AgentSubject, KeyNeedsBothHalvesOfTheIdentity)
{
    EXPECT_EQ(AgentSubject("/x/", "x", Kind::folder, "UUID-1", 42).key(), "id:UUID-1:42");
    EXPECT_EQ(AgentSubject("/x", "x", Kind::folder, "UUID-1", std::nullopt).key(), "path:/x");
    EXPECT_EQ(AgentSubject("/x", "x", Kind::folder, std::nullopt, 42).key(), "path:/x");
    // Trimming trailing slashes has to stop at the root, which would otherwise become an empty
    // path.
    EXPECT_EQ(AgentSubject("/", "/", Kind::folder).path, "/");
    // The largest unsigned 64-bit value; a signed number or a double on the way would change its
    // digits.
    EXPECT_EQ(AgentSubject("/x", "x", Kind::folder, "U", 18446744073709551615ULL).key(), "id:U:18446744073709551615");

    for (const Kind k : {Kind::folder, Kind::app, Kind::package})
        EXPECT_TRUE(AgentSubject("/x", "x", k).isContainer());
    for (const Kind k : {Kind::file, Kind::symlink}) EXPECT_FALSE(AgentSubject("/x", "x", k).isContainer());
}

TEST(AgentSubject, JsonKeepsTheFileNumberExactAndLeavesAbsentIdentityOut)
{
    // The byte FF is not valid UTF-8. It is written as the lone surrogate udcff and read back as
    // the same byte, so names that are not text survive the round trip.
    const AgentSubject full("/data/f\xFFle", "f\xFFle", Kind::package, "UUID", 18446744073709551615ULL);
    const std::string text = *Json::write(full.toJson());
    EXPECT_EQ(text, R"({"path":"/data/f\udcffle","name":"f\udcffle","kind":"package","volumeUUID":"UUID",)"
                    R"("fileID":18446744073709551615})");
    EXPECT_EQ(AgentSubject::fromJson(*Json::read(text)), full);

    const AgentSubject bare("/a", "a", Kind::file);
    EXPECT_EQ(*Json::write(bare.toJson()), R"({"path":"/a","name":"a","kind":"file"})");
    EXPECT_EQ(AgentSubject::fromJson(*Json::read(R"({"path":"/a","name":"a","kind":"file"})")), bare);
    // The stored path is taken as it is.
    EXPECT_EQ(AgentSubject::fromJson(*Json::read(R"({"path":"/a/","name":"a","kind":"file"})"))->path, "/a/");

    // These all parse as JSON, so the refusal comes from fromJson: a kind in the wrong case, no
    // kind, a negative file number, and an array in place of an object.
    for (const char* bad : {R"({"path":"/a","name":"a","kind":"File"})", R"({"path":"/a","name":"a"})",
                            R"({"path":"/a","name":"a","kind":"file","fileID":-1})", R"(["/a"])"})
        EXPECT_FALSE(AgentSubject::fromJson(*Json::read(bad)).has_value()) << bad;
}

TEST(ScanReference, JsonRequiresTheEventAndLiveFields)
{
    // The odd 250 milliseconds show that the time is not cut to whole seconds.
    const ScanReference r{Date(std::chrono::milliseconds(1'700'000'000'250)), 18446744073709551615ULL, true};
    EXPECT_EQ(ScanReference::fromJson(r.toJson()), r);
    const ScanReference never{std::nullopt, 7, false};
    EXPECT_EQ(*Json::write(never.toJson()), R"({"appliedEventID":7,"updatedLive":false})");
    EXPECT_FALSE(ScanReference::fromJson(*Json::read(R"({"updatedLive":true})")).has_value());
    EXPECT_FALSE(ScanReference::fromJson(*Json::read(R"({"appliedEventID":1})")).has_value());
    EXPECT_EQ(ScanReference::fromJson(*Json::read(R"({"scannedAt":null,"appliedEventID":1,"updatedLive":true})")),
              (ScanReference{std::nullopt, 1, true}));
}

TEST(AgentPaths, ResolveAcceptsOnlyAbsolutePathsInsideTheScan)
{
    const std::string home = "/home/ann";
    struct Row {
        std::string path;
        std::string root;
        std::optional<std::string> expected;
    };
    // Blanks around the text go first, then "~" becomes the home folder, then dots and doubled
    // slashes are folded, and only the result is compared with the root. So "/home/ann/a/../b"
    // passes as "/home/ann/b", while "/home/ann/../bob/x" becomes "/home/bob/x" and is refused.
    // The row with a zero byte gives its length, 13, since a C string would end at that byte.
    const std::vector<Row> rows = {
        {"  ~ \n", "/home", "/home/ann"},
        {"~", "/home/ann", "/home/ann"},
        {"~/Documents/", "/home/ann", "/home/ann/Documents"},
        {"\t~/My Files/report.pdf ", "/", "/home/ann/My Files/report.pdf"},
        {"~ann/Documents", "/", std::nullopt},  // "~user" is not expanded: it stays relative
        {"Documents", "/home/ann", std::nullopt},
        {"./Documents", "/home/ann", std::nullopt},
        {"", "/", std::nullopt},
        {" \n\t", "/", std::nullopt},
        {std::string("/home/ann/a\0b", 13), "/", std::nullopt},
        {"/home/ann/a/../b", "/home/ann", "/home/ann/b"},
        {"/home/ann/./a//b/", "/home/ann", "/home/ann/a/b"},
        {"/home/ann/", "/home/ann", "/home/ann"},
        {"/home/ann/x", "/home/ann/", "/home/ann/x"},
        {"/home/ann/../bob/x", "/home/ann", std::nullopt},  // ".." cannot leave the root
        {"/home/anna/x", "/home/ann", std::nullopt},        // whole components only
        {"/home", "/home/ann", std::nullopt},
        {"/anything/at/all", "/", "/anything/at/all"},
        {"/..", "/", "/"},
    };
    // The brackets make leading and trailing blanks visible when a row fails.
    for (const Row& row : rows)
        EXPECT_EQ(AgentPaths::resolve(row.path, row.root, home), row.expected) << "[" << row.path << "]";
}

}  // namespace
}  // namespace brackwyn
