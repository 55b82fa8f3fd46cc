/*
 * Pins how file names become kinds, and how kinds become titles, colours, search kinds and storage
 * categories. A name can take two roads: ItemKind::fromName gives the scan tree's byte, which
 * fileKindFromItemKind turns into a FileKind, while classifyFileKind goes from the name to an
 * optional FileKind. The tests run both roads over written-out names and over the whole extension
 * table, and state where they may disagree, which is for dot-files and audio. The remaining tests
 * fix the packed extension key, the raw values and the order of the lists.
 */
#include "model/FileKind.h"
#include "model/ItemKind.h"
#include "model/SearchKind.h"
#include "model/StorageCategory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// One name with the answer expected from each road. They are kept apart because a name such as
// ".mp4" has an item kind but no file kind.
struct NameRow {
    std::string name;
    ItemKind item;                    // the scan tree's byte
    // Empty means that no kind was recognised, which classifyFileKind reports as an empty optional
    // and not as FileKind::other.
    std::optional<FileKind> byName;   // classifyFileKind
};

}  // namespace

// Every extension of both lists, in several letter cases, plus the places
// where the scan tree's rule and the platform's extension rule part ways.
TEST(Kinds, NameTable)
{
    // Matching takes the whole extension after the last dot: "a.mp4x" is not a video although it
    // begins like one, and ".notes.md" is found through "md" by both roads. When an extension is
    // added to the table, a row here shows its expected kind independently of the table itself.
    const std::vector<NameRow> rows = {
        {"a.mp4", ItemKind::video, FileKind::video}, {"a.mov", ItemKind::video, FileKind::video},
        {"a.m4v", ItemKind::video, FileKind::video}, {"a.avi", ItemKind::video, FileKind::video},
        {"a.mkv", ItemKind::video, FileKind::video}, {"a.webm", ItemKind::video, FileKind::video},
        {"a.fcpbundle", ItemKind::video, FileKind::video}, {"project.FCPBundle", ItemKind::video, FileKind::video},
        {"a.png", ItemKind::image, FileKind::image}, {"a.jpg", ItemKind::image, FileKind::image},
        {"a.jpeg", ItemKind::image, FileKind::image}, {"a.heic", ItemKind::image, FileKind::image},
        {"a.gif", ItemKind::image, FileKind::image}, {"a.tiff", ItemKind::image, FileKind::image},
        {"a.psd", ItemKind::image, FileKind::image}, {"a.raw", ItemKind::image, FileKind::image},
        {"a.webp", ItemKind::image, FileKind::image}, {"Photo.JPG", ItemKind::image, FileKind::image},
        {"a.pdf", ItemKind::doc, FileKind::doc}, {"a.doc", ItemKind::doc, FileKind::doc},
        {"a.docx", ItemKind::doc, FileKind::doc}, {"a.pages", ItemKind::doc, FileKind::doc},
        {"a.txt", ItemKind::doc, FileKind::doc}, {"a.md", ItemKind::doc, FileKind::doc},
        {"a.key", ItemKind::doc, FileKind::doc}, {"a.numbers", ItemKind::doc, FileKind::doc},
        {"a.xlsx", ItemKind::doc, FileKind::doc}, {"a.rtf", ItemKind::doc, FileKind::doc},
        {"a.swift", ItemKind::dev, FileKind::dev}, {"a.js", ItemKind::dev, FileKind::dev},
        {"a.ts", ItemKind::dev, FileKind::dev}, {"a.o", ItemKind::dev, FileKind::dev},
        {"a.a", ItemKind::dev, FileKind::dev}, {"a.jar", ItemKind::dev, FileKind::dev},
        {"a.class", ItemKind::dev, FileKind::dev}, {"a.py", ItemKind::dev, FileKind::dev},
        {"a.gguf", ItemKind::dev, FileKind::dev}, {"a.safetensors", ItemKind::dev, FileKind::dev},
        {"model.SafeTensors", ItemKind::dev, FileKind::dev},
        {"a.dmg", ItemKind::archive, FileKind::archive}, {"a.zip", ItemKind::archive, FileKind::archive},
        {"a.pkg", ItemKind::archive, FileKind::archive}, {"a.tar", ItemKind::archive, FileKind::archive},
        {"a.gz", ItemKind::archive, FileKind::archive}, {"a.xz", ItemKind::archive, FileKind::archive},
        {"a.7z", ItemKind::archive, FileKind::archive}, {"a.rar", ItemKind::archive, FileKind::archive},
        {"a.bin", ItemKind::archive, FileKind::archive}, {"a.img", ItemKind::archive, FileKind::archive},
        {"a.qcow2", ItemKind::archive, FileKind::archive}, {"a.iso", ItemKind::archive, FileKind::archive},
        {"clip.MoV", ItemKind::video, FileKind::video}, {"clip.MOV", ItemKind::video, FileKind::video},
        // Camera RAW photos are photos; this system's documents and
        // installers have their kinds.
        {"DSC_0001.ARW", ItemKind::image, FileKind::image}, {"IMG_1.CR2", ItemKind::image, FileKind::image},
        {"DSC_2.nef", ItemKind::image, FileKind::image}, {"shot.dng", ItemKind::image, FileKind::image},
        {"x.cr3", ItemKind::image, FileKind::image}, {"x.RAF", ItemKind::image, FileKind::image},
        {"x.orf", ItemKind::image, FileKind::image}, {"x.rw2", ItemKind::image, FileKind::image},
        {"letter.odt", ItemKind::doc, FileKind::doc}, {"tool.deb", ItemKind::archive, FileKind::archive},
        {"Krita.AppImage", ItemKind::archive, FileKind::archive}, {"x.rpm", ItemKind::archive, FileKind::archive},
        {"backup.tar.gz", ItemKind::archive, FileKind::archive},
        // No file kind: no dot, empty extension, unknown long extension;
        // audio, which has a kind of its own in the table but none on the
        // storage card.
        {"Makefile", ItemKind::other, std::nullopt}, {"notes.", ItemKind::other, std::nullopt},
        {"song.mp3", ItemKind::audio, std::nullopt}, {"a.mp4x", ItemKind::other, std::nullopt},
        {"a.safetensorsx", ItemKind::other, std::nullopt}, {"", ItemKind::other, std::nullopt},
        {"a.", ItemKind::other, std::nullopt},
        // Dot-files: the scan tree looks up what follows the leading dot; the
        // platform's extension rule sees no extension at all.
        {".hidden", ItemKind::other, std::nullopt}, {".mp4", ItemKind::video, std::nullopt},
        {".zip", ItemKind::archive, std::nullopt}, {".config.toml", ItemKind::other, std::nullopt},
        {".notes.md", ItemKind::doc, FileKind::doc},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ItemKind::fromName(row.name), row.item);
        EXPECT_EQ(classifyFileKind(row.name), row.byName);
        // The roads are compared only where the second gives a kind. For ".mp4" the byte still
        // converts to FileKind::video while classifyFileKind returns nothing, so an unconditional
        // comparison would fail.
        if (row.byName) {
            EXPECT_EQ(fileKindFromItemKind(row.item), *row.byName);
        }
    }
}

