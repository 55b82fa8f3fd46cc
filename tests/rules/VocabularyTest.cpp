// The cleanup vocabulary, the highlight categories and their groups.

#include "model/CleanupVocabulary.h"
#include "model/DevBloatFilter.h"
#include "model/HighlightReport.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using F = DevBloatFilter;

// Builds the date in the local time zone, since age groups count local calendar days. Noon is the
// default because clock changes usually fall at night.
Date localNoon(int year, int month, int day, int hour = 12, int minute = 0)
{
    const QDateTime t(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    return Date(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// Moves the calendar date and keeps the local clock time. Adding multiples of 24 hours instead
// would land an hour off whenever a daylight saving change lies between, and could miss a bound by
// a day.
Date plusDays(Date date, int days)
{
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count(),
                                       Qt::LocalTime)
            .addDays(days);
    return Date(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// Each bound belongs to the older group: day 29 is still recent and day 30 is active, day 179 is
// active and day 180 stale, day 364 is stale and day 365 dormant.
TEST(AgeGroup, CountsWholeCalendarDaysAtTheBounds)
{
    // 2024 is a leap year, so 365 days later is 9 January 2025, one day short of the anniversary,
    // and yet dormant: the group depends on the number of days, not on a full year.
    const Date used = localNoon(2024, 1, 10);
    struct Row {
        int days;
        AgeGroup group;
    };
    for (const Row row : {Row{0, AgeGroup::recent}, Row{29, AgeGroup::recent}, Row{30, AgeGroup::active},
                          Row{179, AgeGroup::active}, Row{180, AgeGroup::stale}, Row{364, AgeGroup::stale},
                          Row{365, AgeGroup::dormant}, Row{2000, AgeGroup::dormant}}) {
        EXPECT_EQ(ageGroupForDate(used, plusDays(used, row.days)), row.group) << row.days;
    }
    // A day is complete only when its clock time is reached again.
    EXPECT_EQ(ageGroupForDate(used, plusDays(used, 30) - std::chrono::minutes(1)), AgeGroup::recent);
    // Dates after now are recent; the earliest representable date is still
    // a calendar date.
    EXPECT_EQ(ageGroupForDate(plusDays(used, 400), used), AgeGroup::recent);
    EXPECT_EQ(ageGroupForDate(Date::min(), used), AgeGroup::dormant);
    // The other extreme, with the largest date as now; the day count must cope with both ends of
    // the range.
    EXPECT_EQ(ageGroupForDate(used, Date::max()), AgeGroup::dormant);

    // The overload that takes a clock must agree with the one that takes a date: 200 days lie
    // between 180 and 364, hence stale.
    platform::ManualClock clock(plusDays(used, 200));
    EXPECT_EQ(ageGroupForDate(used, clock), AgeGroup::stale);
}

// Raw values match by exact case, and unknown or empty text gives no group instead of a default
// one.
TEST(AgeGroup, RawValuesAndTexts)
{
    EXPECT_EQ(ageGroupFromRaw("recent"), AgeGroup::recent);
    EXPECT_EQ(ageGroupFromRaw("dormant"), AgeGroup::dormant);
    EXPECT_FALSE(ageGroupFromRaw("Recent").has_value());
    EXPECT_FALSE(ageGroupFromRaw("").has_value());
    EXPECT_EQ(title(AgeGroup::stale), "Stale");
    EXPECT_EQ(rangeLabel(AgeGroup::active), "30\u2013180 days");
    EXPECT_EQ(rangeLabel(AgeGroup::dormant), "> 1 year");
    // The round trip catches a group whose raw text is written one way and read another.
    for (const AgeGroup g : allAgeGroups) EXPECT_EQ(ageGroupFromRaw(rawValue(g)), g);
}

// Raw values 1 to 4 are the whole range; 0, 5 and negative numbers give no tier.
TEST(CleanupTier, IsOrderedAndBuiltFromOneToFour)
{
    EXPECT_FALSE(cleanupTierFromRaw(0).has_value());
    EXPECT_FALSE(cleanupTierFromRaw(5).has_value());
    EXPECT_FALSE(cleanupTierFromRaw(-1).has_value());
    EXPECT_EQ(cleanupTierFromRaw(1), CleanupTier::a);
    EXPECT_EQ(cleanupTierFromRaw(4), CleanupTier::never);
    EXPECT_EQ(rawValue(CleanupTier::c), 3);
    // The comparisons follow the raw values, so never (4) ranks above c (3) and not below a.
    EXPECT_LT(CleanupTier::a, CleanupTier::b);
    EXPECT_GT(CleanupTier::never, CleanupTier::c);
    EXPECT_LE(CleanupTier::b, CleanupTier::b);

    // The never tier has no examples and shows the same text as title, compact label and label,
    // while tiers A and B carry their letter.
    EXPECT_EQ(examples(CleanupTier::never), "");
    EXPECT_EQ(title(CleanupTier::never), "Separate action");
    EXPECT_EQ(compactLabel(CleanupTier::never), "Separate action");
    EXPECT_EQ(label(CleanupTier::never), "Separate action");
    EXPECT_EQ(shortLabel(CleanupTier::never), "Action");
    EXPECT_EQ(compactLabel(CleanupTier::a), "Tier A \u00b7 known");
    EXPECT_EQ(label(CleanupTier::b), "Tier B \u00b7 Review before cleanup");
    EXPECT_EQ(selectionNote(CleanupTier::c), "Never included in Free Up.");
}

// Matching is by whole word and exact case: "children" does not stand for childrenOnly, nor "HIGH"
// for a confidence.
TEST(CleanupVocabulary, RawValuesAreExact)
{
    EXPECT_EQ(cleanupDataRoleFromRaw("verifiablyRedownloadable"), CleanupDataRole::verifiablyRedownloadable);
    EXPECT_FALSE(cleanupDataRoleFromRaw("Regenerable").has_value());
    EXPECT_EQ(cleanupConfidenceFromRaw("medium"), CleanupConfidence::medium);
    EXPECT_FALSE(cleanupConfidenceFromRaw("HIGH").has_value());
    EXPECT_EQ(cleanupDeletionUnitFromRaw("childrenOnly"), CleanupDeletionUnit::childrenOnly);
    EXPECT_FALSE(cleanupDeletionUnitFromRaw("children").has_value());
}

TEST(CleanupRuleMetadata, SafeReclaimableLooksOnlyAtTierConfidenceAndRole)
{
    // This baseline meets all three conditions. Its other fields, such as the age of 30 days, take
    // no part in the answer.
    CleanupRuleMetadata m{CleanupDataRole::disposableEphemeral, CleanupTier::a, CleanupConfidence::high,
                          CleanupDeletionUnit::childrenOnly, 30, true, {}, {}, ""};
    EXPECT_TRUE(m.isSafeReclaimable());
    // Edits a fresh copy each time, so that every result below comes from one changed field and
    // edits do not add up.
    auto changed = [&](auto edit) {
        CleanupRuleMetadata copy = m;
        edit(copy);
        return copy.isSafeReclaimable();
    };
    EXPECT_FALSE(changed([](auto& c) { c.confidence = CleanupConfidence::medium; }));
    EXPECT_FALSE(changed([](auto& c) { c.tier = CleanupTier::b; }));
    EXPECT_FALSE(changed([](auto& c) { c.role = CleanupDataRole::verifiablyRedownloadable; }));
    // Two roles qualify, regenerable as well as the baseline's disposableEphemeral.
    EXPECT_TRUE(changed([](auto& c) { c.role = CleanupDataRole::regenerable; }));

    // Equality compares the evidence in order, so the same two entries swapped make the metadata
    // unequal.
    CleanupRuleMetadata a = m, b = m;
    a.evidence = {"one", "two"};
    b.evidence = {"two", "one"};
    EXPECT_NE(a, b);
    b.evidence = a.evidence;
    EXPECT_EQ(a, b);
}

TEST(DevBloatFilter, RawValuesBitsAndTemplates)
{
    // The indexes run from 0 to 43 and serve as bit positions in match masks, as with the
    // developer group's 0x7FFF for indexes 0 to 14. Adding or moving a category therefore shifts
    // bits, and the expectations below have to move with it.
    ASSERT_EQ(allDevBloatFilters().size(), 44u);
    EXPECT_EQ(devBloatFilterFromRaw("nodeJS"), F::nodeJS);
    EXPECT_EQ(caseIndex(*devBloatFilterFromRaw("nodeJS")), 0);
    EXPECT_EQ(caseIndex(*devBloatFilterFromRaw("games")), 43);
    EXPECT_EQ(devBloatFilterFromRaw("icloudDrive"), F::icloudDrive);
    EXPECT_FALSE(devBloatFilterFromRaw("nodejs").has_value());
    EXPECT_FALSE(devBloatFilterFromRaw("").has_value());
    for (const F f : allDevBloatFilters()) {
        EXPECT_EQ(devBloatFilterFromRaw(rawValue(f)), f);
        EXPECT_EQ(devBloatFilterAt(caseIndex(f)), f);
    }
    // 44 is the first index past the end and gives no category.
    EXPECT_FALSE(devBloatFilterAt(44).has_value());

    EXPECT_EQ(title(F::nodeJS), "Node.js");
    EXPECT_EQ(subtitle(F::trash), "Already deleted \u2014 empty the Trash to free it");
    EXPECT_EQ(systemImage(F::python), systemImage(F::pythonInstalls));
    EXPECT_EQ(color(F::xcode), (Rgba{0.20, 0.52, 0.96, 1}));
    // Words that name the operating system speak this system's words.
    EXPECT_EQ(title(F::icloudDrive), "iCloud Drive (on this computer)");
    EXPECT_EQ(subtitle(F::diskImages), "Installers and disk images you may not need");

    // Spot checks of the metadata table: downloads and trash sit in the two highest tiers, and
    // logs are handled file by file from 30 days on.
    EXPECT_EQ(cleanupMetadata(F::downloads).tier, CleanupTier::c);
    EXPECT_EQ(cleanupMetadata(F::downloads).action, "Keep or review manually");
    EXPECT_EQ(cleanupMetadata(F::trash).tier, CleanupTier::never);
    EXPECT_EQ(cleanupMetadata(F::trash).confidence, CleanupConfidence::high);
    EXPECT_EQ(cleanupMetadata(F::logs).minimumAgeDays, 30);
    EXPECT_EQ(cleanupMetadata(F::logs).deletionUnit, CleanupDeletionUnit::file);
    EXPECT_TRUE(cleanupMetadata(F::python).vetoOnPersonalContent);
    EXPECT_FALSE(cleanupMetadata(F::xcode).vetoOnPersonalContent);
}

TEST(DevBloatFilter, PackageCacheFolderNames)
{
    // The whole name is compared without regard to case. The leading dot counts: ".npm" is a cache
    // folder, "npm" is not, while "pnpm" is accepted without one.
    for (const char* name : {"node_modules", "NODE_MODULES", ".npm", ".PNPM-store", "pnpm"})
        EXPECT_TRUE(isPackageCacheFolderName(name)) << name;
    for (const char* name : {"node_modules2", "node_module", "npm", ".npmrc", ""})
        EXPECT_FALSE(isPackageCacheFolderName(name)) << name;
}

// Samples categories from each group. Because a group is one unbroken run of indexes, its mask is
// one unbroken run of bits; a category placed outside its group's run would break that.
TEST(HighlightGroup, GroupsAreContiguousRunsOfCategories)
{
    EXPECT_EQ(group(F::editors), HighlightGroup::developer);
    EXPECT_EQ(group(F::browserCaches), HighlightGroup::cachesAndLogs);
    EXPECT_EQ(group(F::trash), HighlightGroup::cachesAndLogs);
    EXPECT_EQ(group(F::meetingRecordings), HighlightGroup::media);
    EXPECT_EQ(group(F::downloads), HighlightGroup::documents);
    EXPECT_EQ(group(F::oldLargeFiles), HighlightGroup::documents);
    EXPECT_EQ(group(F::iosBackups), HighlightGroup::apps);
    EXPECT_EQ(group(F::games), HighlightGroup::apps);

    EXPECT_EQ(highlightGroupFromRaw("cachesAndLogs"), HighlightGroup::cachesAndLogs);
    EXPECT_FALSE(highlightGroupFromRaw("Developer").has_value());
    EXPECT_FALSE(highlightGroupFromRaw("").has_value());
    EXPECT_EQ(title(HighlightGroup::apps), "Apps, Devices & Messages");
}

}  // namespace
}  // namespace brackwyn
