#pragma once

// The assistant's view of the Collector. A person can tell the assistant
// to act on the Collector in plain words ("add it to the collector",
// "open the collector", or just "delete this"); the detector tells such an
// instruction from a question about removal ("can I delete it?"), which is
// what most of its rules are for. A detected command is carried out by the
// coordinator through its Collector bridge, never here.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brackwyn {

enum class CollectorCommand { stage, unstage, open };

std::string_view rawValue(CollectorCommand command);
// The case name exactly; nothing for any other text.
std::optional<CollectorCommand> collectorCommand(std::string_view raw);

// The Collector situation of one item.
struct AdvisorStagingState {
    struct InsideStagedFolder {
        std::string folderName;
        friend bool operator==(const InsideStagedFolder&, const InsideStagedFolder&) = default;
    };
    struct Refused {
        std::string reason;  // a phrase: "the Collector isn't available"
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct NotStaged {
        friend bool operator==(const NotStaged&, const NotStaged&) = default;
    };
    struct Staged {
        friend bool operator==(const Staged&, const Staged&) = default;
    };

    std::variant<NotStaged, InsideStagedFolder, Refused, Staged> value;

    static AdvisorStagingState insideStagedFolder(std::string folderName) { return {InsideStagedFolder{std::move(folderName)}}; }
    static AdvisorStagingState refused(std::string reason) { return {Refused{std::move(reason)}}; }
    static AdvisorStagingState notStaged() { return {NotStaged{}}; }
    static AdvisorStagingState staged() { return {Staged{}}; }

    bool isStaged() const { return std::holds_alternative<Staged>(value); }
    bool isInsideStagedFolder() const { return std::holds_alternative<InsideStagedFolder>(value); }

    friend bool operator==(const AdvisorStagingState&, const AdvisorStagingState&) = default;
};

// What the coordinator knows about a question's relation to the Collector,
// for the reply validator.
struct ActionContext {
    bool removalRequested = false;
    AdvisorStagingState staging = AdvisorStagingState::notStaged();
    friend bool operator==(const ActionContext&, const ActionContext&) = default;
};

namespace CollectorCommandDetector {

// The command a message gives, or nothing for a question or any other text.
// A message opening with "i" gives a command only when its second word
// states an intention ("i want to delete it"); "I deleted it" reports an
// act, and staging on it would put in the Collector what nobody asked for.
std::optional<CollectorCommand> detect(std::string_view message);

// Whether the message talks about removing or staging at all.
bool mentionsRemoval(std::string_view message);

}  // namespace CollectorCommandDetector

}  // namespace brackwyn
