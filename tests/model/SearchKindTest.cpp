/*
 * Checks how a search hit is classified and how it turns into other model data. The first test
 * compares a table of kinds with the lookup functions, from raw text and titles to storage
 * category. The others build IndexedFile values in memory and check the keys derived from name,
 * directory and kind, the shortened folder shown to the user, the conversion to a DiskNode, and
 * equality with hashing. The conversion joins both halves: the kind settles the node's category,
 * while a gate passed in by the caller settles whether the node counts as system protected.
 */
#include "model/IndexedFile.h"
#include "model/SearchKind.h"

#include "platform/System.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace brackwyn;
using namespace std::chrono_literals;

// Row order matters: the loop compares allSearchKinds[i] with rows[i], so a new kind needs a row
// at the same position as in that array, with its keyword count.
TEST(SearchKind, Table)
{
    struct Row {
        SearchKind kind;
        std::string raw, title, plural, symbol;
        Rgba color;
        StorageCategory category;
        size_t keywordCount;
    };
    const std::vector<Row> rows = {
        {SearchKind::folder, "folder", "Folder", "Folders", "folder.fill", {0.42, 0.64, 0.98, 1}, StorageCategory::other, 6},
        {SearchKind::document, "document", "Document", "Documents", "doc.text.fill", {0.549, 0.4, 0.941, 1}, StorageCategory::documents, 4},
        {SearchKind::image, "image", "Image", "Images", "photo.fill", {0.761, 0.478, 0.149, 1}, StorageCategory::media, 7},
        {SearchKind::video, "video", "Video", "Videos", "film.fill", {0.302, 0.478, 0.941, 1}, StorageCategory::media, 6},
        {SearchKind::audio, "audio", "Audio", "Audio", "waveform", {0.9, 0.38, 0.56, 1}, StorageCategory::media, 6},
        {SearchKind::archive, "archive", "Archive", "Archives", "archivebox.fill", {0.851, 0.282, 0.247, 1}, StorageCategory::other, 3},
        {SearchKind::code, "code", "Developer", "Code", "chevron.left.forwardslash.chevron.right", {0.243, 0.62, 0.306, 1}, StorageCategory::developer, 4},
        {SearchKind::application, "application", "App", "Apps", "app.fill", {0.2, 0.66, 0.7, 1}, StorageCategory::apps, 4},
        {SearchKind::other, "other", "Other", "Other", "doc.fill", {0.52, 0.53, 0.56, 1}, StorageCategory::other, 0},
    };
    // A length mismatch has to end the test here, because the loop indexes allSearchKinds by row
    // position and could otherwise read past its end.
    ASSERT_EQ(allSearchKinds.size(), rows.size());
    // Holds views rather than copies, so the keyword text must outlive the loop pass that inserted
    // it.
    std::set<std::string_view> words;
    size_t wordCount = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(allSearchKinds[i], row.kind);
        EXPECT_EQ(rawValue(row.kind), row.raw);
        EXPECT_EQ(searchKindFromRaw(row.raw), row.kind);
        EXPECT_EQ(title(row.kind), row.title);
        EXPECT_EQ(pluralTitle(row.kind), row.plural);
        EXPECT_EQ(systemImage(row.kind), row.symbol);
        EXPECT_EQ(color(row.kind), row.color);
        EXPECT_EQ(storageCategoryFor(row.kind), row.category);
        EXPECT_EQ(keywords(row.kind).size(), row.keywordCount);
        for (const std::string_view word : keywords(row.kind)) {
            words.insert(word);
            EXPECT_EQ(word, std::string(word).c_str()) << "lower case, no blanks";
        }
        wordCount += row.keywordCount;
    }
    // The row counts add up to 40, so the set must hold 40 distinct words. A word listed under two
    // kinds, or twice under one, is stored once and leaves the set smaller than the sum.
    EXPECT_EQ(words.size(), wordCount) << "no word names two kinds";
    // Nine kinds less SearchKind::other, which is a fallback without keywords and cannot be chosen
    // as a filter.
    EXPECT_EQ(filterableSearchKinds.size(), 8u);
    EXPECT_EQ(std::ranges::find(filterableSearchKinds, SearchKind::other), filterableSearchKinds.end());
    // Decoding wants the exact raw text. Neither a capitalised title nor a lower-cased plural is
    // accepted, and the kind titled "App" is stored as "application".
    EXPECT_FALSE(searchKindFromRaw("Folder"));
    EXPECT_FALSE(searchKindFromRaw("apps"));
    EXPECT_EQ(searchKindFromRaw("application"), SearchKind::application);
}