// One table serves the scan's byte, the storage card's kind, the search's
// kind and the word every view shows: each extension once, found in any
// letter case, and the same kind by every road.
TEST(Kinds, OneTableForEveryRoad)
{
    // The set holds views, not copies, so the table's text has to stay in place for the whole
    // loop.
    std::set<std::string_view> seen;
    for (const ItemKind::Entry& entry : ItemKind::table()) {
        SCOPED_TRACE(std::string(entry.extension));
        // insert() reports false in its second member when the extension was already there, which
        // is how a duplicate is caught.
        EXPECT_TRUE(seen.insert(entry.extension).second) << "listed twice";
        const ItemKind code(entry.code);
        // An entry that maps to other would make the checks below meaningless, so the assertion
        // ends the test instead of carrying on.
        ASSERT_NE(code, ItemKind::other);
        EXPECT_EQ(ItemKind::fromExtension(entry.extension), code);
        std::string upper(entry.extension);
        // The cast to unsigned char is required because std::toupper has undefined behaviour for
        // negative values other than EOF, and plain char may be signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(ItemKind::fromName("Name." + upper), code);
        const std::string name = "name." + std::string(entry.extension);
        // Audio is the kind the storage card doesn't have: there is no file kind to compare with,
        // yet the title and the search kind must still be found.
        if (code == ItemKind::audio) {
            EXPECT_EQ(classifyFileKind(name), std::nullopt);
            EXPECT_EQ(kindTitleForName(name), std::optional<std::string_view>("Audio"));
            EXPECT_EQ(searchKindForFile(code), SearchKind::audio);
        } else {
            // An optional equals a plain value only when it holds one, so this also checks that
            // the name was recognised.
            EXPECT_EQ(classifyFileKind(name), fileKindFromItemKind(code));
            EXPECT_EQ(kindTitleForName(name), title(fileKindFromItemKind(code)));
        }
        // A listed extension must reach a search kind of its own; a new item kind without a
        // mapping to one would be caught here.
        EXPECT_NE(searchKindForFile(code), SearchKind::other);
        // Images, videos, documents and audio count as personal content, while dev files and
        // archives do not. Both directions are checked, since the two sides are compared as
        // booleans.
        EXPECT_EQ(isPersonalContentKind(code), code == ItemKind::image || code == ItemKind::video ||
                                                   code == ItemKind::doc || code == ItemKind::audio);
    }
    // The loop never sees other, so its search kind and the missing title of an unrecognised name
    // are checked separately.
    EXPECT_EQ(searchKindForFile(ItemKind::other), SearchKind::other);
    EXPECT_EQ(kindTitleForName("Makefile"), std::nullopt);
}

