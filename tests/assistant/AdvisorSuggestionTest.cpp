/*
 * Pins the verdict, the wording and the safe parts that AdvisorSuggestion::suggest derives from an
 * item's facts and a fixed point in time. Each test starts from a plain folder and sets the facts
 * that lead to one outcome, so the tests together also fix which fact wins when several apply:
 * missing goes before protected, and protected before a safe label. Reasons are compared as whole
 * strings, including the separators between their parts.
 */
#include "assistant/facts/AdvisorSuggestion.h"

#include "AssistantTestSupport.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using Verdict = AdvisorAnswer::Verdict;
using Kind = AgentSubject::Kind;
using testing::at;

using brackwyn::testing::now;
// Counts back from a fixed second, so daysAgo(1) is 1,699,913,600. That base has to agree with the
// now passed to suggest, or the tests at exactly 89 and 90 days no longer sit on either side of
// the limit.
Date daysAgo(double days) { return at(1'700'000'000 - days * 86'400); }

ItemFacts folder(SafetyLabel label = SafetyLabel::unlabelled, std::int64_t size = 1000)
{
    ItemFacts f("/home/ann/x", "x", Kind::folder, size);
    f.label = label;
    return f;
}

using brackwyn::testing::child;

TEST(AdvisorSuggestion, MissingAndProtectedItems)
{
    ItemFacts missing = folder(SafetyLabel::safe);
    missing.isMissing = true;
    missing.isProtected = true;
    EXPECT_EQ(AdvisorSuggestion::suggest(missing, now), std::nullopt);

    // A safe label, a safe child and a running owner would each add something to a suggestion, yet
    // protection overrides them: no safe parts are listed and there is no advice to quit the app.
    ItemFacts guarded = folder(SafetyLabel::safe);
    guarded.isProtected = true;
    guarded.largestChildren = {child("Caches", 10, SafetyLabel::safe)};
    guarded.ownerApp = OwnerApp{"a.b.c", "Tool", true, true};
    EXPECT_EQ(AdvisorSuggestion::suggest(guarded, now),
              (AdvisorSuggestion{Verdict::protected_, "The system protects it, so it stays", {}}));
    // The label alone is enough, without the isProtected flag.
    EXPECT_EQ(AdvisorSuggestion::suggest(folder(SafetyLabel::protected_), now)->verdict, Verdict::protected_);
}

TEST(AdvisorSuggestion, SafeItemsNameTheRuleAndARunningOwner)
{
    ItemFacts f = folder(SafetyLabel::safe);
    f.lastUsedInside = daysAgo(400);  // never a dormant note on a safe item
    // An owner without a name still has to be quit, so the text falls back to "its app". With a
    // name, below, that name is used.
    f.ownerApp = OwnerApp{std::nullopt, std::nullopt, std::nullopt, true};
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now)->reason, "it comes back by itself \u00B7 quit its app first");
    f.labelReason = "App caches, rebuilt on launch";
    f.ownerApp->name = "Photo Tool";
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now),
              (AdvisorSuggestion{Verdict::safeToRemove,
                                 "it comes back by itself: App caches, rebuilt on launch \u00B7 quit Photo Tool first",
                                 {}}));
}

TEST(AdvisorSuggestion, PartlySafeNamesTheSafePartsAndKeepsThreeOthers)
{
    ItemFacts f = folder(SafetyLabel::review);
    f.categories = {"Videos"};
    // The safe children add up to 3,000,000,000 + 400,000,000 bytes, shown as 3.4 GB. Of the five
    // others the first three are named and c and d are dropped. Folders get a trailing slash and
    // the file b.txt does not. A child labelled review counts among those to keep.
    f.largestChildren = {
        child("Documents", 2'000'000'000, SafetyLabel::unlabelled), child("Caches", 3'000'000'000, SafetyLabel::safe),
        child("a", 5, SafetyLabel::review),  child("b.txt", 4, SafetyLabel::unlabelled, false),
        child("Logs", 400'000'000, SafetyLabel::safe), child("c", 3, SafetyLabel::unlabelled),
        child("d", 2, SafetyLabel::unlabelled),
    };
    const auto s = AdvisorSuggestion::suggest(f, now);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->verdict, Verdict::partlySafe);
    EXPECT_EQ(s->reason, "remove Caches/, Logs/ (3.4 GB): they come back by themselves; keep Documents/ 2 GB, a/ "
                         "5 bytes, b.txt 4 bytes");
    EXPECT_EQ(s->safeParts, (std::vector<ChildFact>{f.largestChildren[1], f.largestChildren[4]}));

    // Only safe children: nothing to keep.
    f.largestChildren = {child("Caches", 10, SafetyLabel::safe)};
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now)->reason, "remove Caches/ (10 bytes): they come back by themselves");
}