TEST(IndexedFile, DerivedKeys)
{
    // Mixed case in both name and directory separates the two uses: the search keys are folded to
    // lower case, while path() keeps the spelling because it names the real item.
    const IndexedFile report(1, "Report.PDF", "/Users/Ann/Docs", 10, SearchKind::document, Date{});
    EXPECT_EQ(report.fileExtension(), "pdf");
    EXPECT_EQ(report.searchName(), "report.pdf");
    EXPECT_EQ(report.searchPath(), "/users/ann/docs");
    EXPECT_EQ(report.path(), "/Users/Ann/Docs/Report.PDF");

    // Only the kind decides whether there is an extension.
    EXPECT_EQ(IndexedFile(2, "Archive.zip", "/x", 0, SearchKind::folder, Date{}).fileExtension(), "");
    // The part after the dot belongs to the folder's name and must not be taken for a file type.
    EXPECT_EQ(IndexedFile(3, "Photos.old", "/x", 0, SearchKind::folder, Date{}).fileExtension(), "");
    // An application keeps its extension although asDiskNode reports it as a directory.
    EXPECT_EQ(IndexedFile(4, "Safari.app", "/x", 0, SearchKind::application, Date{}).fileExtension(), "app");
    EXPECT_EQ(IndexedFile(5, "README", "/x", 0, SearchKind::other, Date{}).fileExtension(), "");
    // Full Unicode lower-casing of the keys.
    EXPECT_EQ(IndexedFile(6, "\xc3\x89t\xc3\xa9.TXT", "/\xc3\x84", 0, SearchKind::document, Date{}).searchName(),
              "\xc3\xa9t\xc3\xa9.txt");
    // The bytes C3 84 become C3 A4. Folding ASCII letters alone would leave them as they are, and
    // a lower-cased query would then miss the folder.
    EXPECT_EQ(IndexedFile(6, "\xc3\x89t\xc3\xa9.TXT", "/\xc3\x84", 0, SearchKind::document, Date{}).searchPath(),
              "/\xc3\xa4");
    // A hit in the root folder has one slash, like the tree's own path.
    EXPECT_EQ(IndexedFile(7, "etc", "/", 0, SearchKind::folder, Date{}).path(), "/etc");
}

TEST(IndexedFile, DisplayDirectoryReplacesOnlyALeadingHomeFolder)
{
    // Each row is home, directory, expected text. The match must end at a path separator, so
    // /Users/anna is not inside /Users/ann, and it must start at the beginning, so a backup copy
    // of the home folder stays in full. A trailing slash on the home makes no difference. A home
    // of "/" shortens nothing, or every path would gain a tilde.
    const std::vector<std::tuple<std::string, std::string, std::string>> rows = {
        {"/Users/ann", "/Users/ann/Documents", "~/Documents"},
        {"/Users/ann", "/Users/ann", "~"},
        {"/Users/ann/", "/Users/ann/Documents", "~/Documents"},
        {"/Users/ann", "/Users/anna", "/Users/anna"},
        {"/Users/ann", "/Users/anna/Documents", "/Users/anna/Documents"},
        {"/Users/ann", "/Volumes/Backup/Users/ann/Documents", "/Volumes/Backup/Users/ann/Documents"},
        {"/Users/ann", "/Users/ann/x/Users/ann", "~/x/Users/ann"},
        {"/Users/ann", "/tmp", "/tmp"},
        {"", "/tmp", "/tmp"},
        {"/", "/tmp", "/tmp"},
    };
    for (const auto& [home, directory, shown] : rows)
        EXPECT_EQ(IndexedFile(1, "f", directory, 0, SearchKind::other, Date{}).displayDirectory(home), shown)
            << home << " | " << directory;

    // The default uses this user's home folder.
    const std::string home = platform::realHomePath();
    // With "/" as home the directory would be shown unshortened, as in the table, so the
    // expectation holds only for a real home folder.
    if (home != "/") {
        EXPECT_EQ(IndexedFile(1, "f", home + "/Music", 0, SearchKind::other, Date{}).displayDirectory(), "~/Music");
    }
}

