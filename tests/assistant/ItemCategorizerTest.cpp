/*
 * Checks the short phrases ItemCategorizer uses for an item's place and type, by running tables of
 * paths through it. Each row goes through check, which calls locationDescription with the places
 * of one desktop layout and compares the phrase. One table uses the classic desktop layout and one
 * the Linux layout with renamed user folders. The remaining tests cover the two helpers behind the
 * phrases, the dominant kind of a folder's contents and the word for a file extension, and hold
 * the latter to the shared ItemKind table.
 */
#include "assistant/facts/ItemCategorizer.h"
#include "model/ItemKind.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace brackwyn {
namespace {

namespace ItemPlaces = platform::ItemPlaces;
using Kind = AgentSubject::Kind;

// The rows fill this by position, so the order of the members is part of each table. A row that
// needs a late member has to spell out those before it, as the protected rows do with two
// std::nullopt and an empty list before true.
struct Case {
    std::string path;
    Kind kind = Kind::folder;
    std::string expected;
    // Appears in parentheses in some phrases, such as "Cache (Notes)", and is ignored in others:
    // app settings stay "App settings" whoever owns them.
    std::optional<std::string> owner = std::nullopt;
    std::optional<std::vector<KindShare>> madeOf = std::nullopt;
    // Names of files that reveal what a folder is: package.json makes it a code project.
    std::vector<std::string> markers = {};
    bool isProtected = false;
    std::optional<std::string> name = std::nullopt;  // else the last component
};

std::vector<KindShare> share(std::string first, std::int64_t firstBytes, std::int64_t rest)
{
    // The first entry is the one under test and the second only fills up the total, so
    // share("videos", 70, 30) means 70 of 100 bytes, or 70 percent. The file counts are both 1 and
    // play no part in the expected results.
    return {KindShare{std::move(first), firstBytes, 1}, KindShare{"other files", rest, 1}};
}

void check(const std::vector<Case>& cases, const ItemPlaces::Places& places)
{
    for (const Case& c : cases) {
        // Takes what follows the last slash, so "/srv" gives "srv". Without a slash, npos + 1
        // wraps to 0 and the whole path is the name. A path that ends in a slash would give an
        // empty name.
        const std::string name = c.name.value_or(c.path.substr(c.path.rfind('/') + 1));
        // EXPECT lets the remaining rows run after a mismatch, and the path printed with it
        // identifies the row.
        EXPECT_EQ(ItemCategorizer::locationDescription(c.path, name, c.kind, c.owner, c.madeOf, c.markers,
                                                       c.isProtected, places),
                  c.expected)
            << c.path;
    }
}

// Many rows fit several rules, so the table fixes which one wins. A folder in Library/Caches with
// package.json is a code project, not a cache, even with an owner. A name ending in .app is an
// application wherever it lies, which is why com.example.app in the caches is one. An item inside
// nested bundles is named after the outer one, and a protected item under /System is called a
// system file before it is called protected.
TEST(ItemCategorizer, TheRowsAsFirstWritten)
{
    const auto places = ItemPlaces::places(ItemPlaces::Layout::classicDesktop, "/Users/ann", "", "");
    // The folder rows show how contents and place compete. Movies itself keeps its name even with
    // 90 percent videos. Its subfolder Trip becomes "Folder of videos" at 70 percent but falls
    // back to "Movies" at 55. Images at exactly 60 percent are enough in /srv/pics, while "other
    // files" at 65 percent says nothing and leaves plain "Folder".
    check(
        {
            {"/x/Foo.app", Kind::folder, "Application"},
            {"/x/Tool", Kind::app, "Application"},
            {"/System/Applications/Mail.app", Kind::app, "macOS app"},
            {"/Applications/Safari.app/Contents/Resources/x.icns", Kind::file, "Part of Safari.app"},
            {"/Applications/Outer.APP/Contents/Inner.app/x", Kind::file, "Part of Outer.APP"},
            {"/Users/ann/Library/Caches/proj", Kind::folder, "Code project", "Notes", std::nullopt, {"package.json"}},
            {"/Users/ann/proj/node_modules/left-pad/index.js", Kind::file, "Project dependencies (node_modules)"},
            {"/Users/ann/dist", Kind::file, "Build output"},
            {"/usr/local/bin/tool", Kind::file, "Developer tools (/usr/local)"},
            {"/usr/lib/x", Kind::file, "System data"},
            {"/private/var/folders/ab/x", Kind::folder, "Temporary system files"},
            {"/private/var/log/x", Kind::file, "System logs"},
            {"/var/log/x", Kind::file, "System logs"},
            {"/private/var/vm/sleepimage", Kind::file, "Swap and sleep image"},
            {"/opt/local", Kind::folder, "Homebrew and developer tools"},
            {"/Applications/Utilities", Kind::folder, "Application folder"},
            {"/System/Library/x", Kind::file, "macOS system file", std::nullopt, std::nullopt, {}, true},
            {"/Users/ann/secret", Kind::file, "Protected by macOS", std::nullopt, std::nullopt, {}, true},
            {"/Library/Application Support/Foo", Kind::folder, "Shared app data (Foo)", "Foo"},
            {"/Library/Preferences/x", Kind::file, "Shared app data", "Foo"},
            {"/Library/Caches/x", Kind::folder, "Shared cache"},
            {"/Users/ann/Library/Caches/com.example.Notes", Kind::folder, "Cache (Notes)", "Notes"},
            {"/Users/ann/Library/Caches/com.example.app", Kind::folder, "Application"},
            {"/Users/ann/Library/Preferences/x.plist", Kind::file, "App settings", "Editor"},
            {"/Users/ann/Library/Fonts", Kind::folder, "Library data"},
            {"/Users/ann/Library/Fonts", Kind::folder, "Library data (Editor)", "Editor"},
            {"/Users/ann/.Trash/x", Kind::file, "Trash"},
            {"/Users/ann/.npm", Kind::folder, "Hidden tool folder"},
            {"/Users/ann/.gradle", Kind::folder, "Gradle build cache"},
            {"/Users/ann/Applications/Tools", Kind::folder, "Application folder"},
            {"/Users/ann/Desktop/movie.MP4", Kind::file, "Video"},
            {"/Users/ann/x/archive.RAW", Kind::file, "Image"},
            {"/Users/ann/notes", Kind::symlink, "Shortcut (symbolic link)"},
            {"/Users/ann/Downloads/setup", Kind::file, "Download"},
            {"/Users/ann/x/setup", Kind::file, "File"},
            {"/Users/ann/x/data.xyz", Kind::file, "XYZ file"},
            {"/Users/ann/Movies", Kind::folder, "Movies", std::nullopt, share("videos", 90, 10)},
            {"/Users/ann/Movies/Trip", Kind::folder, "Folder of videos", std::nullopt, share("videos", 70, 30)},
            {"/Users/ann/Movies/Trip", Kind::folder, "Movies", std::nullopt, share("videos", 55, 45)},
            {"/Users/ann/Public/drop", Kind::folder, "Shared files"},
            {"/Users/ann", Kind::folder, "Your Home folder"},
            {"/Users/ann/Projects", Kind::folder, "Your folder"},
            {"/Volumes/Backup", Kind::folder, "External drive"},
            {"/srv", Kind::folder, "Folder"},
            {"/srv/x.bundle", Kind::package, "Package"},
            {"/srv/big", Kind::folder, "Folder"},
            {"/srv/big", Kind::folder, "Folder", std::nullopt, share("other files", 65, 35)},
            {"/srv/pics", Kind::folder, "Folder of images", std::nullopt, share("images", 60, 40)},
        },
        places);
}

TEST(ItemCategorizer, ThisSystemsRows)
{
    // Moves two user folders and points the public one at the home folder itself. The rows must
    // then follow this text and not the usual names: Filme is "Movies" and Fetched holds
    // downloads, while a folder called Videos is just "Your folder".
    const std::string dirs = "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                             "XDG_PUBLICSHARE_DIR=\"$HOME\"\n";
    const auto places =
        ItemPlaces::places(ItemPlaces::Layout::linuxDesktop, "/home/ann", dirs, "/home/ann/.local/share");
    // Narrow places must be matched before the wide ones around them: /run/media is an external
    // drive but /run/user is system data, and /usr/local holds developer tools while the rest of
    // /usr does not. A film on an external drive is still described by its type. The trash lies
    // inside the app data folder, yet it is called "Trash" and does not add the owner's name.
    check(
        {
            {"/home/ann/.cache/org.gnome.Maps", Kind::folder, "Cache (Maps)", "Maps"},
            {"/home/ann/.cache/thumbnails/x.png", Kind::file, "Cache"},
            {"/home/ann/.local/share/Trash/files/x", Kind::file, "Trash", "Trash"},
            {"/home/ann/.local/share/org.example.Editor", Kind::folder, "App data (Editor)", "Editor"},
            {"/home/ann/.local/state/wireplumber", Kind::folder, "App data"},
            {"/home/ann/.var/app/org.gnome.Maps/cache", Kind::folder, "App sandbox data (Maps)", "Maps"},
            {"/home/ann/.config/kwinrc", Kind::file, "App settings", "KWin"},
            {"/home/ann/.local/bin", Kind::folder, "Hidden tool folder"},
            {"/home/ann/.cargo", Kind::folder, "Hidden tool folder"},
            {"/tmp/x", Kind::file, "Temporary system files"},
            {"/var/tmp/x", Kind::file, "Temporary system files"},
            {"/var/log/syslog", Kind::file, "System logs"},
            {"/var/lib/x", Kind::file, "System data"},
            {"/usr/local/bin/tool", Kind::file, "Developer tools (/usr/local)"},
            {"/usr/share/icons", Kind::folder, "System data"},
            {"/proc/1", Kind::folder, "System data"},
            {"/run/media/ann/usb", Kind::folder, "External drive"},
            {"/run/user/1000", Kind::folder, "System data"},
            {"/media/usb", Kind::folder, "External drive"},
            {"/mnt/backup", Kind::folder, "External drive"},
            {"/media/usb/film.mkv", Kind::file, "Video"},
            {"/opt/zoom", Kind::folder, "Application folder"},
            {"/home/linuxbrew/.linuxbrew/bin", Kind::folder, "Homebrew and developer tools"},
            {"/home/ann/secret", Kind::file, "Protected by the system", std::nullopt, std::nullopt, {}, true},
            {"/home/ann/Filme", Kind::folder, "Movies"},
            {"/home/ann/Filme/Trip", Kind::folder, "Folder of videos", std::nullopt, share("videos", 70, 30)},
            {"/home/ann/Fetched/setup", Kind::file, "Download"},
            {"/home/ann/Fetched/Unpacked", Kind::folder, "Downloads"},
            // Public was switched off: the home folder is no named folder.
            {"/home/ann/Public/x", Kind::folder, "Your folder"},
            {"/home/ann/Videos", Kind::folder, "Your folder"},
            {"/home/ann/Applications/Tool", Kind::folder, "Application folder"},
            {"/home/ann", Kind::folder, "Your Home folder"},
        },
        places);
}

TEST(ItemCategorizer, DominantKindLooksAtTheFirstEntryOnly)
{
    using ItemCategorizer::dominantKind;
    // No list and an empty list both give no kind, so callers need not tell them apart.
    EXPECT_EQ(dominantKind(std::nullopt), std::nullopt);
    EXPECT_EQ(dominantKind(std::vector<KindShare>{}), std::nullopt);
    // The limit is 60 percent of all bytes and includes 60 itself; 59 of 100 is not enough. The
    // kind comes back in lower case, ready to be put into "Folder of videos".
    EXPECT_EQ(dominantKind(share("Videos", 60, 40)), "videos");
    EXPECT_EQ(dominantKind(share("videos", 59, 41)), std::nullopt);
    // The collective entry never counts as a kind, not even with all of the bytes.
    EXPECT_EQ(dominantKind(share("other files", 100, 0)), std::nullopt);
    // With a total of 0 bytes there is no share to compare, so the answer is no kind.
    EXPECT_EQ(dominantKind(std::vector<KindShare>{{"images", 0, 0}}), std::nullopt);
}

// Whatever finer words the assistant uses, they never name another kind
// than the one kind table gives the extension (and so the list, the
// inspector, Quick Look and search).
TEST(ItemCategorizer, TypesAgreeWithTheOneKindTable)
{
    // Lists the words allowed for each kind. Archives and developer files may be worded more
    // finely, but a word from another row is a contradiction. A kind added to the table needs a
    // row here, because at throws for a code it does not find.
    const std::map<std::uint8_t, std::set<std::string_view>> words{
        {ItemKind::image.rawValue, {"Image"}},
        {ItemKind::video.rawValue, {"Video"}},
        {ItemKind::audio.rawValue, {"Audio"}},
        {ItemKind::doc.rawValue, {"Document"}},
        {ItemKind::archive.rawValue, {"Archive", "Installer or disk image", "Virtual disk"}},
        {ItemKind::dev.rawValue, {"Code file", "Developer file"}},
    };
    for (const ItemKind::Entry& entry : ItemKind::table()) {
        const auto description = ItemCategorizer::typeDescription(entry.extension);
        // Must be ASSERT, since the next line dereferences the description. Each extension in the
        // shared table therefore needs a word.
        ASSERT_TRUE(description) << entry.extension;
        EXPECT_TRUE(words.at(entry.code).contains(*description)) << entry.extension << ": " << *description;
    }
    // These extensions have no kind of their own in the shared table, so the loop above does not
    // cover them.
    for (const std::string_view extension : {"log", "sqlite", "apk"})
        EXPECT_EQ(ItemKind::fromExtension(extension), ItemKind::other) << extension;
}

TEST(ItemCategorizer, TheTypeTable)
{
    EXPECT_EQ(ItemCategorizer::typeDescription("mp4"), "Video");
    // The one kind table's kind, in the same words for every extension of
    // it: a raw photo is an image, never a virtual disk.
    EXPECT_EQ(ItemCategorizer::typeDescription("raw"), "Image");
    // Two raw photo extensions must get the same word, while the disk formats below, which are all
    // archives to the shared table, are split into virtual disks and disk images.
    EXPECT_EQ(ItemCategorizer::typeDescription("arw"), "Image");
    EXPECT_EQ(ItemCategorizer::typeDescription("qcow2"), "Virtual disk");
    EXPECT_EQ(ItemCategorizer::typeDescription("iso"), "Installer or disk image");
    // The assistant may have a word for an extension even where it expresses none of the shared
    // kinds listed in the test above.
    EXPECT_EQ(ItemCategorizer::typeDescription("sqlite3"), "Database file");
    EXPECT_EQ(ItemCategorizer::typeDescription("MP4"), std::nullopt);  // the caller lower-cases
    // No extension gives no word, which leaves the choice to the caller: a plain file named setup
    // ends up as "File" in the first table.
    EXPECT_EQ(ItemCategorizer::typeDescription(""), std::nullopt);
}

}  // namespace
}  // namespace brackwyn
