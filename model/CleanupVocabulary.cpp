/*
 * Turns the cleanup enumerations into their raw values and display texts, and raw values back into
 * cases. The text parsers run through the header's list of cases and compare against rawValue, so
 * each spelling stands in one switch and a case left out of its list cannot be read back. The
 * switches have no default label, which lets a compiler warn about an unhandled case; the return
 * after each one serves values outside the enumeration. Age groups take another path: a date and
 * the current time become whole local days, which are then held against fixed limits.
 */
#include "model/CleanupVocabulary.h"

#include "platform/Clock.h"

#include <QDateTime>

#include <chrono>

namespace brackwyn {

// ---- AgeGroup -------------------------------------------------------------

std::string_view rawValue(AgeGroup group)
{
    switch (group) {
    case AgeGroup::recent: return "recent";
    case AgeGroup::active: return "active";
    case AgeGroup::stale: return "stale";
    case AgeGroup::dormant: return "dormant";
    }
    return "recent";
}

std::optional<AgeGroup> ageGroupFromRaw(std::string_view raw)
{
    // The comparison is exact, so "recent" is found while the display title "Recent" gives
    // nothing.
    for (const AgeGroup group : allAgeGroups)
        if (rawValue(group) == raw) return group;
    return std::nullopt;
}

std::string_view title(AgeGroup group)
{
    switch (group) {
    case AgeGroup::recent: return "Recent";
    case AgeGroup::active: return "Active";
    case AgeGroup::stale: return "Stale";
    case AgeGroup::dormant: return "Dormant";
    }
    return "Recent";
}

std::string_view rangeLabel(AgeGroup group)
{
    switch (group) {
    case AgeGroup::recent: return "< 30 days";
    case AgeGroup::active: return "30\u2013180 days";  // en dash
    case AgeGroup::stale: return "> 180 days";
    case AgeGroup::dormant: return "> 1 year";
    }
    return "< 30 days";
}

Rgba color(AgeGroup group)
{
    // Channels run from 0 to 1. Dividing by 255.0 rather than 255 keeps the fraction: 122 becomes
    // about 0.478, where integer division would give 0.
    switch (group) {
    case AgeGroup::recent: return {0 / 255.0, 122 / 255.0, 255 / 255.0, 1};   // blue
    case AgeGroup::active: return {50 / 255.0, 173 / 255.0, 230 / 255.0, 1};  // cyan
    case AgeGroup::stale: return rgba(NamedColor::orange);
    case AgeGroup::dormant: return {255 / 255.0, 59 / 255.0, 48 / 255.0, 1};  // red
    }
    return {0, 0, 0, 1};
}

namespace {

// Whole days from `from` to `to` in the local calendar: the largest count
// of calendar days that, added to `from`, does not pass `to` (negative when
// `to` comes first). Nothing when either date cannot be placed.
std::optional<std::int64_t> wholeCalendarDays(Date from, Date to)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // QDateTime works in milliseconds, so both ends are cut to that precision first and the later
    // comparisons use the same unit.
    const qint64 fromMs = duration_cast<milliseconds>(from.time_since_epoch()).count();
    const qint64 toMs = duration_cast<milliseconds>(to.time_since_epoch()).count();
    const QDateTime a = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::LocalTime);
    const QDateTime b = QDateTime::fromMSecsSinceEpoch(toMs, Qt::LocalTime);
    if (!a.isValid() || !b.isValid() || !a.date().isValid() || !b.date().isValid()) return std::nullopt;

    // Counts date changes, not full days. From 1 March 18:00 to 3 March 09:00 this is 2; the probe
    // lands on 3 March 18:00, past `to`, so the result drops to 1.
    qint64 days = a.date().daysTo(b.date());
    if (days == 0) return 0;
    // addDays moves the calendar date and keeps the local clock time, which is why a 23 or 25 hour
    // day counts as one. Adding multiples of 24 hours would not.
    const QDateTime probe = a.addDays(days);
    if (!probe.isValid()) return std::nullopt;
    // The clock time of `to` may lie before that of `from` on its day: then
    // the last day is not complete.
    if (days > 0 && probe.toMSecsSinceEpoch() > toMs) --days;
    // The mirror case: from 3 March 09:00 back to 1 March 18:00 gives -2, the probe lands on 1
    // March 09:00, before `to`, and the result becomes -1.
    if (days < 0 && probe.toMSecsSinceEpoch() < toMs) ++days;
    return days;
}

}  // namespace

AgeGroup ageGroupForDate(Date date, Date now)
{
    // The limits are tested in rising order, and each test relies on the ones before it having
    // failed. 29 days is recent, 30 and 179 are active, 180 and 364 are stale, and 365 is dormant.
    // Negative counts pass the first test, so future dates are recent too.
    const std::optional<std::int64_t> days = wholeCalendarDays(date, now);
    if (!days || *days < 30) return AgeGroup::recent;
    if (*days < 180) return AgeGroup::active;
    if (*days < 365) return AgeGroup::stale;
    return AgeGroup::dormant;
}