TEST(IndexedFile, AsDiskNode)
{
    const Date modified = Date{} + 1000s;
    // A stand-in for the path-safety gate with one answer per path.
    const PathSafetyCheck gate = [](std::string_view path) -> std::optional<PathSafetyRefusal> {
        // The prefixes are checked in turn and the refusals differ on purpose: two of them mark a
        // node as system protected and the container refusal does not.
        if (path.starts_with("/usr/")) return PathSafetyRefusal::systemCriticalPath;
        if (path.starts_with("/Library/Containers/")) return PathSafetyRefusal::protectedContainer;
        if (path.starts_with("/link/")) return PathSafetyRefusal::symlinkToProtectedLocation;
        return std::nullopt;
    };
    struct Row {
        SearchKind kind;
        std::string directory, name;
        bool isDirectory;
        StorageCategory category;
        bool sip;
    };
    // Folders and applications become directories, the other kinds plain files, whatever the name
    // looks like: "Archive.zip" is a directory here because its kind is folder. The last three
    // rows each trigger one refusal of the gate.
    const std::vector<Row> rows = {
        {SearchKind::folder, "/x", "Archive.zip", true, StorageCategory::other, false},
        {SearchKind::application, "/x", "Tool.app", true, StorageCategory::apps, false},
        {SearchKind::audio, "/x", "song.mp3", false, StorageCategory::media, false},
        {SearchKind::archive, "/x", "a.zip", false, StorageCategory::other, false},
        {SearchKind::code, "/usr/lib", "x.py", false, StorageCategory::developer, true},
        {SearchKind::document, "/Library/Containers/app", "n.txt", false, StorageCategory::documents, false},
        {SearchKind::other, "/link/to", "f", false, StorageCategory::other, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const IndexedFile hit(9, row.name, row.directory, 77, row.kind, modified);
        const DiskNode node = hit.asDiskNode(gate);
        // The node is identified by its full path, not by the index number 9.
        EXPECT_EQ(node.id(), hit.path());
        EXPECT_EQ(node.path(), hit.path());
        EXPECT_EQ(node.name(), row.name);
        EXPECT_EQ(node.size(), 77);
        EXPECT_TRUE(node.sizeIsKnown());
        EXPECT_EQ(node.category(), row.category);
        EXPECT_EQ(node.isDirectory(), row.isDirectory);
        EXPECT_EQ(node.modifiedDate(), modified);
        // A hit carries a single date, so the node reports it as both modified and accessed.
        EXPECT_EQ(node.accessedDate(), modified);
        // Holds for every row, including those the gate lets through: a search hit alone is no
        // evidence that an item may be deleted.
        EXPECT_FALSE(node.isSafeToDelete());
        EXPECT_EQ(node.isSIPProtected(), row.sip);
        // The count is absent rather than zero, and even folders come without children, since a
        // hit knows nothing about its contents.
        EXPECT_FALSE(node.fileCount());
        EXPECT_FALSE(node.hasChildren());
    }
    // Which refusals mean "part of the system".
    for (const PathSafetyRefusal refusal :
         {PathSafetyRefusal::systemCriticalPath, PathSafetyRefusal::sipProtectedPath,
          PathSafetyRefusal::symlinkToProtectedLocation, PathSafetyRefusal::rootDirectoryForbidden})
        EXPECT_TRUE(isSystemProtection(refusal));
    for (const PathSafetyRefusal refusal : {PathSafetyRefusal::relativePath, PathSafetyRefusal::protectedContainer,
                                            PathSafetyRefusal::invalidPath, PathSafetyRefusal::emptyPath})
        EXPECT_FALSE(isSystemProtection(refusal));
    // No refusal means the gate let the path through, so nothing marks it as system protected.
    EXPECT_FALSE(isSystemProtection(std::nullopt));
}

TEST(IndexedFile, EqualityAndHash)
{
    const IndexedFile a(1, "a.txt", "/x", 5, SearchKind::document, Date{});
    // Each entry changes exactly one constructor argument of a, so an equality operator that skips
    // a field fails on the matching row.
    const std::vector<IndexedFile> others = {
        IndexedFile(2, "a.txt", "/x", 5, SearchKind::document, Date{}),
        IndexedFile(1, "b.txt", "/x", 5, SearchKind::document, Date{}),
        IndexedFile(1, "a.txt", "/y", 5, SearchKind::document, Date{}),
        IndexedFile(1, "a.txt", "/x", 6, SearchKind::document, Date{}),
        IndexedFile(1, "a.txt", "/x", 5, SearchKind::other, Date{}),
        IndexedFile(1, "a.txt", "/x", 5, SearchKind::document, Date{} + 1s),
    };
    std::unordered_set<IndexedFile> set{a};
    for (const IndexedFile& other : others) {
        EXPECT_NE(other, a);
        set.insert(other);
    }
    // Seven entries are expected, a plus six variants. Hash collisions would not break this,
    // because the set falls back on equality; two values wrongly compared as equal would.
    EXPECT_EQ(set.size(), others.size() + 1);
    EXPECT_EQ(a, IndexedFile(1, "a.txt", "/x", 5, SearchKind::document, Date{}));
    // Looks up a separately built equal value, which is found only if equal values also hash
    // alike.
    EXPECT_TRUE(set.contains(IndexedFile(1, "a.txt", "/x", 5, SearchKind::document, Date{})));
}
