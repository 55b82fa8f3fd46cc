/*
 * Pins down how a request for disk space becomes an answer and the choices offered under it. The
 * detector decides whether a message asks for a plan; the planner ranks a folder's children into
 * candidates and builds verdict, sentences and actions from them; the follow-up planner picks a
 * question and choices from an answer, two item sheets and the staging state. Answers are compared
 * as whole strings, so a change of wording or size formatting in the planner must be repeated
 * here.
 */
#include "assistant/logic/CleanupPlans.h"

#include "AssistantTestSupport.h"

#include "assistant/facts/ItemCategorizer.h"

#include <gtest/gtest.h>

namespace brackwyn {
namespace {

using Verdict = AdvisorAnswer::Verdict;
using Action = AdvisorAnswer::Action;
using Kind = AgentSubject::Kind;
using Strings = std::vector<std::string>;

using brackwyn::testing::child;

// The 10'000'000'000 bytes are what the expected answers print as "Work (10 GB)", so sizes are
// decimal, and the children need not add up to them. The name stays "Work" even when a test passes
// another path, such as the root.
ItemFacts folderWith(std::vector<ChildFact> children, std::string path = "/srv/Work")
{
    ItemFacts f(path, "Work", Kind::folder, 10'000'000'000);
    f.largestChildren = std::move(children);
    return f;
}

// Keeps the order of the candidates, so one comparison checks both which children were kept and
// how they were ranked.
Strings namesOf(const std::vector<CleanupCandidate>& candidates)
{
    Strings out;
    for (const auto& c : candidates) out.push_back(c.name);
    return out;
}

TEST(CleanupPlanDetector, IsPlanRequestTable)
{
    const struct {
        const char* message;
        bool plan;
    } cases[] = {
        {"free up space in the collector", true},  // a plan phrase decides before the Collector rule
        {"What's taking up space?", true},
        {"what\u2019s inside", true},
        {"delete", true},
        {"cleanup", true},
        {"delete it", false},
        {"clean everything", false},
        {"remove the junk inside", true},
        {"delete it from here", false},
        {"what can I delete", true},
        {"which files can go", true},
        {"what if I delete it", false},
        {"what is this", false},
        {"empty the collector", false},
        {"delete collector", false},
        {"", false},
        {"?!", false},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed message tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(CleanupPlanDetector::isPlanRequest(c.message), c.plan) << c.message;
}

TEST(CleanupPlanner, CandidatesPutSafeFirstLargestFirstAndKeepSix)
{
    // "p" is dropped although it is the largest, and "zero" although it is safe. The safe children
    // then rank 30, 30, 10, ahead of the two of size 50, because the label counts before the size.
    // Only five survive, so the limit of six is reached in the next test, not here.
    const ItemFacts f = folderWith({child("r1", 50, SafetyLabel::review), child("s1", 10, SafetyLabel::safe),
                                    child("p", 999, SafetyLabel::protected_), child("zero", 0, SafetyLabel::safe),
                                    child("s2", 30, SafetyLabel::safe), child("u1", 50, SafetyLabel::unlabelled),
                                    child("s3", 30, SafetyLabel::safe, false)});
    const auto list = CleanupPlanner::candidates(f);
    EXPECT_EQ(namesOf(list), (Strings{"s2", "s3", "s1", "r1", "u1"}));  // equal sizes keep their order
    // A child is made without its parent's path, so the candidate's path has to be joined from the
    // folder's path and the child's name.
    EXPECT_EQ(list[1].path, "/srv/Work/s3");
    EXPECT_FALSE(list[1].isDirectory);
    // The expected text comes from the categorizer itself, so this checks what the planner passes
    // to it (joined path, name, and file or folder according to the child) and survives a change
    // of the category wording.
    EXPECT_EQ(list[1].category,
              ItemCategorizer::locationDescription("/srv/Work/s3", "s3", Kind::file, std::nullopt, std::nullopt, {}, false));
    EXPECT_EQ(list[0].category,
              ItemCategorizer::locationDescription("/srv/Work/s2", "s2", Kind::folder, std::nullopt, std::nullopt, {}, false));

    // Joining a name to the root must not give "//Users".
    EXPECT_EQ(CleanupPlanner::candidates(folderWith({child("Users", 5, SafetyLabel::review)}, "/"))[0].path, "/Users");
    EXPECT_TRUE(CleanupPlanner::candidates(folderWith({})).empty());
    // One child is protected and the other has no size, so no candidate is left and the result is
    // no answer at all, not a plan with an empty list.
    EXPECT_EQ(CleanupPlanner::planAnswer(folderWith({child("p", 9, SafetyLabel::protected_), child("z", 0, SafetyLabel::safe)}), true),
              std::nullopt);
}

TEST(CleanupPlanner, PlanAnswerForEightSafeChildren)
{
    std::vector<ChildFact> children;
    // Sizes run from 9 GB for s1 down to 2 GB for s8. The LL suffix makes the product 64 bits
    // wide; 9'000'000'000 does not fit a 32-bit int.
    for (int i = 1; i <= 8; ++i) children.push_back(child("s" + std::to_string(i), (10 - i) * 1'000'000'000LL, SafetyLabel::safe));
    // Ranks behind all eight safe children and so falls outside the six. If it were kept, the
    // verdict would be partlySafe, as in the mixed case below.
    children.push_back(child("r", 1, SafetyLabel::review));
    const auto a = CleanupPlanner::planAnswer(folderWith(children), true);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->verdict, Verdict::safeToRemove);  // the six kept are all safe
    // The sum covers the six kept children only: 9 + 8 + 7 + 6 + 5 + 4 = 39 GB. The count is six
    // as well, but no more than three names are written out.
    EXPECT_EQ(a->answer, "I checked the biggest things inside Work (10 GB). 6 of them come back by themselves and "
                         "could free 39 GB: s1, s2, s3. Pick any item below and I'll tell you whether it's safe to remove.");
    EXPECT_EQ(a->actions, (std::vector<Action>{Action::addSafeParts}));
    EXPECT_EQ(a->candidates->size(), 6u);
    EXPECT_EQ(a->confidence, AdvisorAnswer::Confidence::high);
    EXPECT_EQ(a->recoverability, AdvisorAnswer::Recoverability::unknown);
    EXPECT_TRUE(a->reasons.empty());
    EXPECT_EQ(a->followUp, std::nullopt);
    EXPECT_EQ(a->isActionReply, std::nullopt);
}

TEST(CleanupPlanner, PlanAnswerSentencesByGroup)
{
    // A single safe child gets a sentence of its own, in the singular and with its name, in place
    // of the count and the total.
    const auto one = CleanupPlanner::planAnswer(folderWith({child("Caches", 2'000'000, SafetyLabel::safe)}), true);
    EXPECT_EQ(one->verdict, Verdict::safeToRemove);
    EXPECT_EQ(one->answer, "I checked the biggest things inside Work (10 GB). Caches comes back by itself, so removing "
                           "it frees 2 MB. Pick any item below and I'll tell you whether it's safe to remove.");

    // The unlabelled "b" lies between two review children by size, which shows that both labels
    // form one group sorted together. That group is also named only up to three, so "d" is missing
    // from the sentence.
    const auto mixed = CleanupPlanner::planAnswer(
        folderWith({child("Caches", 2'000'000, SafetyLabel::safe), child("a", 4000, SafetyLabel::review),
                    child("b", 3000, SafetyLabel::unlabelled), child("c", 2000, SafetyLabel::review),
                    child("d", 1000, SafetyLabel::review)}),
        true);
    EXPECT_EQ(mixed->verdict, Verdict::partlySafe);
    EXPECT_EQ(mixed->answer, "I checked the biggest things inside Work (10 GB). Caches comes back by itself, so removing "
                             "it frees 2 MB. The rest may hold your own work, so check them first: a (4 KB), b (3 KB), "
                             "c (2 KB). Pick any item below and I'll tell you whether it's safe to remove.");
    EXPECT_EQ(mixed->actions, (std::vector<Action>{Action::addSafeParts}));

    // With no safe child there is nothing for addSafeParts to add, so the action list must be
    // empty.
    const auto none = CleanupPlanner::planAnswer(
        folderWith({child("a", 4000, SafetyLabel::review), child("b", 3000, SafetyLabel::unlabelled)}), true);
    EXPECT_EQ(none->verdict, Verdict::reviewFirst);
    EXPECT_TRUE(none->actions.empty());
    EXPECT_EQ(none->answer, "I checked the biggest things inside Work (10 GB). Brackwyn has no rule saying these come "
                            "back by themselves, so look at each before removing anything: a (4 KB), b (3 KB). Pick "
                            "any item below and I'll tell you whether it's safe to remove.");

    // Without a model a question about a row gets no answer: none is invited.
    const auto withoutModel = CleanupPlanner::planAnswer(
        folderWith({child("Caches", 2'000'000, SafetyLabel::safe), child("a", 4000, SafetyLabel::review)}), false);
    EXPECT_EQ(withoutModel->answer, "I checked the biggest things inside Work (10 GB). Caches comes back by itself, so "
                                    "removing it frees 2 MB. The rest may hold your own work, so check them first: a "
                                    "(4 KB).");
    // The flag removes only the closing invitation; the rows themselves are still offered.
    EXPECT_EQ(withoutModel->candidates->size(), 2u);
}

// followUp takes the answer, the sheet of the item it is about, the sheet of the chat's subject
// and the staging state. The first rule that matches wins, so several cases below satisfy two
// rules at once to fix their order.
TEST(FollowUpPlanner, RulesInOrder)
{
    namespace F = FollowUpPlanner;
    const auto notStaged = AdvisorStagingState::notStaged();
    ItemFacts folder = folderWith({});
    ItemFacts file("/srv/Work/a.txt", "a.txt", Kind::file, 5);
    // Carries both the flag and the label. The labelledOnly sheet further down has the label
    // alone, which is enough for the protected rule.
    ItemFacts guarded = folder;
    guarded.isProtected = true;
    guarded.label = SafetyLabel::protected_;

    AdvisorAnswer plan;
    plan.candidates = std::vector<CleanupCandidate>{CleanupCandidate{"c", "/srv/Work/c", 5, true, SafetyLabel::safe, "x"}};
    AdvisorAnswer plain;
    AdvisorAnswer action;
    action.isActionReply = true;

    using FU = AdvisorAnswer::FollowUp;
    // 1: candidates first, even for a protected item.
    EXPECT_EQ(F::followUp(plan, guarded, guarded, notStaged),
              (FU{"What would you like to do next?", {std::string(F::stageSafeItems), std::string(F::insideBiggest),
                                                      std::string(F::openCollector)}}));
    // stageSafeItems is offered only while a candidate is safe; after the relabelling the other
    // two choices remain in their order.
    plan.candidates->front().label = SafetyLabel::review;
    EXPECT_EQ(F::followUp(plan, folder, folder, notStaged).choices,
              (Strings{std::string(F::insideBiggest), std::string(F::openCollector)}));
    // An empty candidate list is no plan.
    plan.candidates->clear();
    // With both sheets absent the call ends at the last rule and gives the choices of a plain
    // file.
    EXPECT_EQ(F::followUp(plan, std::nullopt, std::nullopt, notStaged).question, "What would you like to do next?");
    EXPECT_EQ(F::followUp(plan, std::nullopt, std::nullopt, notStaged).choices,
              (Strings{std::string(F::isItSafe), std::string(F::whereFrom), std::string(F::stageIt)}));

    // 2 before 3: an action reply about a protected item.
    EXPECT_EQ(F::followUp(action, guarded, guarded, notStaged),
              (FU{"Want to look at something else?", {std::string(F::whyProtected), std::string(F::removeInside)}}));
    // A missing subject sheet counts as a different item, so this gets the question of rule 4, not
    // the one for the subject itself.
    EXPECT_EQ(F::followUp(plain, file, std::nullopt, notStaged).question, "What next?");
    ItemFacts labelledOnly = file;
    labelledOnly.label = SafetyLabel::protected_;
    EXPECT_EQ(F::followUp(plain, labelledOnly, labelledOnly, notStaged),
              (FU{"Want to look at something else?", {std::string(F::whyProtected), std::string(F::biggestHere)}}));

    // 3: action replies.
    EXPECT_EQ(F::followUp(action, folder, folder, notStaged),
              (FU{"Anything else?", {std::string(F::removeMoreHere), std::string(F::biggestHere)}}));
    EXPECT_EQ(F::followUp(action, file, file, notStaged),
              (FU{"Anything else?", {std::string(F::whereFrom), std::string(F::openCollector)}}));

    // 4: an answer about another item than the subject; the subject's kind decides containers.
    EXPECT_EQ(F::followUp(plain, file, folder, AdvisorStagingState::staged()),
              (FU{"What next?", {std::string(F::unstageIt), std::string(F::removeMoreHere)}}));
    // A refused item is not in the Collector, so the choice is to stage it, not to unstage it.
    EXPECT_EQ(F::followUp(plain, file, std::nullopt, AdvisorStagingState::refused("no")),
              (FU{"What next?", {std::string(F::stageIt), std::string(F::removeMoreHere)}}));

    // 5 and 6: the subject itself.
    ItemFacts package = folder;
    package.kind = Kind::package;
    // A package counts as a container, like a folder. Lying inside a staged folder is not the same
    // as being staged, so stageIt is still offered.
    EXPECT_EQ(F::followUp(plain, package, package, AdvisorStagingState::insideStagedFolder("Work")),
              (FU{"Want me to check what's safe to remove inside?",
                  {std::string(F::removeInside), std::string(F::biggestHere), std::string(F::stageIt)}}));
    EXPECT_EQ(F::followUp(plain, file, file, AdvisorStagingState::staged()),
              (FU{"What would you like to do next?",
                  {std::string(F::isItSafe), std::string(F::whereFrom), std::string(F::unstageIt)}}));
    // Without a sheet for the answered item, the subject's sheet decides, and as a folder it gets
    // the container question.
    EXPECT_EQ(F::followUp(plain, std::nullopt, folder, notStaged).question,
              "Want me to check what's safe to remove inside?");
}

}  // namespace
}  // namespace brackwyn