AgeGroup ageGroupForDate(Date date, const platform::Clock& clock)
{
    return ageGroupForDate(date, clock.now());
}

// ---- CleanupDataRole ------------------------------------------------------

std::string_view rawValue(CleanupDataRole role)
{
    switch (role) {
    case CleanupDataRole::regenerable: return "regenerable";
    case CleanupDataRole::disposableEphemeral: return "disposableEphemeral";
    case CleanupDataRole::verifiablyRedownloadable: return "verifiablyRedownloadable";
    case CleanupDataRole::userData: return "userData";
    case CleanupDataRole::unknown: return "unknown";
    }
    // The fallback is itself a listed raw value, so it reads back as the unknown role.
    return "unknown";
}

std::optional<CleanupDataRole> cleanupDataRoleFromRaw(std::string_view raw)
{
    for (const CleanupDataRole role : allCleanupDataRoles)
        if (rawValue(role) == raw) return role;
    return std::nullopt;
}

// ---- CleanupTier ------------------------------------------------------------

std::optional<CleanupTier> cleanupTierFromRaw(std::int64_t raw)
{
    // The range has to be checked before the cast: the enumeration is 64 bits wide, so a cast
    // alone would accept 0 or 5 and yield a tier that no switch handles.
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<CleanupTier>(raw);
}

std::string_view title(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Tier A";
    case CleanupTier::b: return "Tier B";
    case CleanupTier::c: return "Tier C";
    case CleanupTier::never: return "Separate action";
    }
    return "";
}

std::string_view shortLabel(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "A";
    case CleanupTier::b: return "B";
    case CleanupTier::c: return "C";
    case CleanupTier::never: return "Action";
    }
    return "";
}

std::string_view compactLabel(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Tier A \u00b7 known";
    case CleanupTier::b: return "Tier B \u00b7 review";
    case CleanupTier::c: return "Tier C \u00b7 inspect";
    case CleanupTier::never: return "Separate action";
    }
    return "";
}

std::string_view label(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Tier A \u00b7 Known rebuildable data";
    case CleanupTier::b: return "Tier B \u00b7 Review before cleanup";
    case CleanupTier::c: return "Tier C \u00b7 Inspect only";
    case CleanupTier::never: return "Separate action";
    }
    return "";
}

std::string_view explanation(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Known caches or generated files that apps can rebuild or download again.";
    case CleanupTier::b:
        return "May be removable, but Brackwyn cannot know whether you still need them. Review each item; none "
               "are selected automatically.";
    case CleanupTier::c:
        return "Personal or important files. Brackwyn helps you find them, but never includes them in Free Up.";
    case CleanupTier::never: return "Handled separately and never included in Free Up.";
    }
    return "";
}

std::string_view examples(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Examples: browser cache and node_modules.";
    case CleanupTier::b: return "Examples: old incomplete downloads ending in .part or .crdownload.";
    case CleanupTier::c: return "Examples: photos, videos, PDFs, and documents.";
    // This tier has no examples. The empty text is also what a value outside the enumeration
    // gives, so a caller cannot tell the two apart.
    case CleanupTier::never: return "";
    }
    return "";
}

std::string_view selectionNote(CleanupTier tier)
{
    switch (tier) {
    case CleanupTier::a: return "Preselected for review because these are known rebuildable locations.";
    case CleanupTier::b: return "Start unchecked and require your review.";
    case CleanupTier::c: return "Never included in Free Up.";
    case CleanupTier::never: return "Handled with its own action.";
    }
    return "";
}

// ---- CleanupConfidence, CleanupDeletionUnit ---------------------------------

std::string_view rawValue(CleanupConfidence confidence)
{
    switch (confidence) {
    case CleanupConfidence::high: return "high";
    case CleanupConfidence::medium: return "medium";
    case CleanupConfidence::low: return "low";
    }
    // An unlisted value is reported as the lowest confidence, so it never reads as more certain
    // than a listed one.
    return "low";
}

std::optional<CleanupConfidence> cleanupConfidenceFromRaw(std::string_view raw)
{
    for (const CleanupConfidence confidence : allCleanupConfidences)
        if (rawValue(confidence) == raw) return confidence;
    return std::nullopt;
}

std::string_view rawValue(CleanupDeletionUnit unit)
{
    switch (unit) {
    case CleanupDeletionUnit::file: return "file";
    case CleanupDeletionUnit::directory: return "directory";
    case CleanupDeletionUnit::childrenOnly: return "childrenOnly";
    }
    return "file";
}

std::optional<CleanupDeletionUnit> cleanupDeletionUnitFromRaw(std::string_view raw)
{
    for (const CleanupDeletionUnit unit : allCleanupDeletionUnits)
        if (rawValue(unit) == raw) return unit;
    return std::nullopt;
}

}  // namespace brackwyn
