/*
 * Checks how ItemFacts is written to JSON and read back, how two sheets compare, and the small
 * text and folder helpers beside them. The JSON tests take a newly built sheet or the filled one
 * from fullFacts(), encode it, decode it and compare the result with the original through
 * operator==. They therefore lean on the equality test: a field that operator== skipped could be
 * lost on the way without any of them failing. The helpers are checked with tables of inputs, and
 * each failure prints its row's input because the loop goes on to the next row.
 */
#include "assistant/facts/ItemFacts.h"

#include "AssistantTestSupport.h"
#include "platform/PersonalFolders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

namespace Json = platform::Json;
using testing::at;
using testing::fullFacts;

// The value must be a JSON object, as object() is dereferenced unchecked. Collecting into a set
// drops order and repeats, so a comparison asks only which keys exist.
std::set<std::string> keysOf(const Json::Value& v)
{
    std::set<std::string> keys;
    for (const Json::Member& m : v.object()->members()) keys.insert(m.key);
    return keys;
}

// Runs both stages, text to value and value to facts. A parse error is handed on as the decode
// error, so the caller has one result to check and one message to print.
Json::Decoded<ItemFacts> decodeText(const std::string& text)
{
    auto value = Json::read(text);
    if (!value) return std::unexpected(value.error());
    return ItemFacts::fromJson(*value);
}

TEST(ItemFacts, ANewSheetHasTheDefaultsAndWritesExactlyTheFifteenRequiredKeys)
{
    const ItemFacts f("/a/b", "b", AgentSubject::Kind::file, 10);
    EXPECT_EQ(f.label, SafetyLabel::unlabelled);
    EXPECT_TRUE(f.inScan);
    EXPECT_EQ(f.smallerItemsCount, 0);
    EXPECT_TRUE(f.categories.empty() && f.largestChildren.empty() && f.insideCategories.empty());
    // These are optionals, unlike the lists above, which are merely empty. The key set below shows
    // the difference in JSON: an empty list is still written, an unset optional leaves no key at
    // all.
    EXPECT_FALSE(f.madeOf || f.biggestFiles || f.scan || f.isMissing || f.ownerApp);

    const std::set<std::string> expected = {"path",        "name",           "kind",
                                            "sizeOnDisk",  "isLocked",       "isProtected",
                                            "isHidden",    "label",          "categories",
                                            "insideCategories", "largestChildren", "smallerItemsCount",
                                            "smallerItemsBytes", "projectMarkers",  "inScan"};
    EXPECT_EQ(keysOf(f.toJson()), expected);
    // The decoded result is compared directly with a plain sheet, which holds only if decoding
    // succeeded and the values match.
    EXPECT_EQ(ItemFacts::fromJson(f.toJson()), f);
}

TEST(ItemFacts, EveryFieldSurvivesTextAndEncodingIsStable)
{
    const ItemFacts f = fullFacts();
    // The dereference relies on writing to succeed even though the path holds a byte that is not
    // valid UTF-8.
    const std::string text = *Json::write(f.toJson());
    // The fifteen required keys plus 21 optional ones, so fullFacts() has to fill each of those
    // optionals. A new key that it fills must raise this number.
    EXPECT_EQ(keysOf(*Json::read(text)).size(), 36u);
    const auto back = decodeText(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, f);
    // Comparing the texts also covers key order and number formatting, which equal facts would not
    // reveal.
    EXPECT_EQ(*Json::write(back->toJson()), text);
    // The hex escape ends at "t", which is no hex digit, so the name is the four bytes b, 0xFF, t,
    // e.
    EXPECT_EQ(back->path, "/home/ann/Caches/b\xFFte") << "a name that is not UTF-8 comes back byte for byte";
}

