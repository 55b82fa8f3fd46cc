#pragma once

// Records with every field set, for round trips through JSON and the chat
// database.

#include "assistant/facts/ItemFacts.h"
#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ChatRecords.h"
#include "assistant/model/ToolCallLog.h"
#include "platform/Uuid.h"

#include <chrono>
#include <string>
#include <utility>

namespace brackwyn::testing {

// The date a stored number of seconds reads back as, so that dates made
// here survive a round trip exactly.
inline Date at(double seconds) { return *platform::Json::dateFromSecondsSince1970(seconds); }

// The fixed "now" of the assistant's tests.
inline const Date now = at(1'700'000'000);

// A child of a folder's facts: its name, size and label.
inline ChildFact child(std::string name, std::int64_t size, SafetyLabel label, bool isDirectory = true)
{
    return ChildFact{std::move(name), size, isDirectory, label};
}

// Every optional present, every list non-empty, a name that is not UTF-8.
inline ItemFacts fullFacts()
{
    ItemFacts f("/home/ann/Caches/b\xFFte", "b\xFFte", AgentSubject::Kind::folder, 9'000'000'000);
    f.typeDescription = "Folder";
    f.shareOfParent = 0.25;
    f.shareOfDisk = 0.0123456789;
    f.fileCount = 1200;
    f.folderCount = 30;
    f.created = at(1'600'000'000);
    f.modified = at(1'650'000'000.5);
    f.lastOpened = at(1'690'000'000.25);
    f.lastUsedInside = at(1'699'000'000);
    f.owner = "ann";
    f.access = "read & write";
    f.isLocked = true;
    f.isProtected = false;
    f.protectionReason = "not protected";
    f.isHidden = true;
    f.label = SafetyLabel::safe;
    f.categories = {"Caches", "Logs"};
    f.category = "Caches";
    f.labelReason = "Apps rebuild caches.";
    f.insideCategories = {CategoryShare{"Caches", 5'000, SafetyLabel::safe}};
    f.ownerApp = OwnerApp{"org.example.Editor", "Editor", false, true};
    f.largestChildren = {ChildFact{"big", 8'000, true, SafetyLabel::review}, ChildFact{"small", 10, false,
                                                                                       SafetyLabel::unlabelled}};
    f.smallerItemsCount = 3;
    f.smallerItemsBytes = 12;
    f.projectMarkers = {"package.json"};
    f.whereFromDomain = "example.org";
    f.madeOf = std::vector<KindShare>{KindShare{"images", 4'000, 12}};
    f.biggestFiles = std::vector<ChildFact>{ChildFact{"big/a.bin", 7'000, false, SafetyLabel::protected_}};
    f.contentsPartial = true;
    f.scan = ScanReference{at(1'700'000'000), 18446744073709551615ULL, true};
    f.inScan = false;
    f.isMissing = false;
    return f;
}

inline AdvisorAnswer sampleAnswer(AdvisorAnswer::Verdict verdict = AdvisorAnswer::Verdict::keep,
                                  std::string text = "It holds your photos.")
{
    AdvisorAnswer a;
    a.verdict = verdict;
    a.answer = std::move(text);
    a.reasons = {"Personal files"};
    a.ifRemoved = "They would be gone.";
    a.recoverability = AdvisorAnswer::Recoverability::irreplaceable;
    a.actions = {AdvisorAnswer::Action::revealInFinder, AdvisorAnswer::Action::quickLook};
    a.confidence = AdvisorAnswer::Confidence::high;
    return a;
}

inline ToolCallRecord sampleToolCall(std::string tool = "listChildren", double when = 1'700'000'000)
{
    return ToolCallRecord{platform::Uuid::make(), std::move(tool), "path: /home/ann", "Largest in ~ (1 GB):", 12,
                          at(when)};
}

inline ChatMessage userMessage(std::int64_t exchange, std::string text, double when)
{
    return ChatMessage(platform::Uuid::make(), exchange, ChatMessage::Role::user, std::move(text), std::nullopt,
                       std::nullopt, {}, at(when));
}

inline ChatMessage assistantMessage(std::int64_t exchange, std::optional<AdvisorAnswer> answer, double when,
                                    std::vector<ToolCallRecord> calls = {})
{
    const std::string text = answer ? answer->answer : std::string("plain reply");
    return ChatMessage(platform::Uuid::make(), exchange, ChatMessage::Role::assistant, text, std::move(answer),
                       std::nullopt, std::move(calls), at(when));
}

}  // namespace brackwyn::testing