TEST(AdvisorSuggestion, ReviewAndNoRuleCarryTheDormantNote)
{
    ItemFacts f = folder(SafetyLabel::review);
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now)->reason,
              "it may hold things that can't be rebuilt \u00B7 it can go if the person no longer uses it");
    // Once categories and a label reason are set, they replace the general sentence about things
    // that can't be rebuilt. The age fits 30-day months rounded down: 150 / 30 = 5.
    f.categories = {"Xcode", "Simulators"};
    f.labelReason = "DerivedData";
    f.lastUsedInside = daysAgo(150);
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now),
              (AdvisorSuggestion{Verdict::reviewFirst,
                                 "Xcode, Simulators: DerivedData \u00B7 nothing inside used since 5 months ago \u00B7 "
                                 "it can go if the person no longer uses it",
                                 {}}));

    ItemFacts none = folder();
    EXPECT_EQ(AdvisorSuggestion::suggest(none, now)->reason, "no Brackwyn rule says it comes back by itself");
    // Three days are enough for the last-used note here. The closing phrase about the person no
    // longer using it, seen on the review label above, is absent.
    none.lastUsedInside = daysAgo(3);
    EXPECT_EQ(AdvisorSuggestion::suggest(none, now),
              (AdvisorSuggestion{Verdict::reviewFirst,
                                 "no Brackwyn rule says it comes back by itself \u00B7 nothing inside used since 3 days ago",
                                 {}}));
}

TEST(AdvisorSuggestion, MostlyPersonalFromHalfTheSize)
{
    struct Row {
        Kind kind;
        std::int64_t size;
        std::int64_t personal;
        bool keep;
    };
    // The rows around 1001 catch rounding: 1001 / 2 is 500 in integers, which would wrongly accept
    // 500 as half, whereas 2 * 500 = 1000 is still below 1001 and 2 * 501 = 1002 is not.
    for (const Row& r : {
             Row{Kind::folder, 1000, 500, true},   // exactly half
             Row{Kind::folder, 1001, 500, false},  // just below half
             Row{Kind::folder, 1001, 501, true},
             Row{Kind::file, 1000, 1000, false},  // a file never
             Row{Kind::folder, 0, 0, false},      // nor an empty folder
             Row{Kind::package, 10, 9, true},
         }) {
        ItemFacts f("/p", "p", r.kind, r.size);
        // Splits the personal bytes over two kinds that are not neighbours, so the code has to add
        // them up: 501 becomes 250 of videos and 251 of images. The 3 bytes of other files must
        // not count.
        f.madeOf = std::vector<KindShare>{{"videos", r.personal / 2, 1}, {"other files", 3, 1},
                                          {"images", r.personal - r.personal / 2, 1}};
        const auto s = AdvisorSuggestion::suggest(f, now);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->verdict == Verdict::keep, r.keep) << r.size << " " << r.personal;
        if (r.keep) {
            EXPECT_EQ(s->reason, "it is mostly your own videos and images, which can't be downloaded again");
        }
    }
}

TEST(AdvisorSuggestion, ARecentProjectIsKeptForNinetyDays)
{
    ItemFacts f = folder();
    f.projectMarkers = {"package.json"};
    f.lastUsedInside = daysAgo(89);
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now),
              (AdvisorSuggestion{Verdict::keep, "a project you worked on 2 months ago", {}}));
    // The limit is exclusive: 89 days still keeps the project, 90 days no longer does.
    f.lastUsedInside = daysAgo(90);
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now)->verdict, Verdict::reviewFirst);
    f.lastUsedInside = at(1'700'000'000 + 86'400);  // in the future: recent
    EXPECT_EQ(AdvisorSuggestion::suggest(f, now),
              (AdvisorSuggestion{Verdict::keep, "a project you worked on today", {}}));
}

}  // namespace
}  // namespace brackwyn
