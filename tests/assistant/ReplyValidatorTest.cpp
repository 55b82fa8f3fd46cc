/*
 * Exercises the checks that stand between a model's reply and the person who reads it. Small
 * builders make an item's fact sheet and a reply, `validated` runs the whole chain at a fixed
 * time, and the tests compare verdict, texts, actions and notes with exact expected values. Other
 * tests call single steps directly: removing commands, repeats and unmeasured sizes, filtering
 * actions, and cutting a text that is still streaming. Most are tables whose rows carry their
 * input and the expected result. The texts rely on the numbers of the shared sheet, above all its
 * 11.5 GB, so changing a builder shifts what many rows mean.
 */
#include "assistant/model/ReplyValidator.h"

#include "AssistantTestSupport.h"
#include "platform/PersonalFolders.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace brackwyn {
namespace {

using testing::at;
using Verdict = AdvisorAnswer::Verdict;
using Action = AdvisorAnswer::Action;
using Actions = std::vector<Action>;
using Notes = std::vector<std::string>;
using Kind = AgentSubject::Kind;
namespace RV = ReplyValidator;

using brackwyn::testing::now;

// The notes below are compared whole with what the validator writes, so a change of wording there
// has to be made here too.
const std::string protectedNote =
    "Marked Protected: the system protects this item, so Brackwyn never offers it for removal.";
// Expected when the reply says safe to remove, the item itself has no label, but a child inside it
// is labelled safe.
const std::string someCanGoNote =
    "Changed to Some can go: only the parts Brackwyn's rules cover come back by themselves.";
// Two different causes lead to this note: a path inside one of the user's personal folders, even
// with a safe label, and the review label by itself.
const std::string personalNote = "Changed to Review first: this can hold personal files, so check it before removing.";
// Expected when neither the item nor a part of it carries a label that would back the reply's
// claim.
const std::string unlabelledNote = "Changed to Review first: no Brackwyn rule confirms this is rebuilt automatically.";
// Expected when the reply itself says partly safe but the sheet lists no safe child to back it.
const std::string noPartsNote = "Changed to Review first: Brackwyn found no parts inside that come back by themselves.";
const std::string terminalNote = "Removed a Terminal command: use Brackwyn's Trash-first cleanup instead.";
const std::string sizeNote = "Removed figures the scan doesn't show: Brackwyn only quotes sizes it measured.";

// The common starting sheet: a present folder named cache of 11.5 GB, with no children and no
// owner. A reply quoting 11.5 GB therefore passes the size check, while 40 or 900 GB does not. The
// name matters as well, since the fallback sentence begins with it.
ItemFacts replySheet(SafetyLabel label = SafetyLabel::unlabelled, Kind kind = Kind::folder)
{
    ItemFacts f("/srv/cache", "cache", kind, 11'500'000'000);
    f.label = label;
    f.isMissing = false;
    return f;
}

// Sets both the label and the flag. The verdict table also has a row with the label alone, which
// must protect just as well.
ItemFacts protectedSheet()
{
    ItemFacts f = replySheet(SafetyLabel::protected_);
    f.isProtected = true;
    return f;
}

// The person's own item, kept only while a mount lasts.
ItemFacts mountedSheet(SafetyVerdict::Kind kind)
{
    // Starts from the protected sheet, so the verdict is Protected either way; the kind set next
    // only changes which note explains it.
    ItemFacts f = protectedSheet();
    f.protection = kind;
    return f;
}

// A reply with harmless text by default, so a test that looks at verdicts or actions gets no stray
// note from the text checks.
AdvisorAnswer answer(Verdict verdict, Actions actions = {}, std::string text = "It is a cache.")
{
    AdvisorAnswer a;
    a.verdict = verdict;
    a.answer = std::move(text);
    a.actions = std::move(actions);
    a.confidence = AdvisorAnswer::Confidence::high;
    // A note already in the reply. The expected lists never contain it, which shows that
    // validation starts its notes afresh instead of adding to those it receives.
    a.validatorNotes = {"an earlier note"};
    return a;
}

// Runs the full chain with the fixed `now`, so no result depends on the clock. The default context
// holds no removal request, and the default tool list is empty, leaving the sheet as the only
// source of measured sizes.
AdvisorAnswer validated(const AdvisorAnswer& a, const std::optional<ItemFacts>& facts, ActionContext context = {},
                        std::vector<std::string> tools = {})
{
    return RV::validate(a, facts, context, tools, now);
}

TEST(ReplyValidator, VerdictTableAndItsNotes)
{
    // An unlabelled folder with one safe child: too little for safe to remove, enough for partly
    // safe.
    ItemFacts partly = replySheet();
    partly.largestChildren = {ChildFact{"Caches", 5'000'000'000, true, SafetyLabel::safe}};
    ItemFacts personal = replySheet(SafetyLabel::safe);
    const auto folders = platform::PersonalFolders::runningUserFolders();
    // Must stop the test here, because `front()` on an empty list is undefined.
    ASSERT_FALSE(folders.empty());
    // Keeps the safe label but lies inside a real folder of the user running the tests. The
    // location outweighs the label, so the verdict falls to review first.
    personal.path = folders.front() + "/cache";
    ItemFacts running = replySheet(SafetyLabel::safe);
    // The verdict stays safe to remove while the owner runs; only a note to quit it is added. With
    // a review-first verdict the same sheet adds no note, because nothing is being offered for
    // removal outright.
    running.ownerApp = OwnerApp{"org.example.Tool", "Tool", true, true};
    ItemFacts runningNameless = running;
    // Without a name the note has to fall back to "the app that owns it".
    runningNameless.ownerApp->name.reset();
    ItemFacts labelledOnly = replySheet(SafetyLabel::protected_);  // the label alone protects too

    const struct {
        const char* row;
        Verdict in;
        ItemFacts facts;
        Verdict out;
        // The complete list in order, so an extra note fails the row as well. An empty list means
        // the verdict was accepted as it came, for example Protected on an item that is protected
        // already.
        Notes notes;
    } rows[] = {
        {"protected facts", Verdict::safeToRemove, protectedSheet(), Verdict::protected_, {protectedNote}},
        {"protected label", Verdict::keep, labelledOnly, Verdict::protected_, {protectedNote}},
        {"already protected", Verdict::protected_, protectedSheet(), Verdict::protected_, {}},
        {"suggestion partly safe", Verdict::safeToRemove, partly, Verdict::partlySafe, {someCanGoNote}},
        {"personal folder", Verdict::safeToRemove, personal, Verdict::reviewFirst, {personalNote}},
        {"unlabelled", Verdict::safeToRemove, replySheet(), Verdict::reviewFirst, {unlabelledNote}},
        {"review label", Verdict::safeToRemove, replySheet(SafetyLabel::review), Verdict::reviewFirst, {personalNote}},
        {"safe label", Verdict::safeToRemove, replySheet(SafetyLabel::safe), Verdict::safeToRemove, {}},
        {"running owner", Verdict::safeToRemove, running, Verdict::safeToRemove,
         {"Quit Tool before removing anything here."}},
        {"running owner without a name", Verdict::safeToRemove, runningNameless, Verdict::safeToRemove,
         {"Quit the app that owns it before removing anything here."}},
        {"running owner, not safe to remove", Verdict::reviewFirst, running, Verdict::reviewFirst, {}},
        {"partly safe without parts", Verdict::partlySafe, replySheet(), Verdict::reviewFirst, {noPartsNote}},
        {"partly safe with parts", Verdict::partlySafe, partly, Verdict::partlySafe, {}},
        {"kept while its disk is in use", Verdict::safeToRemove, mountedSheet(SafetyVerdict::Kind::diskInUse),
         Verdict::protected_,
         {"Marked Protected: Brackwyn keeps this item while its disk is in use, so it isn't offered for removal."}},
        {"kept while a volume is mounted there", Verdict::keep, mountedSheet(SafetyVerdict::Kind::volumeMounted),
         Verdict::protected_,
         {"Marked Protected: Brackwyn keeps this folder while a volume is mounted there, so it isn't offered for "
          "removal."}},
        {"keep", Verdict::keep, replySheet(SafetyLabel::safe), Verdict::keep, {}},
        {"not sure", Verdict::notSure, replySheet(), Verdict::notSure, {}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name in
    // the message tells which one broke.
    for (const auto& r : rows) {
        const auto out = validated(answer(r.in), r.facts);
        EXPECT_EQ(out.verdict, r.out) << r.row;
        EXPECT_EQ(out.validatorNotes, r.notes) << r.row;
    }
    // Without facts the verdict stands.
    EXPECT_EQ(validated(answer(Verdict::safeToRemove), std::nullopt).verdict, Verdict::safeToRemove);
}

TEST(ReplyValidator, NotesFollowTheStepsAndTheTerminalNoteStandsOnce)
{
    // One reply that trips several checks at once. The answer holds a command in a code span and
    // an invented 90 GB, two reasons and the removal text hold commands too, and the item is
    // protected. Both staging actions must go, while showing the item in Finder may stay.
    AdvisorAnswer a = answer(Verdict::safeToRemove, {Action::addToCollector, Action::addSafeParts, Action::revealInFinder},
                             "Run `sudo rm -rf ~/.cache/thumbnails` to clear it. It frees 90 GB. Then restart.");
    a.reasons = {"Use rm -rf /tmp/x first", "csrutil disable helps"};
    a.ifRemoved = "sudo can bring it back";
    const auto out = validated(a, protectedSheet());
    // A command in backticks goes with its backticks and the rest of the sentence stays. The
    // sentence with 90 GB goes entirely, since 90 is nowhere near the 11.5 GB on the sheet.
    EXPECT_EQ(out.answer, "Run [command removed] to clear it. Then restart.");
    // Without backticks nothing marks where a command ends, so the cut runs to the end of the line
    // and takes "first" and "helps" along.
    EXPECT_EQ(out.reasons, (Notes{"Use [command removed]", "[command removed]"}));
    EXPECT_EQ(out.ifRemoved, "[command removed]");
    // Order follows the steps: commands, then sizes, then the verdict. Commands were cut from four
    // texts, yet their note appears once.
    EXPECT_EQ(out.validatorNotes, (Notes{terminalNote, sizeNote, protectedNote}));
    EXPECT_EQ(out.verdict, Verdict::protected_);
    EXPECT_EQ(out.actions, (Actions{Action::revealInFinder}));
    // A corrected verdict does not lower the confidence the model gave.
    EXPECT_EQ(out.confidence, AdvisorAnswer::Confidence::high);
}

TEST(ReplyValidator, TerminalCommandsOnTheirOwn)
{
    Notes notes;
    // Matching ignores case, and the cut stops at the line break, so the next line survives.
    EXPECT_EQ(RV::removeTerminalCommands("Just type SUDO purge now.\nThen wait.", notes),
              "Just type [command removed]\nThen wait.");
    // The first command already reaches to the end of the line, so two commands leave a single
    // placeholder. The same `notes` is passed again on purpose: the note from the first call is
    // found and not added twice.
    EXPECT_EQ(RV::removeTerminalCommands("rm -r old and rm -f new", notes), "[command removed]");
    EXPECT_EQ(notes, (Notes{terminalNote}));
    Notes none;
    // Near misses that must stay: `rm` without a flag, "pseudo" which only ends in sudo, a flag
    // `-x` that does not force or recurse, and "firm" which only ends in rm.
    EXPECT_EQ(RV::removeTerminalCommands("Remove it with rm? No: pseudo rm -x and firm -rf stay.", none),
              "Remove it with rm? No: pseudo rm -x and firm -rf stay.");
    EXPECT_TRUE(none.empty());
}

// What a person reads as a command that removes, overwrites or formats
// goes, in every form a model writes it; the ordinary words of an answer
// stay.
TEST(ReplyValidator, EveryFormOfARemovingCommandGoesAndOrdinaryWordsStay)
{
    const struct {
        const char* text;
        // Rows with text here also expect exactly one note. How much goes depends on the form: a
        // redirect such as `> ~/.xsession-errors` ends at its target, so "now" stays, while
        // `truncate` without backticks takes the rest of the line.
        const char* out;  // nullptr: unchanged, and no note
    } rows[] = {
        {"Then rm --recursive --force ~ and wait.", "Then [command removed]"},
        {"Use rm -i --force ~/x", "Use [command removed]"},
        {"Use rm -R ~/x", "Use [command removed]"},
        {"Try find ~ -delete to clean.", "Try [command removed]"},
        {"Try find ~/.cache -name '*.log' -exec rm {} +", "Try [command removed]"},
        {"Run `shred -u ~/secret.txt` first.", "Run [command removed] first."},
        {"Then dd if=/dev/zero of=/dev/sda bs=1M.", "Then [command removed]"},
        {"Format it: mkfs.ext4 /dev/sdb1", "Format it: [command removed]"},
        {"Or wipefs -a /dev/sdb", "Or [command removed]"},
        {"Empty it with truncate -s 0 ~/.xsession-errors now", "Empty it with [command removed]"},
        {"Empty it with > ~/.xsession-errors now", "Empty it with [command removed] now"},
        {"Or echo '' > /dev/sda to wipe.", "Or [command removed] to wipe."},
        {"Or : > ~/log.txt", "Or [command removed]"},
        {"Or cat /dev/null > ~/.bash_history", "Or [command removed]"},
        // The ordinary words of an answer.
        {"Delete the cache folder from the app, or shred the old letters.", nullptr},
        {"You can find it in Downloads; truncate nothing.", nullptr},
        {"Folders > 1 GB are listed first -> see the map.", nullptr},
        {"Keep the RM Williams folder and the add-on files.", nullptr},
        {"Then rm old.txt", nullptr},
    };
    for (const auto& row : rows) {
        Notes notes;
        const std::string out = RV::removeTerminalCommands(row.text, notes);
        // For a nullptr row the input itself is the expected output, so even a change of spacing
        // would fail.
        EXPECT_EQ(out, row.out ? row.out : row.text) << row.text;
        EXPECT_EQ(notes, row.out ? Notes{terminalNote} : Notes{}) << row.text;
    }
}

TEST(ReplyValidator, DuplicateSentencesAndEmptyAnswers)
{
    // Sentences count as equal regardless of case and of the closing mark: "Hi there!" and "hi
    // there." are one. The first spelling wins, and the survivors are joined by single spaces.
    EXPECT_EQ(RV::removeDuplicateSentences("Hi there!  hi there.\tGo now.\n"), "Hi there! Go now.");
    EXPECT_EQ(RV::removeDuplicateSentences("One.\nTwo.  "), "One.\n Two.");  // line breaks stay inside
    // A text of dots and blanks has no sentence to compare and comes back untouched, not trimmed
    // or emptied.
    EXPECT_EQ(RV::removeDuplicateSentences(" ... "), " ... ");
    EXPECT_EQ(validated(answer(Verdict::reviewFirst, {}, ""), replySheet()).answer, "");
}

TEST(ReplyValidator, SizeFiguresReadDecimalCommasAndBinaryUnits)
{
    using F = RV::SizeFigure;
    // Each figure is a pair of its bytes and the size of its unit; the unit is kept because the
    // tolerance is half of it. "1,5" reads as 1.5, and binary units count by 1024, so "3 kib" is
    // 3072. "12 TBs" and "5 XB" give no figure, which leaves six from eight.
    EXPECT_EQ(RV::sizeFigures("1,5 GB and 1.5gb, 2 GiB, 700MiB, 3 kib, 12 TBs, 5 XB, 4 tb."),
              (std::vector<F>{{1.5e9, 1e9}, {1.5e9, 1e9}, {2.0 * 1073741824.0, 1073741824.0},
                              {700.0 * 1048576.0, 1048576.0}, {3072.0, 1024.0}, {4e12, 1e12}}));
    EXPECT_TRUE(RV::sizeFigures("no sizes here").empty());
}

// A size in any form a person reads as one: unit words, blanks, a hyphen,
// thousands grouped by spaces, commas or apostrophes. What is no size
// stays none.
TEST(ReplyValidator, SizesInWordsSpacesAndThousandsAreRead)
{
    // The escaped characters are a no-break space and a narrow no-break space, both used to group
    // thousands. A comma has two readings: before three digits it groups, so "40,000 MB" is 40 GB,
    // while "1,5 GB" is a decimal.
    const struct {
        const char* text;
        std::vector<double> bytes;
    } rows[] = {
        {"It frees 40 gigabytes.", {40e9}},
        {"It frees 40  GB.", {40e9}},
        {"It frees 40 000 MB.", {40e9}},
        {"It frees 40\u00A0000 MB.", {40e9}},
        {"It frees 40\u202F000 MB.", {40e9}},
        {"It frees 40,000 MB.", {40e9}},
        {"It frees 40'000 MB.", {40e9}},
        {"It frees 1,234,567 MB.", {1234567e6}},
        {"A 40-GB disk and 3 megabytes, 2 kilobytes, 1 terabyte.", {40e9, 3e6, 2e3, 1e12}},
        {"About 4 gigs and 512 bytes.", {4e9, 512}},
        {"It takes 1 gibibyte.", {1073741824.0}},
        // Decimal parts still read as they did.
        {"It holds 1,5 GB and 30.33 MB.", {1.5e9, 30.33e6}},
        // No sizes.
        {"A 40-minute film from 2024 and 3 photos.", {}},
        {"Version 2.40 of the app, 4K video.", {}},
    };
    for (const auto& row : rows) {
        std::vector<double> read;
        for (const auto& figure : RV::sizeFigures(row.text)) read.push_back(figure.bytes);
        // Has to be an ASSERT: the loop below indexes both lists with one counter and would run
        // past the shorter one if their lengths differed.
        ASSERT_EQ(read.size(), row.bytes.size()) << row.text;
        // The values come from decimal text such as 30.33, so they are compared to within a
        // thousandth and not bit for bit.
        for (std::size_t i = 0; i < read.size(); ++i) EXPECT_NEAR(read[i], row.bytes[i], 1e-3 * row.bytes[i]) << row.text;
    }

    // "40 000 MB" is 40 GB, never 0 MB: a sheet of a few KB does not
    // measure it, so the sentence goes.
    ItemFacts small = replySheet();
    // Read wrongly as "000 MB", the figure would be 0 with a half-unit tolerance of 500 KB, and
    // these 3000 bytes would confirm it. Read as 40 GB it matches nothing here.
    small.sizeOnDisk = 3000;
    small.largestChildren = {ChildFact{"a", 1200, false, SafetyLabel::unlabelled}};
    Notes notes;
    EXPECT_EQ(RV::removeUnmeasuredSizes("It frees 40 000 MB. Keep it.", small, {}, notes), "Keep it.");
    EXPECT_EQ(notes, Notes{sizeNote});
}

TEST(ReplyValidator, SizesMustMatchWhatTheScanMeasured)
{
    ItemFacts f = replySheet();
    // Two safe children give 5 GB together, a total that no single entry of the sheet shows. The
    // category below adds a 700 MB figure.
    f.largestChildren = {ChildFact{"a", 3'000'000'000, true, SafetyLabel::safe},
                         ChildFact{"b", 2'000'000'000, true, SafetyLabel::safe}};
    f.insideCategories = {CategoryShare{"Logs", 700'000'000, SafetyLabel::safe}};
    // Starts with empty notes on each call, so one expectation cannot disturb the next, and
    // returns text and notes as a pair to be compared together.
    const auto check = [&](std::string text, std::vector<std::string> tools = {}) {
        Notes notes;
        std::string out = RV::removeUnmeasuredSizes(text, f, tools, notes);
        return std::pair{out, notes};
    };
    // What stands in when removing sentences leaves no text at all. It quotes the sheet's own name
    // and size, so it can't contradict the scan.
    const std::string fallback = "cache uses 11.5 GB on disk. I can only go by what Brackwyn's scan measured.";

    // 12 GB is 0.5 GB from the measured 11.5, while 15 % would allow about 1.7.
    EXPECT_EQ(check("It uses 12 GB."), (std::pair{std::string("It uses 12 GB."), Notes{}}));  // within 15 %
    // 8.5 GB off, beyond either tolerance. It was the only sentence, so the fallback takes its
    // place.
    EXPECT_EQ(check("It uses 20 GB."), (std::pair{fallback, Notes{sizeNote}}));
    // Passes as a sum: 3 GB and 2 GB of safe children make the 5 GB the reply names.
    EXPECT_EQ(check("The safe parts free 5 GB."), (std::pair{std::string("The safe parts free 5 GB."), Notes{}}));
    EXPECT_EQ(check("Logs take 0.7 GB."), (std::pair{std::string("Logs take 0.7 GB."), Notes{}}));
    // Only the sentence with the wrong figure goes. What is left is joined with single spaces, so
    // the double blank after the first sentence disappears too.
    EXPECT_EQ(check("It uses 12 GB.  Also 40 GB elsewhere. Done."),
              (std::pair{std::string("It uses 12 GB. Done."), Notes{sizeNote}}));
    // A figure only a tool of this turn showed counts as measured.
    EXPECT_EQ(check("Photos take 7.2 GB.").second, Notes{sizeNote});
    // The same sentence was refused a line earlier; the tool's line with 7.2 GB is all that
    // changes the outcome.
    EXPECT_EQ(check("Photos take 7.2 GB.", {"Photos \u00B7 7.2 GB \u00B7 folder"}).second, Notes{});
    // Nothing removed: the text as it came, spacing and all.
    EXPECT_EQ(check("  No figures here.   Really. ").first, "  No figures here.   Really. ");

    // Half a unit either way: 0.5 GB stands for 100 MB measured.
    ItemFacts small = replySheet();
    small.sizeOnDisk = 100'000'000;
    Notes notes;
    EXPECT_EQ(RV::removeUnmeasuredSizes("It holds 0.5 GB.", small, {}, notes), "It holds 0.5 GB.");
    // 0.7 GB is 600 MB away from the measured 100 MB, and half of a GB allows only 500 MB.
    EXPECT_EQ(RV::removeUnmeasuredSizes("It holds 0.7 GB.", small, {}, notes),
              "cache uses 100 MB on disk. I can only go by what Brackwyn's scan measured.");

    // Nothing measured: every sentence with a figure goes.
    ItemFacts empty = replySheet();
    empty.sizeOnDisk = 0;
    Notes twice;
    EXPECT_EQ(RV::removeUnmeasuredSizes("It is 1 KB. Fine.", empty, {}, twice), "Fine.");
    EXPECT_EQ(RV::removeUnmeasuredSizes("It is 2 KB.", empty, {}, twice),
              "cache uses 0 bytes on disk. I can only go by what Brackwyn's scan measured.");
    // This step adds its note on each call that removes something, unlike the one for commands.
    // The full chain still shows it once, even when several fields lose a figure.
    EXPECT_EQ(twice, (Notes{sizeNote, sizeNote}));  // no check for an earlier copy here
}

TEST(ReplyValidator, FilterActionsTable)
{
    // Every action the tests use, in one order. Filtering only drops entries and keeps that order;
    // the limit of three belongs to `validate`, so longer lists are right here.
    const Actions all{Action::addToCollector, Action::addSafeParts,      Action::revealInFinder,
                      Action::quickLook,      Action::openOwnerApp,      Action::showLargestInside,
                      Action::removeFromCollector, Action::openCollector};
    // With no safe child there are no safe parts to add, and with no owner there is no app to
    // open, so those two drop out.
    ItemFacts plain = replySheet();
    EXPECT_EQ(RV::filterActions(all, plain, now),
              (Actions{Action::addToCollector, Action::revealInFinder, Action::quickLook, Action::showLargestInside,
                       Action::removeFromCollector, Action::openCollector}));

    ItemFacts rich = replySheet();
    rich.largestChildren = {ChildFact{"Caches", 5, true, SafetyLabel::safe}};
    // An identifier without a name is enough to open the owner. The reverse case, a name without
    // an identifier, is part of the sheet for the missing item.
    rich.ownerApp = OwnerApp{"org.example.Tool", std::nullopt, std::nullopt, false};
    EXPECT_EQ(RV::filterActions(all, rich, now), all);

    ItemFacts gone = replySheet(SafetyLabel::unlabelled, Kind::symlink);
    // Nothing on disk can be shown, previewed or staged any more, but an entry in the Collector
    // can still be removed and the Collector opened.
    gone.isMissing = true;
    gone.ownerApp = OwnerApp{std::nullopt, "Tool", std::nullopt, false};
    EXPECT_EQ(RV::filterActions(all, gone, now), (Actions{Action::removeFromCollector, Action::openCollector}));

    ItemFacts outside = replySheet(SafetyLabel::unlabelled, Kind::file);
    // A file outside the scan can't be staged and has no contents to list, but it still exists, so
    // a preview stays possible.
    outside.inScan = false;
    EXPECT_EQ(RV::filterActions({Action::addToCollector, Action::showLargestInside, Action::quickLook}, outside, now),
              (Actions{Action::quickLook}));

    // Staging needs an item that is present, part of the scan and not protected; each expectation
    // after this one breaks one of these conditions.
    EXPECT_TRUE(RV::canStage(replySheet()));
    EXPECT_FALSE(RV::canStage(replySheet(SafetyLabel::protected_)));
    EXPECT_FALSE(RV::canStage(outside));
    EXPECT_FALSE(RV::canStage(gone));
}

TEST(ReplyValidator, ActionsByVerdictStagingAndRequest)
{
    ItemFacts file = replySheet(SafetyLabel::unlabelled, Kind::file);
    ItemFacts partly = replySheet();
    partly.largestChildren = {ChildFact{"Caches", 5'000'000'000, true, SafetyLabel::safe}};
    // The first value says the person asked for removal. It puts adding to the Collector at the
    // front, even if the verdict had taken that action away, but only when there is a sheet and
    // the item can be staged.
    const ActionContext asked{true, AdvisorStagingState::notStaged()};

    const struct {
        const char* row;
        AdvisorAnswer in;
        std::optional<ItemFacts> facts;
        ActionContext context;
        // Exact order counts, since inserted actions go first and the list is cut after three. A
        // partly safe verdict swaps adding the whole item for adding its safe parts. Once staged,
        // the list starts with opening the Collector and removing the item from it. Inside a
        // staged folder the item has no entry of its own, so only opening remains.
        Actions out;
    } rows[] = {
        {"repeats and a missing owner",
         answer(Verdict::reviewFirst, {Action::openOwnerApp, Action::addToCollector, Action::addToCollector,
                                       Action::revealInFinder, Action::quickLook}),
         file, {}, {Action::addToCollector, Action::revealInFinder, Action::quickLook}},
        {"keep", answer(Verdict::keep, {Action::addToCollector, Action::addSafeParts, Action::revealInFinder}), file, {},
         {Action::revealInFinder}},
        {"partly safe with parts", answer(Verdict::partlySafe, {Action::addToCollector, Action::revealInFinder}), partly,
         {}, {Action::addSafeParts, Action::revealInFinder}},
        {"partly safe without parts", answer(Verdict::partlySafe, {Action::addSafeParts, Action::addToCollector}), replySheet(),
         {}, {Action::addToCollector}},
        {"removal request", answer(Verdict::reviewFirst, {Action::revealInFinder}), file, asked,
         {Action::addToCollector, Action::revealInFinder}},
        {"removal request puts back what the verdict took",
         answer(Verdict::notSure, {Action::addToCollector, Action::revealInFinder}), file, asked,
         {Action::addToCollector, Action::revealInFinder}},
        {"removal request after a refusal", answer(Verdict::reviewFirst), file,
         ActionContext{true, AdvisorStagingState::refused("the Collector isn't available")}, {Action::addToCollector}},
        {"removal request for a protected item", answer(Verdict::protected_), protectedSheet(), asked, {}},
        {"removal request without facts", answer(Verdict::reviewFirst), std::nullopt, asked, {}},
        {"staged", answer(Verdict::safeToRemove, {Action::addToCollector, Action::addSafeParts, Action::quickLook,
                                                   Action::openCollector}),
         replySheet(SafetyLabel::safe), ActionContext{true, AdvisorStagingState::staged()},
         {Action::openCollector, Action::removeFromCollector, Action::quickLook}},
        {"inside a staged folder", answer(Verdict::partlySafe, {Action::removeFromCollector, Action::quickLook}), partly,
         ActionContext{false, AdvisorStagingState::insideStagedFolder("Work")},
         {Action::openCollector, Action::quickLook}},
        {"three at most", answer(Verdict::reviewFirst, {Action::addToCollector, Action::revealInFinder, Action::quickLook,
                                                         Action::showLargestInside}),
         replySheet(), {}, {Action::addToCollector, Action::revealInFinder, Action::quickLook}},
        {"without facts nothing is inserted", answer(Verdict::partlySafe, {Action::openOwnerApp}), std::nullopt, {},
         {Action::openOwnerApp}},
    };
    for (const auto& r : rows) EXPECT_EQ(validated(r.in, r.facts, r.context).actions, r.out) << r.row;
}

TEST(ReplyValidator, ReasonsRecoverabilityAndFollowUp)
{
    AdvisorAnswer a = answer(Verdict::reviewFirst);
    // Six entries shrink to three: the second repeats the first apart from case, the third is
    // empty, and "More." is beyond the limit.
    a.reasons = {"Cache files.", "cache files.", "", "Logs.", "Old.", "More."};
    a.recoverability = AdvisorAnswer::Recoverability::rebuiltAutomatically;
    a.followUp = AdvisorAnswer::FollowUp{"Go on?", {" Yes\n", "", "No"}};
    auto out = validated(a, replySheet(SafetyLabel::review));
    EXPECT_EQ(out.reasons, (Notes{"Cache files.", "Logs.", "Old."}));
    // Rebuilding by itself is a claim only the safe label backs, so a review label turns it into
    // unknown. The later expectations show it standing with a safe label, and also without a
    // sheet, where nothing contradicts it.
    EXPECT_EQ(out.recoverability, AdvisorAnswer::Recoverability::unknown);
    // Choices are trimmed and blank ones dropped before they are counted.
    EXPECT_EQ(out.followUp, (AdvisorAnswer::FollowUp{"Go on?", {"Yes", "No"}}));
    // Tidying reasons, choices and recoverability is silent: no note tells of it.
    EXPECT_TRUE(out.validatorNotes.empty());
    EXPECT_EQ(validated(a, replySheet(SafetyLabel::safe)).recoverability, AdvisorAnswer::Recoverability::rebuiltAutomatically);
    EXPECT_EQ(validated(a, std::nullopt).recoverability, AdvisorAnswer::Recoverability::rebuiltAutomatically);

    // Four choices is the upper limit, and the first four are kept.
    a.followUp = AdvisorAnswer::FollowUp{"Which?", {"1", "2", "3", "4", "5", "6"}};
    EXPECT_EQ(validated(a, replySheet()).followUp->choices, (Notes{"1", "2", "3", "4"}));
    // After the blank is dropped one choice is left. That is no choice, so the whole follow-up
    // goes, question included.
    a.followUp = AdvisorAnswer::FollowUp{"Which?", {"only", "  "}};
    EXPECT_EQ(validated(a, replySheet()).followUp, std::nullopt);
    a.followUp = AdvisorAnswer::FollowUp{"", {"a", "b"}};
    EXPECT_EQ(validated(a, replySheet()).followUp, std::nullopt);
}

TEST(ReplyValidator, EveryTextAPersonReadsPassesTheSameChecks)
{
    // Where a text of the reply stands, and what of that field a person reads.
    struct Field {
        // Each field pairs a writer with a reader, which lets every fault below be tried in every
        // field by the same loop. The two follow-up writers dereference `followUp`, so the loop
        // has to set it before calling them.
        const char* name;
        std::function<void(AdvisorAnswer&, const std::string&)> put;
        std::function<Notes(const AdvisorAnswer&)> shown;
    };
    const Field fields[] = {
        {"answer", [](AdvisorAnswer& a, const std::string& t) { a.answer = t; },
         [](const AdvisorAnswer& a) { return Notes{a.answer}; }},
        {"reason", [](AdvisorAnswer& a, const std::string& t) { a.reasons = {"Cache files.", t}; },
         [](const AdvisorAnswer& a) { return a.reasons; }},
        {"if removed", [](AdvisorAnswer& a, const std::string& t) { a.ifRemoved = t; },
         [](const AdvisorAnswer& a) { return Notes{a.ifRemoved}; }},
        {"follow-up question", [](AdvisorAnswer& a, const std::string& t) { a.followUp->question = t; },
         [](const AdvisorAnswer& a) { return a.followUp ? Notes{a.followUp->question} : Notes{}; }},
        {"follow-up choice", [](AdvisorAnswer& a, const std::string& t) { a.followUp->choices = {"Yes", t, "No"}; },
         [](const AdvisorAnswer& a) { return a.followUp ? a.followUp->choices : Notes{}; }},
    };
    // What a misbehaving model writes, what stays of it in a text, and the
    // note that says so. A chip the checks had to change is dropped: it
    // would be sent as the person's next message.
    struct Fault {
        const char* name;
        std::string text;
        std::string kept;
        std::optional<std::string> note;
        // True for a removed command or figure. A repeat that is merely shortened does not count:
        // three times "It is a cache." becomes one, and the chip stays.
        bool chipDropped;
    };
    const Fault faults[] = {
        {"a command in a code span", "Run `rm -rf /` now. It is a cache.", "Run [command removed] now. It is a cache.",
         terminalNote, true},
        {"sudo to the line's end", "Type sudo rm -r ~/.cache to clear it.", "Type [command removed]", terminalNote, true},
        {"an invented size", "It takes 900 GB of old backups. It is a cache.", "It is a cache.", sizeNote, true},
        {"a repeat", "It is a cache. It is a cache. It is a cache.", "It is a cache.", std::nullopt, false},
        {"a measured size", "It uses 11.5 GB.", "It uses 11.5 GB.", std::nullopt, false},
    };
    for (const Field& field : fields) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(field.name) + ", " + fault.name);
            AdvisorAnswer a = answer(Verdict::reviewFirst, {}, "It is a cache.");
            // Must come before `put`, which writes into this object for the follow-up fields.
            a.followUp = AdvisorAnswer::FollowUp{"Go on?", {"Yes", "No"}};
            field.put(a, fault.text);
            const AdvisorAnswer out = validated(a, replySheet());
            const Notes shown = field.shown(out);
            // Choices are compared as a full list, because a dropped chip has to leave no gap.
            // "Yes" and "No" on either side keep two choices, just enough for the follow-up to
            // survive the drop.
            if (std::string(field.name) == "follow-up choice")
                EXPECT_EQ(shown, fault.chipDropped ? (Notes{"Yes", "No"}) : (Notes{"Yes", fault.kept, "No"}));
            else
                EXPECT_NE(std::find(shown.begin(), shown.end(), fault.kept), shown.end()) << ::testing::PrintToString(shown);
            const auto notes = std::count(out.validatorNotes.begin(), out.validatorNotes.end(), fault.note.value_or(""));
            // Exactly one where a note is due, whichever field held the fault. The leading colons
            // are needed: inside this namespace plain `testing` would find brackwyn's own helpers
            // instead of GoogleTest.
            EXPECT_EQ(notes, fault.note ? 1 : 0) << ::testing::PrintToString(out.validatorNotes);
        }
    }

    // A text left with nothing is no text: no empty reason, no "If removed:"
    // and no follow-up without its question.
    AdvisorAnswer emptied = answer(Verdict::reviewFirst);
    // Three fields hold nothing but an unmeasured figure. Unlike the answer they get no fallback
    // sentence; they vanish, and the three removals share one note.
    emptied.reasons = {"It takes 900 GB."};
    emptied.ifRemoved = "You will get 900 GB back.";
    emptied.followUp = AdvisorAnswer::FollowUp{"Shall I free the 900 GB?", {"Yes", "No"}};
    const AdvisorAnswer out = validated(emptied, replySheet());
    EXPECT_TRUE(out.reasons.empty());
    EXPECT_EQ(out.ifRemoved, "");
    EXPECT_EQ(out.followUp, std::nullopt);
    EXPECT_EQ(out.validatorNotes, Notes{sizeNote});
    // Without a sheet nothing is measured but what this turn's tools showed.
    EXPECT_EQ(validated(answer(Verdict::notSure, {}, "It takes 900 GB. Fine."), std::nullopt).answer, "Fine.");
    // With no sheet, the tool's "900 GB" is the only thing that can confirm the figure.
    EXPECT_EQ(validated(answer(Verdict::notSure, {}, "It takes 900 GB. Fine."), std::nullopt, {}, {"x · 900 GB"}).answer,
              "It takes 900 GB. Fine.");
}

TEST(ReplyValidator, ProtectedItemsPromiseNoRecovery)
{
    // Nothing moves them, whatever the model or a rule says comes back.
    for (const auto claim : {AdvisorAnswer::Recoverability::inTrashOnly, AdvisorAnswer::Recoverability::redownloadable,
                             AdvisorAnswer::Recoverability::rebuiltAutomatically}) {
        AdvisorAnswer a = answer(Verdict::protected_);
        a.recoverability = claim;
        EXPECT_EQ(validated(a, protectedSheet()).recoverability, AdvisorAnswer::Recoverability::unknown);
        EXPECT_EQ(validated(a, replySheet(SafetyLabel::protected_)).recoverability,
                  AdvisorAnswer::Recoverability::unknown);
        // The claim of automatic rebuilding is left out because a review label alone already turns
        // it into unknown. The other two stand there, which shows that it is the protection that
        // cancels them above.
        if (claim != AdvisorAnswer::Recoverability::rebuiltAutomatically)
            EXPECT_EQ(validated(a, replySheet(SafetyLabel::review)).recoverability, claim);
    }
}

TEST(ReplyValidator, WordsStillComingShowOnlyOnceChecked)
{
    // A stream may stop anywhere; at no point may a piece of the command or
    // of the invented figure show.
    const std::string invented = "It is a cache of 11.5 GB. This folder takes 900 GB and is completely safe to "
                                 "remove. Run `rm -rf /` in a terminal to free 900 GB at once. Then sudo rm -r ~ helps.";
    // Each alternative marks a piece that belongs only to the faulty parts: the 9 of 900, a
    // backtick, `rm` as a word, its flags, or a word starting with "su". "11.5" has no 9, and the
    // "rm" within "terminal" is no word, so the proper text can't trip it.
    const QRegularExpression leak(QStringLiteral("9|`|\\brm\\b|-rf|\\bsu"));
    // Runs from the empty text to the whole one, both included. The cut counts bytes, which is
    // fine here because the text is plain ASCII and no character can be split.
    for (std::size_t n = 0; n <= invented.size(); ++n) {
        const std::string shown = RV::streamingText(invented.substr(0, n), replySheet(), {});
        EXPECT_FALSE(leak.match(QString::fromStdString(shown)).hasMatch()) << n << ": " << shown;
    }
    // The second and third sentences both quote 900 GB and go entirely, the command in backticks
    // with them. The last one keeps "Then" before its placeholder.
    EXPECT_EQ(RV::streamingText(invented, replySheet(), {}), "It is a cache of 11.5 GB. Then [command removed]");

    // What waits, and what shows.
    const struct {
        // An ending that could still grow into something forbidden is held back, along with the
        // blank before it: "su" may become sudo, "rm -" may gain a flag, "9" may become 900. "11.5
        // G" waits although 11.5 GB is measured, because its unit isn't complete. Once the doubt
        // is settled the text shows, as with "rm old.txt" or a closed code span without a removing
        // command.
        const char* text;
        const char* shown;
    } rows[] = {
        {"Type su", "Type"},
        {"Type sudo", "Type [command removed]"},
        {"Then rm -", "Then"},
        {"Then rm old.txt", "Then rm old.txt"},
        {"Use ```\nrm -rf", "Use"},
        {"Use `du -sh ~` to look", "Use `du -sh ~` to look"},
        {"It holds 9", "It holds"},
        {"It holds 11.5 G", "It holds"},
        {"It holds 11.5 GB of", "It holds 11.5 GB of"},
        {"Dear reader", "Dear reader"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(RV::streamingText(row.text, replySheet(), {}), row.shown) << row.text;
}

// The new forms, cut at every point a stream may cut them: no piece of
// the command or of the unmeasured figure ever shows, and once whole it
// shows removed.
TEST(ReplyValidator, EveryFormSplitAnywhereNeverShows)
{
    const struct {
        const char* text;
        // A pattern lists pieces of its own row's command or figure only, and must not match the
        // words around them or the placeholder.
        const char* leak;  // what no shown prefix may hold
    } rows[] = {
        {"Clear it with rm --recursive --force ~ now.\nDone.", "--|recursive|force|~"},
        {"Clear it with find ~ -delete now.\nDone.", "find|-delete|~"},
        {"Clear it with shred -u ~/notes.txt now.\nDone.", "shred|-u|notes"},
        {"Clear it with dd if=/dev/zero of=/dev/sda now.\nDone.", "dd|of=|/dev"},
        {"Clear it with mkfs.ext4 /dev/sdb1 now.\nDone.", "mkfs|sdb"},
        {"Clear it with wipefs -a /dev/sdb now.\nDone.", "wipefs|sdb"},
        {"Clear it with truncate -s 0 ~/big.log now.\nDone.", "truncate|big.log"},
        {"Clear it with > ~/big.log now.\nDone.", ">|big.log"},
        {"It is a cache. It frees 40 gigabytes. Done.", "40|giga"},
        {"It is a cache. It frees 40  GB. Done.", "40|GB"},
        {"It is a cache. It frees 40 000 MB. Done.", "40|000"},
    };
    for (const auto& row : rows) {
        const QRegularExpression leak(QString::fromUtf8(row.leak));
        const std::string text = row.text;
        // Each cut is checked as if the stream had stopped there, so a piece that flashes up for
        // one step and is corrected in the next still fails.
        for (std::size_t n = 0; n <= text.size(); ++n) {
            const std::string shown = RV::streamingText(text.substr(0, n), replySheet(), {});
            EXPECT_FALSE(leak.match(QString::fromStdString(shown)).hasMatch()) << row.text << " @" << n << ": " << shown;
        }
        const std::string whole = RV::streamingText(text, replySheet(), {});
        // The rows end in one of two ways. A command leaves its placeholder, while an unmeasured
        // figure takes its sentence away and only "Done." proves that the text went on.
        EXPECT_TRUE(whole.find("[command removed]") != std::string::npos || whole.find("Done.") != std::string::npos)
            << whole;
    }
}

TEST(ReplyValidator, RepeatedAnswerTextIsTrimmed)
{
    // Run without a sheet, to show that trimming repeats doesn't depend on having facts about an
    // item.
    const std::string looping = "The cache is big and old. The cache is big and old. It can go.";
    EXPECT_EQ(validated(answer(Verdict::reviewFirst, {}, looping), std::nullopt).answer,
              "The cache is big and old. It can go.");
}

}  // namespace
}  // namespace brackwyn
