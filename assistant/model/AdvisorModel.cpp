/*
 * Words the sentences a person reads when there is no generated answer: why no model can be used
 * now, why a turn failed, and why a summary stands in for an answer. Both classes choose the
 * sentence by their kind, and a failed turn is split further by its size flag and HTTP status. The
 * text of an unavailable error is shown as it is, whereas the detail of a failed one never enters
 * a sentence here.
 */
#include "assistant/model/AdvisorModel.h"

#include "assistant/model/RepetitionGuard.h"
#include "platform/System.h"

#include <charconv>
#include <string_view>

namespace brackwyn {

namespace {

// "6.1" from a kernel release such as "6.1.0-18-amd64".
std::string systemVersion()
{
    // An unknown kernel release gives "0.0", so the sentence built from it still has a number.
    const auto release = platform::kernelBuild();
    if (!release) return "0.0";
    const std::string& text = *release;
    // Both numbers start at 0 because from_chars leaves its target unchanged when it finds no
    // number: a release named "rolling" ends as "0.0".
    int major = 0;
    int minor = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, major);
    // The minor number is read only when a dot directly follows the major one, and the test
    // against end must come before *r.ptr is read. "6.1.0-18-amd64" gives 6, then 1, where the
    // second dot stops the scan; "6-rc1" gives "6.0".
    if (r.ec == std::errc() && r.ptr != end && *r.ptr == '.') std::from_chars(r.ptr + 1, end, minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::string AgentAvailability::message() const
{
    // What the assistant still does without a model, said wherever this
    // message shows: above the facts, or as the notice of a question it
    // could not answer.
    const auto withoutModel = [](std::string_view who) {
        // The name passed in becomes the subject of "shows", "says" and "adds", so it must be
        // singular.
        return std::string(who) + " still shows Brackwyn's facts about the item, says what can go inside a folder, "
                                  "and adds items to the Collector or takes them out.";
    };
    switch (kind_) {
    case Kind::unavailable: return "Answers aren't available right now (" + reason_ + ").";
    case Kind::available: return {};
    // Linux has no model of its own: answers come from a model server the
    // person runs on this computer, named by two settings (the environment
    // or Brackwyn.env).
    case Kind::deviceNotEligible:
        return "No local model server is set, so questions get no generated answers. " + withoutModel("Divo Zoruziv") +
               " To get answers, run a model server on this computer and set BRACKWYN_LOCAL_MODEL_URL to its address "
               "(and BRACKWYN_LOCAL_MODEL to its model).";
    // The sentence for this state is about a server that is set but does not answer, whatever the
    // case name suggests.
    case Kind::appleIntelligenceOff:
        return "The local model server set by BRACKWYN_LOCAL_MODEL_URL isn't answering. Start it to get answers. " +
               withoutModel("Meanwhile, Divo Zoruziv");
    case Kind::modelDownloading:
        return "The local model server is still loading its model. Answers will come once it's ready. " +
               withoutModel("Meanwhile, Divo Zoruziv");
    case Kind::disabled: return "Generated answers are turned off. " + withoutModel("Divo Zoruziv");
    case Kind::requiresNewerMacOS:
        return "Divo Zoruziv's answers aren't supported on this computer (Linux " + systemVersion() + "). " +
               withoutModel("It");
    }
    // Each case above returns, so only a value outside the enumeration gets here. With no default
    // in the switch, compilers can warn about a new case that has no sentence.
    return {};
}

std::string AgentModelError::message() const
{
    switch (kind_) {
    // The carried message is the availability's own sentence, which says
    // already that answers aren't available and why.
    case Kind::unavailable: return text_.empty() ? std::string("Answers aren't available right now.") : text_;
    case Kind::failed:
        // The order of the tests matters: 429 must come before the test for any status above 0,
        // which would match it too. A status of 503 passes the first two tests and is named in the
        // third sentence; 0 means no status and gets the general one. The 1 MiB is plain text here
        // and in fallbackNote, so a changed limit must be reworded in both.
        if (cutForSize_)
            return "The local model server's answer grew past 1 MiB, so Brackwyn stopped reading it. Please ask "
                   "again, maybe for a shorter answer.";
        if (serverStatus_ == 429)
            return "The local model server is busy (it answered with HTTP status 429). Please try again in a moment.";
        if (serverStatus_ > 0)
            return "The local model server answered with an error (HTTP status " + std::to_string(serverStatus_) +
                   "). Please try again.";
        return "Something went wrong while answering. Please try again.";
    case Kind::contextTooLong:
        return "That needed more room than the local model server's model has. Try a shorter question, or start a "
               "New Chat (the current one is kept).";
    case Kind::malformedOutput:
        return "The local model server's model got muddled answering that. Please ask again, maybe in other words.";
    case Kind::guardrail: return "I can't help with that request.";
    case Kind::unsupportedLanguage:
        return "I couldn't tell what language that was. Try a full question in English, like \u201CWhat is this?\u201D";
    }
    return {};
}

std::string AgentModelError::fallbackNote() const
{
    // Tests the causes in the same order as message(). The shared clause completes each sentence,
    // so the words before it must end with a comma and a space.
    if (kind_ == Kind::failed && cutForSize_)
        return "Brackwyn cut the local model server's answer at 1 MiB before any of it could be shown, " +
               std::string(FallbackAnswer::summaryClause);
    if (kind_ == Kind::failed && serverStatus_ == 429)
        return "The local model server was busy (HTTP status 429), " + std::string(FallbackAnswer::summaryClause);
    if (kind_ == Kind::failed && serverStatus_ > 0)
        return "The local model server answered with an error (HTTP status " + std::to_string(serverStatus_) + "), " +
               std::string(FallbackAnswer::summaryClause);
    // The other kinds, and failures without a size cut or a status, share the general note.
    return FallbackAnswer::note();
}

}  // namespace brackwyn
