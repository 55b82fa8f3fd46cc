#pragma once

// The shared words of the cleanup rules: what kind of data a rule matches,
// how far the application goes with it, how sure the rule is, what one
// removal takes away, and the record that spells a rule's metadata in those
// words. Beside them, the age groups that sort items by their last use.
//
// Every enumeration converts to and from its raw value by exact match; a raw
// value that is not listed gives no value, never a default case. The display
// texts are fixed per case and shown word for word by the views.

#include "model/Date.h"
#include "model/Rgba.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

namespace platform {
class Clock;
}

// ---- AgeGroup -------------------------------------------------------------

// How long ago an item was last used, in whole calendar days.
enum class AgeGroup : std::uint8_t { recent, active, stale, dormant };

inline constexpr std::array<AgeGroup, 4> allAgeGroups{AgeGroup::recent, AgeGroup::active, AgeGroup::stale,
                                                      AgeGroup::dormant};

std::string_view rawValue(AgeGroup group);
std::optional<AgeGroup> ageGroupFromRaw(std::string_view raw);
// "Recent", "Active", "Stale", "Dormant".
std::string_view title(AgeGroup group);
// "< 30 days", "30–180 days", "> 180 days", "> 1 year".
std::string_view rangeLabel(AgeGroup group);
// The desktop's standard blue, cyan, orange and red.
Rgba color(AgeGroup group);

// The age group of `date` seen from `now`: the whole days between them in the
// user's calendar and time zone (a day that is 23 or 25 hours long across a
// daylight-saving change still counts as one day). Fewer than 30 days, a date
// after `now`, or dates the calendar cannot place give `recent`; below 180
// `active`; below 365 `stale`; otherwise `dormant`.
AgeGroup ageGroupForDate(Date date, Date now);
// The same with `now` read from `clock`.
AgeGroup ageGroupForDate(Date date, const platform::Clock& clock);

// ---- CleanupDataRole ------------------------------------------------------

enum class CleanupDataRole : std::uint8_t {
    regenerable,
    disposableEphemeral,
    verifiablyRedownloadable,
    userData,
    unknown,
};

inline constexpr std::array<CleanupDataRole, 5> allCleanupDataRoles{
    CleanupDataRole::regenerable, CleanupDataRole::disposableEphemeral, CleanupDataRole::verifiablyRedownloadable,
    CleanupDataRole::userData, CleanupDataRole::unknown};

std::string_view rawValue(CleanupDataRole role);
std::optional<CleanupDataRole> cleanupDataRoleFromRaw(std::string_view raw);

// ---- CleanupTier ------------------------------------------------------------

// Ordered by case: a < b < c < never. The raw value is the case's position
// plus one.
enum class CleanupTier : std::int64_t { a = 1, b = 2, c = 3, never = 4 };

inline constexpr std::array<CleanupTier, 4> allCleanupTiers{CleanupTier::a, CleanupTier::b, CleanupTier::c,
                                                            CleanupTier::never};

constexpr std::int64_t rawValue(CleanupTier tier) { return static_cast<std::int64_t>(tier); }
// 1...4 give a...never; every other integer gives no tier.
std::optional<CleanupTier> cleanupTierFromRaw(std::int64_t raw);

std::string_view title(CleanupTier tier);
std::string_view shortLabel(CleanupTier tier);
std::string_view compactLabel(CleanupTier tier);
std::string_view label(CleanupTier tier);
std::string_view explanation(CleanupTier tier);
std::string_view examples(CleanupTier tier);
std::string_view selectionNote(CleanupTier tier);

// ---- CleanupConfidence, CleanupDeletionUnit ---------------------------------

enum class CleanupConfidence : std::uint8_t { high, medium, low };

inline constexpr std::array<CleanupConfidence, 3> allCleanupConfidences{
    CleanupConfidence::high, CleanupConfidence::medium, CleanupConfidence::low};

std::string_view rawValue(CleanupConfidence confidence);
std::optional<CleanupConfidence> cleanupConfidenceFromRaw(std::string_view raw);

// file: the matched file itself; directory: the matched folder as a whole;
// childrenOnly: the folder's contents, the folder itself stays.
enum class CleanupDeletionUnit : std::uint8_t { file, directory, childrenOnly };

inline constexpr std::array<CleanupDeletionUnit, 3> allCleanupDeletionUnits{
    CleanupDeletionUnit::file, CleanupDeletionUnit::directory, CleanupDeletionUnit::childrenOnly};

std::string_view rawValue(CleanupDeletionUnit unit);
std::optional<CleanupDeletionUnit> cleanupDeletionUnitFromRaw(std::string_view raw);

// ---- CleanupRuleMetadata ----------------------------------------------------

// What a rule (or a whole highlight category) says about the items it
// matches. Equal when all nine fields are equal in order; the texts of the
// two lists compare element by element, so their order matters.
struct CleanupRuleMetadata {
    CleanupDataRole role = CleanupDataRole::unknown;
    CleanupTier tier = CleanupTier::c;
    CleanupConfidence confidence = CleanupConfidence::low;
    CleanupDeletionUnit deletionUnit = CleanupDeletionUnit::file;
    // Whole days of 86400 seconds since the last modification before an item
    // may be offered for freeing space; 0 only asks that the date is not in
    // the future.
    std::int64_t minimumAgeDays = 0;
    // Matches are withheld from cleanup where the matched folder holds the
    // person's own files.
    bool vetoOnPersonalContent = false;
    std::vector<std::string> evidence;
    std::vector<std::string> risks;
    std::string action;

    // Tier A, high confidence, and data that is rebuilt or may simply be
    // dropped. Nothing else is looked at.
    bool isSafeReclaimable() const
    {
        return tier == CleanupTier::a && confidence == CleanupConfidence::high &&
               (role == CleanupDataRole::regenerable || role == CleanupDataRole::disposableEphemeral);
    }

    friend bool operator==(const CleanupRuleMetadata&, const CleanupRuleMetadata&) = default;
};

}  // namespace brackwyn