TEST(ItemFacts, DecodingFailsAsAWholeOnAMissingKeyAWrongTypeOrAnUnknownName)
{
    const Json::Value good = fullFacts().toJson();
    const auto without = [&](const std::string& key) {
        Json::Object o;
        for (const Json::Member& m : good.object()->members())
            if (m.key != key) o.add(m.key, m.value);
        return Json::Value(o);
    };
    // Replaces a value in its place but adds nothing: a key that fullFacts() does not write would
    // leave the sheet unchanged and valid, and the case would test nothing.
    const auto with = [&](const std::string& key, Json::Value value) {
        Json::Object o;
        for (const Json::Member& m : good.object()->members()) o.add(m.key, m.key == key ? value : m.value);
        return Json::Value(o);
    };

    EXPECT_FALSE(ItemFacts::fromJson(without("inScan")).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(without("categories")).has_value());
    // An unknown name is an error and does not fall back to a default such as unlabelled.
    EXPECT_FALSE(ItemFacts::fromJson(with("label", "Safe")).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(with("kind", "directory")).has_value());
    // Nothing is converted to fit: a string of digits is no number, 1.5 is not rounded to a whole
    // size, and 1 does not stand for true.
    EXPECT_FALSE(ItemFacts::fromJson(with("sizeOnDisk", "9")).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(with("sizeOnDisk", 1.5)).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(with("isLocked", 1)).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(with("owner", 3)).has_value()) << "a present optional must have its type";
    EXPECT_FALSE(ItemFacts::fromJson(with("largestChildren", Json::Array{Json::Object().add("name", "x")}))
                     .has_value())
        << "nested records need their keys";
    EXPECT_FALSE(ItemFacts::fromJson(with("scan", Json::Object().add("updatedLive", true))).has_value());

    // Null and missing optionals are absent; unknown keys are ignored.
    const auto nullOwner = ItemFacts::fromJson(with("owner", nullptr));
    ASSERT_TRUE(nullOwner.has_value());
    EXPECT_EQ(nullOwner->owner, std::nullopt);
    EXPECT_EQ(ItemFacts::fromJson(without("owner"))->owner, std::nullopt);
    // A copy, so that the added key does not leak into the sheet the other cases are built from.
    Json::Object extra = *good.object();
    extra.add("somethingNew", Json::Array{1, 2});
    EXPECT_EQ(ItemFacts::fromJson(extra), fullFacts());

    // OwnerApp's three optionals may be missing; "running" may not.
    EXPECT_TRUE(ItemFacts::fromJson(with("ownerApp", Json::Object().add("running", false))).has_value());
    EXPECT_FALSE(ItemFacts::fromJson(with("ownerApp", Json::Object().add("name", "x"))).has_value());
}

TEST(ItemFacts, EqualityComparesEveryFieldExactly)
{
    ItemFacts a = fullFacts();
    ItemFacts b = fullFacts();
    EXPECT_EQ(a, b);
    // There is no tolerance for doubles, so the round trips above pass only if each number returns
    // from JSON as exactly the same double.
    a.shareOfDisk = 0.25;
    b.shareOfDisk = 0.2500001;
    EXPECT_NE(a, b);

    ItemFacts absent("/a", "a", AgentSubject::Kind::folder, 1);
    ItemFacts empty = absent;
    // An empty list and no list are different states. The empty one must be written as a key,
    // since a missing key decodes to nullopt.
    empty.madeOf = std::vector<KindShare>{};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(ItemFacts::fromJson(empty.toJson())->madeOf, std::vector<KindShare>{});
    EXPECT_EQ(ItemFacts::fromJson(absent.toJson())->madeOf, std::nullopt);
}

TEST(ItemFacts, PathTexts)
{
    struct Abbreviated {
        std::string path;
        std::string expected;
    };
    // The home folder is replaced only where a path component ends: "/Users/annabel/x" begins with
    // "/Users/ann", but "a" follows instead of a slash. Case counts here, unlike in the personal
    // folder test below.
    for (const Abbreviated& row : std::vector<Abbreviated>{{"/Users/ann", "~"},
                                                           {"/Users/ann/Movies", "~/Movies"},
                                                           {"/Users/ann/", "~/"},
                                                           {"/Users/annabel/x", "/Users/annabel/x"},
                                                           {"/users/ann/x", "/users/ann/x"},
                                                           {"/Users", "/Users"}})
        EXPECT_EQ(ItemFacts::abbreviatePath(row.path, "/Users/ann"), row.expected) << row.path;

    struct Shortened {
        std::string path;
        std::string expected;
    };
    // More than three components are cut to the last three. Empty ones between slashes do not
    // count, so "a//b///c/d/e" has five and keeps c, d and e, while exactly three stay untouched.
    for (const Shortened& row : std::vector<Shortened>{{"/a/b/c", "/a/b/c"},
                                                       {"/a/b/c/d", "\u2026/b/c/d"},
                                                       {"a//b///c/d/e", "\u2026/c/d/e"},
                                                       {"/a/b/c/d/", "\u2026/b/c/d"},
                                                       {"/", "/"},
                                                       {"", ""}})
        EXPECT_EQ(ItemFacts::shortenedPath(row.path), row.expected) << row.path;
}

