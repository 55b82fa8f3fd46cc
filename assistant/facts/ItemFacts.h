#pragma once

// The assistant's fact sheet of one item: everything the system knows about
// a file, folder, application, package or link at the moment a question is
// asked. It is built from the scan, the item details and the cleanup rules,
// rendered as the facts block the model reads, shown on the fact card, and
// stored as JSON with every answer and as a chat's last facts, where the
// next turn compares it with a fresh one.
//
// A plain value: it holds no reference to the scan or to any service.
// Stored form: one JSON object keyed by field name; the non-optional fields
// are always written and required on reading, optional ones are left out
// when absent and read as absent when missing or null; nothing is defaulted
// on reading, so a stored sheet that lacks a required key fails as a whole.

#include "assistant/facts/AgentSubject.h"
#include "model/Date.h"
#include "model/DiskNode.h"
#include "platform/Json.h"
#include "services/SafetyVerdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

// The system's own label of an item.
enum class SafetyLabel { safe, review, protected_, unlabelled };

std::string_view rawValue(SafetyLabel label);
std::optional<SafetyLabel> safetyLabel(std::string_view raw);

// One item inside the subject: a largest child by its name, or a biggest
// file by its path relative to the subject.
struct ChildFact {
    std::string name;
    std::int64_t size = 0;
    bool isDirectory = false;
    SafetyLabel label = SafetyLabel::unlabelled;
    // What removing it frees where hard links make that differ from its
    // size (FreedSpace over the map's links), and the files those links
    // keep; nothing, and none, otherwise.
    std::optional<std::int64_t> frees;
    std::int64_t keptFiles = 0;
    std::int64_t keptBytes = 0;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ChildFact> fromJson(const platform::Json::Value& value);
    friend bool operator==(const ChildFact&, const ChildFact&) = default;
};

// Bytes inside the subject that one highlight category claims.
struct CategoryShare {
    std::string name;
    std::int64_t bytes = 0;
    SafetyLabel label = SafetyLabel::unlabelled;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<CategoryShare> fromJson(const platform::Json::Value& value);
    friend bool operator==(const CategoryShare&, const CategoryShare&) = default;
};

// Bytes and files inside the subject of one kind of file ("images").
struct KindShare {
    std::string name;
    std::int64_t bytes = 0;
    std::int64_t files = 0;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<KindShare> fromJson(const platform::Json::Value& value);
    friend bool operator==(const KindShare&, const KindShare&) = default;
};

// The application an item belongs to.
struct OwnerApp {
    std::optional<std::string> bundleID;
    std::optional<std::string> name;
    std::optional<bool> installed;  // false: a leftover; absent: unknown
    bool running = false;

    platform::Json::Value toJson() const;
    static platform::Json::Decoded<OwnerApp> fromJson(const platform::Json::Value& value);
    friend bool operator==(const OwnerApp&, const OwnerApp&) = default;
};

struct ItemFacts {
    // The 37 fields in the order of the JSON encoding and of equality.
    std::string path;
    std::string name;
    AgentSubject::Kind kind = AgentSubject::Kind::file;
    std::optional<std::string> typeDescription;
    std::int64_t sizeOnDisk = 0;
    std::optional<double> shareOfParent;
    std::optional<double> shareOfDisk;
    std::optional<std::int64_t> fileCount;
    std::optional<std::int64_t> folderCount;  // absent when the walk stopped early
    std::optional<Date> created;
    std::optional<Date> modified;
    std::optional<Date> lastOpened;
    std::optional<Date> lastUsedInside;
    std::optional<std::string> owner;
    std::optional<std::string> access;  // "read & write", "read only", "no access"
    bool isLocked = false;
    bool isProtected = false;
    std::optional<std::string> protectionReason;
    // Whose rule keeps a protected item: Brackwyn's own (a folder holding
    // other data as a whole, such as Downloads) rather than the system's.
    bool protectedByBrackwyn = false;
    // The verdict that keeps a protected item, as the inspector, Quick Look
    // and the Collector name it: the system's protection, Brackwyn's own
    // rules, a volume mounted there, or its disk in use. Absent when the
    // item is not protected; a sheet stored without it reads it from the
    // two flags above.
    std::optional<SafetyVerdict::Kind> protection;
    bool isHidden = false;
    SafetyLabel label = SafetyLabel::unlabelled;  // always protected_ when isProtected
    std::vector<std::string> categories;
    std::optional<std::string> category;
    std::optional<std::string> labelReason;
    std::vector<CategoryShare> insideCategories;
    std::optional<OwnerApp> ownerApp;
    std::vector<ChildFact> largestChildren;
    std::int64_t smallerItemsCount = 0;
    std::int64_t smallerItemsBytes = 0;
    std::vector<std::string> projectMarkers;
    std::optional<std::string> whereFromDomain;
    std::optional<std::vector<KindShare>> madeOf;
    std::optional<std::vector<ChildFact>> biggestFiles;
    std::optional<bool> contentsPartial;
    std::optional<ScanReference> scan;
    bool inScan = true;
    std::optional<bool> isMissing;

    ItemFacts() = default;
    // Every other field takes its default.
    ItemFacts(std::string path, std::string name, AgentSubject::Kind kind, std::int64_t sizeOnDisk);

    // Dates as seconds since 1970.
    platform::Json::Value toJson() const;
    static platform::Json::Decoded<ItemFacts> fromJson(const platform::Json::Value& value);

    // The facts block the model reads: one line per kind of fact, each with
    // an upper-case label ("ITEM: ", "BRACKWYN LABEL: "), most important
    // first, joined with "\n". A line that does not fit the allowance
    // (tokens x 3.5 characters, at least 400) is left out and the next is
    // still offered. Every line is made safe for a prompt (PromptLine), so
    // no name can start a line of its own. Paths show the home folder as
    // "~"; ages are measured from `now`.
    std::string promptText(std::int64_t tokens, Date now) const;
    std::string promptText(std::int64_t tokens, Date now, std::string_view home) const;

    // The node that stands for the item when the assistant stages it or
    // acts on it: id and path the sheet's path, its size on disk, category
    // other, a folder unless a file or a link, both dates `now`, safe to
    // delete exactly when labelled safe, protected as the sheet says; no
    // file count, no children. The Collector judges the node again itself.
    DiskNode asDiskNode(Date now) const;

    // Whether this sheet's path lies in one of the person's own folders
    // (compared lower-cased, which only ever finds more).
    bool isInPersonalFolder() const;
    // The same against given folders (PersonalFolders gives them).
    static bool isInPersonalFolder(std::string_view path, const std::vector<std::string>& personalFolders);

    // The path with the home folder written as "~" (the home folder itself,
    // or below it by whole components); any other path unchanged.
    static std::string abbreviatePath(std::string_view path);
    static std::string abbreviatePath(std::string_view path, std::string_view home);
    // The last three components after "…/"; paths of fewer than four
    // components unchanged.
    static std::string shortenedPath(std::string_view path);
    // "12.3%"; below 0.001 "<0.1%".
    static std::string percentText(double share);
    // "today", "yesterday", "N days ago", "N months ago", "N years ago".
    static std::string relativeDate(Date date, Date now);

    friend bool operator==(const ItemFacts&, const ItemFacts&) = default;
};

}  // namespace brackwyn