TEST(ItemKind, PackedKeyIsLowerCasedLittleEndianBytes)
{
    // The first character goes into the lowest byte: 'm' is 0x6d, 'p' is 0x70 and '4' is 0x34,
    // which together read 0x34706d.
    EXPECT_EQ(ItemKind::packedKey("mp4"), std::optional<std::uint64_t>(0x34706dULL));
    EXPECT_EQ(ItemKind::packedKey("MP4"), ItemKind::packedKey("mp4"));
    // Eight characters fill the 64-bit key completely, with 'a' (0x61) lowest and 'h' (0x68)
    // highest.
    EXPECT_EQ(ItemKind::packedKey("abcdefgh"), std::optional<std::uint64_t>(0x6867666564636261ULL));
    // Empty text has no key, and nine bytes don't fit into one; both give an empty optional, so a
    // longer extension is never cut down to a key that could match something else.
    EXPECT_FALSE(ItemKind::packedKey(""));
    EXPECT_FALSE(ItemKind::packedKey("abcdefghi"));
    // Bytes outside ASCII are kept as they are.
    EXPECT_EQ(ItemKind::packedKey("\xc3\x89"), std::optional<std::uint64_t>(0x89c3ULL));
}

TEST(ItemKind, NonAsciiExtensions)
{
    // Eight characters, sixteen bytes: no key and too short for the long
    // table, so `other` without consulting either table.
    EXPECT_EQ(ItemKind::fromExtension("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
              ItemKind::other);
    // Invalid UTF-8 never matches and never fails.
    EXPECT_EQ(ItemKind::fromName("x.\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6"), ItemKind::other);
    // The stray byte is not skipped, or this would be read as "mp4". The escape ends before 'p',
    // which is no hexadecimal digit.
    EXPECT_EQ(ItemKind::fromName("x.m\xffp4"), ItemKind::other);
}

TEST(ItemKind, RawValuesAndFileKinds)
{
    // A code without a named kind keeps its number when wrapped; it is neither rejected nor
    // changed to other.
    EXPECT_EQ(ItemKind(200).rawValue, 200);
    // The conversion accepts any byte: 1 to 5 lead to a specific file kind, while 0, 6 and 255 end
    // at other. The codes are written as numbers so that renumbering the item kinds fails here.
    const std::vector<std::pair<int, FileKind>> rows = {
        {0, FileKind::other}, {1, FileKind::image}, {2, FileKind::video}, {3, FileKind::dev},
        {4, FileKind::doc},   {5, FileKind::archive}, {6, FileKind::other}, {255, FileKind::other}};
    // The code stays an int in the row so that a failure prints it as a number; a std::uint8_t
    // would normally be streamed as a character.
    for (const auto& [code, kind] : rows)
        EXPECT_EQ(fileKindFromItemKind(ItemKind(static_cast<std::uint8_t>(code))), kind) << code;
}

TEST(FileKind, RawValuesTitlesAndColors)
{
    // The rows follow the order of allFileKinds, because the loop compares the two by position.
    const std::vector<std::tuple<FileKind, std::string, std::string>> rows = {
        {FileKind::image, "image", "Image"}, {FileKind::video, "video", "Video"}, {FileKind::dev, "dev", "Dev"},
        {FileKind::doc, "doc", "Doc"}, {FileKind::archive, "archive", "Archive"}, {FileKind::other, "other", "Other"}};
    // This has to be an assertion that stops the test: the loop indexes allFileKinds by the number
    // of rows and would read past its end if it were shorter.
    ASSERT_EQ(allFileKinds.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& [kind, raw, text] = rows[i];
        EXPECT_EQ(allFileKinds[i], kind);
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(fileKindFromRaw(raw), kind);
        EXPECT_EQ(title(kind), text);
        EXPECT_EQ(color(kind).alpha, 1.0);
    }
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ(color(FileKind::video), (Rgba{0.302, 0.478, 0.941, 1}));
    // Raw values match exactly, so the title "Image" and the plural are refused, as is empty text,
    // without falling back to other.
    EXPECT_FALSE(fileKindFromRaw("Image"));
    EXPECT_FALSE(fileKindFromRaw("images"));
    EXPECT_FALSE(fileKindFromRaw(""));
}

// The Kelvin sign takes three bytes in UTF-8 but lower-cases to the one-byte "k", so lower-casing
// only ASCII letters would miss the document extension. The literal is split before "ey" because
// 'e' is a hexadecimal digit and would otherwise be read as part of the escape.
TEST(FileKind, FullUnicodeLowerCasing)
{
    // KELVIN SIGN lower-cases to "k": the platform's lower-casing sees "key".
    EXPECT_EQ(classifyFileKind("slides.\xe2\x84\xaa" "ey"), FileKind::doc);
    // Accented letters are not reduced to plain ones; the extension simply finds no entry.
    EXPECT_EQ(classifyFileKind("x.\xc3\xa9t\xc3\xa9"), std::nullopt);
}

TEST(StorageCategory, TablesAndMappings)
{
    // Everything expected of one category; symbol is the name systemImage returns.
    struct Row {
        StorageCategory category;
        std::string raw, title, symbol;
        NamedColor color;
    };
    // The order matters here as well: each row is compared with the category at the same position
    // in allStorageCategories.
    const std::vector<Row> rows = {
        {StorageCategory::developer, "developer", "Developer / Code", "hammer", NamedColor::indigo},
        {StorageCategory::system, "system", "System & OS", "gearshape.2", NamedColor::gray},
        {StorageCategory::media, "media", "Media / Video", "film", NamedColor::orange},
        {StorageCategory::apps, "apps", "Applications", "app.badge", NamedColor::teal},
        {StorageCategory::documents, "documents", "Documents", "doc.text", NamedColor::yellow},
        {StorageCategory::other, "other", "Other", "archivebox", NamedColor::purple},
    };
    // Stops the test before the loop can index past the end of a shorter list.
    ASSERT_EQ(allStorageCategories.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allStorageCategories[i], row.category);
        EXPECT_EQ(rawValue(row.category), row.raw);
        EXPECT_EQ(storageCategoryFromRaw(row.raw), row.category);
        EXPECT_EQ(title(row.category), row.title);
        EXPECT_EQ(systemImage(row.category), row.symbol);
        EXPECT_EQ(namedColor(row.category), row.color);
        // The category's own colour must be the one its named colour resolves to, so the two ways
        // of asking can't drift apart.
        EXPECT_EQ(color(row.category), rgba(row.color));
    }
    // Neither a near miss nor the displayed title is accepted in place of the raw value
    // "documents".
    EXPECT_FALSE(storageCategoryFromRaw("document"));
    EXPECT_FALSE(storageCategoryFromRaw("Documents"));

    // Several kinds may share a category: images and videos both go to media, and archives join
    // other. No file kind leads to the system or apps categories.
    const std::vector<std::pair<FileKind, StorageCategory>> kinds = {
        {FileKind::image, StorageCategory::media}, {FileKind::video, StorageCategory::media},
        {FileKind::dev, StorageCategory::developer}, {FileKind::doc, StorageCategory::documents},
        {FileKind::archive, StorageCategory::other}, {FileKind::other, StorageCategory::other}};
    for (const auto& [kind, category] : kinds) EXPECT_EQ(storageCategoryFor(kind), category) << rawValue(kind);
}