TEST(ItemFacts, PercentAndRelativeDateTexts)
{
    struct Percent {
        double share;
        std::string expected;
    };
    // The limit applies to the share before rounding: 0.0009 is 0.09%, which would round to 0.1%
    // but still reads "<0.1%". Negative shares land there too, and shares above 1 are not capped.
    for (const Percent& row : std::vector<Percent>{{0.0009, "<0.1%"},
                                                   {0.001, "0.1%"},
                                                   {0.1234, "12.3%"},
                                                   {1.0, "100.0%"},
                                                   {-0.5, "<0.1%"},
                                                   {2.5, "250.0%"}})
        EXPECT_EQ(ItemFacts::percentText(row.share), row.expected) << row.share;

    const Date now = at(1'700'000'000);
    // The cast brings fractional hours to Date's own duration; without it the subtraction would
    // give a time point of another type.
    const auto ago = [&](double hours) { return now - std::chrono::duration_cast<Date::duration>(
                                                          std::chrono::duration<double, std::ratio<3600>>(hours)); };
    struct Relative {
        double hoursAgo;
        std::string expected;
    };
    // Ages count in full 24-hour periods, not calendar days, so 47.9 hours is still one day. The
    // rows fit months of 30 days and years of 365, rounded down: 729 / 30 gives 24 months, 730 /
    // 365 gives 2 years. A future date reads as today.
    for (const Relative& row : std::vector<Relative>{{23, "today"},
                                                     {0, "today"},
                                                     {-48, "today"},
                                                     {36, "yesterday"},
                                                     {47.9, "yesterday"},
                                                     {48, "2 days ago"},
                                                     {59 * 24, "59 days ago"},
                                                     {60 * 24, "2 months ago"},
                                                     {729 * 24, "24 months ago"},
                                                     {730 * 24, "2 years ago"},
                                                     {3650 * 24, "10 years ago"}})
        EXPECT_EQ(ItemFacts::relativeDate(ago(row.hoursAgo), now), row.expected) << row.hoursAgo;
}

TEST(ItemFacts, PersonalFoldersInBothLayouts)
{
    const auto classic = platform::PersonalFolders::folders("/Users/Ann", platform::SearchPlaces::Layout::classicDesktop,
                                                            {}, {});
    struct Row {
        std::string path;
        bool personal;
    };
    // A folder counts itself and what lies below it, whatever the case of the letters, but not a
    // sibling that merely shares its first letters. The home folder itself is not personal.
    for (const Row& row : std::vector<Row>{{"/users/ann/DOCUMENTS/x", true},
                                           {"/Users/Ann/Documents", true},
                                           {"/Users/Ann/Documentsold", false},
                                           {"/Users/Ann/Pictures/Photos Library.photoslibrary/x", true},
                                           {"/Users/Ann/Library/Caches", false},
                                           {"/Users/Ann/Library/Mail/V10", true},
                                           {"/Users/Ann", false}})
        EXPECT_EQ(ItemFacts::isInPersonalFolder(row.path, classic), row.personal) << row.path;

    // This system: the named folders where user-dirs.dirs puts them, a folder
    // switched off by pointing it at the home folder, and the mail stores.
    const std::string userDirs = "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                 "XDG_DESKTOP_DIR=\"$HOME\"\n"
                                 "XDG_VIDEOS_DIR=\"/media/films\"\n";
    const auto native = platform::PersonalFolders::folders("/home/ann", platform::SearchPlaces::Layout::linuxDesktop,
                                                          userDirs, "/home/ann/.local/share");
    // Moving Documents to Dokumente makes the usual name ordinary, while Music and Pictures, not
    // mentioned in the text, keep theirs. If the Desktop entry were taken literally, the whole
    // home folder would be personal, and the .cache and home rows would fail.
    for (const Row& row : std::vector<Row>{{"/home/ann/Dokumente/tax.pdf", true},
                                           {"/home/ann/Documents/x", false},
                                           {"/home/ann/Music", true},
                                           {"/home/ann/Pictures/2024", true},
                                           {"/media/films/a.mkv", true},
                                           {"/home/ann/.thunderbird/profile", true},
                                           {"/home/ann/.local/share/evolution/mail/local", true},
                                           {"/home/ann/.cache/thumbnails", false},
                                           {"/home/ann/Desktop/x", false},
                                           {"/home/ann", false}})
        EXPECT_EQ(ItemFacts::isInPersonalFolder(row.path, native), row.personal) << row.path;
}

}  // namespace
}  // namespace brackwyn
