/*
 * Compares the fact sheet stored with a chat against the current one and words the outcome as one
 * sentence. compute fills the record, isEmpty decides whether anything in it is worth telling, and
 * text builds its pieces from the same fields. toJson and fromJson share their key names, so a key
 * changed in one has to change in the other, and records stored earlier would no longer match.
 */
#include "assistant/logic/ChangeSummary.h"

#include "assistant/facts/PromptLine.h"
#include "config/Formatting.h"
#include "platform/Saturating.h"

#include <chrono>
#include <cstdlib>
#include <unordered_set>

namespace brackwyn {

namespace Json = platform::Json;

namespace {

// Names of `from` that `other` lacks, in order, at most three.
std::vector<std::string> missingFrom(const std::vector<ChildFact>& from, const std::vector<ChildFact>& other)
{
    // Only names are compared: with a, b, c, d, e against b the result is a, c, d, and an item
    // whose size alone changed is not listed.
    std::unordered_set<std::string> names;
    for (const auto& c : other) names.insert(c.name);
    std::vector<std::string> out;
    for (const auto& c : from) {
        if (out.size() == 3) break;
        if (!names.contains(c.name)) out.push_back(c.name);
    }
    return out;
}

// Stored sheets are read from disk and may hold any value, so their
// differences are held at the ends of the range.
std::int64_t difference(std::int64_t a, std::int64_t b)
{
    return platform::saturatingSubtract(a, b);
}

}  // namespace

std::optional<ChangeSummary> ChangeSummary::compute(const std::optional<ItemFacts>& lastFacts,
                                                    const std::optional<Date>& since, const ItemFacts& current)
{
    if (!lastFacts || !since) return std::nullopt;
    ChangeSummary s;
    s.since = *since;
    // Current minus stored: going from 5,000 to 3,000 bytes gives -2,000, which text words as
    // "shrank".
    s.sizeDelta = difference(current.sizeOnDisk, lastFacts->sizeOnDisk);
    if (current.fileCount && lastFacts->fileCount) s.fileCountDelta = difference(*current.fileCount, *lastFacts->fileCount);
    s.newLargeItems = missingFrom(current.largestChildren, lastFacts->largestChildren);
    s.goneLargeItems = missingFrom(lastFacts->largestChildren, current.largestChildren);
    // The current time must lead by more than a second, so a 0.4-second difference, or a date that
    // moved back, is not a change. With either date missing the flag stays false.
    if (current.modified && lastFacts->modified)
        s.modifiedSince = Json::secondsSince1970(*current.modified) - Json::secondsSince1970(*lastFacts->modified) > 1.0;
    s.labelChanged = current.label != lastFacts->label;
    return s;
}

bool ChangeSummary::isEmpty() const
{
    return sizeDelta == 0 && (!fileCountDelta || *fileCountDelta == 0) && newLargeItems.empty() &&
           goneLargeItems.empty() && !modifiedSince && !labelChanged;
}

std::string ChangeSummary::text(Date now) const
{
    const std::string when = ItemFacts::relativeDate(since, now);
    if (isEmpty()) return "No changes since your last conversation (" + when + ").";
    std::vector<std::string> pieces;
    if (sizeDelta != 0) {
        // The magnitude of the most negative delta does not fit; one byte
        // less reads the same.
        const std::int64_t magnitude = sizeDelta == INT64_MIN ? INT64_MAX : std::llabs(sizeDelta);
        pieces.push_back(std::string(sizeDelta > 0 ? "grew" : "shrank") + " by " + ByteFormatter::format(magnitude));
    }
    if (fileCountDelta && *fileCountDelta != 0)
        pieces.push_back(std::string(*fileCountDelta > 0 ? "+" : "") + CountFormat::format(*fileCountDelta) + " files");
    if (!newLargeItems.empty()) pieces.push_back("new large items: " + PromptLine::joined(newLargeItems, ", "));
    // "modified" stands only in place of the size, count and item pieces; a label change may still
    // follow it.
    if (!goneLargeItems.empty())
        pieces.push_back("gone: " + PromptLine::joined(goneLargeItems, ", "));
    else if (modifiedSince && pieces.empty())
        pieces.push_back("modified");
    if (labelChanged) pieces.push_back("its Brackwyn label changed");
    // isEmpty was false, so at least one piece is here and the sentence is never blank.
    return "Since your last conversation (" + when + "): " + PromptLine::joined(pieces, "; ") + ".";
}

Json::Value ChangeSummary::toJson() const
{
    Json::Object o;
    o.add("since", Json::dateValue(since)).add("sizeDelta", sizeDelta);
    // An unknown count leaves its key out; fromJson reads it back as an optional.
    o.addIfPresent("fileCountDelta", fileCountDelta);
    o.add("newLargeItems", Json::arrayOf(newLargeItems)).add("goneLargeItems", Json::arrayOf(goneLargeItems));
    o.add("modifiedSince", modifiedSince).add("labelChanged", labelChanged);
    return o;
}

Json::Decoded<ChangeSummary> ChangeSummary::fromJson(const Json::Value& value)
{
    Json::FieldReader r(value, "ChangeSummary");
    ChangeSummary s;
    s.since = r.date("since");
    s.sizeDelta = r.int64("sizeDelta");
    s.fileCountDelta = r.optionalInt64("fileCountDelta");
    s.newLargeItems = r.strings("newLargeItems");
    s.goneLargeItems = r.strings("goneLargeItems");
    s.modifiedSince = r.boolean("modifiedSince");
    s.labelChanged = r.boolean("labelChanged");
    return r.finish(std::move(s));
}

}  // namespace brackwyn
